// Shared state of the window layer: the window tree, the window classes and
// the per-thread queues. Only the layer's own sources include this.
//
// Locking: the tree lock (recursive) guards the tree, the classes and the
// input state; a queue's lock guards its lists; a queue's kernel wait lock
// guards its wake flag. They are taken in that order, and no window
// procedure, hook or timer procedure is ever called with any of them held.
#pragma once

#include "display/Backend.h"
#include "gdi/Surface.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Input.h"
#include "ui/Paint.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor::ui::detail {

using Clock = std::chrono::steady_clock;
DWORD NowMs();
DWORD ThisThreadId();

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  HICON hIconSm = nullptr;
  bool builtIn = false;  // a fuller class of the same name replaces it
};

class Queue;

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<Queue> sender;
  bool done = false;  // under the sender's lock
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  TIMERPROC proc;
  Clock::time_point due;
};

struct Hook {
  HHOOK handle;
  int id;
  HOOKPROC proc;
};

class Queue : public qor::kernel::WaitableObject {
 public:
  explicit Queue(DWORD tid) : threadId(tid) {}
  const char* TypeName() const override { return "MessageQueue"; }
  bool IsSignaledFor(DWORD) const override { return m_signal; }
  // Raises the wake flag and wakes the thread if it waits.
  void Wake();
  // Lowers the wake flag before the owner looks at its lists.
  void ClearWake();

  const DWORD threadId;
  std::mutex lock;
  std::deque<MSG> posted;  // posted and input messages, in arrival order
  std::deque<std::shared_ptr<SentMessage>> incoming;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  bool alive = true;
  // Work for this thread from the display's thread (window-manager moves,
  // focus changes), run when the thread next looks at its queue.
  std::deque<std::function<void()>> tasks;
  // Owner thread only:
  std::vector<Hook> hooks;
  BYTE keyState[256]{};
  MSG lastMessage{};
  int servingSends = 0;

 private:
  bool m_signal = false;  // under the queue's kernel wait lock
};

std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> QueueOfThread(DWORD tid);

struct DcRecord {
  HWND hwnd;
  bool wholeWindow;  // GetWindowDC: the non-client area too
  bool clipChildren;
  bool paint;                   // from BeginPaint: also clipped to the update rectangles
  std::vector<RECT> paintClip;  // client coordinates
  std::shared_ptr<qor::gdi::SurfaceView> view;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = nullptr;       // child windows
  HWND owner = nullptr;        // owned top-level windows
  std::vector<HWND> children;  // top of the z-order first
  RECT rect{};                 // in the parent's client coordinates; the desktop's for top-level windows
  RECT client{};               // relative to the window's top-left
  RECT restore{};              // rectangle before maximising
  POINT minTrack{};            // the minimum size a sizable top-level window asked for (WM_GETMINMAXINFO)
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE hInstance = nullptr;
  std::vector<BYTE> extra;
  std::shared_ptr<Queue> queue;
  DWORD threadId = 0;
  std::vector<RECT> update;  // client coordinates
  bool erase = false;
  bool ncPaint = false;
  bool destroying = false;                     // DestroyWindow was called for it
  bool closing = false;                        // it or an ancestor is being destroyed: it takes no new children
  std::shared_ptr<qor::gdi::Surface> surface;  // top-level windows
  HWND lastFocus = nullptr;                    // top-level windows: focus to give back on activation
};

struct Tree {
  std::recursive_mutex lock;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> topLevels;  // z-order, top first
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<HDC, DcRecord> dcs;
  uintptr_t nextHandle = 0x10010;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
};

Tree& T();
// Under the tree lock.
Window* Find(HWND hwnd);
Window* TopLevelOf(Window* w);
POINT WindowOriginOnTop(const Window* w);  // window's top-left in its top-level window
POINT WindowOriginOnScreen(const Window* w);
bool IsReallyVisible(const Window* w);  // itself and every ancestor visible
// Visible parts of the window (client area unless wholeWindow) in its
// top-level window's coordinates.
std::vector<RECT> VisibleRects(const Window* w, bool wholeWindow, bool clipChildren);
// Visible parts of the window on the desktop, other top-level windows taken out.
std::vector<RECT> VisibleScreenRects(const Window* w);
void RefreshViews();  // recompute every live window DC's clip after a change
// Where a DC draws: its top-level window's surface (`current` for a DC whose
// window is gone or has none), the device origin there and the visible area.
struct ViewPlace {
  std::shared_ptr<qor::gdi::Surface> surface;
  POINT origin;
  std::vector<RECT> visible;
};
ViewPlace PlaceOf(const DcRecord& dc, std::shared_ptr<qor::gdi::Surface> current);
void RefreshViewsOf(HDC hdc);

// Paint bookkeeping, under the tree lock.
void AddUpdate(Window* w, const RECT& clientRect, bool erase, bool children);
void AddUpdateToChildren(Window* w, const RECT& clientRect, bool erase);  // children under the rectangle
void InvalidateWhole(Window* w);
bool NeedsPaint(const Window* w);
HWND FindWindowToPaint(DWORD tid);

// Sends through the queue machinery (same thread: direct call with hooks).
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void DropWindowFromQueues(HWND hwnd);
// Calls the first hook of that kind of this thread (0 when there is none).
LRESULT CallThreadHook(int id, int code, WPARAM wParam, LPARAM lParam);
// Posts unless the queue's thread has ended or the queue holds the most
// posted messages it takes.
constexpr size_t kPostedLimit = 10000;
bool PostToQueue(const std::shared_ptr<Queue>& q, const MSG& msg);
// Client rectangle that DefWindowProc gives a window rectangle (window coordinates).
RECT DefaultClient(HWND hwnd, const RECT& window);
// The buttons in a window's caption (close, maximise, minimise, as its
// style has them), in window coordinates.
struct CaptionButton {
  int hit;  // HTCLOSE, HTMAXBUTTON or HTMINBUTTON
  RECT rect;
};
std::vector<CaptionButton> CaptionButtons(HWND hwnd);
// DefWindowProc's answer to WM_NCHITTEST at a screen point.
int DefaultHitTest(HWND hwnd, POINT screen);
// Where the system menu opens: below the caption icon (screen coordinates).
POINT SystemMenuPoint(HWND hwnd);
// The layer's own drag of a window by its caption (hit HTCAPTION) or a
// sizing border (HTLEFT ... HTBOTTOMRIGHT) from the screen point `start`:
// takes the capture and follows the mouse until the left button is let go
// (Escape puts the window back), with WM_ENTERSIZEMOVE, WM_MOVING or
// WM_SIZING, SetWindowPos and WM_EXITSIZEMOVE as usual.
void RunSizeMove(HWND hwnd, int hit, POINT start);
// Move (size false) or Size of the system menu: the arrow keys move the
// window, or pick an edge (a corner with a second arrow across) and move it.
// Enter or a click keeps the place, Escape puts the window back.
void RunKeyboardSizeMove(HWND hwnd, bool size);
// DefWindowProc's WM_CAPTURECHANGED: the capture went, so the drag ends.
void SizeMoveCaptureChanged(HWND hwnd, HWND newCapture);

// Input.
// Where input comes from: injected (tests, SetCursorPos) or a display, which
// names the top-level window it delivered the input to.
struct InputSource {
  bool device = false;
  HWND top = nullptr;
};
void InjectMouseMoveFrom(const InputSource& source, POINT screen, DWORD time);
void InjectMouseButtonFrom(const InputSource& source, POINT screen, MouseButton button, bool down, DWORD time);
void InjectMouseWheelFrom(const InputSource& source, POINT screen, int delta, DWORD time);
// character: what the keyboard layout made of the press (0 none, -1 unknown:
// TranslateMessage works it out).
void InjectKeyFrom(UINT vk, bool down, DWORD time, int character);
void InjectMouseLeave();                                // the pointer left for another program
void SetDeviceKeyState(const std::vector<UINT>& down);  // keys and buttons held now
int DeviceCharacter(const MSG& msg);                    // -1 when the display gave none
// Deepest visible window of a top-level window under a screen point.
HWND WindowFromPointOn(HWND top, POINT screen);
// Runs fn on the thread of the window (false when the window is gone).
bool RunOnWindowThread(HWND hwnd, std::function<void()> fn);
void RunTasks(Queue& q);
// Hands changed top-level windows and the pixels drawn since the last call
// to the display back end.
void FlushDisplay();
// Fills the screen DC's surface with the composed desktop.
void RefreshScreenSurface();
// Screen DCs (GetDC(NULL)): handed out after a refresh; released ones show
// what was drawn on them. ReleaseScreenDC is false for other DCs.
HDC GetScreenDC();
bool ReleaseScreenDC(HDC hdc);
// What was drawn on the screen DC over the windows, as a layer above them.
std::optional<qor::display::Layer> ScreenOverlay();
// An icon's pixels as a cursor image (false when it is no icon).
bool CursorImageOf(HCURSOR cursor, qor::display::CursorImage& image);
void ForgetInputState(HWND hwnd);   // window being destroyed
void OnMessageRetrieved(MSG& msg);  // key state, WM_SETCURSOR, click activation
bool ActivateAfterHide(HWND hidden);

// The visible top-level windows, bottom first, as the back end composes them.
std::vector<qor::display::Layer> DesktopLayers();
// The headless screenshot writer (QOR_HEADLESS_SCREENSHOT): started with a
// top-level window, told before a window is destroyed. Called without locks.
void StartHeadlessScreenshots();
void HeadlessScreenshotBeforeDestroy(HWND hwnd);

// Small rectangle helpers.
bool Intersect(RECT& out, const RECT& a, const RECT& b);
bool Empty(const RECT& r);
void Subtract(std::vector<RECT>& rects, const RECT& cut);
void Offset(RECT& r, LONG dx, LONG dy);
RECT Bounds(const std::vector<RECT>& rects);

}  // namespace qor::ui::detail
