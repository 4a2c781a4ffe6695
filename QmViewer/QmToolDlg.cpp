/*
 * Base behaviour of the floating tool windows: it owns the kit, ties the lifetimes of object and
 * window together, and lets the user drag the window by its client area. Create stores the
 * creator's list and back pointer, OnInitDialog gives the kit its child window, and Detach undoes
 * these links at the end. Commands arrive through InvokeToolKit, which by default only attaches
 * the kit and asks for the window to be shown.
 */
#include "QmToolDlg.h"

#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLToken.h"
#include "GLToolBar.h"
#include "GLMonitor.h"
#include "GTToolKit.h"
#include "MainFrm.h"
#include "QmDesk.h"

#include "ui/Input.h"
#include "ui/System.h"

IMPLEMENT_DYNAMIC(CQmToolDlg, CDialog)

BEGIN_MESSAGE_MAP(CQmToolDlg, CDialog)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_SIZE()
ON_MESSAGE(WM_CTLCOLORBTN, OnCtlColorButton)
END_MESSAGE_MAP()

CQmToolDlg::CQmToolDlg(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

CQmToolDlg::~CQmToolDlg() {
  // DeleteKit is virtual, but during this destructor the call runs this class's version, not an
  // override of a derived class.
  Detach();
  // The window goes with the object; PostNcDestroy must not delete it again.
  m_bDetached = true;
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  // Freed after the window, which may ask for the brush as long as it exists.
  if (m_hButtonBrush) DeleteObject(m_hButtonBrush);
}

void CQmToolDlg::Detach() {
  DeleteKit();
  // Cleared only while it still points here, so a newer window stored there is left alone.
  if (m_pBackPointer && *m_pBackPointer == this) *m_pBackPointer = nullptr;
  m_pBackPointer = nullptr;
  // The entry is set to null, not removed, so the indexes of the other windows stay the same.
  if (m_pOwnerList) {
    for (int i = 0; i < m_pOwnerList->GetSize(); i++)
      if (m_pOwnerList->GetAt(i) == this) m_pOwnerList->SetAt(i, nullptr);
  }
  m_pOwnerList = nullptr;
}

// Reached when the window is destroyed first; the object must then have been made with new. When
// the destructor destroys the window, m_bDetached prevents a second delete.
void CQmToolDlg::PostNcDestroy() {
  if (!m_bDetached) delete this;
}

// --- virtual operations ---

void CQmToolDlg::Attach(int& nCode, CGLToken* pToken) {
  if (m_pKit) m_pKit->Attach(nCode, pToken);
}

BOOL CQmToolDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon*) {
  Attach(nCode, pToken);
  return TRUE;
}

void CQmToolDlg::CreateToolMenu(CGLToolBar*, CGLIcon*, CGLSeries*) {}

// A null token gives a holder without an image, and the destructor then has nothing to release.
CQmTakenImage::CQmTakenImage(CGLToken* pToken) : m_pImage(pToken ? pToken->TakeImage(-1.0, 0) : nullptr) {}

CQmTakenImage::~CQmTakenImage() {
  if (m_pImage) m_pImage->Release();
}

CGLToken* CQmToolDlg::GetToken(CGLToken* pToken) { return m_pKit ? m_pKit->GetToken(pToken) : nullptr; }

CGLSeries* CQmToolDlg::GetSeries(CGLToken* pToken) { return m_pKit ? m_pKit->GetSeries(pToken) : nullptr; }

CQmDesk* CQmToolDlg::GetDesk() {
  CMainFrame* pMain = CMainFrame::Get();
  return pMain ? pMain->GetDesk(-1) : nullptr;
}

CFxFrame* CQmToolDlg::GetFrameAt(int x, int y) {
  CQmDesk* pDesk = GetDesk();
  if (!pDesk) return nullptr;
  CGLMonitor* pMonitor = GetMonitorAt(x, y);
  if (!pMonitor) return nullptr;
  return pDesk->GetFrameForRect(pMonitor->GetRect());
}

int CQmToolDlg::GetProcessMode() { return m_pKit ? m_pKit->GetProcessMode() : 0; }

void CQmToolDlg::OnCloseStudy(CFxStudy*) {}

void CQmToolDlg::DeleteKit() {
  delete m_pKit;
  m_pKit = nullptr;
}

UINT CQmToolDlg::GetDialogID() { return 0; }

// --- plain operations ---

BOOL CQmToolDlg::Create(CQmToolDlgArray* pOwnerList, CQmToolDlg** pBackPointer, UINT nIDTemplate) {
  m_pOwnerList = pOwnerList;
  m_pBackPointer = pBackPointer;
  const UINT nID = nIDTemplate ? nIDTemplate : GetDialogID();
  if (!CDialog::Create(MAKEINTRESOURCE(nID), m_pParentWnd)) return FALSE;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_HIDEWINDOW);
  return TRUE;
}

// For example 0x60003 is reduced to 0x60000 and looked up in m_aCodes, while 0x0009 passes without
// a lookup.
BOOL CQmToolDlg::HasCommand(unsigned nCode) const {
  if (nCode < 0x10000) return TRUE;
  const DWORD nTool = nCode & 0xFFFF0000u;
  for (int i = 0; i < m_aCodes.GetSize(); i++)
    if (m_aCodes.GetAt(i) == nTool) return TRUE;
  return FALSE;
}

CGLMonitor* CQmToolDlg::GetMonitorAt(int x, int y) {
  CPoint point(x, y);
  if (x == 0 && y == 0) ::GetCursorPos(&point);
  CGLGlobal* pGlobal = CGLGlobal::Get();
  return pGlobal ? pGlobal->GetMonitor(point) : nullptr;
}

void CQmToolDlg::InvokeSelectTool() { CGLConfig::Get().InvokeToolKit(GL_CMD_SELECT, nullptr, nullptr); }

CGLMenu* CQmToolDlg::ToolMenu(CGLToolBar* pBar, CGLIcon* pIcon) {
  if (!pBar || !pIcon) return nullptr;
  CGLMenu* pMenu = pIcon->GetMenu();
  if (!pMenu) {
    pMenu = new CGLMenu;
    if (!pMenu->Create(pBar, CRect(0, 0, 0, 0))) {
      // The icon has not been given the menu yet, so it must be deleted here.
      delete pMenu;
      return nullptr;
    }
    pIcon->SetMenu(pMenu);
  }
  pMenu->ResetContent();
  return pMenu;
}

BOOL CQmToolDlg::AppliesToSeries(CGLToken* pToken) { return pToken && (pToken->GetProcessFlag() & 1) ? TRUE : FALSE; }

void CQmToolDlg::CloseToSelect() {
  InvokeSelectTool();
  ShowWindow(SW_HIDE);
}

// --- messages ---

BOOL CQmToolDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_pKit) {
    // The kit takes the square at the left (or top) of the client area.
    CRect rect;
    GetClientRect(&rect);
    // A client area of 400 by 100 gives a square of 100, and the margin of 2 leaves the kit 96 by
    // 96 at (2, 2).
    if (rect.Width() > rect.Height()) rect.right = rect.left + rect.Height();
    else rect.bottom = rect.top + rect.Width();
    rect.DeflateRect(2, 2);
    m_pKit->Create(this, rect);
  }
  return FALSE;
}

// Records the cursor and the window in screen coordinates and captures the mouse, so moves keep
// arriving when the cursor leaves the window.
void CQmToolDlg::OnLButtonDown(UINT, CPoint) {
  if (m_bDragging) return;
  ::GetCursorPos(&m_ptDragStart);
  GetWindowRect(&m_rcDragStart);
  m_bDragging = TRUE;
  SetCapture();
}

void CQmToolDlg::OnMouseMove(UINT nFlags, CPoint point) {
  if (!m_bDragging || !(nFlags & MK_LBUTTON)) return;
  // Client coordinates shift with the moving window, so the point is converted to the screen
  // first.
  ClientToScreen(&point);
  // Measured from the start of the drag, so rounding or skipped moves do not add up: with the
  // window at (400, 250) and the cursor going from (500, 300) to (520, 310), it lands at (420,
  // 260).
  const CPoint topLeft = m_rcDragStart.TopLeft() + (point - m_ptDragStart);
  SetWindowPos(nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CQmToolDlg::OnLButtonUp(UINT, CPoint) {
  if (!m_bDragging) return;
  m_bDragging = FALSE;
  ::ReleaseCapture();
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void CQmToolDlg::OnRButtonDown(UINT, CPoint) {}

void CQmToolDlg::OnSize(UINT, int, int) {}

LRESULT CQmToolDlg::OnCtlColorButton(WPARAM, LPARAM) {
  // Made once and kept, since Windows does not free a brush returned from this message.
  if (!m_hButtonBrush) m_hButtonBrush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
  return reinterpret_cast<LRESULT>(m_hButtonBrush);
}
