// The engine window and its tools together: the pop-up tool bar chosen with
// the mouse over a series, and a tool's pad dragged on.
#include "GLControlTestSupport.h"
#include "GLIcon.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"
#include "GLToolBar.h"
#include "GLToolKit.h"

#include "ui/Headless.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using controltest::CursorShown;
using controltest::Pump;
using controltest::Script;
using displaytest::PixelAt;
using qor::ui::MouseButton;

namespace {

// An engine window that records the tools it is asked to start and keeps the
// bar it fills.
class ToolWindow : public CGLWindow {
 public:
  int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) override {
    m_pBar = pBar;
    if (m_onBar) m_onBar();
    return CGLWindow::CreateToolBar(nCommand, pBar, point, nFlags);
  }
  int InvokeToolKit(int& nCommand, CGLIcon*) override {
    m_arrInvoked.push_back(nCommand);
    return 1;
  }
  CGLToolBar* m_pBar = nullptr;
  std::function<void()> m_onBar;
  std::vector<int> m_arrInvoked;
};

constexpr COLORREF kBarColour = RGB(200, 100, 50);

// The tool bar's background in a colour of its own.
class SceneConfig : public displaytest::DisplayConfig {
 public:
  SceneConfig() { m_clrToolBarBkgnd = kBarColour; }
};

// A series of four cells in a ToolWindow filling a top-level window.
struct SeriesScene {
  controltest::ScopedClock clock;
  gltest::TestApp app;
  celltest::ScopedRegistry registry;
  SceneConfig config;
  displaytest::ScopedMonitors monitors{{CRect(0, 0, 640, 480), CRect(640, 0, 1280, 480)}};
  displaytest::TopWindow top{0, 0, 640, 480};
  ToolWindow* pWindow = new ToolWindow;
  CGLSeries* pSeries;

  SeriesScene() {
    pWindow->SetOwned(TRUE);
    pWindow->Create(&top, CRect());
    pSeries = new CGLSeries(pWindow);
    pSeries->Attach();
    for (int i = 0; i < 4; i++) pSeries->AddToken(new CGLToken(pWindow), nullptr);
    for (int i = 0; i < 4; i++) pSeries->AddImage(seriestest::MakeImage(100 * (i + 1)));
    pWindow->SetRegion(pSeries);
    pSeries->Enable(TRUE);
    pSeries->SetRect(CRect(0, 0, 640, 480), CSize(0, 0));
    pSeries->SetLayout(2, 2);
  }
  ~SeriesScene() {
    top.DestroyWindow();
    delete pWindow;
    pSeries->Release();
  }
  CGLToken* Cell(int i) { return pSeries->GetTokens()->GetToken(i); }
};

// A tool with the pad handling of the tool kits: a press captures, every
// move is a step from the parked cursor, the release ends the drag.
class PadKit : public CGLToolKit {
 public:
  std::vector<CPoint> m_arrSteps;
  CGLToken* m_pStepped = nullptr;
  int ProcessData(int&, CGLToken* pToken, CPoint&, double dx, double dy, UINT) override {
    m_arrSteps.emplace_back(int(dx), int(dy));
    m_pStepped = pToken;
    return 1;
  }

 protected:
  LRESULT WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam) override {
    POINT cursor;
    ::GetCursorPos(&cursor);
    switch (nMessage) {
      case WM_LBUTTONDOWN: Capture(cursor, UINT(wParam), nullptr, 1); return 0;
      case WM_MOUSEMOVE:
        if (m_bCapture && (cursor.x != m_ptAnchor.x || cursor.y != m_ptAnchor.y)) {
          int nMode = m_nProcessMode;
          CPoint point = cursor;
          ProcessData(nMode, m_pToken, point, cursor.x - m_ptAnchor.x, cursor.y - m_ptAnchor.y, UINT(wParam));
          ::SetCursorPos(m_ptAnchor.x, m_ptAnchor.y);
        }
        return 0;
      case WM_LBUTTONUP: ReleaseCursor(cursor, UINT(wParam), 1); return 0;
      default: return CGLToolKit::WindowProc(nMessage, wParam, lParam);
    }
  }
};

}  // namespace

// A right click over the series opens the tool bar at the cursor with the
// base configuration's buttons, enabled as the cell offers them; a click on
// the zoom button closes it and starts the zoom tool.
TEST(GLWindowToolTest, ARightClickOpensTheToolBarAndAClickChoosesTheTool) {
  SeriesScene scene;
  const CPoint at(200, 150);
  controltest::Pump();
  const qor::display::Image before = qor::ui::CaptureDesktop();

  // What the cell offers, on a bar of the same buttons.
  CGLToolBar reference;
  ASSERT_TRUE(reference.Create(CPoint(0, 0), 0, nullptr));
  UINT nFlags = 0;
  int nCommand = 0;
  CGLConfig::Get().CreateToolBar(&reference, at, nFlags);
  scene.pSeries->CreateToolBar(nCommand, &reference, at, nFlags);

  std::vector<int> ids;
  std::vector<bool> enabled, expected;
  CRect barRect, zoom;
  bool bSeen = false;
  int nSeenOwn = 0, nSeenBar = 0;
  // The steps run inside the bar's loop, from its opening on.
  const std::vector<Script::Step> steps{
      [&] {
        CGLToolBar* pBar = scene.pWindow->m_pBar;
        ASSERT_NE(pBar, nullptr);
        ASSERT_TRUE(pBar->IsWindowVisible());
        pBar->GetWindowRect(&barRect);
        for (int i = 0; i < pBar->GetButtonCount(); i++) {
          CGLIcon* pButton = pBar->GetButton(i);
          ids.push_back(pButton->GetDlgCtrlID());
          enabled.push_back(pButton->IsWindowEnabled() != FALSE);
          expected.push_back(reference.GetButton(i)->IsWindowEnabled() != FALSE);
          if (ids.back() == 0x10000) pButton->GetWindowRect(&zoom);
        }
        // On the screen: the bar's picture, its background where it was not before.
        ::RedrawWindow(pBar->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        const qor::display::Image desktop = qor::ui::CaptureDesktop();
        const qor::display::Image own = qor::ui::CaptureWindow(pBar->m_hWnd);
        int nBar = 0, nOwn = 0;
        for (int y = barRect.top; y < barRect.bottom; y++)
          for (int x = barRect.left; x < barRect.right; x++) {
            nOwn += PixelAt(desktop, x, y) == PixelAt(own, x - barRect.left, y - barRect.top);
            nBar += PixelAt(desktop, x, y) == kBarColour && PixelAt(before, x, y) != kBarColour;
          }
        nSeenOwn = nOwn;
        nSeenBar = nBar;
        bSeen = nOwn == barRect.Width() * barRect.Height() && nBar > 0;
      },
      [&] { qor::ui::InjectMouseMove(zoom.CenterPoint()); },
      [&] { qor::ui::InjectMouseButton(zoom.CenterPoint(), MouseButton::Left, true); },
      [&] { qor::ui::InjectMouseButton(zoom.CenterPoint(), MouseButton::Left, false); }};
  std::optional<Script> script;
  scene.pWindow->m_onBar = [&] { script.emplace(steps); };
  qor::ui::InjectMouseMove(at);
  qor::ui::InjectMouseButton(at, MouseButton::Right, true);
  qor::ui::InjectMouseButton(at, MouseButton::Right, false);
  ASSERT_TRUE(displaytest::PumpUntil([&] { return !scene.pWindow->m_arrInvoked.empty(); }));

  EXPECT_TRUE(barRect.PtInRect(at));
  EXPECT_TRUE(bSeen) << nSeenOwn << " " << nSeenBar << " of " << barRect.Width() * barRect.Height();
  EXPECT_EQ(ids, (std::vector<int>{0x30000, 0x10000, 0x60000, 0x40000, 0xA0000}));
  EXPECT_EQ(enabled, expected);
  EXPECT_TRUE(std::find(enabled.begin(), enabled.end(), true) != enabled.end());
  EXPECT_EQ(scene.pWindow->m_arrInvoked, std::vector<int>{0x10000});
  EXPECT_EQ(::GetCapture(), nullptr);
  Pump();
}

// A tool bound to a cell: a press on its pad hides the cursor at the centre
// of the pad's monitor, moves reach the tool as steps from there, and the
// release shows the cursor where it was and tells the owner.
TEST(GLWindowToolTest, ADragOnTheToolsPadStepsTheBoundCell) {
  SeriesScene scene;
  gltest::TestWnd owner(700, 100, 300, 300);
  PadKit kit;
  ASSERT_TRUE(kit.Create(owner.Ptr(), CRect(10, 10, 110, 110)));
  int nMode = 0x10000;
  kit.Attach(nMode, scene.Cell(1));
  Pump();
  gltest::MessageLog::Get().Take();

  const CPoint press(760, 160);  // on the pad
  qor::ui::InjectMouseMove(press);
  qor::ui::InjectMouseButton(press, MouseButton::Left, true);
  Pump();
  EXPECT_FALSE(CursorShown());
  POINT cursor;
  ::GetCursorPos(&cursor);
  EXPECT_EQ(CPoint(cursor), CPoint(960, 240));
  EXPECT_EQ(scene.Cell(1)->GetCommand(), 0x10000);

  for (CPoint to : {CPoint(970, 240), CPoint(960, 235), CPoint(957, 244)}) {
    qor::ui::InjectMouseMove(to);
    Pump();
  }
  EXPECT_EQ(kit.m_arrSteps, (std::vector<CPoint>{CPoint(10, 0), CPoint(0, -5), CPoint(-3, 4)}));
  EXPECT_EQ(kit.m_pStepped, scene.Cell(1));

  qor::ui::InjectMouseButton(CPoint(960, 240), MouseButton::Left, false);
  Pump();
  EXPECT_TRUE(CursorShown());
  ::GetCursorPos(&cursor);
  EXPECT_EQ(CPoint(cursor), press);
  EXPECT_EQ(::GetCapture(), nullptr);
  std::vector<UINT> notes;
  for (const gltest::RecordedMessage& m : gltest::MessageLog::Get().Take())
    if (m.hWnd == owner->m_hWnd && (m.nMessage == WM_TOOLKIT_CAPTURE || m.nMessage == WM_TOOLKIT_RELEASE))
      notes.push_back(m.nMessage);
  EXPECT_EQ(notes, (std::vector<UINT>{WM_TOOLKIT_CAPTURE, WM_TOOLKIT_RELEASE}));
  int nRelease = 0;
  kit.Release(nRelease, nullptr);
}
