// The X11 back end under a real window manager (openbox on a virtual screen
// of its own): a drag of the caption or a sizing border is handed to the
// window manager, which moves or sizes the X window while the button is down
// and whose last place comes back to the window layer.
#include "display/Backend.h"
#include "ui/Headless.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "Xvfb.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

const char* ManagedClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "X11ManagedWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "X11ManagedWindow";
}

class X11WindowManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_xvfb = new Xvfb;
    ASSERT_NE(s_xvfb->Dpy(), nullptr) << "Xvfb did not start";
    s_wm = fork();
    if (s_wm == 0) {
      setenv("DISPLAY", s_xvfb->Name().c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string error;
    auto backend = qor::display::MakeX11Backend(s_xvfb->Name().c_str(), error);
    ASSERT_NE(backend, nullptr) << error;
    qor::display::SetBackend(std::move(backend));
  }
  static void TearDownTestSuite() {
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
    if (s_wm > 0) {
      kill(s_wm, SIGTERM);
      waitpid(s_wm, nullptr, 0);
    }
    delete s_xvfb;
    s_xvfb = nullptr;
  }

  void SetUp() override {
    // The window manager announces itself on the root window once it runs.
    const bool running = WaitFor([] {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(Dpy(), DefaultRootWindow(Dpy()), XInternAtom(Dpy(), "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data);
      if (data) XFree(data);
      return count == 1;
    });
    int status = 0;
    if (!running && waitpid(s_wm, &status, WNOHANG) == s_wm && WIFEXITED(status) && WEXITSTATUS(status) == 127)
      GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(running) << "openbox did not start";
    // It announces itself before it takes windows on: a window of the
    // test's own, once framed, shows that it does.
    const ::Window root = DefaultRootWindow(Dpy());
    // A window mapped while it still starts up can be missed: the probe is
    // mapped again each second until it is framed.
    const ::Window probe = XCreateSimpleWindow(Dpy(), root, 0, 0, 10, 10, 0, 0, 0);
    auto mappedAt = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const bool framed = WaitFor([&] {
      ::Window parent = 0, top = 0, *children = nullptr;
      unsigned count = 0;
      XQueryTree(Dpy(), probe, &top, &parent, &children, &count);
      if (children) XFree(children);
      if (parent != 0 && parent != root) return true;
      if (std::chrono::steady_clock::now() - mappedAt >= std::chrono::seconds(1)) {
        XUnmapWindow(Dpy(), probe);
        XMapWindow(Dpy(), probe);
        XSync(Dpy(), False);
        mappedAt = std::chrono::steady_clock::now();
      }
      return false;
    });
    XDestroyWindow(Dpy(), probe);
    XSync(Dpy(), False);
    ASSERT_TRUE(framed) << "openbox takes no windows on";
  }
  void TearDown() override {
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    Settle();
  }

  static Display* Dpy() { return s_xvfb->Dpy(); }

  // Polls until the condition holds, keeping the window layer going; false
  // after 10 s.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  static void Settle() {
    for (int i = 0; i < 2; ++i) {
      Pump();
      qor::ui::PresentDesktop();
      qor::display::CurrentBackend().Sync();
    }
    Pump();
  }
  static void Flush() {
    XSync(Dpy(), False);
    qor::display::CurrentBackend().Sync();
  }

  RECT Rect() const {
    RECT r;
    GetWindowRect(m_hwnd, &r);
    return r;
  }

  // The X window's place on the screen as the server has it.
  RECT ServerRect() const {
    const ::Window xid =
        ::Window(qor::display::X11WindowOf(qor::display::CurrentBackend(), reinterpret_cast<uintptr_t>(m_hwnd)));
    XWindowAttributes a{};
    int x = 0, y = 0;
    ::Window child = 0;
    if (!xid || !XGetWindowAttributes(Dpy(), xid, &a) ||
        !XTranslateCoordinates(Dpy(), xid, DefaultRootWindow(Dpy()), 0, 0, &x, &y, &child))
      return RECT{};
    return RECT{x, y, x + a.width, y + a.height};
  }

  // Presses at `from` and moves the pointer to `to`. The window manager
  // takes the drag over once it has the request (motions before that reach
  // nobody): the motions are sent again until the X window is at `want` on
  // the server while the button is still down. Then lets go and waits until
  // the window layer has the place too (a window manager may tell the
  // program only at the end of a move).
  void Drag(POINT from, POINT to, const RECT& want) {
    XTestFakeMotionEvent(Dpy(), 0, from.x, from.y, 0);
    XTestFakeButtonEvent(Dpy(), Button1, True, 0);
    Flush();
    const bool follows = WaitFor([&] {
      XTestFakeMotionEvent(Dpy(), 0, to.x + 1, to.y + 1, 0);
      XTestFakeMotionEvent(Dpy(), 0, to.x, to.y, 0);
      XSync(Dpy(), False);
      return SameRect(ServerRect(), want);
    });
    const RECT during = ServerRect();
    EXPECT_TRUE(follows) << "during the drag the window is at " << Text(during);
    XTestFakeButtonEvent(Dpy(), Button1, False, 0);
    Flush();
    EXPECT_TRUE(WaitFor([&] { return SameRect(Rect(), want); })) << "the window layer has " << Text(Rect());
  }

  static bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  static std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  HWND m_hwnd = nullptr;
  static Xvfb* s_xvfb;
  static pid_t s_wm;
};

Xvfb* X11WindowManagerTest::s_xvfb = nullptr;
pid_t X11WindowManagerTest::s_wm = -1;

}  // namespace

TEST_F(X11WindowManagerTest, CaptionAndBorderDragsAreTheWindowManagersAndComeBackToTheWindow) {
  m_hwnd = CreateWindowEx(0, ManagedClass(), "Managed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 300, 200, nullptr,
                          nullptr, nullptr, nullptr);
  ASSERT_NE(m_hwnd, nullptr);
  Settle();
  // Mapped where it asked to be.
  ASSERT_TRUE(WaitFor([&] {
    XWindowAttributes a{};
    const ::Window xid =
        ::Window(qor::display::X11WindowOf(qor::display::CurrentBackend(), reinterpret_cast<uintptr_t>(m_hwnd)));
    return xid && XGetWindowAttributes(Dpy(), xid, &a) && a.map_state == IsViewable;
  }));
  const RECT r = Rect();
  ASSERT_EQ(r.left, 200);

  Drag(POINT{r.left + 60, r.top + 12}, POINT{r.left + 210, r.top + 102},
       RECT{r.left + 150, r.top + 90, r.right + 150, r.bottom + 90});
  const RECT moved = Rect();
  Drag(POINT{moved.right - 2, moved.bottom - 2}, POINT{moved.right + 38, moved.bottom + 28},
       RECT{moved.left, moved.top, moved.right + 40, moved.bottom + 30});
}
