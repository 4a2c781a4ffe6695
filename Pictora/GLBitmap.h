// CGLBitmap: a pixel buffer whose pixels are a device-independent bitmap
// section. The engine writes into it like into any buffer (copy, stretch,
// lookup tables) and GDI draws on it and blits it to a window.
//
// Rows are top-down and padded to a multiple of four bytes; the buffer's
// data pointer is the section's pixel memory (allocation kind 4, owned by
// the section). The bitmap holds its own data from construction to
// destruction, so it is never swapped out.
//
// Every operation that draws into the bitmap does so through a memory device
// context compatible with the caller's (or with the screen), with the bitmap
// selected while it draws; the context is deleted afterwards.
#pragma once

#include "GLBuffer.h"

#include "gdi/Gdi.h"

class CDC;
class CGLImage;
class CGLMark;
class CGLMarkArray;
class CGLToken;

class AFX_EXT_CLASS CGLBitmap : public CGLBuffer {
  DECLARE_DYNAMIC(CGLBitmap)

 public:
  // A non-null handle is adopted with SetHandle.
  explicit CGLBitmap(HBITMAP hBitmap = nullptr);
  // Frees the bitmap info, deletes the section, frees the hold.
  ~CGLBitmap() override;

  // --- CGLBuffer operations replaced here ---

  // Blits the bitmap (this is the source) to dc; with a lookup table it is
  // rendered through a temporary bitmap. A destination (0, 0, 0, 0) is the
  // bitmap's own rectangle.
  int Draw(CDC* pDC, CRect source, CRect destination, CGLBuffer* pTable, CGLToken* pToken, int* pStop) override;
  // Writes text into the bitmap (with a shadow in the complementary colour
  // while the background mode is transparent); the point size is in tenths
  // of a point, 0 keeps the context's font.
  void DrawTextA(CDC* pDC, int x, int y, const char* pszText, COLORREF color, int nPointSize) override;
  // The pitch is rounded up to four bytes.
  CSize SetSize(int cx, int cy, int nBits) override;
  using CGLBuffer::Draw;
  using CGLBuffer::SetSize;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // 1 transparent, 2 opaque; answers the previous mode.
  virtual int SetBkMode(int nMode);
  // Renders source into this bitmap (stretching first when the low four bits
  // of the mode ask for it).
  virtual void DrawBuffer(CDC* pDC, CGLBuffer* pSource, CGLBuffer* pTable, CRect source, CRect destination, int nMode,
                          int* pStop);
  // Draws every listed mark whose mode is exactly 0x20000 and takes every
  // mark with the erase bit 0x10000 out of the list.
  virtual void DrawMarker(CDC* pDC, CGLMarkArray* pMarks, CGLBuffer* pBuffer, CRect from, CRect to, int nMode,
                          int* pStop);
  // Draws one mark into the bitmap.
  virtual void DrawMarker(CDC* pDC, CGLMark* pMark, CGLBuffer* pBuffer, CRect from, CRect to, int nMode, int* pStop);
  // DrawBuffer with the image's most recent pixel buffer, without a table.
  virtual void DrawImage(CDC* pDC, CGLImage* pImage, CGLBuffer* pTable, CRect source, CRect destination, int nMode,
                         int* pStop);
  virtual void DrawLine(CDC* pDC, int x1, int y1, int x2, int y2, COLORREF color, int nWidth, int nStyle);
  // The whole border: (0, 0) to (width - 1, height - 1).
  virtual void DrawRect(CDC* pDC, COLORREF color, int nWidth, int nStyle);
  virtual void DrawRect(CDC* pDC, CRect rect, COLORREF color, int nWidth, int nStyle);
  // Lines (x1, y1) to (x2, y1) to (x2, y2) to (x1, y2) and back.
  virtual void DrawRect(CDC* pDC, int x1, int y1, int x2, int y2, COLORREF color, int nWidth, int nStyle);
  // Fills (0, 0, width - 1, height - 1): the last column and row stay.
  virtual void DrawBar(CDC* pDC, COLORREF color);
  virtual void DrawBar(CDC* pDC, CRect rect, COLORREF color);
  virtual void DrawBar(CDC* pDC, int x, int y, int cx, int cy, COLORREF color);

  // --- creation ---

  // CreateBitmapInfo for the rectangle's size; always TRUE.
  BOOL Create(CDC* pDC, CRect rect, int nBits, int nPaletteMode);
  using CGLBuffer::Create;
  // Makes the section: 24 bits for nBits >= 24, else 8 bits with a 256-entry
  // colour table (grey ramp from the palette shift, static colours kept at
  // 0 to 9 and 246 to 255 while custom print or the colour display is on and
  // the palette mode is 0; else a plain grey ramp). Answers the bitmap info,
  // which stays with the bitmap.
  BITMAPINFO* CreateBitmapInfo(CDC* pDC, int cx, int cy, int nBits, int nPaletteMode);

  HBITMAP GetHandle() const { return m_hBitmap; }
  // Stores the handle and drops the buffer's data pointer: the pixels of an
  // adopted bitmap are not reachable as buffer data.
  void SetHandle(HBITMAP hBitmap);
  BITMAPINFO* GetInfo() const { return m_pInfo; }
  int GetBkMode() const { return m_nBkMode; }

 private:
  BITMAPINFO* m_pInfo = nullptr;
  HBITMAP m_hBitmap = nullptr;
  int m_nBkMode = 1;
};
