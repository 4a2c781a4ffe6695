/*
 * Turns the bytes of a PNG or JPEG file into tightly packed 32-bit BGRA rows. Decode empties the
 * image, picks a decoder by the leading bytes and lets it fill the same object. Both decoders read
 * the header first and refuse an oversized image before they allocate its pixels. A failure comes
 * back as false with a text; for JPEG it gets there by a longjmp out of libjpeg.
 */
#include "PageImage.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace qor::page {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool TooLarge(unsigned w, unsigned h) { return w == 0 || h == 0 || w > CPageImage::kMaxSide || h > CPageImage::kMaxSide; }

bool DecodePng(const std::string& bytes, CPageImage& image, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return Fail(error, std::string("The PNG image cannot be read: ") + png.message);
  // Checked before the buffer is allocated: at the limit of 8192 by 8192 the pixels take
  // 268,435,456 bytes. The read state must be freed here because png_image_finish_read, which
  // releases it otherwise, is not reached.
  if (TooLarge(png.width, png.height)) {
    png_image_free(&png);
    return Fail(error, "The image is refused: it is larger than 8192 pixels a side.");
  }
  png.format = PNG_FORMAT_BGRA;
  image.m_bgra.assign(size_t(png.width) * png.height * 4, 0);
  if (!png_image_finish_read(&png, nullptr, image.m_bgra.data(), 0, nullptr)) {
    image.m_bgra.clear();
    return Fail(error, std::string("The PNG image cannot be read: ") + png.message);
  }
  image.m_nWidth = int(png.width);
  image.m_nHeight = int(png.height);
  return true;
}

// mgr has to stay the first member: libjpeg hands back a pointer to it, and JpegExit casts that
// pointer to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, so it saves the text and jumps back to the
// setjmp in DecodeJpeg.
void JpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

// Plain C state only between setjmp and longjmp.
bool DecodeJpeg(const std::string& bytes, CPageImage& image, std::string* error) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = &JpegExit;
  err.mgr.output_message = [](j_common_ptr) {};  // warnings of a broken file stay quiet
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    image.m_bgra.clear();
    return Fail(error, std::string("The JPEG image cannot be read: ") + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (TooLarge(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "The image is refused: it is larger than 8192 pixels a side.");
  }
  // Must come after jpeg_read_header, which sets the default output format, and before
  // jpeg_start_decompress, which acts on it.
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  const size_t stride = size_t(info.output_width) * 4;
  image.m_bgra.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.m_bgra.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  image.m_nWidth = int(info.output_width);
  image.m_nHeight = int(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool CPageImage::Decode(const std::string& bytes, std::string* error) {
  m_nWidth = m_nHeight = 0;
  m_bgra.clear();
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(bytes, *this, error);
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) return DecodeJpeg(bytes, *this, error);
  return Fail(error, "The image is not a PNG or JPEG image.");
}

}  // namespace qor::page
