// Window objects: handle maps, creation, the framework's window procedure
// and the default handlers.
#include "framework/Wnd.h"
#include "framework/FrameworkState.h"
#include "framework/WinApp.h"
#include "framework/Dialog.h"
#include "base/FrameworkException.h"

#include "kernel/MessageBox.h"
#include "kernel/Thread.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace qor::framework {

ThreadState& Thread() {
  thread_local ThreadState state;
  return state;
}

namespace {

// The windows that have an object of their own, for all threads, hence the lock. An entry does not
// own its CWnd: Attach makes it and Detach removes it.
struct PermanentMap {
  std::mutex lock;
  std::unordered_map<HWND, CWnd*> windows;
};

PermanentMap& Permanent() {
  static PermanentMap* map = new PermanentMap;  // windows may outlive static destruction
  return *map;
}

}  // namespace

// Binds the window being created by CWnd::CreateEx before its first message.
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
  ThreadState& t = Thread();
  if (code == HCBT_CREATEWND && t.pWndInit) {
    CWnd* wnd = t.pWndInit;
    // Cleared at the first window created, so that child windows made while this one handles its
    // WM_CREATE are not bound to the same object.
    t.pWndInit = nullptr;
    wnd->SubclassWindow(reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(t.hCbtHook, code, wParam, lParam);
}

// The wrappers only borrow their handles, so these are nulled before the maps destroy the wrappers
// and no destructor finds a handle to act on.
ThreadState::~ThreadState() {
  for (auto& [hwnd, wnd] : tempWindows) wnd->m_hWnd = nullptr;
  for (auto& [hdc, dc] : tempDCs) dc->m_hDC = dc->m_hAttribDC = nullptr;
  for (auto& [h, object] : tempObjects) object->m_hObject = nullptr;
}

// CWinThread::OnIdle calls this, so a pointer from FromHandle to a window without its own object
// holds only until the next idle time; keep the handle, not the pointer.
void DeleteTemporaryObjects() {
  ThreadState& t = Thread();
  for (auto& [hwnd, wnd] : t.tempWindows) wnd->m_hWnd = nullptr;
  t.tempWindows.clear();
  for (auto& [hdc, dc] : t.tempDCs) dc->m_hDC = dc->m_hAttribDC = nullptr;
  t.tempDCs.clear();
  for (auto& [h, object] : t.tempObjects) object->m_hObject = nullptr;
  t.tempObjects.clear();
  DeleteTemporaryMenus();
}

}  // namespace qor::framework

using qor::framework::Permanent;
using qor::framework::Thread;

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {

// The answer of a message whose handler threw: a window being created fails,
// a paint is taken as done so that it does not come back at once.
LRESULT ReportWndProcException(HWND hwnd, UINT msg, CException* e) {
  char text[512];
  if (!e->GetErrorMessage(text, sizeof text) || !text[0])
    std::snprintf(text, sizeof text, "An unsupported operation was attempted.");
  e->Delete();
  AfxMessageBox(text, MB_OK | MB_ICONSTOP);
  if (msg == WM_CREATE) return -1;
  if (msg == WM_PAINT) ::ValidateRect(hwnd, nullptr);
  return 0;
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd) return ::DefWindowProc(hwnd, msg, wParam, lParam);
  auto& t = Thread();
  // Messages nest: a handler that calls SendMessage can come back in here before it returns.
  // Saving and restoring lastSent lets its later call of Default still find its own message.
  const MSG saved = t.lastSent;
  t.lastSent = MSG{hwnd, msg, wParam, lParam, 0, {}};
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(msg, wParam, lParam);
  } catch (CException* e) {
    // A framework exception that no handler caught ends the message, not the
    // program: its text is shown in a stop box and the exception is freed.
    result = ReportWndProcException(hwnd, msg, e);
  }
  // wnd is not touched from here on, since a PostNcDestroy override may have deleted the object.
  t.lastSent = saved;
  return result;
}

LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  // One class per combination, named after it.
  static std::mutex lock;
  static auto* names = new std::unordered_map<std::string, std::string>;
  char name[96];
  std::snprintf(name, sizeof name, "Qor:%x:%p:%p:%p", nClassStyle, static_cast<void*>(hCursor),
                static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
  std::lock_guard<std::mutex> guard(lock);
  // The same four values give the same name, so a repeated request returns the stored name without
  // registering again. The pointer stays valid because the map's nodes do not move and the map is
  // never freed.
  auto it = names->find(name);
  if (it != names->end()) return it->second.c_str();
  WNDCLASS wc{};
  wc.style = nClassStyle;
  // The class starts with the default procedure; SubclassWindow puts AfxWndProc in its place when
  // CreationHook binds the window.
  wc.lpfnWndProc = &::DefWindowProc;
  wc.hCursor = hCursor;
  wc.hbrBackground = hbrBackground;
  wc.hIcon = hIcon;
  wc.lpszClassName = name;
  if (!RegisterClass(&wc)) return nullptr;
  return names->emplace(name, name).first->second.c_str();
}

CWnd::~CWnd() {
  // A temporary wrapper is not in the permanent map, so it leaves its window alone. For an owned
  // window DestroyWindow leads to OnNcDestroy, which detaches; if destruction fails, Detach
  // removes the entry that would point to a dead object. Derived parts are already gone here, so
  // their overrides no longer run: a class that needs them must destroy the window earlier.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    if (!::DestroyWindow(m_hWnd)) Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  std::lock_guard<std::mutex> guard(Permanent().lock);
  auto it = Permanent().windows.find(hWnd);
  return it == Permanent().windows.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
  auto& temp = Thread().tempWindows;
  auto it = temp.find(hWnd);
  if (it != temp.end()) return it->second.get();
  return temp.emplace(hWnd, std::make_unique<CWnd>(hWnd)).first->second.get();
}

BOOL CWnd::Attach(HWND hWndNew) {
  if (!hWndNew || m_hWnd) return FALSE;
  std::lock_guard<std::mutex> guard(Permanent().lock);
  // emplace refuses a handle that already has an object, so a window has at most one permanent
  // CWnd; m_hWnd is set only once the entry is in.
  if (!Permanent().windows.emplace(hWndNew, this).second) return FALSE;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) {
    std::lock_guard<std::mutex> guard(Permanent().lock);
    auto it = Permanent().windows.find(hwnd);
    if (it != Permanent().windows.end() && it->second == this) Permanent().windows.erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // The map entry comes first, because AfxWndProc can get messages as soon as it is installed and
  // would give an unknown window only default handling.
  if (!Attach(hWnd)) return FALSE;
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // If AfxWndProc was already there, keeping it as the super procedure would make DefWindowProc
  // call back into this object without end; null leads to ::DefWindowProc instead.
  m_pfnSuper = old == &AfxWndProc ? nullptr : old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND item = pParent ? ::GetDlgItem(pParent->m_hWnd, int(nID)) : nullptr;
  return item && SubclassWindow(item);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // A null class gets the shared default one. Its background is a system colour index plus one
  // (COLOR_WINDOW is 5, so 6), the form a window class takes in place of a brush.
  if (!cs.lpszClass)
    cs.lpszClass =
        AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  return cs.lpszClass != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  // CREATESTRUCT lists its fields from the last CreateWindowEx argument to the first, so height
  // stands before width and y before x.
  CREATESTRUCT cs{lpParam, nullptr, nIDorHMenu,    hWndParent,     nHeight,       nWidth,
                  y,       x,       LONG(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
  if (m_hWnd || !PreCreateWindow(cs)) return FALSE;
  auto& t = Thread();
  if (!t.hCbtHook) t.hCbtHook = SetWindowsHookEx(WH_CBT, &qor::framework::CreationHook, nullptr, GetCurrentThreadId());
  t.pWndInit = this;
  HWND hwnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, DWORD(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                               cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // If creation failed before the hook ran, the pointer left behind would bind this object to the
  // next window the thread creates.
  t.pWndInit = nullptr;
  return hwnd != nullptr && m_hWnd == hwnd;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(uintptr_t(nID)), lpParam);
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void*) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// Commands and notifications go through OnCmdMsg, the rest through the message map. *pResult is
// written only for a handled message; FALSE makes WindowProc go on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT result = 0;
  BOOL handled = FALSE;
  if (message == WM_COMMAND) {
    handled = OnCommand(wParam, lParam);
    result = handled ? 1 : 0;
  } else if (message == WM_NOTIFY) {
    handled = OnNotify(wParam, lParam, &result);
  } else if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, 0, 0)) {
    result = e->pfn(this, wParam, lParam);
    handled = TRUE;
  }
  if (handled && pResult) *pResult = result;
  return handled;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  // The message comes from lastSent, not from the handler's arguments, so passing changed values
  // to a base handler has no effect on what the default procedure sees. Call this only while a
  // message is being handled.
  const MSG& m = Thread().lastSent;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // An accelerator has lParam 0 but 1 in the high word, which must not be taken for a notification
  // code. A control's EN_CHANGE comes with the control's handle in lParam and keeps its code.
  const UINT code = lParam ? HIWORD(wParam) : CN_COMMAND;  // menus and accelerators are commands
  return OnCmdMsg(id, int(code), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header) return FALSE;
  AFX_NOTIFY notify{pResult, header, header->code};
  return OnCmdMsg(UINT(header->idFrom), int(CN_NOTIFY), &notify, nullptr);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::PostNcDestroy() {}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  // Asks the target window first, then its parents. Windows without a permanent object are
  // skipped, and the stop window is itself asked before the loop ends. A stop that is null or not
  // among the parents lets the walk run to the top.
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* wnd = FromHandlePermanent(h); wnd && wnd->PreTranslateMessage(pMsg)) return TRUE;
    if (h == hWndStop) break;
  }
  return FALSE;
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  // The special positions (HWND_TOPMOST, ...) come as pointers of their values.
  HWND after = reinterpret_cast<HWND>(const_cast<CWnd*>(pWndInsertAfter));
  const auto raw = reinterpret_cast<intptr_t>(pWndInsertAfter);
  // HWND_TOP (0), HWND_BOTTOM (1), HWND_TOPMOST (-1) and HWND_NOTOPMOST (-2) lie within -3 to 1
  // and pass unchanged, since they point to no object whose m_hWnd could be read.
  if (raw > 1 || raw < -3) after = pWndInsertAfter->m_hWnd;
  return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, nFlags);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}
void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::InvalidateRgn(CRgn* pRgn, BOOL bErase) {
  ::InvalidateRgn(m_hWnd, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr, bErase);
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, CRgn* prgnUpdate, UINT flags) {
  return ::RedrawWindow(m_hWnd, lpRectUpdate, prgnUpdate ? static_cast<HRGN>(prgnUpdate->m_hObject) : nullptr, flags);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC) {
  if (!pDC) return 0;
  // Read first: erasing the wrapper below can free pDC itself, and the handle is still needed for
  // the release.
  HDC hdc = pDC->m_hDC;
  // A temporary wrapper forgets the handle, so idle time does not touch it again.
  auto& temp = Thread().tempDCs;
  auto it = temp.find(hdc);
  if (it != temp.end()) {
    it->second->m_hDC = it->second->m_hAttribDC = nullptr;
    temp.erase(it);
  }
  return ::ReleaseDC(m_hWnd, hdc);
}

CWnd* CWnd::GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }

void CWnd::GetWindowText(CString& rString) const {
  // One more for the ending zero: a text of 5 characters takes a buffer of 6. The length may be an
  // overestimate, so ReleaseBuffer gets the count really copied.
  const int n = ::GetWindowTextLength(m_hWnd);
  char* buffer = rString.GetBuffer(n + 1);
  const int got = ::GetWindowText(m_hWnd, buffer, n + 1);
  rString.ReleaseBuffer(got);
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  // Removal comes first, so a bit in both masks ends up set. Style 6 with dwRemove 2 and dwAdd 1
  // gives 5.
  const DWORD style = GetStyle(), changed = (style & ~dwRemove) | dwAdd;
  if (changed == style) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE, LONG_PTR(changed));
  if (nFlags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  const DWORD style = GetExStyle(), changed = (style & ~dwRemove) | dwAdd;
  if (changed == style) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, LONG_PTR(changed));
  if (nFlags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType) {
  if (!lpszCaption) {
    CWinApp* app = AfxGetApp();
    lpszCaption = app && app->m_pszAppName ? app->m_pszAppName : "Error";
  }
  return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
}

// Default handlers.
int CWnd::OnCreate(LPCREATESTRUCT) { return int(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return BOOL(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return BOOL(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnNcPaint() { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnPaletteIsChanging(CWnd*) { Default(); }
BOOL CWnd::OnQueryNewPalette() { return BOOL(Default()); }

// The window is gone: the object lets go of it. When it was its thread's main
// window, the thread's loop ends.
void CWnd::OnNcDestroy() {
  if (m_pCtrlSite) qor::framework::ReleaseControlSite(this);
  // Runs while m_hWnd and m_pfnSuper are still set, because Default needs both to reach the
  // window's earlier procedure.
  Default();
  CWinThread* thread = AfxGetThread();
  if (thread && thread->m_pMainWnd == this) {
    thread->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  Detach();
  m_pfnSuper = nullptr;
  // Last, because an override may delete the object; nothing here may use its members afterwards.
  PostNcDestroy();
}

// Of the handlers above, this map holds only WM_NCDESTROY. A derived class has to map the others
// itself, or the message goes straight to DefWindowProc.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()
