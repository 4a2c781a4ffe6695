// A memory DC over a 32-bit top-down DIB section whose pixels the tests read directly.
#pragma once

#include "gdi/Gdi.h"

#include <algorithm>
#include <cstdint>

// Gives tests a surface they can draw on through GDI and check in plain memory. The constructor
// selects a DIB section into its own DC and keeps the pointer to its pixels; Fill, At, Count and
// BoxNot then work on that memory directly, so clipping, origins and mix modes set on the DC do
// not affect them. Copying is deleted because the destructor frees the handles.
class MemoryDc {
 public:
  MemoryDc(int width, int height, COLORREF fill = RGB(255, 255, 255)) : m_width(width), m_height(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    m_dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint32_t*>(bits);
    m_old = SelectObject(m_dc, m_bitmap);
    Fill(fill);
  }
  ~MemoryDc() {
    // The bitmap has to be deselected before it can be deleted.
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;

  void Fill(COLORREF c) {
    for (int i = 0; i < m_width * m_height; ++i)
      m_bits[i] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
  }
  // The pixel as a COLORREF.
  COLORREF At(int x, int y) const {
    // Rows of 32-bit pixels need no padding, so the width is also the row pitch.
    uint32_t v = m_bits[y * m_width + x];
    return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
  }
  int Count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) n += At(x, y) == c;
    return n;
  }
  // Bounding box of the pixels that differ from c (empty when none do).
  RECT BoxNot(COLORREF c) const {
    // Starts inside out, so the first differing pixel sets all four edges: (3, 2) alone gives {3,
    // 2, 4, 3}.
    RECT r{m_width, m_height, 0, 0};
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x)
        if (At(x, y) != c) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r.left < r.right ? r : RECT{0, 0, 0, 0};
  }
  HDC dc() const { return m_dc; }
  uint32_t* bits() const { return m_bits; }
  int width() const { return m_width; }
  int height() const { return m_height; }

 private:
  int m_width, m_height;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
  uint32_t* m_bits = nullptr;
};
