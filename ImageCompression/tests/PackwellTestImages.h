// Test images and helpers of the Packwell tests.
#pragma once

#include "QorIcCodecs.h"
#include "QorIcExpandFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace pwtest {

// A CT-like slice: a body disc with organs and noise, bits deep.
inline std::vector<uint16_t> CtSlice(int width, int height, int bits) {
  std::vector<uint16_t> v(size_t(width) * size_t(height));
  // Samples are 16 bits wide, so bits may be at most 16, which gives 65535.
  const uint32_t top = (1u << bits) - 1;
  // The fixed seed makes the picture the same on each run, so the error bounds in the tests stay
  // meaningful.
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Offsets from the centre are scaled by the image size, so the disc and organs keep their
      // proportions at 5 x 3 as at 512 x 512.
      const double dx = (x - width / 2) / double(width), dy = (y - height / 2) / double(height);
      const double r = std::sqrt(dx * dx + dy * dy);
      double value = r < 0.42 ? 0.45 : 0.02;
      if (std::hypot(dx - 0.12, dy) < 0.08) value = 0.8;
      if (std::hypot(dx + 0.15, dy + 0.1) < 0.05) value = 0.3;
      value += 0.01 * double((noise >> 16) & 15) / 15.0;
      // Adds a ripple of 0 to 2 levels and clamps to the range. At 8 bits a body pixel without
      // noise or ripple is 0.45 * 255 = 114.75, cut to 114.
      v[size_t(y) * size_t(width) + size_t(x)] = uint16_t(std::min<double>(top, value * top + (x + y) % 3));
    }
  }
  return v;
}

// Bytes of samples: one a sample up to 8 bits, two (little-endian) above.
inline std::vector<uint8_t> SampleBytes(const std::vector<uint16_t>& v, int bits) {
  std::vector<uint8_t> out;
  for (uint16_t s : v) {
    if (bits <= 8) {
      out.push_back(uint8_t(s));
    } else {
      out.push_back(uint8_t(s));
      out.push_back(uint8_t(s >> 8));
    }
  }
  return out;
}

// A colour picture, three bytes a pixel.
inline std::vector<uint8_t> ColourImage(int width, int height) {
  std::vector<uint8_t> v;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Stays below 255: a width of 5 gives 0, 51, 102, 153 and 204.
      v.push_back(uint8_t(x * 255 / width));
      v.push_back(uint8_t(y * 255 / height));
      v.push_back(uint8_t(((x / 8 + y / 8) % 2) ? 200 : 40));
    }
  return v;
}

inline tagSQorIcRawRegion Region(int width, int height, int bits, uint32_t pixelType, int stride, uint8_t flags = 1) {
  tagSQorIcRawRegion r{};
  // Set after the zeroing above, so each field not named here is 0. The casts below narrow: a
  // stride must fit in 16 signed bits.
  r.dwSize = sizeof r;
  r.bBitsPerPixel = uint8_t(bits);
  r.wWidth = uint16_t(width);
  r.wHeight = uint16_t(height);
  r.sStride = int16_t(stride);
  r.dwPixelType = pixelType;
  r.bFlags = flags;
  return r;
}

// A library buffer freed with QorIcRelease.
struct Buffer {
  uint8_t* p = nullptr;
  unsigned long size = 0;
  ~Buffer() { QorIcRelease(p); }
  // Copies the bytes, so the result outlives the buffer.
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(p, p + size); }
};

// Factories of initialised codecs, for tables of cases.
template <class T>
std::function<std::unique_ptr<CQorIcPack>()> MakePack(std::function<void(T&)> setup = {}) {
  // Captures setup by value, because the returned factory is called after this function has ended.
  return [setup] {
    auto codec = std::make_unique<T>();
    codec->Initialize();
    // An empty function tests as false, so codecs without a setup keep the state Initialize gave
    // them.
    if (setup) setup(*codec);
    return std::unique_ptr<CQorIcPack>(std::move(codec));
  };
}
template <class T>
std::function<std::unique_ptr<CQorIcExpand>()> MakeExpand() {
  return [] {
    auto codec = std::make_unique<T>();
    codec->Initialize();
    return std::unique_ptr<CQorIcExpand>(std::move(codec));
  };
}

inline long Pack(CQorIcPack& codec, const tagSQorIcRawRegion& region, const std::vector<uint8_t>& data, Buffer& out) {
  return codec.Pack(&region, data.data(), (unsigned long)data.size(), &out.p, &out.size);
}

inline long Expand(CQorIcExpand& codec, const std::vector<uint8_t>& data, tagSQorIcRawRegion& region, Buffer& out) {
  return codec.Expand(data.data(), (unsigned long)data.size(), &region, &out.p, &out.size);
}

// Rows of a region's buffer without their padding.
inline std::vector<uint8_t> Rows(const uint8_t* p, int height, int stride, size_t rowBytes) {
  std::vector<uint8_t> out;
  // With a stride of 8 and 5 bytes a row it takes bytes 0 to 4, then 8 to 12, and so on.
  for (int y = 0; y < height; ++y)
    out.insert(out.end(), p + size_t(y) * size_t(stride), p + size_t(y) * size_t(stride) + rowBytes);
  return out;
}

// Mean absolute difference of two sample arrays of 1 or 2 bytes a sample.
inline double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bytes) {
  // The huge value fails any bound the tests set, and leaving early on empty input avoids dividing
  // by zero.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i + size_t(bytes) <= a.size(); i += size_t(bytes), ++n) {
    // Two-byte samples are little-endian, and int keeps the difference below from wrapping.
    const int x = bytes == 1 ? a[i] : a[i] | a[i + 1] << 8;
    const int y = bytes == 1 ? b[i] : b[i] | b[i + 1] << 8;
    sum += std::abs(x - y);
  }
  return sum / double(n);
}

}  // namespace pwtest
