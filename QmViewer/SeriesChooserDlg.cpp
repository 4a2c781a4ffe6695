// CSeriesChooserDlg: the strips of the patient's studies and the strip
// positions of the tab controls.
#include "SeriesChooserDlg.h"

BEGIN_MESSAGE_MAP(CSeriesChooserDlg, CDialog)
END_MESSAGE_MAP()

CSeriesChooserDlg::CSeriesChooserDlg(CWnd* pParent) : CDialog(IDD_SERIES_CHOOSER, pParent), m_pParent(pParent) {}
CSeriesChooserDlg::~CSeriesChooserDlg() = default;

BOOL CSeriesChooserDlg::Create(CWnd*) { return FALSE; }
void CSeriesChooserDlg::Rebuild(CWnd*) {}
void CSeriesChooserDlg::RefreshStrips() {}
void CSeriesChooserDlg::SetStripPosition(int, BOOL) {}
CSeriesStrip* CSeriesChooserDlg::GetStrip(int nIndex) const {
  return nIndex >= 0 && nIndex < GetStripCount() ? m_arrStrips[size_t(nIndex)].get() : nullptr;
}
int CSeriesChooserDlg::GetRowHeight() { return 0; }
BOOL CSeriesChooserDlg::OnInitDialog() { return CDialog::OnInitDialog(); }
BOOL CSeriesChooserDlg::OnCommand(WPARAM wParam, LPARAM lParam) { return CDialog::OnCommand(wParam, lParam); }
void CSeriesChooserDlg::OnOK() { CDialog::OnOK(); }
void CSeriesChooserDlg::OnCancel() { CDialog::OnCancel(); }
void CSeriesChooserDlg::OnSize(UINT nType, int cx, int cy) { CDialog::OnSize(nType, cx, cy); }
void CSeriesChooserDlg::OnPaint() { CDialog::OnPaint(); }
void CSeriesChooserDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) { CDialog::OnGetMinMaxInfo(lpMMI); }
LRESULT CSeriesChooserDlg::OnSysColorChange(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesChooserDlg::OnVScrollMessage(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesChooserDlg::OnEngineMessage(WPARAM, LPARAM) { return 0; }
void CSeriesChooserDlg::Layout() {}
void CSeriesChooserDlg::SetRadioBitmaps() {}
void CSeriesChooserDlg::OnRadio(UINT) {}
CSeriesStrip* CSeriesChooserDlg::StripOfWindow(HWND) const { return nullptr; }
