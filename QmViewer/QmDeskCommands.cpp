// The desk's tool commands that need no tool window: the context bar's
// keywords and default bar, and the main toolbar's command states.
#include "QmDesk.h"

#include "FxConfig.h"
#include "FxFrame.h"
#include "FxStudy.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLToolBar.h"

#include <cstring>
#include <set>

namespace {

// The context bar's keywords and their codes, in the order they are tried.
struct Keyword {
  // Entries are compared character for character, so new keywords must be written in upper case:
  // CreateToolBar upper-cases configured words before looking them up.
  const char* pszKeyword;
  int nCode;
};
constexpr Keyword kKeywords[] = {
    {"GL_CMD_LEVEL", GL_CMD_LEVEL},   {"GL_CMD_ZOOM", GL_CMD_ZOOM},         {"GL_CMD_STACK", GL_CMD_STACK},
    {"GL_CMD_TILE", GL_CMD_TILE},     {"GL_CMD_GLASS", GL_CMD_GLASS},       {"GL_CMD_ROTATE", GL_CMD_ROTATE},
    {"GL_CMD_ANNOTATE", GL_CMD_ANNOTATE}, {"GL_CMD_PRINT", GL_CMD_PRINT},   {"GL_CMD_SEND", GL_CMD_SEND},
    {"GL_CMD_LINK", GL_CMD_LINK},     {"GL_CMD_SELECT", GL_CMD_SELECT},     {"GL_CMD_3D", GL_CMD_3D},
    {"GL_CMD_NM_TOOL", GL_CMD_NM_TOOL},
};

constexpr int kContextStyle = 3200;

// IsWindowVisible also looks at the parent windows, so a frame inside a hidden main window counts
// as not shown. The null and handle tests must stay in front of the window calls.
bool IsShownAndEnabled(CWnd* pWnd) {
  return pWnd && pWnd->GetSafeHwnd() && pWnd->IsWindowVisible() && pWnd->IsWindowEnabled();
}

}  // namespace

// An index of -1 starts the search at the first monitor, and one step is enough here. Layout calls
// the same overload repeatedly with the index it got back, to walk over every monitor a rectangle
// meets.
CGLMonitor* CQmDesk::FirstMonitorMeeting(CRect rect) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  return pGlobal && pGlobal->GetMonitor(rect, nIndex, pMonitor) ? pMonitor : nullptr;
}

// Null and unknown keywords give 0, which CreateToolBar takes as no command; a table entry with
// code 0 could therefore never reach the bar.
int QmDeskCommandOfKeyword(const char* pszKeyword) {
  if (!pszKeyword) return 0;
  for (const Keyword& keyword : kKeywords)
    if (strcmp(keyword.pszKeyword, pszKeyword) == 0) return keyword.nCode;
  return 0;
}

// --- the image context bar ---------------------------------------------------------

void CQmDesk::CreateToolBar(CGLToolBar* pBar, CPoint, unsigned&) {
  CFxConfig* pConfig = CFxConfig::Get();
  if (!pBar || !pConfig) return;
  CStringArray arrNodes;
  pConfig->GetNodeList("System`ContextMenu`Entry", nullptr, arrNodes);
  // A configured entry list replaces the default bar entirely, even when none of its keywords is
  // known: the return below is taken whenever the list has nodes.
  if (arrNodes.GetSize() > 0) {
    std::set<int> used;
    for (int i = 0; i < arrNodes.GetSize(); ++i) {
      CString strKeyword = pConfig->GetValue(arrNodes[i], "Node", "");
      strKeyword.MakeUpper();
      const int nCode = QmDeskCommandOfKeyword(strKeyword);
      // The insertion fails for a code already used, so a keyword listed twice gives one item, at
      // its first position.
      if (nCode && used.insert(nCode).second) pBar->AddItem(nCode, 0, kContextStyle);
    }
    return;
  }
  for (int nCode : {GL_CMD_SELECT, GL_CMD_ANNOTATE, GL_CMD_LEVEL, GL_CMD_ZOOM, GL_CMD_ROTATE, GL_CMD_TILE, GL_CMD_STACK})
    pBar->AddItem(nCode, 0, kContextStyle);
  CFxStudy* pStudy = m_pActiveFrame ? m_pActiveFrame->GetStudy() : nullptr;
  // Only the first two characters count, so a longer modality text that begins with US passes too.
  // Without an active frame, study or study information the test is false and the glass item gets
  // 1.
  const bool bUltrasound =
      pStudy && pStudy->GetInfo() && pStudy->GetInfo()->GetModality().Left(2) == "US";
  pBar->AddItem(GL_CMD_GLASS, bUltrasound ? 0 : 1, kContextStyle);
  for (int nCode : {GL_CMD_PRINT, GL_CMD_SEND, GL_CMD_LINK, GL_CMD_3D}) pBar->AddItem(nCode, 0, kContextStyle);
  if (CGLConfig::Get().GetIsNMToolEnabled()) pBar->AddItem(GL_CMD_NM_TOOL, 0, kContextStyle);
  // This comes after the loop that adds the send item, so there is an item to enable or disable.
  pBar->Enable(GL_CMD_SEND, pConfig->GetSendEnabled());
}

// --- command states ----------------------------------------------------------------

int CQmDesk::GetCommandState(unsigned nId, CRect rect) {
  switch (nId) {
    case 1: return IsToolActive(GL_CMD_ZOOM, rect);
    // This state is a number of frames, not a tool's flags, and the rectangle plays no part in it.
    case 3: return GetFrameCount();
    case 4: return IsToolActive(GL_CMD_PAN_STATE, rect);
    case 5: return IsToolActive(GL_CMD_ANNOTATE, rect);
    case 7: return IsToolActive(GL_CMD_LEVEL, rect);
    case 8: return IsToolActive(GL_CMD_STACK, rect);
    case 9: return IsToolActive(GL_CMD_GLASS, rect);
    case 14: return IsToolActive(GL_CMD_LINK, rect);
    case 52: return PageState(GL_CMD_NEXT_PAGE, rect);
    case 53: return PageState(GL_CMD_PREVIOUS_PAGE, rect);
    // Six ids share the full-size state; 64 lies among them but has its own case below.
    case 54:
    case 60:
    case 61:
    case 62:
    case 63:
    case 65: return IsToolActive(GL_CMD_FULL_SIZE_VIEW, rect);
    case 55: return IsToolActive(GL_CMD_STACK_VIEW, rect);
    case 56: return IsToolActive(GL_CMD_TILE_VIEW, rect);
    case 57: return IsToolActive(GL_CMD_COPY_TO_GALLERY, rect);
    case 64: return IsToolActive(GL_CMD_REORDER_IMAGES, rect);
    default: return 0;
  }
}

int CQmDesk::IsToolActive(unsigned nCode, CRect rect) {
  CGLMonitor* pMonitor = FirstMonitorMeeting(rect);
  if (!pMonitor) return 0;
  int nActive = 0;
  for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    if (!IsShownAndEnabled(pFrame)) continue;
    CRect frame, common;
    pFrame->GetWindowRect(&frame);
    // The rectangle passed in only picks the monitor; a frame counts when it meets any part of
    // that monitor. Results are joined bit by bit, so two frames answering 1 and 2 give 3.
    if (common.IntersectRect(&frame, &pMonitor->GetRect())) nActive |= pFrame->IsToolActive(static_cast<int>(nCode));
  }
  return nActive;
}

int CQmDesk::PageState(unsigned nCode, CRect rect) {
  // The rectangle only has to meet some monitor; the answer then comes from the active frame,
  // wherever it stands.
  if (!FirstMonitorMeeting(rect) || !IsShownAndEnabled(m_pActiveFrame)) return 0;
  for (int i = 0; i < m_pActiveFrame->GetPanelCount(); ++i) {
    CGLPanel* pPanel = m_pActiveFrame->GetPanel(i);
    CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    if (!pImages) continue;
    for (int k = 0; k < pImages->GetSize(); ++k) {
      auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(k));
      // Either bit of the mask, 0x2000 or 0x4000, is enough. The first such image decides: its
      // series answers and later panels are not asked.
      if (pImage && (pImage->GetFrameMode() & 0x6000)) return pSeries->IsToolActive(static_cast<int>(nCode));
    }
  }
  return 0;
}
