// An axial and a coronal stack in two panels of a frame, linked both ways,
// driven by injected input and by cine on the system timer thread.
#include "GLControlTestSupport.h"
#include "GLFrameTestSupport.h"
#include "GLStackTestSupport.h"

#include "ui/Headless.h"
#include "ui/Input.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

using frametest::FrameWorld;
using qor::ui::MouseButton;
using namespace stacktest;

namespace {

// Cross-reference lines of the current slice, every partner's lines kept.
void LinkLines(frametest::FrameConfig& config) {
  config.SetShowCrossRefLine(2);
  config.SetMultiLinkMode(1);
}

// Axial slice k of 32 x 32 pixels of 4 mm at z = 4k; coronal slice k at
// y = 4k from z = 128 down to 0. Units hold k: the pictures are near black.
CGLImage* Axial4(int k) {
  Plane plane;
  plane.origin = CGLVector(0, 0, 4.0 * k);
  plane.dSpacingX = plane.dSpacingY = 4;
  return MakeSlice(32, 32, plane, [k](int, int) { return static_cast<unsigned>(k); });
}
CGLImage* Coronal4(int k) { return CoronalSlice(k, 0, 4, 128); }

// The live lines of pFrom in a cell.
std::vector<CGLMark*> Lines(CGLToken* pCell, CGLRegion* pFrom) {
  std::vector<CGLMark*> lines;
  for (CGLMark* pMark : LiveMarks(pCell, CGLMark::TYPE_THIN))
    if (pMark->GetOwnerID() == pFrom->GetGlobalID() && pMark->GetOwnerStamp() == pFrom->GetCreateTimeStamp())
      lines.push_back(pMark);
  return lines;
}

// A 512 x 256 frame in a top-level window: axial stack A in the left panel,
// coronal stack B in the right one, linked both ways.
class LinkedFrame : public ::testing::Test {
 protected:
  LinkedFrame() : m_world(CRect(0, 0, 512, 256), {CRect(0, 0, 1920, 1080)}, LinkLines) {}
  void SetUp() override {
    m_pFrame = m_world.m_pFrame;
    ASSERT_EQ(m_pFrame->SetLayout(2, 1), 1);
    // As the data model makes the series it shows: with a caption.
    for (CGLStack* pStack : {a.Get(), b.Get()}) {
      pStack->ChangeFrameMode(0, 0x20000);
      pStack->Create(0, 0, nullptr);
    }
    a->SetName("AX");
    b->SetName("COR");
    a.Fill(Slices(32, Axial4));
    b.Fill(Slices(32, Coronal4));
    m_pFrame->SetSeries(m_pFrame->GetPanel(0), a.Get());
    m_pFrame->SetSeries(m_pFrame->GetPanel(1), b.Get());
    LinkBothWays(a.Get(), b.Get());
    b->SetImageIndex(10, 0);  // y = 40
    a->SetImageIndex(12, 0);  // z = 48
    controltest::Pump();
  }
  void TearDown() override { m_pFrame->RemoveSeries(nullptr); }
  // A point of a cell's image (pixel units) on the screen.
  static CPoint OnScreen(CGLToken* pCell, int x, int y) {
    const CRect cell = pCell->GetRgnRect();
    CPoint point(cell.left + x * cell.Width() / 32 + cell.Width() / 64, cell.top + y * cell.Height() / 32);
    ::ClientToScreen(pCell->GetWindow()->GetSafeHwnd(), &point);
    return point;
  }
  // The screen rows of the coronal cell where a white line crosses most of it.
  std::set<int> WhiteRows() {
    qor::ui::PresentDesktop();
    const auto image = qor::ui::CaptureWindow(m_world.m_top->GetSafeHwnd());
    CRect cell = b.Cell(0)->GetRgnRect();
    ::ClientToScreen(b.Cell(0)->GetWindow()->GetSafeHwnd(), reinterpret_cast<POINT*>(&cell.left));
    ::ClientToScreen(b.Cell(0)->GetWindow()->GetSafeHwnd(), reinterpret_cast<POINT*>(&cell.right));
    std::set<int> rows;
    for (int y = cell.top; y < cell.bottom; y++) {
      int nWhite = 0;
      for (int x = cell.left; x < cell.right; x++) nWhite += displaytest::PixelAt(image, x, y) == RGB(255, 255, 255);
      if (nWhite > cell.Width() / 2) rows.insert(y);
    }
    return rows;
  }
  // Whether the white line of axial slice k shows in the coronal cell.
  bool ShowsLineOf(int k) {
    const int y = OnScreen(b.Cell(0), 0, 32 - k).y;
    const std::set<int> rows = WhiteRows();
    return !rows.empty() && *rows.begin() >= y - 2 && *rows.rbegin() <= y + 2;
  }

  FrameWorld m_world;
  CGLFrame* m_pFrame = nullptr;
  StackHolder a{new CGLStack};
  StackHolder b{new CGLStack};
};

TEST_F(LinkedFrame, WheelOverTheAxialPanelPagesItAndMovesTheLineOnTheScreen) {
  ASSERT_EQ(a.Cell(0)->GetWindow(), m_pFrame->GetPanel(0));
  ASSERT_EQ(b.Cell(0)->GetWindow(), m_pFrame->GetPanel(1));
  EXPECT_TRUE(displaytest::PumpUntil([&] { return ShowsLineOf(12); }));
  // The wheel goes to the window with the focus: a click on the axial panel
  // gives it that.
  const CPoint over = OnScreen(a.Cell(0), 16, 16);
  qor::ui::InjectMouseMove(over);
  qor::ui::InjectMouseButton(over, MouseButton::Left, true);
  qor::ui::InjectMouseButton(over, MouseButton::Left, false);
  controltest::Pump();
  ASSERT_EQ(::GetFocus(), m_pFrame->GetPanel(0)->GetSafeHwnd());
  for (int i = 0; i < 3; i++) {
    qor::ui::InjectMouseWheel(over, -120);
    controltest::Pump();
  }
  EXPECT_EQ(a->GetImageIndex(), 15);
  EXPECT_EQ(a.Shown(0), 15);
  EXPECT_EQ(b->GetImageIndex(), 10);  // another orientation: it stays
  auto lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GEOM(lines[0]->GetRect(0, 0), CRect(0, 17, 33, 17));
  EXPECT_TRUE(displaytest::PumpUntil([&] { return ShowsLineOf(15); })) << WhiteRows().size();
  ASSERT_TRUE(qor::ui::SaveWindowScreenshot(m_world.m_top->GetSafeHwnd(),
                                            (std::filesystem::temp_directory_path() / "frame-stacks.png").string()));
}

// Disabled: run first in its process it fails every time under the
// undefined-behaviour check (a drawing thread's overlay text calls into an
// object that is not a configuration, invalid vptr); after another test, now
// and then. To be enabled with that fault's fix.
TEST_F(LinkedFrame, DoubleClickInTheCoronalPanelBringsTheAxialSliceWithTheCross) {
  a->SetImageIndex(2, 0);
  controltest::ScopedClock clock;
  // Pixel (10, 20) of B's slice: x = 40, z = 128 - 80 = 48, A's slice 12.
  const CPoint at = OnScreen(b.Cell(0), 10, 20);
  qor::ui::InjectMouseMove(at);
  controltest::Pump();
  for (double dAt : {100.0, 100.2}) {
    controltest::ScopedClock::Now() = dAt;
    qor::ui::InjectMouseButton(at, MouseButton::Left, true);
    controltest::Pump();
    qor::ui::InjectMouseButton(at, MouseButton::Left, false);
    controltest::Pump();
  }
  EXPECT_EQ(a->GetImageIndex(), 12);
  EXPECT_EQ(a.Shown(0), 12);
  // Four arms around the point in A's slice: row 10 (y = 40, B's slice)
  // and the clicked column, x = 40 (pixel 10, within the pixel the click
  // falls in on a panel a little narrower than 256).
  auto arms = LiveMarks(a.Cell(0), 1);
  ASSERT_EQ(arms.size(), 4u);
  std::set<std::string> shape;
  int x = -100;  // the column of the vertical arms
  for (CGLMark* pArm : arms)
    if (pArm->GetRect(0, 0).left == pArm->GetRect(0, 0).right) x = pArm->GetRect(0, 0).left;
  EXPECT_NEAR(x, 10, 1);
  for (CGLMark* pArm : arms) shape.insert(displaytest::Str(pArm->GetRect(0, 0)));
  EXPECT_EQ(shape, (std::set<std::string>{displaytest::Str(CRect(x, 30, x, 20)), displaytest::Str(CRect(x, -10, x, 0)),
                                          displaytest::Str(CRect(x - 20, 10, x - 10, 10)),
                                          displaytest::Str(CRect(x + 20, 10, x + 10, 10))}));
}

// Cine on A from the system timer thread while this thread lays B out again
// and again; a watchdog ends the program on a deadlock.
// With the panels' windows, drawing threads find the stacks busy and leave
// their drawing owed to the holder: the cine step letting go of its stacks
// must queue it without waiting, or it deadlocks against SetLayout.
TEST_F(LinkedFrame, CineOnTheTimerThreadMovesTheAxialStackAndTheCoronalLineFollows) {
  ASSERT_TRUE(CGLGlobal::Get()->Start());
  std::mutex mutex;
  std::condition_variable finished;
  bool bDone = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::minutes(3), [&] { return bDone; })) {
      std::fprintf(stderr, "deadlock: cine and layout did not finish\n");
      std::abort();
    }
  });
  a->GetSync()->SetSpeed(30, FALSE);
  a->GetSync()->Start(0);
  std::set<int> seen;
  int nLayouts = 0;
  while (seen.size() < 6) {
    b->SetLayout(nLayouts++ % 2 ? 2 : 1, 1);
    seen.insert(static_cast<int>(LockedIndex(a.Get())));
    controltest::Pump();
  }
  a->GetSync()->Stop();
  {
    std::lock_guard lock(mutex);
    bDone = true;
  }
  finished.notify_all();
  watchdog.join();
  // Stopped: B's line (laid out at one cell again) is where A's slice is.
  b->SetLayout(1, 1);
  const int k = static_cast<int>(a->GetImageIndex());
  auto lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GEOM(lines[0]->GetRect(0, 0), CRect(0, 32 - k, 33, 32 - k));
  EXPECT_GT(nLayouts, 1);
  m_pFrame->RemoveSeries(nullptr);
  CGLGlobal::Get()->Close();
  CGLGlobal::Get()->Init();
}

// Slices of signed units (a ramp across zero) and of unsigned ones (a ramp
// across the middle of the range), each slice's ramp moved up by 8 units a
// slice, in a stack drawn with the viewer's smooth stretch and paged: every
// shown slice rises smoothly across its cell.
TEST(GLFrameStackRampTest, PagedSignedAndUnsignedRampsRiseSmoothlyAcrossTheCell) {
  struct Case {
    const char* what;
    int nFrom, nTo;
    bool bSigned;
  };
  const Case cases[] = {{"signed across zero", -1000, 1000, true},
                        {"unsigned across the middle of the range", 30000, 36000, false}};
  constexpr int kSide = 32;
  constexpr int kSlices = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameWorld world(CRect(0, 0, 300, 300));
    CGLFrame* pFrame = world.m_pFrame;
    ASSERT_EQ(pFrame->SetLayout(1, 1), 1);
    StackHolder stack{new CGLStack};
    stack->Create(0, 0, nullptr);
    stack->SetDrawMode(4);
    auto slice = [&c](int k) {
      Plane plane;
      plane.origin = CGLVector(0, 0, 4.0 * k);
      return MakeSlice(
          kSide, kSide, plane,
          [&c, k](int x, int) { return static_cast<unsigned>(seriestest::RampUnit(c.nFrom, c.nTo, kSide, x) + 8 * k); },
          16, c.nFrom, c.nTo + 8 * (kSlices - 1), c.bSigned);
    };
    stack.Fill(Slices(kSlices, slice));
    pFrame->SetSeries(pFrame->GetPanel(0), stack.Get());
    for (int k : {0, 5, kSlices - 1}) {
      SCOPED_TRACE(k);
      stack->SetImageIndex(k, 0);
      std::string strWhat;
      const bool bRight = displaytest::PumpUntil(
          [&] {
            CGLToken* pCell = stack.Cell(0);
            CGLLUT* pTable = pCell ? pCell->GetLUT() : nullptr;
            if (stack.Shown(0) != k || !pTable || !pCell->IsBitmapValid()) return false;
            CRect out = pCell->GetOutRect();
            if (out.Width() <= 2 * kSide) return false;
            ::ClientToScreen(pCell->GetWindow()->GetSafeHwnd(), reinterpret_cast<POINT*>(&out.left));
            ::ClientToScreen(pCell->GetWindow()->GetSafeHwnd(), reinterpret_cast<POINT*>(&out.right));
            qor::ui::PresentDesktop();
            const qor::display::Image screen = qor::ui::CaptureDesktop();
            strWhat.clear();
            return seriestest::RampRowFaults(screen, out, out.CenterPoint().y, kSide, c.nFrom + 8 * k, c.nTo + 8 * k,
                                             pTable, &strWhat) == 0;
          },
          10000);
      EXPECT_TRUE(bRight) << strWhat;
    }
    pFrame->RemoveSeries(nullptr);
  }
}

}  // namespace
