/*
 * Binds the print tool window to the current cell through the shared kit helpers and leaves
 * values, drawing and commands empty. CaptureCursor and ReleaseCursor belong together: the release
 * restores the draw mode in force before the drag.
 */
#include "GTPrintKit.h"

IMPLEMENT_DYNAMIC(CGTPrintKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTPrintKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

CGTPrintKit::CGTPrintKit() = default;
CGTPrintKit::~CGTPrintKit() = default;

void CGTPrintKit::Attach(int& nMode, CGLToken* pToken) { AttachCurrentCell(nMode, pToken); }
void CGTPrintKit::Draw(CDC*) {}
int CGTPrintKit::SetValue(CGLVector, int, CGLToken*) { return 0; }
// The caller's vector is left untouched, so it must not be read as a result.
int CGTPrintKit::GetValue(CGLVector&, int, CGLToken*) { return 0; }
int CGTPrintKit::ProcessData(int&, CGLToken* pToken, CPoint&, double, double, UINT) { return RefreshOnly(pToken); }
int CGTPrintKit::CaptureCursor(CPoint point, UINT nFlags) { return CaptureFixedDrawing(point, nFlags); }
void CGTPrintKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  ReleaseRestoringDrawMode(point, nFlags, bReleaseCapture);
}
// The command is not recorded.
int CGTPrintKit::Execute(int, int) { return 0; }
CString CGTPrintKit::GetInfo(int) { return CString(); }
void CGTPrintKit::DoubleClick(CPoint, UINT) {}
void CGTPrintKit::ButtonClick(CPoint point, UINT nFlags) { CGLToolKit::ButtonClick(point, nFlags); }
