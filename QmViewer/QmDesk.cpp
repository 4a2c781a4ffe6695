#include "QmDesk.h"

#include "MainFrm.h"
#include "QmPatient.h"

// Until the tab control and the tool window arrive, the lists stay empty.
#if __has_include("SeriesTabCtrl.h")
#include "SeriesTabCtrl.h"
#else
class CSeriesTabCtrl {};
#endif
#if __has_include("QmToolDlg.h")
#include "QmToolDlg.h"
#else
class CQmToolDlg {};
#endif

CQmDesk::CQmDesk(CQmPatient* pPatient) : CGLData(-1), m_pPatient(pPatient) {
  if (CMainFrame* pMain = CMainFrame::Get()) m_pScript = pMain->m_pScript;
}

CQmDesk::~CQmDesk() { m_arrFrames.RemoveAll(); }

BOOL CQmDesk::SetStudyProtocol(CFxFrame*, const char*, const char*) { return FALSE; }
const char* CQmDesk::GetStudyProtocolName(CFxFrame*) { return nullptr; }
const char* CQmDesk::GetStudyProtocolNode(CFxFrame*) { return nullptr; }
void CQmDesk::CreateTabControls() {}
void CQmDesk::CreateToolBar(CGLToolBar*, CPoint, unsigned&) {}
void CQmDesk::CreateToolMenu(CGLToolBar*, CPoint, unsigned&) {}
void CQmDesk::CreateToolWindow(unsigned) {}
int CQmDesk::OpenStudy(CFxStudy*, CGLData*) { return -1; }
int CQmDesk::OnSeriesLoaded(CFxSeries*) { return -1; }
int CQmDesk::OnSeriesAdded(CFxSeries*) { return -1; }
int CQmDesk::Refresh() { return 0; }
void CQmDesk::Show(BOOL, int) {}
void CQmDesk::Hide() {}
int CQmDesk::LoadProtocol(CFxFrame*, CString) { return 1; }
int CQmDesk::SaveProtocol(CFxFrame*, CString, int, CProtocolSaveOptions*) { return 1; }
int CQmDesk::DeleteProtocol(CFxFrame*, CString, CStringArray*) { return 1; }
int CQmDesk::SetDefaultProtocol(CFxFrame*, CString, CString, CString) { return 1; }
BOOL CQmDesk::RemoveFrame(CFxFrame*) { return FALSE; }
BOOL CQmDesk::DetachFrame(CFxFrame*) { return FALSE; }
void CQmDesk::RedrawFrames() {}
CSeriesTabCtrlArray* CQmDesk::GetTabControls() { return &m_arrTabCtrls; }
CSeriesTabCtrl* CQmDesk::GetTabControl(int nIndex) { return m_arrTabCtrls.GetAt(nIndex); }
CSeriesTabCtrl* CQmDesk::GetTabControlForRect(CRect) { return nullptr; }
CSeriesTabCtrl* CQmDesk::GetTabControlAt(int, int) { return nullptr; }
void CQmDesk::SetActiveFrame(CFxFrame* pFrame) { m_pActiveFrame = pFrame; }
CFxFrame* CQmDesk::FindFrame(CFxStudy*) { return nullptr; }
CFxFrame* CQmDesk::GetActiveFrame() { return m_pActiveFrame; }
CFxFrame* CQmDesk::GetFrame(int nIndex) {
  return nIndex >= 0 && nIndex < m_arrFrames.GetSize() ? static_cast<CFxFrame*>(m_arrFrames.GetAt(nIndex)) : nullptr;
}
CFxFrame* CQmDesk::GetFrameForRect(CRect) { return nullptr; }
CFxFrame* CQmDesk::GetFrameAt(int, int) { return nullptr; }
CPtrArray* CQmDesk::GetFrames() { return &m_arrFrames; }
int CQmDesk::GetFrameCount() { return m_arrFrames.GetSize(); }
CFxFrame* CQmDesk::GetGalleryAt(int, int) { return nullptr; }
CFxFrame* CQmDesk::GetGallery(CRect) { return nullptr; }
BOOL CQmDesk::CloseGallery() { return FALSE; }
int CQmDesk::AddFrame(CFxFrame* pFrame) { return pFrame ? m_arrFrames.Add(pFrame) : -1; }
void CQmDesk::ShowTab(CSeriesTabCtrl*, int, int) {}
void CQmDesk::PlaceFrame(CFxFrame*, CRect, CRect, int) {}
void CQmDesk::TrimFrames(CFxFrame*) {}
BOOL CQmDesk::CloseStudy(CFxStudy*) { return m_arrFrames.GetSize() == 0; }
BOOL CQmDesk::RemoveStudy(CFxStudy*) { return m_arrFrames.GetSize() == 0; }
int CQmDesk::GetCommandState(unsigned, CRect) { return 0; }
int CQmDesk::IsToolActive(unsigned, CRect) { return 0; }
void CQmDesk::OnPaletteChanged(CWnd*) {}
void CQmDesk::OnQueryNewPalette() {}
void CQmDesk::OnMouseDown(int, int, UINT) {}
CRect CQmDesk::GetTabArea(CSeriesTabCtrl*) { return CRect(); }
CRect CQmDesk::GetFrameArea() { return m_rcFrameArea; }
void CQmDesk::Layout(CWnd*) {}
void CQmDesk::PlaceToolWindow(CQmToolDlg*) {}
int CQmDesk::InvokeToolKit(int, CGLToken*, CGLIcon*) { return 0; }
void CQmDesk::ApplyTurnStates(CFxFrame*) {}
CFxSeriesAssignment* CQmDesk::GetSeriesAssignment(CFxStudy*) { return nullptr; }
CGLArray* CQmDesk::GetDelayedPlacement(CFxStudy*) { return nullptr; }
void CQmDesk::OnCloseStudy(CFxStudy*) {}
CQmToolDlg* CQmDesk::FindToolWindow(CRect, int) { return nullptr; }
CQmToolDlg* CQmDesk::FindToolWindow(int x, int y, int nCode) { return FindToolWindow(CRect(x, y, x + 1, y + 1), nCode); }
CQmToolDlg* CQmDesk::FindToolWindow(CGLRegion*, int) { return nullptr; }
BOOL CQmDesk::IsCurrentDesk() {
  CMainFrame* pMain = CMainFrame::Get();
  return pMain && pMain->GetDesk(-1) == this;
}

int QmDeskCommandOfKeyword(const char*) { return 0; }
