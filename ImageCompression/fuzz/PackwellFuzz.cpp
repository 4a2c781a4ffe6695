// Fuzz target: the first byte picks a transfer syntax for QorIcExpandFrame
// (0 to 31) or one of the five expand classes (32 and up); for RLE the next
// four bytes give the image (rows, columns, 16 bits when odd, 3 samples
// when odd). The rest is the compressed frame.
#include "QorIcCodecs.h"
#include "QorIcExpandFrame.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Keeps the read of the output from being optimised away.
void KeepRead(uint8_t value) {
  static volatile uint8_t sink;
  sink = value;
}

const char* const kUids[] = {
    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
    "1.2.840.10008.1.2.4.53", "1.2.840.10008.1.2.4.55",
    "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70",
    "1.2.840.10008.1.2.5",    "1.2.840.482915.1.2.100.1",
    "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
    "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.4.52",
    "1.2.840.10008.3.1.1.1",  "unknown",
};

void ExpandWith(CQorIcExpand& codec, const uint8_t* data, size_t size, uint8_t flags) {
  tagSQorIcRawRegion region{};
  region.bFlags = flags;
  uint8_t* out = nullptr;
  unsigned long outSize = 0;
  if (codec.Expand(data, (unsigned long)size, &region, &out, &outSize) == 0) {
    uint8_t sum = 0;
    for (unsigned long i = 0; i < outSize; i += 61) sum = uint8_t(sum + out[i]);
    KeepRead(sum);
  }
  QorIcRelease(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t pick = data[0];
  // a copy of the frame's own size, so that a read past it is seen
  std::vector<uint8_t> frame(data + 5, data + size);
  if (frame.empty()) frame.push_back(0);
  if (pick < 32) {
    SQorIcExpandFrameParams params{kUids[pick % (sizeof kUids / sizeof kUids[0])], data[1] + 1, data[2] + 1,
                                   (data[3] & 1) ? 16 : 8, (data[4] & 1) ? 3 : 1};
    uint8_t* out = nullptr;
    uint32_t outSize = 0;
    if (QorIcExpandFrame(&params, frame.data(), int32_t(frame.size()), &out, &outSize)) {
      uint8_t sum = 0;
      for (uint32_t i = 0; i < outSize; i += 61) sum = uint8_t(sum + out[i]);
      KeepRead(sum);
    }
    QorIcRelease(out);
    return 0;
  }
  switch (pick % 5) {
    case 0: {
      CQorIcLosslessJpegExpand codec;
      codec.Initialize();
      ExpandWith(codec, frame.data(), frame.size(), 0);
      break;
    }
    case 1: {
      CQorIcLossyJpegExpand codec;
      codec.Initialize();
      codec.SetSwapRB(data[1] & 1);
      codec.SetReverse(data[1] & 2);
      ExpandWith(codec, frame.data(), frame.size(), 0);
      break;
    }
    case 2: {
      CQorIcLosslessJ2KExpand codec;
      codec.Initialize();
      ExpandWith(codec, frame.data(), frame.size(), 9);
      break;
    }
    case 3: {
      CQorIcLossyJ2KExpand codec;
      codec.Initialize();
      ExpandWith(codec, frame.data(), frame.size(), 9);
      break;
    }
    default: {
      CQorIcWaveletExpand codec;
      codec.Initialize();
      codec.SetSwapRB(data[1] & 1);
      ExpandWith(codec, frame.data(), frame.size(), 0);
      break;
    }
  }
  return 0;
}
