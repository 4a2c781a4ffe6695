// Checks a JPEG or JPEG-LS stream's headers before a decoder sees them.
// GDCM's decoders abort on some broken headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagingbase {

// The stream's frame header (start of frame).
struct SJpegFrame {
  uint8_t marker = 0;  // 0xC0 to 0xCF, or 0xF7 for JPEG-LS
  int precision = 0;
  int height = 0;
  int width = 0;
  int components = 0;
};

// True when the stream starts with SOI, every segment up to the start of
// scan lies inside the data, a frame header of precision 2 to 16 with all
// its components comes first, scan data follows the scan header, and no
// header draws a warning from the decoders (a JFIF header of another major
// version, an unknown colour transform), on which GDCM's decoder aborts.
bool ReadJpegHeaders(const uint8_t* data, size_t size, SJpegFrame& frame);

// True unless a segment that the decoders skip by its length (application
// data, comments, DNL, DAC) after the first scan runs past the end of the
// data: GDCM's JPEG decoders skip past the end of their input forever. For
// the DCT and lossless processes only: JPEG-LS stuffs its scan data
// differently.
bool JpegSegmentsInside(const uint8_t* data, size_t size);

}  // namespace imagingbase
