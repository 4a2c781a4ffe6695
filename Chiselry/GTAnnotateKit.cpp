#include "GTAnnotateKit.h"

#include "GLMark.h"
#include "UIAnnotate.h"

IMPLEMENT_DYNAMIC(CGTAnnotateKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTAnnotateKit, CGTToolKit)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CGTAnnotateKit::CGTAnnotateKit(IUIAnnotate* pHost) : m_pHost(pHost) {}

CGTAnnotateKit::~CGTAnnotateKit() {
  m_pHost = nullptr;
  SetMark(nullptr);
}

void CGTAnnotateKit::Attach(int& nMode, CGLToken* pToken) { CGLToolKit::Attach(nMode, pToken); }
void CGTAnnotateKit::Release(int& nMode, CGLToken* pToken) { CGLToolKit::Release(nMode, pToken); }
void CGTAnnotateKit::Draw(CDC* pDC) { CGTToolKit::Draw(pDC); }
int CGTAnnotateKit::GetValue(CGLVector& value, int nIndex, CGLToken* pToken) {
  return CGLToolKit::GetValue(value, nIndex, pToken);
}
int CGTAnnotateKit::ProcessData(int&, CGLToken*, CPoint&, double, double, UINT) { return 0; }
void CGTAnnotateKit::Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) {
  CaptureWithFunctionCursor(point, nFlags, pRegion, nOption);
}
void CGTAnnotateKit::CaptureToken(CGLRegion* pRegion, CPoint point) { CGLToolKit::CaptureToken(pRegion, point); }
int CGTAnnotateKit::CaptureCursor(CPoint point, UINT nFlags) { return CGLToolKit::CaptureCursor(point, nFlags); }
void CGTAnnotateKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  CGLToolKit::ReleaseCursor(point, nFlags, bReleaseCapture);
}
CString CGTAnnotateKit::GetInfo(int) { return CString(); }
void CGTAnnotateKit::DoubleClick(CPoint, UINT) {}
void CGTAnnotateKit::ButtonClick(CPoint point, UINT nFlags) { CGLToolKit::ButtonClick(point, nFlags); }
void CGTAnnotateKit::PressKey(UINT, UINT, UINT) {}
void CGTAnnotateKit::PressExtKey(UINT, UINT, UINT) {}
int CGTAnnotateKit::SelectObject(CPoint) { return 0; }
void CGTAnnotateKit::UnselectAnnotations(CGLToken*) {}

CGLMark* CGTAnnotateKit::GetMark() { return m_pMark; }
void CGTAnnotateKit::SetMark(CGLMark* pMark) {
  if (pMark) pMark->Attach();
  if (m_pMark) m_pMark->Release();
  m_pMark = pMark;
}
CGLMark* CGTAnnotateKit::FindMark(CPoint, UINT) { return nullptr; }
CString CGTAnnotateKit::GetText(CGLData*, int, int) { return CString(); }
void CGTAnnotateKit::GetPoint(CGLToken*, CPoint, double& x, double& y) { x = y = 0.0; }
int CGTAnnotateKit::UpdateAnnotationText(CString) { return 0; }

CString CGTAnnotateKit::GetColor(CGLMark*) { return CString(); }
void CGTAnnotateKit::CloseAnnotDialog(CGLToken*) {}
void CGTAnnotateKit::DeleteAllAnotations(CGLToken*) {}
int CGTAnnotateKit::IsShareOk(CGLMark*) { return 0; }
int CGTAnnotateKit::SetScale(double) { return 0; }
int CGTAnnotateKit::UpdateMeasurements(int) { return 0; }
CGLMark* CGTAnnotateKit::FindScale() { return nullptr; }
void CGTAnnotateKit::TestSaving() {}
int CGTAnnotateKit::GetInvalidMarkCombinCount() { return 0; }
int CGTAnnotateKit::PruneTheStudyForInvalidMarks(CFxStudy*) { return 0; }
void CGTAnnotateKit::ProcessAN(CGLToken*) {}
void CGTAnnotateKit::ReinitializeAN() {}
int CGTAnnotateKit::HasImageInvalidMarkComb(CGLImage*) { return 0; }
int CGTAnnotateKit::DeleteMarksForImage(CGLImage*, int) { return 0; }
