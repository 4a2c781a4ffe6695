// The glass kit on CT_small: the glass's square, no glass on 8-bit data,
// moving, resizing and levelling it, auto level, copy on release, the
// steps of other functions, and the glass on screen during a drag only.
#include "GTGlassKit.h"

#include "GLCommand.h"
#include "GLGlass.h"
#include "GLLUT.h"
#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using controltest::Pump;
using kittest::Scene;

namespace {

constexpr UINT kWheel = GT_FLAG_WHEEL;

std::string Str(const CRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// CT_small in two cells of 256 x 256; a glass kit on the first.
class GTGlassKitTest : public kittest::TwoCellKitTest<CGTGlassKit> {
 protected:
  void SetUp() override { MakeScene(CRect(10, 10, 110, 110), GL_CMD_GLASS); }
  // Starts a drag at the cell's middle (the glass appears there).
  void StartDrag() {
    ASSERT_TRUE(m_kit->CaptureCursor(m_scene->CellRect().CenterPoint(), MK_LBUTTON));
    ASSERT_NE(m_kit->GetGlass(), nullptr);
    ASSERT_EQ(m_kit->GetGlass()->GetOwner(), m_pCell);
  }
  int Step(double dx, double dy, UINT nFlags, int nMode = GL_CMD_GLASS) {
    CPoint point;
    return m_kit->ProcessData(nMode, m_pCell, point, dx, dy, nFlags);
  }
  CGLLUT* GlassTable() { return dynamic_cast<CGLLUT*>(m_kit->GetGlass()->GetBuffer(4, -1)); }
  CRect GlassRect() { return m_kit->GetGlass()->GetRect(); }
};

}  // namespace

// The square: factor % of the smaller side, centred on the point, pushed
// inside the cell, at most half a cell that is less than twice as large;
// nothing in a cell too small for a glass of one pixel.
TEST(GTGlassKitRectTest, TheGlassIsASquareInsideTheCell) {
  struct Case {
    CRect cell;
    CPoint point;
    int nFactor;
    CRect expected;
  };
  const Case cases[] = {
      {{0, 0, 512, 512}, {256, 256}, 20, {205, 205, 307, 307}},
      {{0, 0, 512, 512}, {10, 500}, 20, {0, 410, 102, 512}},
      {{100, 50, 612, 562}, {611, 51}, 20, {510, 50, 612, 152}},
      {{0, 0, 100, 200}, {50, 100}, 60, {20, 70, 70, 130}},
      {{0, 0, 4, 4}, {2, 2}, 20, {0, 0, 0, 0}},
      {{0, 0, 1, 300}, {0, 150}, 100, {0, 150, 0, 151}},
  };
  for (const Case& c : cases) {
    const CRect rect = CGTGlassKit::GlassRect(c.cell, c.point, c.nFactor);
    if (c.expected.IsRectEmpty()) EXPECT_TRUE(rect.IsRectEmpty()) << Str(c.cell);
    else EXPECT_EQ(Str(rect), Str(c.expected)) << Str(c.cell);
  }
}

// A drag on CT_small shows a glass of 20 % of the 256-pixel cell centred
// under the point; its filter factor is the host's value with its range.
TEST_F(GTGlassKitTest, ADragShowsTheGlassUnderThePoint) {
  StartDrag();
  CPoint centre = m_scene->CellRect().CenterPoint();
  m_pCell->ScrToOut(centre);
  const int nSide = 20 * std::min(m_pCell->GetRect().Width(), m_pCell->GetRect().Height()) / 100;
  EXPECT_EQ(GlassRect().Width(), nSide);
  EXPECT_EQ(GlassRect().Height(), nSide);
  EXPECT_LE(std::abs(GlassRect().CenterPoint().x - centre.x), 1);
  EXPECT_LE(std::abs(GlassRect().CenterPoint().y - centre.y), 1);
  EXPECT_EQ(m_pCell->GetRegion(0), m_kit->GetGlass());
  m_kit->SetValue(CGLVector(3, -8, 8), 0, nullptr);
  CGLVector value;
  m_kit->GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 3.0);
  EXPECT_EQ(value.y, -8.0);
  EXPECT_EQ(value.z, 8.0);
  m_kit->SetValue(CGLVector(std::nan(""), -8, 8), 0, nullptr);
  m_kit->SetValue(CGLVector(5, 8, -8), 0, nullptr);
  m_kit->GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 3.0) << "a NaN or an inverted range sets nothing";
  m_kit->ReleaseCursor(CPoint(0, 0), 0, 1);
  EXPECT_EQ(m_pCell->GetRegion(0), nullptr);
  EXPECT_EQ(m_kit->GetGlass()->GetOwner(), nullptr);
}

// Plain steps move the glass by four pixels per unit, Shift changes its
// filter; in another function (zoom) no step changes anything.
TEST_F(GTGlassKitTest, StepsMoveOrFilterOnlyInTheGlassFunction) {
  StartDrag();
  const CRect before = GlassRect();
  EXPECT_EQ(Step(3, -2, MK_LBUTTON, GL_CMD_ZOOM), 1);
  EXPECT_EQ(Step(3, -2, kWheel | MK_SHIFT, GL_CMD_ZOOM), 1);
  EXPECT_EQ(Str(GlassRect()), Str(before));
  EXPECT_EQ(Step(3, -2, MK_LBUTTON), 1);
  CRect moved = before;
  moved.OffsetRect(12, -8);
  EXPECT_EQ(Str(GlassRect()), Str(moved));
  const double dFilter = m_kit->GetGlass()->GetFilterFactor();
  EXPECT_EQ(Step(0, 100, MK_LBUTTON | MK_SHIFT), 1);
  EXPECT_NEAR(m_kit->GetGlass()->GetFilterFactor(), dFilter + 1.0, 1e-9);
  m_kit->ReleaseCursor(CPoint(0, 0), 0, 1);
  EXPECT_EQ(Step(3, -2, MK_LBUTTON), 0) << "no glass shown";
}

// Shift with the wheel grows the glass four pixels a side per notch while
// it is below the largest factor, then no more; the other way it shrinks
// down to the smallest.
TEST_F(GTGlassKitTest, TheShiftWheelResizesWithinTheFactors) {
  StartDrag();
  CGLConfig& config = CGLConfig::Get();
  const int nSide = std::min(m_pCell->GetRect().Width(), m_pCell->GetRect().Height());
  int nWidth = GlassRect().Width();
  for (int i = 0; i < 40; i++) Step(0, 120, kWheel | MK_SHIFT);
  EXPECT_GE(GlassRect().Width(), config.GetGlassMaxFactor() * nSide / 100);
  EXPECT_LT(GlassRect().Width(), config.GetGlassMaxFactor() * nSide / 100 + 8);
  nWidth = GlassRect().Width();
  Step(0, 120, kWheel | MK_SHIFT);
  EXPECT_EQ(GlassRect().Width(), nWidth) << "stopped at the largest factor";
  for (int i = 0; i < 40; i++) Step(0, -120, kWheel | MK_SHIFT);
  EXPECT_LE(GlassRect().Width(), config.GetGlassMinFactor() * nSide / 100);
  EXPECT_GT(GlassRect().Width(), config.GetGlassMinFactor() * nSide / 100 - 8);
  m_kit->ReleaseCursor(CPoint(0, 0), 0, 1);
}

// Ctrl drags move the glass's table; however far, its lower end stays in
// [-R, R] and its upper end in [0, 2R] (R the histogram's maximum), in
// either orientation of the table.
TEST_F(GTGlassKitTest, CtrlDragsKeepTheTableInItsBounds) {
  StartDrag();
  CGLBuffer* pHist = m_pCell->GetBuffer(5, -1);
  ASSERT_NE(pHist, nullptr);
  const double R = pHist->GetMaxValue();
  struct Case {
    double dx, dy;
    bool bInverted;
  };
  const Case cases[] = {{1e6, 0, false},  {-1e6, 0, false}, {0, 1e6, false}, {0, -1e6, false},
                        {1e6, 1e6, false}, {-1e6, 0, true}, {0, 1e6, true}};
  for (const Case& c : cases) {
    double dLow = c.bInverted ? 900 : 100, dHigh = c.bInverted ? 100 : 900;
    GlassTable()->SetRange(dLow, dHigh);
    EXPECT_EQ(Step(c.dx, c.dy, MK_LBUTTON | MK_CONTROL), 1);
    const double a = GlassTable()->GetMinValue(), b = GlassTable()->GetMaxValue();
    const double lower = std::min(a, b), upper = std::max(a, b);
    EXPECT_GE(lower, -R) << c.dx << " " << c.dy;
    EXPECT_LE(lower, R) << c.dx << " " << c.dy;
    EXPECT_GE(upper, 0.0) << c.dx << " " << c.dy;
    EXPECT_LE(upper, 2 * R) << c.dx << " " << c.dy;
  }
  m_kit->ReleaseCursor(CPoint(0, 0), 0, 1);
}

// The auto-level command sets the table from the glass's histogram; with
// the flag kept, every move levels it again in the table's orientation.
TEST_F(GTGlassKitTest, AutoLevelFollowsTheGlassInEitherOrientation) {
  StartDrag();
  m_kit->Execute(CGTGlassKit::CMD_AUTO_LEVEL, 1);
  EXPECT_TRUE(m_kit->IsAutoLevel());
  const double dLow = GlassTable()->GetMinValue(), dHigh = GlassTable()->GetMaxValue();
  EXPECT_LT(dLow, dHigh);
  for (bool bInverted : {false, true}) {
    double a = bInverted ? 3000 : 0, b = bInverted ? 0 : 3000;
    GlassTable()->SetRange(a, b);
    EXPECT_EQ(Step(1, 0, MK_LBUTTON), 1);
    const double dMin = GlassTable()->GetMinValue(), dMax = GlassTable()->GetMaxValue();
    EXPECT_EQ(dMin > dMax, bInverted);
    EXPECT_NE(std::max(dMin, dMax), 3000.0) << "levelled from the glass";
  }
  m_kit->Execute(CGTGlassKit::CMD_AUTO_LEVEL, 0);
  EXPECT_FALSE(m_kit->IsAutoLevel());
  m_kit->ReleaseCursor(CPoint(0, 0), 0, 1);
}

// With copy on release the cell keeps the glass's window after the drag.
TEST_F(GTGlassKitTest, CopyOnReleaseGivesTheCellTheGlassTable) {
  StartDrag();
  double dLow = 300, dHigh = 700;
  GlassTable()->SetRange(dLow, dHigh);
  m_kit->Execute(CGTGlassKit::CMD_COPY_TABLE, 1);
  EXPECT_TRUE(m_kit->IsCopyOnRelease());
  dLow = 350;
  dHigh = 650;
  GlassTable()->SetRange(dLow, dHigh);
  m_kit->ReleaseCursor(CPoint(0, 0), 0, 1);
  CGLBuffer* pTable = m_pCell->GetBuffer(4, -1);
  ASSERT_NE(pTable, nullptr);
  EXPECT_NE(pTable, GlassTable()) << "a copy";
  EXPECT_EQ(pTable->GetMinValue(), 350.0);
  EXPECT_EQ(pTable->GetMaxValue(), 650.0);
}

// 8-bit images get no glass; the drag still starts and ends.
TEST(GTGlassKitEightBitTest, EightBitImagesGetNoGlass) {
  Scene scene([] {
    CGLImage* pImage = celltest::MakeImage(64, 64, 8, [](int x, int) { return x; });
    CGLSeries* pSeries = kittest::MakeSeries({pImage});
    pImage->Release();
    return pSeries;
  });
  kittest::Owner owner(CRect(700, 100, 1000, 400));
  CGTGlassKit kit;
  ASSERT_TRUE(kit.Create(owner.Ptr(), CRect(10, 10, 110, 110)));
  int nMode = GL_CMD_GLASS;
  kit.Attach(nMode, scene.Cell());
  EXPECT_EQ(kit.CaptureCursor(scene.CellRect().CenterPoint(), MK_LBUTTON), 1);
  EXPECT_EQ(kit.GetGlass(), nullptr);
  EXPECT_EQ(scene.Cell()->GetRegion(0), nullptr);
  CPoint point;
  EXPECT_EQ(kit.ProcessData(nMode, scene.Cell(), point, 1, 1, MK_LBUTTON), 0);
  kit.ReleaseCursor(CPoint(0, 0), 0, 1);
  EXPECT_TRUE(controltest::CursorShown());
  kit.Release(nMode, nullptr);
}

// An injected drag: the magnified picture is on the screen while the button
// is down and the cell's own picture is back after the release; the cursor
// comes back at the glass's centre.
TEST_F(GTGlassKitTest, TheGlassIsOnTheScreenOnlyDuringTheDrag) {
  const CPoint at = m_scene->CellRect().CenterPoint();
  // Points across the middle of where the glass will be, in the top window.
  CPoint topOrigin(0, 0);
  ::ClientToScreen(m_scene->m_top.GetSafeHwnd(), &topOrigin);
  std::vector<CPoint> points;
  for (int dx = -20; dx <= 20; dx += 2) points.push_back(at - topOrigin + CPoint(dx, 3));
  auto settled = [&] {
    // The cell drawn and nothing left in the panel's queue, then two equal
    // pictures in a row.
    EXPECT_TRUE(displaytest::PumpUntil([&] {
      return m_pCell->IsBitmapValid() && m_scene->Panel()->GetDrawQueue()->GetSize() == 0;
    }));
    std::vector<COLORREF> last = m_scene->Screenshot(points);
    EXPECT_TRUE(displaytest::PumpUntil([&] {
      const auto now = m_scene->Screenshot(points);
      const bool bSame = now == last;
      last = now;
      return bSame;
    }));
    return last;
  };
  const std::vector<COLORREF> before = settled();
  auto differing = [&](const std::vector<COLORREF>& shot) {
    int n = 0;
    for (size_t i = 0; i < shot.size(); i++) n += shot[i] != before[i];
    return n;
  };

  controltest::ScopedClock::Now() = controltest::ScopedClock::Now() + 1.0;
  qor::ui::InjectMouseMove(at);
  qor::ui::InjectMouseButton(at, qor::ui::MouseButton::Left, true);
  Pump();
  ASSERT_NE(m_kit->GetGlass(), nullptr);
  EXPECT_TRUE(displaytest::PumpUntil([&] { return differing(m_scene->Screenshot(points)) >= 5; }, 5000))
      << "the glass during the drag";
  CPoint glassCentre = GlassRect().CenterPoint();
  m_scene->Panel()->ClientToScreen(&glassCentre);
  qor::ui::InjectMouseButton(at, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(m_pCell->GetRegion(0), nullptr);
  EXPECT_TRUE(displaytest::PumpUntil([&] { return differing(m_scene->Screenshot(points)) == 0; }, 5000))
      << "gone after the release";
  POINT cursor;
  ::GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, glassCentre.x);
  EXPECT_EQ(cursor.y, glassCentre.y);
}
