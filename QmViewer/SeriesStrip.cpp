// CSeriesStrip: creation, filling and the commands of its buttons.
#include "SeriesStrip.h"

#include "GLIcon.h"

BEGIN_MESSAGE_MAP(CSeriesStrip, CWnd)
END_MESSAGE_MAP()

CSeriesStrip::CSeriesStrip() = default;
CSeriesStrip::~CSeriesStrip() = default;

BOOL CSeriesStrip::Create(CRect, CWnd*, int) { return FALSE; }
void CSeriesStrip::Fill(CFxStudy*, CFxFrame*) {}
void CSeriesStrip::Clear(BOOL) {}
void CSeriesStrip::MoveTo(CRect rect) { m_rectArea = rect; }
CRect CSeriesStrip::GetArea() { return CRect(0, 0, 0, 0); }
void CSeriesStrip::UpdateStudyButtons() {}
BOOL CSeriesStrip::ShowSeries(int) { return FALSE; }
CGLIcon* CSeriesStrip::GetThumbnail(int) const { return nullptr; }
int CSeriesStrip::FindThumbnail(HWND) const { return -1; }
BOOL CSeriesStrip::PreTranslateMessage(MSG* pMsg) { return CWnd::PreTranslateMessage(pMsg); }
BOOL CSeriesStrip::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }
BOOL CSeriesStrip::OnEraseBkgnd(CDC*) { return TRUE; }
void CSeriesStrip::OnPaint() { CWnd::OnPaint(); }
void CSeriesStrip::OnDestroy() { CWnd::OnDestroy(); }
LRESULT CSeriesStrip::OnDragRegion(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesStrip::OnPullRegion(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesStrip::OnDropRegion(WPARAM, LPARAM) { return 0; }
LRESULT CSeriesStrip::OnRefill(WPARAM, LPARAM) { return 0; }
