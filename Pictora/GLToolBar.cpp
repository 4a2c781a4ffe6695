/*
 * Runs a bar of tool buttons in two forms: a floating palette, whose Show pumps messages itself
 * until a choice or a cancel ends it, and a child strip, which posts its choices to an owner
 * window. The window must be created before buttons are added, and the bar grows with each new
 * one. The message handlers share the current index, the highlighted command, the result and the
 * exit flags; setting m_bDone is what makes Show leave its loop. Button menus open from a timer or
 * from key and wheel steps, and an item selected in a menu overrides the bar's own result.
 */
#include "GLToolBar.h"

#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLMenu.h"
#include "GLSync.h"

#include "framework/WinApp.h"
#include "ui/Window.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CGLToolBar, CDialog)

CGLToolBar::CGLToolBar() { CGLGlobal::Get()->RegisterDropTarget(this); }

CGLToolBar::~CGLToolBar() {
  if (m_pMenu) m_pMenu->Close();
  CGLGlobal::Get()->RemoveDropTarget(this);
  DeleteButtons();
}

// Finds the button by its control id, which AddButton sets to the tool code; a code without a
// button is ignored.
void CGLToolBar::Enable(int nCommand, int bEnable) {
  if (!m_hWnd) return;
  if (HWND hButton = ::GetDlgItem(m_hWnd, nCommand)) ::EnableWindow(hButton, bEnable ? TRUE : FALSE);
}

int CGLToolBar::GetButtonCount() { return static_cast<int>(m_arrButtons.size()); }

CGLIcon* CGLToolBar::GetButton(int nIndex) {
  return nIndex >= 0 && nIndex < GetButtonCount() ? m_arrButtons[static_cast<size_t>(nIndex)] : nullptr;
}

// An empty rectangle of the bar's own means the configured default. AddButton reads right and
// bottom as the cell pitch, left and top as the gap before each button.
CRect CGLToolBar::GetButtonRect() {
  return m_rectButton.IsRectEmpty() ? CGLConfig::Get().GetToolButtonRect() : m_rectButton;
}

HBITMAP CGLToolBar::GetButtonBitmap(int nCommand, CRect& rect) {
  return CGLConfig::Get().GetToolBitmap(nCommand, rect);
}
HICON CGLToolBar::GetButtonIcon(int nCommand, CRect& rect) { return CGLConfig::Get().GetToolIcon(nCommand, rect); }

int CGLToolBar::GetFrameMode() { return m_nFrameMode; }
void CGLToolBar::SetButtonRect(CRect rect) { m_rectButton = rect; }
// AddButton keeps this count when it fills column by column and recomputes it when it fills row by
// row; the column count works the other way round.
void CGLToolBar::SetRowCount(int nRows) { m_nRows = nRows; }
void CGLToolBar::SetColCount(int nColumns) { m_nColumns = nColumns; }

// ---------------------------------------------------------------------------
// The floating palette and the child strip: buttons, the palette's loop and
// the messages of both.

namespace {

constexpr UINT_PTR kMenuTimer = 1;      // builds and opens the buttons' menus while shown
constexpr UINT kMenuTimerPeriod = 250;  // ms
constexpr double kOpeningClick = 0.25;  // seconds in which a right release is the opening click's

// The framework's command id of a tool code: one whose low 16 bits are 0 is
// told by its high bits, any other by its low ones; the high bit marks both
// as tool codes (an owner maps a tool code back as (id & 0x7FFF) << 16).
WPARAM CommandId(int nCommand) {
  const auto nCode = static_cast<unsigned>(nCommand);
  // For example, 0x40000 has no low bits and becomes 0x8004, while 0x1A becomes 0x801A.
  return WPARAM((nCode & 0xFFFF) == 0 ? 0x8000 | ((nCode >> 16) & 0x7FFF) : (nCode & 0x7FFF) | 0x8000);
}

HCURSOR ToolCursor() {
  HCURSOR hCursor = CGLConfig::Get().GetToolCursor(0);
  return hCursor ? hCursor : ::LoadCursor(nullptr, IDC_ARROW);
}

}  // namespace

BEGIN_MESSAGE_MAP(CGLToolBar, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_TIMER()
ON_WM_KEYUP()
ON_WM_ACTIVATE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

// Each button leaves the list before it goes: destroying a focused button
// moves the focus to another, whose notification looks the list up.
void CGLToolBar::DeleteButtons() {
  while (!m_arrButtons.empty()) {
    CGLIcon* pButton = m_arrButtons.back();
    m_arrButtons.pop_back();
    delete pButton;
  }
}

CGLIcon* CGLToolBar::ButtonOfWindow(HWND hWnd) {
  // Without this test a null handle would match a button that has no window.
  if (!hWnd) return nullptr;
  for (CGLIcon* pButton : m_arrButtons)
    if (pButton->m_hWnd == hWnd) return pButton;
  return nullptr;
}

int CGLToolBar::IndexOf(CGLIcon* pButton) {
  for (size_t i = 0; i < m_arrButtons.size(); i++)
    if (m_arrButtons[i] == pButton) return static_cast<int>(i);
  return -1;
}

CGLIcon* CGLToolBar::GetButton(CPoint point) {
  const int nIndex = GetIndex(point);
  return nIndex < 0 ? nullptr : m_arrButtons[static_cast<size_t>(nIndex)];
}

// Takes screen coordinates, whereas EnabledButtonAt takes client ones; -1 when no button's window
// contains the point.
int CGLToolBar::GetIndex(CPoint point) {
  for (size_t i = 0; i < m_arrButtons.size(); i++) {
    CGLIcon* pButton = m_arrButtons[i];
    CRect window;
    if (pButton->m_hWnd && ::GetWindowRect(pButton->m_hWnd, &window) && window.PtInRect(point))
      return static_cast<int>(i);
  }
  return -1;
}

CGLIcon* CGLToolBar::GetButton(CGLRegion* pRegion) {
  for (CGLIcon* pButton : m_arrButtons)
    if (pButton->GetRegion() == pRegion) return pButton;
  return nullptr;
}

// A negative index stands for the current button; the result is null when that index is outside
// the list.
CGLIcon* CGLToolBar::GetIcon(int nIndex) {
  if (nIndex < 0) nIndex = static_cast<int>(m_dCurrentIndex);
  return GetButton(nIndex);
}

// The owner decides the form: with one, a visible child strip; without, a hidden topmost popup
// that Show displays. Both start with no size, since AddButton resizes the window for each button.
// A bar that already has a window is refused.
BOOL CGLToolBar::Create(CPoint point, int nFrameMode, CWnd* pOwner) {
  if (m_hWnd) return FALSE;
  if (pOwner) {
    if (!CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, point.x, point.y, 0, 0,
                  pOwner->m_hWnd, nullptr))
      return FALSE;
  } else {
    if (!CreateEx(WS_EX_TOOLWINDOW, nullptr, "Tools", WS_POPUP | WS_DLGFRAME, point.x, point.y, 0, 0, nullptr, nullptr))
      return FALSE;
    SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOPMOST), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  m_ptPos = point;
  m_nFrameMode = nFrameMode;
  m_pOwner = pOwner;
  return TRUE;
}

// Asking again for a code already on the bar answers the existing button and leaves its state and
// style alone. Null means there is no window or the button could not be created.
CGLIcon* CGLToolBar::AddButton(int nCommand, int bEnable, int nStyle) {
  if (!m_hWnd) return nullptr;
  for (CGLIcon* pButton : m_arrButtons)
    if (pButton->m_hWnd && pButton->GetDlgCtrlID() == nCommand) return pButton;

  const CRect rectButton = GetButtonRect();
  const int w = rectButton.right, h = rectButton.bottom;
  const int n = GetButtonCount();
  int nColumn = 0, nRow = 0;
  if (m_nFrameMode & (0x01 | 0x40 | 0x10)) {
    // Column by column.
    const int nRows = std::max(1, m_nRows);
    // Rounds up to whole columns: with 4 rows, the fourth button gives 4 / 4 + 0.99 = 1.99, so 1
    // column, and the fifth gives 1.25 + 0.99 = 2.24, so 2, which puts it in column 1, row 0.
    m_nColumns = static_cast<int>((n + 1) / static_cast<double>(nRows) + 0.99);
    nColumn = m_nColumns - 1;
    nRow = n % nRows;
    // In mode 0x10 alone the bar moves left by one button width per button; with a single row its
    // right edge therefore stays in place as it grows.
    if (!(m_nFrameMode & (0x01 | 0x40))) m_ptPos.x -= w;
  } else {
    const int nColumns = std::max(1, m_nColumns);
    m_nRows = static_cast<int>((n + 1) / static_cast<double>(nColumns) + 0.99);
    nRow = m_nRows - 1;
    nColumn = n % nColumns;
  }

  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  // Window size less client size is the frame, and the added left is the closing margin. With a
  // button rectangle of (2, 2, 34, 34), two columns start at 2 and 36, end at 68, and need a
  // client width of 70.
  const int cx = m_nColumns * w + (window.Width() - client.Width()) + rectButton.left;
  const int cy = m_nRows * h + (window.Height() - client.Height()) + rectButton.top;
  SetWindowPos(nullptr, m_ptPos.x, m_ptPos.y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);

  auto* pButton = new CGLIcon;
  CRect rect = rectButton;
  rect.OffsetRect(nColumn * w, nRow * h);
  // BS_NOTIFY is required for the BN_SETFOCUS notification that OnCommand handles.
  if (!pButton->Create("", WS_VISIBLE | WS_BORDER | BS_NOTIFY | static_cast<DWORD>(nStyle), rect, this,
                       static_cast<UINT>(nCommand))) {
    delete pButton;
    return nullptr;
  }
  pButton->EnableWindow(bEnable ? TRUE : FALSE);
  // Only a button that was really created enters the list, which DeleteButtons later empties and
  // deletes.
  m_arrButtons.push_back(pButton);
  return pButton;
}

CGLIcon* CGLToolBar::AddItem(int nCommand, int bEnable, int nStyle) {
  CGLIcon* pButton = AddButton(nCommand, bEnable, nStyle);
  if (!pButton) return nullptr;
  CRect rect;
  pButton->GetClientRect(&rect);
  HICON hIcon = GetButtonIcon(nCommand, rect);
  HBITMAP hBitmap = GetButtonBitmap(nCommand, rect);
  // The button shows one image: the bitmap, else the icon.
  if (hBitmap) pButton->SetBitmap(hBitmap);
  else if (hIcon) pButton->SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon));
  return pButton;
}

void CGLToolBar::RemoveAll() {
  if (m_hWnd) SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  DeleteButtons();
  m_nPressed = -1;
}

// A negative count runs to the end and a large one is cut there: with five buttons, (2, -1) drops
// slots 2 to 4 and (3, 10) drops slots 3 and 4.
void CGLToolBar::Remove(int nIndex, int nCount) {
  const int nSize = GetButtonCount();
  if (nIndex < 0 || nIndex >= nSize) return;
  const int nEnd = nCount < 0 ? nSize : std::min(nSize, nIndex + nCount);
  m_arrButtons.erase(m_arrButtons.begin() + nIndex, m_arrButtons.begin() + nEnd);
}

// ---------------------------------------------------------------------------
// Pressing and choosing

void CGLToolBar::Unhighlight() {
  // Clears only the button's drawn state; m_nPressed stays, so the caller decides what it becomes.
  if (m_nPressed == -1 || !m_hWnd) return;
  if (HWND hPressed = ::GetDlgItem(m_hWnd, m_nPressed)) ::SendMessage(hPressed, BM_SETSTATE, FALSE, 0);
}

// With bSelect the button's code becomes the result; otherwise the button is only highlighted.
// Answers 0 for a button that is not on the bar or is disabled.
int CGLToolBar::PushButton(CGLIcon* pButton, int bSelect) {
  const int nIndex = IndexOf(pButton);
  if (nIndex < 0) return 0;
  // The current index moves even to a disabled button; the result and the highlight need an
  // enabled one.
  m_dCurrentIndex = nIndex;
  if (!pButton->m_hWnd || !pButton->IsWindowEnabled()) return 0;
  const int nID = pButton->GetDlgCtrlID();
  if (bSelect) {
    m_nResult = nID;
    return 1;
  }
  pButton->SetState(TRUE);
  if (m_nPressed != nID) Unhighlight();
  m_nPressed = nID;
  return 1;
}

CGLIcon* CGLToolBar::EnabledButtonAt(CPoint point) {
  if (!m_hWnd) return nullptr;
  // Over no child, ChildWindowFromPoint answers the bar itself or null, and neither is found in
  // the button list.
  CGLIcon* pButton = ButtonOfWindow(::ChildWindowFromPoint(m_hWnd, point));
  return pButton && pButton->IsWindowEnabled() ? pButton : nullptr;
}

int CGLToolBar::PushButton(CPoint point, int bSelect) {
  m_ptLast = point;
  if (CGLIcon* pButton = EnabledButtonAt(point)) return PushButton(pButton, bSelect);
  Unhighlight();
  m_nPressed = -1;
  return 0;
}

void CGLToolBar::Command(int nCommand, int) {
  if (!m_hWnd) return;
  // A palette has nobody to notify: it closes, and the choice reaches the caller through m_nResult
  // when Show returns.
  if (!m_pOwner) {
    PostMessage(WM_CLOSE);
    return;
  }
  HWND hTarget = m_pOwner->m_hWnd;
  // Codes above this bound go to the application's main window instead of the owner. The
  // comparison is unsigned, so negative codes go there too.
  if (static_cast<unsigned>(nCommand) > 0x10000000u) {
    CWnd* pMain = AfxGetMainWnd();
    hTarget = pMain ? pMain->m_hWnd : nullptr;
  }
  if (hTarget) ::PostMessage(hTarget, WM_COMMAND, CommandId(nCommand), reinterpret_cast<LPARAM>(m_hWnd));
}

// The button must have a menu, which the callers test first. The previous menu is closed before
// m_pMenu is replaced, since the pointer is the bar's only hold on it.
void CGLToolBar::OpenMenuOf(CGLIcon* pButton) {
  if (m_pMenu) m_pMenu->Close();
  m_pMenu = pButton->GetMenu();
  CRect window;
  pButton->GetWindowRect(&window);
  m_pMenu->Open(CPoint(window.right, window.top), window.left);
}

// Serves the key and wheel steps; a negative index keeps the current button. The mouse cursor is
// moved along, so that later mouse messages agree with the selection.
void CGLToolBar::SelectItem(int nIndex) {
  if (nIndex >= 0) m_dCurrentIndex = nIndex;
  CGLIcon* pButton = GetIcon(-1);
  if (!pButton || !pButton->m_hWnd) return;
  CRect window;
  pButton->GetWindowRect(&window);
  ::SetCursorPos(window.CenterPoint().x, window.CenterPoint().y);
  // A disabled button is not highlighted but still becomes m_nPressed.
  if (!PushButton(pButton, FALSE)) m_nPressed = pButton->GetDlgCtrlID();
  if (pButton->IsWindowEnabled() && pButton->GetMenu() && pButton->GetMenu() != m_pMenu) OpenMenuOf(pButton);
}

bool CGLToolBar::JustOpened() { return CGLSync::GetClock() - m_dOpenTime <= kOpeningClick; }

// ---------------------------------------------------------------------------
// The palette's loop

CGLIcon* CGLToolBar::Show(int& nCommand, CPoint point, UINT& nFlags) {
  // Blocks until a handler sets m_bDone or the window goes. A cancel answers null and leaves
  // nCommand untouched; nFlags reports how the bar was left: 1 for a left click, 2 for the right
  // button, 0 otherwise.
  nFlags = 0;
  if (!m_hWnd) return nullptr;

  // The centre of the button rectangle goes to the point, the bar staying on the desktop.
  CRect window, client, desktop;
  GetWindowRect(&window);
  GetClientRect(&client);
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  CPoint origin(0, 0);
  ClientToScreen(&origin);
  const CPoint centre = GetButtonRect().CenterPoint();
  // The origin less the window corner is the frame's thickness. With the point at x = 500, a
  // button centre of 16 and a frame of 3, the window goes to 481.
  CPoint at(point.x - centre.x - (origin.x - window.left), point.y - centre.y - (origin.y - window.top));
  // The lower bound is applied last, so a bar larger than the desktop keeps its left and top edges
  // visible.
  at.x = std::max(desktop.left, std::min(at.x, desktop.right - window.Width()));
  at.y = std::max(desktop.top, std::min(at.y, desktop.bottom - window.Height()));
  m_bTracking = 1;
  m_bDone = 0;
  m_nResult = -1;
  m_nExitFlags = 0;
  // The capture brings mouse moves from outside the bar to OnMouseMove, which forwards them to an
  // open menu or ends the loop by distance.
  SetCapture();
  SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_ptPos = at;

  ::SetCursor(ToolCursor());
  ShowWindow(SW_SHOW);
  m_dOpenTime = CGLSync::GetClock();
  SetTimer(kMenuTimer, kMenuTimerPeriod);

  // Waits in the thread's message wait between batches: timer 1 and input wake it.
  while (!m_bDone && m_hWnd) {
    MSG msg{};
    while (!m_bDone && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The quit message is posted again because this loop has consumed it and the outer message
      // loop must still see it. The choice is dropped.
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        m_bDone = 1;
        m_nExitFlags = 0;
        m_nResult = -1;
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    if (!m_bDone && m_hWnd) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }

  m_bTracking = 0;
  if (m_hWnd) {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    KillTimer(kMenuTimer);
    // Only windows go here: the button objects stay in the list, so GetIcon below can still answer
    // the chosen one. Another Show needs a new Create.
    DestroyWindow();
  }
  nFlags = static_cast<UINT>(m_nExitFlags);
  if (m_pMenu) {
    // The menu's selection must be read before the menu is closed; it replaces whatever the bar's
    // buttons recorded.
    if (m_pMenu->GetCurSel() >= 0) m_nResult = m_pMenu->GetItemCommand(-1);
    m_pMenu->Close();
    m_pMenu = nullptr;
  }
  if (m_nResult < 0) return nullptr;
  nCommand = m_nResult;
  return GetIcon(-1);
}

// ---------------------------------------------------------------------------
// Messages

BOOL CGLToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  CGLIcon* pButton = ButtonOfWindow(reinterpret_cast<HWND>(lParam));
  if (!pButton) return CDialog::OnCommand(wParam, lParam);
  switch (HIWORD(wParam)) {
    case BN_SETFOCUS:
      // In a strip, keyboard focus highlights the button, and m_bHold keeps OnMouseMove from
      // forgetting it when the cursor is over no button.
      if (m_pOwner) {
        PushButton(pButton, FALSE);
        m_bHold = 1;
      }
      break;
    case BN_CLICKED:
      m_nExitFlags = 1;
      m_bDone = 1;
      // PushButton stores the code in m_nResult, which the next line passes on, so the order
      // matters.
      PushButton(pButton, TRUE);
      Command(m_nResult, 0);
      break;
  }
  return TRUE;
}

LRESULT CGLToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DRAGREGION:
    case WM_DROPREGION: return m_pOwner ? ::SendMessage(m_pOwner->m_hWnd, message, wParam, lParam) : 0;
    case WM_PULLREGION:
      // The owner receives the current button's icon in place of the message's own parameters.
      return m_pOwner ? ::SendMessage(m_pOwner->m_hWnd, message, reinterpret_cast<WPARAM>(GetIcon(-1)), 0) : 0;
    case WM_SYSKEYDOWN: return 0;
    case WM_SYSKEYUP:
      // Releasing Alt accepts the highlighted button; with none, m_nPressed is -1 and Show treats
      // it as a cancel.
      if (wParam == VK_MENU) {
        m_bDone = 1;
        m_nResult = m_nPressed;
      }
      return 0;
    case WM_ACTIVATEAPP:
      if (!wParam) m_bDone = 1;
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CGLToolBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, CGLConfig::Get().GetToolBarBkgndColor());
}

// OnPaint fills the whole client area, so erasing first would only add flicker.
BOOL CGLToolBar::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CGLToolBar::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(ToolCursor());
  return TRUE;
}

void CGLToolBar::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kMenuTimer) {
    CDialog::OnTimer(nIDEvent);
    return;
  }
  // The menus are built on the first tick, after the bar has appeared. The flag is set before the
  // call, so a tick arriving during it cannot build them twice.
  if (!m_bMenuCreated) {
    m_bMenuCreated = 1;
    UINT nFlags = 2;
    CGLConfig::Get().CreateToolMenu(this, m_ptPos, nFlags);
  }
  if (m_nPressed == -1) return;
  CGLIcon* pButton = ButtonOfWindow(::GetDlgItem(m_hWnd, m_nPressed));
  // Comparing with m_pMenu stops each tick from reopening the menu that is already up.
  if (pButton && pButton->IsWindowEnabled() && pButton->GetMenu() && pButton->GetMenu() != m_pMenu) {
    OpenMenuOf(pButton);
    m_dCurrentIndex = IndexOf(pButton);
  }
}

void CGLToolBar::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar != VK_TAB && nChar != VK_SPACE) {
    CDialog::OnKeyUp(nChar, nRepCnt, nFlags);
    return;
  }
  const int nCount = GetButtonCount();
  if (nCount == 0) return;
  // Steps forward and wraps: with five buttons, index 4 is followed by 0. The test above keeps an
  // empty bar from dividing by zero.
  SelectItem((static_cast<int>(m_dCurrentIndex) + 1) % nCount);
}

void CGLToolBar::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
  CDialog::OnActivate(nState, pWndOther, bMinimized);
  // Losing activation ends the loop unless it goes to a CGLMenu, otherwise opening a button's menu
  // could close the bar. Only the permanent handle map yields the real C++ object that the cast
  // needs.
  if (nState == WA_INACTIVE && !(pWndOther && dynamic_cast<CGLMenu*>(CWnd::FromHandlePermanent(pWndOther->m_hWnd))))
    m_bDone = 1;
}

BOOL CGLToolBar::OnMouseWheel(UINT, short zDelta, CPoint) {
  const int nCount = GetButtonCount();
  if (nCount == 0) return TRUE;
  const int nStep = static_cast<int>(CGLConfig::Get().GetWheelDelta(zDelta));
  // The remainder can be negative, hence the second one: with five buttons, index 0 and step 1, -1
  // % 5 is -1, plus 5 is 4, the last button.
  const int nIndex = ((static_cast<int>(m_dCurrentIndex) - nStep) % nCount + nCount) % nCount;
  SelectItem(nIndex);
  return TRUE;
}

void CGLToolBar::OnMouseMove(UINT nFlags, CPoint point) {
  CPoint screen = point;
  ClientToScreen(&screen);
  if (m_bHold && (nFlags & MK_LBUTTON) && !m_pOwner) {
    // A floating bar follows the cursor while the left button holds it.
    CRect window;
    GetWindowRect(&window);
    // Both positions are in screen coordinates, so the window moves by exactly the cursor's travel
    // since the last message.
    SetWindowPos(nullptr, window.left + screen.x - m_ptLast.x, window.top + screen.y - m_ptLast.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_ptLast = screen;
    return;
  }
  m_ptLast = screen;
  if (m_pMenu && m_pMenu->m_hWnd) {
    CPoint inMenu = screen;
    m_pMenu->ScreenToClient(&inMenu);
    // A hit in the menu ends the handling here. Otherwise the menu's selection is cleared, or Show
    // would prefer it to the button chosen on the bar.
    if (m_pMenu->SelectItem(inMenu)) return;
    m_pMenu->SetCurSel(-1);
  }
  CRect client;
  GetClientRect(&client);
  const int nDelta = CGLConfig::Get().GetToolWindowDelta();
  // Moving too far away cancels; a distance of 0 or less turns this off. With a client width of
  // 100 and a distance of 50, x = 150 still keeps the bar and 151 ends it.
  if (nDelta > 0 && (point.x < client.left - nDelta || point.x > client.right + nDelta ||
                     point.y < client.top - nDelta || point.y > client.bottom + nDelta)) {
    m_nExitFlags = 0;
    m_bDone = 1;
  }
  CGLIcon* pOver = ButtonOfWindow(::ChildWindowFromPoint(m_hWnd, point));
  if (pOver) {
    const int nID = pOver->GetDlgCtrlID();
    if (m_bHotTracking && pOver->IsWindowEnabled()) pOver->SetState(TRUE);
    if (nID != m_nPressed && !m_bDone) {
      Unhighlight();
      m_nPressed = nID;
    }
  } else {
    Unhighlight();
    // A held bar remembers its button while the cursor is over none.
    if (!m_bHold) m_nPressed = -1;
  }
  if (!m_bDone)
    for (CGLIcon* pButton : m_arrButtons)
      if (pButton != pOver && pButton->m_hWnd) pButton->SetState(FALSE);
}

void CGLToolBar::OnLButtonDown(UINT, CPoint point) {
  ClientToScreen(&point);
  m_ptLast = point;
  ScreenToClient(&point);
  // Dragging starts only outside Show's loop and off the enabled buttons. Within the loop m_bHold
  // is left alone, so that the release can end it.
  if (!EnabledButtonAt(point) && !m_bTracking) {
    m_bHold = 1;
    SetCapture();
  }
}

void CGLToolBar::OnLButtonUp(UINT, CPoint point) {
  // A release that ends a hold does not finish the loop; any other does, with flag 1. Over an
  // enabled button, both go on to choose it.
  if (m_bHold) {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    m_bHold = 0;
  } else {
    m_nExitFlags = 1;
    m_bDone = 1;
  }
  if (CGLIcon* pButton = EnabledButtonAt(point)) {
    PushButton(pButton, TRUE);
    Command(m_nResult, 0);
  }
}

void CGLToolBar::OnRButtonDown(UINT, CPoint point) {
  // A right press this soon after opening is recorded as the result, but the loop goes on when
  // right-click menus are enabled.
  if (JustOpened() && CGLConfig::Get().IsRightClickMenuEnabled()) {
    PushButton(point, TRUE);
    return;
  }
  PushButton(point, TRUE);
  m_nExitFlags = 2;
  m_bDone = 1;
}

void CGLToolBar::OnRButtonUp(UINT, CPoint point) {
  // When a right press has already ended the loop, its result and flags must stand.
  if (m_bDone) return;
  // The release of the click that opened the bar must not close it. Opened at 10.0 s, a release at
  // 10.2 s only stops hot tracking, while one at 10.4 s ends the loop and, with right-click menus
  // enabled, takes the button under the cursor.
  if (!JustOpened()) {
    m_bDone = 1;
    m_bHotTracking = 0;
    if (CGLConfig::Get().IsRightClickMenuEnabled()) PushButton(point, TRUE);
  } else {
    m_bHotTracking = 0;
  }
  m_nExitFlags = 2;
}
