/*
 * Exercises the window layer through its public calls: queues and sends across threads, timers,
 * update regions, focus, capture, injected input, key state, monitors and the pixels that reach
 * the desktop. Many tests share one window class whose procedure writes short strings into the log
 * t_log points at, and the input tests compare that list as a whole. Injected input reaches a
 * window procedure only when messages are taken, so a test pumps between causing something and
 * checking it. Messages left over from creating a window are pumped or cleared away first where
 * they would disturb the comparison.
 */
#include "ui/Headless.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include "gdi/Gdi.h"
#include "kernel/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Fontconfig keeps its parsed configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A window class whose procedure records every message of interest.
struct Log {
  std::vector<std::string> entries;
  void Add(std::string s) { entries.push_back(std::move(s)); }
};
// Null means nothing is recorded. A test clears it before its WindowGuard runs, so destroying the
// window writes nothing to the log.
thread_local Log* t_log = nullptr;

// Every message but the wheel still goes on to the default procedure after it is logged, so the
// windows otherwise behave normally.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (t_log) {
    switch (msg) {
      case WM_SETFOCUS: t_log->Add("setfocus"); break;
      case WM_KILLFOCUS: t_log->Add("killfocus"); break;
      case WM_CAPTURECHANGED: t_log->Add("capturechanged"); break;
      // The low word is zero when activation is lost and nonzero for every kind of gain. The high
      // word tells whether the window is minimised and must be left out.
      case WM_ACTIVATE: t_log->Add(LOWORD(wParam) ? "activate" : "deactivate"); break;
      case WM_LBUTTONDOWN:
        t_log->Add("lbuttondown " + std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)));
        break;
      case WM_LBUTTONDBLCLK: t_log->Add("lbuttondblclk"); break;
      case WM_MOUSEWHEEL:
        // Handled here: DefWindowProc would hand it on to the parent.
        t_log->Add("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)));
        return 0;
      case WM_CHAR: t_log->Add(std::string("char ") + char(wParam)); break;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* RecordingClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    // Without this style the second press of a pair would arrive as another WM_LBUTTONDOWN and no
    // double click would be seen.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    // A system colour index can stand in for a brush when 1 is added to it, which keeps index 0
    // apart from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "UiTestRecording";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "UiTestRecording";
}

// Returns as soon as the queue is empty instead of waiting. TranslateMessage queues the character
// for a key press, and the same loop then takes it, which the "char" entries depend on.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

struct WindowGuard {
  HWND hwnd;
  // Runs on each way out of a test, including a failed ASSERT. The check covers tests that destroy
  // the window themselves.
  ~WindowGuard() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
};

}  // namespace

// While a thread waits for the answer to its own send, it must go on serving sends from other
// threads. Otherwise both threads here would wait for each other.
TEST(MessageQueueTest, SendsBetweenTwoThreadsThatSendToEachOtherDoNotDeadlock) {
  // The main thread sends to a worker's window; the worker's handler sends
  // back to a window of the main thread before it answers.
  HWND mainWnd =
      CreateWindowEx(0, RecordingClass(), "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  WindowGuard g{mainWnd};
  std::atomic<HWND> workerWnd{nullptr};
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Static, because the worker's window procedure must be a lambda without captures to be usable
  // as a plain function pointer.
  static HWND s_main;
  s_main = mainWnd;
  std::thread worker([&] {
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      // The 1000 shows that the answer came through this handler, the rest is the result of the
      // nested send: 1000 + 4 = 1004.
      if (m == WM_USER + 1) return 1000 + SendMessage(s_main, WM_GETTEXTLENGTH, 0, 0);
      return DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = "UiTestWorker";
    RegisterClass(&wc);
    HWND w = CreateWindowEx(0, "UiTestWorker", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    workerWnd = w;
    // Signalled only after workerWnd is stored, so the main thread does not read a null handle.
    SetEvent(ready);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    // A window can be destroyed only by the thread that created it, so the worker does this after
    // its loop ends.
    DestroyWindow(w);
  });
  // The time limit turns a worker that never gets ready into a failure instead of an endless wait.
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(SendMessage(workerWnd, WM_USER + 1, 0, 0), 1004);  // "main" has 4 characters
  // PostQuitMessage would reach only the calling thread, so the quit message is posted to the
  // worker's thread by its id. It must come before the join, or the worker's loop would not end.
  PostThreadMessage(GetWindowThreadProcessId(workerWnd, nullptr), WM_QUIT, 0, 0);
  worker.join();
  CloseHandle(ready);
}

TEST(MessageQueueTest, PostFromAWorkerAndPeekRanges) {
  HWND hwnd = CreateWindowEx(0, RecordingClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  WindowGuard g{hwnd};
  Pump();
  // Joined at once, so all three posts are queued before the first peek. wParam numbers them in
  // posting order.
  std::thread([hwnd] {
    PostMessage(hwnd, WM_USER + 5, 1, 0);
    PostMessage(hwnd, WM_USER + 1, 2, 0);
    PostMessage(hwnd, WM_USER + 9, 3, 0);
  }).join();
  MSG msg;
  // A range picks the first message inside it; NOREMOVE leaves it.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  // The range skips the two messages posted earlier, whose numbers lie below it, and takes the
  // third. The next peek over the same range finds nothing.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 6, WM_USER + 10, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER + 6, WM_USER + 10, PM_REMOVE));
  // What is left comes out in posting order.
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  // WM_QUIT comes after the posted messages, with its exit code.
  PostMessage(hwnd, WM_USER, 0, 0);
  PostQuitMessage(7);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, UINT(WM_USER));
  // GetMessage answers FALSE for WM_QUIT and passes the exit code in wParam. Taking it here also
  // keeps it out of later loops on this thread.
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 7u);
}

// A posted message carries the pointer where the input last put it, over
// the window or away from it, and GetCursorPos answers the same place.
TEST(MessageQueueTest, PostedMessagesCarryTheLastKnownPointerPosition) {
  HWND hwnd = CreateWindowEx(0, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                             nullptr, nullptr);
  WindowGuard g{hwnd};
  Pump();
  // The window covers 100 to 300 both ways, so the points are inside it, far outside it, and on
  // its last row near the left edge.
  for (const POINT where : {POINT{150, 160}, POINT{700, 500}, POINT{101, 299}}) {
    qor::ui::InjectMouseMove(where);
    Pump();
    // Posted from another thread, so the position must be known beyond the thread that owns the
    // window.
    std::thread([hwnd] { PostMessage(hwnd, WM_USER + 7, 0, 0); }).join();
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, hwnd, WM_USER + 7, WM_USER + 7, PM_REMOVE));
    EXPECT_EQ(msg.pt.x, where.x);
    EXPECT_EQ(msg.pt.y, where.y);
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, where.x);
    EXPECT_EQ(cursor.y, where.y);
  }
}

TEST(MessageQueueTest, TimersFireWithTheirIdsAndStopWhenKilled) {
  HWND hwnd = CreateWindowEx(0, RecordingClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  WindowGuard g{hwnd};
  Pump();
  ASSERT_EQ(SetTimer(hwnd, 42, 10, nullptr), 42u);
  ASSERT_EQ(SetTimer(hwnd, 43, 10, nullptr), 43u);
  static std::atomic<int> procCalls{0};
  // Without a window the given id is ignored and a new one is returned, which KillTimer needs
  // later. The callback runs from DispatchMessage in the loop below.
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++procCalls; });
  ASSERT_NE(threadTimer, 0u);
  std::vector<WPARAM> seen;
  MSG msg;
  // Goes on until the window has had two ticks and the callback has run at least once. GetMessage
  // blocks between ticks, so the loop does not spin.
  while ((seen.size() < 2 || procCalls == 0) && GetMessage(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_TIMER && msg.hwnd == hwnd) seen.push_back(msg.wParam);
    DispatchMessage(&msg);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), 42u), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), 43u), seen.end());
  EXPECT_TRUE(KillTimer(hwnd, 42));
  EXPECT_TRUE(KillTimer(hwnd, 43));
  EXPECT_TRUE(KillTimer(nullptr, threadTimer));
  EXPECT_FALSE(KillTimer(hwnd, 42));
  // Once all three timers are killed, no tick may still be pending.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST(PaintTest, TwoInvalidatedRectanglesGiveOnePaintWithTheirUnion) {
  HWND hwnd = CreateWindowEx(0, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
  WindowGuard g{hwnd};
  // Uses up the first paint of the new window, so the update region is empty before the rectangles
  // are added.
  Pump();
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  RECT a{10, 10, 20, 20}, b{50, 60, 70, 80};
  InvalidateRect(hwnd, &a, TRUE);
  InvalidateRect(hwnd, &b, FALSE);
  // The bounding box of both rectangles: left min(10, 50) = 10, top min(10, 60) = 10, right
  // max(20, 70) = 70, bottom max(20, 80) = 80.
  RECT u;
  ASSERT_TRUE(GetUpdateRect(hwnd, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.top, 10);
  EXPECT_EQ(u.right, 70);
  EXPECT_EQ(u.bottom, 80);
  // Taking WM_PAINT from the queue does not clear the update region. The message is not
  // dispatched, so the region is still there for BeginPaint to report and validate.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_PAINT));
  PAINTSTRUCT ps;
  ASSERT_NE(BeginPaint(hwnd, &ps), nullptr);
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.bottom, 80);
  EndPaint(hwnd, &ps);
  EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "BeginPaint validates";
  // Validating part of an update region leaves the rest.
  InvalidateRect(hwnd, nullptr, FALSE);
  // Covers the left half of the 100 pixel wide window. What stays invalid runs from x 50 to 100,
  // so the remaining rectangle starts at 50.
  RECT left{0, 0, 50, 100};
  ValidateRect(hwnd, &left);
  ASSERT_TRUE(GetUpdateRect(hwnd, &u, FALSE));
  EXPECT_EQ(u.left, 50);
  ValidateRect(hwnd, nullptr);
  EXPECT_FALSE(GetUpdateRect(hwnd, &u, FALSE));
}

TEST(InputTest, CaptureAndFocusMessagesComeInOrder) {
  Log log;
  t_log = &log;
  HWND top = CreateWindowEx(0, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
  WindowGuard g{top};
  HWND a = CreateWindowEx(0, RecordingClass(), "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
  HWND b =
      CreateWindowEx(0, RecordingClass(), "", WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, top, nullptr, nullptr, nullptr);
  Pump();
  // Gives the focus a known owner first, so that the next change has a window to take it from.
  SetFocus(a);
  log.entries.clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  // Both children write to the one log: the loser hears of the change before the winner does.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"killfocus", "setfocus"}));
  log.entries.clear();
  SetCapture(a);
  EXPECT_EQ(SetCapture(b), a);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  // The first SetCapture takes the capture from nobody and logs nothing. The second notifies a,
  // and the release notifies b.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"capturechanged", "capturechanged"}));
  t_log = nullptr;
}

TEST(InputTest, InjectedInputReachesTheWindowUnderThePoint) {
  Log log;
  t_log = &log;
  // Topmost, so that no other window covers the points that are clicked.
  HWND top = CreateWindowEx(WS_EX_TOPMOST, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr,
                            nullptr, nullptr, nullptr);
  WindowGuard g{top};
  HWND child =
      CreateWindowEx(0, RecordingClass(), "", WS_CHILD | WS_VISIBLE, 20, 30, 50, 50, top, nullptr, nullptr, nullptr);
  Pump();
  EXPECT_EQ(WindowFromPoint(POINT{125, 135}), child);
  EXPECT_EQ(WindowFromPoint(POINT{190, 190}), top);
  log.entries.clear();
  // The child's client origin is at 120,130 on the screen, so 125,135 is its 5,5. The explicit
  // times make the pairing independent of how fast the test runs: 100 ms between the first two
  // presses, 1900 ms before the third.
  qor::ui::InjectMouseButton(POINT{125, 135}, qor::ui::MouseButton::Left, true, 1000);
  qor::ui::InjectMouseButton(POINT{125, 135}, qor::ui::MouseButton::Left, false, 1010);
  qor::ui::InjectMouseButton(POINT{126, 135}, qor::ui::MouseButton::Left, true, 1100);
  qor::ui::InjectMouseButton(POINT{126, 135}, qor::ui::MouseButton::Left, false, 1110);
  qor::ui::InjectMouseButton(POINT{126, 135}, qor::ui::MouseButton::Left, true, 3000);  // too late to pair
  qor::ui::InjectMouseButton(POINT{126, 135}, qor::ui::MouseButton::Left, false, 3010);
  Pump();
  std::vector<std::string> clicks;
  // Keeps the entries that begin with "lbutton" and so drops focus and activation messages caused
  // by the clicks.
  for (auto& e : log.entries)
    if (e.rfind("lbutton", 0) == 0) clicks.push_back(e);
  EXPECT_EQ(clicks, (std::vector<std::string>{"lbuttondown 5,5", "lbuttondblclk", "lbuttondown 6,5"}));
  SetFocus(child);
  // Cleared after SetFocus so that its messages do not mix with the input. The key goes to the
  // focus window and gives a lower-case letter because Shift is up.
  log.entries.clear();
  qor::ui::InjectKey('A', true);
  qor::ui::InjectKey('A', false);
  qor::ui::InjectMouseWheel(POINT{125, 135}, -120);
  Pump();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"char a", "wheel -120"}));
  t_log = nullptr;
}

// GetKeyState answers as of the messages the thread has taken, GetAsyncKeyState
// as of the injected input; a release is not lost when the window that took
// the press is gone before it.
TEST(InputTest, KeyStateFollowsTheMessagesTaken) {
  // The high bit says that the key is down. The low bit has another meaning and must not count.
  auto held = [](SHORT state) { return (state & 0x8000) != 0; };
  HWND first = CreateWindowEx(0, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
  WindowGuard g1{first};
  SetFocus(first);
  qor::ui::InjectKey(VK_CONTROL, true);
  EXPECT_TRUE(held(GetAsyncKeyState(VK_CONTROL)));
  EXPECT_FALSE(held(GetKeyState(VK_CONTROL))) << "the press is still in the queue";
  Pump();
  EXPECT_TRUE(held(GetKeyState(VK_CONTROL)));

  // The window that took the press goes, and nothing is left to take the release.
  DestroyWindow(first);
  // The rest of the test needs a release that no window can receive, so a window left with focus
  // or activation would make it meaningless.
  ASSERT_EQ(GetFocus(), nullptr);
  ASSERT_EQ(GetActiveWindow(), nullptr);
  qor::ui::InjectKey(VK_CONTROL, false);
  EXPECT_FALSE(held(GetAsyncKeyState(VK_CONTROL)));
  EXPECT_TRUE(held(GetKeyState(VK_CONTROL))) << "the release is still in the queue";
  // The release belongs to no window, but the thread must still take it from its queue for its key
  // state to change.
  Pump();
  EXPECT_FALSE(held(GetKeyState(VK_CONTROL)));

  // The next window starts with Ctrl up.
  HWND second = CreateWindowEx(0, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  WindowGuard g2{second};
  SetFocus(second);
  Pump();
  EXPECT_FALSE(held(GetKeyState(VK_CONTROL)));
}

TEST(SystemTest, MonitorsComeFromTheBackEnd) {
  auto monitors = qor::display::CurrentBackend().Monitors();
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), int(monitors.size()));
  // The first monitor in the back end's list has to be the primary one, whose width this metric
  // reports.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), monitors[0].rcMonitor.right - monitors[0].rcMonitor.left);
  HMONITOR m = MonitorFromPoint(POINT{-5000, -5000}, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEX info{};
  // The size tells GetMonitorInfo that the larger structure was passed, the one with room for the
  // device name.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfo(m, &info));
  EXPECT_STREQ(info.szDevice, monitors[0].device.c_str());
  // With this flag a point on no monitor gives null instead of the nearest one.
  EXPECT_EQ(MonitorFromPoint(POINT{-5000, -5000}, MONITOR_DEFAULTTONULL), nullptr);
}

// The window tree drawn from two threads lands where it belongs on the desktop.
TEST(HeadlessTest, ChildWindowsPaintedFromTwoThreadsShowInTheScreenshot) {
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, 0, 5, nullptr);
      LineTo(dc, 60, 5);
      // The old pen goes back before the new one is deleted, because a pen still selected into a
      // device context must not be deleted.
      SelectObject(dc, old);
      DeleteObject(pen);
      SetBkMode(dc, TRANSPARENT);
      TextOut(dc, 2, 10, "Hi", 2);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  };
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "UiTestPainter";
  RegisterClass(&wc);
  // Clipping the children keeps the parent's own painting from covering what they draw.
  HWND top = CreateWindowEx(WS_EX_TOPMOST, "UiTestPainter", "Frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 200,
                            200, 150, nullptr, nullptr, nullptr, nullptr);
  WindowGuard g{top};
  HWND left =
      CreateWindowEx(0, "UiTestPainter", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 150, top, nullptr, nullptr, nullptr);
  HWND right =
      CreateWindowEx(0, "UiTestPainter", "", WS_CHILD | WS_VISIBLE, 100, 0, 100, 150, top, nullptr, nullptr, nullptr);
  (void)left;
  // Paints the whole tree before the worker draws, so that a later WM_PAINT does not wipe out the
  // worker's image.
  Pump();
  // A worker draws an 8-bit DIB straight into the right child.
  std::thread([right] {
    HDC dc = GetDC(right);
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD colors[256];
    } bmi{};
    bmi.h.biSize = sizeof(BITMAPINFOHEADER);
    bmi.h.biWidth = 4;
    // A negative height means that the first row in memory is the top one.
    bmi.h.biHeight = -4;
    bmi.h.biPlanes = 1;
    bmi.h.biBitCount = 8;
    // The fields run blue, green, red, so a leading 255 is blue.
    bmi.colors[1] = RGBQUAD{255, 0, 0, 0};  // blue
    // Sixteen pixels, all of palette index 1. A row of 4 bytes already meets the 4-byte row
    // alignment of a DIB, so no padding is needed.
    std::vector<BYTE> bits(16, 1);
    // Stretches the 4 x 4 image over 40,100 to 60,120 of the right child. The child starts at
    // 400,200 on the screen, so 450,310 is the middle of the blue square.
    StretchDIBits(dc, 40, 100, 20, 20, 0, 0, 4, 4, bits.data(), reinterpret_cast<BITMAPINFO*>(&bmi), DIB_RGB_COLORS,
                  SRCCOPY);
    ReleaseDC(right, dc);
  }).join();
  auto desktop = qor::ui::CaptureDesktop();
  auto at = [&](int x, int y) { return desktop.At(x, y); };
  // Pixels read as red, green, blue from the high byte down. The line runs from x 0 to 60 at y 5,
  // so x 30 is well inside it.
  EXPECT_EQ(at(300 + 30, 200 + 5), 0xFF0000u) << "red line of the left child";
  EXPECT_EQ(at(400 + 30, 200 + 5), 0xFF0000u) << "red line of the right child";
  EXPECT_EQ(at(400 + 50, 200 + 110), 0x0000FFu) << "DIB drawn by the worker";
  EXPECT_EQ(at(300 + 50, 200 + 110), 0xFFFFFFu) << "left child background";
  bool text = false;
  // The text starts at 2,10 in the left child, which is 302,210 on the screen. Any pixel that is
  // not white in this box counts, so the check does not depend on the font's shapes.
  for (int y = 210; y < 230 && !text; ++y)
    for (int x = 302; x < 320; ++x)
      if (at(x, y) != 0xFFFFFFu) text = true;
  EXPECT_TRUE(text) << "text drawn in the left child";
  // One pixel outside the window's top left corner, where the capture must agree with the back
  // end's own desktop.
  EXPECT_EQ(at(299, 199), qor::display::CurrentBackend().Desktop().At(299, 199));
  std::string error;
  // The process id keeps test runs in parallel from overwriting each other's file.
  const std::string path = "/tmp/qor_ui_screenshot_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(qor::ui::SaveDesktopScreenshot(path, &error)) << error;
  qor::display::Image back;
  ASSERT_TRUE(qor::display::ReadPng(path, back, &error)) << error;
  // Reads the middle of the blue square again, now from the saved file.
  EXPECT_EQ(back.At(450, 310), 0x0000FFu);
  std::remove(path.c_str());
}
