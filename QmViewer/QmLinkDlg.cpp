/*
 * Gives every study of the current patient one link mode, 0 within a study or 1 across studies,
 * and shows the choice in check boxes. A tool command enters through InvokeToolKit, which settles
 * the mode, writes it to the studies and then selects the kit's link function; the button handlers
 * go through the same two helpers. The cross-study choice is kept in the engine's configuration
 * and in the stored one, and decides whenever a command names no mode. A reset works on the
 * alignment of series and leaves the mode alone.
 */
#include "QmLinkDlg.h"

#include "FxConfig.h"
#include "FxPatient.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "GLConfig.h"
#include "GLFrame.h"
#include "GLMenu.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GTLinkKit.h"
#include "MainFrm.h"

#include "framework/DataExchange.h"

namespace {

constexpr int kSameStudy = 1208, kDifferentStudies = 1057, kCrossStudy = 1210, kReset = 1207;

// Resets the alignment of one series: a zero offset, linked again.
void ResetAlignment(CGLSeries* pSeries) {
  // A panel without a series passes null here and is skipped.
  if (pSeries) pSeries->Link(nullptr, nullptr, 0x409, CGLVector(0.0, 0.0, 0.0), "");
}

}  // namespace

IMPLEMENT_DYNAMIC(CQmLinkDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmLinkDlg, CQmToolDlg)
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_MESSAGE(WM_TOOLKIT_CAPTURE, OnKitIgnored)
ON_MESSAGE(WM_TOOLKIT_RELEASE, OnKitIgnored)
ON_BN_CLICKED(kSameStudy, OnSameStudy)
ON_BN_CLICKED(kDifferentStudies, OnDifferentStudies)
ON_BN_CLICKED(kCrossStudy, OnCrossStudy)
ON_BN_CLICKED(kReset, OnReset)
END_MESSAGE_MAP()

CQmLinkDlg::CQmLinkDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  // The low byte of this code is left free for the mode: the menu sends 0xe0001 and 0xe0002.
  m_aCodes.Add(0xe0000);
  m_pKit = new CGTLinkKit;
}

void CQmLinkDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Check(pDX, kSameStudy, m_bSameStudy);
  DDX_Check(pDX, kCrossStudy, m_bCrossStudy);
  DDX_Check(pDX, kDifferentStudies, m_bDifferentStudies);
}

BOOL CQmLinkDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  // SWP_NOSIZE is absent, so the zero width and height take effect: the kit's window shrinks to
  // nothing at its old position.
  if (m_pKit && m_pKit->m_hWnd) m_pKit->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  m_bCrossStudy = CGLConfig::Get().GetCrossStudyLinking() ? TRUE : FALSE;
  UpdateData(FALSE);
  return FALSE;
}

// Without a main window or patient the result is 0, which OnCrossStudy uses to leave the check
// boxes as they are.
int CQmLinkDlg::SetLinkModes(int nMode) {
  CMainFrame* pMain = CMainFrame::Get();
  CFxPatient* pPatient = pMain ? pMain->GetPatient(-1) : nullptr;
  const int nStudies = pPatient ? pPatient->GetStudyCount() : 0;
  for (int i = 0; i < nStudies; i++)
    if (CFxStudy* pStudy = pPatient->GetStudy(i)) pStudy->SetLinkMode(nMode);
  return nStudies;
}

void CQmLinkDlg::SelectLinkFunction() {
  if (m_pKit) m_pKit->SelectFunc(2);
}

BOOL CQmLinkDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon*) {
  // 0xe0002 gives 2, same study, and 0xe0001 gives 1, different studies. Any other low byte clears
  // both flags, and the cross-study choice decides below.
  const int nFunction = nCode & 0xFF;
  m_bSameStudy = nFunction == 2;
  m_bDifferentStudies = nFunction == 1;
  if (m_pKit) m_pKit->SetProcessMode(nCode);
  Attach(nCode, pToken);
  if (!m_bSameStudy && !m_bDifferentStudies) {
    m_bDifferentStudies = m_bCrossStudy;
    m_bSameStudy = !m_bCrossStudy;
  }
  CMainFrame* pMain = CMainFrame::Get();
  CFxPatient* pPatient = pMain ? pMain->GetPatient(-1) : nullptr;
  // Linking across studies needs at least two of them, so this overrides even an explicit 0xe0001.
  if (!pPatient || pPatient->GetStudyCount() < 2) {
    m_bDifferentStudies = FALSE;
    m_bSameStudy = TRUE;
  }
  SetLinkModes(m_bDifferentStudies ? 1 : 0);
  SelectLinkFunction();
  if (m_hWnd) UpdateData(FALSE);
  return TRUE;
}

void CQmLinkDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  if (!pSeries) return;
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (!pMenu) return;
  pMenu->AddItem("Same Study", 0xe0002, static_cast<HBITMAP>(nullptr));
  pMenu->AddItem("Different Studies", 0xe0001, static_cast<HBITMAP>(nullptr));
}

void CQmLinkDlg::OnSameStudy() {
  SetLinkModes(0);
  SelectLinkFunction();
  m_bSameStudy = TRUE;
  m_bDifferentStudies = FALSE;
  UpdateData(FALSE);
}

void CQmLinkDlg::OnDifferentStudies() {
  UpdateData(TRUE);
  SetLinkModes(m_bCrossStudy ? 1 : 0);
  SelectLinkFunction();
  m_bSameStudy = FALSE;
  m_bDifferentStudies = TRUE;
  UpdateData(FALSE);
}

void CQmLinkDlg::OnCrossStudy() {
  UpdateData(TRUE);
  if (SetLinkModes(m_bCrossStudy ? 1 : 0) > 0) {
    if (CWnd* pDifferent = GetDlgItem(kDifferentStudies)) pDifferent->EnableWindow(m_bCrossStudy);
    m_bSameStudy = !m_bCrossStudy;
    m_bDifferentStudies = m_bCrossStudy;
  }
  // Stored even when no study is open: OnInitDialog reads the engine's value back, and the
  // configuration node keeps the choice.
  CGLConfig::Get().SetCrossStudyLinking(m_bCrossStudy);
  CFxConfig::Get()->SetValue("System`Link", "CrossStudy", m_bCrossStudy ? "1" : "0", TRUE);
  UpdateData(FALSE);
}

void CQmLinkDlg::OnReset() {
  UpdateData(TRUE);
  CGLSeries* pSeries = GetSeries(nullptr);
  if (!pSeries) return;
  auto* pFxSeries = dynamic_cast<CFxSeries*>(pSeries);
  CFxStudy* pStudy = pFxSeries ? pFxSeries->GetStudy() : nullptr;
  CGLFrame* pFrame = m_pKit ? m_pKit->GetFrame(pSeries) : nullptr;
  // In mode 1 the series are aligned together across the frame, so each panel's series is reset;
  // otherwise just the one series is.
  if (pStudy && pStudy->GetLinkMode() == 1 && pFrame) {
    for (int i = 0; i < pFrame->GetPanelCount(); i++)
      if (CGLPanel* pPanel = pFrame->GetPanel(i)) ResetAlignment(pPanel->GetSeries(-1));
  } else {
    ResetAlignment(pSeries);
  }
}

void CQmLinkDlg::OnOK() {
  UpdateData(TRUE);
  SetLinkModes(m_bCrossStudy ? 1 : 0);
  InvokeSelectTool();
  if (m_pKit) m_pKit->SelectFunc(0);
  ShowWindow(SW_HIDE);
}

LRESULT CQmLinkDlg::OnKitRefresh(WPARAM, LPARAM) {
  if (m_hWnd) UpdateData(FALSE);
  return 0;
}

LRESULT CQmLinkDlg::OnKitIgnored(WPARAM, LPARAM) { return 0; }
