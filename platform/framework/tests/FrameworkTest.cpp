/*
 * Tests the framework below the frame window: message maps, the thread's message loop, painting,
 * module resources, and exceptions that leave a window procedure. Small window and thread classes
 * write to one shared log as their handlers run, and the tests send or post messages and compare
 * the log and the results. Handlers in the message map tests return distinct numbers, so a result
 * also tells which one ran. Registered modules and the current resource handle are process-wide
 * and carry over from test to test.
 */
#include "kernel/Module.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"

#include "kernel/MessageBox.h"
#include "kernel/Thread.h"
#include "ui/Headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Fontconfig keeps its parsed configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Shared by the tests in this program, so each test clears it right before the steps it checks.
std::vector<std::string> g_log;

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The number is assigned at run time, so it cannot be a constant like the other messages; the map
// below names this variable.
const UINT g_registered = RegisterWindowMessage("FrameworkTestRegistered");

constexpr UINT kButtonId = 300;

class CBase : public CWnd {
 protected:
  LRESULT OnPing(WPARAM, LPARAM) {
    g_log.push_back("base ping");
    return 1;
  }
  void OnOpen() { g_log.push_back("base open"); }
  // Disables the command although it has a handler, which shows that the update handler has the
  // last word.
  void OnUpdateOpen(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBase, CWnd)
ON_MESSAGE(WM_USER + 1, OnPing)
ON_COMMAND(100, OnOpen)
ON_UPDATE_COMMAND_UI(100, OnUpdateOpen)
END_MESSAGE_MAP()

class CMiddle : public CBase {
 protected:
  // Hides the function of the same name in CBase and is not virtual. Which of the two runs is
  // decided by the message maps alone.
  LRESULT OnPing(WPARAM, LPARAM) {
    g_log.push_back("middle ping");
    return 2;
  }
  LRESULT OnOther(WPARAM, LPARAM) {
    g_log.push_back("middle other");
    return 3;
  }
  void OnRange(UINT id) { g_log.push_back("middle range " + std::to_string(id)); }
  LRESULT OnRegistered(WPARAM wParam, LPARAM) {
    g_log.push_back("middle registered " + std::to_string(wParam));
    return 4;
  }
  // What is stored in the result becomes the return value of the WM_NOTIFY message.
  void OnItemNotify(NMHDR* header, LRESULT* result) {
    g_log.push_back("middle notify " + std::to_string(header->code));
    *result = 5;
  }
  void OnButton() { g_log.push_back("middle button"); }
  DECLARE_MESSAGE_MAP()
};

// The range includes both ends, 200 and 209. ON_NOTIFY takes the notification code first and then
// the control id, so it answers code 77 from control 50.
BEGIN_MESSAGE_MAP(CMiddle, CBase)
ON_MESSAGE(WM_USER + 1, OnPing)
ON_MESSAGE(WM_USER + 2, OnOther)
ON_COMMAND_RANGE(200, 209, OnRange)
ON_REGISTERED_MESSAGE(g_registered, OnRegistered)
ON_NOTIFY(77, 50, OnItemNotify)
ON_BN_CLICKED(kButtonId, OnButton)
END_MESSAGE_MAP()

// Derives from CMiddle but takes its handlers straight from CBase.
class CSkipping : public CMiddle {
 protected:
  LRESULT OnThird(WPARAM, LPARAM) {
    g_log.push_back("skipping third");
    return 6;
  }
  DECLARE_MESSAGE_MAP()
};

// Names CBase as the base map although the class derives from CMiddle. The search follows the maps
// and not the C++ bases, so the handlers of CMiddle are passed over. Naming CMiddle here would
// change the results the test expects.
BEGIN_MESSAGE_MAP(CSkipping, CBase)
ON_MESSAGE(WM_USER + 3, OnThird)
END_MESSAGE_MAP()

}  // namespace

TEST(MessageMapTest, HandlersAreFoundAlongTheChainThatTheMapsName) {
  const UINT registered = g_registered;
  CMiddle middle;
  CSkipping skipping;
  ASSERT_TRUE(middle.CreateEx(0, nullptr, "middle", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  ASSERT_TRUE(skipping.CreateEx(0, nullptr, "skipping", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  EXPECT_EQ(CWnd::FromHandlePermanent(middle.m_hWnd), &middle);

  // For WM_COMMAND the wParam is the command id, and the result is 1 when a handler was found and
  // 0 when not.
  struct Case {
    CWnd* target;
    UINT message;
    WPARAM wParam;
    LRESULT result;
    std::vector<std::string> log;
  };
  // For CMiddle, 204 lies in the range and 210 is just past it, while 100 is found one map further
  // up in CBase. For CSkipping, WM_USER + 1 gets the answer of CBase, 1 and not 2, and both
  // WM_USER + 2 and command 204 find nothing, as only CMiddle maps them.
  const Case cases[] = {
      {&middle, WM_USER + 1, 0, 2, {"middle ping"}},
      {&middle, WM_USER + 3, 0, 0, {}},
      {&middle, WM_COMMAND, 100, 1, {"base open"}},
      {&middle, WM_COMMAND, 204, 1, {"middle range 204"}},
      {&middle, WM_COMMAND, 210, 0, {}},
      {&middle, registered, 9, 4, {"middle registered 9"}},
      {&skipping, WM_USER + 1, 0, 1, {"base ping"}},
      {&skipping, WM_USER + 2, 0, 0, {}},
      {&skipping, WM_USER + 3, 0, 6, {"skipping third"}},
      {&skipping, WM_COMMAND, 204, 0, {}},
      {&skipping, WM_COMMAND, 100, 1, {"base open"}},
  };
  for (const Case& c : cases) {
    g_log.clear();
    EXPECT_EQ(c.target->SendMessage(c.message, c.wParam, 0), c.result) << std::hex << c.message << " " << c.wParam;
    EXPECT_EQ(g_log, c.log) << std::hex << c.message << " " << c.wParam;
  }

  // Notifications by code and control id.
  NMHDR header{nullptr, 50, 77};
  g_log.clear();
  EXPECT_EQ(middle.SendMessage(WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&header)), 5);
  header.code = 78;
  EXPECT_EQ(middle.SendMessage(WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&header)), 0);
  EXPECT_EQ(g_log, std::vector<std::string>{"middle notify 77"});

  // Command updates: a handler decides; without one the command is disabled.
  CCmdUI open;
  open.m_nID = 100;
  // Both commands end up disabled, so the return value is what tells them apart: TRUE when a
  // handler ran, FALSE when the command was disabled for lack of one.
  EXPECT_TRUE(open.DoUpdate(&middle, TRUE));
  EXPECT_FALSE(open.m_bEnabled);
  CCmdUI unknown;
  unknown.m_nID = 555;
  EXPECT_FALSE(unknown.DoUpdate(&middle, TRUE));
  EXPECT_FALSE(unknown.m_bEnabled);

  // A push button's click reaches its parent's map.
  CButton button;
  ASSERT_TRUE(button.Create("Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 40, 20), &middle, kButtonId));
  g_log.clear();
  // Sent, not posted, so the parent's handler has run by the time the call returns.
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(g_log, std::vector<std::string>{"middle button"});
  // The click must also release the button again and not leave it drawn as pressed.
  EXPECT_EQ(button.GetState() & BST_PUSHED, 0u);

  // The objects let go of their windows when these are destroyed.
  HWND hwnd = middle.m_hWnd;
  EXPECT_TRUE(middle.DestroyWindow());
  EXPECT_EQ(middle.m_hWnd, nullptr);
  // The button was never destroyed directly; as a child window it goes with its parent, and its
  // object has to notice.
  EXPECT_EQ(button.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

namespace {

// Records the count of each idle call. TRUE for the counts 0 and 1 asks for another call, FALSE at
// 2 makes the loop wait for a message. The first round then posts a message to start a second
// round, and the second round posts the quit code.
class CIdleThread : public CWinThread {
 public:
  std::vector<LONG> counts;
  int rounds = 0;
  BOOL OnIdle(LONG lCount) override {
    counts.push_back(lCount);
    CWinThread::OnIdle(lCount);
    if (lCount < 2) return TRUE;
    // After the third call of a round: one more message, then the end.
    if (++rounds == 1) PostThreadMessage(GetCurrentThreadId(), WM_USER + 7, 0, 0);
    else PostQuitMessage(3);
    return FALSE;
  }
};

}  // namespace

TEST(WinThreadTest, IdleCountsRestartAfterEachMessageAndRunEndsWithTheQuitCode) {
  CIdleThread thread;
  // Already waiting when Run starts, so it is handled before any idle call. WM_USER + 7 then
  // restarts the count, which gives 0, 1, 2 twice, and the quit code 3 becomes the result of Run.
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 6, 0, 0);
  EXPECT_EQ(thread.Run(), 3);
  EXPECT_EQ(thread.counts, (std::vector<LONG>{0, 1, 2, 0, 1, 2}));
}

namespace {

class CFilterWnd : public CWnd {
 public:
  std::string name;
  bool eatEscape = false;
  BOOL PreTranslateMessage(MSG* pMsg) override {
    // Other messages, such as those for painting, pass without an entry and cannot disturb the
    // expected log.
    if (pMsg->message != WM_KEYDOWN) return FALSE;
    g_log.push_back(name + " pretranslate");
    // TRUE means the message is used up: it goes neither further up nor on to the window it was
    // meant for.
    return eatEscape && pMsg->wParam == VK_ESCAPE;
  }

 protected:
  void OnKeyDown(UINT nChar, UINT, UINT) override { g_log.push_back(name + " keydown " + std::to_string(nChar)); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFilterWnd, CWnd)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

class CQuitAfterKeys : public CWinThread {
 public:
  // Idle time comes only when the queue is empty, so both posted keys have been handled before the
  // loop is told to quit.
  BOOL OnIdle(LONG lCount) override {
    CWinThread::OnIdle(lCount);
    PostQuitMessage(0);
    return FALSE;
  }
};

}  // namespace

TEST(WinThreadTest, PreTranslateMessageGoesFromTheWindowUpToTheMainWindow) {
  CFilterWnd main, child;
  main.name = "main";
  main.eatEscape = true;
  child.name = "child";
  ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
  ASSERT_TRUE(child.Create(nullptr, "child", WS_VISIBLE, CRect(0, 0, 50, 50), &main, 1));
  Pump();
  CQuitAfterKeys thread;
  // The main window is where the walk up through the parents ends.
  thread.m_pMainWnd = &main;
  g_log.clear();
  // Posted because the filter belongs to the message loop; a message sent directly would go
  // straight to the window procedure and skip it.
  child.PostMessage(WM_KEYDOWN, VK_ESCAPE, 1);
  child.PostMessage(WM_KEYDOWN, 'A', 1);
  thread.Run();
  // Escape passes the child, is eaten by the main window and gives no keydown. 'A' passes both and
  // reaches the child as key 65.
  EXPECT_EQ(g_log, (std::vector<std::string>{"child pretranslate", "main pretranslate", "child pretranslate",
                                             "main pretranslate", "child keydown 65"}));
  thread.m_pMainWnd = nullptr;
}

namespace {

class CPainterWnd : public CWnd {
 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0, 128, 0));
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(0, 10);
    dc.LineTo(rc.right, 10);
    // The pen is declared after the device context and so is destroyed first; it has to be
    // deselected before that.
    dc.SelectObject(old);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPainterWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

}  // namespace

TEST(PaintDCTest, AWindowPaintingThroughCPaintDCShowsOnTheDesktop) {
  CPainterWnd painter;
  // Topmost, so that no other window covers the pixels read below. A bare popup has no border, so
  // its client area starts at (200, 150).
  ASSERT_TRUE(
      painter.CreateEx(WS_EX_TOPMOST, nullptr, "painter", WS_POPUP | WS_VISIBLE, 200, 150, 80, 40, nullptr, nullptr));
  // Lets the paint message through; without it the desktop would be captured before the window is
  // drawn.
  Pump();
  auto desktop = qor::ui::CaptureDesktop();
  // The captured pixels are 0xRRGGBB, the reverse of the byte order of RGB(). The point (210, 180)
  // is (10, 30) in the window, below the line, and (240, 160) is (40, 10), on it.
  EXPECT_EQ(desktop.At(210, 150 + 30), 0x008000u) << "filled client area";
  EXPECT_EQ(desktop.At(240, 150 + 10), 0xFF0000u) << "the red line";
  EXPECT_NE(desktop.At(199, 149), 0x008000u) << "nothing outside the window";
}

TEST(ResourcesTest, TheProgramsModuleBecomesCurrentOverLibrariesLoadedBefore) {
  // Libraries register while they load; whichever came first was current.
  qor::framework::ModuleResources library;
  library.strings[7] = "library";
  HINSTANCE lib = qor::framework::RegisterModuleResources("Earlylib", library);
  // Puts the library in the place of current module, as if it had been the first to register.
  AfxSetResourceHandle(lib);
  qor::framework::ModuleResources program;
  program.strings[7] = "program";
  const std::string& path = qor::kernel::ProgramPath();
  // The program's module is known by its name, the file name of the running program:
  // "/opt/bin/demo" gives "demo". For a path without a slash find_last_of returns npos, and adding
  // 1 wraps to 0, which keeps the whole path.
  HINSTANCE prog = qor::framework::RegisterModuleResources(path.substr(path.find_last_of('/') + 1), program);
  EXPECT_EQ(AfxGetResourceHandle(), prog);
  CString text;
  EXPECT_TRUE(text.LoadString(7));
  EXPECT_STREQ(text.GetString(), "program");
  // A library registering later leaves the program's module current.
  qor::framework::RegisterModuleResources("Latelib", library);
  EXPECT_EQ(AfxGetResourceHandle(), prog);
}

TEST(ResourcesTest, StringsAndPicturesComeFromTheCurrentModuleFirst) {
  qor::framework::ModuleResources first;
  first.strings[1] = "first one";
  first.strings[2] = "only first";
  // Two pixels wide and one high, each pixel as 0xAARRGGBB.
  first.bitmaps[10] = qor::framework::ResourceImage{2, 1, {0xFF112233u, 0xFF445566u}, {}};
  first.icons[20] = qor::framework::ResourceImage{1, 1, {0xFF00FF00u}, {}};
  qor::framework::ModuleResources second;
  second.strings[1] = "second one";
  HINSTANCE a = qor::framework::RegisterModuleResources("Firstlet.dll", first);
  HINSTANCE b = qor::framework::RegisterModuleResources("Secondlet", second);
  ASSERT_NE(a, b);
  // Names are compared without regard to case, so registering again under another spelling gives
  // no second module.
  EXPECT_EQ(qor::framework::RegisterModuleResources("FIRSTLET.DLL", first), a) << "same module, same handle";

  AfxSetResourceHandle(a);
  CString text;
  EXPECT_TRUE(text.LoadString(1));
  EXPECT_STREQ(text.GetString(), "first one");
  AfxSetResourceHandle(b);
  EXPECT_TRUE(text.LoadString(1));
  EXPECT_STREQ(text.GetString(), "second one");
  EXPECT_TRUE(text.LoadString(2)) << "other modules are searched after the current one";
  EXPECT_STREQ(text.GetString(), "only first");
  EXPECT_FALSE(text.LoadString(3));
  // The second module is current here but has no string 2, so the search returns the handle of the
  // first.
  EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCE(2), RT_STRING), a);
  // Room for five characters and the terminator: "first one" becomes "first", and the count
  // returned leaves the terminator out.
  char buffer[6];
  EXPECT_EQ(LoadString(a, 1, buffer, sizeof buffer), 5) << "cut to the buffer";
  EXPECT_STREQ(buffer, "first");

  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(10));
  BITMAP info{};
  bitmap.GetBitmap(&info);
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 1);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* old = dc.SelectObject(&bitmap);
  // The second pixel, 0xFF445566, read back through the device context with its red, green and
  // blue in the right places.
  EXPECT_EQ(dc.GetPixel(1, 0), RGB(0x44, 0x55, 0x66));
  // Puts the old bitmap back before the device context and the bitmap are destroyed.
  dc.SelectObject(old);
  EXPECT_FALSE(CBitmap().LoadBitmap(11));
  // A null handle searches the registered modules and finds the icon in the first one, although
  // the second is current.
  HICON icon = ::LoadIcon(nullptr, MAKEINTRESOURCE(20));
  EXPECT_NE(icon, nullptr);
  DestroyIcon(icon);
  EXPECT_EQ(::LoadIcon(b, MAKEINTRESOURCE(20)), nullptr) << "a module's handle searches that module only";
  icon = ::LoadIcon(a, MAKEINTRESOURCE(20));
  EXPECT_NE(icon, nullptr);
  DestroyIcon(icon);
}

namespace {

// A window whose timer handler throws a framework exception, as a server
// call that failed does.
class CThrowingTimerWnd : public CWnd {
 public:
  int ticks = 0;

 protected:
  void OnTimer(UINT_PTR) override {
    ++ticks;
    // Stops the timer before throwing. With a period of one millisecond it would otherwise fire
    // again and could bring a second box and a second tick.
    KillTimer(1);
    AfxThrowOleDispatchException(0, "The server went away");
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowingTimerWnd, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

TEST(WndProcExceptionTest, AFrameworkExceptionLeavingATimerHandlerShowsAStopBoxAndTheLoopGoesOn) {
  // Records the message boxes, so the test can read their text and type and needs nobody to close
  // them.
  qor::kernel::MessageBoxScript boxes;
  CWinApp app("Exception Test App");
  CThrowingTimerWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "thrower", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  // Timer 1 is the one the handler kills. Without a callback the tick arrives as WM_TIMER and goes
  // through the window's message map.
  wnd.SetTimer(1, 1, nullptr);
  // The timer's message comes within a millisecond; the loop ends on the box.
  MSG msg;
  while (boxes.Shown().empty() && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "The server went away");
  // The type holds button and icon bits together; the mask leaves only the icon.
  EXPECT_EQ(shown[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
  EXPECT_EQ(wnd.ticks, 1);
  // The window still answers after the failed handler.
  EXPECT_TRUE(IsWindow(wnd.m_hWnd));
  EXPECT_EQ(wnd.SendMessage(WM_NULL), 0);
}
