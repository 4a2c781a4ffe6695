// CSeriesTabCtrl: construction, tabs and the frames they show, the header's
// painting, the strip's place, and the engine's drag and drop of series.
#include "SeriesTabCtrl.h"

#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmScript.h"
#include "SeriesChooserDlg.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxPanelInfo.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxSeriesAssignment.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLToolBar.h"
#include "framework/DC.h"
#include "framework/WinApp.h"
#include "ui/System.h"

#include <algorithm>

namespace {

// The bar's buttons in their order: code, enabled, style.
struct BarButton {
  int nCode, bEnable, nStyle;
};
// The code is also the control id by which SetButtonFace finds a button. The image filter starts
// disabled, and SelectTab enables it once a tab is selected.
constexpr BarButton kBarButtons[] = {
    {TAB_CMD_IMAGE_FILTER, 0, 128}, {TAB_CMD_PREVIEW, 1, 128},  {TAB_CMD_LAYOUT, 1, 3200},
    {TAB_CMD_STUDY_LIST, 1, 3200},  {TAB_CMD_EXPAND, 1, 3200}, {TAB_CMD_CLOSE, 1, 3200},
};

// Whether the folder holds the frame; its current frame stays.
bool FolderHolds(CFxFolder* pFolder, CFxFrame* pFrame) {
  // The current frame is noted before the walk over the indices and set again afterwards, so
  // asking has no lasting effect on the folder.
  CFxFrame* pCurrent = pFolder->GetFrame(-1);
  bool bHeld = false;
  for (int n = 0; n < pFolder->GetFrameCount() && !bHeld; n++) bHeld = pFolder->GetFrame(n) == pFrame;
  pFolder->SetFrame(pCurrent);
  return bHeld;
}

CWnd* MainWindow() {
  if (CMainFrame* pMain = CMainFrame::Get()) return pMain;
  return AfxGetMainWnd();
}

}  // namespace

BEGIN_MESSAGE_MAP(CSeriesTabCtrl, CTabCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE(WM_SHOWDESK, OnShowDesk)
ON_MESSAGE(WM_DRAGREGION, OnDragRegion)
ON_MESSAGE(WM_PULLREGION, OnPullRegion)
ON_MESSAGE(WM_DROPREGION, OnDropRegion)
END_MESSAGE_MAP()

CSeriesTabCtrl::CSeriesTabCtrl(CQmDesk* pDesk) : m_pDesk(pDesk) {
  // This reference belongs to the tab control and is given back in the destructor. Others may hold
  // the token longer, which is why its back pointer is cleared there.
  m_pTargetToken = new CSeriesTabTarget(this);
  m_pTargetToken->Attach();
  CGLGlobal::Get()->RegisterDropTarget(this);
}

CSeriesTabCtrl::~CSeriesTabCtrl() {
  // Counting down keeps the remaining indices valid. Each tab holds a reference to its folder, and
  // ReleaseTab must come before DeleteItem because the pointer lives in the item.
  if (m_hWnd)
    for (int i = GetItemCount() - 1; i >= 0; i--) {
      ReleaseTab(i);
      DeleteItem(i);
    }
  CGLGlobal::Get()->RemoveDropTarget(this);
  m_arrBars.RemoveAll();
  DeletePreviewFrame();
  // Desks check the token's back pointer: it goes before the reference.
  m_pTargetToken->m_pTabCtrl = nullptr;
  m_pTargetToken->Release();
  m_pTargetToken = nullptr;
  // Destroyed explicitly while this object is still whole, as the strip has this control as its
  // owner and parent.
  if (m_wndStrip.m_hWnd) m_wndStrip.DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

// The preview frame leaves the desk's frames before it is deleted, and
// drops its hold on the folder it showed.
void CSeriesTabCtrl::DeletePreviewFrame() {
  // The members are cleared first, so that a ForgetFrame call during the destruction no longer
  // takes this frame for the preview.
  CFxFrame* pFrame = m_pPreviewFrame;
  m_pPreviewFrame = nullptr;
  if (m_pShownFrame == pFrame) m_pShownFrame = nullptr;
  if (pFrame) {
    if (m_pDesk) {
      CPtrArray* pFrames = m_pDesk->GetFrames();
      // Walking down lets RemoveAt shift the later entries without one being skipped.
      for (int i = pFrames ? pFrames->GetSize() - 1 : -1; i >= 0; i--)
        if (pFrames->GetAt(i) == pFrame) pFrames->RemoveAt(i);
      if (m_pDesk->GetActiveFrame() == pFrame) m_pDesk->SetActiveFrame(nullptr);
    }
    if (pFrame->m_hWnd) pFrame->DestroyWindow();
    delete pFrame;
  }
  if (m_pPreviewFolder) m_pPreviewFolder->Release();
  m_pPreviewFolder = nullptr;
}

int CSeriesTabCtrl::GetHeaderHeight() {
  // The configured size is used crosswise: cx is the header's height and cy the width of a tab, as
  // the SetItemSize call in Create shows. Zero or less gives 56.
  const int nHeight = CQmConfig::Get()->GetFolderHeaderSize().cx;
  return nHeight > 0 ? nHeight : 56;
}

int CSeriesTabCtrl::GetStripSize() {
  const CQmConfig* pConfig = CQmConfig::Get();
  // The smaller of the two configured sizes, never below zero, so PlaceStrip cannot get a negative
  // thickness.
  return std::max(0, std::min(pConfig->GetFolderHeight(), int(pConfig->GetFolderIconSize().cx)));
}

BOOL CSeriesTabCtrl::Create(int nIndex) {
  CWnd* pMain = MainWindow();
  // A second call fails instead of replacing the window. The control is created hidden and without
  // size; it is placed and shown from outside this method.
  if (!pMain || m_hWnd) return FALSE;
  // Clips its siblings: the frame shown over its page draws on its own
  // threads, and the page's black fill must not cover it.
  const DWORD dwStyle =
      WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TCS_OWNERDRAWFIXED | TCS_FIXEDWIDTH | TCS_MULTILINE;
  if (!CTabCtrl::Create(dwStyle, CRect(0, 0, 0, 0), pMain, kSeriesTabCtrlFirstId + UINT(nIndex)))
    return FALSE;
  const CSize header = CQmConfig::Get()->GetFolderHeaderSize();
  SetItemSize(CSize(header.cy, GetHeaderHeight()));
  // Made with an empty rectangle and hidden. PlaceStrip later gives it an area and shows it.
  m_wndStrip.Create(CRect(0, 0, 0, 0), this, CSeriesStrip::FLAG_STUDY_BUTTONS);
  m_wndStrip.SetOwner(this);
  m_wndStrip.ShowWindow(SW_HIDE);
  CreateBar();
  return TRUE;
}

void CSeriesTabCtrl::CreateBar() {
  auto* pBar = new CGLToolBar;
  // The bar enters the array before its window is created, so GetBar can return one without a
  // window; users of it have to test m_hWnd where they need the window.
  m_arrBars.Add(pBar);
  if (!pBar->Create(CPoint(0, 2), 0x01, this)) return;
  ::SetWindowLongPtr(pBar->m_hWnd, GWLP_ID, LONG_PTR(kSeriesTabBarId));
  // Leaves room for one 3D edge above and below: a header of 56 with edges of 2 gives buttons of
  // 52.
  const int nEdge = GetHeaderHeight() - 2 * ::GetSystemMetrics(SM_CXEDGE);
  pBar->SetButtonRect(CRect(0, 0, nEdge, nEdge));
  pBar->SetRowCount(1);
  for (const BarButton& button : kBarButtons) pBar->AddItem(button.nCode, button.bEnable, button.nStyle);
  // At first each button wears the face of its own code.
  m_nStudyListFace = TAB_CMD_STUDY_LIST;
  m_nPreviewFace = TAB_CMD_PREVIEW;
}

// --- tabs ---------------------------------------------------------------------------

int CSeriesTabCtrl::AddFolderTab(CFxFolder* pFolder, int nIndex) {
  // Returns the tab's index, or -1 when nothing was inserted. A negative nIndex appends.
  if (!m_hWnd || !pFolder) return -1;
  CString strText = static_cast<CGLData*>(pFolder)->GetText();
  TCITEM item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = strText.GetBuffer(strText.GetLength() + 1);
  item.lParam = reinterpret_cast<LPARAM>(pFolder);
  const int nAt = InsertItem(nIndex < 0 ? GetItemCount() : nIndex, &item);
  strText.ReleaseBuffer();
  if (nAt < 0) return -1;
  // The reference is taken only once the item exists, so a failed insertion leaves the folder's
  // count unchanged. ReleaseTab is the counterpart.
  pFolder->Attach();
  return nAt;
}

void CSeriesTabCtrl::ReleaseTab(int nIndex) {
  TCITEM item{};
  item.mask = TCIF_PARAM;
  // The item still carries the pointer afterwards, so the caller has to delete it at once.
  if (GetItem(nIndex, &item) && item.lParam) reinterpret_cast<CFxFolder*>(item.lParam)->Release();
}

int CSeriesTabCtrl::RemoveStudyTab(CFxStudy* pStudy) {
  if (!m_hWnd) return 0;
  // Once the preview is no longer the shown frame, GetActiveFrame falls back to the selected tab's
  // own frame.
  if (m_pShownFrame && m_pShownFrame == m_pPreviewFrame) m_pShownFrame = nullptr;
  for (int i = 0; i < GetItemCount(); i++) {
    // Only the first tab with this study is removed. If it was selected, no other tab is chosen in
    // its place; the result is the number of tabs left.
    if (GetStudy(i) != pStudy) continue;
    const bool bSelected = GetCurSel() == i;
    ReleaseTab(i);
    DeleteItem(i);
    if (bSelected) SetCurSel(-1);
    break;
  }
  return GetItemCount();
}

void CSeriesTabCtrl::ForgetFrame(CFxFrame* pFrame) {
  if (!pFrame) return;
  // Unlike DeletePreviewFrame, this lets go of the frame without deleting it. The folder reference
  // held for the preview is still given back.
  if (pFrame == m_pPreviewFrame) {
    m_pPreviewFrame = nullptr;
    if (m_pPreviewFolder) m_pPreviewFolder->Release();
    m_pPreviewFolder = nullptr;
  }
  if (pFrame == m_pShownFrame) m_pShownFrame = nullptr;
  // The members above are cleared even without a window; only the tabs need one.
  if (!m_hWnd) return;
  for (int i = GetItemCount() - 1; i >= 0; i--) {
    CFxFolder* pFolder = GetFolder(i);
    if (!pFolder) continue;
    if (!FolderHolds(pFolder, pFrame)) continue;
    // The folder loses the frame, and its tab goes only when no frame is left. The tab's reference
    // keeps the folder alive for the count that follows.
    pFolder->DeleteFrame(pFrame);
    if (pFolder->GetFrameCount() > 0) continue;
    const bool bSelected = GetCurSel() == i;
    ReleaseTab(i);
    DeleteItem(i);
    if (bSelected) SetCurSel(-1);
  }
}

void CSeriesTabCtrl::AddSeries(CGLData* pData) {
  auto* pSeries = dynamic_cast<CFxSeries*>(pData);
  if (!pSeries || !m_hWnd) return;
  // Each tab of the series' study gets it. The null test keeps a series without a study from
  // matching a folder without one.
  for (int i = 0; i < GetItemCount(); i++)
    if (CFxFolder* pFolder = GetFolder(i); pFolder && pFolder->GetStudy() && pFolder->GetStudy() == pSeries->GetStudy())
      pFolder->AddSeries(pSeries);
}

CFxFolder* CSeriesTabCtrl::GetFolder(int nIndex) {
  if (!m_hWnd) return nullptr;
  // A negative index means the selected tab, or the first one when none is selected. Callers that
  // need a real selection must test GetCurSel themselves. The pointer comes without a reference of
  // its own.
  if (nIndex < 0) nIndex = std::max(GetCurSel(), 0);
  TCITEM item{};
  item.mask = TCIF_PARAM;
  return GetItem(nIndex, &item) ? reinterpret_cast<CFxFolder*>(item.lParam) : nullptr;
}

CFxStudy* CSeriesTabCtrl::GetStudy(int nIndex) {
  CFxFolder* pFolder = GetFolder(nIndex);
  return pFolder ? pFolder->GetStudy() : nullptr;
}

CFxFrame* CSeriesTabCtrl::GetActiveFrame() {
  // A frame set by ShowFrame, such as the preview, takes precedence over the selected tab's own
  // frame.
  if (m_pShownFrame) return m_pShownFrame;
  if (!m_hWnd || GetCurSel() < 0) return nullptr;
  CFxFolder* pFolder = GetFolder(-1);
  return pFolder ? pFolder->GetFrame(-1) : nullptr;
}

CGLToolBar* CSeriesTabCtrl::GetBar(int nIndex) {
  // A negative index means the bar added last.
  if (nIndex < 0) nIndex = m_arrBars.GetSize() - 1;
  return m_arrBars.GetAt(nIndex);
}

CRect CSeriesTabCtrl::GetDisplayArea() {
  CRect area(0, 0, 0, 0);
  if (!m_hWnd) return area;
  GetClientRect(&area);
  // The strip's area is in this control's client coordinates, so the two can be compared directly.
  area.top = std::min(int(area.bottom), int(area.top) + GetHeaderHeight());
  const CRect strip = m_wndStrip.GetArea();
  if (strip.IsRectEmpty()) return area;
  // A strip over the full width is a row and cuts the top or bottom; otherwise it is a column and
  // cuts a side. With a client of 1000 by 800, a header of 56 and a row from 56 to 156, the area
  // starts at 156; a column from 900 to 1000 ends it at 900.
  if (strip.left <= area.left && strip.right >= area.right) {
    if (strip.top <= area.top)
      area.top = std::max(area.top, strip.bottom);
    else
      area.bottom = std::min(area.bottom, strip.top);
  } else if (strip.left <= area.left) {
    area.left = std::max(area.left, strip.right);
  } else {
    area.right = std::min(area.right, strip.left);
  }
  return area;
}

// --- selection and the frame shown ----------------------------------------------

int CSeriesTabCtrl::CountListedStudies() {
  CQmPatient* pPatient = m_pDesk ? m_pDesk->GetPatient() : nullptr;
  CFxPatientInfo* pInfo = pPatient ? static_cast<CFxPatient*>(pPatient)->GetInfo() : nullptr;
  // No desk, patient or record counts as no studies, and SelectTab then shows the single-study
  // face.
  if (!pInfo) return 0;
  int nCount = 0;
  CFxStudyInfoArray& studies = pInfo->GetStudies();
  for (int i = 0; i < studies.GetSize(); i++)
    if (CFxStudyInfo* pRecord = studies.GetAt(i); pRecord && (pRecord->GetStatus() == 2 || pRecord->GetStatus() == 3))
      nCount++;
  return nCount;
}

void CSeriesTabCtrl::SetButtonFace(int nButton, int nFace) {
  CGLToolBar* pBar = GetBar(-1);
  // The face is remembered even without a bar window, so GetButtonFace can answer. Only these two
  // buttons have changing faces.
  if (nButton == TAB_CMD_STUDY_LIST) m_nStudyListFace = nFace;
  if (nButton == TAB_CMD_PREVIEW) m_nPreviewFace = nFace;
  if (!pBar || !pBar->m_hWnd) return;
  for (int i = 0; i < pBar->GetButtonCount(); i++) {
    CGLIcon* pButton = pBar->GetButton(i);
    if (!pButton || !pButton->m_hWnd || pButton->GetDlgCtrlID() != nButton) continue;
    // The bitmap is requested for the button's present client size. If there is none, the old
    // picture stays.
    CRect rect;
    pButton->GetClientRect(&rect);
    if (HBITMAP hFace = CGLConfig::Get().GetToolBitmap(nFace, rect)) pButton->SetBitmap(hFace);
    pButton->Invalidate();
  }
}

int CSeriesTabCtrl::GetButtonFace(int nButton) const {
  return nButton == TAB_CMD_STUDY_LIST ? m_nStudyListFace : (nButton == TAB_CMD_PREVIEW ? m_nPreviewFace : nButton);
}

void CSeriesTabCtrl::SelectTab(int nIndex) {
  if (!m_hWnd) return;
  const BOOL bSelection = nIndex != -1;
  if (CGLToolBar* pBar = GetBar(-1)) {
    pBar->Enable(TAB_CMD_CLOSE, bSelection);
    pBar->Enable(TAB_CMD_EXPAND, bSelection);
    pBar->Enable(TAB_CMD_IMAGE_FILTER, bSelection);
    // Without a selection or a known study the preview stays enabled; only a study of modality US
    // disables it. Both preview codes get the same state.
    CFxStudy* pStudy = bSelection ? GetStudy(nIndex) : nullptr;
    const bool bUltrasound = pStudy && pStudy->GetInfo() && pStudy->GetInfo()->GetModality() == "US";
    pBar->Enable(TAB_CMD_PREVIEW, !bUltrasound);
    pBar->Enable(TAB_CMD_PREVIEW_OFF, !bUltrasound);
  }
  SetButtonFace(TAB_CMD_STUDY_LIST, CountListedStudies() > 1 ? TAB_CMD_STUDY_LIST : TAB_CMD_ONE_STUDY);
  // Setting the selection from code sends no change notification, so callers have to update the
  // strip and the frame themselves.
  SetCurSel(nIndex);
}

void CSeriesTabCtrl::RefreshTab(int nIndex, BOOL bFillStrip) {
  if (!m_hWnd) return;
  if (nIndex == -1) nIndex = GetCurSel();
  const int nCount = GetItemCount();
  // Without a selection the tab control stays empty (the desk empties tab
  // controls whose monitor another frame covers); a tab past the end
  // stands for the last one.
  if (nIndex == -1) {
    SelectTab(-1);
    m_wndStrip.Fill(nullptr, nullptr);
  } else if (nIndex < 0 || nIndex >= nCount) {
    // With no tabs at all this gives -1, which skips the next block and only repaints.
    nIndex = nCount - 1;
  }
  if (nIndex >= 0) {
    SelectTab(nIndex);
    // Read after SelectTab, because without a shown frame the answer depends on the selection.
    CFxFrame* pFrame = GetActiveFrame();
    CFxFolder* pFolder = GetFolder(nIndex);
    // TakeStudy gives a reference that keeps the study alive during the fill; both ways out of
    // this block release it.
    CFxStudy* pStudy = pFolder ? pFolder->TakeStudy() : nullptr;
    CRect rect(0, 0, 0, 0);
    if (pFrame && pFrame->m_hWnd) pFrame->GetWindowRect(&rect);
    // A frame without a window or size cannot cover the page, so the control is repainted instead
    // of returning here.
    if (pStudy && !rect.IsRectEmpty()) {
      if (bFillStrip) m_wndStrip.Fill(pStudy, pFrame);
      if (CQmConfig::Get()->GetDesigner()) CaptionPanels(pFrame, pStudy);
      pStudy->Release();
      pFrame->ShowWindow(SW_SHOW);
      return;
    }
    if (pStudy) pStudy->Release();
  }
  if (m_wndStrip.m_hWnd) m_wndStrip.Invalidate();
  Invalidate();
}

// In the designer mode, once a series of the study has an image, each empty
// panel with a placement symbol says what it waits for.
void CSeriesTabCtrl::CaptionPanels(CFxFrame* pFrame, CFxStudy* pStudy) {
  bool bHasImage = false;
  for (int i = 0; i < pStudy->GetSeriesCount() && !bHasImage; i++)
    if (CFxSeries* pSeries = pStudy->GetSeries(i)) bHasImage = static_cast<CGLSeries*>(pSeries)->GetImageCount() > 0;
  // Until an image has arrived, the panels' captions are left untouched.
  if (!bHasImage) return;
  CFxSeriesAssignment* pAssignment = m_pDesk ? m_pDesk->GetSeriesAssignment(pStudy) : nullptr;
  for (int i = 0; i < pFrame->GetPanelCount(); i++) {
    CGLPanel* pPanel = pFrame->GetPanel(i);
    if (!pPanel) continue;
    auto* pInfo = dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr());
    // Reset for every panel, so one that has since received a series loses its old caption.
    pPanel->ResetAlternateCaption();
    if (!pPanel->GetSeries(-1) && pInfo && !pInfo->GetSymbol().IsEmpty()) {
      // Without an assignment for the study there is nothing to wait for, and the panel is
      // declared blank on purpose. With one, the symbol's descriptions are listed, if it has a
      // node.
      if (!pAssignment) {
        pPanel->AddAlternateCaption("This is intentionally blank.");
      } else {
        pPanel->AddAlternateCaption("This panel is assigned to:");
        CString strLine;
        strLine.Format("   symbol %s", pInfo->GetSymbol().GetString());
        pPanel->AddAlternateCaption(strLine);
        pPanel->AddAlternateCaption("which maps to:");
        if (CFxSeriesAssignmentNode* pNode = pAssignment->GetNode(pInfo->GetSymbol()))
          for (int n = 0; n < pNode->GetDescriptionCount(); n++)
            pPanel->AddAlternateCaption("   " + pNode->GetDescription(n));
      }
    }
    if (pPanel->m_hWnd) pPanel->Invalidate();
    pPanel->Refresh();
  }
}

void CSeriesTabCtrl::SelectAndShow(int nIndex, int nPlaceMode) {
  if (!m_hWnd) return;
  // Changing the tab drops a shown preview, since it belonged to the previous choice. Selecting
  // the same tab again keeps it.
  if (nIndex != GetCurSel()) {
    SelectTab(nIndex);
    ShowFrame(nullptr);
  }
  if (m_pDesk) m_pDesk->ShowTab(this, nPlaceMode, 1);
}

void CSeriesTabCtrl::ClearSeries() {
  // The tabs and their folder references stay; only the strip's contents and the selection go.
  m_wndStrip.Fill(nullptr, nullptr);
  if (m_hWnd) SelectTab(-1);
}

void CSeriesTabCtrl::Activate(int nPlaceMode) {
  if (m_pDesk) m_pDesk->ShowTab(this, nPlaceMode, 1);
  CMainFrame* pMain = CMainFrame::Get();
  CSeriesChooserDlg* pChooser = pMain ? pMain->m_pSeriesChooser : nullptr;
  // A chooser that is already visible is shown again without taking the activation; a hidden one
  // stays hidden.
  if (pChooser && pChooser->m_hWnd && pChooser->IsWindowVisible()) pChooser->ShowWindow(SW_SHOWNA);
}

void CSeriesTabCtrl::ShowFrame(CFxFrame* pFrame) {
  if (pFrame == m_pShownFrame) return;
  // Null means going back to the tab's own frame: the shown one is hidden and the button offers
  // the preview again. The own frame is not shown here; RefreshTab does that.
  if (!pFrame) {
    if (m_pShownFrame && m_pShownFrame->m_hWnd) m_pShownFrame->ShowWindow(SW_HIDE);
    SetButtonFace(TAB_CMD_PREVIEW, TAB_CMD_PREVIEW);
  } else if (!m_pShownFrame) {
    CFxFolder* pFolder = GetFolder(-1);
    if (CFxFrame* pOwn = pFolder ? pFolder->GetFrame(-1) : nullptr; pOwn && pOwn->m_hWnd) pOwn->ShowWindow(SW_HIDE);
    SetButtonFace(TAB_CMD_PREVIEW, TAB_CMD_PREVIEW_OFF);
  }
  m_pShownFrame = pFrame;
}

bool CSeriesTabCtrl::IsDeskFrame(CFxFrame* pFrame) {
  CPtrArray* pFrames = m_pDesk ? m_pDesk->GetFrames() : nullptr;
  for (int i = 0; pFrames && i < pFrames->GetSize(); i++)
    if (pFrames->GetAt(i) == pFrame) return true;
  return false;
}

void CSeriesTabCtrl::PreviewFolder(CFxFrame* pFrame) {
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CFxFolder* pFolder = pFrame ? pFrame->GetFolder() : nullptr;
  CGLPanel* pPanel = pFrame ? pFrame->GetPanel(-1) : nullptr;
  CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
  CQmScript* pScript = m_pDesk ? m_pDesk->GetScript() : nullptr;
  CWnd* pMain = MainWindow();
  // All parts are checked before anything changes, so an incomplete frame leaves the present
  // display as it was. The preview cannot be previewed itself.
  if (!pStudy || !pFolder || !pSeries || !pScript || !pMain || !m_hWnd || pFrame == m_pPreviewFrame) return;
  // One preview frame is reused for later folders. It is a child of the main window, not of this
  // control, so its rectangle is converted and starts below the header.
  if (!m_pPreviewFrame) {
    CRect rect;
    GetWindowRect(&rect);
    pMain->ScreenToClient(&rect);
    rect.top = std::min(rect.bottom, rect.top + GetHeaderHeight());
    m_pPreviewFrame = new CFxFrame(pFolder);
    if (!m_pPreviewFrame->Create(pMain, rect)) {
      delete m_pPreviewFrame;
      m_pPreviewFrame = nullptr;
      return;
    }
  }
  m_pPreviewFrame->SetFolder(pFolder);
  if (m_pPreviewFolder != pFolder) {
    // The new folder is attached before the old one is released, and the same folder is not
    // counted twice.
    pFolder->Attach();
    if (m_pPreviewFolder) m_pPreviewFolder->Release();
    m_pPreviewFolder = pFolder;
  }
  // A close may have taken the preview out of the desk's frames.
  if (!IsDeskFrame(m_pPreviewFrame)) m_pDesk->AddFrame(m_pPreviewFrame);
  ShowFrame(m_pPreviewFrame);
  int nError = 0;
  CString strBody;
  // The survey protocol is optional. It is loaded before the target panel is fetched, as loading
  // can change the frame's panels.
  if (pScript->GetSurveyNode(nError, pStudy, &strBody)) m_pDesk->LoadProtocol(m_pPreviewFrame, strBody);
  if (CGLPanel* pTarget = m_pPreviewFrame->GetPanel(-1)) {
    auto* pInfo = dynamic_cast<CFxPanelInfo*>(pTarget->GetInfoPtr());
    CGLSeries* pDisplay = pSeries;
    if (pScript->CreateSeries(nError, pTarget, pDisplay, 0, 0) && pDisplay) {
      pTarget->SetSeries(pDisplay);
      // The panel has been given the series by now, so the reference held here is returned. The
      // panel settings follow because they apply to the series just set.
      pDisplay->Release();
      if (pInfo)
        pScript->ApplyPanelSettings(nError, pTarget, nullptr, pInfo->GetSeriesNode(), pInfo->GetSymbol(), FALSE, 0);
    }
  }
  Activate(0);
}

// Tells on which sides the shown frame reaches past its monitor; the tab's own frame is not
// considered. For a monitor from 1920 to 3840, a frame from 1900 to 3860 gives 0x51, one from 1900
// to 3840 gives 0x11, and one that stays inside gives 0.
int CSeriesTabCtrl::GetFrameEdges() {
  CFxFrame* pFrame = m_pShownFrame;
  if (!pFrame || !m_pMonitor || !pFrame->m_hWnd) return 0;
  CRect window;
  pFrame->GetWindowRect(&window);
  const CRect monitor = m_pMonitor->GetRect();
  if (window.IsRectEmpty() || monitor.IsRectEmpty()) return 0;
  const bool bLeft = window.left < monitor.left, bRight = window.right > monitor.right;
  return bLeft && bRight ? 0x51 : (bLeft ? 0x11 : (bRight ? 0x41 : 0));
}

void CSeriesTabCtrl::PlaceStrip(int nPosition) {
  if (!m_hWnd) return;
  // -1 hides the strip, 0 makes it a column at one side and 1 a row under the header. For other
  // values it takes the whole page below the header.
  if (nPosition == -1) {
    m_wndStrip.ShowWindow(SW_HIDE);
    Invalidate();
    return;
  }
  CRect client;
  GetClientRect(&client);
  const int nTop = std::min(int(client.bottom), GetHeaderHeight()), nSize = GetStripSize();
  CRect area(client.left, nTop, client.right, client.bottom);
  if (nPosition == 0) {
    CRect window;
    GetWindowRect(&window);
    // The side follows the control's place on the screen. A control 1000 wide at x = 0 gets the
    // strip at its left edge, one at x = 1000 at its right; with a size of 100 that column starts
    // at 900.
    if (window.left < window.Width() / 2)
      area.right = std::min(area.right, area.left + nSize);
    else
      area.left = std::max(area.left, area.right - nSize);
  } else if (nPosition == 1) {
    area.bottom = std::min(area.bottom, nTop + nSize);
  }
  // Needed each time, because OnSize hides the strip.
  m_wndStrip.ShowWindow(SW_SHOW);
  m_wndStrip.MoveTo(area);
  // MoveTo moves the window without redrawing it, so the frame and all children are invalidated
  // here.
  m_wndStrip.RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  Invalidate();
}

// --- painting -------------------------------------------------------------------------

BOOL CSeriesTabCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CSeriesTabCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int nHeader = std::min(int(client.bottom), GetHeaderHeight());
  // The control paints itself and builds the draw request by hand: a single header over the full
  // width for the selected tab, instead of one item per tab.
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_TAB;
  item.CtlID = UINT(GetDlgCtrlID());
  item.itemID = UINT(GetCurSel());
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = GetCurSel() >= 0 ? ODS_SELECTED : 0;
  item.hwndItem = m_hWnd;
  item.hDC = dc.m_hDC;
  item.rcItem = CRect(client.left, client.top, client.right, client.top + nHeader);
  // GetFolder(-1) would fall back to the first tab, so without a selection null is passed and the
  // header reads "Folder".
  item.itemData = ULONG_PTR(GetCurSel() >= 0 ? GetFolder(-1) : nullptr);
  DrawItem(&item);
  dc.FillSolidRect(client.left, client.top + nHeader, client.Width(), client.Height() - nHeader, RGB(0, 0, 0));
}

CString CSeriesTabCtrl::HeaderText(CFxFolder* pFolder) {
  if (!pFolder) return "Folder";
  CFxStudy* pStudy = pFolder->GetStudy();
  // A folder without a study shows its own text. A study without a header shows its text alone,
  // which avoids a leading colon.
  if (!pStudy) return static_cast<CGLData*>(pFolder)->GetText();
  const CString strText = pStudy->GetText();
  if (pStudy->GetHeader().IsEmpty()) return strText;
  CString strHeader;
  strHeader.Format(" %s: %s", pStudy->GetHeader().GetString(), strText.GetString());
  return strHeader;
}

// Drawn off screen and copied in one block.
void CSeriesTabCtrl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
  if (!lpDrawItemStruct || !lpDrawItemStruct->hDC) return;
  CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
  CRect rect = lpDrawItemStruct->rcItem;
  if (rect.IsRectEmpty()) return;
  const int nState = (lpDrawItemStruct->itemState & ODS_SELECTED) ? 1 : 0;
  const CQmConfig* pConfig = CQmConfig::Get();
  CDC memory;
  memory.CreateCompatibleDC(pDC);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(pDC, rect.Width(), rect.Height());
  CBitmap* pOldBitmap = memory.SelectObject(&bitmap);
  CRect local(0, 0, rect.Width(), rect.Height());
  memory.FillSolidRect(&local, pConfig->GetFolderBkgndColor(nState));
  memory.SetTextColor(pConfig->GetFolderTextColor(nState));
  memory.SetBkMode(TRANSPARENT);
  CFont font;
  const int nFontSize = pConfig->GetFolderFontSize();
  // The size is in tenths of a point, so the fallback of 256 is 25.6 points.
  font.CreatePointFont(nFontSize > 0 ? nFontSize : 256, pConfig->GetFolderFontName(), &memory);
  CFont* pOldFont = memory.SelectObject(&font);
  CRect text = local;
  text.left += 4;
  memory.DrawText(HeaderText(reinterpret_cast<CFxFolder*>(lpDrawItemStruct->itemData)), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // Font and bitmap have to be out of the memory context before their destructors run. The bitmap
  // stays selected longer because the copy below reads from it.
  memory.SelectObject(pOldFont);
  memory.DrawEdge(&local, EDGE_BUMP, BF_RECT);
  pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memory, 0, 0, SRCCOPY);
  memory.SelectObject(pOldBitmap);
}

void CSeriesTabCtrl::OnSize(UINT nType, int cx, int cy) {
  CTabCtrl::OnSize(nType, cx, cy);
  if (CGLToolBar* pBar = GetBar(-1); pBar && pBar->m_hWnd) {
    CRect rect;
    pBar->GetWindowRect(&rect);
    // The bar keeps 2 pixels from the right edge: at a width of 1000, a bar of 300 starts at 698.
    pBar->SetWindowPos(nullptr, cx - rect.Width() - 2, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The strip's area belonged to the old size. It stays hidden, and takes no room in
  // GetDisplayArea, until PlaceStrip is called again.
  if (m_wndStrip.m_hWnd) m_wndStrip.ShowWindow(SW_HIDE);
}

void CSeriesTabCtrl::OnLButtonDblClk(UINT nFlags, CPoint point) {
  CTabCtrl::OnLButtonDblClk(nFlags, point);
  Activate(1);
}

LRESULT CSeriesTabCtrl::OnShowDesk(WPARAM, LPARAM) {
  // -1 refreshes the tab that is selected now, including its strip.
  RefreshTab(-1, TRUE);
  return 0;
}

// --- drag and drop --------------------------------------------------------------------

LRESULT CSeriesTabCtrl::OnDragRegion(WPARAM, LPARAM) { return 1; }

LRESULT CSeriesTabCtrl::OnPullRegion(WPARAM wParam, LPARAM) {
  auto* pIcon = reinterpret_cast<CGLIcon*>(wParam);
  CFxFrame* pFrame = GetActiveFrame();
  // Only a thumbnail of this control's own strip can start a drag, and only with a selected tab
  // that has a study and a frame.
  if (!pIcon || m_wndStrip.FindThumbnail(pIcon->m_hWnd) < 0 || !pFrame || !GetStudy(-1) || GetCurSel() < 0 ||
      m_wndStrip.GetThumbnailCount() == 0)
    return 0;
  CGLRegion* pRegion = pIcon->GetRegion();
  // A temporary icon with the thumbnail's picture and region is dragged, so the thumbnail itself
  // stays in the strip.
  CGLIcon drag(pIcon->GetBitmap());
  if (!drag.CreateIcon(pIcon->GetBitmap(), pRegion ? static_cast<CGLData*>(pRegion)->GetText().GetString() : "",
                       nullptr))
    return 0;
  drag.SetRegion(pRegion);
  CPoint cursor;
  ::GetCursorPos(&cursor);
  pFrame->SetDragMode(1);
  drag.StartDrag(this, cursor);
  // Drag is called until it reports the end, so this handler does not return before the drop.
  // pIcon is not used after the loop, as the strip may have been refilled meanwhile.
  while (drag.Drag(-1)) {
  }
  // The frame may have gone during the drag.
  if (GetActiveFrame() == pFrame) {
    pFrame->SetDragMode(0);
    RelinkFrame(pFrame);
  }
  return 0;
}

void CSeriesTabCtrl::RelinkFrame(CFxFrame* pFrame) {
  if (!pFrame) return;
  // Goes through all panels of the frame and links what each one shows; empty panels are passed
  // over.
  for (int i = 0; i < pFrame->GetPanelCount(); i++)
    if (CGLPanel* pPanel = pFrame->GetPanel(i))
      if (CGLSeries* pSeries = pPanel->GetSeries(-1)) pSeries->Link(nullptr, nullptr, 1035, CGLVector(0, 0, 0), nullptr);
}

LRESULT CSeriesTabCtrl::OnDropRegion(WPARAM wParam, LPARAM lParam) {
  // A non-zero wParam asks for the active frame to be linked again. CSeriesStrip::ShowSeriesIn
  // sends zero.
  if (wParam) RelinkFrame(GetActiveFrame());
  auto* pSeries = reinterpret_cast<CGLData*>(lParam);
  CMainFrame* pMain = CMainFrame::Get();
  CQmDesk* pDesk = pMain ? pMain->GetDesk(-1) : m_pDesk;
  // A series without an owner or a missing desk causes no refill, but the message still counts as
  // handled.
  if (pSeries && pSeries->GetOwner(nullptr) && pDesk)
    if (CSeriesTabCtrlArray* pTabs = pDesk->GetTabControls())
      for (int i = 0; i < pTabs->GetSize(); i++)
        if (CSeriesTabCtrl* pTab = pTabs->GetAt(i); pTab && pTab->GetStrip().m_hWnd)
          pTab->GetStrip().PostMessage(WM_STRIPREFILL, 0, reinterpret_cast<LPARAM>(pTab->GetActiveFrame()));
  return 1;
}
