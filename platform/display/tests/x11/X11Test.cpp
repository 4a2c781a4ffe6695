// The X11 back end under a virtual screen of its own: Xvfb with two RandR
// monitors, input from XTest, a second connection standing in for the user
// and the window manager.
#include "display/Backend.h"
#include "display/X11Keys.h"
#include "kernel/Sync.h"
#include "kernel/Waitable.h"
#include "ui/DirectDraw.h"
#include "ui/Headless.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include "Xvfb.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the test windows received.
struct Seen {
  // WM_CHAR and WM_SYSKEYDOWN fall inside the recorded key range, and WM_MOUSEWHEEL inside the
  // mouse range, so the tests find them here too.
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  // GetMessageTime at dispatch, so it is the time the message carries and not the time the test
  // looked at it. The key test compares it with ClockMs.
  DWORD time;
};
// TestProc appends on whichever thread dispatches and Take empties it. There is no lock, so two
// threads must not dispatch to test windows, or dispatch and take, at the same time.
std::vector<Seen> g_seen;
// While true, TestProc swallows WM_CLOSE, so a test can see the request arrive and still have its
// window. It is shared by all tests: one that clears it must set it again before it ends.
bool g_closeRefused = true;

bool Recorded(UINT m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_CLOSE ||
         m == WM_SIZE || m == WM_MOUSELEAVE || m == WM_ACTIVATEAPP;
}

// Paints a fixed picture: lines, text and an 8-bit DIB.
void PaintPicture(HDC hdc, const RECT& rc) {
  FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
  HGDIOBJ old = SelectObject(hdc, pen);
  // Line i runs from (i, 0) to (right - i, bottom). In a client area 200 wide, i = 17 goes from x
  // 17 to x 183, so the lines cross in the middle and a shift of the image by a pixel shows up in
  // a comparison.
  for (int i = 0; i < rc.right; i += 17) {
    MoveToEx(hdc, i, 0, nullptr);
    LineTo(hdc, rc.right - i, rc.bottom);
  }
  // The pen has to leave the DC before it is deleted; a selected pen must not be deleted.
  SelectObject(hdc, old);
  DeleteObject(pen);
  SetBkMode(hdc, TRANSPARENT);
  TextOut(hdc, 8, 8, "Study 1 of 3", 12);
  // BITMAPINFO itself has room for a single colour. This struct puts a full 256-entry table
  // straight behind the header, which is the layout the cast below relies on.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colours[256];
  } info{};
  info.h.biSize = sizeof info.h;
  // 32 pixels at 8 bits make 32 bytes, already a multiple of four, so the rows need no padding and
  // 32 * 32 bytes hold the whole image. The positive height means the first row is the bottom one.
  info.h.biWidth = 32;
  info.h.biHeight = 32;
  info.h.biPlanes = 1;
  info.h.biBitCount = 8;
  // RGBQUAD starts with blue, so entry 100 is blue 100, green 155, red 50. The channels differ,
  // which makes a swap of red and blue visible.
  for (int i = 0; i < 256; ++i) info.colours[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
  std::vector<BYTE> bits(32 * 32);
  // The index wraps at 256: pixel 37 gets 259 - 256 = 3.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = BYTE(i * 7);
  // The 32x32 source is drawn at 64x64, so scaling is exercised together with the palette lookup.
  StretchDIBits(hdc, 40, 40, 64, 64, 0, 0, 32, 32, bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                SRCCOPY);
}

LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Recording comes before any handling, so a WM_CLOSE that is refused on the next line is still
  // seen.
  if (Recorded(msg)) g_seen.push_back(Seen{msg, wParam, lParam, GetMessageTime()});
  // Returning here keeps the message from DefWindowProc, which would destroy the window.
  if (msg == WM_CLOSE && g_closeRefused) return 0;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint validates the update region. Without it WM_PAINT would be produced again and
    // again, and Pump would not run dry.
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    PaintPicture(hdc, rc);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Both classes share TestProc and differ in CS_DBLCLKS alone, so a difference in click messages
// comes from the style. Registration sits in a static initialiser because a second RegisterClass
// with the same name would fail.
const char* TestClass(bool doubleClicks) {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = "X11TestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    bool ok = RegisterClass(&wc) != 0;
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = "X11TestDblClk";
    return ok && RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return doubleClicks ? "X11TestDblClk" : "X11TestWindow";
}

void Pump() {
  MSG msg;
  // Does not block: it returns once the queue is empty. TranslateMessage is needed for the WM_CHAR
  // that the key test expects.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// One Xvfb and normally one X11 back end serve the whole suite, so a test must undo what it
// changes on the server or in the back end. The usual course of a test is Make, Take to drop the
// start-up messages, an action through Dpy(), Flush to get it through the server into the message
// queue, and Take again to dispatch and read the result. Settle is used instead where painting has
// to reach the server.
class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_xvfb = new Xvfb;
    ASSERT_NE(s_xvfb->Dpy(), nullptr) << "Xvfb did not start";
    Install(true);
  }
  static void TearDownTestSuite() {
    // The headless back end takes over before the server is deleted, so the X11 back end is not
    // the current one when its server goes away.
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
    delete s_xvfb;
    s_xvfb = nullptr;
  }
  static void Install(bool shm) {
    // The variable is set just around the making of the back end and removed afterwards, so a
    // later Install or ChooseBackend starts from the default.
    if (shm) unsetenv("QOR_X11_SHM");
    else setenv("QOR_X11_SHM", "0", 1);
    std::string error;
    auto backend = qor::display::MakeX11Backend(s_xvfb->Name().c_str(), error);
    // The assertion leaves Install on failure, so a null back end is not handed to SetBackend.
    ASSERT_NE(backend, nullptr) << error;
    qor::display::SetBackend(std::move(backend));
    unsetenv("QOR_X11_SHM");
  }

  void TearDown() override {
    // Tests may have destroyed some of these already, hence the IsWindow check. Child windows are
    // not in the list; they go with their parents. The Settle that follows lets the destruction
    // reach the server before the next test starts.
    for (HWND h : m_windows)
      if (IsWindow(h)) DestroyWindow(h);
    Settle();
  }

  // Position and size are those of the whole window in screen coordinates. With WS_POPUP there is
  // no frame, so a client coordinate is the screen coordinate minus x and y; the mouse tests count
  // on that. On return the window has been through Settle, so Xid can be asked for.
  HWND Make(int x, int y, int cx, int cy, bool doubleClicks = false, DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND hwnd = CreateWindowEx(0, TestClass(doubleClicks), "Viewer", style | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr,
                               nullptr, nullptr);
    m_windows.push_back(hwnd);
    Settle();
    return hwnd;
  }

  // Paints, shows, and waits until the server and the event thread are done.
  static void Settle() {
    // One round is not enough: Sync can bring in messages whose handling paints again, and that
    // painting needs another present. The count is fixed instead of waiting for silence, and the
    // Pump after the loop handles what the last Sync queued.
    for (int i = 0; i < 3; ++i) {
      Pump();
      qor::ui::PresentDesktop();
      qor::display::CurrentBackend().Sync();
    }
    Pump();
  }

  static Display* Dpy() { return s_xvfb->Dpy(); }
  // The X window was created on the back end's connection, but X ids hold for the whole server, so
  // the test's own connection can read, move or destroy it.
  static ::Window Xid(HWND hwnd) {
    return ::Window(qor::display::X11WindowOf(qor::display::CurrentBackend(), reinterpret_cast<uintptr_t>(hwnd)));
  }

  // The window's pixels as the X server shows them, against its surface.
  static int DifferingPixels(HWND hwnd) {
    // The capture is the layer's idea of the window and the XImage is the server's. Equal pixels
    // prove that the drawing was carried over; they do not say that the picture itself is right.
    qor::display::Image expected = qor::ui::CaptureWindow(hwnd);
    // X wants the window mapped and the rectangle on the screen for this request, so windows
    // compared here must be visible and not hang over the edge.
    XImage* img =
        XGetImage(Dpy(), Xid(hwnd), 0, 0, unsigned(expected.width), unsigned(expected.height), AllPlanes, ZPixmap);
    // -1 differs from the expected 0, so a failed read fails the test as well.
    if (!img) return -1;
    int differing = 0;
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x)
        if ((XGetPixel(img, x, y) & 0xFFFFFF) != expected.At(x, y)) ++differing;
    XDestroyImage(img);
    return differing;
  }

  static uint32_t PixelOnServer(HWND hwnd, int x, int y) {
    XImage* img = XGetImage(Dpy(), Xid(hwnd), x, y, 1, 1, AllPlanes, ZPixmap);
    // Real results are masked to 24 bits, so this value cannot be mistaken for a pixel, not even
    // for white (0xFFFFFF).
    if (!img) return 0xFFFFFFFFu;
    const uint32_t p = uint32_t(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return p;
  }

  // XTest input, then until the window layer has queued it.
  static void Flush() {
    // The order matters. XSync makes the server process the faked input first; then the back end's
    // Sync can wait for the events that came of it. The other way round, Sync could finish before
    // the input exists. Nothing is dispatched here: that is left to Take, Pump or Settle.
    XSync(Dpy(), False);
    qor::display::CurrentBackend().Sync();
  }
  static void MoveTo(int x, int y) { XTestFakeMotionEvent(Dpy(), 0, x, y, 0); }
  static void Click(unsigned button) {
    XTestFakeButtonEvent(Dpy(), button, True, 0);
    XTestFakeButtonEvent(Dpy(), button, False, 0);
  }
  // This presses a physical key: the keysym merely selects the keycode. XK_a and XK_A would press
  // the same key, and a capital needs Shift held separately.
  static void Key(KeySym ks, bool down) { XTestFakeKeyEvent(Dpy(), XKeysymToKeycode(Dpy(), ks), down, 0); }
  static void Tap(KeySym ks) {
    Key(ks, true);
    Key(ks, false);
  }

  // Messages are recorded when dispatched, so the queue is pumped first. The swap leaves g_seen
  // empty; a call whose result is ignored discards everything up to that point.
  static std::vector<Seen> Take() {
    Pump();
    std::vector<Seen> out;
    out.swap(g_seen);
    return out;
  }

  std::vector<HWND> m_windows;
  static Xvfb* s_xvfb;
};

Xvfb* X11Test::s_xvfb = nullptr;

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT rc, LPARAM data) {
  // Returning TRUE keeps the enumeration going to the next monitor.
  reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rc);
  return TRUE;
}

}  // namespace

TEST_F(X11Test, MonitorsComeFromRandrPrimaryFirst) {
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].left, 0);
  EXPECT_EQ(monitors[0].right, 960);
  EXPECT_EQ(monitors[1].left, 960);
  EXPECT_EQ(monitors[1].right, 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  // SM_CXSCREEN is the width of the primary monitor, not the 1920 of both together.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 960);
  // 1500 lies in 960..1920. With DEFAULTTONULL a miss would give null instead of the nearest
  // monitor, so a wrong layout is not hidden.
  HMONITOR second = MonitorFromPoint(POINT{1500, 500}, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfo(second, &info));
  EXPECT_EQ(info.rcMonitor.left, 960);
  EXPECT_EQ(info.dwFlags & MONITORINFOF_PRIMARY, 0u);
  int devices = 0;
  // The counter travels through the context argument, and the comma expression returns TRUE so
  // that the enumeration goes on after each device.
  DirectDrawEnumerate([](GUID*, LPSTR, LPSTR, LPVOID n) -> BOOL { return ++*static_cast<int*>(n), TRUE; }, &devices);
  EXPECT_EQ(devices, 2);
}

TEST_F(X11Test, PaintedWindowTreeReadsBackFromTheServerAsDrawn) {
  HWND top = Make(1000, 100, 400, 300);  // on the second monitor
  HWND child = CreateWindowEx(WS_EX_CLIENTEDGE, TestClass(false), "", WS_CHILD | WS_VISIBLE, 150, 120, 200, 120, top,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  Settle();
  // A worker thread draws into the child outside the paint cycle.
  std::thread([child] {
    HDC hdc = GetDC(child);
    RECT r{10, 10, 90, 50};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(hdc, &r, blue);
    DeleteObject(blue);
    ReleaseDC(child, hdc);
  }).join();
  // Sync alone, without Pump or PresentDesktop: what the worker drew has to get to the server
  // without help from this thread.
  qor::display::CurrentBackend().Sync();
  EXPECT_EQ(DifferingPixels(top), 0);
  // Captured pixels hold red in the high byte, so blue is 0x0000FF here, while the COLORREF from
  // RGB(0, 0, 255) is 0xFF0000.
  EXPECT_EQ(qor::ui::CaptureWindow(child).At(20, 20), 0x0000FFu) << "the worker's drawing is in the capture";

  // A DC kept by a drawing thread is never released: its work still shows,
  // without this thread pumping or presenting.
  HDC kept = GetDC(child);
  RECT band{10, 60, 90, 80};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(kept, &band, green);
  DeleteObject(green);
  // A point inside the green band, in the child's client coordinates. It is mapped to the parent's
  // client area below and then shifted by the distance from the parent's window corner to its
  // client origin, because the X window begins at the window corner, frame included.
  POINT at{20, 70};
  MapWindowPoints(child, top, &at, 1);
  RECT topRect;
  GetWindowRect(top, &topRect);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  const int wx = int(at.x + origin.x - topRect.left), wy = int(at.y + origin.y - topRect.top);
  uint32_t shown = 0;
  // Each read is a round trip to the server, so the loop itself does the waiting. The bound turns
  // drawing that never shows into a failed test and not a hang.
  for (int round = 0; round < 100000 && (shown = PixelOnServer(top, wx, wy)) != 0x00FF00u; ++round) {}
  EXPECT_EQ(shown, 0x00FF00u);
  // Released after the check, so the release cannot be what made the drawing appear.
  ReleaseDC(child, kept);

  // Covered by another program's window and uncovered again: Expose puts it back.
  XSetWindowAttributes a{};
  // override_redirect keeps a window manager out of it. The cover spans 1050..1350 by 150..350,
  // wholly inside the window at 1000..1400 by 100..400.
  a.override_redirect = True;
  a.background_pixel = 0x123456;
  ::Window cover = XCreateWindow(Dpy(), DefaultRootWindow(Dpy()), 1050, 150, 300, 200, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(Dpy(), cover);
  XSync(Dpy(), False);
  XDestroyWindow(Dpy(), cover);
  Flush();
  qor::display::CurrentBackend().Sync();
  EXPECT_EQ(DifferingPixels(top), 0);
}

TEST_F(X11Test, PlainImagesWithoutSharedMemoryShowTheSamePixels) {
  // No window may live across the change of back end: this one is made after the switch and
  // destroyed before the default back end is installed again.
  Install(false);
  HWND top = Make(200, 200, 320, 240);
  EXPECT_EQ(DifferingPixels(top), 0);
  DestroyWindow(top);
  Settle();
  Install(true);
}

TEST_F(X11Test, ClicksDoubleClicksAndTheWheelArriveAsMessages) {
  // The same two clicks are sent to both window classes; `second` is the message the second press
  // must become.
  struct Case {
    bool doubleClicks;
    UINT second;
  } cases[] = {{false, WM_LBUTTONDOWN}, {true, WM_LBUTTONDBLCLK}};
  for (const Case& c : cases) {
    HWND hwnd = Make(100, 100, 300, 200, c.doubleClicks, WS_POPUP);
    SetFocus(hwnd);
    Settle();
    // Drops the messages from creation and focus, so that what follows contains just the input.
    Take();
    MoveTo(130, 150);
    // The clicks carry no delay and the pointer does not move between them, so they are close
    // enough in time and place for a double click.
    Click(Button1);
    Click(Button1);
    Flush();
    std::vector<UINT> downs;
    LPARAM where = 0;
    for (const Seen& s : Take())
      if (s.msg == WM_LBUTTONDOWN || s.msg == WM_LBUTTONDBLCLK) {
        downs.push_back(s.msg);
        where = s.lParam;
      }
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0], UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(downs[1], c.second);
    // The window has no frame and sits at (100, 100), so the pointer at (130, 150) is client (30,
    // 50).
    EXPECT_EQ(GET_X_LPARAM(where), 30);
    EXPECT_EQ(GET_Y_LPARAM(where), 50);
    DestroyWindow(hwnd);
    Settle();
  }
  HWND hwnd = Make(100, 100, 300, 200, false, WS_POPUP);
  SetFocus(hwnd);
  Settle();
  Take();
  MoveTo(150, 150);
  // X reports the wheel as buttons: 4 is one notch up and must give +120, 5 is one notch down and
  // must give -120. Button3 is the right button, since 2 is the middle one.
  Click(Button4);
  Click(Button5);
  Click(Button3);
  Flush();
  std::vector<int> wheel;
  bool right = false;
  for (const Seen& s : Take()) {
    if (s.msg == WM_MOUSEWHEEL) wheel.push_back(GET_WHEEL_DELTA_WPARAM(s.wParam));
    right = right || s.msg == WM_RBUTTONUP;
  }
  EXPECT_EQ(wheel, (std::vector<int>{120, -120}));
  EXPECT_TRUE(right);
}

TEST_F(X11Test, KeysArriveThroughTheKeysymTable) {
  HWND hwnd = Make(300, 300, 300, 200, false, WS_POPUP);
  SetFocus(hwnd);
  Settle();
  ASSERT_EQ(GetFocus(), hwnd);
  struct Case {
    KeySym keysym;
    UINT vk;
  } cases[] = {{XK_Escape, VK_ESCAPE},        {XK_F3, VK_F3},       {XK_KP_Add, VK_ADD},
               {XK_KP_Subtract, VK_SUBTRACT}, {XK_Prior, VK_PRIOR}, {XK_Insert, VK_INSERT}};
  for (const Case& c : cases) {
    Take();
    // Taken before the press, as the reference for the message times on the layer's clock.
    const DWORD before = qor::display::ClockMs();
    Tap(c.keysym);
    Flush();
    auto seen = Take();
    std::vector<Seen> keys;
    for (const Seen& s : seen)
      if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP) keys.push_back(s);
    ASSERT_EQ(keys.size(), 2u) << "keysym " << c.keysym;
    EXPECT_EQ(keys[0].msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, c.vk);
    EXPECT_EQ(keys[1].msg, UINT(WM_KEYUP));
    EXPECT_EQ(keys[1].wParam, c.vk);
    EXPECT_TRUE(keys[1].lParam & (LPARAM(1) << 31)) << "transition bit of the key-up";
    // The DWORD subtraction wraps correctly when the clock overflows: 5 - 0xFFFFFFFB is 10. The
    // cast to int then makes an earlier key-up show as a negative number.
    EXPECT_GE(int(keys[1].time - keys[0].time), 0) << "key-up times follow the presses";
    EXPECT_LE(int(keys[1].time - before), 5000) << "times are on the layer's clock";
    // The lower bound is below zero, so a time slightly before `before` is accepted; a clock with
    // another origin would be far outside either bound.
    EXPECT_GE(int(keys[1].time - before), -5000);
  }
  // A held key repeats as presses that say it was down before.
  Take();
  unsigned delay = 0, interval = 0;
  // The repeat rate belongs to the server that the suite shares, so it is saved here and put back
  // after the key is released.
  XkbGetAutoRepeatRate(Dpy(), XkbUseCoreKbd, &delay, &interval);
  XkbSetAutoRepeatRate(Dpy(), XkbUseCoreKbd, 20, 20);
  Key(XK_Down, true);
  std::vector<LPARAM> presses;
  // The key stays down across the rounds and the presses are collected from all of them, since a
  // repeat may arrive in a later round than the first press.
  for (int round = 0; round < 100000 && presses.size() < 2; ++round) {  // until the server repeats
    Flush();
    for (const Seen& s : Take())
      if (s.msg == WM_KEYDOWN && s.wParam == VK_DOWN) presses.push_back(s.lParam);
  }
  Key(XK_Down, false);
  XkbSetAutoRepeatRate(Dpy(), XkbUseCoreKbd, delay, interval);
  Flush();
  Take();
  ASSERT_GE(presses.size(), 2u);
  // Bit 30 of lParam tells whether the key was already down: clear for the first press, set for a
  // repeat.
  EXPECT_FALSE(presses[0] & (LPARAM(1) << 30));
  EXPECT_TRUE(presses[1] & (LPARAM(1) << 30)) << "previous-state bit of the repeat";

  // Shift+a makes 'A' by the layout; Alt+x is a system key.
  Take();
  Key(XK_Shift_L, true);
  Tap(XK_a);
  Key(XK_Shift_L, false);
  Key(XK_Alt_L, true);
  Tap(XK_x);
  Key(XK_Alt_L, false);
  Flush();
  std::vector<int> chars;
  bool sysX = false;
  for (const Seen& s : Take()) {
    if (s.msg == WM_CHAR) chars.push_back(int(s.wParam));
    // wParam is a virtual key, which is the capital letter whether or not Shift is held.
    if (s.msg == WM_SYSKEYDOWN && s.wParam == 'X') sysX = true;
  }
  // Exactly one character is expected: Alt+x must come as a system key and must not add a WM_CHAR
  // of its own.
  EXPECT_EQ(chars, std::vector<int>{'A'});
  EXPECT_TRUE(sysX);
}

TEST_F(X11Test, WindowManagerRequestsReachTheWindow) {
  HWND hwnd = Make(100, 100, 300, 200);
  const ::Window xid = Xid(hwnd);
  ASSERT_NE(xid, 0u);
  Take();

  // Moved and sized from outside: the window follows and repaints there.
  XMoveResizeWindow(Dpy(), xid, 500, 400, 360, 260);
  Flush();
  Settle();
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 500);
  EXPECT_EQ(r.top, 400);
  EXPECT_EQ(r.right - r.left, 360);
  bool sized = false;
  for (const Seen& s : Take()) sized = sized || s.msg == WM_SIZE;
  EXPECT_TRUE(sized);
  EXPECT_EQ(DifferingPixels(hwnd), 0);

  // The close box of the window manager.
  XEvent ev{};
  // The close request as a window manager sends it: a WM_PROTOCOLS message in 32-bit units with
  // the wanted protocol in the first slot.
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(Dpy(), "WM_DELETE_WINDOW", False));
  // With an empty event mask the server delivers the event to the client that created the window,
  // here the back end's connection.
  XSendEvent(Dpy(), xid, False, 0, &ev);
  Flush();
  bool closed = false;
  for (const Seen& s : Take()) closed = closed || s.msg == WM_CLOSE;
  EXPECT_TRUE(closed);
  EXPECT_TRUE(IsWindow(hwnd)) << "the window refused";

  // Title (Windows-1252 becomes UTF-8), topmost, hidden.
  SetWindowText(hwnd, "Caf\xe9");
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Settle();
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length of 64 is counted in 32-bit units, so up to 256 bytes are read. For this 8-bit
  // property, count is then the number of bytes.
  XGetWindowProperty(Dpy(), xid, XInternAtom(Dpy(), "_NET_WM_NAME", False), 0, 64, False, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "Caf\xc3\xa9");
  XFree(data);
  // Cleared so that the next assertion judges the second request and not the pointer just freed.
  data = nullptr;
  XGetWindowProperty(Dpy(), xid, XInternAtom(Dpy(), "_NET_WM_STATE", False), 0, 8, False, XA_ATOM, &type, &format,
                     &count, &after, &data);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(count, 1u);
  // Xlib hands out 32-bit properties as an array of long-sized items, which is why the data can be
  // read as Atom.
  EXPECT_EQ(reinterpret_cast<Atom*>(data)[0], XInternAtom(Dpy(), "_NET_WM_STATE_ABOVE", False));
  XFree(data);
  ShowWindow(hwnd, SW_HIDE);
  Settle();
  XWindowAttributes attrs{};
  XGetWindowAttributes(Dpy(), xid, &attrs);
  // Hiding unmaps the X window but keeps it: its attributes can still be read under the same id.
  EXPECT_EQ(attrs.map_state, IsUnmapped);
}

TEST_F(X11Test, PrimarySurfaceWritesReachTheXWindowAlsoAfterAMove) {
  HWND hwnd = Make(1100, 300, 200, 150, false, WS_POPUP);
  IDirectDraw* dd = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
  dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
  // The one surface, created before any move, is used at both places: first on the second monitor,
  // where the window already is, then on the first monitor.
  for (POINT at : {POINT{1100, 300}, POINT{400, 500}}) {
    MoveWindow(hwnd, at.x, at.y, 200, 150, TRUE);
    Settle();
    DDSURFACEDESC locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(primary->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
    auto* bits = static_cast<BYTE*>(locked.lpSurface);
    for (LONG y = at.y + 20; y < at.y + 40; ++y) {
      // The locked memory is addressed in screen coordinates. lPitch is in bytes, so the row is
      // found on BYTE pointers before the cast; x then counts 32-bit pixels. The block covers
      // 20..60 by 20..40 of the window.
      auto* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * size_t(locked.lPitch));
      for (LONG x = at.x + 20; x < at.x + 60; ++x) row[x] = 0x00FF00;
    }
    ASSERT_EQ(primary->Unlock(nullptr), DD_OK);
    Settle();
    // (30, 30) in the window lies inside the block written above.
    XImage* img = XGetImage(Dpy(), Xid(hwnd), 30, 30, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(XGetPixel(img, 0, 0) & 0xFFFFFF, 0x00FF00u) << "at " << at.x << "," << at.y;
    XDestroyImage(img);
    // The written pixels must also be in the layer's own capture; if they had gone to the screen
    // alone, the two would differ.
    EXPECT_EQ(DifferingPixels(hwnd), 0);
  }
  primary->Release();
  dd->Release();
}

TEST_F(X11Test, TheScreenDcReadsTheComposedDesktop) {
  HWND hwnd = Make(600, 600, 200, 100, false, WS_POPUP);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetPixel(screen, 610, 610), RGB(255, 255, 255)) << "the window's background";
  EXPECT_EQ(GetPixel(screen, 590, 590), RGB(0, 128, 128)) << "the bare desktop";
  // An XOR outline drawn on it stays until it is drawn away.
  RECT band{650, 580, 700, 620};
  // The band runs from y 580 to 620 and the window starts at 600, so it crosses the top edge.
  // Inverting turns white into black and the desktop's (0, 128, 128) into (255, 127, 127), which
  // is 0xFF7F7F.
  InvertRect(screen, &band);
  ReleaseDC(nullptr, screen);
  qor::display::CurrentBackend().Sync();
  // Client (60, 10) is screen (660, 610), the same point that the desktop capture reads next.
  EXPECT_EQ(PixelOnServer(hwnd, 60, 10), 0x000000u) << "the outline shows over the window";
  EXPECT_EQ(qor::ui::CaptureDesktop().At(660, 610), 0x000000u);
  EXPECT_EQ(qor::ui::CaptureDesktop().At(660, 590), 0xFF7F7Fu) << "and over the bare desktop in captures";
  screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, 660, 610), RGB(0, 0, 0));
  // Inverting the same rectangle a second time cancels the first: 0xFFFFFF went to 0 and comes
  // back.
  InvertRect(screen, &band);
  ReleaseDC(nullptr, screen);
  qor::display::CurrentBackend().Sync();
  EXPECT_EQ(PixelOnServer(hwnd, 60, 10), 0xFFFFFFu) << "erased";
  EXPECT_EQ(qor::ui::CaptureDesktop().At(660, 610), 0xFFFFFFu);
  screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, 660, 610), RGB(255, 255, 255));
  ReleaseDC(nullptr, screen);
}

TEST_F(X11Test, FocusFromOutsideActivatesAndDeactivatesTheProgram) {
  HWND first = Make(100, 100, 300, 200);
  HWND second = Make(500, 100, 300, 200);
  EXPECT_EQ(GetActiveWindow(), second);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(Dpy(), &focus, &revert);
  EXPECT_EQ(focus, Xid(second)) << "activation gives the window the keyboard";

  // Another program takes the focus: WM_ACTIVATEAPP(FALSE).
  ::Window other = XCreateSimpleWindow(Dpy(), DefaultRootWindow(Dpy()), 1200, 600, 100, 100, 0, 0, 0);
  // X refuses the focus to a window that is not viewable, so this one is mapped, and the server
  // has caught up, before XSetInputFocus.
  XMapWindow(Dpy(), other);
  XSync(Dpy(), False);
  Take();
  XSetInputFocus(Dpy(), other, RevertToParent, CurrentTime);
  Flush();
  Settle();
  std::vector<WPARAM> app;
  for (const Seen& s : Take())
    if (s.msg == WM_ACTIVATEAPP) app.push_back(s.wParam);
  // Comparing the whole vector also rules out a second notification, or a TRUE in between.
  EXPECT_EQ(app, std::vector<WPARAM>{FALSE});
  EXPECT_EQ(GetActiveWindow(), nullptr);

  // The user clicks into the first window's place and the focus comes back to it.
  XSetInputFocus(Dpy(), Xid(first), RevertToParent, CurrentTime);
  Flush();
  Settle();
  // The first window becomes active although the second was the last active one: activation
  // follows the window that X gave the focus to.
  EXPECT_EQ(GetActiveWindow(), first);
  // The earlier FALSE has to go, so that the comparison sees just what the returning focus
  // brought.
  app.clear();
  for (const Seen& s : Take())
    if (s.msg == WM_ACTIVATEAPP) app.push_back(s.wParam);
  EXPECT_EQ(app, std::vector<WPARAM>{TRUE});
  XDestroyWindow(Dpy(), other);
  XSync(Dpy(), False);
}

TEST_F(X11Test, PointerLeavingForAnotherProgramGivesMouseLeave) {
  HWND hwnd = Make(100, 100, 300, 200, false, WS_POPUP);
  // The pointer must be inside before leave tracking is asked for, since WM_MOUSELEAVE reports the
  // way out.
  MoveTo(150, 150);
  Flush();
  Pump();
  // Tracking is a one-time request: it ends with the WM_MOUSELEAVE it produces.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
  TrackMouseEvent(&track);
  Take();
  MoveTo(1500, 900);  // the bare root window
  Flush();
  bool left = false;
  for (const Seen& s : Take()) left = left || s.msg == WM_MOUSELEAVE;
  EXPECT_TRUE(left);
  POINT pt{};
  GetCursorPos(&pt);
  EXPECT_EQ(pt.x, 1500) << "outside our windows the position comes from the server";
  EXPECT_EQ(pt.y, 900);
  SetCursorPos(400, 250);
  XSync(Dpy(), False);
  ::Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  // Asked through the test's own connection, so the answer does not depend on what the layer
  // believes the position to be.
  XQueryPointer(Dpy(), DefaultRootWindow(Dpy()), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(rx, 400) << "SetCursorPos warps the pointer";
  EXPECT_EQ(ry, 250);
}

TEST_F(X11Test, PostedMessagesCarryThePointerFromEventsWithoutAskingTheServer) {
  HWND hwnd = Make(100, 100, 300, 200, false, WS_POPUP);
  MoveTo(150, 150);
  Flush();
  MoveTo(1500, 900);  // leaves our window: the last position an event tells
  Flush();
  MoveTo(1600, 1000);  // on the bare root window: no event reaches us
  Flush();
  Take();
  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 5, 0, 0));
  MSG msg{};
  // The filter takes this one message, so whatever else is queued cannot be mistaken for it. Its
  // point is compared with the last position known from events, (1500, 900), although the pointer
  // is really at (1600, 1000).
  ASSERT_TRUE(PeekMessage(&msg, hwnd, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(msg.pt.x, 1500);
  EXPECT_EQ(msg.pt.y, 900);
  POINT pt{};
  GetCursorPos(&pt);  // asked of the server
  EXPECT_EQ(pt.x, 1600);
  EXPECT_EQ(pt.y, 1000);
}

TEST_F(X11Test, ALostConnectionEndsTheMessageLoopsWithOne) {
  // A server of its own, because this one is killed and the suite's must go on for the other
  // tests.
  auto* lost = new Xvfb;
  ASSERT_NE(lost->Dpy(), nullptr);
  std::string error;
  auto backend = qor::display::MakeX11Backend(lost->Name().c_str(), error);
  ASSERT_NE(backend, nullptr) << error;
  qor::display::SetBackend(std::move(backend));
  // Manual reset and initially unset; the UI thread sets it once its window has been shown.
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  WPARAM exitCode = 0;
  BOOL got = TRUE;
  // The window, its queue and its message loop belong to this thread, which must also be the one
  // to destroy the window.
  std::thread ui([&] {
    HWND hwnd = CreateWindowEx(0, TestClass(false), "Doomed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
    MSG msg{};
    Pump();
    qor::ui::PresentDesktop();
    qor::display::CurrentBackend().Sync();
    // Signalled after the window has been presented and synced, so the server is taken away from a
    // program that is up and waiting for messages.
    SetEvent(ready);
    while ((got = GetMessage(&msg, nullptr, 0, 0)) > 0) DispatchMessage(&msg);
    // GetMessage returns 0 for WM_QUIT, and wParam then holds the exit code. An error would be -1,
    // which also ends the loop but fails the check on `got`.
    exitCode = msg.wParam;
    DestroyWindow(hwnd);
  });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  delete lost;  // the server goes away under the program
  // The join comes before the checks, because `got` and `exitCode` are written by the other thread
  // without a lock.
  ui.join();
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(exitCode, 1u);
  // Gives the following tests a back end on the suite's server again.
  Install(true);
}

TEST(X11ChoiceTest, QorDisplayChoosesTheBackEnd) {
  Xvfb xvfb;
  ASSERT_NE(xvfb.Dpy(), nullptr);
  // QOR_DISPLAY and DISPLAY together decide. With neither set the result is headless without a
  // word; a display that cannot be opened or an unknown name also gives headless, but with a
  // message on stderr.
  struct Case {
    const char* qorDisplay;  // null: unset
    const char* display;
    const char* expected;
    const char* message;  // on stderr, or null for none
  } cases[] = {
      {"headless", xvfb.Name().c_str(), "headless", nullptr},
      {nullptr, xvfb.Name().c_str(), "x11", nullptr},
      {"x11", xvfb.Name().c_str(), "x11", nullptr},
      {nullptr, nullptr, "headless", nullptr},
      {"x11", ":9999", "headless", "cannot open display"},
      {nullptr, ":9999", "headless", "cannot open display"},
      {"wayland", xvfb.Name().c_str(), "headless", "choose x11 or headless"},
  };
  const char* savedQor = std::getenv("QOR_DISPLAY");
  // Copied into a string, since the pointer from getenv may not survive the setenv calls in the
  // loop.
  const std::string saved = savedQor ? savedQor : "";
  for (const Case& c : cases) {
    if (c.qorDisplay) setenv("QOR_DISPLAY", c.qorDisplay, 1);
    else unsetenv("QOR_DISPLAY");
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    // Captured per case, so that a message from one choice cannot satisfy or spoil the next.
    testing::internal::CaptureStderr();
    auto backend = qor::display::ChooseBackend();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(backend, nullptr);
    EXPECT_STREQ(backend->Name(), c.expected)
        << (c.qorDisplay ? c.qorDisplay : "(unset)") << " " << (c.display ? c.display : "(unset)");
    if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
  if (savedQor) setenv("QOR_DISPLAY", saved.c_str(), 1);
  else unsetenv("QOR_DISPLAY");
}

TEST(X11KeyTableTest, KeysymsMapToVirtualKeys) {
  // Both cases of a letter give the same key, left and right modifiers fall together into the
  // general key, and a keysym without a counterpart gives 0. The function keys run on from VK_F1:
  // 0x70 + 23 is 0x87 for F24.
  struct Case {
    KeySym keysym;
    UINT vk;
  } cases[] = {{XK_a, 'A'},
               {XK_Z, 'Z'},
               {XK_7, '7'},
               {XK_F1, VK_F1},
               {XK_F24, 0x87},
               {XK_KP_0, VK_NUMPAD0},
               {XK_KP_9, VK_NUMPAD9},
               {XK_KP_Multiply, VK_MULTIPLY},
               {XK_KP_Divide, VK_DIVIDE},
               {XK_KP_Decimal, VK_DECIMAL},
               {XK_KP_Home, VK_HOME},
               {XK_Select, VK_SELECT},
               {XK_Num_Lock, VK_NUMLOCK},
               {XK_Caps_Lock, VK_CAPITAL},
               {XK_Scroll_Lock, VK_SCROLL},
               {XK_Control_R, VK_CONTROL},
               {XK_Alt_R, VK_MENU},
               {XK_semicolon, 0xBA},
               {XK_equal, 0xBB},
               {XK_comma, 0xBC},
               {XK_minus, 0xBD},
               {XK_period, 0xBE},
               {XK_slash, 0xBF},
               {XK_grave, 0xC0},
               {XK_bracketleft, 0xDB},
               {XK_backslash, 0xDC},
               {XK_bracketright, 0xDD},
               {XK_apostrophe, 0xDE},
               {XK_Hyper_L, 0},
               {XK_dead_acute, 0},
               {NoSymbol, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(qor::display::VirtualKeyOfKeysym(c.keysym), c.vk) << "keysym 0x" << std::hex << c.keysym;
}

TEST_F(X11Test, IconifyingAndMovingGoThroughTheWindowManager) {
  HWND hwnd = Make(200, 200, 300, 200);
  const ::Window xid = Xid(hwnd);
  const ::Window root = DefaultRootWindow(Dpy());
  const Atom wmState = XInternAtom(Dpy(), "WM_STATE", False);

  // The window manager iconifies the window, then maps it again.
  auto setState = [&](long state) {
    // Xlib takes format 32 data as an array of long, also where long has 64 bits. The second item
    // is the icon window, here none.
    long value[2] = {state, 0};
    // The property is written before the window is unmapped, so the state is already there when
    // the back end hears of the unmapping and has to tell iconic from merely hidden.
    XChangeProperty(Dpy(), xid, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(value), 2);
    if (state == IconicState) XUnmapWindow(Dpy(), xid);
    else XMapWindow(Dpy(), xid);
    Flush();
    Settle();
  };
  setState(IconicState);
  EXPECT_TRUE(IsIconic(hwnd));
  setState(NormalState);
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  // With a window manager that takes move requests (announced here by the
  // test), a press on the caption asks it to move the window.
  const ::Window check = XCreateSimpleWindow(Dpy(), root, 0, 0, 1, 1, 0, 0, 0);
  const Atom supported = XInternAtom(Dpy(), "_NET_SUPPORTED", False);
  const Atom supportingWm = XInternAtom(Dpy(), "_NET_SUPPORTING_WM_CHECK", False);
  const Atom moveResize = XInternAtom(Dpy(), "_NET_WM_MOVERESIZE", False);
  XChangeProperty(Dpy(), root, supportingWm, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  // The list of supported features holds a single entry, the move and size request.
  XChangeProperty(Dpy(), root, supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&moveResize), 1);
  // The request goes to the root window; with this mask the test's connection receives it as a
  // window manager would.
  XSelectInput(Dpy(), root, SubstructureNotifyMask);
  XSync(Dpy(), False);
  RECT r;
  GetWindowRect(hwnd, &r);
  // 60 to the right and 12 down from the window's corner is on the caption.
  MoveTo(int(r.left) + 60, int(r.top) + 12);
  XTestFakeButtonEvent(Dpy(), Button1, True, 0);
  Flush();
  Settle();
  XTestFakeButtonEvent(Dpy(), Button1, False, 0);
  XSync(Dpy(), False);
  bool asked = false;
  XEvent ev;
  // First the messages for the root window, then those for any other; the loop ends when neither
  // kind is left.
  while (XCheckTypedWindowEvent(Dpy(), root, ClientMessage, &ev) || XCheckTypedEvent(Dpy(), ClientMessage, &ev)) {
    if (ev.xclient.message_type == moveResize && ev.xclient.window == xid) {
      asked = true;
      // Slot 2 holds the direction, where 8 stands for a move by pointer; slots 0 and 1 hold the
      // pointer's root position, so x must be the place of the press.
      EXPECT_EQ(ev.xclient.data.l[2], 8) << "a move";
      EXPECT_EQ(ev.xclient.data.l[0], r.left + 60);
    }
  }
  EXPECT_TRUE(asked);
  // The announced window manager has to vanish again: the server is shared, and the next test
  // needs the layer to do its own dragging.
  XSelectInput(Dpy(), root, 0);
  XDeleteProperty(Dpy(), root, supportingWm);
  XDeleteProperty(Dpy(), root, supported);
  XDestroyWindow(Dpy(), check);
  XSync(Dpy(), False);
  Settle();
  RECT after;
  GetWindowRect(hwnd, &after);
  // Nobody answers the request here, so a changed position would mean that the layer had moved the
  // window itself.
  EXPECT_EQ(after.left, r.left) << "the window manager's to move";
}

TEST_F(X11Test, WithoutAWindowManagerCaptionAndBorderDragsAreTheLayersOwn) {
  HWND hwnd = Make(200, 200, 300, 200);
  const ::Window xid = Xid(hwnd);
  // Presses, passes far outside the window, lets go; the layer's own loop
  // follows the pointer the server keeps with the window meanwhile.
  auto drag = [&](POINT from, POINT to) {
    MoveTo(from.x, from.y);
    XTestFakeButtonEvent(Dpy(), Button1, True, 0);
    // The detour goes far beyond the window on purpose: the end result must depend on where the
    // button is let go, not on the points passed.
    MoveTo(from.x + 400, from.y + 300);
    MoveTo(to.x, to.y);
    XTestFakeButtonEvent(Dpy(), Button1, False, 0);
    // Press, motion and release are all sent before anything is dispatched. The layer's drag loop
    // starts when Settle dispatches the press, and finds the rest of the input already on its way.
    Flush();
    Settle();
  };
  auto serverRect = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(Dpy(), xid, &a);
    // The position is relative to the parent, which is the root window here, so it can be compared
    // with GetWindowRect directly.
    return RECT{a.x, a.y, a.x + a.width, a.y + a.height};
  };
  RECT r;
  GetWindowRect(hwnd, &r);
  drag(POINT{r.left + 60, r.top + 12}, POINT{r.left + 60 + 150, r.top + 12 + 90});
  RECT moved;
  GetWindowRect(hwnd, &moved);
  // The window moves by the pointer's travel of (150, 90), from (200, 200) to (350, 290), and
  // keeps its size.
  EXPECT_EQ(moved.left, r.left + 150);
  EXPECT_EQ(moved.top, r.top + 90);
  EXPECT_EQ(moved.right - moved.left, 300);
  RECT shown = serverRect();
  EXPECT_EQ(shown.left, moved.left);
  EXPECT_EQ(shown.top, moved.top);

  // The bottom-right corner sizes it.
  drag(POINT{moved.right - 2, moved.bottom - 2}, POINT{moved.right - 2 + 40, moved.bottom - 2 + 30});
  RECT sized;
  GetWindowRect(hwnd, &sized);
  EXPECT_EQ(sized.left, moved.left);
  // The corner is grabbed 2 pixels inside the edge, and the size grows by the travel: 300 + 40 and
  // 200 + 30. The grab offset must not be added to it.
  EXPECT_EQ(sized.right - sized.left, 340);
  EXPECT_EQ(sized.bottom - sized.top, 230);
  shown = serverRect();
  EXPECT_EQ(shown.right - shown.left, 340);
  EXPECT_EQ(shown.bottom - shown.top, 230);
  // A drag that ended properly has given the mouse capture back.
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(DifferingPixels(hwnd), 0);
}

TEST_F(X11Test, AWindowDestroyedByAnotherProgramIsAskedToClose) {
  HWND hwnd = Make(150, 150, 300, 200);
  const ::Window xid = Xid(hwnd);
  ASSERT_NE(xid, 0u);
  Take();
  // Stderr is captured from before the destruction to after the later drawing and moving, so an X
  // error reported at any of these steps is found.
  testing::internal::CaptureStderr();
  // This test's own connection is the other program.
  XDestroyWindow(Dpy(), xid);
  XSync(Dpy(), False);
  Flush();
  bool closed = false;
  for (const Seen& s : Take()) closed = closed || s.msg == WM_CLOSE;
  EXPECT_TRUE(closed);
  // The window refused: it stays, and drawing it asks nothing of the
  // destroyed X window.
  ASSERT_TRUE(IsWindow(hwnd));
  // Repainting and then moving are two ways to touch the X window that no longer exists; neither
  // may lead to a request for it.
  InvalidateRect(hwnd, nullptr, TRUE);
  Settle();
  SetWindowPos(hwnd, nullptr, 180, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Settle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("X11:"), std::string::npos) << err;

  // A window that accepts the close is destroyed, as after any close.
  g_closeRefused = false;
  HWND second = Make(500, 150, 200, 100);
  XDestroyWindow(Dpy(), Xid(second));
  XSync(Dpy(), False);
  Flush();
  // The result is not needed, but Take pumps: that is where WM_CLOSE reaches DefWindowProc and the
  // window is destroyed.
  Take();
  // Set back before the check, so the other tests get windows that refuse again.
  g_closeRefused = true;
  EXPECT_FALSE(IsWindow(second));
}

TEST_F(X11Test, CursorsFromIconsAndHidingRaiseNoErrors) {
  Make(100, 100, 200, 100, false, WS_POPUP);
  // A 16x16 icon: a black square in a transparent frame.
  std::vector<BYTE> mask(16 * 16 / 8, 0xFF), colour(16 * 16 * 4, 0);
  // A set mask bit is transparent, so the square is made by clearing bits 4 to 11 of the rows 4 to
  // 11. Each row has two bytes: in row 4, byte 8 becomes 0xF0 and byte 9 becomes 0x0F.
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) mask[size_t(y * 2 + x / 8)] &= BYTE(~(0x80 >> (x % 8)));
  ICONINFO info{FALSE, 8, 8, CreateBitmap(16, 16, 1, 1, mask.data()), CreateBitmap(16, 16, 1, 32, colour.data())};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copies, so the bitmaps still belong to the test and are
  // deleted here.
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  ASSERT_NE(icon, nullptr);
  testing::internal::CaptureStderr();
  SetCursor(reinterpret_cast<HCURSOR>(icon));
  SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
  // Hiding and showing change a counter, so the pair leaves the cursor as visible as it was.
  ShowCursor(FALSE);
  ShowCursor(TRUE);
  // X errors arrive later than the requests that caused them. Without this wait the capture could
  // end before they are reported.
  qor::display::CurrentBackend().Sync();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("X11:"), std::string::npos) << err;
  // The arrow replaces the icon as current cursor before the icon is destroyed.
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  DestroyIcon(icon);
}
