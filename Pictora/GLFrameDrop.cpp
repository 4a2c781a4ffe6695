// The frame as a drop target: dragged series (WM_GLDRAGREGION,
// WM_GLDROPREGION) and files dropped from the shell (WM_DROPFILES).
#include "GLFrame.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "GLTokenInfo.h"
#include "GLImageArray.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLStack.h"

#include "framework/Dialog.h"
#include "framework/WinApp.h"

#include <memory>
#include <string>
#include <vector>

namespace {

CPoint CursorPos() {
  CPoint point;
  ::GetCursorPos(&point);
  return point;
}

bool IsStack(CGLRegion* pRegion) { return pRegion && pRegion->IsKindOf(RUNTIME_CLASS(CGLStack)); }

// Waits until the window has handled the message, so lParam may point at a local such as the
// request array in OnDropRegion. Without a main window the answer is 0.
LRESULT SendToMainWindow(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CWinThread* pThread = AfxGetThread();
  CWnd* pMain = pThread ? pThread->GetMainWnd() : nullptr;
  return pMain && pMain->GetSafeHwnd() ? pMain->SendMessage(nMessage, wParam, lParam) : 0;
}

BOOL PostToMainWindow(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CWinThread* pThread = AfxGetThread();
  CWnd* pMain = pThread ? pThread->GetMainWnd() : nullptr;
  return pMain && pMain->GetSafeHwnd() ? pMain->PostMessage(nMessage, wParam, lParam) : FALSE;
}

}  // namespace

// Runs the whole drag in a loop of its own and returns null on each path; how the drop went is
// read from the icon's drag result.
CGLRegion* CGLFrame::Drag(CGLIcon* pIcon, CGLRegion* pRegion) {
  if (!pRegion) return nullptr;
  const CPoint cursor = CursorPos();
  CGLWindow* pShownIn = pRegion->GetWindow();
  // The picture: the icon's bitmap, else a thumbnail of the region.
  CGLBitmap* pBitmap = pIcon ? pIcon->GetBitmap() : nullptr;
  CDC* pDC = nullptr;
  if (pBitmap) {
    // The icon's bitmap is only borrowed here. The added reference balances the Release below,
    // which also serves a thumbnail obtained from TakeBitmap.
    pBitmap->Attach();
  } else if (m_hWnd) {
    pDC = GetDC();
    pBitmap = pRegion->TakeBitmap(pDC, CGLConfig::Get().GetIconRect(), CRect(0, 0, 0, 0), -1);
  }
  auto icon = std::make_unique<CGLIcon>();
  icon->CreateIcon(pBitmap, nullptr, nullptr);
  icon->SetText(pRegion->GetText());
  icon->Refresh();
  icon->SetRegion(pRegion);
  if (pDC) ReleaseDC(pDC);
  if (pBitmap) pBitmap->Release();

  // OnDragRegion answers accept only while the drag mode is nonzero, so it is raised just for the
  // length of the loop.
  SetDragMode(1);
  icon->StartDrag(this, cursor);
  while (icon->Drag(-1)) {}
  SetDragMode(0);

  if (icon->GetDragResult() == GL_DROP_EXCHANGED) {
    // The cells' look goes with the series: one record per cell showing an image.
    auto* pSeries = pRegion->IsKindOf(RUNTIME_CLASS(CGLSeries)) ? static_cast<CGLSeries*>(pRegion) : nullptr;
    CGLData* pInfo = pSeries ? pSeries->GetInfoPtr() : nullptr;
    if (TGLArray<CTokenInfo>* pList = pInfo ? pInfo->GetTokenInfo() : nullptr) {
      pList->RemoveAll();
      CGLTokenArray* pTokens = pSeries->GetTokens();
      for (int i = 0; pTokens && i < pTokens->GetSize(); i++) {
        CGLToken* pToken = pTokens->GetToken(i);
        // Cells without an image get no record, so record and token indices can differ: images in
        // tokens 0 and 2 give records 0 and 1.
        if (!pToken || !pToken->GetImage(-1)) continue;
        auto* pRecord = new CTokenInfo;
        pRecord->SetData(pToken->GetBuffer(4, -1));
        pRecord->m_nZoom = static_cast<int>(pToken->GetZoom());
        const CPoint shift = pToken->GetShift();
        pRecord->m_nLeft = shift.x;
        pRecord->m_nTop = shift.y;
        pList->Add(pRecord);
      }
    }
    // Taken by a target that is no panel (the main window): the series leaves its panel.
    if (pShownIn && pRegion->GetWindow() == pShownIn) pShownIn->SetRegion(nullptr);
  }
  icon.reset();
  return nullptr;
}

LRESULT CGLFrame::OnDragRegion(WPARAM, LPARAM lParam) {
  auto* pRegion = reinterpret_cast<CGLRegion*>(lParam);
  CGLSeries* pUnder = GetSeries(CursorPos());
  // Has to come first: a stack held over itself would otherwise pass the stack test below and be
  // offered as a stack drop.
  if (pUnder && pUnder == pRegion) return GL_DROPMODE_REFUSE;
  if (pUnder && pRegion && IsStack(pUnder) && IsStack(pRegion)) return GL_DROPMODE_STACK;
  return GetDragMode() ? GL_DROPMODE_ACCEPT : GL_DROPMODE_REFUSE;
}

LRESULT CGLFrame::OnDropRegion(WPARAM, LPARAM lParam) {
  auto* pRegion = reinterpret_cast<CGLRegion*>(lParam);
  int nResult = GL_DROP_NONE;
  const CPoint cursor = CursorPos();
  if (pRegion && pRegion->IsKindOf(RUNTIME_CLASS(CGLSeries))) {
    auto* pSeries = static_cast<CGLSeries*>(pRegion);
    CGLWindow* pSource = pSeries->GetWindow();
    CGLPanel* pTarget = GetPanel(cursor);
    // A drop outside the panels makes a new one from an empty rectangle: a cursor at (300, 200)
    // gives 300, 200, 300, 200.
    if (!pTarget) pTarget = AddPanel(nullptr, CRect(cursor.x, cursor.y, cursor.x, cursor.y));
    CGLSeries* pTargetSeries = pTarget ? pTarget->GetSeries(-1) : nullptr;
    bool bRefused = false;
    if (!pSource) {
      // A series from outside any panel: the main window decides by the
      // number of elements it leaves in the request.
      CPtrArray request;
      request.Add(pSeries);
      request.Add(pTarget);
      request.Add(nullptr);
      const auto lRequest = reinterpret_cast<LPARAM>(&request);
      SendToMainWindow(WM_GLCOMMAND, GL_CMD_DROP_REQUEST, lRequest);
      // Two elements or fewer after the request skip the confirmation, and the drop goes on. After
      // the confirmation, exactly 2 refuse it, 3 let it go on, and another number sends the extra
      // command before the series is placed.
      if (request.GetSize() > 2) {
        SendToMainWindow(WM_GLCOMMAND, GL_CMD_DROP_CONFIRM, lRequest);
        if (request.GetSize() == 2) bRefused = true;
        else if (request.GetSize() != 3) SendToMainWindow(WM_GLCOMMAND, GL_CMD_DROP_EXTRA, lRequest);
      }
      if (bRefused) {
        nResult = GL_DROP_REFUSED;
      } else if (pTarget && pTargetSeries != pSeries) {
        // The series had no window on entry, so one found now was given to it since then. This
        // must be asked before SetSeries puts it into the target.
        nResult = pSeries->GetWindow() ? GL_DROP_EXCHANGED : GL_DROP_PLACED;
        SetSeries(pTarget, pSeries);
        pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      }
    } else if (pTarget && pSource != pTarget &&
               ::GetParent(pSource->GetSafeHwnd()) == ::GetParent(pTarget->GetSafeHwnd())) {
      // Under one parent window only the places change, and the result stays GL_DROP_NONE.
      SwapPanels(pSource, pTarget);
    } else if (pTarget && pSource != pTarget) {
      nResult = GL_DROP_EXCHANGED;
      // Keeps the target's old series alive from the moment SetSeries replaces it until the source
      // has taken it over.
      if (pTargetSeries) pTargetSeries->Attach();
      SetSeries(pTarget, pSeries);
      pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      if (pSource->IsKindOf(RUNTIME_CLASS(CGLPanel))) SetSeries(static_cast<CGLPanel*>(pSource), pTargetSeries);
      else pSource->SetRegion(pTargetSeries);
      if (pTargetSeries) {
        pTargetSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
        pTargetSeries->Release();
      }
    }
    if (!bRefused) {
      CPoint point = cursor;
      if (m_hWnd) ScreenToClient(&point);
      Execute(0x10D0000, 1, point, 0);
      if (CWnd* pParent = GetParent(); pParent && pParent->GetSafeHwnd()) pParent->PostMessage(WM_SHOWDESK, 0, 0);
    }
  }
  PostToMainWindow(WM_GLDROPREGION, 0, lParam);
  return nResult;
}

// Two panels of one frame exchange their places, each keeping its series.
void CGLFrame::SwapPanels(CGLWindow* pFirst, CGLWindow* pSecond) {
  // Saved first, because the next two calls overwrite the first panel's values.
  const CRect firstGlb = pFirst->GetGlbRect();
  const int nFirstMonitor = pFirst->GetMonitorIndex();
  pFirst->SetGlbRect(pSecond->GetGlbRect());
  pFirst->SetMonitorIndex(pSecond->GetMonitorIndex());
  pSecond->SetGlbRect(firstGlb);
  pSecond->SetMonitorIndex(nFirstMonitor);
  // Both rectangles are read before a window moves, since each panel needs the other's old corner.
  // They come in screen coordinates, while SetPos gets the frame's client coordinates.
  CRect first, second;
  pFirst->GetWindowRect(&first);
  pSecond->GetWindowRect(&second);
  ScreenToClient(&first);
  ScreenToClient(&second);
  pFirst->SetPos(second.left, second.top, 0, 0, SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  pSecond->SetPos(first.left, first.top, 0, 0, SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  pFirst->Invalidate(TRUE);
  pSecond->Invalidate(TRUE);
  int nFirst = -1, nSecond = -1;
  for (int i = 0; i < GetPanelCount(); i++) {
    if (m_arrPanels.GetAt(i) == pFirst) nFirst = i;
    if (m_arrPanels.GetAt(i) == pSecond) nSecond = i;
  }
  // The windows have already moved by now; only the order list stays as it was when one of them is
  // not in m_arrPanels.
  if (nFirst < 0 || nSecond < 0) return;
  // The entries are panel indices. With panels 0 and 2 exchanged, the order 2, 0, 1 becomes 0, 2,
  // 1. The else keeps an entry just changed from being changed back.
  for (int& nEntry : m_arrOrder) {
    if (nEntry == nFirst) nEntry = nSecond;
    else if (nEntry == nSecond) nEntry = nFirst;
  }
}

LRESULT CGLFrame::OnDropFilesMessage(WPARAM wParam, LPARAM) {
  OnDropFiles(reinterpret_cast<HDROP>(wParam));
  return 0;
}

void CGLFrame::OnDropFiles(HDROP hDropInfo) {
  // Taken once, so that all files go to the same point even if the mouse moves while a message box
  // is open.
  const CPoint cursor = CursorPos();
  CPoint point = cursor;
  if (m_hWnd) ScreenToClient(&point);
  Execute(0xB0000, 1, point, 0);
  const UINT nFiles = ::DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < nFiles; i++) {
    // Names are read whole, whatever their length.
    std::string name(::DragQueryFile(hDropInfo, i, nullptr, 0), '\0');
    ::DragQueryFile(hDropInfo, i, name.data(), static_cast<UINT>(name.size() + 1));
    if (!LoadImage(CString(name.c_str()), cursor)) {
      const std::string text = "Could not insert file:" + name;
      AfxMessageBox(text.c_str(), MB_OK);
    }
  }
  ::DragFinish(hDropInfo);
  Draw(nullptr, CRect(0, 0, 0, 0));
}

int CGLFrame::LoadImage(CString strPath, CPoint point) {
  CGLPanel* pPanel = GetPanel(point);
  if (!pPanel) {
    CRect client;
    if (m_hWnd) GetClientRect(&client);
    pPanel = AddPanel(nullptr, client);
  }
  if (!pPanel) return 0;
  CGLSeries* pSeries = pPanel->GetSeries(-1);
  if (!pSeries) {
    auto* pNew = new CGLSeries();
    // This reference keeps the new series alive during SetSeries; after the Release only other
    // holders such as the panel keep it.
    pNew->Attach();
    pPanel->SetSeries(pNew);
    pNew->Release();
    // Asked again rather than using pNew, which may be gone if the panel did not keep it.
    pSeries = pPanel->GetSeries(-1);
    if (!pSeries) return 0;
  }
  return CGLGlobal::Get()->LoadFile(pSeries->GetImages(), strPath, 0x8000000, 0x8000000);
}
