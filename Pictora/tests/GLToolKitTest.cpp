#include "GLToolKit.h"

#include "GLControlTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"
#include "GLSeries.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"
#include "GLToken.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using controltest::CursorShown;
using controltest::Pump;
using controltest::ScopedClock;
using displaytest::ScopedMonitors;

namespace {

const HCURSOR kArrow = ::LoadCursor(nullptr, IDC_ARROW);
const HCURSOR kNo = ::LoadCursor(nullptr, IDC_NO);
const HCURSOR kCross = ::LoadCursor(nullptr, IDC_CROSS);

// The ordinary cursor is the arrow, the "not here" cursor 0x10A0000 the no-sign.
class KitConfig : public drawtest::TestConfig {
 public:
  KitConfig() { m_nDoubleClickTimeout = 350; }
  HCURSOR GetToolCursor(int nCode) override { return nCode == 0x10A0000 ? kNo : kArrow; }
};

// A tool that records its clicks and exposes the base's state.
class TestKit : public CGLToolKit {
 public:
  using CGLToolKit::m_bCapture;
  using CGLToolKit::m_bNewCapture;
  using CGLToolKit::m_hToolCursor;
  using CGLToolKit::m_nCaptureFlags;
  using CGLToolKit::m_ptAnchor;
  std::vector<std::string> m_calls;
  void ButtonClick(CPoint point, UINT nFlags) override {
    m_calls.push_back("click");
    CGLToolKit::ButtonClick(point, nFlags);
  }
  void DoubleClick(CPoint point, UINT nFlags) override {
    m_calls.push_back("double");
    CGLToolKit::DoubleClick(point, nFlags);
  }
};

// The owner window: records the tool's notifications and double clicks.
struct Owner {
  struct Call {
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Call&) const = default;
  };
  static inline std::vector<Call> s_calls;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if ((msg >= WM_TOOLKIT_CAPTURE && msg <= WM_TOOLKIT_RESET) || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK ||
        msg == WM_MBUTTONDBLCLK)
      s_calls.push_back({msg, wParam, lParam});
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  explicit Owner(CRect rect) {
    s_calls.clear();
    m_wnd.m_hWnd = controltest::CreateClassWindow("ToolKitOwner", &Proc, rect);
  }
  ~Owner() {
    if (::IsWindow(m_wnd.m_hWnd)) ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  // The notifications that arrived, pumping first; the record is emptied.
  static std::vector<UINT> Take() {
    Pump();
    std::vector<UINT> messages;
    for (const Call& call : s_calls) messages.push_back(call.nMessage);
    s_calls.clear();
    return messages;
  }
  CWnd m_wnd;
};

CPoint CursorPos() {
  POINT point;
  ::GetCursorPos(&point);
  return point;
}

class GLToolKitTest : public ::testing::Test {
 protected:
  KitConfig m_config;
  ScopedClock m_clock;
  ScopedMonitors m_monitors{{CRect(0, 0, 640, 480), CRect(640, 0, 1280, 480)}};
  gltest::TestApp m_app;
  Owner m_owner{CRect(700, 100, 1000, 400)};
  displaytest::TopWindow m_top{0, 0, 640, 480};
  CGLWindow m_window;
  CGLToken m_cell{&m_window};
  CGLToken m_other{&m_window};
  TestKit m_kit;

  void SetUp() override {
    ASSERT_TRUE(m_window.Create(&m_top, CRect()));
    ASSERT_TRUE(m_kit.Create(&m_owner.m_wnd, CRect(10, 10, 110, 110)));
    Owner::Take();
  }
  void TearDown() override {
    int nMode = 0;
    m_kit.Release(nMode, nullptr);
    Pump();
  }
};

constexpr UINT kCapture = WM_TOOLKIT_CAPTURE, kRelease = WM_TOOLKIT_RELEASE, kRefresh = WM_TOOLKIT_REFRESH,
               kReset = WM_TOOLKIT_RESET;

}  // namespace

// The tool's own process mode wins over the caller's; the cell gets the
// command part; a new cell resets the owner, the previous cell lets go.
TEST_F(GLToolKitTest, AttachTakesTheModeAndBindsOneCell) {
  struct Case {
    int nKitMode, nCallerMode, nExpected, nCellCommand;
  };
  const Case cases[] = {
      {0, 0x10000, 0x10000, 0x10000}, {0x30005, 0, 0x30005, 0x30000}, {0x30005, 0x10000, 0x30005, 0x30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nKitMode) + " " + std::to_string(c.nCallerMode));
    TestKit kit;
    kit.SetProcessMode(c.nKitMode);
    int nMode = c.nCallerMode;
    kit.Attach(nMode, &m_cell);
    EXPECT_EQ(nMode, c.nExpected);
    EXPECT_EQ(kit.GetProcessMode(), c.nExpected);
    EXPECT_EQ(m_cell.GetCommand(), c.nCellCommand);
    EXPECT_EQ(kit.GetBoundToken(), &m_cell);
    kit.Release(nMode, &m_cell);
    EXPECT_EQ(nMode, 0);
    EXPECT_EQ(m_cell.GetCommand(), 0);
  }

  int nMode = 0x10000;
  m_kit.Attach(nMode, &m_cell);
  EXPECT_EQ(Owner::Take(), (std::vector<UINT>{kReset, kRefresh}));
  m_kit.Attach(nMode, &m_cell);  // the same cell: no reset
  EXPECT_EQ(Owner::Take(), (std::vector<UINT>{kRefresh}));
  m_kit.Attach(nMode, &m_other);
  EXPECT_EQ(m_kit.GetBoundToken(), &m_other);
  // Another tool taking the cell clears this tool's binding.
  TestKit thief;
  thief.Attach(nMode, &m_other);
  EXPECT_EQ(m_kit.GetBoundToken(), nullptr);
  thief.Release(nMode, nullptr);
}

TEST_F(GLToolKitTest, SelectToolAndSelectFuncReplaceTheirParts) {
  m_kit.SetProcessMode(0x30005);
  m_kit.SelectTool(0x60000);
  EXPECT_EQ(m_kit.GetProcessMode(), 0x60005);
  m_kit.SetProcessMode(0x30005);
  m_kit.SelectFunc(0x12);
  EXPECT_EQ(m_kit.GetProcessMode(), 0x30012);
}

// Presses within the double-click time of the last single click are double
// clicks; exactly the time-out apart is a single click again.
TEST_F(GLToolKitTest, PressesDecideBetweenClickAndDoubleClick) {
  int nMode = 0x10000;
  m_kit.Attach(nMode, &m_cell);
  struct Press {
    double dAt;
    const char* pszCall;
  };
  const Press presses[] = {{0.5, "click"}, {0.7, "double"}, {0.8, "double"}, {0.85, "click"}, {1.5, "click"}};
  for (const Press& p : presses) {
    ScopedClock::Now() = p.dAt;
    m_kit.Capture(CPoint(2000, 2000), MK_RBUTTON, nullptr, 0);
    ASSERT_FALSE(m_kit.m_calls.empty());
    EXPECT_EQ(m_kit.m_calls.back(), p.pszCall) << p.dAt;
    m_kit.ReleaseCursor(CPoint(), 0, 1);
  }
}

// A press on another cell of a region moves the tool there first.
TEST_F(GLToolKitTest, APressOnAnotherCellMovesTheTool) {
  seriestest::SeriesWorld world;
  auto* pCell = new CGLToken(world.m_pWindow);
  world.m_pSeries->AddToken(pCell, nullptr);
  int nMode = 0x10000;
  m_kit.Attach(nMode, &m_cell);
  m_kit.Capture(CPoint(2000, 2000), MK_LBUTTON, world.m_pSeries, 0);
  EXPECT_EQ(m_kit.GetBoundToken(), world.m_pSeries->GetToken(-1));
  m_kit.ReleaseCursor(CPoint(), 0, 1);
  // Its series is found through the cell's owner.
  EXPECT_EQ(m_kit.GetSeries(nullptr), world.m_pSeries);
  CGLSeries* pTaken = m_kit.TakeSeries(nullptr);
  ASSERT_EQ(pTaken, world.m_pSeries);
  pTaken->Release();
  EXPECT_EQ(m_kit.GetSeries(&m_other), nullptr);
  // No panel or frame around a plain engine window.
  EXPECT_EQ(m_kit.GetPanel(nullptr), nullptr);
  EXPECT_EQ(m_kit.GetFrame(nullptr), nullptr);
  m_kit.Release(nMode, nullptr);
}

// The owner gets double clicks at its client point; the middle button's
// double click arrives as the right button's.
TEST_F(GLToolKitTest, DoubleClicksReachTheOwner) {
  struct Case {
    UINT nFlags;
    UINT nMessage;  // 0: nothing sent
  };
  const Case cases[] = {
      {MK_LBUTTON, WM_LBUTTONDBLCLK}, {MK_RBUTTON, WM_RBUTTONDBLCLK}, {MK_MBUTTON, WM_RBUTTONDBLCLK}, {MK_SHIFT, 0}};
  for (const Case& c : cases) {
    m_kit.CGLToolKit::DoubleClick(CPoint(710, 130), c.nFlags);
    if (!c.nMessage) {
      EXPECT_TRUE(Owner::s_calls.empty());
      continue;
    }
    ASSERT_EQ(Owner::s_calls.size(), 1u);
    EXPECT_EQ(Owner::s_calls[0], (Owner::Call{c.nMessage, c.nFlags, MAKELPARAM(10, 30)}));
    Owner::s_calls.clear();
  }
}

// A drag hides the cursor at the centre of the tool's monitor and gives it
// back where it was; the owner hears of both ends.
TEST_F(GLToolKitTest, ADragParksTheCursorAndGivesItBack) {
  EXPECT_EQ(m_kit.CaptureCursor(CPoint(5, 5), MK_LBUTTON), 0);  // no cell
  EXPECT_EQ(Owner::Take(), std::vector<UINT>{});

  int nMode = 0x30000;
  m_kit.Attach(nMode, &m_cell);
  Owner::Take();
  ::SetCursorPos(750, 150);
  ASSERT_TRUE(CursorShown());
  EXPECT_EQ(m_kit.CaptureCursor(CPoint(5, 5), MK_LBUTTON), 1);
  EXPECT_TRUE(m_kit.m_bNewCapture);
  EXPECT_EQ(m_kit.m_nCaptureFlags, UINT(MK_LBUTTON | 0x2000));
  EXPECT_EQ(::GetCapture(), m_kit.m_hWnd);
  EXPECT_FALSE(CursorShown());
  EXPECT_EQ(CursorPos(), CPoint(960, 240));
  EXPECT_EQ(m_kit.m_ptAnchor, CPoint(960, 240));
  EXPECT_EQ(m_cell.GetCommand(), 0x30000);

  // Again while running: nothing moves, the owner hears of it again.
  ::SetCursorPos(970, 250);
  m_kit.SetProcessMode(0x10000);
  EXPECT_EQ(m_kit.CaptureCursor(CPoint(500, 500), MK_RBUTTON), 1);
  EXPECT_FALSE(m_kit.m_bNewCapture);
  EXPECT_EQ(CursorPos(), CPoint(970, 250));
  EXPECT_EQ(m_cell.GetCommand(), 0x10000);
  EXPECT_EQ(Owner::Take(), (std::vector<UINT>{kCapture, kCapture}));

  m_kit.ReleaseCursor(CPoint(), 0, 1);
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(CursorPos(), CPoint(750, 150));
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(m_kit.GetProcessMode(), 0x10000);  // as it was at the last CaptureCursor
  EXPECT_EQ(m_cell.GetCommand(), 0);
  EXPECT_EQ(Owner::Take(), std::vector<UINT>{kRelease});

  // Without a capture nothing changes, but the owner still hears of it.
  m_kit.ReleaseCursor(CPoint(), 0, 1);
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(CursorPos(), CPoint(750, 150));
  EXPECT_EQ(Owner::Take(), std::vector<UINT>{kRelease});
}

// With a tool cursor the cursor stays visible where it is; the tool cursor
// is forgotten when the drag ends.
TEST_F(GLToolKitTest, AToolCursorReplacesTheParkedCursor) {
  int nMode = 0x30000;
  m_kit.Attach(nMode, &m_cell);
  m_cell.GetRgnBox().m_rectOut = CRect(0, 0, 100, 100);
  m_kit.m_hToolCursor = kCross;
  // Not capturing: the ordinary cursor.
  ::SetCursor(nullptr);
  m_kit.SetToolCursor(CPoint(50, 50), 0);
  EXPECT_EQ(::GetCursor(), kArrow);

  ::SetCursorPos(800, 200);
  ASSERT_EQ(m_kit.CaptureCursor(CPoint(500, 500), MK_LBUTTON), 1);
  EXPECT_EQ(m_kit.m_nCaptureFlags, UINT(MK_LBUTTON));
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(CursorPos(), CPoint(800, 200));
  EXPECT_EQ(m_kit.m_ptAnchor, CPoint(800, 200));
  EXPECT_EQ(::GetCursor(), kCross);

  struct Case {
    CPoint point;
    HCURSOR hExpected;
  };
  const CRect cellOnScreen = m_cell.GetScrRect();
  ASSERT_FALSE(cellOnScreen.PtInRect(CPoint(800, 200)));
  const Case cases[] = {
      {CPoint(800, 200), kArrow},            // inside the owner
      {cellOnScreen.CenterPoint(), kCross},  // over the bound cell
      {CPoint(1200, 450), kNo},              // anywhere else
  };
  for (const Case& c : cases) {
    ::SetCursor(nullptr);
    m_kit.SetToolCursor(c.point, 0);
    EXPECT_EQ(::GetCursor(), c.hExpected);
  }
  m_kit.ReleaseCursor(CPoint(), 0, 1);
  EXPECT_EQ(m_kit.m_hToolCursor, nullptr);
  EXPECT_EQ(::GetCursor(), kArrow);
  ::SetCursor(nullptr);
  m_kit.SetToolCursor(cellOnScreen.CenterPoint(), 0);  // no tool cursor: nothing
  EXPECT_EQ(::GetCursor(), nullptr);
}

// A tool deleted in the middle of a drag gives the mouse and the cursor back
// and lets go of its cell.
TEST_F(GLToolKitTest, DeletingATakenToolEndsItsDrag) {
  ::SetCursorPos(750, 150);
  auto* pKit = new TestKit;
  ASSERT_TRUE(pKit->Create(&m_owner.m_wnd, CRect(10, 10, 110, 110)));
  int nMode = 0x10000;
  pKit->Attach(nMode, &m_cell);
  ASSERT_EQ(pKit->CaptureCursor(CPoint(5, 5), MK_LBUTTON), 1);
  ASSERT_FALSE(CursorShown());
  delete pKit;
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(CursorPos(), CPoint(750, 150));
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(m_cell.GetCommand(), 0);
  // The cell no longer knows the tool: binding another one is safe.
  m_kit.Attach(nMode, &m_cell);
  EXPECT_EQ(m_kit.GetBoundToken(), &m_cell);
}

// Lock answers whether it got the mutex; the same thread may take it again,
// and an Unlock after a failed Lock leaves the holder's lock alone.
TEST_F(GLToolKitTest, LockAnswersAndAFailedLockReleasesNothing) {
  ASSERT_TRUE(m_kit.Lock(INFINITE));
  EXPECT_TRUE(m_kit.Lock(0));
  m_kit.Unlock();
  BOOL bOther = TRUE;
  BOOL bAfter = TRUE;
  std::thread([&] {
    bOther = m_kit.Lock(0);
    m_kit.Unlock();
    bAfter = m_kit.Lock(0);
    if (bAfter) m_kit.Unlock();
  }).join();
  EXPECT_FALSE(bOther);
  EXPECT_FALSE(bAfter);
  m_kit.Unlock();
  std::thread([&] {
    bOther = m_kit.Lock(0);
    if (bOther) m_kit.Unlock();
  }).join();
  EXPECT_TRUE(bOther);
}

// The pad: a child window drawn in the tool colour, with timer 3 running;
// without a parent a top-most tool window "Tool" at the configured place.
TEST_F(GLToolKitTest, CreateMakesAChildPadOrAFloatingToolWindow) {
  EXPECT_EQ(m_kit.GetStyle() & (WS_CHILD | WS_BORDER | WS_VISIBLE), DWORD(WS_CHILD | WS_BORDER | WS_VISIBLE));
  EXPECT_EQ(m_kit.GetOwnerWnd(), &m_owner.m_wnd);
  EXPECT_TRUE(::KillTimer(m_kit.m_hWnd, 3));

  TestKit floating;
  ASSERT_TRUE(floating.Create(nullptr, CRect()));
  EXPECT_EQ(floating.GetOwnerWnd(), nullptr);
  EXPECT_EQ(floating.GetParent(), nullptr);
  EXPECT_TRUE(floating.GetExStyle() & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(floating.GetExStyle() & WS_EX_TOPMOST);
  EXPECT_TRUE(floating.IsWindowVisible());
  CString text;
  floating.GetWindowText(text);
  EXPECT_EQ(std::string(text), "Tool");
}
