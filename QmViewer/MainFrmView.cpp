// The view commands and tool buttons of the main window: a tool button
// opens the floating window of its engine tool at the cursor, a view command
// acts on the active frame of the current desk (paging, zoom steps, copying
// to the gallery, closing a folder or a patient, re-ordering images). Also
// the flagging of selected images, the In-Box and Quick Viewer commands and
// the keys and right-button menu of PreTranslateMessage.
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmToolDlg.h"
#include "QmViewerApp.h"
#include "SeriesChooserDlg.h"
#include "SeriesTabCtrl.h"

#include "Bridgelet.h"
#include "FxFrame.h"
#include "FxPatient.h"
#include "FxStudy.h"
#include "GLBrand.h"
#include "GLCommand.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLRegion.h"
#include "GLSeries.h"
#include "GLSync.h"
#include "TbControl.h"
#include "framework/DockBar.h"

namespace {

// View commands with an action of their own.
enum : UINT {
  kNextPage = 52,
  kPreviousPage = 53,
  kFullSize = 54,
  kCopyToGallery = 57,
  kCloseFolder = 58,
  kClosePatient = 59,
  kZoom1To1 = 60,
  kZoom1To2 = 61,
  kZoom1To3 = 62,
  kZoom1To4 = 63,
  kReorderImages = 64,
  kRealSize = 65,
};

// Frame commands of the engine.
constexpr int kFrameNextPage = 0x1180000;
constexpr int kFramePreviousPage = 0x1190000;
constexpr int kFrameZoomStep = 0x11C0000;
constexpr int kFrameCopyToGallery = 0x1470000;

// The tool buttons the view commands open after them.
constexpr UINT kZoomToolButton = 1;
constexpr UINT kLayoutToolButton = 3;

// The Re-Order menu's items.
constexpr int kSortByPosition = 0;
constexpr int kSortByNumber = 1;

// An image's selection flags.
constexpr int kSelectionMask = 0x6000;

CPoint CursorPoint() {
  POINT point{};
  ::GetCursorPos(&point);
  return point;
}

CRect CursorMonitorRect() {
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  return rect;
}

// The point a view command acts at: the middle of the current series
// region of the frame's current region, in the frame's client coordinates.
CPoint CommandPoint(CFxFrame* pFrame) {
  CGLRegion* pRegion = pFrame->GetRegion(-1);
  if (!pRegion) return CPoint(0, 0);
  CPoint point(0, 0);
  if (CGLRegion* pSeriesRegion = pRegion->GetRegion(-1)) {
    const CRect rect = pSeriesRegion->GetScrRect();
    point = CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  }
  if (pFrame->m_hWnd) pFrame->ScreenToClient(&point);
  return point;
}

// Holds a reference on engine data for the scope.
class CDataRef {
 public:
  explicit CDataRef(CGLData* pData) : m_pData(pData) {
    if (m_pData) m_pData->Attach();
  }
  ~CDataRef() {
    if (m_pData) m_pData->Release();
  }
  CDataRef(const CDataRef&) = delete;
  CDataRef& operator=(const CDataRef&) = delete;

 private:
  CGLData* m_pData;
};

void RefreshSeries(CGLSeries* pSeries, int nCode) { pSeries->Refresh(nullptr, nCode, -1, CRect(0, 0, 0, 0)); }

}  // namespace

int CMainFrame::ToolButtonCode(UINT nID) {
  switch (nID) {
    case 1:
    case 2:
      return GL_CMD_ZOOM;
    case 3:
      return GL_CMD_TILE;
    case 4:
      return 0x20000;
    case 5:
      return GL_CMD_ANNOTATE;
    case 6:
      return 0x70000;
    case 7:
      return GL_CMD_LEVEL;
    case 8:
      return GL_CMD_STACK;
    case 9:
      return GL_CMD_GLASS;
    case 14:
      return GL_CMD_LINK;
    default:
      return 0;
  }
}

int CMainFrame::MenuLeft(int nLeft, int nWidest, CRect monitor) {
  // Without a monitor there is no edge to keep to.
  if (monitor.IsRectEmpty()) return nLeft;
  if (nLeft + nWidest > monitor.right) return monitor.right - nWidest;
  if (nLeft < monitor.left) return monitor.left;
  return nLeft;
}

void CMainFrame::OnToolButton(UINT nID) { RunToolButton(nID); }

void CMainFrame::OnViewCommand(UINT nID) { RunViewCommand(nID); }

void CMainFrame::RunToolButton(UINT nID) {
  const CPoint cursor = CursorPoint();
  CQmDesk* pDesk = GetDesk(-1);
  CGLGlobal* pGlobal = CGLGlobal::Get();
  CGLMonitor* pMonitor = pDesk && pGlobal ? pGlobal->GetMonitor(cursor) : nullptr;
  if (!pMonitor) return;
  CFxFrame* pFrame = pDesk->GetFrameForRect(pMonitor->GetRect());
  if (!pFrame) return;
  CGLSeries* pSeries = pFrame->GetSeries(-1);
  int nCode = ToolButtonCode(nID);
  CQmToolDlg* pWnd = pDesk->FindToolWindow(cursor.x, cursor.y, nCode);
  if (!pWnd) return;
  // Every tool but the stack tools stops a running cine first.
  if ((nCode & 0x60000) != 0x60000 && pSeries && pSeries->GetSync() && pSeries->GetSync()->GetRate() != 0)
    pSeries->GetSync()->SetRate(0);
  if (pWnd->InvokeToolKit(nCode, pSeries, nullptr)) pDesk->PlaceToolWindow(pWnd);
}

void CMainFrame::RunViewCommand(UINT nID) {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  if (nID == kClosePatient) {
    CFxPatient* pPatient = GetPatient(-1);
    if (pPatient && ClosePatient(pPatient, FALSE)) {
      RemovePatient(pPatient);
      if (m_patients.GetSize() == 0) OnInBox();
    }
    if (IsDiscMode()) ShowHtmlInBoxAndMinimize();
    return;
  }
  if (!pFrame) return;
  const CPoint point = CommandPoint(pFrame);
  switch (nID) {
    case kNextPage:
      pFrame->Execute(kFrameNextPage, 0, point, 0);
      break;
    case kPreviousPage:
      pFrame->Execute(kFramePreviousPage, 0, point, 0);
      break;
    case kCopyToGallery:
      pFrame->Execute(kFrameCopyToGallery, 0, point, 0);
      break;
    case kFullSize:
      pFrame->Execute(kFrameZoomStep, 0, point, 0);
      RunToolButton(kLayoutToolButton);
      break;
    case kZoom1To1:
    case kRealSize:
    case kZoom1To2:
    case kZoom1To3:
    case kZoom1To4: {
      const int nStep = nID == kRealSize ? 1 : int(nID - kZoom1To1) + 1;
      pFrame->Execute(kFrameZoomStep, nStep, point, 0);
      RunToolButton(kZoomToolButton);
      break;
    }
    case kCloseFolder:
      if (CFxStudy* pStudy = pFrame->GetStudy())
        CloseStudy(pFrame, pDesk, pStudy, FALSE, TRUE);
      else
        pDesk->CloseGallery();
      SetActiveWindow();
      break;
    case kReorderImages: {
      CGLSeries* pSeries = pFrame->GetSeries(-1);
      if (!pSeries) break;
      // A reference keeps the series through the menu's modal loop; it is
      // locked only once an item is chosen, so that it can still be drawn
      // and loaded meanwhile.
      CDataRef hold(pSeries);
      CRect rectMenu, rectButton;
      if (!DropDownRect(0, rectMenu, rectButton)) break;
      CGLMenu menu;
      if (!menu.Create(this, rectMenu)) break;
      menu.AddItem("Sort by position", kSortByPosition, static_cast<HBITMAP>(nullptr));
      menu.AddItem("Sort by image number", kSortByNumber, static_cast<HBITMAP>(nullptr));
      const int nChoice = TrackDropDown(menu, rectMenu);
      if (nChoice == kSortByPosition || nChoice == kSortByNumber)
        ReorderSeries(pFrame, pSeries, nChoice);
      else
        RefreshSeries(pSeries, 0);
      break;
    }
    default:
      break;
  }
}

void CMainFrame::ReorderSeries(CFxFrame* pFrame, CGLSeries* pSeries, int nChoice) {
  if (!pSeries || !pSeries->Lock(INFINITE)) return;
  CGLImageArray* pImages = pSeries->GetImages();
  CQmDesk* pDesk = GetDesk(-1);
  CSeriesTabCtrlArray* pStrips = pDesk ? pDesk->GetTabControls() : nullptr;
  if (!pImages || !pStrips || pStrips->GetSize() == 0) {
    pSeries->Unlock();
    RefreshSeries(pSeries, 0);
    return;
  }
  BOOL bReverse = FALSE;
  for (int i = 0; i < pImages->GetSize(); i++) {
    auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
    auto* pBrand = pImage ? dynamic_cast<CGLBrand*>(pImage->GetBuffer(7, -1)) : nullptr;
    if (!pBrand) continue;
    pBrand->SetSortNumber(int(pImage->GetNumber()));
    if (nChoice == kSortByNumber) {
      pBrand->SetSortOrigin(CGLVector());
      m_bSortedByNumber = 1;
    } else {
      pBrand->SetSortOrigin(pImage->GetOrigin());
      if (m_bSortedByNumber == 1)
        m_bSortedByNumber = 0;
      else
        bReverse = TRUE;
    }
  }
  pSeries->Arrange(0, 1, bReverse);
  for (int i = 0; i < pStrips->GetSize(); i++) {
    CSeriesTabCtrl* pStrip = pDesk->GetTabControl(i);
    if (pStrip && pFrame && pStrip->GetActiveFrame() == pFrame) pSeries->ArrangeFlagged();
  }
  pSeries->Unlock();
  RefreshSeries(pSeries, 0);
  pImages->Notify(0x8000000, -1);
}

LRESULT CMainFrame::OnFlagImages(WPARAM, LPARAM) {
  FlagSelectedImages();
  return 0;
}

void CMainFrame::OnFlagImagesCommand() { FlagSelectedImages(); }

void CMainFrame::FlagSelectedImages() {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  if (!pFrame) return;
  for (int nPanel = 0; nPanel < pFrame->GetPanelCount(); nPanel++) {
    CGLPanel* pPanel = pFrame->GetPanel(nPanel);
    CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    if (!pImages) continue;
    for (int i = 0; i < pImages->GetSize(); i++) {
      auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
      if (!pImage || !(pImage->GetFrameMode() & kSelectionMask)) continue;
      pImage->SetFlagged(!pImage->IsFlagged());
      pSeries->SetCaption();
      pImage->Notify(0x200, -1);
    }
  }
}

void CMainFrame::ShowHtmlInBoxAndMinimize() {
  // The disc's HTML in-box is brought up by its own host; the window gives way.
  ShowHtmlInBox();
  ShowWindow(SW_MINIMIZE);
}

void CMainFrame::OpenInBoxOnCursorMonitor() {
  const CRect rect = CursorMonitorRect();
  if (m_pfnOpenInBox)
    m_pfnOpenInBox(rect);
  else
    ExOpenInBox(rect);
}

void CMainFrame::OpenFolderFinderOnCursorMonitor() {
  const CRect rect = CursorMonitorRect();
  if (m_pfnOpenFolderFinder)
    m_pfnOpenFolderFinder(rect);
  else
    ExOpenFolderFinder(rect);
}

void CMainFrame::OnQuickViewer() {
  if (IsDiscMode())
    ShowWindow(SW_MINIMIZE);
  else
    OpenFolderFinderOnCursorMonitor();
}

void CMainFrame::OnInBox() {
  if (IsDiscMode())
    ShowHtmlInBoxAndMinimize();
  else
    OpenInBoxOnCursorMonitor();
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN) {
    switch (pMsg->wParam) {
      case VK_ESCAPE:
        if (m_pSeriesChooser && m_pSeriesChooser->m_hWnd && m_pSeriesChooser->IsWindowVisible())
          m_pSeriesChooser->ShowWindow(SW_HIDE);
        return TRUE;
      case VK_F3:
        OnInBox();
        return TRUE;
      case VK_F4:
        if (!IsDiscMode()) OpenFolderFinderOnCursorMonitor();
        return TRUE;
      case VK_F6:
        return TRUE;
      case VK_F7:
        RunViewCommand(kClosePatient);
        return TRUE;
      default:
        break;
    }
  }
  if (pMsg->message == WM_RBUTTONUP) {
    CWnd* pWnd = CWnd::FromHandlePermanent(pMsg->hwnd);
    auto* pBar = dynamic_cast<CTbControl*>(pWnd);
    if (pBar || dynamic_cast<CDockBar*>(pWnd)) {
      CPoint point(short(LOWORD(pMsg->lParam)), short(HIWORD(pMsg->lParam)));
      pWnd->ClientToScreen(&point);
      return CTbControl::CreateMenu(this, point, pBar, 32772);
    }
  }
  return CFrameWnd::PreTranslateMessage(pMsg);
}
