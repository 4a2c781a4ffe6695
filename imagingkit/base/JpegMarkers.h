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
// its components comes first, and scan data follows the scan header.
bool ReadJpegHeaders(const uint8_t* data, size_t size, SJpegFrame& frame);

// As ReadJpegHeaders, then walks every scan to the end of the image: between
// scans only tables, comments, application data and further scans; no
// second image or frame header (GDCM's decoders abort on some). end is the
// length up to the end-of-image marker, or the whole size when the stream
// ends before one.
bool WalkJpegStream(const uint8_t* data, size_t size, SJpegFrame& frame, size_t& end);

}  // namespace imagingbase
