// Loading a protocol body into a frame: placement symbols, the read-only
// flag, the study's prior rule, and the panels on the monitors.
#include "CfItem.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "FxPanelInfo.h"
#include "FxSeriesAssignment.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "PriorRule.h"
#include "QmScript.h"
#include "QmScriptStore.h"

#include <algorithm>

using namespace qmscript;

namespace {

// The "Node" values of the node's children, upper case, in store order.
void ReadUpperList(const CString& strNode, CStringArray& arrValues) {
  // A child without a "Node" value still adds an empty entry, so the list is as long as the node
  // has children.
  arrValues.RemoveAll();
  CStringArray arrChildren;
  Config()->GetNodeList(strNode, nullptr, arrChildren);
  for (int i = 0; i < arrChildren.GetSize(); ++i) {
    CString strValue = Config()->GetValue(arrChildren[i], "Node", "");
    arrValues.Add(strValue.MakeUpper());
  }
}

// Reads one panel node into the panel's settings and the panel's layout.
void ReadPanelSettings(const CString& strNode, CGLPanel* pPanel, CFxPanelInfo* pInfo,
                       const CFxSeriesAssignment* pAssignment) {
  CFxConfig* pConfig = Config();
  pInfo->SetSeriesNode(Join(strNode, "Series"));
  pInfo->SetGlbRect(pConfig->GetRect(strNode, nullptr, "Rect", CRect(0, 0, 0, 0)));
  // A missing type reads as 0. ApplyPanelSettings builds a new display only for a type above 0, so
  // with 0 the given display itself goes into the panel.
  pInfo->SetSeriesType(pConfig->GetIndex(strNode, nullptr, "Type", 0));
  pPanel->SetLayout(pConfig->GetSize(strNode, nullptr, "Layout", CSize(0, 0)));
  pInfo->SetZoom(pConfig->GetIndex(strNode, nullptr, "Zoom", 0));
  pInfo->SetTurnState(pConfig->GetIndex(strNode, nullptr, "Rotation", 0));
  const CSize offset = pConfig->GetSize(strNode, nullptr, "Offset", CSize(0, 0));
  pInfo->SetShift(CPoint(offset.cx, offset.cy));
  // The pair is low then high: "-160,240" gives a minimum of -160 and a maximum of 240. A missing
  // entry gives 0 and 0, which ApplyZoomAndLevel treats as no stored window.
  const CSize level = pConfig->GetSize(strNode, nullptr, "Level", CSize(0, 0));
  pInfo->SetMinValue(level.cx);
  pInfo->SetMaxValue(level.cy);

  CStringArray arrPlacements;
  arrPlacements.Copy(pInfo->GetPlacements());
  CStringArray arrChildren;
  pConfig->GetNodeList(Join(strNode, "Placements"), nullptr, arrChildren);
  for (int i = 0; i < arrChildren.GetSize(); ++i) arrPlacements.Add(pConfig->GetValue(arrChildren[i], "Node", ""));
  pInfo->SetPlacements(arrPlacements);

  const CString strSymbol = pConfig->GetValue(strNode, "Symbol", "");
  // A symbol the assignment does not know is blanked, which turns the panel into an unclaimed one
  // open to series without a claim. LoadSymbols must therefore have run for this body first.
  const bool bKnown = pAssignment && !strSymbol.IsEmpty() && pAssignment->GetSymbol(strSymbol) >= 0;
  pInfo->SetSymbol(bKnown ? static_cast<const char*>(strSymbol) : "");
}

// The frame's panel at the index, or a new one added to the frame; its
// settings record made when it has none.
CGLPanel* PanelAt(CFxFrame* pFrame, int nIndex) {
  CGLPanel* pPanel = nIndex < pFrame->GetPanelCount() ? pFrame->GetPanel(nIndex) : nullptr;
  if (!pPanel) pPanel = pFrame->AddPanel(nullptr, CRect(0, 0, 0, 0));
  // LoadProtocol uses the settings record without a null check, so a panel returned from here must
  // carry one. An info object of another type is replaced.
  if (pPanel && !dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr())) pPanel->SetInfoPtr(new CFxPanelInfo);
  return pPanel;
}

}  // namespace

// Adds to what the assignment already holds and removes nothing from it.
void CQmScript::LoadSymbols(const CString& strBody, CFxSeriesAssignment* pAssignment) {
  if (!pAssignment) return;
  CStringArray arrSeries;
  Config()->GetNodeList(Join(strBody, "Series"), nullptr, arrSeries);
  for (int i = 0; i < arrSeries.GetSize(); ++i) {
    const CString strSymbol = Config()->GetValue(arrSeries[i], "Symbol", "");
    CStringArray arrPlacements;
    Config()->GetNodeList(Join(arrSeries[i], "Placements"), nullptr, arrPlacements);
    // Skipped before AddSymbol, so a symbol without placements does not become known through this
    // body, and ReadPanelSettings may then blank it on the panels that name it.
    if (arrPlacements.GetSize() == 0) continue;
    const int nNode = pAssignment->AddSymbol(strSymbol);
    for (int j = 0; j < arrPlacements.GetSize(); ++j)
      pAssignment->AddDescription(nNode, Config()->GetValue(arrPlacements[j], "Description", ""));
  }
}

void CQmScript::LoadPriorRule(const CString& strBody, CFxStudyInfo* pInfo) {
  if (!pInfo) return;
  CFxConfig* pConfig = Config();
  const CString strPrior = Join(strBody, "Prior");
  // A body without a "Prior" node reads as 0 here, so loading such a protocol also drops the rule
  // left by the one before.
  if (pConfig->GetIndex(strPrior, nullptr, "Load", 0) == 0) {
    pInfo->SetAuxInfo(nullptr);
    return;
  }
  // A rule that is already there is kept and overwritten in place. Its lists are therefore emptied
  // before they are read, or entries of the previous protocol would remain.
  auto* pRule = dynamic_cast<CPriorRule*>(pInfo->GetAuxInfo());
  if (!pRule) {
    pRule = new CPriorRule;
    pInfo->SetAuxInfo(pRule);
  }
  pRule->m_nCount = pConfig->GetIndex(strPrior, nullptr, "Count", 0);
  pRule->m_nUseDateLimit = pConfig->GetIndex(strPrior, nullptr, "UseDateLimit", 0);
  COleDateTime date;
  const CString strDate = pConfig->GetValue(strPrior, "DateLimit", "");
  // An empty or unreadable date becomes a default COleDateTime, so the rule does not carry the
  // result of a failed parse.
  if (strDate.IsEmpty() || !date.ParseDateTime(strDate, VAR_DATEVALUEONLY)) date = COleDateTime();
  pRule->m_dateLimit = date;
  pRule->m_nAllModality = pConfig->GetIndex(strPrior, nullptr, "AllModality", 0);
  pRule->m_arrModalities.RemoveAll();
  // The list also stays empty when the flag is set, so an empty list alone does not tell "all"
  // from "none named". Readers have to look at the flag first. The procedures below work the same
  // way.
  if (pRule->m_nAllModality == 0) ReadUpperList(Join(strPrior, "Modality"), pRule->m_arrModalities);
  pRule->m_nAllProcedure = pConfig->GetIndex(strPrior, nullptr, "AllProcedure", 0);
  pRule->m_arrProcedures.RemoveAll();
  if (pRule->m_nAllProcedure == 0) ReadUpperList(Join(strPrior, "Procedure"), pRule->m_arrProcedures);
  pRule->m_nIgnoreUnreported = pConfig->GetIndex(strPrior, nullptr, "IgnoreUnreported", 0);
  pRule->m_nIncludeSameDay = pConfig->GetIndex(strPrior, nullptr, "IncludeSameDay", 0);
}

// Loads the symbols and the study's rule, then fits the frame's panels to the body's entries,
// clears them and places the study's series. The order matters, as each step relies on the one
// before.
BOOL CQmScript::LoadProtocol(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CString strBody) {
  if (!pDesk || !pFrame) return 0;
  CFxStudy* pStudy = pFrame->GetStudy();
  // The frame keeps the series assignment of the study it shows.
  CFxSeriesAssignment* pAssignment = StudyAssignment(pDesk, pFrame);
  LoadSymbols(strBody, pAssignment);
  // The flag is kept on the script and not on the frame, so the next protocol loaded replaces it,
  // whichever frame that one is for.
  SetReadOnly(Config()->GetIndex(strBody, nullptr, "ReadOnly", 0));
  LoadPriorRule(strBody, pStudy ? pStudy->GetInfo() : nullptr);

  CGLGlobal* pGlobal = CGLGlobal::Get();
  int nBase = -1;
  CGLMonitor* pBaseMonitor = nullptr;
  if (!pGlobal || !pGlobal->GetMonitor(pFrame, nBase, pBaseMonitor)) nBase = -1;
  // A frame not laid out yet covers no monitor: its panels count from the
  // monitor it was given, else from the first (a panel without a monitor is
  // never shown).
  if (nBase < 0 && pGlobal) nBase = std::max(pFrame->GetMonitorIndex(), 0);

  const CString strEntry = Join(strBody, "Entry");
  pFrame->SetLayoutInfo(strEntry);
  CStringArray arrMonitors;
  Config()->GetNodeList(strEntry, nullptr, arrMonitors);
  // With no monitor nodes the entry node stands in for one. It has no children either, so the loop
  // below runs once and sets up a single panel.
  if (arrMonitors.GetSize() == 0) arrMonitors.Add(strEntry);
  const int nMonitorCount = pGlobal ? pGlobal->GetMonitors()->GetSize() : 1;
  // Layout monitors beyond those present are left out: a body for three monitors on a system with
  // two uses its first two, and the panels of the third are not made.
  const int nUsed = std::min<int>(nMonitorCount, arrMonitors.GetSize());

  // Runs on across monitors, so panels are reused in frame order. With 2 entries on the first
  // monitor and 3 on the second, they take frame panels 0 to 1 and 2 to 4.
  int nCounter = 0;
  for (int i = 0; i < nUsed; ++i) {
    CStringArray arrPanels;
    Config()->GetNodeList(arrMonitors[i], nullptr, arrPanels);
    const int nPanels = std::max<int>(1, arrPanels.GetSize());
    for (int j = 0; j < nPanels; ++j) {
      CGLPanel* pPanel = PanelAt(pFrame, nCounter++);
      if (!pPanel) continue;
      auto* pInfo = dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr());
      if (arrPanels.GetSize() > 0) ReadPanelSettings(arrPanels[j], pPanel, pInfo, pAssignment);
      // Without panel entries the panel keeps its place; a new one that has
      // none yet takes the whole frame.
      else if (pInfo->GetGlbRect().IsRectEmpty()) pInfo->SetGlbRect(CRect(0, 0, 1000000, 1000000));
      pPanel->SetGlbRect(pInfo->GetGlbRect());
      // Layout monitors follow the frame's own: with a base of 1, the second layout monitor is
      // monitor 2.
      pPanel->SetMonitor(pGlobal && nBase + i >= 0 ? pGlobal->GetMonitor(nBase + i) : nullptr);
    }
  }
  // Surplus panels are hidden and not removed. IsFree turns hidden panels down, so no series is
  // placed in them.
  for (int k = nCounter; k < pFrame->GetPanelCount(); ++k)
    if (CGLPanel* pPanel = pFrame->GetPanel(k)) pPanel->Hide();
  // Must come before the placement below, because IsFree accepts a panel only when it shows
  // nothing.
  for (int k = 0; k < pFrame->GetPanelCount(); ++k)
    if (CGLPanel* pPanel = pFrame->GetPanel(k)) pPanel->SetSeries(nullptr);

  CRect rect;
  if (pFrame->GetSafeHwnd()) {
    pFrame->GetWindowRect(&rect);
    // Done after the rectangles and monitors are set and before series are placed, since
    // MonitorsSpanned measures the panels' windows during placement.
    pFrame->Resize(rect.Width(), rect.Height());
  }
  // A null study stands for the frame's own. The result is not looked at, so a frame without a
  // study still counts as loaded.
  PlaceStudyInFrame(nError, pDesk, pFrame, nullptr);
  return 1;
}
