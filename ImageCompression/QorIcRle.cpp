// DICOM RLE expansion: a 64-byte header of segment count and offsets, then
// one PackBits segment per byte plane, most significant plane of each
// sample first. Without the imaging kit.
#include "QorIcExpandFrame.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace packwell {

namespace {

constexpr size_t kUnknownLength = std::numeric_limits<size_t>::max();

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Decodes one segment of [begin, end) into every n-th byte of out, up to
// plane bytes; false when the segment runs out before the plane is full.
bool DecodeSegment(const uint8_t* begin, const uint8_t* end, uint8_t* out, size_t n, size_t plane) {
  size_t done = 0;
  const uint8_t* in = begin;
  while (done < plane) {
    if (in >= end) return false;
    const int h = int8_t(*in++);
    if (h >= 0) {
      const size_t count = size_t(h) + 1;
      if (size_t(end - in) < count) return false;
      const size_t take = count < plane - done ? count : plane - done;  // a run stops at the plane's end
      for (size_t k = 0; k < take; ++k) out[(done + k) * n] = in[k];
      in += count;
      done += take;
    } else if (h != -128) {
      if (in >= end) return false;
      const size_t count = size_t(1 - h);
      const size_t take = count < plane - done ? count : plane - done;
      const uint8_t value = *in++;
      for (size_t k = 0; k < take; ++k) out[(done + k) * n] = value;
      done += take;
    }
  }
  return true;
}

}  // namespace

long ExpandRle(const uint8_t* pFrame, size_t nFrameSize, const SQorIcRleImageInfo& info, uint8_t** ppOut,
               unsigned long* pulOutSize) {
  if (!ppOut || !pulOutSize) return -1;
  uint8_t* pCaller = *ppOut;
  const size_t callerSize = pCaller ? *pulOutSize : 0;
  *pulOutSize = 0;
  const int bytes = info.nBitsAllocated == 8 ? 1 : info.nBitsAllocated == 16 ? 2 : 0;
  if (!bytes) return -1;

  auto fail = [&](uint8_t* pAllocated, long lResult) {
    std::free(pAllocated);
    *ppOut = nullptr;
    *pulOutSize = 0;
    QORIC_ERROR("Call to decompress RLE image frame returning: %d", int(lResult));
    return -1L;
  };
  if (info.nDimension1 < 0 || info.nDimension2 < 0 || info.nSamplesPerPixel < 1) return fail(nullptr, -1);
  const uint64_t pixels = uint64_t(uint32_t(info.nDimension1)) * uint64_t(uint32_t(info.nDimension2));
  const uint64_t needed = uint64_t(info.nSamplesPerPixel) * pixels * uint64_t(bytes);
  if (!pFrame || pixels == 0 || needed > kQorIcMaxExpandBytes || nFrameSize < 64) return fail(nullptr, -1);

  uint32_t header[16];
  for (int i = 0; i < 16; ++i) header[i] = Le32(pFrame + 4 * i);
  const uint32_t n = header[0];
  // the segments are the samples' byte planes, in ascending order after the header
  bool sound = n >= 1 && n <= 15 && n == uint32_t(info.nSamplesPerPixel * bytes);
  for (uint32_t i = 1; sound && i <= n; ++i) {
    sound = header[i] >= 64 && (i == 1 || header[i] > header[i - 1]) &&
            (nFrameSize == kUnknownLength || header[i] < nFrameSize);
  }
  if (!sound) return fail(nullptr, -1);

  uint8_t* pOut = pCaller && callerSize >= needed ? pCaller : nullptr;
  uint8_t* pAllocated = nullptr;
  if (!pOut) {
    pOut = pAllocated = static_cast<uint8_t*>(std::malloc(size_t(needed)));
    if (!pOut) return -1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* begin = pFrame + header[i + 1];
    const uint8_t* end;
    if (i + 1 < n) end = pFrame + header[i + 2];
    else if (nFrameSize != kUnknownLength) end = pFrame + nFrameSize;
    else end = begin + 2 * size_t(pixels) + 64;  // a PackBits plane is never longer
    if (!DecodeSegment(begin, end, pOut + i, n, size_t(pixels))) return fail(pAllocated, -1);
    QORIC_ERROR("Call to decompress RLE compressed image data segment returning: %d", 0);
  }
  if (bytes == 2) {
    for (size_t k = 0; k + 1 < size_t(needed); k += 2) std::swap(pOut[k], pOut[k + 1]);
  }
  *ppOut = pOut;
  *pulOutSize = (unsigned long)needed;
  return 0;
}

}  // namespace packwell

long QorIcExpandRle2Dib(const uint8_t* pFrame, SQorIcRleImageInfo& info, uint8_t** ppOut, unsigned long* pulOutSize) {
  return packwell::ExpandRle(pFrame, std::numeric_limits<size_t>::max(), info, ppOut, pulOutSize);
}
