// The desk's life, its lists and lookups, the protocol operations and the
// images' turn states.
#include "QmDesk.h"

#include <vector>

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxPatient.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "MainFrm.h"
#include "QmPatient.h"
#include "QmScript.h"
#include "QmToolDlg.h"
#include "SeriesTabCtrl.h"

namespace {

// The tool windows every desk makes, in their order.
constexpr unsigned kDeskTools[] = {GL_CMD_LEVEL, GL_CMD_ZOOM,  GL_CMD_GLASS,    GL_CMD_STACK,
                                   GL_CMD_TILE,  GL_CMD_ROTATE, GL_CMD_ANNOTATE, GL_CMD_LINK};

// The rotations that undo an image's turn state (0: none).
constexpr int kUndoTurn[8][2] = {{0, 0}, {3, 0}, {1, 0}, {2, 0}, {1, 4}, {4, 0}, {5, 0}, {3, 4}};

}  // namespace

CQmDesk::CQmDesk(CQmPatient* pPatient) : CQmDesk(pPatient, true) {}

// CreateToolWindow is virtual, but during this constructor the call reaches CQmDesk's own version
// even when a derived desk is being built. A derived desk with its own tool windows therefore
// passes false and creates them in its own constructor.
CQmDesk::CQmDesk(CQmPatient* pPatient, bool bDeskTools) : CGLData(-1), m_pPatient(pPatient) {
  m_rcFrameArea.SetRectEmpty();
  // Without a main window m_pScript stays null, which is why the protocol operations test it
  // first.
  if (CMainFrame* pMain = CMainFrame::Get()) m_pScript = pMain->m_pScript;
  if (bDeskTools)
    for (unsigned nCode : kDeskTools) CreateToolWindow(nCode);
}

CQmDesk::~CQmDesk() {
  DeleteToolWindows();
  // The list holds bare pointers, so emptying it deletes no frame. It is done before the tab
  // controls go, so a frame lookup made while they close finds nothing.
  m_arrFrames.RemoveAll();
  m_arrTabCtrls.RemoveAll();
}

// --- protocol name and node -------------------------------------------------

namespace {

// The study of a frame that is the current frame of the folder of some tab
// control's selected tab (tab 0 when none is selected); null otherwise.
CFxStudy* ShownStudyOf(CSeriesTabCtrlArray& arrTabCtrls, CFxFrame* pFrame) {
  // Needed for more than speed: a folder without a current frame would otherwise compare equal to
  // a null pFrame and hand back its study.
  if (!pFrame) return nullptr;
  for (int i = 0; i < arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = arrTabCtrls.GetAt(i);
    CFxFolder* pFolder = pTabCtrl ? pTabCtrl->GetFolder(-1) : nullptr;
    if (pFolder && pFolder->GetFrame(-1) == pFrame) return pFolder->GetStudy();
  }
  return nullptr;
}

}  // namespace

BOOL CQmDesk::SetStudyProtocol(CFxFrame* pFrame, const char* pszName, const char* pszNode) {
  // The study is looked up through the tab controls and not through pFrame->GetStudy(), so a frame
  // that is not the current one of a selected tab gives FALSE even if it has a study.
  CFxStudy* pStudy = ShownStudyOf(m_arrTabCtrls, pFrame);
  if (!pStudy) return FALSE;
  pStudy->SetNames(pszName, pszNode);
  return TRUE;
}

const char* CQmDesk::GetStudyProtocolName(CFxFrame* pFrame) {
  CFxStudy* pStudy = ShownStudyOf(m_arrTabCtrls, pFrame);
  return pStudy ? pStudy->GetReadableName().GetString() : nullptr;
}

const char* CQmDesk::GetStudyProtocolNode(CFxFrame* pFrame) {
  CFxStudy* pStudy = ShownStudyOf(m_arrTabCtrls, pFrame);
  return pStudy ? pStudy->GetPKName().GetString() : nullptr;
}

// The result is 1 with or without a script, and nError stays local, so a caller can't tell from
// the result whether the protocol was loaded.
int CQmDesk::LoadProtocol(CFxFrame* pFrame, CString strBody) {
  if (!m_pScript) return 1;
  int nError = 0;
  m_pScript->LoadProtocol(nError, this, pFrame, strBody);
  // The layout runs whatever nError holds, so the windows follow any change the script made to the
  // desk.
  Layout(CMainFrame::Get());
  return 1;
}

int CQmDesk::SaveProtocol(CFxFrame* pFrame, CString strName, int nUnused, CProtocolSaveOptions* pOptions) {
  if (!m_pScript) return 1;
  int nError = 0;
  return m_pScript->SaveProtocol(nError, this, pFrame, strName, nUnused, pOptions);
}

int CQmDesk::DeleteProtocol(CFxFrame* pFrame, CString strModality, CStringArray* pCodes) {
  if (!m_pScript) return 1;
  int nError = 0;
  // Both lookups give null for a frame that no selected tab shows; the script then receives empty
  // strings instead of null pointers.
  const char* pszName = GetStudyProtocolName(pFrame);
  const char* pszNode = GetStudyProtocolNode(pFrame);
  return m_pScript->DeleteProtocol(nError, pFrame, strModality, pCodes, pszName ? pszName : "",
                                   pszNode ? pszNode : "");
}

int CQmDesk::SetDefaultProtocol(CFxFrame* pFrame, CString strFirst, CString strSecond, CString strThird) {
  if (!m_pScript) return 1;
  int nError = 0;
  const char* pszName = GetStudyProtocolName(pFrame);
  const char* pszNode = GetStudyProtocolNode(pFrame);
  return m_pScript->SetDefaultProtocol(nError, pFrame, pszName ? pszName : "", pszNode ? pszNode : "", strFirst,
                                       strSecond, strThird);
}

// --- tab controls ----------------------------------------------------------

void CQmDesk::CreateTabControls() {
  CMainFrame* pMain = CMainFrame::Get();
  CGLGlobal* pGlobal = CGLGlobal::Get();
  // The window handle is required because the choice of monitors below depends on the main
  // window's rectangle.
  if (!pMain || !pMain->GetSafeHwnd() || !pGlobal) return;
  // The main window covers the monitor it was made on: a tab control of a
  // monitor outside it would show its studies nowhere. Only when the window
  // covers none (not placed yet) does every monitor get one.
  CRect rectMain;
  pMain->GetWindowRect(&rectMain);
  std::vector<int> covered, all;
  for (int i = 0; i < pGlobal->GetMonitors()->GetSize(); ++i) {
    CGLMonitor* pMonitor = pGlobal->GetMonitor(i);
    if (!pMonitor) continue;
    all.push_back(i);
    // Only a real overlap counts. A window spanning x 0 to 1920 does not cover a monitor that
    // begins at 1920, as the common rectangle would be empty.
    if (CRect common; common.IntersectRect(&pMonitor->GetRect(), &rectMain)) covered.push_back(i);
  }
  for (int i : covered.empty() ? all : covered) {
    // The desk owns the control through m_arrTabCtrls. It is added last, so the desk's lookups
    // don't find it while it is still being created.
    auto* pTabCtrl = new CSeriesTabCtrl(this);
    pTabCtrl->SetMonitor(pGlobal->GetMonitor(i));
    pTabCtrl->Create(i);
    // Open requests name their tab control by this token; the registry
    // lets the desk tell a live one from a gone one.
    if (CSeriesTabTarget* pToken = pTabCtrl->GetTargetToken()) pToken->Register();
    m_arrTabCtrls.Add(pTabCtrl);
  }
}

CSeriesTabCtrlArray* CQmDesk::GetTabControls() { return &m_arrTabCtrls; }

CSeriesTabCtrl* CQmDesk::GetTabControl(int nIndex) { return m_arrTabCtrls.GetAt(nIndex); }

// The first overlap in list order wins, not the largest. With monitors at 0 to 1920 and 1920 to
// 3840 listed in that order, a rectangle from 1900 to 2500 gives the first one's control.
CSeriesTabCtrl* CQmDesk::GetTabControlForRect(CRect rect) {
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    CGLMonitor* pMonitor = pTabCtrl ? pTabCtrl->GetMonitor() : nullptr;
    CRect common;
    if (pMonitor && common.IntersectRect(&pMonitor->GetRect(), &rect)) return pTabCtrl;
  }
  return nullptr;
}

// Only x decides, so a point above or below a monitor still finds its control. Both edges are
// included, and at an x shared by two monitors the earlier control is returned.
CSeriesTabCtrl* CQmDesk::GetTabControlAt(int x, int) {
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    CGLMonitor* pMonitor = pTabCtrl ? pTabCtrl->GetMonitor() : nullptr;
    if (!pMonitor) continue;
    const CRect rect = pMonitor->GetRect();
    if (rect.left <= x && x <= rect.right) return pTabCtrl;
  }
  return nullptr;
}

// --- frames ------------------------------------------------------------------

int CQmDesk::IndexOfFrame(CFxFrame* pFrame) const {
  for (int i = 0; i < m_arrFrames.GetSize(); ++i)
    if (m_arrFrames.GetAt(i) == pFrame) return i;
  return -1;
}

// Either path returns TRUE when the desk has no frame left. Closing the study can take other
// frames with it, while DetachFrame touches this one alone.
BOOL CQmDesk::RemoveFrame(CFxFrame* pFrame) {
  if (!pFrame) return FALSE;
  if (CFxStudy* pStudy = pFrame->GetStudy()) return CloseStudy(pStudy);
  return DetachFrame(pFrame);
}

BOOL CQmDesk::DetachFrame(CFxFrame* pFrame) {
  if (!pFrame) return FALSE;
  // AddFrame does not check for duplicates, so the frame may be listed more than once. The search
  // restarts after each removal because the later indexes have shifted.
  for (int i = IndexOfFrame(pFrame); i >= 0; i = IndexOfFrame(pFrame)) m_arrFrames.RemoveAt(i);
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (pTabCtrl && pTabCtrl->GetSafeHwnd()) pTabCtrl->ForgetFrame(pFrame);
  }
  // Frames belong to their folders and may be deleted after this call, so the desk must not keep a
  // pointer to one it has let go.
  if (m_pGallery == pFrame) m_pGallery = nullptr;
  if (m_pActiveFrame == pFrame) m_pActiveFrame = nullptr;
  return m_arrFrames.GetSize() == 0;
}

void CQmDesk::RedrawFrames() {
  // Lock and Unlock must stay paired, so the loop skips unsuitable frames instead of returning
  // early.
  Lock();
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (pFrame && pFrame->GetSafeHwnd() && pFrame->IsWindowVisible() && pFrame->IsWindowEnabled()) pFrame->Refresh();
  }
  Unlock();
}

// The frame is stored without checking that it is listed. DetachFrame clears the pointer again
// when that frame leaves the desk.
void CQmDesk::SetActiveFrame(CFxFrame* pFrame) { m_pActiveFrame = pFrame; }

CFxFrame* CQmDesk::FindFrame(CFxStudy* pStudy) {
  if (!pStudy && m_pPatient) pStudy = m_pPatient->GetStudy(m_pPatient->GetStudies()->GetCurrentIndex());
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (!pFrame || pFrame->GetStudy() != pStudy) continue;
    // A preview frame can belong to the same study, so each candidate is compared with every tab
    // control's preview before it is accepted; the search then goes on to the study's next frame.
    bool bPreview = false;
    for (int j = 0; j < m_arrTabCtrls.GetSize() && !bPreview; ++j)
      bPreview = m_arrTabCtrls.GetAt(j) && m_arrTabCtrls.GetAt(j)->GetPreviewFrame() == pFrame;
    if (!bPreview) return pFrame;
  }
  return nullptr;
}

CFxFrame* CQmDesk::GetActiveFrame() { return m_pActiveFrame; }

CFxFrame* CQmDesk::GetFrame(int nIndex) {
  return nIndex >= 0 && nIndex < m_arrFrames.GetSize() ? static_cast<CFxFrame*>(m_arrFrames.GetAt(nIndex)) : nullptr;
}

// Frames are tried in list order, not in their stacking order on the screen, so where two overlap
// the one added earlier is returned. Hidden and disabled frames are passed over.
CFxFrame* CQmDesk::GetFrameAt(int x, int y) {
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (!pFrame || !pFrame->GetSafeHwnd() || !pFrame->IsWindowVisible() || !pFrame->IsWindowEnabled()) continue;
    CRect rect;
    pFrame->GetWindowRect(&rect);
    // PtInRect leaves out the right and bottom edges: a frame spanning x 0 to 800 contains 799 but
    // not 800.
    if (rect.PtInRect(CPoint(x, y))) return pFrame;
  }
  return nullptr;
}

CPtrArray* CQmDesk::GetFrames() { return &m_arrFrames; }

int CQmDesk::GetFrameCount() { return m_arrFrames.GetSize(); }

// Returns the new entry's index, or -1 for null. The desk only lists the frame and does not take
// ownership.
int CQmDesk::AddFrame(CFxFrame* pFrame) { return pFrame ? m_arrFrames.Add(pFrame) : -1; }

// The study's first listed frame answers. Unlike FindFrame, this does not skip preview frames.
CFxSeriesAssignment* CQmDesk::GetSeriesAssignment(CFxStudy* pStudy) {
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (pFrame && pFrame->GetStudy() == pStudy) return pFrame->GetSeriesAssignment();
  }
  return nullptr;
}

CGLArray* CQmDesk::GetDelayedPlacement(CFxStudy* pStudy) {
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (pFrame && pFrame->GetStudy() == pStudy) return pFrame->GetDelayedPlacement();
  }
  return nullptr;
}

// --- palette and mouse ---------------------------------------------------------

void CQmDesk::OnPaletteChanged(CWnd* pFocusWnd) {
  Lock();
  // WM_PALETTECHANGED carries the window that caused the change, which lets a receiver recognise
  // its own change and not answer it with another.
  const WPARAM wParam = reinterpret_cast<WPARAM>(pFocusWnd ? pFocusWnd->GetSafeHwnd() : nullptr);
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    // Posted, not sent, so the frames handle it later from the message queue and not inside this
    // locked loop. Hidden frames get it too, unlike in RedrawFrames.
    if (pFrame && pFrame->GetSafeHwnd()) pFrame->PostMessage(WM_PALETTECHANGED, wParam, 0);
  }
  Unlock();
}

void CQmDesk::OnQueryNewPalette() {
  Lock();
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    // As the message is posted, no frame's answer comes back to the caller.
    if (pFrame && pFrame->GetSafeHwnd()) pFrame->PostMessage(WM_QUERYNEWPALETTE, 0, 0);
  }
  Unlock();
}

void CQmDesk::OnMouseDown(int, int, UINT) {}

// --- turn states -----------------------------------------------------------------

void CQmDesk::ApplyTurnStates(CFxFrame* pFrame) {
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  if (!pStudy) return;
  // Walks every series of the study, including those not on screen at the moment.
  for (int s = 0; s < pStudy->GetSeriesCount(); ++s) {
    CFxSeries* pSeries = pStudy->GetSeries(s);
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    if (!pImages) continue;
    for (int i = 0; i < pImages->GetSize(); ++i) {
      auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
      if (!pImage) continue;
      const int nState = pImage->GetTurnState();
      // Keeps the index inside kUndoTurn's eight rows; state 0 has nothing to undo.
      if (nState < 1 || nState > 7) continue;
      // The codes run in table order and a 0 is skipped: state 4 rotates by code 1 and then 4,
      // state 5 by code 4 alone. The state was read once beforehand, so the first rotation can't
      // change which row is used.
      for (int nCode : kUndoTurn[nState])
        if (nCode) pImage->Rotate(nCode, CGLVector(0, 0, 0));
    }
  }
}

BOOL CQmDesk::IsCurrentDesk() {
  CMainFrame* pMain = CMainFrame::Get();
  return pMain && pMain->GetDesk(-1) == this;
}
