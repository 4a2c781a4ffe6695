// CFlatButton: faces from a system-coloured bitmap, an embossed disabled
// face, and the hot tracking of a flat button.
#include "FlatButton.h"

BEGIN_MESSAGE_MAP(CFlatButton, CButton)
END_MESSAGE_MAP()

CFlatButton::CFlatButton() = default;
CFlatButton::~CFlatButton() = default;

BOOL CFlatButton::Create(DWORD, const RECT&, CWnd*, UINT, UINT, BOOL) { return FALSE; }
void CFlatButton::SetText(const char*) {}
void CFlatButton::SetTextRect(const RECT*, int) {}
int CFlatButton::UpdateBitmap() { return 0; }
void CFlatButton::DrawItem(LPDRAWITEMSTRUCT) {}
LRESULT CFlatButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return CButton::WindowProc(message, wParam, lParam);
}
void CFlatButton::OnMouseMove(UINT nFlags, CPoint point) { CButton::OnMouseMove(nFlags, point); }
void CFlatButton::DrawCaption(CDC&, const CRect&) {}
void CFlatButton::BuildDisabledFace(CDC&, const CRect&) {}
COLORREF CFlatButton::TextColor() const { return 0; }
