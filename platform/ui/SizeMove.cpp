// The layer's own move and size loop (WM_SYSCOMMAND SC_MOVE, SC_SIZE): a
// press on the caption or a sizing border that no window manager takes over
// drags the window here, following the mouse until the button is let go.
// Move and Size of the system menu (no mouse edge in the command) run the
// same loop on the arrow keys.
#include "ui/Internal.h"
#include "ui/System.h"

#include "base/Geometry.h"

#include <algorithm>

namespace qor::ui::detail {
namespace {

// How far an arrow key moves the window or the picked edges.
constexpr LONG kKeyStep = 8;

// The window whose loop runs on this thread, and whether its capture went.
thread_local HWND t_tracking = nullptr;
thread_local bool t_captureLost = false;

// Which edges a sizing code moves.
struct Edges {
  bool left = false, top = false, right = false, bottom = false;
};

Edges EdgesOf(int hit) {
  Edges e;
  e.left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
  e.right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
  e.top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
  e.bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
  return e;
}

// The track sizes the window asks for (WM_GETMINMAXINFO).
MINMAXINFO TrackLimits(HWND hwnd) {
  MINMAXINFO info{};
  RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
  screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int frame = GetSystemMetrics(SM_CXFRAME);
  info.ptMaxSize = POINT{screen.right - screen.left + 2 * frame, screen.bottom - screen.top + 2 * frame};
  info.ptMaxPosition = POINT{-frame, -frame};
  info.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  info.ptMaxTrackSize = info.ptMaxSize;
  Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  info.ptMinTrackSize.x = std::max<LONG>(info.ptMinTrackSize.x, 1);
  info.ptMinTrackSize.y = std::max<LONG>(info.ptMinTrackSize.y, 1);
  info.ptMaxTrackSize.x = std::max(info.ptMaxTrackSize.x, info.ptMinTrackSize.x);
  info.ptMaxTrackSize.y = std::max(info.ptMaxTrackSize.y, info.ptMinTrackSize.y);
  return info;
}

// The rectangle a drag by (dx, dy) gives: moved whole, or the moving edges
// held within the track sizes while the opposite ones stay.
RECT Dragged(const RECT& origin, int hit, LONG dx, LONG dy, const MINMAXINFO& limits) {
  RECT r = origin;
  if (hit == HTCAPTION) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  const Edges e = EdgesOf(hit);
  if (e.left) r.left += dx;
  if (e.right) r.right += dx;
  if (e.top) r.top += dy;
  if (e.bottom) r.bottom += dy;
  const LONG cx = std::clamp(r.right - r.left, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
  const LONG cy = std::clamp(r.bottom - r.top, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
  if (e.left) r.left = r.right - cx;
  else r.right = r.left + cx;
  if (e.top) r.top = r.bottom - cy;
  else r.bottom = r.top + cy;
  return r;
}

// Puts the window at r after the window had its say (WM_MOVING, WM_SIZING).
void Place(HWND hwnd, int hit, RECT r) {
  if (hit == HTCAPTION) Send(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
  else Send(hwnd, WM_SIZING, WPARAM(hit - HTLEFT + WMSZ_LEFT), reinterpret_cast<LPARAM>(&r));
  RECT now{};
  GetWindowRect(hwnd, &now);
  if (EqualRect(&now, &r)) return;
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (hit == HTCAPTION ? SWP_NOSIZE : 0);
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
}

// Clears the thread's loop state however the loop ends.
struct Tracking {
  HWND previous;
  bool previousLost;
  explicit Tracking(HWND hwnd) : previous(t_tracking), previousLost(t_captureLost) {
    t_tracking = hwnd;
    t_captureLost = false;
  }
  ~Tracking() {
    t_tracking = previous;
    t_captureLost = previousLost;
  }
};

}  // namespace

void SizeMoveCaptureChanged(HWND hwnd, HWND newCapture) {
  if (t_tracking != hwnd || newCapture == hwnd || t_captureLost) return;
  t_captureLost = true;
  PostMessage(hwnd, WM_NULL, 0, 0);  // wakes the loop waiting for input
}

namespace {

// What an input message does to a running loop.
enum class Step { Go, Done };

// The modal loop both kinds share: the capture, WM_ENTERSIZEMOVE, input to
// `input` until it is done, the other messages dispatched, and the end
// (capture lost, window destroyed, WM_QUIT posted again).
template <class Input>
void SizeMoveLoop(HWND hwnd, Input input) {
  Tracking tracking(hwnd);
  SetCapture(hwnd);
  Send(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  MSG msg;
  while (IsWindow(hwnd) && !t_captureLost && GetCapture() == hwnd) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(int(msg.wParam));  // the loop above ends too
      break;
    }
    const UINT m = msg.message;
    if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_NCMOUSEMOVE || m == WM_NCLBUTTONUP ||
        (m >= WM_KEYFIRST && m <= WM_KEYLAST)) {
      // Input is the loop's while it lasts.
      if (input(msg) == Step::Done) break;
    } else {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  t_captureLost = true;  // the release below is the loop's own
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) Send(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// The sizing code of a set of moving edges (0 for none).
int HitOf(const Edges& e) {
  if (e.left) return e.top ? HTTOPLEFT : e.bottom ? HTBOTTOMLEFT : HTLEFT;
  if (e.right) return e.top ? HTTOPRIGHT : e.bottom ? HTBOTTOMRIGHT : HTRIGHT;
  return e.top ? HTTOP : e.bottom ? HTBOTTOM : 0;
}

// Picks the edges of a keyboard size: the first arrow picks its edge, an
// arrow across it then adds the corner's other edge. True when the arrow
// only picked.
bool PickEdge(Edges& e, UINT key) {
  const bool horizontal = key == VK_LEFT || key == VK_RIGHT;
  const bool across = horizontal ? !(e.left || e.right) : !(e.top || e.bottom);
  if (!across) return false;
  if (key == VK_LEFT) e.left = true;
  if (key == VK_RIGHT) e.right = true;
  if (key == VK_UP) e.top = true;
  if (key == VK_DOWN) e.bottom = true;
  return true;
}

}  // namespace

void RunSizeMove(HWND hwnd, int hit, POINT start) {
  // Only a drag of the left button (a press sent by a program, or already
  // let go, drags nothing).
  if (t_tracking || !IsWindow(hwnd) || !(GetKeyState(VK_LBUTTON) & 0x8000)) return;
  RECT origin{};
  GetWindowRect(hwnd, &origin);
  const MINMAXINFO limits = hit == HTCAPTION ? MINMAXINFO{} : TrackLimits(hwnd);
  auto follow = [&](POINT pt) { Place(hwnd, hit, Dragged(origin, hit, pt.x - start.x, pt.y - start.y, limits)); };
  SizeMoveLoop(hwnd, [&](const MSG& msg) {
    const UINT m = msg.message;
    if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE) {
      follow(msg.pt);
    } else if (m == WM_LBUTTONUP || m == WM_NCLBUTTONUP) {
      follow(msg.pt);
      return Step::Done;
    } else if (m == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      Place(hwnd, hit, origin);
      return Step::Done;
    } else if (m == WM_KEYDOWN && msg.wParam == VK_RETURN) {
      return Step::Done;
    }
    // Other buttons and keys are the drag's while it lasts.
    return Step::Go;
  });
}

void RunKeyboardSizeMove(HWND hwnd, bool size) {
  if (t_tracking || !IsWindow(hwnd)) return;
  RECT origin{};
  GetWindowRect(hwnd, &origin);
  const MINMAXINFO limits = size ? TrackLimits(hwnd) : MINMAXINFO{};
  Edges edges;
  SizeMoveLoop(hwnd, [&](const MSG& msg) {
    const UINT m = msg.message;
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_NCLBUTTONUP) return Step::Done;
    if (m != WM_KEYDOWN) return Step::Go;
    const UINT key = UINT(msg.wParam);
    if (key == VK_ESCAPE) {
      Place(hwnd, size ? HTBOTTOMRIGHT : HTCAPTION, origin);
      return Step::Done;
    }
    if (key == VK_RETURN) return Step::Done;
    if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return Step::Go;
    if (size && PickEdge(edges, key)) return Step::Go;
    const LONG dx = key == VK_LEFT ? -kKeyStep : key == VK_RIGHT ? kKeyStep : 0;
    const LONG dy = key == VK_UP ? -kKeyStep : key == VK_DOWN ? kKeyStep : 0;
    const int hit = size ? HitOf(edges) : HTCAPTION;
    RECT now{};
    GetWindowRect(hwnd, &now);
    Place(hwnd, hit, Dragged(now, hit, dx, dy, limits));
    return Step::Go;
  });
}

}  // namespace qor::ui::detail
