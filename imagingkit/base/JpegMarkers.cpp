#include "JpegMarkers.h"

#include <cstring>

namespace imagingbase {

bool ReadJpegHeaders(const uint8_t* d, size_t n, SJpegFrame& frame) {
  frame = SJpegFrame{};
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  bool frameSeen = false;
  int adobeTransform = -1;
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return false;
    const uint8_t marker = d[i + 1];
    if (marker == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    if (marker < 0xC0 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) return false;
    const size_t length = size_t(d[i + 2]) << 8 | d[i + 3];
    if (length < 2 || i + 2 + length > n) return false;
    const uint8_t* seg = d + i + 4;
    const bool sof =
        (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xF7;
    if (sof) {
      if (length < 8) return false;
      frame.marker = marker;
      frame.precision = seg[0];
      frame.height = seg[1] << 8 | seg[2];
      frame.width = seg[3] << 8 | seg[4];
      frame.components = seg[5];
      if (frame.precision < 2 || frame.precision > 16 || frame.components < 1 ||
          length < size_t(8 + 3 * frame.components))
        return false;
      frameSeen = true;
    }
    // Markers the decoders warn about while reading the headers, which
    // GDCM's decoder takes for a fault of its own and aborts on: a JFIF
    // header of another major version, a colour transform it does not know.
    const size_t size = length - 2;
    if (marker == 0xE0 && size >= 14 && std::memcmp(seg, "JFIF", 5) == 0 && seg[5] != 1) return false;
    if (marker == 0xEE && size >= 12 && std::memcmp(seg, "Adobe", 5) == 0) adobeTransform = seg[11];
    if (marker == 0xDA) {
      if (frame.components == 3 && adobeTransform > 1) return false;
      if (frame.components == 4 && adobeTransform != -1 && adobeTransform != 0 && adobeTransform != 2) return false;
      return frameSeen && i + 2 + length < n;
    }
    i += 2 + length;
  }
  return false;
}

namespace {

// The place of the next FF byte from i that has a byte after it, or n - 1
// when there is none.
size_t NextFF(const uint8_t* d, size_t i, size_t n) {
  const void* p = std::memchr(d + i, 0xFF, n - 1 - i);
  return p ? size_t(static_cast<const uint8_t*>(p) - d) : n - 1;
}

}  // namespace

bool JpegSegmentsInside(const uint8_t* d, size_t n) {
  SJpegFrame frame;
  if (!ReadJpegHeaders(d, n, frame)) return false;
  // to the first scan header, whose segments the header check has walked
  size_t i = 2;
  while (!(d[i] == 0xFF && d[i + 1] == 0xDA)) i += d[i + 1] == 0xFF ? 1 : 2 + (size_t(d[i + 2]) << 8 | d[i + 3]);
  while (i + 1 < n) {
    if (d[i] != 0xFF) {
      i = NextFF(d, i, n);  // bytes before a marker, which the decoder skips
      continue;
    }
    const uint8_t marker = d[i + 1];
    if (marker == 0xD9) return true;  // end of image
    if (marker == 0x00) {
      i += 2;  // no marker: the decoders skip it
      continue;
    }
    // markers without a length: fill, start of image, restarts, TEM
    if (marker == 0xFF || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      ++i;
      continue;
    }
    // the markers the decoders skip by their length (application data,
    // comments, DNL, DAC); others past the end leave the decoder waiting
    // for data, which it reports
    const bool skipped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC || marker == 0xCC;
    if (i + 4 > n) return !skipped;
    const size_t length = size_t(d[i + 2]) << 8 | d[i + 3];
    if (length < 2 || i + 2 + length > n) return !skipped;
    i += 2 + length;
    if (marker != 0xDA) continue;
    // scan data up to the next marker: a stuffed zero (FF 00, also after
    // fill bytes: FF FF ... FF 00) is data, restart markers are passed
    while (i + 1 < n) {
      if (d[i] != 0xFF) {
        i = NextFF(d, i, n);
        continue;
      }
      size_t code = i + 1;
      while (code < n && d[code] == 0xFF) ++code;
      if (code < n && (d[code] == 0x00 || (d[code] >= 0xD0 && d[code] <= 0xD7))) {
        i = code + 1;
        continue;
      }
      i = code - 1;  // the marker's last FF
      break;
    }
  }
  return true;  // the data ends in a scan: the decoder reports what is missing
}

}  // namespace imagingbase
