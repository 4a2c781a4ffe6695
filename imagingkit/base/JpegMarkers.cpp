#include "JpegMarkers.h"

namespace imagingbase {

bool ReadJpegHeaders(const uint8_t* d, size_t n, SJpegFrame& frame) {
  frame = SJpegFrame{};
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  bool frameSeen = false;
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
    if (marker == 0xDA) return frameSeen && i + 2 + length < n;
    i += 2 + length;
  }
  return false;
}

bool WalkJpegStream(const uint8_t* d, size_t n, SJpegFrame& frame, size_t& end) {
  if (!ReadJpegHeaders(d, n, frame)) return false;
  // back to the first scan header, then scan after scan
  size_t i = 2;
  while (!(d[i] == 0xFF && d[i + 1] == 0xDA)) i += d[i + 1] == 0xFF ? 1 : 2 + (size_t(d[i + 2]) << 8 | d[i + 3]);
  for (;;) {
    // i is at a marker between scans (or the scan header itself)
    if (i + 2 > n) break;
    if (d[i] != 0xFF) return false;
    const uint8_t marker = d[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xD9) {
      end = i + 2;
      return true;
    }
    const bool between = marker == 0xC4 || marker == 0xDB || marker == 0xDD || marker == 0xDC || marker == 0xFE ||
                         marker == 0xCC || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xDA;
    if (!between) return false;
    if (i + 4 > n) break;
    const size_t length = size_t(d[i + 2]) << 8 | d[i + 3];
    if (length < 2) return false;
    i += 2 + length;
    if (marker != 0xDA) continue;
    // entropy-coded data: stuffed bytes, restart markers and fill bytes, up to the next marker
    while (i + 1 < n) {
      if (d[i] == 0xFF && d[i + 1] != 0x00 && d[i + 1] != 0xFF && !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7)) break;
      ++i;
    }
    if (i + 1 >= n) break;
  }
  end = n;  // ended early: the decoder reports what is missing
  return true;
}

}  // namespace imagingbase
