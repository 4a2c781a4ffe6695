// Helpers of the pixel tests: buffers filled from a function, unit reads,
// and the engine's default configuration made current for a test.
#pragma once

#include "GLBuffer.h"
#include "GLConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace gltest {

// A buffer of w x h units of the given bits with its own zeroed data block.
inline std::unique_ptr<CGLBuffer> MakeBuffer(int w, int h, int nBits,
                                             const std::function<int(int, int)>& value = nullptr) {
  auto pBuffer = std::make_unique<CGLBuffer>();
  pBuffer->SetSize(w, h, nBits);
  const int nSize = pBuffer->GetSize();
  if (nSize > 0) pBuffer->SetData(calloc(static_cast<size_t>(nSize), 1), static_cast<UINT>(nSize), 1, FALSE);
  if (value) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        auto* p = static_cast<BYTE*>(pBuffer->GetData(x, y));
        const int v = value(x, y);
        if (pBuffer->GetBytesPerUnit() == 2) {
          const auto u = static_cast<uint16_t>(v);
          memcpy(p, &u, 2);
        } else {
          memset(p, v & 0xFF, static_cast<size_t>(pBuffer->GetBytesPerUnit()));
        }
      }
  }
  return pBuffer;
}

// The unit at (x, y) as an unsigned value (a colour pixel's first byte).
inline int Unit(CGLBuffer& buffer, int x, int y) {
  const auto* p = static_cast<const BYTE*>(buffer.GetData(x, y));
  if (!p) return -1;
  if (buffer.GetBytesPerUnit() == 2) {
    uint16_t u;
    memcpy(&u, p, 2);
    return u;
  }
  return p[0];
}

// Makes a configuration with every engine default current for the test.
class DefaultConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config.Init();
    m_pPrevious = CGLConfig::Set(&m_config);
  }
  void TearDown() override { CGLConfig::Set(m_pPrevious); }

  CGLConfig m_config;
  CGLConfig* m_pPrevious = nullptr;
};

}  // namespace gltest
