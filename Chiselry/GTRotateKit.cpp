/*
 * Rotates the pixel buffer of the bound cell's image in place and then brings image, zoom and cell
 * rectangle into line with it, or hands the cell's view to the series. Mouse handling goes to the
 * shared kit helpers.
 */
#include "GTRotateKit.h"

#include "GLImage.h"
#include "GLToken.h"

IMPLEMENT_DYNAMIC(CGTRotateKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTRotateKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

CGTRotateKit::CGTRotateKit() = default;
CGTRotateKit::~CGTRotateKit() = default;

void CGTRotateKit::Attach(int& nMode, CGLToken* pToken) { AttachCurrentCell(nMode, pToken); }
int CGTRotateKit::SetValue(CGLVector, int, CGLToken*) { return 0; }
int CGTRotateKit::GetValue(CGLVector&, int, CGLToken*) { return 0; }
int CGTRotateKit::ProcessData(int&, CGLToken* pToken, CPoint&, double, double, UINT) { return RefreshOnly(pToken); }
int CGTRotateKit::CaptureCursor(CPoint point, UINT nFlags) { return CaptureFixedDrawing(point, nFlags); }
void CGTRotateKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  ReleaseRestoringDrawMode(point, nFlags, bReleaseCapture);
}
void CGTRotateKit::ButtonClick(CPoint point, UINT nFlags) { CGLToolKit::ButtonClick(point, nFlags); }
void CGTRotateKit::DoubleClick(CPoint, UINT) {}
CString CGTRotateKit::GetInfo(int) { return CString(); }

int CGTRotateKit::Execute(int nCommand, int nArgument) {
  if (nCommand == CMD_APPLY_SERIES) return ApplyViewToSeries();
  CGLToken* pCell = GetToken(nullptr);
  CGLImage* pImage = pCell ? pCell->GetImage(-1) : nullptr;
  CGLBuffer* pPixels = pImage ? pImage->GetBuffer(1, -1) : nullptr;
  // A missing cell, image or pixel buffer ends the command with -1 before anything has changed.
  if (!pPixels) return -1;
  pPixels->Rotate(nArgument, CGLVector(0.0, 0.0, 0.0));
  // The rotation comes first because the image takes its rectangle from the turned buffer, whose
  // width and height may have changed places.
  pImage->SetRect(pPixels->GetRect(), CSize(0, 0));
  pCell->SetZoom(1.0, 0);
  // The cell's rectangle is set again, unchanged, only after the image's size and the zoom are
  // final.
  pCell->SetRect(pCell->GetRect(), CSize(0, 0));
  pCell->Refresh(nullptr, -1, -1, CRect());
  return 0;
}
