// Writing a frame's panels into a protocol body: per monitor and panel the
// layout, rectangle and type, and as chosen the zoom and panning, the turn
// state, the window and the placement symbols with their descriptions.
#include "CfItem.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "FxPanelInfo.h"
#include "FxSeriesAssignment.h"
#include "FxSeriesInfo.h"
#include "GLBuffer.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "ProtocolSaveOptions.h"
#include "QmScript.h"
#include "QmScriptStore.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>

using namespace qmscript;

namespace {

using UpperSet = std::set<std::string>;

// Works on its own copy, so the caller's text keeps its case. The sets in this part of the code
// are keyed by this form, so symbols, descriptions and node paths compare without regard to case.
std::string Upper(CString strText) { return std::string(strText.MakeUpper()); }

// Gives the "a,b" text that the loader reads back with GetSize: a layout of 2 columns and 3 rows
// becomes "2,3".
CString Pair(int nFirst, int nSecond) {
  CString strValue;
  strValue.Format("%d,%d", nFirst, nSecond);
  return strValue;
}

// The frame's written panels: the lowest and highest monitor index not
// below 0 among its panels.
bool MonitorRange(CFxFrame* pFrame, int& nLowest, int& nHighest) {
  // These starting values let the first valid index set both bounds. When no panel has a monitor,
  // nLowest stays at INT_MAX, so the caller must not use it after a false result.
  nLowest = INT_MAX;
  nHighest = -1;
  for (int i = 0; i < pFrame->GetPanelCount(); ++i) {
    CGLPanel* pPanel = pFrame->GetPanel(i);
    const int nIndex = pPanel ? pPanel->GetMonitorIndex() : -1;
    if (nIndex < 0) continue;
    nLowest = std::min(nLowest, nIndex);
    nHighest = std::max(nHighest, nIndex);
  }
  return nHighest >= 0;
}

// An option that is off leaves the matching entries of an overwritten body as they were. With the
// option on, a panel without a display gets neutral values instead of keeping old ones.
void WriteView(const CString& strNode, CGLSeries* pDisplay, const CProtocolSaveOptions& options) {
  CGLToken* pToken = pDisplay ? pDisplay->GetToken(0) : nullptr;
  if (options.m_nRememberZoomPan) {
    // Stored as a whole percentage with the rest cut off: a zoom of 1.5 is written as 150, and
    // ApplyZoomAndLevel multiplies it by 0.01 again.
    WriteInt(strNode, "Zoom", pToken ? static_cast<int>(pToken->GetZoom() * 100) : 100);
    const CPoint shift = pToken ? pToken->GetShift() : CPoint(0, 0);
    Write(strNode, "Offset", Pair(shift.x, shift.y));
  }
  if (options.m_nRememberRotation) {
    CGLBuffer* pImage = pDisplay ? pDisplay->GetBuffer(0, -1) : nullptr;
    WriteInt(strNode, "Rotation", pImage ? pImage->GetTurnState() : 0);
  }
  if (options.m_nRememberLevel) {
    CGLBuffer* pLut = pToken ? pToken->GetBuffer(4, -1) : nullptr;
    // Without a lookup table "0,0" is written, which ApplyZoomAndLevel takes as no stored window.
    Write(strNode, "Level",
          pLut ? Pair(static_cast<int>(pLut->GetMinValue()), static_cast<int>(pLut->GetMaxValue())) : Pair(0, 0));
  }
}

// The body's series nodes whose symbol the assignment no longer has are
// removed, once per save, when the two sets of symbols differ.
void PruneSeriesNodes(const CString& strSeriesRoot, const CFxSeriesAssignment& assignment) {
  UpperSet stored;
  UpperSet known;
  CStringArray arrSeries;
  Config()->GetNodeList(strSeriesRoot, nullptr, arrSeries);
  for (int i = 0; i < arrSeries.GetSize(); ++i) {
    const CString strSymbol = Config()->GetValue(arrSeries[i], "Symbol", "");
    // Nodes without a symbol enter neither set and are skipped again below, so pruning leaves them
    // in place.
    if (!strSymbol.IsEmpty()) stored.insert(Upper(strSymbol));
  }
  for (int i = 0; i < assignment.GetSize(); ++i) {
    const char* pszSymbol = assignment.GetSymbol(i);
    if (pszSymbol && *pszSymbol) known.insert(Upper(pszSymbol));
  }
  // With stored symbols A and B and known symbols B and C, the loop below deletes the node of A.
  // The missing node of C is left for SeriesNodeOf to make.
  if (stored == known) return;
  for (int i = 0; i < arrSeries.GetSize(); ++i) {
    const CString strSymbol = Config()->GetValue(arrSeries[i], "Symbol", "");
    if (!strSymbol.IsEmpty() && known.count(Upper(strSymbol)) == 0) Config()->DeleteNode(arrSeries[i], -1);
  }
}

// The series node of the symbol, or a new one that carries it.
CString SeriesNodeOf(const CString& strSeriesRoot, const CString& strSymbol) {
  CStringArray arrSeries;
  Config()->GetNodeList(strSeriesRoot, nullptr, arrSeries);
  if (!strSymbol.IsEmpty())
    for (int i = 0; i < arrSeries.GetSize(); ++i)
      if (Upper(Config()->GetValue(arrSeries[i], "Symbol", "")) == Upper(strSymbol)) return arrSeries[i];
  // The node's name is unrelated to the symbol. A panel and its series node are tied by their
  // equal "Symbol" values, not by their paths.
  const CString strNode = Join(strSeriesRoot, MakeUniqueName());
  Write(strNode, "Symbol", strSymbol);
  return strNode;
}

// Brings the series node's placements to the wanted descriptions.
void WritePlacements(const CString& strPanelNode, const CString& strSeriesNode, const CStringArray& arrWanted) {
  UpperSet wanted;
  for (int i = 0; i < arrWanted.GetSize(); ++i) wanted.insert(Upper(arrWanted[i]));
  UpperSet stored;
  CStringArray arrPlacements;
  const CString strPlacements = Join(strSeriesNode, "Placements");
  Config()->GetNodeList(strPlacements, nullptr, arrPlacements);
  for (int i = 0; i < arrPlacements.GetSize(); ++i) {
    const CString strDescription = Config()->GetValue(arrPlacements[i], "Description", "");
    if (!strDescription.IsEmpty()) stored.insert(Upper(strDescription));
  }
  // Equal sets write nothing, so placement nodes keep their generated names when a protocol is
  // saved again unchanged.
  if (stored != wanted) {
    for (int i = 0; i < arrPlacements.GetSize(); ++i)
      if (wanted.count(Upper(Config()->GetValue(arrPlacements[i], "Description", ""))) == 0)
        Config()->DeleteLeaf(arrPlacements[i], "Description", -1);
    // Starting from the stored set skips what is already there, and the failed insert also drops
    // repeats within the list. With A and B stored and B, C, c wanted, A is deleted above, B is
    // skipped, C is written and c is skipped.
    UpperSet written = stored;
    for (int i = 0; i < arrWanted.GetSize(); ++i) {
      if (!written.insert(Upper(arrWanted[i])).second) continue;
      Write(Join(strPlacements, MakeUniqueName()), "Description", arrWanted[i]);
    }
  }
  // With no description left the symbol would claim nothing, so it is taken off both nodes,
  // including the one SaveFrame has just written to the panel node.
  if (wanted.empty()) {
    Config()->DeleteLeaf(strPanelNode, "Symbol", -1);
    Config()->DeleteLeaf(strSeriesNode, "Symbol", -1);
  }
}

// Removes the monitor and panel nodes of the layout that this save did not
// write, so that an overwritten protocol keeps no panels the frame lost.
void RemoveUnwritten(const CString& strEntry, const UpperSet& written) {
  CStringArray arrMonitors;
  Config()->GetNodeList(strEntry, nullptr, arrMonitors);
  for (int i = 0; i < arrMonitors.GetSize(); ++i) {
    CStringArray arrPanels;
    Config()->GetNodeList(arrMonitors[i], nullptr, arrPanels);
    for (int j = 0; j < arrPanels.GetSize(); ++j)
      if (written.count(Upper(arrPanels[j])) == 0) Config()->DeleteNode(arrPanels[j], -1);
  }
}

}  // namespace

// Walks the monitors from lowest to highest and the panels in their display order, writes one node
// for each panel, then removes the panel nodes that were not written. A caller that needs the
// body's path must pass one in, as a path made here is not handed back.
void CQmScript::SaveFrame(int&, CQmDesk* pDesk, CFxFrame* pFrame, CString strBody, int, CProtocolSaveOptions* pOptions) {
  if (!pFrame || !pOptions) return;
  if (strBody.IsEmpty()) strBody = Join(kPanelRoot, MakeUniqueName());
  int nLowest = 0;
  int nHighest = -1;
  // Returning before the first write matters: going on with no panels would make RemoveUnwritten
  // empty an existing layout.
  if (!MonitorRange(pFrame, nLowest, nHighest)) return;
  CFxSeriesAssignment* pAssignment = StudyAssignment(pDesk, pFrame);
  const CString strSeriesRoot = Join(strBody, "Series");
  bool bPruned = false;
  UpperSet written;

  for (int nMonitor = nLowest; nMonitor <= nHighest; ++nMonitor) {
    int nWritten = 0;
    for (int nPosition = 0; nPosition < pFrame->GetPanelCount(); ++nPosition) {
      CGLPanel* pPanel = pFrame->GetOrderedPanel(nPosition);
      if (!pPanel || pPanel->GetMonitorIndex() != nMonitor) continue;
      CRect client;
      if (pPanel->GetSafeHwnd()) pPanel->GetClientRect(&client);
      // Skipped before nWritten is raised, so the panel numbers of a monitor have no gaps.
      if (client.IsRectEmpty()) continue;

      CString strNode;
      // Monitors are numbered from the lowest one used, which keeps the layout free of absolute
      // screen numbers. With panels on monitors 2 and 3, the first panel on monitor 3 gets
      // "Entry`2`01". The two digits keep text order equal to number order up to 99.
      strNode.Format("%s%c%d%c%02d", static_cast<const char*>(Join(strBody, "Entry")), '`',
                     nMonitor - nLowest + 1, '`', ++nWritten);
      written.insert(Upper(strNode));
      CGLSeries* pDisplay = pPanel->GetSeries(-1);
      const CSize layout = pPanel->GetLayout();
      Write(strNode, "Layout", Pair(layout.cx, layout.cy));
      const CRect rect = pPanel->GetGlbRect();
      CString strRect;
      strRect.Format("%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
      Write(strNode, "Rect", strRect);
      WriteInt(strNode, "Type", pDisplay ? pDisplay->GetType() : 12);
      WriteView(strNode, pDisplay, *pOptions);

      auto* pInfo = dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr());
      if (!pOptions->m_nRememberPlacement || !pInfo || !pAssignment) continue;
      CString strSymbol = pInfo->GetSymbol();
      strSymbol.MakeUpper();
      if (strSymbol.IsEmpty() && pDisplay) {
        // A panel that shows something needs a symbol to be found again by. It is added to the
        // assignment at once, because a later save prunes series nodes whose symbol the assignment
        // lacks.
        strSymbol = MakeUniqueName();
        pAssignment->AddSymbol(strSymbol);
      }
      pInfo->SetSymbol(strSymbol);
      if (!strSymbol.IsEmpty()) Write(strNode, "Symbol", strSymbol);
      // Pruning waits for the first panel that saves its placement, so a save without placements
      // leaves the series nodes alone.
      if (!bPruned) {
        PruneSeriesNodes(strSeriesRoot, *pAssignment);
        bPruned = true;
      }
      const CString strSeriesNode = SeriesNodeOf(strSeriesRoot, strSymbol);
      CStringArray arrWanted;
      if (CFxSeriesAssignmentNode* pNode = pAssignment->GetNode(strSymbol))
        for (int i = 0; i < pNode->GetDescriptionCount(); ++i) arrWanted.Add(pNode->GetDescription(i));
      // The shown series is added to the symbol's descriptions, so that PlaceSeriesInFrame, which
      // looks claims up by this same description, can bring it back to this panel.
      if (auto* pSeriesInfo = pDisplay ? dynamic_cast<CFxSeriesInfo*>(pDisplay->GetInfoPtr()) : nullptr) {
        const CString strShown = pSeriesInfo->GetQualifiedDescription();
        if (!strShown.IsEmpty()) arrWanted.Add(strShown);
      }
      WritePlacements(strNode, strSeriesNode, arrWanted);
    }
  }
  // Must come after both loops, since a panel node not yet in the set would be deleted.
  RemoveUnwritten(Join(strBody, "Entry"), written);
}
