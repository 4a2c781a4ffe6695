// The overlay text and the length ruler that an image information draws
// into its cell (the drawing thread of the panel that shows the cell).
#include "FxCRInfo.h"
#include "FxCTInfo.h"
#include "FxConfig.h"
#include "FxImageInfo.h"
#include "FxMRInfo.h"
#include "GLImage.h"
#include "GLToken.h"

#include "framework/DC.h"

#include <cmath>
#include <cstring>

namespace {

// The token's current image, released on every way out.
class TakenImage {
 public:
  explicit TakenImage(CGLToken* pToken) : m_pImage(pToken ? pToken->TakeImage(-1.0, 0) : nullptr) {}
  ~TakenImage() {
    if (m_pImage) m_pImage->Release();
  }
  // A copy would release the same reference a second time.
  TakenImage(const TakenImage&) = delete;
  TakenImage& operator=(const TakenImage&) = delete;
  CGLImage* operator->() const { return m_pImage; }
  CGLImage* Get() const { return m_pImage; }
  explicit operator bool() const { return m_pImage != nullptr; }

 private:
  CGLImage* m_pImage;
};

constexpr int kSagittalFlag = 0x2000000;
constexpr int kLateralFlag = 0x1000000;

// Draws one character or text in a symbol font of height 30 of the face.
void DrawSymbol(CFxImageInfo* pInfo, CDC* pDC, const CRect& rect, CPoint& point, const char* pszFace,
                const char* pszText) {
  LOGFONT lf;
  std::memset(&lf, 0, sizeof(lf));
  lf.lfHeight = 30;
  lf.lfCharSet = SYMBOL_CHARSET;
  std::strncpy(lf.lfFaceName, pszFace, sizeof(lf.lfFaceName) - 1);
  CFont font;
  font.CreateFontIndirect(&lf);
  const HGDIOBJ hOld = ::SelectObject(pDC->m_hDC, font.m_hObject);
  pInfo->OutText(pDC, rect, point, pszText);
  ::SelectObject(pDC->m_hDC, hOld);
  // The old font is selected back first, as a font must not be deleted while a device context
  // still uses it.
  font.DeleteObject();
}

}  // namespace

// Draws the text at point, pulled back inside the right and bottom edges, then lets SkipLine move
// point on. The pull works on copies, so a point on the right edge keeps its x and lines of
// different widths come out right-aligned: with right 200 and a text 50 wide, x is 148.
void CFxImageInfo::OutText(CDC* pDC, CRect rect, CPoint& point, const char* pszText) {
  if (!pDC) return;
  const char* psz = pszText ? pszText : "";
  const CSize size = pDC->GetTextExtent(psz, static_cast<int>(std::strlen(psz)));
  int x = point.x;
  int y = point.y;
  if (y + size.cy + 2 >= rect.bottom) y = rect.bottom - size.cy - 2;
  if (x + size.cx + 2 >= rect.right) x = rect.right - size.cx - 2;
  const int nLength = static_cast<int>(std::strlen(psz));
  // The black copy one pixel down and right, drawn first, keeps the white text readable on bright
  // pixels.
  pDC->SetTextColor(RGB(0, 0, 0));
  pDC->TextOut(x + 1, y + 1, psz, nLength);
  pDC->SetTextColor(RGB(255, 255, 255));
  pDC->TextOut(x, y, psz, nLength);
  SkipLine(pDC, rect, point, psz);
}

// Moves only y: down a line in the upper half, otherwise up, so text stacks away from the nearer
// edge. With top 0, bottom 300 and height 16, a y of 300 is first set to 284 and then moved to
// 268.
void CFxImageInfo::SkipLine(CDC* pDC, CRect rect, CPoint& point, const char* pszText) {
  if (!pDC) return;
  const char* psz = pszText ? pszText : "";
  const int h = pDC->GetTextExtent(psz, static_cast<int>(std::strlen(psz))).cy;
  if (point.y + h >= rect.bottom) point.y = rect.bottom - h;
  if (point.y < (rect.top + rect.bottom) / 2) point.y += h;
  else point.y -= h;
}

int CFxImageInfo::Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer*, CGLToken* pToken, int*) {
  (void)rectSrc;
  if (!pDC) return 0;
  TakenImage image(pToken);
  if (!image) return 0;
  CFxConfig* pConfig = CFxConfig::Get();
  CString str;
  if (!pConfig->GetOverlayMode()) {
    if (GetLossyCompressed()) {
      // OutText leaves the text colour white, so colour and background mode are saved and put back
      // on this path.
      const int nOldMode = pDC->SetBkMode(TRANSPARENT);
      const COLORREF crOld = pDC->GetTextColor();
      str.Format("Lossy (%d:1)", GetCompressionFactor());
      CPoint point(0, 0);
      OutText(pDC, rectDst, point, str);
      pDC->SetBkMode(nOldMode);
      pDC->SetTextColor(crOld);
    }
    return 0;
  }
  // The transparent mode stays set after the return; DrawValueColumns draws afterwards without
  // setting it itself.
  pDC->SetBkMode(TRANSPARENT);
  pDC->SetTextColor(RGB(255, 255, 255));
  const int nTokenFlags = pToken->GetFlag();
  CPoint point(0, 0);
  if (nTokenFlags & kSagittalFlag) str = "[SAGITAL] ";
  else if (nTokenFlags & kLateralFlag) str = "[LATERAL] ";
  else str.Format(" #%d  ", m_nImageNumber);
  OutText(pDC, rectDst, point, str);
  const int W = pDC->GetTextExtent(str).cx;
  if (image->IsFlagged()) {
    // OutText has moved y down a line, so y goes back to 0. Each mark steps on by the width W of
    // the leading text: with W 40 the flag sits at 41, the cine mark at 82 and the date at 124;
    // without marks the date starts at 42.
    point = CPoint(point.x + W + 1, 0);
    DrawSymbol(this, pDC, rectDst, point, "Wingding", "O");
  }
  if (m_nCine) {
    point = CPoint(point.x + W + 1, 0);
    str.Format("%c", 0xB9);
    DrawSymbol(this, pDC, rectDst, point, "Webdings", str);
  }
  CString strLossy;
  if (GetLossyCompressed()) strLossy.Format("Lossy (%d:1)", GetCompressionFactor());
  if (BelowOverlayThreshold(rectDst)) {
    point = CPoint(point.x + W + 2, 0);
    str.Format("%s %s %s", GetImageDate(FX_SLOT_EXAM_TIME).GetString(), m_Modality.GetTag(), strLossy.GetString());
    OutText(pDC, rectDst, point, str);
    SkipLine(pDC, rectDst, point, "");
    OutText(pDC, rectDst, point, m_strAccession);
    point.x = 0;
    SkipLine(pDC, rectDst, point, "");
    str.Format(" %s", GetSlotText(FX_SLOT_SERIES_NUMBER));
    OutText(pDC, rectDst, point, str);
  } else {
    point = CPoint(point.x + W + 2, 0);
    str.Format("%s %s", GetImageDate(FX_SLOT_EXAM_DATE).GetString(), m_Modality.GetTag());
    OutText(pDC, rectDst, point, str);
    SkipLine(pDC, rectDst, point, "");
    OutText(pDC, rectDst, point, m_strAccession);
    // Takes back the last step to the right; with no marks drawn, the lines below start at x 0.
    point.x -= W + 2;
    if (GetLossyCompressed()) OutText(pDC, rectDst, point, strLossy);
    OutText(pDC, rectDst, point, GetSlotText(FX_SLOT_SERIES_DESCRIPTION));
    SkipLine(pDC, rectDst, point, "");
    str.Format("Series %s", GetSlotText(FX_SLOT_SERIES_NUMBER));
    OutText(pDC, rectDst, point, str);
  }
  if (pConfig->GetOverlayOrientationMode() && !(nTokenFlags & (kSagittalFlag | kLateralFlag)))
    DrawOrientation(pDC, rectDst, image->GetTurnState());
  return 0;
}

// State 0 puts the row text at the right and the column text at the bottom. States 1 to 3 are
// turns of that, 4 to 7 mirrored ones: state 1, a clockwise quarter turn, moves the row text to
// the bottom and the column text to the left. The anchors lie on the edges, and OutText pulls the
// text inside.
void CFxImageInfo::DrawOrientation(CDC* pDC, const CRect& rect, int nTurnState) {
  const int midX = (rect.left + rect.right) / 2;
  const int midY = (rect.top + rect.bottom) / 2;
  const CPoint right(rect.right, midY), left(rect.left, midY), top(midX, rect.top), bottom(midX, rect.bottom);
  // Where RowDir and ColDir go for each turn state.
  const CPoint places[8][2] = {{right, bottom}, {bottom, left}, {top, right}, {left, top},
                               {bottom, right}, {left, bottom}, {right, top}, {top, left}};
  if (nTurnState < 0 || nTurnState > 7) return;
  CPoint point = places[nTurnState][0];
  OutText(pDC, rect, point, m_strRowDir);
  point = places[nTurnState][1];
  OutText(pDC, rect, point, m_strColDir);
}

// Scales the table's limits with the pixel buffer's slope and intercept; their difference is the
// width, their middle the level, both cut to whole numbers. Limits 964 and 1264 with slope 1 and
// intercept -1024 become -60 and 240, giving W:300 L:90. A slope of 0 keeps the raw limits and
// drops the unit. Without a table the text is left untouched.
BOOL CFxImageInfo::FormatWindowText(CGLImage* pImage, CGLBuffer* pTable, BOOL bUnits, CString& strText) {
  if (!pTable) return FALSE;
  const double dHi = pTable->GetMaxValue();
  const double dLo = pTable->GetMinValue();
  CGLBuffer* pPixels = pImage ? pImage->GetBuffer(1, -1) : nullptr;
  const double s = pPixels ? pPixels->GetSlope() : 1.0;
  const double i = pPixels ? pPixels->GetIntercept() : 0.0;
  double dHigh = dHi, dLow = dLo;
  if (s != 0.0) {
    dHigh = dHi * s + i;
    dLow = dLo * s + i;
  }
  const int nWidth = static_cast<int>(dHigh - dLow);
  const int nLevel = static_cast<int>((dHigh + dLow) * 0.5);
  strText.Format((bUnits && (s != 0.0 || !pPixels)) ? "W:%d L:%d HU" : "W:%d L:%d", nWidth, nLevel);
  return TRUE;
}

void CFxImageInfo::OutScale(CDC* pDC, CRect rectSrc, CRect rectCell, CGLToken* pToken) {
  if (!pDC) return;
  TakenImage image(pToken);
  if (!image) return;
  const double s = image->GetSpace().y;
  CGLBuffer* pPixels = image->GetBuffer(1, -1);
  if (!pPixels || s <= 0.1) return;
  const double h = pPixels->GetRect().Height();
  const double D = rectSrc.Height();
  const double R = rectCell.Height();
  // No ruler for an empty buffer, source or cell: the scale is undefined.
  if (h <= 0 || D <= 0 || R <= 0) return;
  // The formula takes s as the height of all h buffer rows, so dMax is 80 percent of the height
  // shown. With s 400, h 500 and D 250, 200 mm are shown and dMax is 160.
  const double dMax = s * 0.8 / h * D;
  if (!std::isfinite(dMax) || dMax <= 0.0) return;
  const double e = std::log10(dMax);
  const double k = std::trunc(e);
  const double f = e - k;
  int n;
  double P;
  // Picks the largest 1, 2 or 5 times a power of ten that fits, and n intervals to divide it: 160
  // gives 100 in 10 parts, 300 gives 200 in 2, 700 gives 500 in 5.
  if (f < std::log10(2.0)) {
    n = 10;
    P = std::pow(10.0, k);
  } else if (f < std::log10(5.0)) {
    n = 2;
    P = std::pow(10.0, k + std::log10(2.0));
  } else {
    n = 5;
    P = std::pow(10.0, k + std::log10(5.0));
  }
  CString strLabel;
  // A length of 10 still reads "10 mm", while 50 reads "5 cm".
  if (static_cast<int>(P * 0.1) <= 1) strLabel.Format("%d mm", static_cast<int>(P + 0.5));
  else strLabel.Format("%d cm", static_cast<int>(P * 0.1 + 0.5));
  // The length in cell pixels: 100 / 400 * 500 / 250 of a cell 600 high is 300, which starts the
  // label 150 below the top.
  const int B = static_cast<int>(P / s * h / D * R);
  const int x = rectCell.right - CFxConfig::Get()->GetOverlayRulerOffset();
  const int y = rectCell.top + (static_cast<int>(R) - B) / 2;
  CPoint point(x, y);
  OutText(pDC, rectCell, point, strLabel);
  // Read after OutText has moved point past the label, so that the bar does not run through it.
  const int y0 = point.y;
  auto draw = [&](int nPen, int d) {
    pDC->SelectStockObject(nPen);
    pDC->MoveTo(x + d, y0 + d);
    pDC->LineTo(x + d, y0 + B + d);
    for (int j = 0; j <= n; j++) {
      // Each tick is computed from the start, so rounding does not add up: with B 303 and n 10,
      // tick 4 is at 121 and the last exactly at 303.
      const int yj = y0 + static_cast<int>(static_cast<double>(j) * B / n);
      pDC->MoveTo(x + d, yj + d);
      pDC->LineTo(x + 4 + d, yj + d);
    }
  };
  draw(BLACK_PEN, 1);
  draw(WHITE_PEN, 0);
}

int CFxCRInfo::Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) {
  CFxImageInfo::Draw(pDC, rectSrc, rectDst, pTable, pToken, pStop);
  if (!pDC) return 0;
  TakenImage image(pToken);
  CString str;
  // FALSE leaves the unit off, and unlike the CT and MR columns this text does not depend on the
  // overlay mode.
  if (image && FormatWindowText(image.Get(), pTable, FALSE, str)) {
    CPoint point(rectDst.right, rectDst.bottom);
    OutText(pDC, rectDst, point, str);
  }
  return 0;
}

// The CT and MR layout: window text bottom right, the small-cell value at
// the bottom left, or the ruler and the value columns.
int CFxImageInfo::DrawValueColumns(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken,
                                   const ValueColumns& columns) {
  if (!pDC || !CFxConfig::Get()->GetOverlayMode()) return 0;
  TakenImage image(pToken);
  if (!image) return 0;
  CString strWindow;
  const BOOL bWindow = FormatWindowText(image.Get(), pTable, TRUE, strWindow);
  CPoint ptWindow(rectDst.right, rectDst.bottom);
  if (bWindow) OutText(pDC, rectDst, ptWindow, strWindow);
  if (BelowOverlayThreshold(rectDst)) {
    const char* pszSmall = GetSlotText(columns.nSmall);
    // In a small cell the value is drawn only when it fits beside the window text, as both share
    // the bottom line.
    const int nWidth = pDC->GetTextExtent(pszSmall, static_cast<int>(std::strlen(pszSmall))).cx +
                       (bWindow ? pDC->GetTextExtent(strWindow).cx : 0);
    if (nWidth < rectDst.Width()) {
      CPoint point(rectDst.left, rectDst.bottom);
      OutText(pDC, rectDst, point, pszSmall);
    }
    return 0;
  }
  if (CFxConfig::Get()->GetOverlayRulerMode()) OutScale(pDC, rectSrc, rectDst, pToken);
  // Continues from the point the window text moved, so the column stacks above it, or starts at
  // the bottom when there is none.
  for (int nSlot : columns.arrBottomRight) OutText(pDC, rectDst, ptWindow, GetSlotText(nSlot));
  CPoint point(rectDst.left, rectDst.bottom);
  // Lines stack upwards from the bottom, so the first slot in the list ends up lowest.
  for (int nSlot : columns.arrBottomLeft) OutText(pDC, rectDst, point, GetSlotText(nSlot));
  point = CPoint(rectDst.right, rectDst.top);
  for (int nSlot : columns.arrTopRight) OutText(pDC, rectDst, point, GetSlotText(nSlot));
  return 0;
}

int CFxCTInfo::Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) {
  CFxImageInfo::Draw(pDC, rectSrc, rectDst, pTable, pToken, pStop);
  // Built once and constant afterwards, so concurrent drawing threads can share it.
  static const ValueColumns columns{13, {}, {13, 12, 11, 10, 9}, {20, 21, 24, 28, 16}};
  return DrawValueColumns(pDC, rectSrc, rectDst, pTable, pToken, columns);
}

int CFxMRInfo::Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) {
  CFxImageInfo::Draw(pDC, rectSrc, rectDst, pTable, pToken, pStop);
  static const ValueColumns columns{16, {28, 27, 26, 25, 24, 23}, {16, 15, 14, 13, 12, 9}, {30, 31, 34, 38, 19}};
  return DrawValueColumns(pDC, rectSrc, rectDst, pTable, pToken, columns);
}
