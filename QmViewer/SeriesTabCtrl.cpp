// CSeriesTabCtrl: construction, tabs and the frames they show.
#include "SeriesTabCtrl.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "GLToolBar.h"

BEGIN_MESSAGE_MAP(CSeriesTabCtrl, CTabCtrl)
END_MESSAGE_MAP()

CSeriesTabCtrl::CSeriesTabCtrl(CQmDesk* pDesk) : m_pDesk(pDesk) {
  m_pTargetToken = new CSeriesTabTarget(this);
  m_pTargetToken->Attach();
}

CSeriesTabCtrl::~CSeriesTabCtrl() {
  m_pTargetToken->m_pTabCtrl = nullptr;
  m_pTargetToken->Release();
}

BOOL CSeriesTabCtrl::Create(int) { return FALSE; }
int CSeriesTabCtrl::AddFolderTab(CFxFolder*, int) { return -1; }
int CSeriesTabCtrl::RemoveStudyTab(CFxStudy*) { return 0; }
void CSeriesTabCtrl::ForgetFrame(CFxFrame*) {}
void CSeriesTabCtrl::AddSeries(CGLData*) {}
CFxFolder* CSeriesTabCtrl::GetFolder(int) { return nullptr; }
CFxStudy* CSeriesTabCtrl::GetStudy(int) { return nullptr; }
CFxFrame* CSeriesTabCtrl::GetActiveFrame() { return m_pShownFrame; }
CGLToolBar* CSeriesTabCtrl::GetBar(int) { return nullptr; }
CRect CSeriesTabCtrl::GetDisplayArea() { return CRect(0, 0, 0, 0); }
void CSeriesTabCtrl::SelectTab(int) {}
void CSeriesTabCtrl::RefreshTab(int, BOOL) {}
void CSeriesTabCtrl::SelectAndShow(int, int) {}
void CSeriesTabCtrl::ClearSeries() {}
void CSeriesTabCtrl::Activate(int) {}
void CSeriesTabCtrl::ShowFrame(CFxFrame*) {}
void CSeriesTabCtrl::PreviewFolder(CFxFrame*) {}
int CSeriesTabCtrl::GetFrameEdges() { return 0; }
void CSeriesTabCtrl::PlaceStrip(int) {}
void CSeriesTabCtrl::RunBarCommand(int) {}
void CSeriesTabCtrl::BuildStudyListMenu(CTabMenu& menu) { menu.clear(); }
int CSeriesTabCtrl::BuildCloseMenu(CTabMenu& menu) {
  menu.clear();
  return CLOSE_NOTHING;
}
void CSeriesTabCtrl::BuildImageFilterMenu(CTabMenu& menu) { menu.clear(); }
int CSeriesTabCtrl::CountFlaggedImages() { return 0; }
int CSeriesTabCtrl::GetStripSize() { return 0; }
int CSeriesTabCtrl::GetHeaderHeight() { return 0; }
void CSeriesTabCtrl::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CSeriesTabCtrl::OnCommand(WPARAM wParam, LPARAM lParam) { return CTabCtrl::OnCommand(wParam, lParam); }
void CSeriesTabCtrl::OnPaint() { CTabCtrl::OnPaint(); }
BOOL CSeriesTabCtrl::OnEraseBkgnd(CDC*) { return TRUE; }
void CSeriesTabCtrl::OnSize(UINT nType, int cx, int cy) { CTabCtrl::OnSize(nType, cx, cy); }
void CSeriesTabCtrl::OnLButtonDblClk(UINT nFlags, CPoint point) { CTabCtrl::OnLButtonDblClk(nFlags, point); }
LRESULT CSeriesTabCtrl::OnShowDesk(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesTabCtrl::OnDragRegion(WPARAM, LPARAM) { return 1; }
LRESULT CSeriesTabCtrl::OnPullRegion(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesTabCtrl::OnDropRegion(WPARAM, LPARAM) { return 1; }
