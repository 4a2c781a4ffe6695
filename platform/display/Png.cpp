// PNG files of desktop and window images through libpng.
#include "display/Backend.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace qor::display {
namespace {

// Writes an Image to an RGB PNG file and reads PNG files back into an Image of 0x00RRGGBB pixels.
// Both directions go row by row through one buffer and report failure by returning false, with a
// text in error when the caller passed one. libpng reports its errors by a longjmp to the setjmp
// of the running function, which frees the libpng structs there, while File closes the FILE on
// return.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    SetError(error, "empty image");
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    SetError(error, "cannot create " + path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // info is null as well when png could not be made, so one test covers both.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    SetError(error, "out of memory");
    return false;
  }
  // Set up before setjmp: a jump back must not skip the destructor of an object made after it.
  std::vector<png_byte> row(size_t(image.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    SetError(error, "cannot write " + path);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.At(x, y);
      // The high byte goes first, so 0x00102030 is stored as 10 20 30 on a machine of either byte
      // order.
      row[size_t(x) * 3] = png_byte(p >> 16);
      row[size_t(x) * 3 + 1] = png_byte(p >> 8);
      row[size_t(x) * 3 + 2] = png_byte(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadPng(const std::string& path, Image& image, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    SetError(error, "cannot open " + path);
    return false;
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    SetError(error, path + " is not a PNG file");
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    SetError(error, "out of memory");
    return false;
  }
  // Filled apart from the caller's image, which is replaced only after the whole file was read; a
  // damaged file leaves it as it was.
  Image result;
  std::vector<png_byte> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    SetError(error, path + " is damaged");
    return false;
  }
  png_init_io(png, file.get());
  // The eight signature bytes have already been taken from the file, so libpng must not look for
  // them again.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // png_error jumps to the setjmp above, so such a size ends as a damaged file. The limit also
  // keeps the casts to int in range.
  if (width == 0 || height == 0 || width > 32768 || height > 32768) png_error(png, "size");
  // Everything becomes 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds a fourth byte only where the file has no alpha, so a row is width * 4 bytes in both
  // cases.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  result = Image(int(width), int(height));
  row.resize(size_t(width) * 4);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (png_uint_32 x = 0; x < width; ++x) {
      const png_byte* px = &row[size_t(x) * 4];
      result.At(int(x), int(y)) = (uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2];
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image = std::move(result);
  return true;
}

}  // namespace qor::display
