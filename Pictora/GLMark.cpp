/*
 * Keeps a mark as a row of points in unturned image coordinates, converts them to a turned view
 * and an output rectangle, and paints, erases and measures them. Draw runs DrawLine twice, first
 * with a wide outline pen and then with the line pen, and sets the label at the anchor the second
 * pass returns. Erasing paints nothing: it adds the covered areas to a region, using the label
 * rectangles that the last drawing stored. The point count must be raised, by SetCount or
 * SetPointIndex, before SetPoint, which ignores an index beyond it.
 */
#include "GLMark.h"

#include "GLTruncate.h"

#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "framework/DC.h"
#include "ui/System.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CGLMark, CGLBitmap)

const unsigned CGLMark::nHasMinMaxMask = 0x4000000;
const unsigned CGLMark::nHasStdDevMask = 0x2000000;
const unsigned CGLMark::nHasNumPixelsMask = 0x1000000;
// The union of the three bits above: 0x4000000 + 0x2000000 + 0x1000000.
const unsigned CGLMark::nROIInfoMask = 0x7000000;

namespace {

bool IsCustomPrint() { return CGLGlobal::Get()->GetCustomPrint() != 0; }

// Splits at line feeds: an empty part between two line feeds is a line, a
// trailing line feed adds none.
std::vector<CString> SplitLines(const CString& strText) {
  std::vector<CString> arrLines;
  const char* p = strText.GetString();
  const char* pStart = p;
  // "a\n\nb\n" gives "a", "" and "b": nothing is left after the last feed, so no fourth line
  // follows.
  for (; *p; ++p) {
    if (*p == '\n') {
      arrLines.emplace_back(pStart, int(p - pStart));
      pStart = p + 1;
    }
  }
  if (*pStart) arrLines.emplace_back(pStart);
  return arrLines;
}

// Measures with the font selected in the device context at that moment, so a caller selects its
// font first.
CSize TextExtent(CDC* pDC, const char* pszText) {
  SIZE size{0, 0};
  ::GetTextExtentPoint32(pDC->m_hDC, pszText, int(std::strlen(pszText)), &size);
  return size;
}

void TextAt(CDC* pDC, int x, int y, const CString& str) { pDC->TextOut(x, y, str); }

// A 10 x 10 handle square around c.
void DrawHandle(CDC* pDC, CPoint c) {
  pDC->MoveTo(c.x - 5, c.y - 5);
  pDC->LineTo(c.x - 5, c.y + 5);
  pDC->LineTo(c.x + 5, c.y + 5);
  pDC->LineTo(c.x + 5, c.y - 5);
  pDC->LineTo(c.x - 5, c.y - 5);
}

// A rectangle without width or height adds nothing to a region, so callers inflate theirs first.
// The temporary piece can go at once because its area has been merged.
void AddRect(CRgn* pRegion, CRect rect) {
  HRGN hPiece = ::CreateRectRgnIndirect(&rect);
  ::CombineRgn(static_cast<HRGN>(pRegion->m_hObject), static_cast<HRGN>(pRegion->m_hObject), hPiece, RGN_OR);
  ::DeleteObject(hPiece);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

CGLMark::CGLMark(CGLMark* pSource) {
  SetType(6);
  SetText("");  // the label: empty until the tool writes one
  if (!pSource) {
    m_nLineWidth = GetDefaultLineWidth();
    Clear();
    m_nROIInfo = nROIInfoMask;
    return;
  }
  m_bEditAnnot = pSource->m_bEditAnnot;
  m_dUserScale = pSource->m_dUserScale;
  m_arrHasMark.Copy(pSource->m_arrHasMark);
  m_arrLostMarks.Copy(pSource->m_arrLostMarks);
  m_bExistingMark = pSource->m_bExistingMark;
  m_strAnnFile = pSource->m_strAnnFile;
  m_nModifiedState = pSource->m_nModifiedState;
  m_nSharedState = pSource->m_nSharedState;
  m_rectText = pSource->m_rectText;
  m_nLineWidth = pSource->m_nLineWidth;
  m_nPointIndex = pSource->m_nPointIndex;
  m_dScaleX = pSource->m_dScaleX;
  m_dScaleY = pSource->m_dScaleY;
  m_dReserved1 = pSource->m_dReserved1;
  m_dReserved2 = pSource->m_dReserved2;
  m_nShape = pSource->m_nShape;
  m_nTextBkMode = pSource->m_nTextBkMode;
  // The arrays are copied whole, including the slots beyond the count.
  std::copy(std::begin(pSource->m_arrX), std::end(pSource->m_arrX), m_arrX);
  std::copy(std::begin(pSource->m_arrY), std::end(pSource->m_arrY), m_arrY);
  std::copy(std::begin(pSource->m_arrStyle), std::end(pSource->m_arrStyle), m_arrStyle);
  m_dSpaceLeft = pSource->m_dSpaceLeft;
  m_dSpaceTop = pSource->m_dSpaceTop;
  m_dSpaceRight = pSource->m_dSpaceRight;
  m_dSpaceBottom = pSource->m_dSpaceBottom;
  m_nCount = pSource->m_nCount;
  SetText(pSource->GetText());
  m_ptText = pSource->m_ptText;
  m_ptDelta = pSource->m_ptDelta;
  m_ptPosition = pSource->m_ptPosition;
  m_bSelected = pSource->m_bSelected;
  m_bFocus = pSource->m_bFocus;
  m_nImageWidth = pSource->m_nImageWidth;
  m_nImageHeight = pSource->m_nImageHeight;
  m_nMarkType = pSource->m_nMarkType;
  m_color = pSource->m_color;
  m_bPersist = pSource->m_bPersist;
  m_sizeText = pSource->m_sizeText;
  m_nFontSize = pSource->m_nFontSize;
  m_bNewMark = pSource->m_bNewMark;
  m_nROIInfo = pSource->m_nROIInfo;
  // TakeOwner hands out a reference that must be given back. It is released only after SetOwner,
  // so the owner stays alive in between.
  if (CGLData* pOwner = pSource->TakeOwner()) {
    SetOwner(pOwner);
    pOwner->Release();
  }
}

CGLMark::~CGLMark() {
  m_arrHasMark.RemoveAll();
  m_arrLostMarks.RemoveAll();
}

int CGLMark::GetType() { return m_nMarkType; }

int CGLMark::Create(int, int, void*) { return 0; }

// Leaves line width, mark type, shape and label as they are. Colour and font size are read from
// the configuration again, so a cleared mark takes up the current settings.
void CGLMark::Clear() {
  m_dScaleX = m_dScaleY = 1.0;
  m_dReserved1 = m_dReserved2 = 0.0;
  m_dSpaceLeft = m_dSpaceTop = m_dSpaceRight = m_dSpaceBottom = 0.0;
  m_nState = 0;
  m_nPointIndex = 0;
  m_nCount = 0;
  std::fill(std::begin(m_arrX), std::end(m_arrX), 0.0);
  std::fill(std::begin(m_arrY), std::end(m_arrY), 0.0);
  std::fill(std::begin(m_arrStyle), std::end(m_arrStyle), 0);
  m_ptDelta = m_ptPosition = CPoint(0, 0);
  m_nImageWidth = m_nImageHeight = 0;
  m_sizeText = CSize(0, 0);
  m_bSelected = m_bFocus = 0;
  m_color = CGLConfig::Get().GetAnnotColor();
  m_bPersist = 1;
  m_bNewMark = 1;
  m_nFontSize = CGLConfig::Get().GetAnnotFontSize();
  m_bEditAnnot = 0;
}

// Integer division keeps the width whole: a height of 1024 gives 1, 1080 gives 2 and 2160 gives 4.
// Without a monitor record the height of the primary screen decides.
int CGLMark::GetDefaultLineWidth() {
  CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(0);
  const int nHeight = pMonitor ? pMonitor->GetRect().Height() : ::GetSystemMetrics(SM_CYSCREEN);
  return nHeight > 1024 ? nHeight / 512 : 1;
}

// ---------------------------------------------------------------------------
// Plain settings

void CGLMark::SetLineWidth(int nWidth) { m_nLineWidth = nWidth; }
// The clamp bounds the loops that run up to the count. Raising the count does not reset the added
// slots, which show whatever coordinates they held.
void CGLMark::SetCount(int nCount) { m_nCount = std::clamp(nCount, 0, MAX_POINTS); }
int CGLMark::GetCount() { return m_nCount; }
void CGLMark::SetPersist(int bPersist) { m_bPersist = bPersist; }
int CGLMark::IsPersist() { return m_bPersist; }
int CGLMark::GetPointIndex() { return m_nPointIndex; }

// An index out of range changes nothing and the current one is answered. Index 4 on a mark with 2
// points raises the count to 5, and the points in between keep the values stored there.
int CGLMark::SetPointIndex(int nIndex) {
  if (nIndex >= 0 && nIndex < MAX_POINTS) {
    m_nPointIndex = nIndex;
    if (m_nCount <= nIndex) m_nCount = nIndex + 1;
  }
  return m_nPointIndex;
}

int CGLMark::GetNextPoint() { return m_nPointIndex + 1; }
int CGLMark::Select(int) { return 1; }
void CGLMark::SetShape(int nShape) { m_nShape = nShape; }
// Mask 0xFF with bits 3 turns 0x101 into 0x103. nBits is not masked, so bits outside the mask are
// set as well.
void CGLMark::ChangeShape(int nMask, int nBits) { m_nShape = (m_nShape & ~nMask) | nBits; }
int CGLMark::GetShape() { return m_nShape; }
int CGLMark::IsInFocus() { return m_bFocus; }
int CGLMark::IsSelect() { return m_bSelected; }
void CGLMark::SetSelect(int bSelect) { m_bSelected = bSelect; }
void CGLMark::SetFocus(int bFocus) { m_bFocus = bFocus; }
int CGLMark::GetAnnotationType() { return 0; }

// Takes the size as seen in the turned view and stores that of the unturned image. Turns 1, 2, 4
// and 7 exchange the axes, so a view 512 wide and 256 high is stored as 256 by 512. The grouping
// must match the cases of GetPoint and SetPoint. The turn is not masked here, so a value with
// higher bits set leaves the size unchanged.
void CGLMark::SetImageSize(CRect rect, int nTurn) {
  switch (nTurn) {
    case 0:
    case 3:
    case 5:
    case 6:
      m_nImageWidth = rect.Width();
      m_nImageHeight = rect.Height();
      break;
    case 1:
    case 2:
    case 4:
    case 7:
      m_nImageWidth = rect.Height();
      m_nImageHeight = rect.Width();
      break;
    default: break;
  }
}

void CGLMark::SetEllipseROIInfo(int bMinMax, int bStdDev, int bNumPixels) {
  // All three bits are cleared first, so a zero argument switches its item off; the other bits
  // stay.
  m_nROIInfo &= ~nROIInfoMask;
  if (bMinMax) m_nROIInfo |= nHasMinMaxMask;
  if (bStdDev) m_nROIInfo |= nHasStdDevMask;
  if (bNumPixels) m_nROIInfo |= nHasNumPixelsMask;
}

// nCount must not exceed the number of int arguments passed, since that many are read, up to 16.
// Later entries keep their values.
void CGLMark::SetStyle(int nCount, ...) {
  va_list args;
  va_start(args, nCount);
  for (int i = 0; i < std::min(nCount, 16); i++) m_arrStyle[i] = va_arg(args, int);
  va_end(args);
}

// ---------------------------------------------------------------------------
// Points and orientation

void CGLMark::GetPoint(int nIndex, double& x, double& y, int nTurn) {
  // An index without a point reads as the stored origin and is still turned: with turn 3 on a 512
  // by 256 image it answers (512, 256).
  double sx = 0.0;
  double sy = 0.0;
  if (nIndex >= 0 && nIndex < m_nCount) {
    sx = m_arrX[nIndex];
    sy = m_arrY[nIndex];
  }
  const double W = m_nImageWidth;
  const double H = m_nImageHeight;
  // Only annotation marks follow the turn of the view. The mask drops the operation bits, so the
  // drawing methods can pass their whole mode as the turn.
  const int nCode = m_nMarkType == TYPE_ANNOTATION ? (nTurn & 0xF) : 0;
  switch (nCode) {
    case 1:
      x = H - sy;
      y = sx;
      break;
    case 2:
      x = sy;
      y = W - sx;
      break;
    case 3:
      x = W - sx;
      y = H - sy;
      break;
    case 4:
      x = sy;
      y = sx;
      break;
    case 5:
      x = W - sx;
      y = sy;
      break;
    case 6:
      x = sx;
      y = H - sy;
      break;
    case 7:
      x = H - sy;
      y = W - sx;
      break;
    default:
      x = sx;
      y = sy;
      break;
  }
}

// The inverse of GetPoint, so the two switches must change together. With H 256 and turn 1, stored
// (10, 20) reads as (236, 10), and setting (236, 10) stores (10, 20) again.
void CGLMark::SetPoint(int nIndex, double x, double y, int nTurn) {
  if (nIndex < 0 || nIndex >= m_nCount) return;
  const double W = m_nImageWidth;
  const double H = m_nImageHeight;
  const int nCode = m_nMarkType == TYPE_ANNOTATION ? (nTurn & 0xF) : 0;
  double sx;
  double sy;
  switch (nCode) {
    case 1:
      sx = y;
      sy = H - x;
      break;
    case 2:
      sx = W - y;
      sy = x;
      break;
    case 3:
      sx = W - x;
      sy = H - y;
      break;
    case 4:
      sx = y;
      sy = x;
      break;
    case 5:
      sx = W - x;
      sy = y;
      break;
    case 6:
      sx = x;
      sy = H - y;
      break;
    case 7:
      sx = W - y;
      sy = H - x;
      break;
    default:
      sx = x;
      sy = y;
      break;
  }
  m_arrX[nIndex] = sx;
  m_arrY[nIndex] = sy;
}

void CGLMark::SetPoint(int nIndex, CPoint point, int nTurn) {
  SetPoint(nIndex, double(point.x), double(point.y), nTurn);
}

CPoint CGLMark::GetPoint(int nIndex, int nTurn) {
  double x;
  double y;
  GetPoint(nIndex, x, y, nTurn);
  return CPoint(Truncate(x), Truncate(y));
}

// Maps each axis linearly after the turn, so the source rectangle is in turned coordinates: x 50
// in 0 to 100 lands on 300 in 200 to 400.
CPoint CGLMark::GetPoint(int nIndex, CRect from, CRect to, int nTurn) {
  double x;
  double y;
  GetPoint(nIndex, x, y, nTurn);
  // A source rectangle without extent maps everything onto the output's corner.
  const double dWidth = from.right - from.left;
  const double dHeight = from.bottom - from.top;
  const double X = dWidth != 0.0 ? (x - from.left) * (to.right - to.left) / dWidth + to.left : to.left;
  const double Y = dHeight != 0.0 ? (y - from.top) * (to.bottom - to.top) / dHeight + to.top : to.top;
  return CPoint(Truncate(X), Truncate(Y));
}

// The corners are not put in order, so width or height can be negative. A missing second point
// counts as the stored origin.
CRect CGLMark::GetRect(int nIndex, int nTurn) {
  const CPoint a = GetPoint(nIndex, nTurn);
  const CPoint b = GetPoint(nIndex + 1, nTurn);
  return CRect(a.x, a.y, b.x, b.y);
}

// A hit is less than 12 units away on both axes, and the lowest index wins where points lie close
// together. A miss answers the current index, not a negative value.
int CGLMark::GetPointIndex(CPoint point, int nTurn) {
  for (int i = 0; i < m_nCount; i++) {
    const CPoint p = GetPoint(i, nTurn);
    if (std::abs(p.x - point.x) < 12 && std::abs(p.y - point.y) < 12) return i;
  }
  return m_nPointIndex;
}

// The ends are compared as whole coordinates, so they can match although the stored values differ
// by a fraction. Two points never count as closed.
int CGLMark::IsClosed() { return m_nCount > 2 && GetPoint(m_nCount - 1, 0) == GetPoint(0, 0) ? 1 : 0; }

// ---------------------------------------------------------------------------
// Space, scaling and moving

void CGLMark::SetSpace(CRect rect) {
  SetSpace(double(rect.left), double(rect.top), double(rect.right), double(rect.bottom));
}

void CGLMark::SetSpace(double dLeft, double dTop, double dRight, double dBottom) {
  m_dSpaceLeft = dLeft;
  m_dSpaceTop = dTop;
  m_dSpaceRight = dRight;
  m_dSpaceBottom = dBottom;
}

CRect CGLMark::GetSpace() {
  return CRect(Truncate(m_dSpaceLeft), Truncate(m_dSpaceTop), Truncate(m_dSpaceRight), Truncate(m_dSpaceBottom));
}

void CGLMark::GetSpace(double& dLeft, double& dTop, double& dRight, double& dBottom) {
  dLeft = m_dSpaceLeft;
  dTop = m_dSpaceTop;
  dRight = m_dSpaceRight;
  dBottom = m_dSpaceBottom;
}

void CGLMark::Scale(CRect rect) { Scale(double(rect.left), double(rect.top), double(rect.right), double(rect.bottom)); }

// Carries the points from the old space to the new one and adds the factors to the running scale
// by multiplication. From 0 to 100 into 50 to 250 the factor is 2, and x 30 becomes 110.
void CGLMark::Scale(double dLeft, double dTop, double dRight, double dBottom) {
  // An axis of the old space without extent cannot be scaled: its points
  // only move with the space's edge.
  const double dOldWidth = m_dSpaceRight - m_dSpaceLeft;
  const double dOldHeight = m_dSpaceBottom - m_dSpaceTop;
  const double fx = dOldWidth != 0.0 ? (dRight - dLeft) / dOldWidth : 1.0;
  const double fy = dOldHeight != 0.0 ? (dBottom - dTop) / dOldHeight : 1.0;
  m_dScaleX *= fx;
  m_dScaleY *= fy;
  for (int i = 0; i < m_nCount; i++) {
    double x;
    double y;
    GetPoint(i, x, y, 0);
    SetPoint(i, (x - m_dSpaceLeft) * fx + dLeft, (y - m_dSpaceTop) * fy + dTop, 0);
  }
  // Stored last, because the loop still measures from the old edges.
  SetSpace(dLeft, dTop, dRight, dBottom);
}

// Converts a step from one rectangle's units to the other's: 10 units across a width of 500 become
// 5 across 250. The first two rectangles are not used.
void CGLMark::ShiftMark(CRect, CRect, CRect from, CRect to, double dx, double dy, int nTurn) {
  // A step measured in a rectangle without extent has no size.
  const double dFromWidth = from.right - from.left;
  const double dFromHeight = from.bottom - from.top;
  const double dxTo = dFromWidth != 0.0 ? dx * (to.right - to.left) / dFromWidth : 0.0;
  const double dyTo = dFromHeight != 0.0 ? dy * (to.bottom - to.top) / dFromHeight : 0.0;
  for (int i = 0; i < m_nCount; i++) {
    double x;
    double y;
    // The step is added in turned coordinates and turned back on storing, so an annotation moves
    // in the direction seen in the view.
    GetPoint(i, x, y, nTurn);
    SetPoint(i, x + dxTo, y + dyTo, nTurn);
  }
}

// ---------------------------------------------------------------------------
// Measurements

double CGLMark::GetPerimeter(double dSpacingX, double dSpacingY) {
  double dLength = 0.0;
  for (int i = 0; i + 1 < m_nCount; i++) {
    const double dx = (m_arrX[i + 1] - m_arrX[i]) * dSpacingX;
    const double dy = (m_arrY[i + 1] - m_arrY[i]) * dSpacingY;
    dLength += std::sqrt(dx * dx + dy * dy);
  }
  return dLength;
}

void CGLMark::SetPerimeter(double a, double b, double c) {
  if (m_nCount < 2) return;
  const double x0 = m_arrX[0];
  const double y0 = m_arrY[0];
  const double dRun = m_arrX[1] - x0;
  if (dRun == 0.0) return;  // an upright segment has no slope
  const double m = (m_arrY[1] - y0) / dRun;
  const double dDivX = std::sqrt(a * a * m * m + b * b);
  const double dDivY = m != 0.0 ? std::sqrt(a * a + b * b / (m * m)) : 0.0;
  if (dDivX == 0.0 || dDivY == 0.0) return;
  m_arrX[0] = x0 + c / dDivX;
  m_arrY[0] = y0 + c / dDivY;
}

// Adds up signed products of width and height for neighbouring points: (10, 10) to (30, 20) at
// spacing 0.5 gives 10 times 5, or 50. A pair that rises on one axis and falls on the other
// contributes a negative amount.
double CGLMark::GetArea(double dSpacingX, double dSpacingY) {
  double dArea = 0.0;
  for (int i = 0; i + 1 < m_nCount; i++)
    dArea += (m_arrX[i + 1] - m_arrX[i]) * dSpacingX * (m_arrY[i + 1] - m_arrY[i]) * dSpacingY;
  return dArea;
}

// ---------------------------------------------------------------------------
// Drawing

int CGLMark::GetPenWidth() {
  if (IsCustomPrint()) return CGLConfig::Get().GetAnnotPrintLineThinness();
  CGLConfig& config = CGLConfig::Get();
  const int nThinness = m_bSelected && m_bPersist ? config.GetAnnotSelLineThinness() : config.GetAnnotLineThinness();
  return nThinness * m_nLineWidth;
}

// The font size counts tenths of a point: 120 at zoom 1 and 96 pixels per inch gives -16. The
// minus sign asks CreateFont for character height instead of cell height. The caller owns the font
// and deletes it once it is no longer selected.
HFONT CGLMark::CreateAnnotFont(CDC*, double dZoom) {
  const int nPixelsPerInch = CGLConfig::Get().m_nLogPixelsY > 0 ? CGLConfig::Get().m_nLogPixelsY : 72;
  const int nHeight = -Truncate(m_nFontSize / 10.0 * dZoom * nPixelsPerInch / 72.0);
  const CString strFace = CGLConfig::Get().GetAnnotFontName();
  return ::CreateFont(nHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, strFace.GetString());
}

void CGLMark::Draw(CDC* pDC, CRgn* pRegion, CRect from, CRect to, CGLBuffer*, int nMode, int* pReserved) {
  const int nOperation = nMode & ~0xFFFF;
  // Erasing only needs the region, so it is handled before the test for a device context.
  if (nOperation == MODE_ERASE) {
    EraseLine(pDC, pRegion, from, to, nMode, pReserved);
    return;
  }
  if ((nOperation != 0x20000 && nOperation != 0x40000) || !pDC) return;

  // GDI draws a pen of width 0 one pixel wide; the outline pen is then 2 wide.
  const int nWidth = m_nMarkType == TYPE_THIN ? 0 : GetPenWidth();
  pDC->SetMapMode(MM_TEXT);
  const int nStyle = GetStyle(m_nState);
  COLORREF lineColor;
  COLORREF outlineColor = RGB(0, 0, 0);
  if (!IsCustomPrint() && !CGLConfig::Get().GetIsColorZU()) {
    lineColor = nStyle == PS_SOLID ? RGB(255, 255, 255) : RGB(0, 0, 0);
  } else {
    lineColor = m_color;
    // A black line would vanish in a black outline, so it gets a white one.
    if (m_color == 0) outlineColor = RGB(255, 255, 255);
  }

  HPEN hOutline = ::CreatePen(PS_SOLID, nWidth + 2, outlineColor);
  // CreatePen keeps a dashed style only for widths up to 1; a wider pen draws solid.
  HPEN hLine = ::CreatePen(nStyle, nWidth, lineColor);
  // The old pen is kept to be selected again at the end, since a pen must not be deleted while it
  // is selected.
  HGDIOBJ hOldPen = ::SelectObject(pDC->m_hDC, hOutline);
  // The outline goes first: the narrower line then covers its middle and leaves a border on both
  // sides. In the other order the line would be hidden.
  DrawLine(pDC, pRegion, from, to, nMode, pReserved);
  ::SelectObject(pDC->m_hDC, hLine);
  const CPoint anchor = DrawLine(pDC, pRegion, from, to, nMode, pReserved);

  // The label, pushed inside the output rectangle.
  const std::vector<CString> arrLines = SplitLines(GetText());
  const int n = int(arrLines.size());
  TEXTMETRIC tm{};
  pDC->GetTextMetrics(&tm);
  const int L = tm.tmHeight + tm.tmInternalLeading + tm.tmExternalLeading;
  int x0 = anchor.x + m_ptText.x;
  int y0 = anchor.y + m_ptText.y;
  // A zero coordinate is left alone because DrawText takes it as having no anchor. Text marks stay
  // exactly at their point.
  if ((m_nShape & 0xFF) != 6 && x0 != 0 && y0 != 0) {
    for (int k = 0; k < n; k++) {
      const CSize size = TextExtent(pDC, arrLines[k].GetString());
      if (k == 0) {
        // Room for the whole label is made at its first line: with bottom 500, three lines, L 20
        // and text height 16, y0 is at most 424. The top edge is tested afterwards and wins.
        const int nLimit = to.bottom - n * L;
        if (y0 + size.cy > nLimit) y0 = nLimit - size.cy;
        if (y0 < to.top) y0 = to.top;
      }
      // x0 carries over from line to line, so the label keeps one left edge that suits its widest
      // line.
      if (x0 + size.cx > to.right) x0 = to.right - size.cx;
      if (x0 < to.left) x0 = to.left;
    }
  }
  for (int k = 0; k < n; k++) DrawText(arrLines[k], pDC, from, to, CPoint(x0, y0 + k * L), nMode, pReserved);

  ::SelectObject(pDC->m_hDC, hOldPen);
  ::DeleteObject(hOutline);
  ::DeleteObject(hLine);
}

CPoint CGLMark::DrawLine(CDC* pDC, CRgn*, CRect from, CRect to, int nMode, int*) {
  // Drawing a mark that does not persist also takes its focus away, so neither frame nor handles
  // appear.
  if (!m_bPersist) m_bFocus = 0;
  const int nShape = m_nShape & 0xFF;
  CPoint P = GetPoint(0, from, to, nMode);
  // Without a device context the mapped first point is still answered.
  if (!pDC) return P;
  pDC->MoveTo(P);
  if (nShape == 6 && m_nCount == 1 && m_bFocus) DrawTextFrame(pDC, P, from, to);

  const bool bHandles = m_bFocus && m_bEditAnnot && !IsCustomPrint();
  // Bars of a short segment halve the size of every later head and bar.
  double f = 1.0;
  for (int i = 1; i < m_nCount; i++) {
    const CPoint Q = GetPoint(i, from, to, nMode);
    const double dx = Q.x - P.x;
    const double dy = Q.y - P.y;
    const double dLength = std::sqrt(dx * dx + dy * dy);
    // The head has its tip at P, the start of the segment. Both helpers leave the pen at P, where
    // DrawSegment begins its line.
    if (m_nShape & SHAPE_ARROW) DrawArrowHead(pDC, P, dx, dy, dLength, f);
    if (m_nShape & SHAPE_BARS) DrawEndBars(pDC, P, Q, dx, dy, dLength, f);
    DrawSegment(pDC, nShape, P, Q);
    if (bHandles) DrawSegmentHandles(pDC, nShape, i, P, Q);
    P = Q;
  }
  return LabelAnchor(from, to, nMode);
}

void CGLMark::DrawTextFrame(CDC* pDC, CPoint P, CRect from, CRect to) {
  HFONT hFont = nullptr;
  HGDIOBJ hOldFont = nullptr;
  // The same zoomed font as in DrawAnnotationText, so that the frame fits the text painted later.
  if (m_nMarkType == TYPE_ANNOTATION) {
    const int nFromWidth = from.right - from.left;
    const double dZoom = nFromWidth != 0 ? double(to.right - to.left) / nFromWidth : 1.0;
    hFont = CreateAnnotFont(pDC, dZoom);
    hOldFont = ::SelectObject(pDC->m_hDC, hFont);
  }
  const CSize size = TextExtent(pDC, GetText().GetString());
  CRect box(P.x, P.y, P.x + size.cx, P.y + size.cy);
  HBRUSH hWhite = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  HBRUSH hBlack = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  ::FrameRect(pDC->m_hDC, &box, hWhite);
  // The black frames just outside and inside keep the white one visible on both light and dark
  // images.
  CRect outer = box;
  outer.InflateRect(1, 1);
  ::FrameRect(pDC->m_hDC, &outer, hBlack);
  CRect inner = box;
  inner.DeflateRect(1, 1);
  ::FrameRect(pDC->m_hDC, &inner, hBlack);
  if (hOldFont) ::SelectObject(pDC->m_hDC, hOldFont);
  if (hFont) ::DeleteObject(hFont);
}

void CGLMark::DrawArrowHead(CDC* pDC, CPoint P, double dx, double dy, double dLength, double f) {
  const int lw = m_nLineWidth;
  if (dLength != 0.0) {
    // Turns the direction by 45 degrees to either side and scales it. For dx 80, dy 0 and f 1, k
    // is 0.1 and the strokes run from (8, 8) and (8, -8), relative to P, to the tip.
    const double k = 8.0 / dLength;
    pDC->MoveTo(P.x + Truncate((dx - dy) * k * f), P.y + Truncate((dx + dy) * k * f));
    pDC->LineTo(P);
    pDC->MoveTo(P.x + Truncate((dx + dy) * k * f), P.y + Truncate((dy - dx) * k * f));
    pDC->LineTo(P);
  } else {
    // Without length there is no direction, so a small fixed head sized by the line width is
    // drawn.
    pDC->MoveTo(P.x + Truncate(2 * lw * f), P.y + Truncate(2 * lw * f));
    pDC->LineTo(P);
    pDC->MoveTo(P.x - Truncate(2 * lw * f), P.y + Truncate(2 * lw * f));
    pDC->LineTo(P);
  }
}

void CGLMark::DrawEndBars(CDC* pDC, CPoint P, CPoint Q, double dx, double dy, double dLength, double& f) {
  const int lw = m_nLineWidth;
  // f belongs to the caller, so it stays halved for the segments that follow. The head of this
  // segment was drawn before and keeps its earlier size.
  if (dLength < 50.0) f = 0.5;
  int ax, ay, bx, by;
  if (dLength != 0.0) {
    // (-dy, dx) and (dy, -dx) stand at right angles to the segment. For dx 80 and dy 0 they become
    // (0, 8) and (0, -8), a bar of 16 across each end; at length 40 the halved f makes it 8.
    const double k = 8.0 / dLength;
    ax = Truncate(-dy * k * f);
    ay = Truncate(dx * k * f);
    bx = Truncate(dy * k * f);
    by = Truncate(-dx * k * f);
  } else {
    ax = Truncate(2 * lw * f);
    ay = Truncate(2 * lw * f);
    bx = Truncate(-2 * lw * f);
    by = Truncate(2 * lw * f);
  }
  for (const CPoint& end : {P, Q}) {
    pDC->MoveTo(end.x + ax, end.y + ay);
    pDC->LineTo(end);
    pDC->MoveTo(end.x + bx, end.y + by);
    pDC->LineTo(end);
  }
  pDC->MoveTo(P);
}

void CGLMark::DrawSegment(CDC* pDC, int nShape, CPoint P, CPoint Q) {
  switch (nShape) {
    case 1:
    case 2: pDC->LineTo(Q); break;
    case 3:
      // Goes round by way of Q and back to P, so the two points need not be in any order.
      pDC->LineTo(Q.x, P.y);
      pDC->LineTo(Q);
      pDC->LineTo(P.x, Q.y);
      pDC->LineTo(P);
      break;
    case 4:
    case 8: {
      // Ellipse fills with the selected brush; the null brush leaves the image inside visible.
      HGDIOBJ hOldBrush = ::SelectObject(pDC->m_hDC, ::GetStockObject(NULL_BRUSH));
      CRect box(P, Q);
      box.NormalizeRect();
      pDC->Ellipse(&box);
      ::SelectObject(pDC->m_hDC, hOldBrush);
      break;
    }
    case 9:
      // The cross is drawn at Q alone, so the first point of such a mark shows nothing.
      pDC->MoveTo(Q.x - 10, Q.y);
      pDC->LineTo(Q.x + 10, Q.y);
      pDC->MoveTo(Q.x, Q.y - 10);
      pDC->LineTo(Q.x, Q.y + 10);
      break;
    default: break;
  }
}

void CGLMark::DrawSegmentHandles(CDC* pDC, int nShape, int i, CPoint P, CPoint Q) {
  switch (nShape) {
    case 1:
      DrawHandle(pDC, Q);
      DrawHandle(pDC, P);
      break;
    case 2:
      // The start of each later segment is the end of the one before and has its handle already.
      if (i == 1) DrawHandle(pDC, P);
      DrawHandle(pDC, Q);
      // DrawHandle has moved the pen away; the next segment's line must begin at Q.
      pDC->MoveTo(Q);
      break;
    case 3:
    case 4:
    case 8:
      DrawHandle(pDC, P);
      DrawHandle(pDC, Q);
      DrawHandle(pDC, CPoint(P.x, Q.y));
      DrawHandle(pDC, CPoint(Q.x, P.y));
      break;
    default: break;
  }
}

// Picks the point the label hangs on: the current point, the second one, or the last one that lies
// inside the output, depending on the shape. Text marks, and marks with no point inside in that
// search, use the first point.
CPoint CGLMark::LabelAnchor(CRect from, CRect to, int nMode) {
  const int nShape = m_nShape & 0xFF;
  auto Mapped = [&](int i) { return GetPoint(i, from, to, nMode); };
  int nAnchor = -1;
  if (nShape == 1 || nShape == 3 || nShape == 8) {
    nAnchor = m_nPointIndex;
  } else if (nShape == 2) {
    nAnchor = 1;
  } else if (nShape != 6) {
    for (int i = m_nCount - 1; i >= 0; i--) {
      if (to.PtInRect(Mapped(i))) {
        nAnchor = i;
        break;
      }
    }
  }
  if (nAnchor < 0) return Mapped(0);
  CPoint A = Mapped(nAnchor);
  // When the next point lies outside, the anchor slides along the segment to the edge. From (80,
  // 50) to (120, 70) with the right edge at 100 it becomes (100, 60). The divisor cannot be zero,
  // because one end is inside and the other beyond that edge.
  if (nAnchor + 1 < m_nCount && to.PtInRect(A)) {
    const CPoint N = Mapped(nAnchor + 1);
    if (!to.PtInRect(N)) {
      if (N.x > to.right) {
        A = CPoint(to.right, A.y + (to.right - A.x) * (N.y - A.y) / (N.x - A.x));
      } else if (N.x < to.left) {
        A = CPoint(to.left, A.y + (N.y - A.y) * (to.left - A.x) / (N.x - A.x));
      } else if (N.y < to.top || N.y > to.bottom) {
        const int nLimit = N.y < to.top ? to.top : to.bottom;
        A = CPoint(A.x + (nLimit - A.y) * (N.x - A.x) / (N.y - A.y), nLimit);
      }
    }
  }
  return A;
}

void CGLMark::EraseLine(CDC*, CRgn* pRegion, CRect from, CRect to, int nMode, int*) {
  if (!pRegion || !pRegion->m_hObject) return;
  const int w = GetPenWidth();
  const int nShape = m_nShape & 0xFF;
  CPoint P = GetPoint(0, from, to, nMode);
  for (int i = 1; i < m_nCount; i++) {
    const CPoint Q = GetPoint(i, from, to, nMode);
    if (nShape == 3) {
      // Only strips along the four sides are added, so the inside need not be repainted.
      const CRect edges[4] = {CRect(P.x, P.y, P.x, Q.y), CRect(Q.x, P.y, Q.x, Q.y), CRect(P.x, P.y, Q.x, P.y),
                              CRect(P.x, Q.y, Q.x, Q.y)};
      for (CRect edge : edges) {
        edge.NormalizeRect();
        // The 5 covers the handles, which reach 5 units from a corner, and the inflation gives the
        // flat edges an area at all.
        edge.InflateRect(w + 5, w + 5);
        AddRect(pRegion, edge);
      }
    } else if (nShape == 4 || nShape == 8) {
      // The box grows by half its size on each side: (100, 100) to (200, 160) covers 50 to 250
      // across and 70 to 190 down.
      const int hx = (Q.x - P.x) / 2;
      const int hy = (Q.y - P.y) / 2;
      CRect box(P.x - hx, P.y - hy, Q.x + hx, Q.y + hy);
      box.NormalizeRect();
      box.InflateRect(w + 1, w + 1);
      if (!m_rectTextArea.IsRectEmpty()) box.UnionRect(&box, &m_rectTextArea);
      // Emptied once its area is in the box, so that the next drawing starts to collect anew.
      m_rectTextArea.SetRectEmpty();
      AddRect(pRegion, box);
    } else {
      const int dx = Q.x - P.x;
      const int dy = Q.y - P.y;
      // The box round a slanting line is mostly empty, so the line is cut in four: 400 by 400
      // becomes four boxes of 100 by 100, a quarter of the area. A nearly level or upright line
      // has a narrow box already.
      const int n = std::abs(dx) >= 4 * w && std::abs(dy) >= 4 * w ? 4 : 1;
      for (int k = 0; k < n; k++) {
        CRect piece(P.x + k * dx / n, P.y + k * dy / n, P.x + (k + 1) * dx / n, P.y + (k + 1) * dy / n);
        piece.NormalizeRect();
        // The end pieces get a wider margin for the heads, bars and handles there; the middle ones
        // only need the pen.
        const int nInflate = k == 0 || k == n - 1 ? 16 : 2 * w;
        piece.InflateRect(nInflate, nInflate);
        AddRect(pRegion, piece);
      }
    }
    P = Q;
  }
  // A text mark with a single point never enters the loop, so this rectangle is all it erases.
  if (!m_rectText.IsRectEmpty()) AddRect(pRegion, m_rectText);
}

void CGLMark::DrawText(CString strLine, CDC* pDC, CRect from, CRect to, CPoint pos, int, int* pReserved) {
  if (GetText().IsEmpty() || !pDC) return;
  const CSize size = TextExtent(pDC, strLine.GetString());
  const bool bTextMark = (m_nShape & 0xFF) == 6;
  int x;
  int y;
  if (bTextMark) {
    x = pos.x;
    y = pos.y;
    m_rectText = CRect(x, y, x + size.cx, y + size.cy);
    m_rectText.InflateRect(2, 2);
  } else if (pos.x == 0 || pos.y == 0) {
    // No anchor: the label stays where it was drawn last.
    x = m_rectText.left + 2;
    y = m_rectText.top + 2;
  } else {
    x = pos.x;
    y = pos.y;
    // Right and bottom come first and left and top last, so a line too large for the output keeps
    // its beginning visible.
    if (x + size.cx > to.right) x = to.right - size.cx;
    if (y + size.cy > to.bottom) y = to.bottom - size.cy;
    if (x < to.left) x = to.left;
    if (y < to.top) y = to.top;
    m_rectText = CRect(x, y, x + size.cx, y + size.cy);
    m_rectText.InflateRect(2, 2);
  }
  // m_rectText holds only the line drawn last; the union collects all lines, over several
  // drawings, until EraseLine empties it.
  if (m_rectTextArea.IsRectEmpty()) m_rectTextArea = m_rectText;
  else m_rectTextArea.UnionRect(&m_rectTextArea, &m_rectText);

  if (bTextMark) {
    DrawAnnotationText(strLine, pDC, from, to, CPoint(x, y), pReserved);
    return;
  }
  const COLORREF oldColor = pDC->GetTextColor();
  int nOldMode;
  // An annotation out of focus is white over a black copy shifted by one, readable on any
  // background. Otherwise the text is black on the filled background colour.
  if (m_nMarkType == TYPE_ANNOTATION && !m_bFocus) {
    nOldMode = pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(RGB(0, 0, 0));
    TextAt(pDC, x + 1, y + 1, strLine);
    pDC->SetTextColor(RGB(255, 255, 255));
    TextAt(pDC, x, y, strLine);
  } else {
    nOldMode = pDC->SetBkMode(OPAQUE);
    pDC->SetTextColor(RGB(0, 0, 0));
    TextAt(pDC, x, y, strLine);
  }
  pDC->SetBkMode(nOldMode);
  pDC->SetTextColor(oldColor);
  if (m_bFocus) ::FrameRect(pDC->m_hDC, &m_rectText, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
}

void CGLMark::DrawAnnotationText(CString strText, CDC* pDC, CRect from, CRect to, CPoint pos, int*) {
  if (!pDC) return;
  HFONT hPlain = nullptr;
  HFONT hZoomed = nullptr;
  HGDIOBJ hOldFont = nullptr;
  if (m_nMarkType == TYPE_ANNOTATION) {
    // Two fonts are needed: m_sizeText keeps the size at zoom 1, while the text is painted and
    // framed at the zoom of the output.
    hPlain = CreateAnnotFont(pDC, 1.0);
    hOldFont = ::SelectObject(pDC->m_hDC, hPlain);
    m_sizeText = TextExtent(pDC, strText.GetString());
    const int nFromWidth = from.right - from.left;
    const double dZoom = nFromWidth != 0 ? double(to.right - to.left) / nFromWidth : 1.0;
    hZoomed = CreateAnnotFont(pDC, dZoom);
    ::SelectObject(pDC->m_hDC, hZoomed);
    pDC->SetTextAlign(TA_LEFT | TA_TOP);
  }
  const CSize size = TextExtent(pDC, strText.GetString());
  const CSize blank = TextExtent(pDC, " ");
  // Replaces the rectangle DrawText stored, which was measured before the zoomed font was
  // selected.
  m_rectText = CRect(pos.x, pos.y, pos.x + size.cx, pos.y + size.cy);
  m_rectText.InflateRect(blank.cx, 2);

  const int nOldMode = pDC->SetBkMode(TRANSPARENT);
  // This call mainly fetches the old colour for restoring, as OutText sets its own.
  const COLORREF oldColor = pDC->SetTextColor(RGB(255, 255, 255));
  // OutText moves pos on, but pos is this method's own copy, so the line positions in Draw are not
  // affected.
  OutText(pDC, to, pos, strText.GetString());
  pDC->SetBkMode(nOldMode);
  pDC->SetTextColor(oldColor);
  if (hOldFont) ::SelectObject(pDC->m_hDC, hOldFont);
  if (hPlain) ::DeleteObject(hPlain);
  if (hZoomed) ::DeleteObject(hZoomed);
}

void CGLMark::OutText(CDC* pDC, CRect rect, CPoint& pos, const char* pszText) {
  if (!pDC || !pszText) return;
  const CString strText(pszText);
  if (!IsCustomPrint() && !CGLConfig::Get().GetIsColorZU()) {
    pDC->SetTextColor(RGB(0, 0, 0));
    TextAt(pDC, pos.x + 1, pos.y + 1, strText);
    pDC->SetTextColor(RGB(255, 255, 255));
    TextAt(pDC, pos.x, pos.y, strText);
  } else {
    // The shifted copy contrasts with the text: white behind a black mark, black behind any other
    // colour.
    pDC->SetTextColor(m_color == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    TextAt(pDC, pos.x + 1, pos.y + 1, strText);
    pDC->SetTextColor(m_color);
    TextAt(pDC, pos.x, pos.y, strText);
  }
  SkipLine(pDC, rect, pos, pszText);
}

// Moves pos on by one text height, towards the middle of the rectangle. In 0 to 400 with height
// 20, y 100 becomes 120, while 390 is first pulled up to 380 and then becomes 360.
void CGLMark::SkipLine(CDC* pDC, CRect rect, CPoint& pos, const char* pszText) {
  if (!pDC || !pszText) return;
  const int h = TextExtent(pDC, pszText).cy;
  if (pos.y + h >= rect.bottom) pos.y = rect.bottom - h;
  if (pos.y < (rect.top + rect.bottom) / 2) pos.y += h;
  else pos.y -= h;
}
