// Series placement of the display script: the keys of a panel's settings
// for a series, and turn states. Placement by symbols and the panel
// settings' display objects are not written yet: those operations keep the
// series as handed in and answer success without moving anything.
#include "FxFrame.h"
#include "FxPanelInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLSeries.h"
#include "QmScript.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

namespace {

// Sent to the main window with a display whose turn changed: every panel
// showing the same image data is redrawn.
constexpr UINT kRefreshPanels = WM_USER + 26;

// The rotate operations that turn a display from state 0 into the state,
// and those that bring a display in the state back to 0.
constexpr int kTurnTo[8][2] = {{0, 0}, {1, 0}, {3, 0}, {2, 0}, {4, 3}, {4, 0}, {5, 0}, {4, 1}};
constexpr int kTurnBack[8][2] = {{0, 0}, {3, 0}, {1, 0}, {2, 0}, {1, 4}, {4, 0}, {5, 0}, {3, 4}};

void Turn(CGLSeries* pDisplay, const int (&operations)[2]) {
  for (int nOperation : operations)
    if (nOperation) pDisplay->Rotate(nOperation, CGLVector(0, 0, 0));
}

void AppendPart(CString& strKey, const CString& strPart) {
  if (strPart.IsEmpty()) return;
  strKey += "`";
  strKey += strPart;
  strKey.TrimRight();
}

}  // namespace

BOOL CQmScript::PlaceSeries(int&, CGLPanel*, CGLSeries*, CFxFrame*) { return TRUE; }

BOOL CQmScript::LinkSeries(int&, CGLSeries*, CGLSeries*) { return TRUE; }

BOOL CQmScript::CreateSeries(int&, CGLPanel*, CGLSeries*&, int, int) { return TRUE; }

BOOL CQmScript::ApplyPanelSettings(int&, CGLPanel*, CGLSeries*, const char*, const char*, BOOL, int) { return TRUE; }

BOOL CQmScript::PlaceSeriesInFrame(int&, CQmDesk*, CFxFrame*, CFxSeries*) { return 1; }

BOOL CQmScript::PlaceStudyInFrame(int&, CQmDesk*, CFxFrame*, CFxStudy*) { return 1; }

BOOL CQmScript::AppendSeriesKey(int&, CQmDesk*, CFxFrame* pFrame, CFxSeries* pSeries, CString* pKey) {
  CFxSeriesInfo* pInfo = pSeries ? pSeries->GetSeriesInfo() : nullptr;
  if (!pFrame || !pInfo || !pKey) return 0;
  CFxStudy* pStudy = pSeries->GetStudy();
  if (CFxStudyInfo* pStudyInfo = pStudy ? pStudy->GetInfo() : nullptr) {
    if (!pStudyInfo->GetVendorModel().IsEmpty()) *pKey += "`" + pStudyInfo->GetVendorModel();
  }
  AppendPart(*pKey, pInfo->GetQualifiedDescription());
  return 1;
}

BOOL CQmScript::AppendStudyKey(int&, CQmDesk*, CFxFrame* pFrame, CFxStudy* pStudy, CString* pKey) {
  if (!pStudy && pFrame) pStudy = pFrame->GetStudy();
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pFrame || !pInfo || !pKey) return 0;
  AppendPart(*pKey, pInfo->GetModality());
  AppendPart(*pKey, pInfo->GetProcedure());
  return 1;
}

void CQmScript::PlaceNewSeries(int&, CQmDesk*, CFxSeries*) {}

void CQmScript::ApplyTurnState(CGLSeries* pDisplay, CFxPanelInfo* pInfo) {
  if (!pDisplay || !pInfo) return;
  SetTurnState(pDisplay, pInfo->GetTurnState());
  pDisplay->Refresh(nullptr, 0x200, -1, CRect(0, 0, 0, 0));
}

void CQmScript::ApplyZoomAndLevel(CGLSeries*, CFxPanelInfo*) {}

// A display in another non-zero state is first turned back to state 0, as
// the operations of each state are those that start from 0.
void CQmScript::SetTurnState(CGLSeries* pDisplay, int nState) {
  if (!pDisplay || nState < 1 || nState > 7) return;
  CGLBuffer* pImage = pDisplay->GetBuffer(0, -1);
  const int nCurrent = pImage ? pImage->GetTurnState() & 0x7 : 0;
  if (nCurrent == nState) return;
  Turn(pDisplay, kTurnBack[nCurrent]);
  Turn(pDisplay, kTurnTo[nState]);
  if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->GetSafeHwnd())
    pMain->SendMessage(kRefreshPanels, reinterpret_cast<WPARAM>(pDisplay), 0);
}
