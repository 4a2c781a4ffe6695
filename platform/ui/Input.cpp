// Capture, focus, activation, cursor, key state and injected input.
#include "ui/Input.h"
#include "ui/Internal.h"
#include "ui/System.h"

#include "display/Backend.h"
#include "gdi/Gdi.h"
#include "kernel/Thread.h"

#include <algorithm>
#include <cstdlib>

namespace qor::ui::detail {
namespace {

// Keeps the state of mouse, keyboard, focus and activation and turns raw input into queued window
// messages. Input passes two stages: the Inject functions record buttons and keys in the async
// table, find a target and post to its thread's queue; OnMessageRetrieved then updates that
// thread's own key state and handles hit testing, cursor and activation by click. Capture, focus
// and the active window sit under T().lock, the rest under I().lock. Notifications are sent after
// these locks are released, as window procedures may call back in. KeyCharacter entries carry a
// display's character from InjectKeyFrom to DeviceCharacter.
struct KeyCharacter {
  HWND hwnd;
  WPARAM vk;
  LPARAM lParam;
  DWORD time;
  int character;
};

struct InputState {
  std::mutex lock;
  // 0x80 marks a key or button held as of the latest injection. GetKeyState reads the queue's own
  // table instead, which changes as messages are taken.
  BYTE async[256]{};
  HCURSOR cursor = nullptr;
  int showCount = 0;
  // Double-click tracking.
  HWND lastClickWindow = nullptr;
  UINT lastClickButton = 0;
  DWORD lastClickTime = 0;
  POINT lastClickPoint{};
  bool lastWasDouble = false;
  HWND lastMouseWindow = nullptr;
  // The one window waiting for WM_MOUSELEAVE; cleared when the message is posted, so a request
  // gives at most one.
  HWND trackLeave = nullptr;
  // The queue that was given the last key, which also gets the keys that
  // find no window.
  std::weak_ptr<Queue> keyQueue;
  // Characters of key presses from a display, until TranslateMessage asks.
  std::deque<KeyCharacter> characters;
};

InputState& I() {
  static InputState* s = new InputState;
  return *s;
}

// Takes I().lock itself, and that mutex is not recursive, so a caller must have released it.
WPARAM MouseKeys() {
  std::lock_guard<std::mutex> guard(I().lock);
  WPARAM k = 0;
  if (I().async[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (I().async[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (I().async[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (I().async[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (I().async[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

// Target of mouse input at a screen point, and the point in its client area.
// Input from a display goes into the top-level window the display gave it
// to; injected input finds its window by the layer's z-order.
HWND MouseTarget(POINT screen, POINT& client, const InputSource& source) {
  HWND target;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    target = T().capture;
  }
  if (!target) target = source.top ? WindowFromPointOn(source.top, screen) : WindowFromPoint(screen);
  if (!target) return nullptr;
  // A disabled top-level window takes no mouse input.
  if (!IsWindowEnabled(target)) return nullptr;
  client = screen;
  ScreenToClient(target, &client);
  return target;
}

// The queue of hwnd's thread, or null when the window is gone.
std::shared_ptr<Queue> QueueOfWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  return w ? w->queue : nullptr;
}

void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD time, POINT screen) {
  if (auto q = QueueOfWindow(hwnd)) PostToQueue(q, MSG{hwnd, msg, wParam, lParam, time ? time : NowMs(), screen});
}

// Named keys come from the table, the rest is computed, and 0 means no code is known. The index in
// letters plus 0x10 is the code, the zero bytes filling the gaps between keyboard rows: Q at 0
// gives 0x10, A at 14 gives 0x1E, Z at 28 gives 0x2C.
UINT ScanCode(UINT vk) {
  static const struct {
    UINT vk, scan;
  } table[] = {{VK_ESCAPE, 0x01}, {VK_BACK, 0x0E},  {VK_TAB, 0x0F},    {VK_RETURN, 0x1C},  {VK_CONTROL, 0x1D},
               {VK_SHIFT, 0x2A},  {VK_MENU, 0x38},  {VK_SPACE, 0x39},  {VK_CAPITAL, 0x3A}, {VK_HOME, 0x47},
               {VK_UP, 0x48},     {VK_PRIOR, 0x49}, {VK_LEFT, 0x4B},   {VK_RIGHT, 0x4D},   {VK_END, 0x4F},
               {VK_DOWN, 0x50},   {VK_NEXT, 0x51},  {VK_INSERT, 0x52}, {VK_DELETE, 0x53}};
  for (const auto& e : table)
    if (e.vk == vk) return e.scan;
  if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
  static const char letters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  for (UINT i = 0; i < sizeof letters; ++i)
    if (letters[i] && UINT(letters[i]) == vk) return 0x10 + i;
  if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
  if (vk == '0') return 0x0B;
  return 0;
}

bool IsExtended(UINT vk) {
  return vk == VK_INSERT || vk == VK_DELETE || vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT ||
         (vk >= VK_LEFT && vk <= VK_DOWN);
}

// Mouse input outside the window's client area: the window says what lies
// there (WM_NCHITTEST), and on its frame, caption or bars the message becomes
// the non-client one (WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, ...) with that answer
// and the screen point. Without a real answer it stays a client message.
int NonClientHit(MSG& msg) {
  if (msg.message < WM_MOUSEMOVE || msg.message > WM_MBUTTONDBLCLK) return HTCLIENT;
  const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
  RECT rc{};
  if (!GetClientRect(msg.hwnd, &rc) || (x >= 0 && y >= 0 && x < rc.right && y < rc.bottom)) return HTCLIENT;
  const int hit = int(Send(msg.hwnd, WM_NCHITTEST, 0, MAKELPARAM(msg.pt.x, msg.pt.y)));
  // HTCLIENT is 1, so this also covers HTNOWHERE (0) and the negative HTTRANSPARENT and HTERROR.
  if (hit <= HTCLIENT) return HTCLIENT;
  // Both message families run in the same order, so the offset carries over: WM_LBUTTONDOWN 0x0201
  // becomes WM_NCLBUTTONDOWN 0x00A1.
  msg.message = msg.message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
  msg.wParam = WPARAM(hit);
  msg.lParam = MAKELPARAM(msg.pt.x, msg.pt.y);
  return hit;
}

}  // namespace

// Takes capture, focus, activation and mouse tracking away from hwnd; capture and focus also when
// a child of it has them. The three handles are copied first because the calls below change them
// and send messages, which must happen without the lock.
void ForgetInputState(HWND hwnd) {
  HWND capture, focus, active;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    capture = T().capture;
    focus = T().focus;
    active = T().active;
  }
  if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
  if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    SetFocus(parent && parent != GetDesktopWindow() && parent != hwnd ? parent : nullptr);
  }
  if (active == hwnd) ActivateAfterHide(hwnd);
  std::lock_guard<std::mutex> guard(I().lock);
  if (I().lastClickWindow == hwnd) I().lastClickWindow = nullptr;
  if (I().lastMouseWindow == hwnd) I().lastMouseWindow = nullptr;
  if (I().trackLeave == hwnd) I().trackLeave = nullptr;
}

// Picks a successor when the active window is hidden: its visible owner first, then the topmost
// visible window that is not disabled. With no candidate next stays null, so SetActiveWindow
// leaves nothing active and clears the focus. False means hidden was not active and nothing
// changed.
bool ActivateAfterHide(HWND hidden) {
  HWND active;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    active = T().active;
  }
  if (active != hidden) return false;
  HWND next = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hidden);
    if (w && w->owner && Find(w->owner) && IsReallyVisible(Find(w->owner))) next = w->owner;
    for (HWND h : T().topLevels) {
      if (next) break;
      Window* c = Find(h);
      if (h != hidden && c && IsReallyVisible(c) && !(c->style & WS_DISABLED)) next = h;
    }
  }
  SetActiveWindow(next);
  return true;
}

// Runs on the thread that takes the message and may rewrite it: into a non-client message, or into
// WM_NULL when the window wants the activating click swallowed.
void OnMessageRetrieved(MSG& msg) {
  auto q = CurrentQueue();
  const UINT m = msg.message;
  // WM_CHAR and WM_SYSCHAR carry a character in wParam, not a key code, and would mark a wrong
  // key.
  if (m >= WM_KEYFIRST && m <= WM_KEYLAST && m != WM_CHAR && m != WM_SYSCHAR) {
    const UINT vk = UINT(msg.wParam) & 0xFF;
    const bool down = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    // Bit 0 flips only when the key goes from up to down, so auto-repeat leaves it alone. From 0,
    // a press gives 0x81, a repeat 0x81, the release 0x01 and the next press 0x80.
    if (down && !(q->keyState[vk] & 0x80)) q->keyState[vk] ^= 0x01;  // toggle
    q->keyState[vk] = BYTE((q->keyState[vk] & 0x01) | (down ? 0x80 : 0));
    return;
  }
  if (m < WM_MOUSEFIRST || m > WM_MOUSELAST || !msg.hwnd) return;
  // Must come before NonClientHit, which replaces the MK_ flags in wParam with the hit code.
  q->keyState[VK_LBUTTON] = (msg.wParam & MK_LBUTTON) ? 0x80 : 0;
  q->keyState[VK_RBUTTON] = (msg.wParam & MK_RBUTTON) ? 0x80 : 0;
  q->keyState[VK_MBUTTON] = (msg.wParam & MK_MBUTTON) ? 0x80 : 0;
  if (m == WM_MOUSEWHEEL) return;
  const bool buttonDown = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK ||
                          m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK;
  // During a capture the message keeps its client form: there is no hit test and no WM_SETCURSOR.
  HWND capture = GetCapture();
  const int hit = capture ? HTCLIENT : NonClientHit(msg);
  if (!capture) Send(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(hit, m));
  if (buttonDown && IsWindow(msg.hwnd)) {
    HWND top = GetAncestor(msg.hwnd, GA_ROOT);
    if (top && top != GetActiveWindow()) {
      LRESULT how = Send(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, m));
      if (how == 1 || how == 2) SetActiveWindow(top);  // MA_ACTIVATE, MA_ACTIVATEANDEAT
      if (how == 2 || how == 4) {                      // ...ANDEAT: the click goes no further
        msg = MSG{nullptr, WM_NULL, 0, -1, msg.time, msg.pt};
      }
    }
  }
}

}  // namespace qor::ui::detail

using namespace qor::ui::detail;

// A null hwnd ends the capture; an unknown window changes nothing and returns null. The old owner
// is told after the change and outside the lock, so GetCapture already gives the new window in its
// WM_CAPTURECHANGED handler.
HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (hwnd && !Find(hwnd)) return nullptr;
    old = T().capture;
    T().capture = hwnd;
  }
  if (old && old != hwnd) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    old = T().capture;
    T().capture = nullptr;
  }
  if (old) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

namespace qor::ui {

void CancelCaptureMode() {
  HWND hwnd = GetCapture();
  // There is one capture for all threads, so a thread cancels it only when the window belongs to
  // itself.
  if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return;
  Send(hwnd, WM_CANCELMODE, 0, 0);
}

}  // namespace qor::ui

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  return T().capture;
}

// Activates the window's top-level first if needed, then records the focus and sends WM_KILLFOCUS
// to the old window before WM_SETFOCUS to the new one. A null return means there was no earlier
// focus, or that hwnd is unknown or disabled and nothing changed.
HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    old = T().focus;
    if (hwnd == old) return old;
    if (hwnd) {
      Window* w = Find(hwnd);
      if (!w || (w->style & WS_DISABLED)) return nullptr;
    }
  }
  if (hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top != GetActiveWindow()) {
      SetActiveWindow(top);
      std::lock_guard<std::recursive_mutex> guard(T().lock);
      // Activation sends messages whose handlers may move the focus themselves, so the old window
      // is read again; if they already chose hwnd, nothing is left to do.
      old = T().focus;
      if (old == hwnd) return old;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    T().focus = hwnd;
    if (Window* w = Find(hwnd))
      if (Window* top = TopLevelOf(w)) top->lastFocus = hwnd;
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd)) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  return T().focus;
}

// Activates the top-level window that holds hwnd, or none for null. The window list is changed
// first; then the old window is told before the new one. WM_ACTIVATEAPP is sent only when going
// from no active window to one or back.
HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (hwnd) {
      Window* w = Find(hwnd);
      if (!w) return nullptr;
      hwnd = TopLevelOf(w)->hwnd;
    }
    old = T().active;
    if (old == hwnd) return old;
    T().active = hwnd;
    if (hwnd) {
      // The active window comes to the top of its band.
      auto& list = T().topLevels;
      Window* w = Find(hwnd);
      list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
      auto pos = list.begin();
      // A window without WS_EX_TOPMOST goes behind the topmost ones. With T topmost and the list
      // T, A, B, activating B first removes it and then inserts it before A: T, B, A.
      if (!(w->exStyle & WS_EX_TOPMOST))
        pos = std::find_if(list.begin(), list.end(), [](HWND h) { return !(Find(h)->exStyle & WS_EX_TOPMOST); });
      list.insert(pos, hwnd);
      RefreshViews();
    }
  }
  if (old && IsWindow(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
    if (!hwnd) Send(old, WM_ACTIVATEAPP, FALSE, 0);
  }
  if (hwnd) {
    if (!old) Send(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    Send(hwnd, WM_NCACTIVATE, TRUE, 0);
    Send(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
    if (auto* f = qor::ui::ForeignSeam()) f->OwnWindowActivated();
  } else {
    SetFocus(nullptr);
  }
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  return T().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (auto* f = qor::ui::Foreign(hwnd)) return f->SetForeground(hwnd);
  // The comma drops SetActiveWindow's result, the previous window, whose null value would look
  // like failure.
  return IsWindow(hwnd) && (SetActiveWindow(hwnd), TRUE);
}
HWND GetForegroundWindow() { return GetActiveWindow(); }

// One window is tracked at a time, so a new TME_LEAVE request replaces the earlier one, while
// TME_CANCEL for another window leaves it in place.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track) return FALSE;
  std::lock_guard<std::mutex> guard(I().lock);
  if (track->dwFlags & TME_CANCEL) {
    if (I().trackLeave == track->hwndTrack) I().trackLeave = nullptr;
  } else if (track->dwFlags & TME_LEAVE) {
    I().trackLeave = track->hwndTrack;
  }
  return TRUE;
}

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  *pt = qor::display::CurrentBackend().CursorPos();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  qor::ui::InjectMouseMove(POINT{x, y});
  return TRUE;
}

int ShowCursor(BOOL show) {
  std::lock_guard<std::mutex> guard(I().lock);
  // Hides nest: two hides take the count from 0 to -2, and one show, to -1, still leaves the
  // cursor hidden.
  I().showCount += show ? 1 : -1;
  qor::display::CurrentBackend().SetCursorVisible(I().showCount >= 0);
  return I().showCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(cursor);
  HCURSOR old;
  {
    std::lock_guard<std::mutex> guard(I().lock);
    old = I().cursor;
    I().cursor = cursor;
  }
  // Cursors from resources are icons: the back end gets their pixels.
  qor::display::CursorImage image;
  // Ids 32512 to 32651 are the standard shapes LoadCursor hands out and need no pixels. For other
  // cursors the pixels are fetched only when the cursor changes.
  const bool drawn = cursor && old != cursor && (id < 32512 || id > 32651) && CursorImageOf(cursor, image);
  if (old != cursor || !cursor) qor::display::CurrentBackend().SetCursorShape(id, drawn ? &image : nullptr);
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> guard(I().lock);
  return I().cursor;
}

HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (inst || id < 32512 || id > 32651) return nullptr;
  // Standard shapes are known by their id; the back end draws them.
  return reinterpret_cast<HCURSOR>(id);
}

HCURSOR CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int nWidth, int nHeight, const void* pvANDPlane,
                     const void* pvXORPlane) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth > 256 || nHeight > 256 || !pvANDPlane || !pvXORPlane) return nullptr;
  // Plane rows are padded to whole 16-bit words: 16 pixels take 2 bytes, 17 take 4.
  const size_t rowBytes = size_t((nWidth + 15) / 16) * 2;
  const auto* andPlane = static_cast<const BYTE*>(pvANDPlane);
  const auto* xorPlane = static_cast<const BYTE*>(pvXORPlane);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = nWidth;
  bmi.bmiHeader.biHeight = -nHeight;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color || !bits) {
    if (color) DeleteObject(color);
    return nullptr;
  }
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int y = 0; y < nHeight; ++y)
    for (int x = 0; x < nWidth; ++x) {
      // The leftmost pixel is the high bit, so x 10 is bit 0x20 of byte 1. A clear AND bit with a
      // set XOR bit gives white; the other pairings store 0.
      const size_t at = size_t(y) * rowBytes + size_t(x / 8);
      const BYTE bit = BYTE(0x80 >> (x % 8));
      const bool white = !(andPlane[at] & bit) && (xorPlane[at] & bit);
      pixels[size_t(y) * size_t(nWidth) + size_t(x)] = white ? 0x00FFFFFFu : 0;
    }
  HBITMAP mask = CreateBitmap(nWidth, nHeight, 1, 1, andPlane);
  ICONINFO info{FALSE, DWORD(xHotSpot), DWORD(yHotSpot), mask, color};
  HCURSOR cursor = mask ? CreateIconIndirect(&info) : nullptr;
  if (mask) DeleteObject(mask);
  DeleteObject(color);
  return cursor;
}

BOOL DestroyCursor(HCURSOR hCursor) {
  {
    std::lock_guard<std::mutex> guard(I().lock);
    if (I().cursor == hCursor) return FALSE;  // the cursor on screen stays until another replaces it
  }
  return DestroyIcon(hCursor);
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  // The state as of the last input message this thread took from its queue;
  // keys still waiting in the queue do not count yet (GetAsyncKeyState has them).
  const BYTE s = CurrentQueue()->keyState[vk];
  return SHORT((s & 0x80 ? 0x8000 : 0) | (s & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> guard(I().lock);
  return (I().async[vk] & 0x80) ? SHORT(0x8000) : 0;
}

UINT GetDoubleClickTime() { return 500; }

namespace qor::ui::detail {

namespace {
// Injected input moves the cursor there; a display's input comes from where
// the pointer already is.
POINT PlaceCursor(POINT screen, const InputSource& source) {
  if (source.device) return screen;
  auto& backend = qor::display::CurrentBackend();
  backend.SetCursorPos(screen);
  return backend.CursorPos();
}
}  // namespace

void InjectMouseMoveFrom(const InputSource& source, POINT screen, DWORD time) {
  screen = PlaceCursor(screen, source);
  POINT client;
  HWND target = MouseTarget(screen, client, source);
  HWND leave = nullptr;
  {
    std::lock_guard<std::mutex> guard(I().lock);
    // The tracked window is left once the target differs, also when there is no target. Clearing
    // the request under the lock keeps a second move from posting the message again.
    if (I().trackLeave && I().trackLeave != target) {
      leave = I().trackLeave;
      I().trackLeave = nullptr;
    }
    I().lastMouseWindow = target;
  }
  if (leave) PostMessage(leave, WM_MOUSELEAVE, 0, 0);
  if (target) PostInput(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(client.x, client.y), time, screen);
}

void InjectMouseButtonFrom(const InputSource& source, POINT screen, MouseButton button, bool down, DWORD time) {
  screen = PlaceCursor(screen, source);
  if (!time) time = NowMs();
  const UINT vk = button == MouseButton::Left ? VK_LBUTTON : button == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
  const UINT downMsg = button == MouseButton::Left    ? WM_LBUTTONDOWN
                       : button == MouseButton::Right ? WM_RBUTTONDOWN
                                                      : WM_MBUTTONDOWN;
  {
    std::lock_guard<std::mutex> guard(I().lock);
    // Recorded before the target is looked for, so a release over no window still clears the
    // button. MouseKeys below therefore includes a button being pressed and leaves out one being
    // released.
    I().async[vk] = down ? 0x80 : 0;
  }
  POINT client;
  HWND target = MouseTarget(screen, client, source);
  if (!target) return;
  UINT msg = down ? downMsg : downMsg + 1;
  if (down) {
    UINT style = UINT(GetClassLongPtr(target, GCL_STYLE));
    std::lock_guard<std::mutex> guard(I().lock);
    const int dx = GetSystemMetrics(SM_CXDOUBLECLK) / 2, dy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // Presses at 0, 200 and 400 ms in one spot give down, double-click, down, since a double
    // cannot be followed directly by another. The unsigned difference stays right when the clock
    // wraps: 0x10 minus 0xFFFFFFF0 is 0x20.
    const bool dbl = (style & CS_DBLCLKS) && !I().lastWasDouble && I().lastClickWindow == target &&
                     I().lastClickButton == downMsg && DWORD(time - I().lastClickTime) <= GetDoubleClickTime() &&
                     std::abs(screen.x - I().lastClickPoint.x) <= dx && std::abs(screen.y - I().lastClickPoint.y) <= dy;
    if (dbl) msg = downMsg + 2;
    I().lastWasDouble = dbl;
    I().lastClickWindow = target;
    I().lastClickButton = downMsg;
    I().lastClickTime = time;
    I().lastClickPoint = screen;
  }
  PostInput(target, msg, MouseKeys(), MAKELPARAM(client.x, client.y), time, screen);
}

void InjectMouseWheelFrom(const InputSource& source, POINT screen, int delta, DWORD time) {
  screen = PlaceCursor(screen, source);
  HWND target = GetFocus();
  if (!target) {
    POINT client;
    target = MouseTarget(screen, client, source);
  }
  if (!target) return;
  // WM_MOUSEWHEEL carries the screen point in lParam, not a client point. The delta keeps its sign
  // in the high word: -120 becomes 0xFF88.
  PostInput(target, WM_MOUSEWHEEL, MAKEWPARAM(WORD(MouseKeys()), WORD(SHORT(delta))), MAKELPARAM(screen.x, screen.y),
            time, screen);
}

void InjectKeyFrom(UINT vk, bool down, DWORD time, int character) {
  vk &= 0xFF;
  bool wasDown, alt;
  {
    std::lock_guard<std::mutex> guard(I().lock);
    wasDown = (I().async[vk] & 0x80) != 0;
    I().async[vk] = down ? 0x80 : 0;
    alt = (I().async[VK_MENU] & 0x80) != 0;
  }
  HWND target = GetFocus();
  // Alt makes a system key unless Ctrl is held too; F10, Alt itself and keys without a focus
  // window are system keys in any case. GetAsyncKeyState takes I().lock, so this stands outside
  // the block above.
  const bool sys = (alt && GetAsyncKeyState(VK_CONTROL) == 0) || vk == VK_F10 || vk == VK_MENU || !target;
  if (!target) target = GetActiveWindow();
  // A key that finds no window still reaches a thread, as a message without
  // a window: the thread's key state follows the keys it takes, and a
  // release must not be lost when the window that had the press is gone.
  std::shared_ptr<Queue> queue = target ? QueueOfWindow(target) : nullptr;
  if (!queue) target = nullptr;
  {
    std::lock_guard<std::mutex> guard(I().lock);
    // Order of choice: the window's queue, the queue of the last key if it still exists, then the
    // calling thread's.
    if (queue) I().keyQueue = queue;
    else queue = I().keyQueue.lock();
  }
  if (!queue) queue = CurrentQueue();
  // The low word is a repeat count of 1, followed by the scan code from bit 16, extended in bit
  // 24, Alt in 29, previously down in 30 and release in 31. Q gives 0x00100001 on its first press
  // and 0xC0100001 on release.
  LPARAM lParam = 1 | LPARAM(ScanCode(vk)) << 16;
  if (IsExtended(vk)) lParam |= LPARAM(1) << 24;
  if (alt && sys) lParam |= LPARAM(1) << 29;
  if (wasDown) lParam |= LPARAM(1) << 30;
  if (!down) lParam |= LPARAM(1) << 31 | LPARAM(1) << 30;
  const UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  const POINT pt = qor::display::CurrentBackend().KnownCursorPos();
  const MSG m{target, msg, vk, LPARAM(DWORD(lParam)), time ? time : NowMs(), pt};
  if (down && character >= 0) {
    // The character the keyboard layout gave this key, for TranslateMessage.
    std::lock_guard<std::mutex> guard(I().lock);
    auto& list = I().characters;
    // Stored before the message is posted, so the thread that takes it finds the character. The
    // limit of 64 drops the oldest entry, as presses that are not translated would otherwise pile
    // up.
    list.push_back(KeyCharacter{m.hwnd, m.wParam, m.lParam, m.time, character});
    if (list.size() > 64) list.pop_front();
  }
  PostToQueue(queue, m);
}

void InjectMouseLeave() {
  HWND leave;
  {
    std::lock_guard<std::mutex> guard(I().lock);
    leave = I().trackLeave;
    I().trackLeave = nullptr;
    I().lastMouseWindow = nullptr;
  }
  if (leave) PostMessage(leave, WM_MOUSELEAVE, 0, 0);
}

// Replaces the whole table, so a key missing from the list counts as up. No messages are posted
// and the queues' key states stay as they are.
void SetDeviceKeyState(const std::vector<UINT>& down) {
  std::lock_guard<std::mutex> guard(I().lock);
  std::fill(std::begin(I().async), std::end(I().async), BYTE(0));
  for (UINT vk : down) I().async[vk & 0xFF] = 0x80;
}

// A press is recognised by window, key, lParam and time together; -1 means no character was
// recorded for it. Matching the second of three entries removes the first two and leaves the
// third.
int DeviceCharacter(const MSG& msg) {
  std::lock_guard<std::mutex> guard(I().lock);
  auto& list = I().characters;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->hwnd != msg.hwnd || it->vk != msg.wParam || it->lParam != msg.lParam || it->time != msg.time) continue;
    const int ch = it->character;
    list.erase(list.begin(), it + 1);  // older ones were never translated
    return ch;
  }
  return -1;
}

}  // namespace qor::ui::detail

namespace qor::ui {

void InjectMouseMove(POINT screen, DWORD time) { detail::InjectMouseMoveFrom({}, screen, time); }
void InjectMouseButton(POINT screen, MouseButton button, bool down, DWORD time) {
  detail::InjectMouseButtonFrom({}, screen, button, down, time);
}
void InjectMouseWheel(POINT screen, int delta, DWORD time) { detail::InjectMouseWheelFrom({}, screen, delta, time); }
void InjectKey(UINT vk, bool down, DWORD time) { detail::InjectKeyFrom(vk, down, time, -1); }

}  // namespace qor::ui
