// Helpers of the drawing tests: a current configuration with the engine's
// defaults that the test may change, the custom-print switch for one test,
// and a 32-bit memory canvas whose pixels the test reads back.
#pragma once

#include "GLConfig.h"
#include "GLGlobal.h"
#include "framework/DC.h"
#include "gdi/Gdi.h"

#include <algorithm>
#include <cstdint>

namespace drawtest {

// Made current for its life; the engine defaults are in place.
class TestConfig : public CGLConfig {
 public:
  TestConfig() {
    Init();
    m_pPrevious = CGLConfig::Set(this);
  }
  ~TestConfig() override { CGLConfig::Set(m_pPrevious); }

  void SetUseDirectDraw(int bUse) { m_nUseDirectDraw = bUse; }
  void SetThinness(int nLine, int nSelected, int nPrint) {
    m_nAnnotLineThinness = nLine;
    m_nAnnotSelLineThinness = nSelected;
    m_nAnnotPrintLineThinness = nPrint;
  }
  void SetPaletteRange(int nShift, int nRange) {
    m_nPaletteShift = nShift;
    m_nPaletteRange = nRange;
  }

 private:
  CGLConfig* m_pPrevious;
};

class ScopedCustomPrint {
 public:
  explicit ScopedCustomPrint(int bOn) : m_nPrevious(CGLGlobal::Get()->GetCustomPrint()) {
    CGLGlobal::Get()->SetCustomPrint(bOn);
  }
  ~ScopedCustomPrint() { CGLGlobal::Get()->SetCustomPrint(m_nPrevious); }

 private:
  int m_nPrevious;
};

// A top-down 32-bit DIB section selected into a memory DC.
class Canvas {
 public:
  Canvas(int nWidth, int nHeight, COLORREF fill) : m_nWidth(nWidth), m_nHeight(nHeight) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = nWidth;
    info.bmiHeader.biHeight = -nHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    m_hBitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    m_pBits = static_cast<uint32_t*>(pBits);
    dc.Attach(::CreateCompatibleDC(nullptr));
    m_hOld = ::SelectObject(dc.m_hDC, m_hBitmap);
    Fill(fill);
  }
  ~Canvas() {
    ::SelectObject(dc.m_hDC, m_hOld);
    dc.DeleteDC();
    ::DeleteObject(m_hBitmap);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void Fill(COLORREF color) {
    for (int i = 0; i < m_nWidth * m_nHeight; i++) m_pBits[i] = ToPixel(color);
  }
  COLORREF At(int x, int y) const {
    const uint32_t v = m_pBits[y * m_nWidth + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // Pixels of that colour inside rect.
  int Count(COLORREF color, CRect rect) const {
    int n = 0;
    for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, m_nHeight); y++)
      for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, m_nWidth); x++) n += At(x, y) == color;
    return n;
  }
  int Count(COLORREF color) const { return Count(color, CRect(0, 0, m_nWidth, m_nHeight)); }
  // Pixels that differ from color inside rect.
  int CountOther(COLORREF color, CRect rect) const {
    const CRect clipped(std::max<int>(rect.left, 0), std::max<int>(rect.top, 0), std::min<int>(rect.right, m_nWidth),
                        std::min<int>(rect.bottom, m_nHeight));
    return std::max(0, clipped.Width()) * std::max(0, clipped.Height()) - Count(color, clipped);
  }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }

  CDC dc;

 private:
  static uint32_t ToPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

  int m_nWidth;
  int m_nHeight;
  HBITMAP m_hBitmap;
  uint32_t* m_pBits;
  HGDIOBJ m_hOld;
};

}  // namespace drawtest
