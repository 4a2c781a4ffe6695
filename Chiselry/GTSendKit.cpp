/*
 * Binds the send tool window to the current cell and passes mouse drags to the shared kit helpers;
 * it draws nothing and its commands just return 0.
 */
#include "GTSendKit.h"

IMPLEMENT_DYNAMIC(CGTSendKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTSendKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

CGTSendKit::CGTSendKit() = default;
CGTSendKit::~CGTSendKit() = default;

void CGTSendKit::Attach(int& nMode, CGLToken* pToken) { AttachCurrentCell(nMode, pToken); }
void CGTSendKit::Draw(CDC*) {}
int CGTSendKit::ProcessData(int&, CGLToken* pToken, CPoint&, double, double, UINT) { return RefreshOnly(pToken); }
int CGTSendKit::CaptureCursor(CPoint point, UINT nFlags) { return CaptureFixedDrawing(point, nFlags); }
// Counterpart of CaptureCursor: it restores the draw mode that the drag replaced.
void CGTSendKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  ReleaseRestoringDrawMode(point, nFlags, bReleaseCapture);
}
// The command is not recorded.
int CGTSendKit::Execute(int, int) { return 0; }
