// Dialog templates and dialog units.
#include "framework/DialogTemplate.h"
#include "framework/Resources.h"

#include "gdi/Gdi.h"

#include <cstring>

namespace qor::framework {

namespace {

// The pixel height of a point size on the 96-dpi screen, rounded.
int PointsToPixels(WORD pointSize) { return (int(pointSize) * 96 + 36) / 72; }

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDivRound(int a, int b, int c) {
  // The product is formed in 64 bits, so two large ints cannot overflow before the division. A
  // negative product is negated, rounded and negated back, because adding c / 2 to it directly
  // would round the wrong way: -3 * 6 / 4 gives -((18 + 2) / 4) = -5. The divisor must be
  // positive.
  const long long n = (long long)a * b;
  return int(n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c));
}

}  // namespace

void DialogUnitsToPixels(SIZE baseUnits, LPRECT lpRect) {
  lpRect->left = MulDivRound(lpRect->left, baseUnits.cx, 4);
  lpRect->right = MulDivRound(lpRect->right, baseUnits.cx, 4);
  lpRect->top = MulDivRound(lpRect->top, baseUnits.cy, 8);
  lpRect->bottom = MulDivRound(lpRect->bottom, baseUnits.cy, 8);
}

// The negative height asks CreateFont for the character height without internal leading. A size of
// 0 counts as 8 points, which gives (8 * 96 + 36) / 72 = 11 pixels.
HFONT CreateDialogFont(const std::string& face, WORD pointSize) {
  if (face.empty()) return nullptr;
  return CreateFont(-PointsToPixels(pointSize ? pointSize : 8), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
}

SIZE DialogBaseUnits(const std::string& face, WORD pointSize) {
  SIZE units{8, 16};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return units;
  HFONT font = CreateDialogFont(face, pointSize);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  SIZE extent{};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (GetTextMetrics(dc, &tm) && GetTextExtentPoint32(dc, kLetters, 52, &extent) && tm.tmHeight > 0) {
    // Dividing by 26 instead of 52 gives twice the average width, so adding 1 and halving rounds
    // up: 338 pixels give 13, then 7.
    units.cx = (extent.cx / 26 + 1) / 2;
    units.cy = tm.tmHeight;
  }
  // The font must leave the device context before it can be deleted.
  SelectObject(dc, old);
  if (font) DeleteObject(font);
  DeleteDC(dc);
  return units;
}

}  // namespace qor::framework

BOOL CDialogTemplate::Load(LPCSTR lpszTemplateName) {
  const qor::framework::DialogTemplate* found = qor::framework::FindDialogTemplate(nullptr, lpszTemplateName);
  if (!found) return FALSE;
  m_template = *found;
  m_bLoaded = TRUE;
  return TRUE;
}

BOOL CDialogTemplate::GetFont(CString& strFaceName, WORD& nFontSize) const {
  if (m_template.fontFace.empty()) return FALSE;
  strFaceName = m_template.fontFace.c_str();
  nFontSize = m_template.pointSize;
  return TRUE;
}

// Refuses a null or empty face and leaves the template as it was. A size of 0 is stored as it is.
BOOL CDialogTemplate::SetFont(LPCSTR lpFaceName, WORD nFontSize) {
  if (!lpFaceName || !*lpFaceName) return FALSE;
  m_template.fontFace = lpFaceName;
  m_template.pointSize = nFontSize;
  m_template.style |= DS_SETFONT;
  return TRUE;
}

void CDialogTemplate::GetSizeInPixels(SIZE* pSize) const {
  RECT r{0, 0, m_template.cx, m_template.cy};
  qor::framework::DialogUnitsToPixels(qor::framework::DialogBaseUnits(m_template.fontFace, m_template.pointSize), &r);
  pSize->cx = r.right;
  pSize->cy = r.bottom;
}

LONG GetDialogBaseUnits() {
  // Measured on the first call and kept for the life of the process.
  static const SIZE units = qor::framework::DialogBaseUnits(std::string(), 0);
  return LONG(MAKELONG(WORD(units.cx), WORD(units.cy)));
}
