// Series placement of the display script: which series goes into which
// panel (symbols, ultrasound, scouts, designer mode), the display objects
// of a panel, the panel settings applied to them, keys and turn states.
#include "FxConfig.h"
#include "FxFrame.h"
#include "FxImageInfo.h"
#include "FxSeriesAssignment.h"
#include "FxModality.h"
#include "FxPanelInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLLink.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLStack.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "QmScriptStore.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <algorithm>
#include <vector>

namespace {

// Sent to the main window with a display whose turn changed: every panel
// showing the same image data is redrawn.
constexpr UINT kRefreshPanels = WM_USER + 26;

// The rotate operations that turn a display from state 0 into the state,
// and those that bring a display in the state back to 0.
constexpr int kTurnTo[8][2] = {{0, 0}, {1, 0}, {3, 0}, {2, 0}, {4, 3}, {4, 0}, {5, 0}, {4, 1}};
// The row is the state, and each row undoes the same row of kTurnTo in reverse order. State 4 is
// reached by 4 then 3 and undone by 1 then 4: operations 1 and 3 undo each other, as rows 1 and 2
// show, and 4 undoes itself, as row 5 shows. A change to one table needs the matching change in
// the other.
constexpr int kTurnBack[8][2] = {{0, 0}, {3, 0}, {1, 0}, {2, 0}, {1, 4}, {4, 0}, {5, 0}, {3, 4}};

// Runs the two operations from left to right, with 0 as an unused slot. The order matters for the
// states that need two operations.
void Turn(CGLSeries* pDisplay, const int (&operations)[2]) {
  for (int nOperation : operations)
    if (nOperation) pDisplay->Rotate(nOperation, CGLVector(0, 0, 0));
}

// An empty part adds no separator, so the key gets no empty name in its path. Trailing blanks are
// cut after the part is added: "A" with the part "CT " gives "A`CT".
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
  // Starts before the first monitor and serves as the search position. GetMonitor has to move it
  // on with each hit, or the loop below would not end.
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  CGLGlobal* pGlobal = CGLGlobal::Get();
  while (pGlobal && !rect.IsRectEmpty() && pGlobal->GetMonitor(rect, nIndex, pMonitor)) ++nCount;
  return std::max(nCount, 1);
}

// Keeps a cell count within 1 to 16 and cuts off fractions: 0 gives 1, 2.9 gives 2, and 20 gives
// 16.
int ClampCells(double dCount) { return dCount < 1 ? 1 : (dCount > 15 ? 16 : static_cast<int>(dCount)); }

// The type of display a panel gets for a source when none is asked for.
int ChooseType(CGLPanel* pPanel, CGLSeries* pSource) {
  // What the panel shows now comes first, then its settings, and the flags of the source decide
  // only when there is neither. Settings may yield 0, for which CreateSeries makes a plain
  // CGLSeries.
  if (CGLSeries* pCurrent = pPanel ? pPanel->GetSeries(-1) : nullptr) return pCurrent->GetType();
  if (auto* pInfo = pPanel ? dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr()) : nullptr)
    return pInfo->GetSeriesType();
  return (pSource->GetFlag() & (0x10000 | 0x20000)) ? 12 : 11;
}

CFxPanelInfo* SettingsOf(CGLPanel* pPanel) {
  return pPanel ? dynamic_cast<CFxPanelInfo*>(pPanel->GetInfoPtr()) : nullptr;
}

// A panel that exists, is not hidden, has settings and shows nothing yet.
bool IsFree(CGLPanel* pPanel) {
  return pPanel && !pPanel->IsHidden() && SettingsOf(pPanel) && !pPanel->GetSeries(-1);
}

// Every image with image information is a scout (also when none has one).
bool IsScoutSeries(CFxSeries* pSeries) {
  for (int i = 0; i < pSeries->GetImageCount(); ++i) {
    CGLImage* pImage = pSeries->GetImage(i);
    auto* pInfo = pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
    if (pInfo && !pInfo->GetIsScout()) return false;
  }
  return true;
}

int DesignerMode() {
  // A configuration of another class counts as designer mode off.
  auto* pConfig = dynamic_cast<CQmConfig*>(CFxConfig::Get());
  return pConfig ? pConfig->GetDesigner() : 0;
}

// Histogram bounds of a display or token (buffer 5); false without one.
bool HistogramRange(CGLRegion* pRegion, int& nLow, int& nHigh) {
  // The bounds are written only when a histogram exists, so on false the caller's values are
  // unchanged.
  CGLBuffer* pHist = pRegion->GetBuffer(5, -1);
  if (!pHist) return false;
  nLow = static_cast<int>(pHist->GetMinValue());
  nHigh = static_cast<int>(pHist->GetMaxValue());
  return true;
}

// Whether the region's lookup table (buffer 4) already has a window: the
// one its image brought from its file (or the loader's estimate of it).
bool HasWindow(CGLRegion* pRegion) {
  CGLBuffer* pLut = pRegion->GetBuffer(4, -1);
  // Equal bounds span no range and count as having no window.
  return pLut && pLut->GetMaxValue() != pLut->GetMinValue();
}

// Gives the region's lookup table (buffer 4) the window.
void SetWindow(CGLRegion* pRegion, int nLow, int nHigh) {
  CGLBuffer* pLut = pRegion->GetBuffer(4, -1);
  if (!pLut) return;
  double dLow = nLow;
  double dHigh = nHigh;
  pLut->SetRange(dLow, dHigh);
  pRegion->SetBuffer(pLut);
}

}  // namespace

BOOL CQmScript::PlaceSeries(int& nError, CGLPanel* pPanel, CGLSeries* pDisplay, CFxFrame* pFrame) {
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CFxStudyInfo* pStudyInfo = pStudy ? pStudy->GetInfo() : nullptr;
  // The panel may be null, but a display and the info of the frame's study are required.
  if (!pDisplay || !pStudyInfo) return SetError(nError, 1);
  const int nType = pDisplay->GetType();
  if (nType == 11 && CFxModality::GetType(pStudyInfo->GetModality()) == 1) pDisplay->SetLayout(1.0, 1.0);
  if (nType == 12) {
    // Only a type 12 display takes the panel's zoom, window and turn. Without settings it falls
    // back to a single cell.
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
// stands for the regions of its link record: the first display is linked
// with each of them instead.
BOOL CQmScript::LinkSeries(int&, CGLSeries* pFirst, CGLSeries* pSecond) {
  // A missing display is not an error: there is nothing to link, and callers go on.
  if (!pFirst || !pSecond) return 1;
  auto LinkBoth = [pFirst](CGLRegion* pOther) {
    pFirst->Link(nullptr, pOther, 32, CGLVector(0, 0, 0), nullptr);
    pOther->Link(nullptr, pFirst, 32, CGLVector(0, 0, 0), nullptr);
  };
  if (!(pSecond->GetFlag() & 0x100000)) {
    LinkBoth(pSecond);
    return 1;
  }
  // The members are gathered under the group's lock and linked after it,
  // as linking takes the members' own locks (the group may be one of them).
  std::vector<CGLRegion*> members;
  pSecond->Lock();
  if (CGLLink* pLink = pSecond->GetLink()) {
    int nPos = 0;
    // Each owner taken here comes with a reference that must be released once. Members that are
    // kept hold theirs until they are linked in the loop below, and the others give it back at
    // once.
    while (CGLData* pOwner = pLink->TakeOwner(&nPos)) {
      auto* pRegion = dynamic_cast<CGLRegion*>(pOwner);
      // The first display may itself be an owner of the record and is left out, as it would
      // otherwise be linked with itself.
      if (pRegion && pRegion != pFirst) members.push_back(pRegion);
      else pOwner->Release();
    }
  }
  pSecond->Unlock();
  for (CGLRegion* pMember : members) {
    LinkBoth(pMember);
    pMember->Release();
  }
  return 1;
}

// The series argument goes in as the source and comes out as the new display, which is linked both
// ways with the source. The caller receives a reference and must release it, as ApplyPanelSettings
// does. When there is no source the argument stays as it was and the result is 0.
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
    // Columns are counted per monitor: a layout of 2 by 3 in a panel across two monitors gives 4
    // columns and 3 rows. The limit is applied before the multiplication, so a wide panel can have
    // more than 16 columns.
    pDisplay->SetLayout(ClampCells(layout.cx) * nMonitors, ClampCells(layout.cy));
  } else if (pCurrent) {
    pDisplay->SetLayout(ClampCells(pCurrent->GetColCount()) * nMonitors, ClampCells(pCurrent->GetRowCount()));
  } else {
    pDisplay->SetLayout(nMonitors, 1);
  }
  pSeries = pDisplay;
  return 1;
}

// Works in three steps: it fills the panel's settings from the node or with defaults, puts the
// display or a newly made one of the wanted type into the panel, and applies layout, zoom, window
// and turn to it. A type above 0 skips the first step and uses the settings as they stand.
BOOL CQmScript::ApplyPanelSettings(int& nError, CGLPanel* pPanel, CGLSeries* pDisplay, const char* pszNode,
                                   const char* pszSymbol, BOOL bReread, int nType) {
  if (!pPanel) return 0;
  if (!pDisplay) pDisplay = pPanel->GetSeries(-1);
  // A panel with nothing to show counts as success and keeps its settings.
  if (!pDisplay || !pDisplay->GetInfoPtr()) return 1;
  CFxPanelInfo* pInfo = SettingsOf(pPanel);
  const CString strSymbol = pszSymbol ? pszSymbol : "";
  if (pInfo && nType <= 0) {
    // With bReread set, the node is read only for a non-empty symbol equal to the panel's own. An
    // empty symbol therefore leads to the defaults even when a node is given. With bReread 0, as
    // PlaceSeriesInFrame passes for ultrasound, a given node is read whatever the symbol.
    const bool bOtherSymbol = bReread && (strSymbol.IsEmpty() || pInfo->GetSymbol() != strSymbol);
    if (pszNode && *pszNode && !bOtherSymbol) {
      CFxConfig* pConfig = CFxConfig::Get();
      pInfo->SetSeriesType(pConfig->GetIndex(pszNode, nullptr, "Type", 0));
      pPanel->SetLayout(pConfig->GetSize(pszNode, nullptr, "Layout", CSize(0, 0)));
      pInfo->SetZoom(pConfig->GetIndex(pszNode, nullptr, "Zoom", 0));
      pInfo->SetTurnState(pConfig->GetIndex(pszNode, nullptr, "Rotation", 0));
      const CSize offset = pConfig->GetSize(pszNode, nullptr, "Offset", CSize(0, 0));
      pInfo->SetShift(CPoint(offset.cx, offset.cy));
      const CSize level = pConfig->GetSize(pszNode, nullptr, "Level", CSize(0, 0));
      pInfo->SetMinValue(level.cx);
      pInfo->SetMaxValue(level.cy);
    } else {
      // The defaults replace what the protocol load had put into the panel: a stack of one cell at
      // 100 percent, not turned, with 0 and 0 as the sign for no stored window.
      pInfo->SetSeriesType(CFxPanelInfo::SERIES_STACK);
      pPanel->SetLayout(CSize(1, 1));
      pInfo->SetZoom(100);
      pInfo->SetTurnState(0);
      pInfo->SetShift(CPoint(0, 0));
      pInfo->SetMinValue(0);
      pInfo->SetMaxValue(0);
    }
    nType = pInfo->GetSeriesType();
  }
  // A type of 0, or one the display already has, puts the given display itself into the panel. Any
  // other type makes a new display from it.
  if (nType > 0 && nType != pDisplay->GetType()) {
    CGLSeries* pMade = pDisplay;
    if (CreateSeries(nError, pPanel, pMade, 0, nType) && pMade != pDisplay) {
      pPanel->SetSeries(pMade);
      // The reference from CreateSeries is given up only after the panel has been given the
      // display. Released first, the display could be destroyed before the panel takes it.
      pMade->Release();
      // The steps below must work on the display now in the panel and not on the source it was
      // made from.
      pDisplay = pMade;
    }
  } else {
    pPanel->SetSeries(pDisplay);
  }

  const int nMonitors = MonitorsSpanned(pPanel);
  if (!pInfo) {
    pDisplay->SetLayout(nMonitors, 1);
    return 1;
  }
  const CSize layout = pPanel->GetLayout();
  pDisplay->SetLayout(static_cast<double>(layout.cx) * nMonitors, layout.cy);
  CFxFrame* pFrame = dynamic_cast<CFxFrame*>(pPanel->GetFrame());
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  // Without a study the state is -1, so neither branch below runs and the display gets only its
  // layout.
  const int nState = pStudy ? pStudy->GetState() : -1;
  if (nState == 0) {
    ApplyZoomAndLevel(pDisplay, pInfo);
    ApplyTurnState(pDisplay, pInfo);
  } else if (nState == 1) {
    // In state 1 the turn is noted in the series info and the display is not turned here.
    // PlaceNewSeries applies the panel's turn state once the series is complete.
    if (auto* pSeriesInfo = dynamic_cast<CFxSeriesInfo*>(pDisplay->GetInfoPtr()))
      pSeriesInfo->SetTurnState(pInfo->GetTurnState());
    ApplyZoomAndLevel(pDisplay, pInfo);
  }
  return 1;
}

// Tries the panels whose symbol claims the series, or for ultrasound and series without a
// description the panels in order. If nothing took it, the first free unclaimed panel gets it, and
// failing that it waits in the frame's delayed list. The result is 0 only when the series does not
// fit the frame's study or lacks info, so 1 does not mean that it is shown.
BOOL CQmScript::PlaceSeriesInFrame(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CFxSeries* pSeries) {
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  if (!pSeries || !pStudy || pSeries->GetStudy() != pStudy || !pStudy->GetInfo()) return 0;
  CFxSeriesInfo* pInfo = pSeries->GetSeriesInfo();
  if (!pInfo) return 0;
  const CString strModality = pInfo->GetModality().GetTag();
  const bool bUS = pInfo->GetModality().GetType() == 5;
  // This keeps scouts out of unclaimed panels and the delayed list. A panel whose symbol claims
  // the series still receives it.
  const bool bSuppressedScout = CFxConfig::Get()->GetSeriesScoutMode(strModality) && IsScoutSeries(pSeries);
  const CString strDescription = pInfo->GetQualifiedDescription();
  const bool bDesigner = DesignerMode() != 0;
  // Uses the panel's settings unchecked, so it may be called only for a panel that IsFree has
  // accepted.
  auto KeyOf = [&](CGLPanel* pPanel) {
    CString strKey = SettingsOf(pPanel)->GetSeriesNode();
    AppendSeriesKey(nError, pDesk, pFrame, pSeries, &strKey);
    return strKey;
  };

  int nPlaced = 0;
  if (!bUS && !strDescription.IsEmpty()) {
    CStringArray arrSymbols;
    if (CFxSeriesAssignment* pAssignment = qmscript::StudyAssignment(pDesk, pFrame)) {
      if (CFxSeriesAssignment* pClaims = pAssignment->GetAllPlacement(strDescription)) {
        // The symbols are copied out because the result of GetAllPlacement belongs to this method
        // and is deleted right after.
        for (int i = 0; i < pClaims->GetSize(); ++i) arrSymbols.Add(pClaims->GetSymbol(i));
        delete pClaims;
      }
    }
    // One series can fill several panels: claimed by A and B, with free panels A, A and B, it is
    // placed three times. A filled panel is no longer free, so a later symbol does not take it
    // again.
    for (int s = 0; s < arrSymbols.GetSize(); ++s) {
      for (int i = 0; i < pFrame->GetPanelCount(); ++i) {
        CGLPanel* pPanel = pFrame->GetPanel(i);
        if (!IsFree(pPanel)) continue;
        const CString strKey = KeyOf(pPanel);
        const CString strPanelSymbol = SettingsOf(pPanel)->GetSymbol();
        if (strPanelSymbol == arrSymbols[s]) {
          ApplyPanelSettings(nError, pPanel, pSeries, strKey, arrSymbols[s], 1, 0);
          ++nPlaced;
        }
        // An empty symbol fits any unclaimed panel, so the search stops after the first one.
        // Otherwise one series would use up the places of those that follow.
        if (strPanelSymbol.IsEmpty() && arrSymbols[s].IsEmpty()) break;
      }
    }
  } else if (!bDesigner) {
    for (int i = 0; i < pFrame->GetPanelCount(); ++i) {
      CGLPanel* pPanel = pFrame->GetPanel(i);
      if (!IsFree(pPanel)) continue;
      const CString strKey = KeyOf(pPanel);
      const bool bEmptySymbol = SettingsOf(pPanel)->GetSymbol().IsEmpty();
      // Ultrasound takes the first free panel even when a symbol claims it. Other series need a
      // panel without a symbol.
      if ((bEmptySymbol && !bSuppressedScout) || bUS) {
        ApplyPanelSettings(nError, pPanel, pSeries, strKey, "", bUS ? 0 : 1, 0);
        ++nPlaced;
      }
      if (bUS) {
        // An ultrasound series is shown alone: the panels after its own are hidden and the frame
        // is sized again. Hidden panels are not free, so they take no further series.
        for (int k = i + 1; k < pFrame->GetPanelCount(); ++k)
          if (CGLPanel* pLater = pFrame->GetPanel(k)) pLater->Hide();
        CRect rect;
        if (pFrame->GetSafeHwnd()) {
          pFrame->GetWindowRect(&rect);
          pFrame->Resize(rect.Width(), rect.Height());
        }
        break;
      }
      if (bEmptySymbol) break;
    }
  }
  // Reached by claimed series whose panels were taken and, in designer mode, by those without a
  // description. Designer mode skips the search, so such a series goes straight to the delayed
  // list.
  if (nPlaced == 0 && !bSuppressedScout) {
    CGLPanel* pTarget = nullptr;
    for (int i = 0; i < pFrame->GetPanelCount() && !bDesigner && !pTarget; ++i) {
      CGLPanel* pPanel = pFrame->GetPanel(i);
      if (IsFree(pPanel) && SettingsOf(pPanel)->GetSymbol().IsEmpty()) pTarget = pPanel;
    }
    if (pTarget) ApplyPanelSettings(nError, pTarget, pSeries, KeyOf(pTarget), nullptr, 1, 0);
    else if (CGLArray* pDelayed = pFrame->GetDelayedPlacement()) pDelayed->Add(pSeries);
  }
  return 1;
}

// Series are placed in study order, so earlier ones get the free panels first. A study other than
// the frame's own places nothing, since PlaceSeriesInFrame turns its series down one by one.
BOOL CQmScript::PlaceStudyInFrame(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CFxStudy* pStudy) {
  if (!pStudy && pFrame) pStudy = pFrame->GetStudy();
  if (!pFrame || !pStudy) return 0;
  for (int i = 0; i < pStudy->GetSeriesCount(); ++i)
    if (CFxSeries* pSeries = pStudy->GetSeries(i)) PlaceSeriesInFrame(nError, pDesk, pFrame, pSeries);
  return 1;
}

// Extends the path already in the key by the vendor model and then the description, leaving out
// empty ones: "node" with M1 and CHEST becomes "node`M1`CHEST". On a result of 0 the key is
// unchanged.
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

// Extends the key by modality and then procedure, so CT and HEAD add "`CT`HEAD". A null study
// stands for the frame's own.
BOOL CQmScript::AppendStudyKey(int&, CQmDesk*, CFxFrame* pFrame, CFxStudy* pStudy, CString* pKey) {
  if (!pStudy && pFrame) pStudy = pFrame->GetStudy();
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pFrame || !pInfo || !pKey) return 0;
  AppendPart(*pKey, pInfo->GetModality());
  AppendPart(*pKey, pInfo->GetProcedure());
  return 1;
}

// A completed series: panels already showing its images get their turn
// state; the first empty unclaimed panel of a frame takes the frame's
// delayed entry with the same images. When no panel takes one, each frame
// drops its first delayed entry with those images.
void CQmScript::PlaceNewSeries(int& nError, CQmDesk* pDesk, CFxSeries* pSeries) {
  if (!pDesk || !pSeries) return;
  // Series are matched by sharing the same image buffer and not by object, so a delayed entry may
  // be another object than the completed series. Without an image buffer nothing matches.
  CGLBuffer* pImages = pSeries->GetBuffer(1, -1);
  auto SameImages = [pImages](CGLSeries* pDisplay) {
    return pDisplay && pImages && pDisplay->GetBuffer(1, -1) == pImages;
  };
  const bool bDesigner = DesignerMode() != 0;
  // Frames without a delayed list take no part in either pass, which includes the turn state of
  // panels already showing the images.
  std::vector<CFxFrame*> delayedFrames;
  for (int f = 0; f < pDesk->GetFrameCount(); ++f) {
    CFxFrame* pFrame = pDesk->GetFrame(f);
    if (pFrame && pFrame->GetDelayedPlacement()) delayedFrames.push_back(pFrame);
  }
  for (CFxFrame* pFrame : delayedFrames) {
    CGLArray* pDelayed = pFrame->GetDelayedPlacement();
    CFxStudy* pStudy = pFrame->GetStudy();
    for (int i = 0; i < pFrame->GetPanelCount(); ++i) {
      CGLPanel* pPanel = pFrame->GetPanel(i);
      CFxPanelInfo* pInfo = SettingsOf(pPanel);
      if (!pInfo) continue;
      if (CGLSeries* pShown = pPanel->GetSeries(-1)) {
        if (SameImages(pShown)) ApplyTurnState(pShown, pInfo);
        continue;
      }
      // Designer mode fills no panel by itself, but shown panels still get their turn state above,
      // and the second pass still clears the waiting entry.
      if (bDesigner || !pInfo->GetSymbol().IsEmpty()) continue;
      for (int d = 0; d < pDelayed->GetSize(); ++d) {
        auto* pEntry = static_cast<CFxSeries*>(pDelayed->GetAt(d));
        if (!pEntry || pEntry->GetStudy() != pStudy || !SameImages(pEntry)) continue;
        CString strKey = pInfo->GetSeriesNode();
        AppendSeriesKey(nError, pDesk, pFrame, pEntry, &strKey);
        ApplyPanelSettings(nError, pPanel, pEntry, strKey, nullptr, 1, 0);
        // The entry leaves the list only after the panel has been filled from it, because it is
        // used until then.
        pDelayed->RemoveAt(d);
        // Read from the panel again, as ApplyPanelSettings may have put a newly made display there
        // in place of the entry.
        ApplyTurnState(pPanel->GetSeries(-1), pInfo);
        // One completed series fills at most one waiting panel. Returning here also skips the
        // second pass, so entries waiting in other frames stay.
        return;
      }
    }
  }
  for (CFxFrame* pFrame : delayedFrames) {
    CGLArray* pDelayed = pFrame->GetDelayedPlacement();
    for (int d = 0; d < pDelayed->GetSize(); ++d) {
      if (SameImages(static_cast<CFxSeries*>(pDelayed->GetAt(d)))) {
        pDelayed->RemoveAt(d);
        // Removing an entry shifts those behind it, so the loop stops here instead of going on
        // with a stale index.
        break;
      }
    }
  }
}

void CQmScript::ApplyTurnState(CGLSeries* pDisplay, CFxPanelInfo* pInfo) {
  if (!pDisplay || !pInfo) return;
  SetTurnState(pDisplay, pInfo->GetTurnState());
  pDisplay->Refresh(nullptr, 0x200, -1, CRect(0, 0, 0, 0));
}

void CQmScript::ApplyZoomAndLevel(CGLSeries* pDisplay, CFxPanelInfo* pInfo) {
  if (!pDisplay || !pInfo) return;
  // The setting is a percentage: 150 becomes a factor of 1.5.
  pDisplay->SetZoom(pInfo->GetZoom() * 0.01, 0);
  const CPoint shift = pInfo->GetShift();
  pDisplay->SetShift(shift.x, shift.y);
  int nLow = pInfo->GetMinValue();
  int nHigh = pInfo->GetMaxValue();
  // Settings without a window (0, 0) keep the window a cell already has
  // from its image; only a cell without one takes its histogram's range.
  const bool bStored = nLow != 0 || nHigh != 0;
  // In a type 12 display each token has its own lookup table, so the window is set cell by cell.
  // Other types have a single table on the display itself.
  if (pDisplay->GetType() == 12) {
    for (int i = 0; pDisplay->GetTokens() && i < pDisplay->GetTokens()->GetSize(); ++i) {
      CGLToken* pToken = pDisplay->GetTokens()->GetToken(i);
      if (!pToken || (!bStored && HasWindow(pToken))) continue;
      if (nLow == 0 && nHigh == 0 && !HistogramRange(pToken, nLow, nHigh)) continue;
      SetWindow(pToken, nLow, nHigh);
      pToken->Refresh(nullptr, 0x200, -1, CRect(0, 0, 0, 0));
    }
  } else if (bStored || (!HasWindow(pDisplay) && HistogramRange(pDisplay, nLow, nHigh))) {
    SetWindow(pDisplay, nLow, nHigh);
  }
  pDisplay->Refresh(nullptr, 0x200, -1, CRect(0, 0, 0, 0));
}

// A display in another non-zero state is first turned back to state 0, as
// the operations of each state are those that start from 0.
void CQmScript::SetTurnState(CGLSeries* pDisplay, int nState) {
  // State 0 and values outside 1 to 7 leave the display as it is, which also keeps the table index
  // in range.
  if (!pDisplay || nState < 1 || nState > 7) return;
  CGLBuffer* pImage = pDisplay->GetBuffer(0, -1);
  // The mask keeps the current state within 0 to 7, the rows of the tables. A display without an
  // image counts as not turned.
  const int nCurrent = pImage ? pImage->GetTurnState() & 0x7 : 0;
  if (nCurrent == nState) return;
  // Going from state 4 to state 1 runs operations 1 and 4 to get back to 0, then 1. From state 0
  // the first call does nothing.
  Turn(pDisplay, kTurnBack[nCurrent]);
  Turn(pDisplay, kTurnTo[nState]);
  // Sent only when the turn has changed and a main window exists. SendMessage returns after the
  // message is handled, so the display pointer need not outlive this call.
  if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->GetSafeHwnd())
    pMain->SendMessage(kRefreshPanels, reinterpret_cast<WPARAM>(pDisplay), 0);
}
