// The stack kit: paging with the cine range dragged along, range moves,
// range ends that pull the current image in while cine stands, the speed
// wheel, the side view, the rate text, the double click's link and the
// capture it always gives back.
#include "GTStackKit.h"

#include "GLStackSync.h"
#include "GLStackTestSupport.h"
#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using controltest::Pump;
using controltest::ScopedClock;
using stacktest::StackHolder;

namespace {

constexpr UINT kWheel = GT_FLAG_WHEEL;

// A stack that records the link requests it sends.
class RecordingStack : public CGLStack {
 public:
  struct Request {
    int nMode;
    CGLVector v;
  };
  int Link(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v, const char* pszName) override {
    if (!pFrom) m_requests.push_back({nMode, v});
    return CGLStack::Link(pList, pFrom, nMode, v, pszName);
  }
  std::vector<Request> m_requests;
};

// A series whose cine range and index are plain values, as the kit sees
// them; it records how it was asked to lay itself out again.
class RangeSeries : public CGLSeries {
 public:
  explicit RangeSeries(CGLWindow* pWindow) : CGLSeries(pWindow) {}
  double SetFirstImage(double v) override { return m_dFirst = v; }
  double SetLastImage(double v) override { return m_dLast = v; }
  double GetFirstImage() override { return m_dFirst; }
  double GetLastImage() override { return m_dLast; }
  int GetImageStep() override { return 1; }
  int GetTokenStep() override { return 1; }
  double SetImageIndex(double v, int) override { return m_dImageIndex = v; }
  int SetIndex(double v, CPoint, int nMode) override {
    m_dImageIndex = v;
    m_nIndexMode = nMode;
    return 1;
  }
  // The index keeps its place in the range, as the engine's paging does.
  int SetPage(double dFirst, double dSpan) override {
    m_dImageIndex = m_dImageIndex + (dFirst - m_dFirst);
    m_dFirst = dFirst;
    m_dLast = dFirst + dSpan;
    return 1;
  }
  int SetLayout(double dCols, double dRows) override {
    if (dCols != 0 || dRows != 0) return CGLSeries::SetLayout(dCols, dRows);
    m_nRelayouts++;
    return 1;
  }
  double m_dFirst = 0, m_dLast = 0;
  int m_nIndexMode = 0;
  int m_nRelayouts = 0;
};

// 20 uniform images in such a series in a window, with a speed synchroniser
// of its own; a stack kit bound to the series.
class GTStackKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSeries = new RangeSeries(m_world.m_pWindow);
    m_pSeries->Attach();
    for (int i = 0; i < 20; i++) m_pSeries->AddImage(seriestest::MakeImage(100 * i));
    m_pSeries->SetSync(&m_sync);
    int nMode = CGTStackKit::MODE_PAGE;
    m_kit.Attach(nMode, m_pSeries);
  }
  void TearDown() override {
    int nMode = 0;
    m_kit.Release(nMode, nullptr);
    m_pSeries->SetSync(nullptr);
    m_pSeries->Release();
  }
  RangeSeries* Series() { return m_pSeries; }
  // One step of the kit in the function nCode: dy in mouse units.
  int Step(int nCode, double dy, UINT nFlags) {
    int nMode = nCode;
    CPoint point(0, 0);
    return m_kit.ProcessData(nMode, Series(), point, 0.0, dy, nFlags);
  }
  void SetRange(double dFirst, double dLast, double dIndex) {
    Series()->SetFirstImage(dFirst);
    Series()->SetLastImage(dLast);
    Series()->SetImageIndex(dIndex, 1);
    Series()->m_nRelayouts = 0;
  }
  struct State {
    double dIndex, dFirst, dLast;
  };
  State Now() { return {Series()->GetImageIndex(), Series()->GetFirstImage(), Series()->GetLastImage()}; }
  void ExpectState(const State& expected, const char* pszWhat) {
    const State s = Now();
    EXPECT_EQ(s.dIndex, expected.dIndex) << pszWhat;
    EXPECT_EQ(s.dFirst, expected.dFirst) << pszWhat;
    EXPECT_EQ(s.dLast, expected.dLast) << pszWhat;
  }

  seriestest::SeriesWorld m_world;
  RangeSeries* m_pSeries = nullptr;
  CGLSync m_sync;
  CGTStackKit m_kit;
};

}  // namespace

// Paging past either end of the cine range drags the range along with the
// same length; inside it only the index moves. 100 mouse units are one image
// at the step factor 0.01.
TEST_F(GTStackKitTest, PagingDragsTheCineRangeAlong) {
  struct Case {
    State start;
    double dy;
    UINT nFlags;
    State expected;
    const char* pszWhat;
  };
  const Case cases[] = {
      {{3, 2, 6}, 100, 0, {4, 2, 6}, "inside the range"},
      {{6, 2, 6}, 100, kWheel, {7, 3, 7}, "past the last image"},
      {{6, 2, 6}, 300, 0, {9, 5, 9}, "three images past the last"},
      {{2, 2, 6}, -100, 0, {1, 1, 5}, "before the first image"},
  };
  for (const Case& c : cases) {
    SetRange(c.start.dFirst, c.start.dLast, c.start.dIndex);
    EXPECT_EQ(Step(CGTStackKit::MODE_PAGE, c.dy, c.nFlags), 1) << c.pszWhat;
    ExpectState(c.expected, c.pszWhat);
    EXPECT_EQ(Series()->m_nIndexMode, 0x4000000);
  }
}

// Range moves: Shift moves both ends, Ctrl narrows both ends but never past
// the current image (or widens them), a plain step in the range-move
// function slides the range keeping its length (a forward step, dy < 0,
// towards higher images); the index stays inside.
TEST_F(GTStackKitTest, RangeMovesKeepOrStopAtTheCurrentImage) {
  struct Case {
    int nCode;
    double dy;
    UINT nFlags;
    State expected;
    const char* pszWhat;
  };
  const Case cases[] = {
      {CGTStackKit::MODE_PAGE, 200, MK_SHIFT, {6, 6, 14}, "Shift moves both ends"},
      {CGTStackKit::MODE_PAGE, 500, MK_CONTROL, {6, 6, 7}, "Ctrl narrowing stops at the current image"},
      {CGTStackKit::MODE_PAGE, 100, MK_CONTROL, {6, 5, 11}, "Ctrl narrows by one at each end"},
      {CGTStackKit::MODE_PAGE, -200, MK_CONTROL, {6, 2, 14}, "Ctrl widens"},
      {CGTStackKit::MODE_RANGE_MOVE, -300, 0, {9, 7, 15}, "the range slides on keeping its length"},
      {CGTStackKit::MODE_RANGE_MOVE, 300, 0, {3, 1, 9}, "the range slides back keeping its length"},
  };
  for (const Case& c : cases) {
    SetRange(4, 12, 6);
    EXPECT_EQ(Step(c.nCode, c.dy, c.nFlags), 1) << c.pszWhat;
    ExpectState(c.expected, c.pszWhat);
  }
}

// Moving the range start past the current image pulls the image in while
// cine stands and lays the series out again; while cine runs the image
// stays where it is. The end alike. (A forward step, dy < 0, moves an end
// towards higher images.)
TEST_F(GTStackKitTest, RangeEndsPullTheImageInOnlyWhileCineStands) {
  CGLSync* pSync = Series()->GetSync();
  ASSERT_NE(pSync, nullptr);
  struct Case {
    int nCode;
    double dy, dSpeed;
    State expected;
  };
  const Case cases[] = {
      {CGTStackKit::MODE_RANGE_START, -400, 0.0, {8, 8, 12}},
      {CGTStackKit::MODE_RANGE_START, -400, 5.0, {6, 8, 12}},
      {CGTStackKit::MODE_RANGE_END, 800, 0.0, {4, 4, 4}},
      {CGTStackKit::MODE_RANGE_END, 400, 5.0, {6, 4, 8}},
  };
  for (const Case& c : cases) {
    pSync->SetSpeed(0.0, 0);
    SetRange(4, 12, 6);
    pSync->SetSpeed(c.dSpeed, 0);
    EXPECT_EQ(Step(c.nCode, c.dy, 0), 1);
    ExpectState(c.expected, c.dSpeed == 0.0 ? "cine stands" : "cine runs");
    EXPECT_EQ(Series()->m_nRelayouts, c.dSpeed == 0.0 ? 1 : 0);
  }
  pSync->SetSpeed(0.0, 0);
}

// In the speed function a plain forward notch (dy -120) lowers the speed by
// 1.2; with Ctrl, or with a button held, the same step moves the range and
// leaves the speed alone.
TEST_F(GTStackKitTest, TheSpeedWheelChangesTheSpeedOrWithCtrlTheRange) {
  CGLSync* pSync = Series()->GetSync();
  pSync->SetSpeed(10.0, 1);
  SetRange(4, 12, 6);
  EXPECT_EQ(Step(CGTStackKit::MODE_SPEED, -120, kWheel), 1);
  EXPECT_NEAR(pSync->GetSpeed(), 8.8, 1e-9);
  CGLVector value;
  m_kit.GetValue(value, 0, nullptr);
  EXPECT_NEAR(value.x, 8.8, 1e-9);
  EXPECT_EQ(value.z, 24.0);
  // Ctrl widens the range by one at each end; a button slides it on.
  const std::pair<UINT, double> moves[] = {{kWheel | MK_CONTROL, 3.0}, {MK_LBUTTON, 5.0}};
  for (const auto& [nFlags, dFirst] : moves) {
    SetRange(4, 12, 6);
    EXPECT_EQ(Step(CGTStackKit::MODE_SPEED, -100, nFlags), 1);
    EXPECT_NEAR(pSync->GetSpeed(), 8.8, 1e-9);
    EXPECT_EQ(Now().dFirst, dFirst) << nFlags;
  }
  // The host's speed; a NaN leaves it as it was.
  m_kit.SetValue(CGLVector(12.0, 0, 24), 0, nullptr);
  EXPECT_NEAR(pSync->GetSpeed(), 12.0, 1e-9);
  m_kit.SetValue(CGLVector(std::nan(""), 0, 24), 0, nullptr);
  EXPECT_NEAR(pSync->GetSpeed(), 12.0, 1e-9);
  pSync->SetSpeed(0.0, 0);
}

// A cell that is not the stacked series itself, a Shift step on a series
// that is not the kit's, and an unknown function: 0 ends the drag, 1 goes on
// without a change. Without synchroniser the speed function pages and there
// is no rate to show.
TEST_F(GTStackKitTest, OnlyTheStackItselfPages) {
  SetRange(4, 12, 6);
  int nMode = CGTStackKit::MODE_PAGE;
  CPoint point;
  auto* pCell = new CGLToken(m_world.m_pWindow);
  Series()->AddToken(pCell, nullptr);
  EXPECT_EQ(m_kit.ProcessData(nMode, pCell, point, 0, 100, 0), 0) << "a cell of the series";
  EXPECT_EQ(m_kit.ProcessData(nMode, nullptr, point, 0, 100, 0), 0);
  StackHolder other(new CGLStack);
  other.Fill(stacktest::Slices(3, [](int k) { return stacktest::AxialSlice(k); }));
  EXPECT_EQ(m_kit.ProcessData(nMode, other.Get(), point, 0, 100, MK_SHIFT), 0) << "Shift on another series";
  EXPECT_EQ(Step(0x50000, 100, 0), 1);
  ExpectState({6, 4, 12}, "nothing changed");
  EXPECT_EQ(std::string(m_kit.GetInfo(0)), "Rate  0( 0)fps");
  Series()->SetSync(nullptr);
  EXPECT_EQ(Step(CGTStackKit::MODE_SPEED, 100, kWheel), 1);
  ExpectState({7, 4, 12}, "paged");
  EXPECT_EQ(std::string(m_kit.GetInfo(0)), "") << "no synchroniser, no rate";
  CGLVector value(1, 1, 1);
  m_kit.GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 0.0);
  EXPECT_EQ(value.z, 24.0);
}

// The side view: nothing for 10 images; for 11 an H x 11 buffer whose row
// 10 - i is the middle column of image i; image columns that do not reach
// the strip copy nothing (the sanitizer watches the reads).
TEST_F(GTStackKitTest, TheSideViewStacksTheMiddleColumns) {
  int nMode = CGTStackKit::MODE_PAGE;
  StackHolder ten(new CGLStack);
  ten.Fill(stacktest::Slices(10, [](int k) { return stacktest::AxialSlice(k); }));
  m_kit.Attach(nMode, ten.Get());
  CGLBuffer* pEmpty = m_kit.GetBuffer(0);
  ASSERT_NE(pEmpty, nullptr);
  EXPECT_EQ(pEmpty->GetWidth() * pEmpty->GetHeight(), 0);
  EXPECT_EQ(m_kit.GetStripPos(), -1.0);

  // 11 images, each column x holds 100 k + x; images 3 and 7 are 8 x 40.
  auto make = [](int k) {
    stacktest::Plane plane;
    plane.origin = CGLVector(0, 0, 5.0 * k);
    const bool bNarrow = k == 3 || k == 7;
    return stacktest::MakeSlice(bNarrow ? 8 : 32, bNarrow ? 40 : 32, plane,
                                [k](int x, int) { return unsigned(100 * k + x); });
  };
  StackHolder stack(new CGLStack);
  stack.Fill(stacktest::Slices(11, make));
  m_kit.Attach(nMode, stack.Get());
  CGLBuffer* pView = m_kit.GetBuffer(0);
  ASSERT_NE(pView, nullptr);
  EXPECT_EQ(pView->GetWidth(), 32);
  EXPECT_EQ(pView->GetHeight(), 11);
  EXPECT_EQ(m_kit.GetStripPos(), 16.0);
  EXPECT_EQ(m_kit.GetBuffer(0), pView) << "kept until the next attach";
  for (int i = 0; i < 11; i++) {
    const auto* pRow = static_cast<const std::uint16_t*>(pView->GetData(0, 10 - i));
    ASSERT_NE(pRow, nullptr);
    const unsigned nExpected = i == 3 || i == 7 ? 0u : unsigned(100 * i + 16);
    EXPECT_EQ(pRow[0], nExpected) << "image " << i;
    EXPECT_EQ(pRow[31], nExpected) << "image " << i;
  }
  m_kit.Attach(nMode, stack.Get());
  EXPECT_NE(m_kit.GetBuffer(0), nullptr);
  m_kit.Attach(nMode, nullptr);
}

// The rate text: the rate asked for and the measured one, which is
// fractional and shown rounded (24 and 23.6 give 24 and 24).
TEST_F(GTStackKitTest, TheRateTextRoundsTheMeasuredRate) {
  ScopedClock clock;
  CGLSync* pSync = Series()->GetSync();
  pSync->SetSpeed(24.0, 1);
  pSync->Reset(CGLSync::MAX_SAMPLES);
  const double dSpan = 16 / 23.6;
  for (int i = 0; i < 16; i++) {
    ScopedClock::Now() = 100.0 + i * dSpan / 15;
    pSync->Touch();
  }
  ASSERT_NEAR(pSync->MeasureRate(), 23.6, 1e-9);
  EXPECT_EQ(pSync->CalcRate(), 23);
  EXPECT_EQ(std::string(m_kit.GetInfo(0)), "Rate 24(24)fps");
  pSync->SetSpeed(0.0, 0);
}

// A double click links the stack's partners to the clicked point (mode 4)
// and marks the current cell.
TEST(GTStackKitLinkTest, ADoubleClickLinksAtThePoint) {
  celltest::ScopedRegistry registry;
  stacktest::StackConfig config;
  auto* pRecording = new RecordingStack;
  StackHolder stack(pRecording);
  stack.Fill(stacktest::Slices(4, [](int k) { return stacktest::AxialSlice(k); }));
  CGTStackKit kit;
  int nMode = CGTStackKit::MODE_PAGE;
  kit.Attach(nMode, stack.Get());
  CGLToken* pCurrent = stack->GetToken(-1);
  ASSERT_NE(pCurrent, nullptr);
  kit.DoubleClick(CPoint(40, 50), 0);
  ASSERT_EQ(pRecording->m_requests.size(), 1u);
  EXPECT_EQ(pRecording->m_requests[0].nMode, 4);
  EXPECT_EQ(pRecording->m_requests[0].v.x, 40.0);
  EXPECT_EQ(pRecording->m_requests[0].v.y, 50.0);
  EXPECT_TRUE(pCurrent->GetFrameMode() & 0x40000);
  kit.Attach(nMode, nullptr);
}

// A kit in the panel of a window: a press starts the drag; another window
// taking the capture ends it, and the stack kit gives the capture back all
// the same (whoever holds it then).
TEST(GTStackKitCaptureTest, ALostCaptureIsStillReleased) {
  kittest::Scene scene([] { return kittest::MakeSeries({seriestest::MakeImage(500), seriestest::MakeImage(600)}); });
  kittest::Owner owner(CRect(700, 100, 1000, 400));
  CGTStackKit kit;
  ASSERT_TRUE(kit.Create(owner.Ptr(), CRect(10, 10, 110, 110)));
  scene.m_config.m_pKit = &kit;
  int nMode = CGTStackKit::MODE_PAGE;
  kit.Attach(nMode, scene.Cell());
  EXPECT_EQ(kit.GetBoundToken(), scene.m_pSeries) << "a cell binds its panel's series";
  ASSERT_TRUE(kit.CaptureCursor(scene.CellRect().CenterPoint(), MK_LBUTTON));
  EXPECT_EQ(::GetCapture(), kit.m_hWnd);
  kittest::Owner::Take();
  ::SetCapture(owner.Ptr()->m_hWnd);
  Pump();
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_TRUE(controltest::CursorShown());
  EXPECT_EQ(kittest::Owner::Count(kittest::Owner::Take(), WM_TOOLKIT_RELEASE), 1);
  kit.Release(nMode, nullptr);
}
