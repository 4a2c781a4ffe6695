// The kit base driven through the headless display: the drag loop with its
// parked cursor, click and double click by time, wheel steps, the right
// click that cancels, lost capture, the release notice and the thumbnail.
#include "GTToolKit.h"

#include "GLBitmap.h"
#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using controltest::Pump;
using controltest::ScopedClock;
using kittest::Owner;
using kittest::Scene;
using qor::ui::MouseButton;

namespace {

// A kit that records its steps and clicks; a click starts a drag only when
// m_bDragOnClick is set.
class StepKit : public CGTToolKit {
 public:
  using CGTToolKit::m_bCapture;
  using CGTToolKit::m_ptAnchor;
  struct Step {
    double dx, dy;
    UINT nFlags;
  };
  std::vector<Step> m_steps;
  std::vector<std::string> m_clicks;
  bool m_bDragOnClick = true;
  int m_nAnswer = 1;
  int ProcessData(int&, CGLToken*, CPoint&, double dx, double dy, UINT nFlags) override {
    m_steps.push_back({dx, dy, nFlags});
    return m_nAnswer;
  }
  void ButtonClick(CPoint point, UINT nFlags) override {
    m_clicks.push_back("click");
    if (m_bDragOnClick) CGTToolKit::ButtonClick(point, nFlags);
  }
  void DoubleClick(CPoint, UINT) override { m_clicks.push_back("double"); }
};

CPoint CursorPos() {
  POINT point;
  ::GetCursorPos(&point);
  return point;
}

// A scene of one uniform image with a recording kit in a window of the owner.
class GTToolKitTest : public ::testing::Test {
 protected:
  GTToolKitTest() : m_scene([] { return kittest::MakeSeries({seriestest::MakeImage(500, 64, 64, 0, 1000)}); }) {}
  void SetUp() override {
    ASSERT_NE(m_scene.Cell(), nullptr);
    ASSERT_TRUE(m_kit.Create(m_owner.Ptr(), CRect(10, 10, 110, 110)));
    m_scene.m_config.m_pKit = &m_kit;
    int nMode = 0x30000;
    m_kit.Attach(nMode, m_scene.Cell());
    Owner::Take();
  }
  void TearDown() override {
    int nMode = 0;
    m_kit.Release(nMode, nullptr);
    Pump();
  }
  // A left press and release over the cell's middle at the clock's time.
  void ClickCell() {
    ScopedClock::Now() = ScopedClock::Now() + 1.0;  // well after any earlier click
    const CPoint at = m_scene.CellRect().CenterPoint();
    qor::ui::InjectMouseMove(at);
    qor::ui::InjectMouseButton(at, MouseButton::Left, true);
    Pump();
  }
  CPoint KitPoint(int x, int y) {
    CPoint point(x, y);
    m_kit.ClientToScreen(&point);
    return point;
  }

  Scene m_scene;
  Owner m_owner{CRect(700, 100, 1000, 400)};
  StepKit m_kit;
};

constexpr UINT kCapture = WM_TOOLKIT_CAPTURE, kRelease = WM_TOOLKIT_RELEASE;

}  // namespace

// A press over the panel starts the kit's drag: the hidden cursor waits at
// the monitor's centre. Within 0.1 s of the click moves do nothing; after it
// every move is a step from the centre, the cursor goes back there after each
// one, so a drag far longer than the screen adds up to the injected travel.
TEST_F(GTToolKitTest, ALongDragIsMeasuredFromTheParkedCursor) {
  ClickCell();
  ASSERT_TRUE(m_kit.m_bCapture);
  EXPECT_EQ(::GetCapture(), m_kit.m_hWnd);
  EXPECT_FALSE(controltest::CursorShown());
  EXPECT_EQ(CursorPos(), kittest::kMonitorCentre);

  qor::ui::InjectMouseMove(CPoint(700, 512));
  Pump();
  EXPECT_TRUE(m_kit.m_steps.empty()) << "a move within the dead time is no step";

  kittest::PassDeadTime();
  int nTravel = 0;
  for (int i = 0; i < 30; i++) {
    qor::ui::InjectMouseMove(CPoint(kittest::kMonitorCentre.x + 50, kittest::kMonitorCentre.y - 3));
    Pump();
    nTravel += 50;
    ASSERT_EQ(CursorPos(), kittest::kMonitorCentre) << "step " << i;
  }
  double dx = 0.0, dy = 0.0;
  for (const auto& step : m_kit.m_steps) {
    dx += step.dx;
    dy += step.dy;
    EXPECT_EQ(step.nFlags & 0x2000, 0u) << "the drag began over the panel";
  }
  EXPECT_EQ(m_kit.m_steps.size(), 30u);
  EXPECT_EQ(dx, nTravel);
  EXPECT_EQ(dy, -90.0);

  qor::ui::InjectMouseButton(kittest::kMonitorCentre, MouseButton::Left, false);
  Pump();
  EXPECT_FALSE(m_kit.m_bCapture);
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_TRUE(controltest::CursorShown());
  EXPECT_EQ(CursorPos(), m_scene.CellRect().CenterPoint()) << "the cursor goes back where the drag began";
  const auto notices = Owner::Take();
  EXPECT_EQ(Owner::Count(notices, kCapture), 1);
  EXPECT_EQ(Owner::Count(notices, kRelease), 1);
}

// A step the kit refuses ends the drag; so does a step after the cell was
// destroyed mid-drag.
TEST_F(GTToolKitTest, ARefusedStepOrADestroyedCellEndsTheDrag) {
  for (int bDestroy = 0; bDestroy < 2; bDestroy++) {
    SCOPED_TRACE(bDestroy ? "cell destroyed" : "step refused");
    CGLToken* pOwn = nullptr;
    if (bDestroy) {
      pOwn = new CGLToken(m_scene.Panel());
      pOwn->Attach();
      int nMode = 0x30000;
      m_kit.Attach(nMode, pOwn);
      ASSERT_EQ(m_kit.CaptureCursor(CPoint(5, 5), MK_LBUTTON), 1);
      pOwn->Release();
      EXPECT_EQ(m_kit.GetBoundToken(), nullptr);
    } else {
      ClickCell();
    }
    ASSERT_TRUE(m_kit.m_bCapture);
    kittest::PassDeadTime();
    m_kit.m_nAnswer = 0;
    const size_t nBefore = m_kit.m_steps.size();
    qor::ui::InjectMouseMove(CPoint(660, 500));
    Pump();
    EXPECT_FALSE(m_kit.m_bCapture);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_TRUE(controltest::CursorShown());
    EXPECT_EQ(m_kit.m_steps.size(), nBefore + (bDestroy ? 0 : 1));
    qor::ui::InjectMouseButton(CPoint(660, 500), MouseButton::Left, false);
    Pump();
  }
}

// Presses in the kit window: within the double-click time of the last single
// click a double click, which does not renew that time.
TEST_F(GTToolKitTest, PressesInTheKitWindowAreClicksOrDoubleClicksByTime) {
  m_kit.m_bDragOnClick = false;
  struct Press {
    double dAt;
    const char* pszCall;
  };
  const Press presses[] = {{0.5, "click"}, {0.7, "double"}, {0.8, "double"}, {0.85, "click"}, {1.5, "click"}};
  const CPoint at = KitPoint(50, 50);
  for (const Press& press : presses) {
    ScopedClock::Now() = press.dAt;
    qor::ui::InjectMouseButton(at, MouseButton::Left, true);
    qor::ui::InjectMouseButton(at, MouseButton::Left, false);
    Pump();
    ASSERT_FALSE(m_kit.m_clicks.empty());
    EXPECT_EQ(m_kit.m_clicks.back(), press.pszCall) << press.dAt;
  }
  EXPECT_EQ(m_kit.m_clicks.size(), 5u);
}

// Three wheel steps over the kit window: three vertical steps of minus the
// delta, marked as wheel steps in the kit's window, and one notice once the
// wheel has rested 100 ms.
TEST_F(GTToolKitTest, WheelStepsGiveOneNoticeAfterTheLast) {
  ::SetFocus(m_kit.m_hWnd);
  const CPoint at = KitPoint(50, 50);
  for (int i = 0; i < 3; i++) {
    ScopedClock::Now() = ScopedClock::Now() + 0.05;
    qor::ui::InjectMouseWheel(at, 120);
    Pump();
  }
  ASSERT_EQ(m_kit.m_steps.size(), 3u);
  for (const auto& step : m_kit.m_steps) {
    EXPECT_EQ(step.dx, 0.0);
    EXPECT_EQ(step.dy, -120.0);
    EXPECT_EQ(step.nFlags & 0x3000u, 0x3000u);
  }
  std::vector<UINT> notices;
  ASSERT_TRUE(displaytest::PumpUntil([&] {
    for (UINT m : Owner::Take()) notices.push_back(m);
    return Owner::Count(notices, kRelease) > 0;
  }));
  EXPECT_EQ(Owner::Count(notices, kRelease), 1);
  EXPECT_EQ(Owner::Count(notices, kCapture), 0);
}

// A right press during a left drag changes nothing; during a drag without
// the left button it ends the drag, cancels the owner's tool and hands the
// press to the cell's panel at the panel's client point.
TEST_F(GTToolKitTest, ARightPressCancelsADragWithoutTheLeftButton) {
  ClickCell();
  ASSERT_TRUE(m_kit.m_bCapture);
  qor::ui::InjectMouseButton(kittest::kMonitorCentre, MouseButton::Right, true);
  qor::ui::InjectMouseButton(kittest::kMonitorCentre, MouseButton::Right, false);
  Pump();
  EXPECT_TRUE(m_kit.m_bCapture) << "the left button still drags";
  qor::ui::InjectMouseButton(kittest::kMonitorCentre, MouseButton::Left, false);
  Pump();
  ASSERT_FALSE(m_kit.m_bCapture);
  Owner::Take();

  // A drag the panel started for a right press over the cell.
  CPoint press = m_scene.CellRect().CenterPoint();
  ASSERT_EQ(m_kit.CaptureCursor(press, MK_RBUTTON), 1);
  // The next step of a drag begun elsewhere: the capture is no longer new.
  m_kit.CaptureCursor(press, MK_RBUTTON);
  qor::ui::InjectMouseButton(kittest::kMonitorCentre, MouseButton::Right, false);
  Pump();
  ASSERT_TRUE(m_kit.m_bCapture) << "the release of a drag begun elsewhere does not end it";
  const HWND hPanel = m_scene.Panel()->GetSafeHwnd();
  const CPoint at(300, 200);
  qor::ui::InjectMouseButton(at, MouseButton::Right, true);
  std::vector<MSG> toPanel;
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.hwnd == hPanel && msg.message == WM_RBUTTONDOWN) toPanel.push_back(msg);
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  qor::ui::InjectMouseButton(at, MouseButton::Right, false);
  Pump();
  EXPECT_FALSE(m_kit.m_bCapture);
  ASSERT_EQ(toPanel.size(), 1u);
  CPoint client = at;
  ::ScreenToClient(hPanel, &client);
  EXPECT_EQ(toPanel[0].lParam, MAKELPARAM(client.x, client.y));
  EXPECT_EQ(toPanel[0].wParam & MK_RBUTTON, WPARAM(MK_RBUTTON));
  bool bCancelled = false;
  for (const auto& call : Owner::Calls()) bCancelled |= call.nMessage == WM_COMMAND && call.wParam == IDCANCEL;
  EXPECT_TRUE(bCancelled);
}

// Another window taking the capture ends the drag without releasing again.
TEST_F(GTToolKitTest, LosingTheCaptureEndsTheDrag) {
  ClickCell();
  ASSERT_TRUE(m_kit.m_bCapture);
  Owner::Take();
  ::SetCapture(m_owner.Ptr()->m_hWnd);
  Pump();
  EXPECT_FALSE(m_kit.m_bCapture);
  EXPECT_TRUE(controltest::CursorShown());
  EXPECT_EQ(::GetCapture(), m_owner.Ptr()->m_hWnd) << "the new holder keeps the capture";
  EXPECT_EQ(Owner::Count(Owner::Take(), kRelease), 1);
  ::ReleaseCapture();
}

// The release notice reaching the kit window while messages wait goes to
// the owner once, when the queue is empty; the retry timer then stops.
TEST_F(GTToolKitTest, TheReleaseNoticeWaitsForAnEmptyQueue) {
  ::PostMessage(m_kit.m_hWnd, WM_TOOLKIT_RELEASE, 0, 0);
  ::PostMessage(m_owner.Ptr()->m_hWnd, WM_NULL, 0, 0);
  MSG msg;
  ASSERT_TRUE(::PeekMessage(&msg, m_kit.m_hWnd, WM_TOOLKIT_RELEASE, WM_TOOLKIT_RELEASE, PM_REMOVE));
  ::DispatchMessage(&msg);
  EXPECT_TRUE(Owner::Calls().empty()) << "a message was waiting";
  // The kit's retry and redraw timers tick; the notice comes once, and after
  // two more ticks of the 100 ms redraw timer no retry timer is left.
  int nRetries = 0, nRetriesAfter = 0, nRedrawTicks = 0, nNotices = 0;
  ASSERT_TRUE(displaytest::PumpUntil([&] {
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == m_kit.m_hWnd && msg.message == WM_TIMER) {
        nRetries += msg.wParam == 0;
        nRetriesAfter += msg.wParam == 0 && nNotices > 0;
        nRedrawTicks += msg.wParam == 3 && nNotices > 0;
      }
      ::DispatchMessage(&msg);
      for (const auto& call : Owner::Calls()) nNotices += call.nMessage == kRelease;
      Owner::Calls().clear();
    }
    return nRedrawTicks >= 2;
  }));
  EXPECT_EQ(nNotices, 1);
  EXPECT_GE(nRetries, 1);
  EXPECT_EQ(nRetriesAfter, 0);
}

// The thumbnail of a 400 x 200 image in 100 x 100: fitted to 100 x 50,
// centred top to bottom, with a black and, 2 pixels inside, a white outline
// of the shown part; none without an image or with an empty image.
TEST(GTToolKitThumbnailTest, TheImageIsFittedCentredAndOutlined) {
  Scene scene([] { return kittest::MakeSeries({seriestest::MakeImage(500, 400, 200, 0, 1000)}); });
  CGTToolKit kit;
  EXPECT_EQ(kit.TakeBitmap(nullptr, CRect(0, 0, 100, 100), CRect()), nullptr) << "no cell";
  int nMode = 0x10000;
  kit.Attach(nMode, scene.Cell());
  EXPECT_EQ(kit.TakeBitmap(nullptr, CRect(), CRect()), nullptr) << "no destination";
  CGLBitmap* pBitmap = kit.TakeBitmap(nullptr, CRect(0, 0, 100, 100), CRect(0, 0, 400, 200));
  ASSERT_NE(pBitmap, nullptr);
  EXPECT_EQ(pBitmap->GetWidth(), 100);
  EXPECT_EQ(pBitmap->GetHeight(), 100);
  // Read back through a 32-bit picture.
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap target;
  CClientDC screen(nullptr);
  ASSERT_TRUE(target.CreateCompatibleBitmap(&screen, 100, 100));
  CBitmap* pOld = dc.SelectObject(&target);
  pBitmap->Draw(&dc, CRect(0, 0, 100, 100), CRect(0, 0, 100, 100), nullptr, nullptr, nullptr);
  const COLORREF margin = dc.GetPixel(50, 10), black = dc.GetPixel(50, 25), white = dc.GetPixel(50, 27),
                 inside = dc.GetPixel(50, 50), below = dc.GetPixel(50, 90);
  dc.SelectObject(pOld);
  pBitmap->Release();
  EXPECT_EQ(black, RGB(0, 0, 0));
  EXPECT_EQ(white, RGB(255, 255, 255));
  EXPECT_EQ(margin, below);
  EXPECT_NE(inside, margin) << "the image lies between the margins";
  EXPECT_NE(inside, white);

  // An image without pixels, and one of no size: no picture.
  for (int nSize : {-1, 0}) {
    Scene empty([nSize] {
      return kittest::MakeSeries({nSize < 0 ? new CGLImage : seriestest::MakeImage(0, 0, 0, 0, 1)});
    });
    CGTToolKit other;
    other.Attach(nMode, empty.Cell());
    EXPECT_EQ(other.TakeBitmap(nullptr, CRect(0, 0, 100, 100), CRect()), nullptr) << nSize;
    other.Release(nMode, nullptr);
  }
  kit.Release(nMode, nullptr);
}

// The fit keeps the aspect and centres, for wide, tall and square images.
TEST(GTToolKitThumbnailTest, FitRect) {
  struct Case {
    int w, h;
    CRect dest, expected;
  };
  const Case cases[] = {{400, 200, CRect(0, 0, 100, 100), CRect(0, 25, 100, 75)},
                        {200, 400, CRect(0, 0, 100, 100), CRect(25, 0, 75, 100)},
                        {128, 128, CRect(10, 10, 266, 138), CRect(74, 10, 202, 138)},
                        {0, 200, CRect(0, 0, 100, 100), CRect()},
                        {400, 0, CRect(0, 0, 100, 100), CRect()}};
  for (const Case& c : cases) EXPECT_EQ(CGTToolKit::FitRect(c.w, c.h, c.dest), c.expected) << c.w << "x" << c.h;
}
