/*
 * Creates a real parent window whose window procedure notes what its controls send, and drives
 * those controls with injected mouse and key input. Input is queued first and then handled by
 * Pump, so a test can check the results as soon as a helper returns. Each message goes to the
 * test's hook first, and only what the hook declines is recorded or passed to DefWindowProc.
 * Typing is the exception: it sends characters straight to the control, without the queue or the
 * focus.
 */
#include "ControlsTestSupport.h"

#include "ui/Paint.h"

namespace qor::controls::test {

namespace {
const char* ParentClass() {
  // The static initialiser registers the class on the first call only, since registering the same
  // name twice fails. Later calls check the stored result again.
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "ControlsTestParent";
    wc.style = CS_DBLCLKS;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "ControlsTestParent";
}
}  // namespace

ParentWindow::ParentWindow(int x, int y, int cx, int cy) {
  InitCommonControls();
  m_hwnd = CreateWindowEx(0, ParentClass(), "Controls", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, cx, cy, nullptr,
                          nullptr, nullptr, nullptr);
  // The object pointer is stored before the procedure is swapped, so Proc can find its object from
  // the first message on. Messages sent during creation went to DefWindowProc and are not
  // recorded.
  SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtr(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc));
  SetActiveWindow(m_hwnd);
  Pump();
}

ParentWindow::~ParentWindow() {
  hook = nullptr;  // what it captured may be gone already
  // A test may have destroyed the window itself.
  if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  Pump();
}

HWND ParentWindow::Child(LPCSTR cls, LPCSTR text, DWORD style, int x, int y, int cx, int cy, int id, DWORD exStyle) {
  HWND child = CreateWindowEx(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, m_hwnd,
                              reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
  EXPECT_NE(child, nullptr) << cls;
  // Siblings in creation order, as a dialog lays out its controls.
  SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Pump();
  return child;
}

std::vector<UINT> ParentWindow::Codes(int id, UINT msg) const {
  std::vector<UINT> out;
  for (const Heard& h : heard)
    if (h.id == id && h.msg == msg) out.push_back(h.code);
  return out;
}

LRESULT CALLBACK ParentWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ParentWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (self && self->hook) {
    LRESULT result = 0;
    if (self->hook(msg, wParam, lParam, &result)) return result;
  }
  if (self) {
    switch (msg) {
      // The low word is the control ID and the high word the notification: 0x00050007 is recorded
      // as ID 7 with code 5.
      case WM_COMMAND: self->heard.push_back({msg, LOWORD(wParam), HIWORD(wParam), lParam}); return 0;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // The lParam is kept as a number only. The structure it points to may be gone once the
        // sender returns.
        self->heard.push_back({msg, int(hdr->idFrom), hdr->code, lParam});
        return 0;
      }
      case WM_HSCROLL:
      case WM_VSCROLL:
        // A null lParam means the window's own scroll bar, recorded as ID 0. The position is read
        // as signed 16 bits, so 0xFFFF becomes -1.
        self->heard.push_back({msg, lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0, LOWORD(wParam),
                               LPARAM(short(HIWORD(wParam)))});
        return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

POINT OnScreen(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

void Click(HWND hwnd, int x, int y, DWORD time) {
  const POINT p = OnScreen(hwnd, x, y);
  qor::ui::InjectMouseMove(p, time);
  qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, true, time);
  qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, false, time);
  Pump();
}

void DoubleClick(HWND hwnd, int x, int y) {
  const POINT p = OnScreen(hwnd, x, y);
  // Kept across calls, so successive double clicks start at 110000, 120000 and so on. Within one,
  // the two presses are 20 ms apart.
  static DWORD time = 100000;
  time += 10000;  // far from any earlier click
  qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, true, time);
  qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, false, time + 10);
  qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, true, time + 20);
  qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, false, time + 30);
  Pump();
}

void Key(UINT vk) {
  qor::ui::InjectKey(vk, true);
  qor::ui::InjectKey(vk, false);
  Pump();
}

void Type(HWND hwnd, const std::string& text) {
  // The cast keeps characters above 127 positive; a signed char would be extended to a huge
  // WPARAM. The 1 is the repeat count.
  for (char c : text) SendMessage(hwnd, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
}

}  // namespace qor::controls::test
