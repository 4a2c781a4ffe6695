// Internal to the kit: images between the request queues and the codecs.
#pragma once

#include "Pegasus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace imagingkit {

// Largest image a request decodes or encodes.
constexpr size_t kMaxImageBytes = size_t(256) << 20;
// Widest and tallest image: the callers' regions hold 16-bit sizes.
constexpr int kMaxImageSide = 65535;

// Samples of one image: rows top-down without padding, components
// interleaved, 1 or 2 bytes per sample (2 in host order).
struct CKitImage {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;  // bits per sample that carry the value
  int bytes = 1;      // per sample
  std::vector<uint8_t> samples;
  // A decoder's own buffer in place of samples, kept alive by keep.
  const uint8_t* external = nullptr;
  std::shared_ptr<void> keep;
  // Bits above the precision are the decoder's and cleared on the way out.
  bool maskToPrecision = false;
  // Already written to the output queue by the decoder.
  bool written = false;

  size_t RowBytes() const { return size_t(width) * size_t(components) * size_t(bytes); }
  const uint8_t* Data() const { return external ? external : samples.data(); }
  void CheckSize() const;  // throws CKitError(ERR_TOO_LARGE) beyond the limit
  void Allocate();         // sizes samples, after CheckSize
};

// Where a decoder may write 8-bit rows itself: the output queue at a stride,
// blue first in colour pixels when bgr.
struct SRowTarget {
  uint8_t* base = nullptr;
  size_t stride = 0;
  bool reverse = false;
  bool bgr = false;
  int width = 0;
  int height = 0;
  int components = 0;
};

// A kit failure with its status code.
struct CKitError : std::runtime_error {
  CKitError(int32_t code, const char* what) : std::runtime_error(what), status(code) {}
  int32_t status;
};

// Codecs (KitJpeg.cpp, KitJ2k.cpp). Decoders check the stream's headers
// before anything is allocated; all throw CKitError.
void DecodeLosslessJpeg(const uint8_t* data, size_t size, CKitImage& image);
// An 8-bit stream that fits target (when given) is decoded straight into it (image.written).
void DecodeLossyJpeg(const uint8_t* data, size_t size, bool smoothing, CKitImage& image,
                     const SRowTarget* target = nullptr);
std::vector<uint8_t> EncodeLosslessJpeg(const CKitImage& image);
// lum and chrom: quantisation scales, 0 (finest) to 255
std::vector<uint8_t> EncodeLossyJpeg(const CKitImage& image, int lum, int chrom, int subsampling, bool optimize,
                                     bool ycc);

// Reads a JPEG 2000 code stream's (or JP2 file's) image description.
void ReadJ2kHeader(const uint8_t* data, size_t size, CKitImage& image);
void DecodeJ2k(const uint8_t* data, size_t size, CKitImage& image);
// target 0: reversible; else a byte budget. Tile width and height 0: one tile.
std::vector<uint8_t> EncodeJ2k(const CKitImage& image, size_t target, int tileWidth, int tileHeight);

// The wavelet container: "QWV1", bit count, samples, width, height,
// signedness, then a JPEG 2000 code stream.
constexpr size_t kWaveletHeaderBytes = 20;
struct SWaveletHeader {
  int bitCount = 0;
  int samples = 0;
  int width = 0;
  int height = 0;
  bool isSigned = false;
};
bool ReadWaveletHeader(const uint8_t* data, size_t size, SWaveletHeader& header);
void WriteWaveletHeader(const SWaveletHeader& header, uint8_t* out);

}  // namespace imagingkit
