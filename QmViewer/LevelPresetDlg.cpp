/*
 * Collects a preset's name, level and window and stores them as a configuration node.
 * DoDataExchange moves and range-checks the values, PreTranslateMessage filters what is typed, and
 * OnOK checks the name and modality before it changes the owner or the configuration.
 */
#include "LevelPresetDlg.h"

#include "FxConfig.h"
#include "QmLevelDlg.h"

#include "framework/DataExchange.h"

namespace {

constexpr int kNameEdit = 1139, kWindowEdit = 1079, kLevelEdit = 1080, kPrompt = 1156;

}  // namespace

CLevelPresetDlg::CLevelPresetDlg(CQmLevelDlg* pOwner) : CDialog(IDD, pOwner), m_pOwner(pOwner) {}

void CLevelPresetDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, kPrompt, m_strPrompt);
  DDX_Text(pDX, kNameEdit, m_strName);
  DDX_Text(pDX, kLevelEdit, m_nLevel);
  DDV_MinMaxInt(pDX, m_nLevel, -9999, 99999);
  DDX_Text(pDX, kWindowEdit, m_nWindow);
  DDV_MinMaxInt(pDX, m_nWindow, -9999, 99999);
}

BOOL CLevelPresetDlg::PreTranslateMessage(MSG* pMsg) {
  // Outside the name, only digits, a minus sign and backspace are typed.
  if (pMsg->message == WM_CHAR && ::IsChild(m_hWnd, pMsg->hwnd) && ::GetDlgCtrlID(pMsg->hwnd) != kNameEdit) {
    const WPARAM c = pMsg->wParam;
    if (!((c >= '0' && c <= '9') || c == '-' || c == VK_BACK)) return TRUE;
  }
  return CDialog::PreTranslateMessage(pMsg);
}

void CLevelPresetDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  m_strName.Trim();
  if (!CQmLevelDlg::IsNodeNameUsable(m_strName)) {
    AfxMessageBox("Please enter a name that is not empty and holds no backquote (`), equals sign (=) or control "
                  "character.");
    if (CWnd* pName = GetDlgItem(kNameEdit)) GotoDlgCtrl(pName);
    return;
  }
  // The modality is set from outside and has no control here, so the user cannot correct it; the
  // dialog stays open.
  if (!CQmLevelDlg::IsNodeNameUsable(m_strModality)) {
    AfxMessageBox("Could not save value(s)");
    return;
  }
  if (m_pOwner) {
    m_pOwner->m_nWindow = m_nWindow;
    m_pOwner->m_nLevel = m_nLevel;
  }
  const CString strNode = "LEVEL`" + m_strModality + "`" + m_strName;
  CFxConfig* pConfig = CFxConfig::Get();
  // Clears the node first, so saving under an existing name replaces that preset.
  pConfig->DeleteNode(strNode, -1);
  CString strRange;
  // Level 40 and window 400 give "-160, 240"; an odd window loses a unit, as 401 / 2 is also 200.
  strRange.Format("%d, %d", m_nLevel - m_nWindow / 2, m_nLevel + m_nWindow / 2);
  pConfig->SetValue(strNode, "Range", strRange, TRUE);
  EndDialog(IDOK);
}
