// Series placement of the display script: the keys of a panel's settings
// for a series, and turn states. Placement by symbols and the panel
// settings' display objects are not written yet: those operations keep the
// series as handed in and answer success without moving anything.
#include "FxFrame.h"
#include "FxModality.h"
#include "FxPanelInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLStack.h"
#include "QmScript.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <algorithm>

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

// The number of monitors the panel's window touches, at least 1.
int MonitorsSpanned(CGLPanel* pPanel) {
  CRect rect;
  if (pPanel && pPanel->GetSafeHwnd()) pPanel->GetWindowRect(&rect);
  int nCount = 0;
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  CGLGlobal* pGlobal = CGLGlobal::Get();
  while (pGlobal && !rect.IsRectEmpty() && pGlobal->GetMonitor(rect, nIndex, pMonitor)) ++nCount;
  return std::max(nCount, 1);
}

int ClampCells(double dCount) { return dCount < 1 ? 1 : (dCount > 15 ? 16 : static_cast<int>(dCount)); }

// The type of display a panel gets for a source when none is asked for.
int ChooseType(CGLPanel* pPanel, CGLSeries* pSource) {
  if (CGLSeries* pCurrent = pPanel ? pPanel->GetSeries(-1) : nullptr) return pCurrent->GetType();
  if (auto* pInfo = pPanel ? dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr()) : nullptr)
    return pInfo->GetSeriesType();
  return (pSource->GetFlag() & (0x10000 | 0x20000)) ? 12 : 11;
}

}  // namespace

BOOL CQmScript::PlaceSeries(int& nError, CGLPanel* pPanel, CGLSeries* pDisplay, CFxFrame* pFrame) {
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CFxStudyInfo* pStudyInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pDisplay || !pStudyInfo) return SetError(nError, 1);
  const int nType = pDisplay->GetType();
  if (nType == 11 && CFxModality::GetType(pStudyInfo->GetModality()) == 1) pDisplay->SetLayout(1.0, 1.0);
  if (nType == 12) {
    if (auto* pInfo = pPanel ? dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr()) : nullptr) {
      ApplyZoomAndLevel(pDisplay, pInfo);
      ApplyTurnState(pDisplay, pInfo);
    } else {
      pDisplay->SetLayout(1.0, 1.0);
    }
  }
  return 1;
}

// Links the two displays both ways. A group display (data flag 0x100000)
// is not walked: only its own link is made.
BOOL CQmScript::LinkSeries(int&, CGLSeries* pFirst, CGLSeries* pSecond) {
  if (!pFirst || !pSecond) return 1;
  pFirst->Link(nullptr, pSecond, 32, CGLVector(0, 0, 0), nullptr);
  pSecond->Link(nullptr, pFirst, 32, CGLVector(0, 0, 0), nullptr);
  return 1;
}

BOOL CQmScript::CreateSeries(int& nError, CGLPanel* pPanel, CGLSeries*& pSeries, int, int nType) {
  CGLSeries* pSource = pSeries;
  if (!pSource) return 0;
  if (nType < 1) nType = ChooseType(pPanel, pSource);
  CGLSeries* pDisplay = nType == 12 ? new CGLStack : new CGLSeries;
  pDisplay->Attach();
  pDisplay->Create(0, 1, nullptr);
  pDisplay->Copy(pSource);
  LinkSeries(nError, pDisplay, pSource);
  pDisplay->Link(nullptr, nullptr, 1035, CGLVector(0, 0, 0), "");

  const int nMonitors = MonitorsSpanned(pPanel);
  auto* pInfo = pPanel ? dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr()) : nullptr;
  CGLSeries* pCurrent = pPanel ? pPanel->GetSeries(-1) : nullptr;
  if (pInfo) {
    const CSize layout = pPanel->GetLayout();
    pDisplay->SetLayout(ClampCells(layout.cx) * nMonitors, ClampCells(layout.cy));
  } else if (pCurrent) {
    pDisplay->SetLayout(ClampCells(pCurrent->GetColCount()) * nMonitors, ClampCells(pCurrent->GetRowCount()));
  } else {
    pDisplay->SetLayout(nMonitors, 1);
  }
  pSeries = pDisplay;
  return 1;
}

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
