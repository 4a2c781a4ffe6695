/*
 * Loads a dialog template by name, rewrites its font size and hands the result to the caller; also
 * puts a rectangle's edges in order.
 */
#include "DialogScaling.h"

namespace dialogbases {

WORD ScaledPointSize(WORD pointSize, double scale, WORD floor) {
  const double scaled = double(pointSize) * scale + 0.5;
  // Capped before the cast, since converting a double beyond WORD's range is undefined.
  const WORD size = scaled >= 65535.0 ? WORD(65535) : WORD(scaled);
  return size < floor ? floor : size;
}

bool LoadScaledTemplate(LPCSTR lpszTemplateName, double scale, WORD floor, qor::framework::DialogTemplate& out) {
  CDialogTemplate dlt;
  if (!dlt.Load(lpszTemplateName)) return false;
  CString face;
  WORD size = 0;
  if (dlt.GetFont(face, size)) dlt.SetFont(face, ScaledPointSize(size, scale, floor));
  out = dlt.m_template;
  return true;
}

CRect NormalizedRect(const CRect& rect) {
  CRect r = rect;
  r.NormalizeRect();
  return r;
}

}  // namespace dialogbases
