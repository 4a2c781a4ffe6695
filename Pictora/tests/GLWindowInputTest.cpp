#include "GLWindow.h"

#include "GLControlTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLRegion.h"
#include "GLSync.h"
#include "GLTestSupport.h"
#include "GLToolKit.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using controltest::Pump;
using controltest::ScopedClock;
using qor::ui::MouseButton;

namespace {

// Written by all the recorders below and emptied only in the World constructor, so a World must
// exist before a case makes its first entry.
std::vector<std::string> g_log;

// The cast makes a negative value print as its bit pattern; the longest text, "0x" with eight
// digits and the terminator, takes 11 of the 16 bytes.
std::string Hex(int n) {
  char sz[16];
  std::snprintf(sz, sizeof sz, "0x%x", unsigned(n));
  return sz;
}

// Serves the window with m_pKit (any mode); double clicks in 350 ms.
class InputConfig : public drawtest::TestConfig {
 public:
  // The cases stay clear of this limit on both sides: gaps of 100 or 200 ms fall inside it, gaps
  // of 400 ms outside.
  InputConfig() { m_nDoubleClickTimeout = 350; }
  void SetRightClickMenu(int bEnabled) { m_bRightClickMenuEnabled = bEnabled; }
  // Region and mode are ignored, so one tool, or none while m_pKit is null, answers every request.
  // Cases switch tools by setting m_pKit, even halfway through.
  CGLToolKit* GetToolKit(CGLRegion*, int) override { return m_pKit; }
  // The arrow for no tool, the cross for any tool.
  HCURSOR GetToolCursor(int nCode) override { return ::LoadCursor(nullptr, nCode ? IDC_CROSS : IDC_ARROW); }
  // Not owned: the cases point it at the kit inside the same World.
  CGLToolKit* m_pKit = nullptr;
};

// A tool that only records what the window hands it.
class LogKit : public CGLToolKit {
 public:
  void Capture(CPoint, UINT, CGLRegion*, int) override { g_log.push_back("kit.Capture"); }
  void CaptureToken(CGLRegion*, CPoint) override { g_log.push_back("kit.CaptureToken"); }
  int MouseWheel(UINT, short zDelta, CPoint) override {
    g_log.push_back("kit.MouseWheel " + std::to_string(zDelta));
    return m_nWheelResult;
  }
  void DoubleClick(CPoint, UINT) override { g_log.push_back("kit.DoubleClick"); }
  void PressKey(UINT nKey, UINT, UINT) override { g_log.push_back("kit.PressKey " + std::to_string(nKey)); }
  void PressExtKey(UINT nKey, UINT, UINT) override { g_log.push_back("kit.PressExtKey " + std::to_string(nKey)); }
  int SelectObject(CPoint) override {
    g_log.push_back("kit.SelectObject");
    return 0;
  }
  void UnselectAnnotations(CGLToken*) override {}
  // Decides what follows a wheel step: with 1 the window goes on to the region's SelectData, with
  // 0 it skips that and goes straight to its Activate.
  int m_nWheelResult = 1;
};

// A region that records the data it is asked to select.
class LogRegion : public CGLRegion {
 public:
  using CGLRegion::CGLRegion;
  // Logs mode, dy and flags in that order, with dy cut to a whole number, so a wheel step of 120
  // under mode 0x40000 reads "SelectData 0x40000 120 0x1000".
  int SelectData(int& nMode, CGLToolKit*, CPoint, double, double dy, UINT& nFlags) override {
    g_log.push_back("SelectData " + Hex(nMode) + " " + std::to_string(int(dy)) + " " + Hex(int(nFlags)));
    return 1;
  }
  int CreateToolBar(int&, CGLToolBar*, CPoint, UINT&) override { return 1; }
};

// A cine that plays until it is set to rate 0.
class FakeSync : public CGLSync {
 public:
  int GetRate() override { return m_nFakeRate; }
  // Keeps the rate as a whole number, so a fraction below 1 also counts as stopped.
  int SetRate(double dRate) override {
    m_nFakeRate = int(dRate);
    return m_nFakeRate;
  }
  int m_nFakeRate = 0;
};

// The engine window with its decisions recorded; the tool bar is not opened.
class InputWindow : public CGLWindow {
 public:
  // The entry is made before the base class runs, so it stands ahead of the steps the click leads
  // to, such as "Activate 0x10e0000".
  void MouseClick(CPoint point, UINT nFlags) override {
    g_log.push_back("MouseClick");
    CGLWindow::MouseClick(point, nFlags);
  }
  void DoubleClick(CPoint point, UINT nFlags) override {
    g_log.push_back("DoubleClick");
    CGLWindow::DoubleClick(point, nFlags);
  }
  int Activate(int nCommand, int nValue, CPoint point, UINT nFlags) override {
    g_log.push_back("Activate " + Hex(nCommand));
    return CGLWindow::Activate(nCommand, nValue, point, nFlags);
  }
  // Does not reach the base class: the movement is logged and m_nProcessResult alone tells the
  // window whether to keep the capture (1) or end it (0).
  int ProcessData(int&, CGLRegion*, CPoint&, double dx, double dy, UINT) override {
    g_log.push_back("ProcessData " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
    return m_nProcessResult;
  }
  // Point and flags are logged before the call because the base class receives the flags by
  // reference and could change them. Without m_onBar the answer is 0 and the base class is not
  // asked, so no bar opens to hold up the case.
  int SelectToolKit(int& nCommand, CPoint point, UINT& nFlags) override {
    g_log.push_back("SelectToolKit (" + std::to_string(point.x) + "," + std::to_string(point.y) + ") " +
                    Hex(int(nFlags)));
    return m_onBar ? CGLWindow::SelectToolKit(nCommand, point, nFlags) : 0;
  }
  // With m_onBar the tool bar opens, and m_onBar runs as it is filled.
  int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) override {
    if (m_onBar) m_onBar();
    return CGLWindow::CreateToolBar(nCommand, pBar, point, nFlags);
  }
  std::function<void()> m_onBar;
  // Here the base class goes first, since its result decides the entry: a call that returns 0
  // leaves no trace in the log.
  int ReleaseCursor(CPoint& point, UINT nFlags, BOOL bRelease) override {
    const int nResult = CGLWindow::ReleaseCursor(point, nFlags, bRelease);
    if (nResult) g_log.push_back("ReleaseCursor");
    return nResult;
  }
  UINT GetCaptureFlags() const { return m_nCaptureFlags; }
  int m_nProcessResult = 1;
};

// Client (50, 60) of the window lies at screen (150, 160).
constexpr POINT kAt{150, 160};
// Five pixels right of kAt, so a move between the two points gives a dx of 5 one way and -5 the
// other, with dy 0.
constexpr POINT kBeside{155, 160};

// Members are built in the order written and destroyed in reverse, so the configuration, clock and
// application exist before the windows and outlast them, and the parent window outlives the engine
// window.
struct World {
  InputConfig config;
  ScopedClock clock;
  gltest::TestApp app;
  displaytest::TopWindow top{100, 100, 400, 300};
  InputWindow window;
  // Reference counted, hence a plain pointer: the constructor's Attach takes the World's own
  // reference and the destructor's Release gives it back.
  LogRegion* pRegion = new LogRegion(nullptr, CRect());
  LogKit kit;
  FakeSync sync;

  World() {
    window.Create(&top, CRect());
    pRegion->Attach();
    window.SetRegion(pRegion);
    pRegion->SetSync(&sync);
    ::SetFocus(window.m_hWnd);
    Pump();
    // Focus and region setup may already have logged something; clearing after the pump makes each
    // log start with the case's own input.
    g_log.clear();
  }
  ~World() {
    // The region is unhooked from sync and window while both still exist, as the members are
    // destroyed only after this body ends.
    pRegion->SetSync(nullptr);
    window.SetRegion(nullptr);
    pRegion->Release();
    Pump();
  }
  // Press and release share one time, so the gap between two calls is just the difference of their
  // dAt. Pumping after each half lets the window finish with the press before the release arrives.
  void Click(MouseButton button, double dAt, POINT at = kAt) {
    ScopedClock::Now() = dAt;
    qor::ui::InjectMouseButton(at, button, true);
    Pump();
    qor::ui::InjectMouseButton(at, button, false);
    Pump();
  }
  // Right click at 100.0 (the bar opens on the release at 100.1), then a
  // right press outside the bar's buttons at dAt closes it.
  void CloseBarAt(double dAt) {
    // Filled from inside the callback but held out here, so that it stays alive after the callback
    // returns. The callback is also what makes SelectToolKit pass on to the base class and open
    // the bar.
    std::optional<controltest::Script> script;
    window.m_onBar = [&] {
      script.emplace(std::vector<controltest::Script::Step>{[dAt] {
        ScopedClock::Now() = dAt;
        qor::ui::InjectMouseButton(POINT{480, 380}, MouseButton::Right, true);
      }});
    };
    // With dAt at 100.2 the closing press comes at most 200 ms after the click, within the 350 ms
    // limit; at 100.5 it comes at least 400 ms after it, outside the limit.
    ScopedClock::Now() = 100.0;
    qor::ui::InjectMouseButton(kAt, MouseButton::Right, true);
    Pump();
    ScopedClock::Now() = 100.1;
    qor::ui::InjectMouseButton(kAt, MouseButton::Right, false);
    Pump();
    // The script only presses the button, so its release is sent here; otherwise the button would
    // stay down.
    qor::ui::InjectMouseButton(POINT{480, 380}, MouseButton::Right, false);
    Pump();
    // The callback refers to locals of this method and must not outlive it.
    window.m_onBar = nullptr;
  }
  void Key(UINT nKey, bool bDown) {
    qor::ui::InjectKey(nKey, bDown);
    Pump();
  }
};

using Log = std::vector<std::string>;

}  // namespace

// Each case sets the world up, feeds it input and compares what the window
// decided, step by step ("|" separates the steps).
TEST(GLWindowInputTest, InputBecomesClicksCommandsAndToolSteps) {
  struct Case {
    const char* pszName;
    std::function<void(World&)> run;
    Log expected;
  };
  auto mark = [] { g_log.push_back("|"); };
  const Case cases[] = {
      {"two clicks 200 ms apart: a click and a double click",
       [](World& w) {
         w.Click(MouseButton::Left, 100.0);
         w.Click(MouseButton::Left, 100.2);
       },
       {"MouseClick", "Activate 0x10e0000", "ReleaseCursor", "DoubleClick", "Activate 0x10f0000"}},
      {"two clicks 400 ms apart: two clicks",
       [](World& w) {
         w.Click(MouseButton::Left, 100.0);
         w.Click(MouseButton::Left, 100.4);
       },
       {"MouseClick", "Activate 0x10e0000", "ReleaseCursor", "MouseClick", "Activate 0x10e0000", "ReleaseCursor"}},
      {"a click during a capture only ends it",
       [](World& w) {
         // The capture is started directly, without a press, so the log shows only what the left
         // click does to it: no MouseClick entry follows.
         w.window.CaptureCursor(CPoint(50, 60), MK_RBUTTON);
         w.Click(MouseButton::Left, 100.0);
       },
       {"ReleaseCursor"}},
      {"without the right-click menu the bar opens on the release",
       [mark](World& w) {
         ScopedClock::Now() = 100.0;
         qor::ui::InjectMouseButton(kAt, MouseButton::Right, true);
         Pump();
         // The press alone only starts a capture; the bar waits for the release, by which time the
         // flags handed to SelectToolKit are 0x0.
         EXPECT_EQ(w.window.GetCaptureFlags(), UINT(MK_RBUTTON));
         mark();
         qor::ui::InjectMouseButton(kAt, MouseButton::Right, false);
         Pump();
       },
       {"|", "ReleaseCursor", "Activate 0x10e0000", "SelectToolKit (50,60) 0x0"}},
      {"with the right-click menu the bar opens on the press",
       [mark](World& w) {
         // The bar now opens while the button is still down, so the flags read 0x2, which is
         // MK_RBUTTON, and the release after the mark adds nothing.
         w.config.SetRightClickMenu(1);
         qor::ui::InjectMouseButton(kAt, MouseButton::Right, true);
         Pump();
         mark();
         qor::ui::InjectMouseButton(kAt, MouseButton::Right, false);
         Pump();
       },
       {"ReleaseCursor", "Activate 0x10e0000", "SelectToolKit (50,60) 0x2", "|"}},
      {"a bar closed by a right press soon after the click opens a double click",
       [](World& w) { w.CloseBarAt(100.2); },
       {"ReleaseCursor", "Activate 0x10e0000", "SelectToolKit (50,60) 0x0", "DoubleClick", "Activate 0x10f0000"}},
      {"a bar closed later only closes",
       [](World& w) { w.CloseBarAt(100.5); },
       {"ReleaseCursor", "Activate 0x10e0000", "SelectToolKit (50,60) 0x0"}},
      {"the cursor follows the serving tool",
       [](World& w) {
         qor::ui::InjectMouseMove(kAt);
         Pump();
         // The cursor is cleared first, so a shape found afterwards was set by the window's answer
         // to WM_SETCURSOR and is not left over.
         auto shape = [&w] {
           ::SetCursor(nullptr);
           w.window.SendMessage(WM_SETCURSOR, WPARAM(w.window.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
           return ::GetCursor();
         };
         EXPECT_EQ(shape(), ::LoadCursor(nullptr, IDC_ARROW));
         w.kit.SetProcessMode(0x10000);
         w.config.m_pKit = &w.kit;
         EXPECT_EQ(shape(), ::LoadCursor(nullptr, IDC_CROSS));
       },
       {}},
      {"another window taking the mouse ends the capture",
       [](World& w) {
         w.window.CaptureCursor(CPoint(50, 60), MK_LBUTTON);
         ::SetCapture(w.top.m_hWnd);
         EXPECT_EQ(w.window.GetCaptureFlags(), 0u);
         ::ReleaseCapture();
       },
       {"ReleaseCursor"}},
      {"a click stops a playing cine",
       [](World& w) {
         // A rate other than 0 counts as playing. Stopping leaves no log entry, so the rate itself
         // is checked.
         w.sync.m_nFakeRate = 12;
         w.Click(MouseButton::Left, 100.0);
         EXPECT_EQ(w.sync.m_nFakeRate, 0);
       },
       {"MouseClick", "Activate 0x10e0000", "ReleaseCursor"}},
      {"a click with the stack tool is one wheel step of the tool",
       [](World& w) {
         // Window and tool must both be in mode 0x60000. The click then passes the tool a step of
         // 1, not the 120 of a wheel notch, and SelectData gets the mode with bit 0x1 added.
         w.kit.SetProcessMode(0x60000);
         w.config.m_pKit = &w.kit;
         w.window.SetProcessMode(0x60000);
         w.Click(MouseButton::Left, 100.0);
       },
       {"MouseClick", "Activate 0x10e0000", "SelectData 0x60000 0 0x60001", "kit.MouseWheel 1"}},
      {"a click with another tool starts the tool's capture",
       [](World& w) {
         // The window's own mode is not set here; that it reads 0x10000 afterwards shows it was
         // taken from the tool.
         w.kit.SetProcessMode(0x10000);
         w.config.m_pKit = &w.kit;
         w.Click(MouseButton::Left, 100.0);
         EXPECT_EQ(w.window.GetProcessMode(), 0x10000);
       },
       {"MouseClick", "Activate 0x10e0000", "kit.Capture"}},
      {"a double click goes to the double-click tool",
       [](World& w) {
         // With a tool present the second click logs command 0x10e0000, not the 0x10f0000 seen
         // without one, and ends in the tool's DoubleClick.
         w.config.m_pKit = &w.kit;
         w.Click(MouseButton::Left, 100.0);
         w.Click(MouseButton::Left, 100.1);
       },
       {"MouseClick", "Activate 0x10e0000", "kit.Capture", "DoubleClick", "Activate 0x10e0000", "kit.DoubleClick"}},
      {"Up and Page Up page back alike; a held key sets the key flags once",
       [mark](World& w) {
         w.Key(VK_UP, true);
         w.Key(VK_UP, false);
         w.Key(VK_PRIOR, true);
         EXPECT_EQ(w.window.GetKeyFlag(), UINT(VK_PRIOR));
         // Cleared by hand so that a second key-down without a key-up can be told apart: it pages
         // again, giving the third entry, but leaves the flag at 0.
         w.window.SetKeyFlag(0);
         w.Key(VK_PRIOR, true);  // repeated
         EXPECT_EQ(w.window.GetKeyFlag(), 0u);
         mark();
         // Any value other than 0 would do; it shows that the key-up clears the flag.
         w.window.SetKeyFlag(7);
         w.Key(VK_PRIOR, false);
         EXPECT_EQ(w.window.GetKeyFlag(), 0u);
       },
       {"Activate 0x1190000", "Activate 0x1190000", "Activate 0x1190000", "|"}},
      {"the key table",
       [](World& w) {
         // Eleven keys give ten entries: read in order, J is the one without a command. Page Down
         // and Down share 0x1180000.
         for (UINT nKey : std::vector<UINT>{VK_SPACE, VK_NEXT, VK_DOWN, VK_END, VK_HOME, VK_LEFT, VK_RIGHT, VK_SELECT,
                                            VK_INSERT, UINT('H'), UINT('J')}) {
           w.Key(nKey, true);
           w.Key(nKey, false);
         }
       },
       {"Activate 0x1490000", "Activate 0x1180000", "Activate 0x1180000", "Activate 0x1040000", "Activate 0x1030000",
        "Activate 0x1170000", "Activate 0x1160000", "Activate 0xb0000", "Activate 0x1470000", "Activate 0x14a0000"}},
      {"the annotation tool takes the keys and highlights under the cursor",
       [](World& w) {
         // In this mode Up reaches the tool as key 38 and does not page, and a plain move without
         // a capture asks the tool for a token and an object.
         w.kit.SetProcessMode(0xC0000);
         w.config.m_pKit = &w.kit;
         w.Key(VK_UP, true);
         w.Key(VK_UP, false);
         qor::ui::InjectMouseMove(kBeside);
         Pump();
       },
       {"kit.PressExtKey 38", "kit.CaptureToken", "kit.SelectObject"}},
      {"Alt with Ctrl and no capture is a right press with MK_CONTROL",
       [](World& w) {
         w.config.SetRightClickMenu(1);
         // No button is pressed, so the click takes its place from the cursor: this move is what
         // yields (50,60). Ctrl goes down before Alt and shows up as flag 0x8, MK_CONTROL.
         qor::ui::InjectMouseMove(kAt);
         w.Key(VK_CONTROL, true);
         w.Key(VK_MENU, true);
         w.Key(VK_MENU, false);
         w.Key(VK_CONTROL, false);
       },
       {"ReleaseCursor", "Activate 0x10e0000", "SelectToolKit (50,60) 0x8"}},
      {"a move that does not move calls nothing; the mode follows the tool",
       [mark](World& w) {
         w.kit.SetProcessMode(0x30000);
         w.config.m_pKit = &w.kit;
         w.window.CaptureCursor(CPoint(50, 60), MK_LBUTTON);
         // The capture began at client (50, 60), the same spot as kAt, so the distance is 0 and
         // ProcessData is not called, yet the window still takes over the tool's mode.
         qor::ui::InjectMouseMove(kAt);
         Pump();
         EXPECT_EQ(w.window.GetProcessMode(), 0x30000);
         mark();
         qor::ui::InjectMouseMove(kBeside);  // ProcessData keeps the capture
         Pump();
         EXPECT_EQ(w.window.GetCaptureFlags(), UINT(MK_LBUTTON));
         w.window.m_nProcessResult = 0;  // ... or ends it
         qor::ui::InjectMouseMove(kAt);
         Pump();
         EXPECT_EQ(w.window.GetCaptureFlags(), 0u);
       },
       {"|", "ProcessData 5 0", "ProcessData -5 0", "ReleaseCursor"}},
      {"releasing Ctrl during a capture ends the tool's key mode",
       [](World& w) {
         w.window.CaptureCursor(CPoint(50, 60), MK_LBUTTON);
         // Pressing and releasing Ctrl gives one entry in all, with no movement in it.
         w.Key(VK_CONTROL, true);
         w.Key(VK_CONTROL, false);
       },
       {"ProcessData 0 0"}},
      {"the wheel goes to the tool first, then to the region",
       [](World& w) {
         w.config.m_pKit = &w.kit;
         w.kit.SetProcessMode(0x40000);
         qor::ui::InjectMouseWheel(kAt, 120);
         Pump();
         w.kit.m_nWheelResult = 0;
         qor::ui::InjectMouseWheel(kAt, -120);
         Pump();
         // Without a tool the region is asked directly, and the mode it is given is 0x0.
         w.config.m_pKit = nullptr;
         qor::ui::InjectMouseWheel(kAt, 120);
         Pump();
       },
       {"kit.MouseWheel 120", "SelectData 0x40000 120 0x1000", "Activate 0x10d0000", "kit.MouseWheel -120",
        "Activate 0x10d0000", "SelectData 0x0 120 0x1000", "Activate 0x10d0000"}},
      {"characters go to the tool, ')' selects without one",
       [](World& w) {
         // SendMessage returns only after the window has handled the character, so no pump is
         // needed. The ')' gives the same command as VK_SELECT in the key table.
         w.window.SendMessage(WM_CHAR, ')', 1);
         w.config.m_pKit = &w.kit;
         w.window.SendMessage(WM_CHAR, 'a', 1);
       },
       {"Activate 0xb0000", "kit.PressKey 97"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    World world;
    c.run(world);
    // Compared while the World still lives, so entries made during its teardown cannot reach the
    // list.
    EXPECT_EQ(g_log, c.expected);
  }
}
