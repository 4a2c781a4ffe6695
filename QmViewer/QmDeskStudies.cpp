// Studies on the desk: opening one into its folder, frame and tabs, series
// as they arrive (with the prior studies a rule asks for), closing a study
// and the gallery.
#include "QmDesk.h"

#include "CfItem.h"
#include "CfList.h"
#include "FxConfig.h"
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxImageInfo.h"
#include "FxPatient.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLPanel.h"
#include "MainFrm.h"
#include "PriorRule.h"
#include "QmPatient.h"
#include "QmScript.h"
#include "SeriesTabCtrl.h"

#include <vector>

namespace {

// The protocol a study is shown with: the first one the script offers.
struct OfferedProtocol {
  // Handed to LoadProtocol; it stays empty when no protocol is offered.
  CString strBody;
  // Read from the configuration under strNode, and empty when there is no configuration.
  CString strName;
  CString strNode;
};

// False when the script offers none (no list configured, no modality).
bool FirstOfferedProtocol(CQmScript* pScript, CQmDesk* pDesk, CFxStudy* pStudy, OfferedProtocol& protocol) {
  CCfList list;
  int nError = 0;
  const BOOL bListed = pScript->GetStudyProtocols(nError, pDesk, pStudy, &list);
  // Only the first entry is looked at: a null one counts as no offer, even if others follow.
  const bool bFound = bListed && list.GetSize() > 0 && list.GetAt(0);
  if (bFound) {
    const CCfItem* pItem = list.GetAt(0);
    // The texts are copied out here because the list is emptied before returning.
    protocol.strBody = pItem->GetValue();
    protocol.strNode = pItem->GetNode();
    protocol.strName = CFxConfig::Get() ? CFxConfig::Get()->GetValue(protocol.strNode, "Name", "") : CString();
  }
  list.RemoveAll(FALSE);
  return bFound;
}

// True when the series shows images of one of the study's series.
bool BelongsToStudy(CGLSeries* pSeries, CFxStudy* pStudy) {
  if (!pSeries || !pStudy) return false;
  // An FxSeries knows its study. Any other series is matched below by sharing an image list with
  // one of the study's series; the null test there keeps two series without images from matching.
  if (auto* pFxSeries = dynamic_cast<CFxSeries*>(pSeries)) return pFxSeries->GetStudy() == pStudy;
  for (int i = 0; i < pStudy->GetSeriesCount(); ++i) {
    CFxSeries* pOwn = pStudy->GetSeries(i);
    if (pOwn && pSeries->GetImages() && pOwn->GetImages() == pSeries->GetImages()) return true;
  }
  return false;
}

}  // namespace

// --- opening -----------------------------------------------------------------

CSeriesTabCtrl* CQmDesk::TargetTabControl(CGLData* pTarget) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  // A token that is gone (or never was one) is no target; the search adds a
  // reference that is given back at once.
  if (!pTarget || !pGlobal || !pGlobal->Search(pTarget)) return nullptr;
  CSeriesTabCtrl* pNamed = nullptr;
  if (auto* pToken = dynamic_cast<CSeriesTabTarget*>(pTarget)) pNamed = pToken->m_pTabCtrl;
  pTarget->Release();
  // The pointer from the token is only compared, never followed, until it is found among this
  // desk's tab controls. One that belongs elsewhere gives no target.
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i)
    if (pNamed && m_arrTabCtrls.GetAt(i) == pNamed) return pNamed;
  return nullptr;
}

int CQmDesk::OpenStudy(CFxStudy* pStudy, CGLData* pTarget) {
  if (!pStudy) return -1;
  // A study has at most one frame on the desk; a second opening is refused with -1. Later returns
  // give 0, whether or not a tab took the study.
  for (int i = 0; i < m_arrFrames.GetSize(); ++i)
    if (auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i)); pFrame && pFrame->GetStudy() == pStudy) return -1;

  CFxStudyInfo* pInfo = pStudy->GetInfo();
  // A study whose information lists series is placed with mode 0x41, which lets the frame expand;
  // otherwise mode 0 uses the tab control's area as it is.
  const int nPlaceMode = pInfo && pInfo->GetSeriesInfo().GetSize() > 0 ? 0x41 : 0;
  CSeriesTabCtrl* pTarget2 = TargetTabControl(pTarget);
  if (!m_pScript) return 0;
  // A study for which no protocol is offered is laid out by an empty body.
  OfferedProtocol protocol;
  FirstOfferedProtocol(m_pScript, this, pStudy, protocol);

  CMainFrame* pMain = CMainFrame::Get();
  CFxFolder* pFolder = nullptr;
  CFxFrame* pFrame = nullptr;
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl) continue;
    // Folder and frame are made at the first usable tab control and shared by the rest, so a desk
    // without tab controls creates neither. Attach holds a reference for this method until the
    // Release at the end.
    if (!pFolder) {
      pFolder = new CFxFolder(pStudy, m_pScript);
      pFolder->Attach();
      pFrame = pFolder->CreateFrame(0);
      if (pMain) pMain->CreateChildWindow(pFrame, nullptr);
      // Layout walks this list, so the frame must be in it to get its size before the protocol is
      // loaded.
      m_arrFrames.Add(pFrame);
      Layout(pMain);
      LoadProtocol(pFrame, protocol.strBody);
    }
    const int nSelected = pTabCtrl->GetCurSel();
    const int nTab = pTabCtrl->AddFolderTab(pFolder, -1);
    // Adding a tab must not change what the control shows, so its selection is put back. A control
    // whose only tab is the new one is left without a selection, which the test for showing the
    // study below relies on.
    pTabCtrl->SelectTab(pTabCtrl->GetItemCount() == 1 ? -1 : nSelected);
    if (pTarget2) {
      if (pTabCtrl == pTarget2) {
        pTabCtrl->RefreshTab(nTab, 1);
        // Controls after the target lose their selection, and the following rounds of the outer
        // loop keep it that way while adding their tabs.
        for (int j = i + 1; j < m_arrTabCtrls.GetSize(); ++j)
          if (CSeriesTabCtrl* pLater = m_arrTabCtrls.GetAt(j)) pLater->SelectTab(-1);
        ShowTab(pTarget2, nPlaceMode, 1);
      }
    } else if (nTab == i && pTabCtrl->GetCurSel() < 0) {
      // Without a target, studies spread over the controls in order. If each study adds one tab,
      // the first gets tab 0 everywhere and shows in control 0; the second gets tab 1 and shows in
      // control 1, provided nothing is selected there.
      pTabCtrl->RefreshTab(i, 1);
      ShowTab(pTabCtrl, nPlaceMode, 1);
    }
  }
  if (pFolder) {
    // No tab took the folder: its frame goes with it.
    if (pFolder->GetRefCount() == 1) DetachFrame(pFrame);
    pFolder->Release();
  }
  // The frame is looked up afresh because it may just have been detached.
  SetStudyProtocol(FindFrame(pStudy), protocol.strName, protocol.strNode);
  return 0;
}

// --- series ------------------------------------------------------------------

void CQmDesk::LoadPriorStudies(CFxSeries* pSeries) {
  CFxStudy* pStudy = pSeries->GetStudy();
  // Holds only for the first series of the patient's single study. A second series or study makes
  // a count 2, so the priors are not requested again.
  if (!m_pPatient || !pStudy || m_pPatient->GetStudyCount() != 1 || pStudy->GetSeriesCount() != 1) return;
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  if (!pInfo) return;
  // Set before the rule is looked at, so the study is marked even when no rule is attached.
  pInfo->SetPrimaryStudy(1);
  auto* pRule = dynamic_cast<CPriorRule*>(pInfo->GetAuxInfo());
  CFxPatientInfo* pPatientInfo = m_pPatient->GetInfo();
  if (!pRule || !pPatientInfo) return;
  // The message carries the study's formal id, not a pointer.
  for (int nId : QmDeskChoosePriorStudies(*pRule, *pInfo, pPatientInfo->GetStudies()))
    CGLGlobal::PostMessageMainWnd(WM_OPENSTUDY, static_cast<WPARAM>(nId), 0);
}

int CQmDesk::OnSeriesLoaded(CFxSeries* pSeries) {
  // A null series only asks for a repaint of the tab controls.
  if (!pSeries) {
    for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i)
      if (CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i); pTabCtrl && pTabCtrl->GetSafeHwnd())
        pTabCtrl->InvalidateRect(nullptr, TRUE);
    return -1;
  }
  LoadPriorStudies(pSeries);

  CFxStudy* pStudy = pSeries->GetStudy();
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  // A model already known is kept; otherwise the series' current image supplies it, if it has one.
  if (pInfo && pInfo->GetVendorModel().IsEmpty()) {
    CGLImage* pImage = pSeries->GetImage(-1);
    auto* pImageInfo = pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
    const char* pszModel = pImageInfo ? pImageInfo->GetVendorModel() : nullptr;
    if (pszModel) pInfo->SetVendorModel(pszModel);
  }

  const BOOL bCurrent = IsCurrentDesk();
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl) continue;
    pTabCtrl->AddSeries(pSeries);
    // The series is added on every desk, but the selected tab is refreshed only on the current
    // one.
    if (pTabCtrl->GetCurSel() >= 0 && bCurrent) pTabCtrl->RefreshTab(pTabCtrl->GetCurSel(), 1);
  }
  if (m_pScript) {
    for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
      int nError = 0;
      m_pScript->PlaceSeriesInFrame(nError, this, static_cast<CFxFrame*>(m_arrFrames.GetAt(i)), pSeries);
    }
  }
  return -1;
}

int CQmDesk::OnSeriesAdded(CFxSeries* pSeries) {
  if (pSeries) {
    CFxStudy* pStudy = pSeries->GetStudy();
    for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
      auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
      // Only frames of the series' own study are told; frames without a study are left out by the
      // null test.
      if (pFrame && pStudy && pFrame->GetStudy() == pStudy) pFrame->EndSeries(pSeries);
    }
    if (m_pScript) {
      int nError = 0;
      m_pScript->PlaceNewSeries(nError, this, pSeries);
    }
  }
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i)
    if (CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i); pTabCtrl && pTabCtrl->GetCurSel() >= 0)
      pTabCtrl->RefreshTab(pTabCtrl->GetCurSel(), 1);
  // A separate pass, so that the selected tabs of all controls are refreshed before this one
  // starts.
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i)
    if (CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i)) pTabCtrl->RefreshTab(-1, 1);
  return -1;
}

// --- closing -----------------------------------------------------------------

BOOL CQmDesk::CloseStudyFrames(CFxStudy* pStudy, BOOL bClearPanels) {
  // The study's frames leave the list; the gallery (the frame of the null
  // study) is forgotten here, without re-entering CloseGallery.
  for (int i = m_arrFrames.GetSize() - 1; i >= 0; --i) {
    auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
    // A null study matches the frames without one, which is how CloseGallery gets here.
    if (!pFrame || pFrame->GetStudy() != pStudy) continue;
    // The loop runs from the end, so removal does not shift frames still to be visited. The
    // gallery and active pointers are dropped with the frame, before later steps could use them.
    m_arrFrames.RemoveAt(i);
    if (pFrame == m_pGallery) m_pGallery = nullptr;
    if (pFrame == m_pActiveFrame) m_pActiveFrame = nullptr;
  }
  // Panels of the remaining frames may show this study's series too. CloseStudy empties them,
  // while RemoveStudy leaves them as they are.
  if (pStudy && bClearPanels) {
    for (int i = 0; i < m_arrFrames.GetSize(); ++i) {
      auto* pFrame = static_cast<CFxFrame*>(m_arrFrames.GetAt(i));
      for (int k = 0; pFrame && k < pFrame->GetPanelCount(); ++k) {
        CGLPanel* pPanel = pFrame->GetPanel(k);
        if (pPanel && BelongsToStudy(pPanel->GetSeries(-1), pStudy)) pPanel->SetSeries(nullptr);
      }
    }
  }
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    const int nSelected = pTabCtrl ? pTabCtrl->GetCurSel() : -1;
    // The folder test matters when pStudy is null: a tab without a folder could otherwise pass for
    // the gallery's. Clearing comes before the tabs are removed, while the selected index still
    // points at the closing study.
    if (nSelected >= 0 && pTabCtrl->GetFolder(nSelected) && pTabCtrl->GetStudy(nSelected) == pStudy)
      pTabCtrl->ClearSeries();
  }
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i)
    if (CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i)) pTabCtrl->RemoveStudyTab(pStudy);

  // The selections are taken first: showing one tab control's frame may
  // empty a later one.
  std::vector<int> arrSelected;
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i)
    arrSelected.push_back(m_arrTabCtrls.GetAt(i) ? m_arrTabCtrls.GetAt(i)->GetCurSel() : -1);
  bool bAnySelected = false;
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl || arrSelected[static_cast<size_t>(i)] < 0) continue;
    bAnySelected = true;
    pTabCtrl->SelectTab(arrSelected[static_cast<size_t>(i)]);
    ShowTab(pTabCtrl, 0x41, 1);
  }
  // Nothing is selected any more, so the first control falls back to its first tab. The second
  // test covers a control that has no tab left.
  if (!bAnySelected) {
    if (CSeriesTabCtrl* pFirst = m_arrTabCtrls.GetAt(0)) {
      pFirst->SelectTab(0);
      if (pFirst->GetCurSel() >= 0) ShowTab(pFirst, 0x41, 1);
    }
  }
  // TRUE tells the caller that the desk has no frames left.
  return m_arrFrames.GetSize() == 0;
}

BOOL CQmDesk::CloseStudy(CFxStudy* pStudy) { return CloseStudyFrames(pStudy, TRUE); }

BOOL CQmDesk::RemoveStudy(CFxStudy* pStudy) { return CloseStudyFrames(pStudy, FALSE); }

BOOL CQmDesk::CloseGallery() {
  const BOOL bEmpty = CloseStudy(nullptr);
  m_pGallery = nullptr;
  return bEmpty;
}

// --- gallery -----------------------------------------------------------------

CFxFrame* CQmDesk::GetGalleryAt(int x, int y) { return GetGallery(CRect(x, y, x + 1, y + 1)); }

CFxFrame* CQmDesk::GetGallery(CRect) {
  // The rectangle is not used: a desk has one gallery, built at the first request and returned as
  // it is afterwards.
  if (m_pGallery) return m_pGallery;
  // The null study is what marks this folder's frame as the gallery when studies are closed.
  auto* pFolder = new CFxFolder(nullptr, m_pScript);
  pFolder->Attach();
  m_pGallery = pFolder->CreateFrame(11);
  if (CMainFrame* pMain = CMainFrame::Get()) pMain->CreateChildWindow(m_pGallery, nullptr);
  // This has to precede the tabs, because PlaceFrame ignores a frame that is not in the desk's
  // list.
  AddFrame(m_pGallery);
  pFolder->SetText("Gallery");

  bool bFirstFree = true;
  for (int i = 0; i < m_arrTabCtrls.GetSize(); ++i) {
    CSeriesTabCtrl* pTabCtrl = m_arrTabCtrls.GetAt(i);
    if (!pTabCtrl) continue;
    const int nSelected = pTabCtrl->GetCurSel();
    // Only the first control without a selection shows the gallery; the others get a tab at the
    // end and keep their selection. With selections 0, -1 and -1, the second control shows it and
    // the third stays at -1.
    if (nSelected >= 0 || !bFirstFree) {
      pTabCtrl->AddFolderTab(pFolder, -1);
      pTabCtrl->SelectTab(nSelected);
      continue;
    }
    bFirstFree = false;
    pTabCtrl->AddFolderTab(pFolder, 0);
    pTabCtrl->SelectTab(0);
    ShowTab(pTabCtrl, 0, 1);
  }

  CFxFrame* pGallery = m_pGallery;
  CGLPanel* pPanel = pGallery->GetPanel(-1);
  if (!pPanel) {
    pPanel = pGallery->AddPanel(nullptr, CRect(0, 0, 0, 0));
    pGallery->SetLayout(1, 1);
  }
  // The panel gets a plain series of its own, with no study behind it, unless it already has one.
  if (pPanel && !pPanel->GetSeries(-1)) {
    auto* pSeries = new CGLSeries;
    pSeries->Create(0, 1, nullptr);
    pPanel->SetSeries(pSeries);
    pSeries->SetLayout(3.0, 4.0);
  }
  // No tab took the folder: the gallery goes with it.
  if (pFolder->GetRefCount() == 1) {
    DetachFrame(pGallery);
    pGallery = nullptr;
  }
  // Gives back this method's own reference; from here on the tabs that took the folder hold it.
  pFolder->Release();
  return pGallery;
}
