#include "GLConfig.h"
#include "GLControlTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLIcon.h"
#include "GLMenu.h"
#include "GLToolBar.h"
#include "GLTestSupport.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using controltest::Pump;
using controltest::ScopedClock;

namespace {

// The bar's state that the palette's handlers leave behind.
class TestBar : public CGLToolBar {
 public:
  using CGLToolBar::m_bHold;
  using CGLToolBar::m_dCurrentIndex;
  using CGLToolBar::m_nColumns;
  using CGLToolBar::m_nPressed;
  using CGLToolBar::m_nRows;
  using CGLToolBar::m_ptPos;
};

class BarConfig : public drawtest::TestConfig {
 public:
  void SetRightClickMenu(int bEnabled) { m_bRightClickMenuEnabled = bEnabled; }
};

// A window of its own class that records commands and the icons' drag
// messages, answering 0x410 with 2 and 0x412 with 9.
struct Recorder {
  struct Call {
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Call&) const = default;
  };
  static inline std::vector<std::pair<HWND, Call>> s_calls;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND || (msg >= WM_DRAGREGION && msg <= WM_DROPREGION)) {
      s_calls.push_back({hwnd, {msg, wParam, lParam}});
      return msg == WM_DRAGREGION ? 2 : msg == WM_DROPREGION ? 9 : 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  explicit Recorder(CRect rect) { m_wnd.m_hWnd = controltest::CreateClassWindow("ToolBarRecorder", &Proc, rect); }
  ~Recorder() {
    if (::IsWindow(m_wnd.m_hWnd)) ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    for (const auto& [hwnd, call] : s_calls)
      if (hwnd == m_wnd.m_hWnd) calls.push_back(call);
    return calls;
  }
  CWnd m_wnd;
};

// Runs steps from inside a loop that another call runs: each step is a
// posted message, so input it injects is handled before the next step.
class Script {
 public:
  using Step = std::function<void()>;
  explicit Script(std::vector<Step> steps) : m_steps(std::move(steps)) {
    m_hWnd = controltest::CreateClassWindow("ToolBarScript", &Proc, CRect(0, 0, 1, 1), WS_POPUP);
    ::SetWindowLongPtr(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::PostMessage(m_hWnd, WM_APP, 0, 0);
  }
  ~Script() { ::DestroyWindow(m_hWnd); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* pScript = reinterpret_cast<Script*>(::GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (msg != WM_APP || !pScript) return DefWindowProc(hwnd, msg, wParam, lParam);
    if (wParam < pScript->m_steps.size()) {
      pScript->m_steps[wParam]();
      ::PostMessage(hwnd, WM_APP, wParam + 1, 0);
    }
    return 0;
  }
  std::vector<Step> m_steps;
  HWND m_hWnd = nullptr;
};

class GLToolBarTest : public ::testing::Test {
 protected:
  BarConfig m_config;
  ScopedClock m_clock;
  gltest::TestApp m_app;

  void SetUp() override { Recorder::s_calls.clear(); }
  void TearDown() override { Pump(); }

  static CPoint Centre(CGLIcon* pButton) {
    CRect rect;
    pButton->GetWindowRect(&rect);
    return rect.CenterPoint();
  }
};

constexpr int kZoom = 0x10000, kWindow = 0x30000, kZoomFit = 0x10005, kPage = 0x40000;

}  // namespace

// Buttons fill the grid column by column (frame modes 0x01, 0x40, 0x10,
// the last moving the bar left) or row by row; the window grows with them.
TEST_F(GLToolBarTest, ButtonsFillTheGridByTheFrameMode) {
  struct Case {
    int nFrameMode, nRows, nColumns, nButtons;
    CPoint lastCell;  // column, row of the last button
    CSize client;     // the bar's client size
    int nLeft;        // the bar's x position
  };
  const Case cases[] = {
      {0x41, 3, 1, 4, CPoint(1, 0), CSize(101, 151), 300}, {0x01, 2, 1, 5, CPoint(2, 0), CSize(151, 101), 300},
      {0, 1, 2, 3, CPoint(0, 1), CSize(101, 101), 300},    {0, 1, 3, 3, CPoint(2, 0), CSize(151, 51), 300},
      {0x10, 2, 1, 3, CPoint(1, 0), CSize(101, 101), 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nFrameMode) + " with " + std::to_string(c.nButtons));
    TestBar bar;
    ASSERT_TRUE(bar.Create(CPoint(300, 200), c.nFrameMode, nullptr));
    bar.SetRowCount(c.nRows);
    bar.SetColCount(c.nColumns);
    CGLIcon* pLast = nullptr;
    for (int i = 0; i < c.nButtons; i++) pLast = bar.AddButton(0x10000 * (i + 1), 1, 0);
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(bar.AddButton(0x10000, 0, 0), bar.GetButton(0));  // no second button for a command
    EXPECT_EQ(bar.GetButtonCount(), c.nButtons);
    CRect cell;
    pLast->GetWindowRect(&cell);
    bar.ScreenToClient(&cell);
    EXPECT_EQ(cell,
              CRect(1 + 50 * c.lastCell.x, 1 + 50 * c.lastCell.y, 50 + 50 * c.lastCell.x, 50 + 50 * c.lastCell.y));
    CRect client, window;
    bar.GetClientRect(&client);
    bar.GetWindowRect(&window);
    EXPECT_EQ(client.Size(), c.client);
    EXPECT_EQ(window.left, c.nLeft);
  }
}

// The base configuration's bar: five disabled buttons in a fixed order.
TEST_F(GLToolBarTest, TheBaseConfigurationAddsFiveDisabledButtons) {
  UINT nFlags = 0;
  EXPECT_EQ(m_config.CGLConfig::CreateToolBar(nullptr, CPoint(), nFlags), 1);
  TestBar bar;
  ASSERT_TRUE(bar.Create(CPoint(100, 100), 0, nullptr));
  bar.SetColCount(5);
  EXPECT_EQ(m_config.CGLConfig::CreateToolBar(&bar, CPoint(), nFlags), 1);
  std::vector<int> ids;
  for (int i = 0; i < bar.GetButtonCount(); i++) {
    ids.push_back(bar.GetButton(i)->GetDlgCtrlID());
    EXPECT_FALSE(bar.GetButton(i)->IsWindowEnabled());
    EXPECT_EQ(bar.GetButton(i)->GetStyle() & 0xFFFF, DWORD(3200 | BS_NOTIFY));
  }
  EXPECT_EQ(ids, (std::vector<int>{0x30000, 0x10000, 0x60000, 0x40000, 0xA0000}));
  bar.Enable(0x60000, 1);
  EXPECT_TRUE(bar.GetButton(2)->IsWindowEnabled());
}

// Tab and the wheel move through the buttons, wrapping at both ends, and
// put the cursor on the button.
TEST_F(GLToolBarTest, TabAndWheelWrapAroundTheButtons) {
  TestBar bar;
  ASSERT_TRUE(bar.Create(CPoint(100, 100), 0, nullptr));
  bar.SetColCount(3);
  for (int nCommand : {kZoom, kWindow, kPage}) bar.AddButton(nCommand, 1, 0);
  bar.ShowWindow(SW_SHOWNA);
  struct Step {
    UINT nMessage;
    WPARAM wParam;
    int nIndex;
  };
  const Step steps[] = {
      {WM_KEYUP, VK_TAB, 1},
      {WM_KEYUP, VK_SPACE, 2},
      {WM_KEYUP, VK_TAB, 0},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 2},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-240)), 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.nIndex));
    bar.SendMessage(s.nMessage, s.wParam, 0);
    EXPECT_EQ(int(bar.m_dCurrentIndex), s.nIndex);
    EXPECT_EQ(bar.m_nPressed, bar.GetButton(s.nIndex)->GetDlgCtrlID());
    POINT cursor;
    ::GetCursorPos(&cursor);
    EXPECT_EQ(CPoint(cursor), Centre(bar.GetButton(s.nIndex)));
  }
}

// How the palette ends: leaving it, the early right click with and without
// the right-click menu, a left click on an enabled or a disabled button, a
// quit. Nothing stays captured and the bar's window is gone.
TEST_F(GLToolBarTest, ThePaletteEndsByLeavingClickingOrQuitting) {
  using qor::ui::MouseButton;
  struct Action {
    double dTime;  // clock seconds after the opening
    enum Kind { Move, LeftClick, RightDown, RightUp, MoveAway, Quit, Alt, Deactivate } kind;
    int nButton;
  };
  struct Case {
    const char* pszName;
    int bRightClickMenu;
    std::vector<Action> actions;
    UINT nFlags;
    int nCommand;  // -1: no button chosen
  };
  const Case cases[] = {
      {"leaving by 300 pixels", 0, {{0.5, Action::Move, 0}, {0.5, Action::MoveAway, 0}}, 0, -1},
      {"early right click", 0, {{0.1, Action::RightDown, 1}}, 2, kWindow},
      {"early right click kept open",
       1,
       {{0.1, Action::RightDown, 1}, {0.15, Action::RightUp, 1}, {0.6, Action::RightUp, 0}},
       2,
       kZoom},
      {"left click", 0, {{0.5, Action::Move, 2}, {0.6, Action::LeftClick, 2}}, 1, kZoomFit},
      {"left click on a disabled button", 0, {{0.5, Action::LeftClick, 3}}, 1, -1},
      {"quit", 0, {{0.5, Action::Quit, 0}}, 0, -1},
      {"alt on a pressed button", 0, {{0.5, Action::Move, 1}, {0.6, Action::Alt, 0}}, 0, kWindow},
      {"activation lost", 0, {{0.5, Action::Move, 1}, {0.6, Action::Deactivate, 0}}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    m_config.SetRightClickMenu(c.bRightClickMenu);
    TestBar bar;
    ASSERT_TRUE(bar.Create(CPoint(0, 0), 0, nullptr));
    bar.SetColCount(4);
    for (int nCommand : {kZoom, kWindow, kZoomFit}) bar.AddButton(nCommand, 1, 0);
    bar.AddButton(kPage, 0, 0);

    std::vector<Script::Step> steps;
    for (const Action& a : c.actions) {
      steps.push_back([&bar, a] {
        ScopedClock::Now() = 100.0 + a.dTime;
        const CPoint at =
            a.kind == Action::MoveAway ? Centre(bar.GetButton(0)) + CPoint(0, 300) : Centre(bar.GetButton(a.nButton));
        switch (a.kind) {
          case Action::Move:
          case Action::MoveAway: qor::ui::InjectMouseMove(at); break;
          case Action::LeftClick:
            qor::ui::InjectMouseButton(at, MouseButton::Left, true);
            qor::ui::InjectMouseButton(at, MouseButton::Left, false);
            break;
          case Action::RightDown: qor::ui::InjectMouseButton(at, MouseButton::Right, true); break;
          case Action::RightUp: qor::ui::InjectMouseButton(at, MouseButton::Right, false); break;
          case Action::Quit: ::PostQuitMessage(6); break;
          case Action::Alt:
            qor::ui::InjectKey(VK_MENU, true);
            qor::ui::InjectKey(VK_MENU, false);
            break;
          case Action::Deactivate: ::SetActiveWindow(AfxGetMainWnd()->m_hWnd); break;
        }
      });
    }
    Script script(steps);
    int nCommand = -1;
    UINT nFlags = 99;
    ScopedClock::Now() = 100.0;
    CGLIcon* pChosen = bar.Show(nCommand, CPoint(400, 300), nFlags);
    EXPECT_EQ(nFlags, c.nFlags);
    if (c.nCommand < 0) {
      EXPECT_EQ(pChosen, nullptr);
    } else {
      EXPECT_EQ(nCommand, c.nCommand);
      ASSERT_NE(pChosen, nullptr);
      EXPECT_EQ(pChosen->GetDlgCtrlID(), 0);  // its window went with the bar's
    }
    EXPECT_EQ(bar.m_hWnd, nullptr);
    EXPECT_EQ(::GetCapture(), nullptr);
    MSG msg{};
    if (std::string(c.pszName) == "quit") {
      ASSERT_TRUE(::PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
      EXPECT_EQ(msg.wParam, WPARAM(6));
    }
    // The release of the early click, if any, and the script's last step.
    Pump();
    qor::ui::InjectMouseButton(CPoint(900, 900), MouseButton::Right, false);
    Pump();
  }
}

// An owned bar posts its commands to its owner, tool codes as 0x8000 with
// their high bits, others with their low ones, and those above 0x10000000 to
// the main window; the icons' drag messages go on to the owner.
TEST_F(GLToolBarTest, AnOwnedBarForwardsCommandsAndDragMessages) {
  Recorder owner(CRect(100, 100, 600, 400));
  Recorder mainWnd(CRect(0, 0, 50, 50));
  CWnd* pOldMain = AfxGetApp()->m_pMainWnd;
  AfxGetApp()->m_pMainWnd = &mainWnd.m_wnd;
  {
    TestBar bar;
    ASSERT_TRUE(bar.Create(CPoint(10, 10), 0, &owner.m_wnd));
    bar.SetColCount(3);
    for (int nCommand : {kWindow, kZoomFit, 0x10000123}) bar.AddButton(nCommand, 1, 0);
    for (int i = 0; i < 3; i++) bar.GetButton(i)->SendMessage(BM_CLICK);
    Pump();
    const LPARAM lBar = reinterpret_cast<LPARAM>(bar.m_hWnd);
    EXPECT_EQ(owner.Calls(), (std::vector<Recorder::Call>{{WM_COMMAND, 0x8003, lBar}, {WM_COMMAND, 0x8005, lBar}}));
    EXPECT_EQ(mainWnd.Calls(), (std::vector<Recorder::Call>{{WM_COMMAND, 0x8123, lBar}}));
    EXPECT_EQ(bar.GetResult(), 0x10000123);
    EXPECT_EQ(int((0x8003 & 0x7FFF) << 16), kWindow);  // how the owner maps a tool code back

    // A button taking the focus is pressed and held.
    bar.GetButton(1)->SetFocus();
    EXPECT_EQ(bar.m_nPressed, kZoomFit);
    EXPECT_EQ(bar.m_bHold, 1);

    Recorder::s_calls.clear();
    EXPECT_EQ(bar.SendMessage(WM_DRAGREGION, WPARAM(-1), 77), 2);
    EXPECT_EQ(bar.SendMessage(WM_DROPREGION, 1, 77), 9);
    bar.SendMessage(WM_PULLREGION, 0, 0);
    EXPECT_EQ(owner.Calls(),
              (std::vector<Recorder::Call>{{WM_DRAGREGION, WPARAM(-1), 77},
                                           {WM_DROPREGION, 1, 77},
                                           {WM_PULLREGION, reinterpret_cast<WPARAM>(bar.GetButton(1)), 0}}));
  }
  // A floating bar has nobody to forward to.
  TestBar floating;
  ASSERT_TRUE(floating.Create(CPoint(10, 10), 0, nullptr));
  EXPECT_EQ(floating.SendMessage(WM_DRAGREGION, WPARAM(-1), 77), 0);
  AfxGetApp()->m_pMainWnd = pOldMain;
}

// The pressed button's menu opens beside it at the next tick of the bar's
// timer; the line the cursor picks there becomes the palette's result.
TEST_F(GLToolBarTest, APressedButtonsMenuOpensAndItsLineIsChosen) {
  TestBar bar;
  ASSERT_TRUE(bar.Create(CPoint(0, 0), 0, nullptr));
  bar.SetColCount(2);
  bar.AddButton(kZoom, 1, 0);
  CGLIcon* pWithMenu = bar.AddButton(kWindow, 1, 0);
  auto* pMenu = new CGLMenu;
  ASSERT_TRUE(pMenu->Create(nullptr, CRect(0, 0, 10, 10)));
  pMenu->AddItem("Soft tissue", 0x30001, static_cast<HBITMAP>(nullptr));
  pMenu->AddItem("Lung", 0x30002, static_cast<HBITMAP>(nullptr));
  pWithMenu->SetMenu(pMenu);

  std::vector<Script::Step> steps;
  steps.push_back([&] { qor::ui::InjectMouseMove(Centre(pWithMenu)); });
  // Handles the messages until the bar's timer opened the menu.
  steps.push_back([&] {
    while (!pMenu->IsWindowVisible()) {
      MSG msg;
      if (::GetMessage(&msg, nullptr, 0, 0) <= 0) return;
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  });
  steps.push_back([&] {
    CRect window, line;
    pWithMenu->GetWindowRect(&window);
    CRect menu;
    pMenu->GetWindowRect(&menu);
    EXPECT_EQ(menu.left, window.right);
    EXPECT_EQ(menu.top, window.top);
    pMenu->GetItemRect(1, &line);
    pMenu->ClientToScreen(&line);
    ScopedClock::Now() = 101.0;
    qor::ui::InjectMouseMove(line.CenterPoint());
    qor::ui::InjectMouseButton(line.CenterPoint(), qor::ui::MouseButton::Left, true);
    qor::ui::InjectMouseButton(line.CenterPoint(), qor::ui::MouseButton::Left, false);
  });
  Script script(steps);
  int nCommand = -1;
  UINT nFlags = 0;
  ScopedClock::Now() = 100.0;
  CGLIcon* pChosen = bar.Show(nCommand, CPoint(400, 300), nFlags);
  EXPECT_EQ(nFlags, 1u);
  EXPECT_EQ(nCommand, 0x30002);
  EXPECT_EQ(pChosen, pWithMenu);
  EXPECT_FALSE(pMenu->IsWindowVisible());  // closed with the palette
}

// A bar without buttons still opens, ends on a click and chooses nothing.
TEST_F(GLToolBarTest, AnEmptyBarEndsWithoutACommand) {
  TestBar bar;
  ASSERT_TRUE(bar.Create(CPoint(0, 0), 0, nullptr));
  bar.RemoveAll();
  Script script({[&] {
    ScopedClock::Now() = 101.0;
    qor::ui::InjectMouseButton(CPoint(400, 300), qor::ui::MouseButton::Right, true);
  }});
  int nCommand = -1;
  UINT nFlags = 0;
  EXPECT_EQ(bar.Show(nCommand, CPoint(400, 300), nFlags), nullptr);
  EXPECT_EQ(nFlags, 2u);
  EXPECT_EQ(bar.GetIcon(-1), nullptr);
  EXPECT_EQ(::GetCapture(), nullptr);
  qor::ui::InjectMouseButton(CPoint(400, 300), qor::ui::MouseButton::Right, false);
}

// Outside the palette's loop a floating bar is moved by dragging it where
// no enabled button is.
TEST_F(GLToolBarTest, AFloatingBarIsMovedByItsBackground) {
  TestBar bar;
  ASSERT_TRUE(bar.Create(CPoint(200, 200), 0, nullptr));
  bar.SetColCount(2);
  bar.AddButton(kZoom, 1, 0);
  bar.AddButton(kWindow, 0, 0);
  bar.ShowWindow(SW_SHOWNA);
  CRect before;
  bar.GetWindowRect(&before);
  const CPoint grip = Centre(bar.GetButton(1));  // a disabled button lets the bar take the press
  qor::ui::InjectMouseButton(grip, qor::ui::MouseButton::Left, true);
  Pump();  // the bar takes the capture before the move goes in
  qor::ui::InjectMouseMove(grip + CPoint(30, 40));
  Pump();
  EXPECT_EQ(::GetCapture(), bar.m_hWnd);
  qor::ui::InjectMouseButton(grip + CPoint(30, 40), qor::ui::MouseButton::Left, false);
  Pump();
  CRect after;
  bar.GetWindowRect(&after);
  EXPECT_EQ(after.TopLeft(), before.TopLeft() + CPoint(30, 40));
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(bar.m_bHold, 0);
}
