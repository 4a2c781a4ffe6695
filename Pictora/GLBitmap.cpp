/*
 * Backs a pixel buffer with a GDI bitmap section, so that buffer operations and GDI calls reach
 * the same pixels. CreateBitmapInfo sets the size, builds the colour table and makes the section,
 * whose memory becomes the buffer's data. DrawBuffer renders another buffer into it, while text,
 * lines, bars and marks go through a short-lived memory context with the bitmap selected. Draw
 * blits the result to the caller's context. Without a bitmap handle the GDI methods draw nothing,
 * and Draw without a table only outlines the destination.
 */
#include "GLBitmap.h"

#include "ErShared.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "framework/DC.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

IMPLEMENT_DYNAMIC(CGLBitmap, CGLBuffer)

namespace {

// The twenty static colours of the system palette: the first ten go to
// entries 0 to 9, the last ten to entries 246 to 255.
constexpr RGBQUAD kStaticColors[20] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0},
    {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {240, 202, 166, 0},
    {240, 251, 255, 0}, {164, 160, 160, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},
    {0, 255, 255, 0},   {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

RGBQUAD Grey(int i) { return {BYTE(i), BYTE(i), BYTE(i), 0}; }

// A memory context compatible with pDC (the screen when null) with the
// bitmap selected while it lives.
class CBitmapDC : public CDC {
 public:
  CBitmapDC(CDC* pDC, HBITMAP hBitmap) {
    Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
    // The old bitmap stays null when the selection fails, for instance because another context
    // already has this bitmap selected; IsReady then answers false.
    if (m_hDC && hBitmap) m_hOldBitmap = ::SelectObject(m_hDC, hBitmap);
  }
  // Puts the old bitmap back while the context still exists, which leaves the section free to be
  // selected again or deleted.
  ~CBitmapDC() override {
    if (m_hDC && m_hOldBitmap) ::SelectObject(m_hDC, m_hOldBitmap);
  }
  bool IsReady() const { return m_hDC && m_hOldBitmap; }

 private:
  HGDIOBJ m_hOldBitmap = nullptr;
};

// A pen selected for the life of the object.
class CSelectedPen {
 public:
  // The members are initialised in declaration order, so the pen exists before it is selected.
  CSelectedPen(CDC& dc, int nStyle, int nWidth, COLORREF color)
      : m_dc(dc), m_hPen(::CreatePen(nStyle, nWidth, color)), m_hOld(::SelectObject(dc.m_hDC, m_hPen)) {}
  // The old pen goes back first, because a pen must not be deleted while a context has it
  // selected.
  ~CSelectedPen() {
    ::SelectObject(m_dc.m_hDC, m_hOld);
    ::DeleteObject(m_hPen);
  }
  CSelectedPen(const CSelectedPen&) = delete;
  CSelectedPen& operator=(const CSelectedPen&) = delete;

 private:
  CDC& m_dc;
  HPEN m_hPen;
  HGDIOBJ m_hOld;
};

}  // namespace

CGLBitmap::CGLBitmap(HBITMAP hBitmap) {
  SetType(1);
  SetText("Bitmap");
  HoldData();
  if (hBitmap) SetHandle(hBitmap);
}

CGLBitmap::~CGLBitmap() {
  // The pixels belong to the section: drop the pointer before it goes.
  SetData(nullptr, 0, 4, FALSE);
  std::free(m_pInfo);
  if (m_hBitmap) ::DeleteObject(m_hBitmap);
  FreeData();
}

void CGLBitmap::SetHandle(HBITMAP hBitmap) {
  m_hBitmap = hBitmap;
  SetData(nullptr, 0, 4, FALSE);
}

CSize CGLBitmap::SetSize(int cx, int cy, int nBits) {
  CGLBuffer::SetSize(cx, cy, nBits);
  // Rounds the row up to four bytes, as GDI expects of bitmap rows: 5 units of 3 bytes make 15,
  // plus 3 is 18, masked to 16.
  const int nPitch = (GetBytesPerUnit() * cx + 3) & ~3;
  SetPitch(nPitch);
  // A bitmap's length counts bytes, a plain buffer's units.
  SetLength(nPitch * cy);
  return CSize(cx, cy);
}

// Only stores the mode; DrawTextA applies it to the new context that each call makes.
int CGLBitmap::SetBkMode(int nMode) {
  const int nOld = m_nBkMode;
  m_nBkMode = nMode;
  return nOld;
}

// The result does not tell whether the section was made; GetHandle is null when it was not.
BOOL CGLBitmap::Create(CDC* pDC, CRect rect, int nBits, int nPaletteMode) {
  CreateBitmapInfo(pDC, rect.Width(), rect.Height(), nBits, nPaletteMode);
  return TRUE;
}

BITMAPINFO* CGLBitmap::CreateBitmapInfo(CDC* pDC, int cx, int cy, int nBits, int nPaletteMode) {
  // Only two depths exist here: 16 becomes 8 and 32 becomes 24.
  const int nDepth = nBits >= 24 ? 24 : 8;
  const int nColors = nDepth == 8 ? 256 : 0;
  CGLConfig& config = CGLConfig::Get();
  const int nShift = config.GetPaletteShift();
  const int nRange = config.GetPaletteRange();

  // A bitmap made again lets go of its previous section first.
  SetData(nullptr, 0, 4, FALSE);
  if (m_hBitmap) ::DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  std::free(m_pInfo);

  // Must precede the section, since the data length below is computed from the pitch set here.
  SetSize(cx, cy, nDepth);

  // The zeroed block leaves the header fields not set below at 0. At 24 bits there is no colour
  // table, but room for one entry is kept.
  m_pInfo = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * std::max(nColors, 1)));
  BITMAPINFOHEADER& h = m_pInfo->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = cx;
  h.biHeight = -cy;  // top-down rows
  h.biPlanes = 1;
  h.biBitCount = WORD(nDepth);
  h.biCompression = BI_RGB;

  RGBQUAD* pTable = m_pInfo->bmiColors;
  const bool bPaletteDisplay = CGLGlobal::Get()->GetCustomPrint() || config.GetIsColorZU();
  if (nColors > 0 && nPaletteMode == 0 && bPaletteDisplay) {
    // The grey ramp from the palette shift, the static colours at both ends;
    // a ramp reaching past the table is cut at its end.
    const int nGreys = std::clamp(std::min(nColors, nRange), 0, std::max(0, nColors - std::max(nShift, 0)));
    for (int i = 0; i < nColors; i++) pTable[i] = Grey(0);
    // With shift 10 and range 236 the greys 0 to 235 fill entries 10 to 245. With shift 100 only
    // 156 entries remain, so greys 0 to 155 fill 100 to 255.
    for (int i = 0; i < nGreys; i++) pTable[nShift + i] = Grey(i);
    if (nGreys > 0) {
      // Written after the ramp, so the static colours replace any greys that reach into either end
      // of the table.
      for (int i = 0; i < 10; i++) {
        pTable[i] = kStaticColors[i];
        pTable[246 + i] = kStaticColors[10 + i];
      }
    }
  } else {
    for (int i = 0; i < nColors; i++) pTable[i] = Grey(i);
  }

  void* pBits = nullptr;
  m_hBitmap = ::CreateDIBSection(pDC ? pDC->m_hDC : nullptr, m_pInfo, DIB_RGB_COLORS, &pBits, nullptr, 0);
  // On failure the data pointer stays null, as it was reset before the old section was deleted.
  if (m_hBitmap && pBits) {
    SetData(pBits, UINT(GetPitch() * cy), 4, TRUE);
    // The section lives until this bitmap lets go of it (SetData first).
    qor::scribbet::AddCheckedBlock(pBits, size_t(GetPitch()) * size_t(cy));
  }
  return m_pInfo;
}

int CGLBitmap::Draw(CDC* pDC, CRect source, CRect destination, CGLBuffer* pTable, CGLToken* pToken, int*) {
  if (!pDC) return 0;
  // Keeps the pixel data held until the draw returns, on every path.
  CGLHold hold(this);
  if (pTable) {
    CGLBuffer::Draw(pDC, source, destination, pTable, pToken, nullptr);
  } else if (m_hBitmap) {
    CBitmapDC memDC(pDC, m_hBitmap);
    HPALETTE hPalette = CGLConfig::Get().GetPalette();
    HPALETTE hOldMem = nullptr;
    HPALETTE hOldDst = nullptr;
    // The same palette goes into both contexts, so a colour index means the same on either side of
    // the blit.
    if (hPalette) {
      hOldMem = ::SelectPalette(memDC.m_hDC, hPalette, FALSE);
      hOldDst = ::SelectPalette(pDC->m_hDC, hPalette, FALSE);
      ::RealizePalette(pDC->m_hDC);
    }
    if (destination.IsRectNull()) destination = GetRect();
    // BitBlt does not scale: the source rectangle gives only the starting corner, and the size
    // comes from the destination. If the blit fails, the outline marks the place.
    if (!pDC->BitBlt(destination.left, destination.top, destination.Width(), destination.Height(), &memDC, source.left,
                     source.top, SRCCOPY))
      pDC->Rectangle(destination);
    if (hPalette) {
      ::SelectPalette(memDC.m_hDC, hOldMem, FALSE);
      ::SelectPalette(pDC->m_hDC, hOldDst, FALSE);
    }
  } else {
    pDC->Rectangle(destination);
  }
  return 1;
}

void CGLBitmap::DrawBuffer(CDC* pDC, CGLBuffer* pSource, CGLBuffer* pTable, CRect source, CRect destination, int nMode,
                           int* pStop) {
  if (!pSource) return;
  // Tested before the empty rectangles are filled in below. The low four bits become 4 and the
  // rest stay, so 0x20003 turns into 0x20004 and takes the stretching path.
  if (source.IsRectEmpty() && destination.IsRectEmpty()) nMode = (nMode & ~0xF) | 4;
  if (source.IsRectEmpty()) source = pSource->GetRect();
  if (destination.IsRectEmpty()) destination = GetRect();
  HPALETTE hPalette = CGLConfig::Get().GetPalette();
  if (pDC && hPalette) {
    ::SelectPalette(pDC->m_hDC, hPalette, FALSE);
    ::RealizePalette(pDC->m_hDC);
  }
  // Low bits of 0 need no intermediate buffer, so the source is copied straight into this bitmap.
  if ((nMode & 0xF) == 0) {
    pSource->Copy(this, source, destination, nMode, pTable, pStop);
    return;
  }
  // Stretch into a buffer of the destination's size at its own origin, then
  // convert that into the destination rectangle.
  auto pStretched = std::make_unique<CGLBuffer>();
  // The intermediate buffer keeps the source's depth; the lookup table is applied only by the
  // final Copy.
  pStretched->SetSize(destination.Width(), destination.Height(), pSource->GetBitsPerUnit());
  const int nBytes = pStretched->GetSize();
  // An empty destination gives no bytes, and nothing is drawn.
  if (nBytes <= 0) return;
  pStretched->SetData(std::calloc(1, size_t(nBytes)), UINT(nBytes), 1, FALSE);
  // The new buffer takes over the source's limits, so it reports the same value range as the
  // original.
  pStretched->SetMinValue(pSource->GetMinValue());
  pStretched->SetMaxValue(pSource->GetMaxValue());
  const CRect whole(0, 0, destination.Width(), destination.Height());
  // The stretch gets no stop flag; pStop reaches only the Copy that follows.
  pSource->Stretch(pStretched.get(), source, whole, nMode, nullptr);
  pStretched->Copy(this, whole, destination, nMode, pTable, pStop);
}

void CGLBitmap::DrawImage(CDC* pDC, CGLImage* pImage, CGLBuffer*, CRect source, CRect destination, int nMode,
                          int* pStop) {
  if (!pImage) return;
  // An image without a pixel buffer is harmless, because DrawBuffer returns on a null source.
  DrawBuffer(pDC, pImage->GetBuffer(1, -1), nullptr, source, destination, nMode, pStop);
}

// Works in two passes under the list's lock. The comparison is exact, so a mark with mode 0x20001
// is not drawn, and marks to erase leave the list even when no context could be made.
void CGLBitmap::DrawMarker(CDC* pDC, CGLMarkArray* pMarks, CGLBuffer* pBuffer, CRect from, CRect to, int, int*) {
  if (!pMarks) return;
  pMarks->Lock();
  {
    CBitmapDC memDC(pDC, m_hBitmap);
    const CRect output(0, 0, to.Width(), to.Height());
    for (int i = 0; i < pMarks->CGLDataArray::GetSize(); i++) {
      auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
      if (pMark && pMark->GetMode() == 0x20000 && memDC.IsReady())
        pMark->Draw(&memDC, nullptr, from, output, pBuffer, 0x20000, nullptr);
    }
    for (int i = 0; i < pMarks->CGLDataArray::GetSize(); i++) {
      auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
      // Storing null rather than removing the slot keeps the indexes steady during the loop.
      if (pMark && (pMark->GetMode() & 0x10000)) pMarks->SetAt(i, nullptr);
    }
  }
  pMarks->Unlock();
}

void CGLBitmap::DrawMarker(CDC* pDC, CGLMark* pMark, CGLBuffer* pBuffer, CRect from, CRect to, int nMode, int*) {
  if (!pMark) return;
  CBitmapDC memDC(pDC, m_hBitmap);
  if (!memDC.IsReady()) return;
  // Drawn (not erased), in the orientation the mode's low four bits name.
  pMark->Draw(&memDC, nullptr, from, CRect(0, 0, to.Width(), to.Height()), pBuffer, 0x20000 | (nMode & 0xF), nullptr);
}

void CGLBitmap::DrawTextA(CDC* pDC, int x, int y, const char* pszText, COLORREF color, int nPointSize) {
  if (!pszText) return;
  CBitmapDC memDC(pDC, m_hBitmap);
  if (!memDC.IsReady()) return;
  CFont font;
  HGDIOBJ hOldFont = nullptr;
  if (nPointSize && font.CreatePointFont(nPointSize, CGLConfig::Get().GetOutputFontName().GetString(), &memDC))
    hOldFont = ::SelectObject(memDC.m_hDC, font.m_hObject);
  memDC.SetBkMode(m_nBkMode);
  // The shadow goes one pixel right and down and is drawn first, so the text covers it. The XOR
  // flips each colour channel: 0x0000FF gives 0xFFFF00.
  if (m_nBkMode == TRANSPARENT) {
    memDC.SetTextColor(color ^ 0xFFFFFF);
    memDC.TextOut(x + 1, y + 1, pszText, int(std::strlen(pszText)));
  }
  memDC.SetTextColor(color);
  memDC.TextOut(x, y, pszText, int(std::strlen(pszText)));
  // The font object is destroyed before the context, so it has to be deselected here.
  if (hOldFont) ::SelectObject(memDC.m_hDC, hOldFont);
}

void CGLBitmap::DrawLine(CDC* pDC, int x1, int y1, int x2, int y2, COLORREF color, int nWidth, int nStyle) {
  CBitmapDC memDC(pDC, m_hBitmap);
  if (!memDC.IsReady()) return;
  CSelectedPen pen(memDC, nStyle, nWidth, color);
  memDC.MoveTo(x1, y1);
  // LineTo leaves out its end point: a line from (0, 0) to (10, 0) covers columns 0 to 9.
  memDC.LineTo(x2, y2);
}

void CGLBitmap::DrawRect(CDC* pDC, COLORREF color, int nWidth, int nStyle) {
  DrawRect(pDC, 0, 0, GetWidth() - 1, GetHeight() - 1, color, nWidth, nStyle);
}

void CGLBitmap::DrawRect(CDC* pDC, CRect rect, COLORREF color, int nWidth, int nStyle) {
  DrawRect(pDC, rect.left, rect.top, rect.right, rect.bottom, color, nWidth, nStyle);
}

// Each side starts on the pixel the previous one left out, and the last ends where the first
// began, so a thin solid outline has all four corners.
void CGLBitmap::DrawRect(CDC* pDC, int x1, int y1, int x2, int y2, COLORREF color, int nWidth, int nStyle) {
  CBitmapDC memDC(pDC, m_hBitmap);
  if (!memDC.IsReady()) return;
  CSelectedPen pen(memDC, nStyle, nWidth, color);
  memDC.MoveTo(x1, y1);
  memDC.LineTo(x2, y1);
  memDC.LineTo(x2, y2);
  memDC.LineTo(x1, y2);
  memDC.LineTo(x1, y1);
}

void CGLBitmap::DrawBar(CDC* pDC, COLORREF color) { DrawBar(pDC, 0, 0, GetWidth() - 1, GetHeight() - 1, color); }

void CGLBitmap::DrawBar(CDC* pDC, CRect rect, COLORREF color) {
  CBitmapDC memDC(pDC, m_hBitmap);
  if (!memDC.IsReady()) return;
  // The right and bottom edges are excluded: (0, 0, 10, 10) fills columns and rows 0 to 9.
  memDC.FillSolidRect(&rect, color);
}

// Takes a size instead of a far corner: x 5 with cx 10 gives right edge 15 and fills columns 5 to
// 14.
void CGLBitmap::DrawBar(CDC* pDC, int x, int y, int cx, int cy, COLORREF color) {
  DrawBar(pDC, CRect(x, y, x + cx, y + cy), color);
}
