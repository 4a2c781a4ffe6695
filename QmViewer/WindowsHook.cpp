/*
 * Routes a thread's Windows hook calls to a C++ object and uses this to centre dialogs as they
 * first show. Hook records the object in a static pointer, StaticHookProc hands it each call, and
 * the object's m_bHandled decides whether the next hook gets the call as well.
 */
#include "WindowsHook.h"

#include "GLGlobal.h"
#include "GLMonitor.h"
#include "framework/WinApp.h"
#include "kernel/Thread.h"
#include "ui/Window.h"

namespace {

// A hook procedure gets no argument of its own, so the object is found through this pointer. A
// later successful Hook on another object replaces it.
CWindowsHook* s_pInstalled = nullptr;

}  // namespace

CWindowsHook::~CWindowsHook() { Unhook(); }

DWORD CWindowsHook::GetThreadId() { return ::GetCurrentThreadId(); }

BOOL CWindowsHook::Hook(int nHookType) {
  m_hHook = ::SetWindowsHookEx(nHookType, &CWindowsHook::StaticHookProc, GetModule(), GetThreadId());
  if (m_hHook) s_pInstalled = this;
  return m_hHook != nullptr;
}

BOOL CWindowsHook::Unhook() {
  if (!m_hHook) return TRUE;
  // On failure the handle is kept, so Unhook can be tried again.
  if (!::UnhookWindowsHookEx(m_hHook)) return FALSE;
  m_hHook = nullptr;
  if (s_pInstalled == this) s_pInstalled = nullptr;
  return TRUE;
}

LRESULT CALLBACK CWindowsHook::StaticHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  CWindowsHook* pHook = s_pInstalled;
  if (!pHook) return 0;
  // Cleared for each call, so that an earlier call's mark doesn't hold this one back.
  pHook->m_bHandled = 0;
  const LRESULT nResult = pHook->HookProc(nCode, wParam, lParam);
  if (pHook->m_bHandled) return nResult;
  return ::CallNextHookEx(pHook->m_hHook, nCode, wParam, lParam);
}

LRESULT CPopupPlacementHook::HookProc(int nCode, WPARAM, LPARAM lParam) {
  const CWPSTRUCT* pRecord = reinterpret_cast<const CWPSTRUCT*>(lParam);
  // Only a window about to be shown and not yet visible counts, so one the user has moved isn't
  // centred again while it is on screen.
  if (nCode != 0 || !pRecord || pRecord->message != WM_SHOWWINDOW || !pRecord->wParam ||
      ::IsWindowVisible(pRecord->hwnd))
    return 0;
  const HWND hWnd = pRecord->hwnd;
  const DWORD nStyle = DWORD(::GetWindowLong(hWnd, GWL_STYLE));
  CWnd* pMain = AfxGetMainWnd();
  const HWND hMain = pMain ? pMain->m_hWnd : nullptr;
  if ((nStyle & WS_POPUP) && (nStyle & WS_DLGFRAME) == WS_DLGFRAME && hMain && ::GetWindow(hWnd, GW_OWNER) == hMain) {
    // Tool windows keep their place but still count as handled.
    if (!(::GetWindowLong(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) CenterOnCursorMonitor(hWnd);
    m_bHandled = 1;
  } else if (nStyle & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
    m_bHandled = 1;
  }
  return 0;
}

BOOL CPopupPlacementHook::CenterOnCursorMonitor(HWND hWnd) {
  CRect rectMonitor;
  POINT point{};
  ::GetCursorPos(&point);
  if (CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(CPoint(point)))
    rectMonitor = pMonitor->GetRect();
  else
    ::GetWindowRect(::GetDesktopWindow(), &rectMonitor);
  CRect rectWindow;
  ::GetWindowRect(hWnd, &rectWindow);
  // The middle is taken from both edges, so monitors away from the origin work: edges 1920 and
  // 3840 and a window 400 wide give 2880 - 200 = 2680.
  const int x = (rectMonitor.left + rectMonitor.right) / 2 - rectWindow.Width() / 2;
  const int y = (rectMonitor.top + rectMonitor.bottom) / 2 - rectWindow.Height() / 2;
  return ::SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}
