/*
 * Checks the marks drawn over an image in two groups. The geometry tests store points and read
 * them back through orientation codes, scaling, shifting and mapping to other rectangles, without
 * drawing. The drawing tests put a mark on a small grey canvas and then probe single pixels, or
 * the region that an erase call fills. In both groups the configuration has to exist before the
 * mark, which takes its colour from it when constructed.
 */
#include "GLMark.h"

#include "GLDrawTestSupport.h"
#include "GLGlobal.h"
#include "GLMonitor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using drawtest::Canvas;
using drawtest::ScopedCustomPrint;
using drawtest::TestConfig;

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A reference-counted mark that goes away with the test.
struct MarkRef {
  // Attach takes the reference that the destructor gives back, so a test must not release the mark
  // itself unless it puts another attached one in p.
  MarkRef() : p(new CGLMark) { p->Attach(); }
  ~MarkRef() { p->Release(); }
  CGLMark* operator->() const { return p; }
  CGLMark* p;
};

// The count is set first because SetPoint ignores an index outside the points in use. Orientation
// code 0 stores the coordinates as given.
void SetPoints(CGLMark* pMark, std::initializer_list<std::pair<double, double>> points) {
  pMark->SetCount(int(points.size()));
  int i = 0;
  for (const auto& [x, y] : points) pMark->SetPoint(i++, x, y, 0);
}

// ---------------------------------------------------------------------------
// Geometry

TEST(GLMarkGeometry, OrientationCodesTurnPointsBothWays) {
  TestConfig config;
  MarkRef mark;
  mark->SetImageSize(CRect(0, 0, 512, 256), 0);
  SetPoints(mark.p, {{10, 20}});
  // Codes 1, 2, 4 and 7 swap the axes, while 3, 5 and 6 only mirror. Mirroring subtracts from the
  // full size: under code 1 the point (10, 20) in a 512 x 256 image becomes (256 - 20, 10) = (236,
  // 10). Codes outside 0 to 7 leave the point alone.
  struct Case {
    int nCode;
    double x, y;
  } cases[] = {{0, 10, 20},  {1, 236, 10}, {2, 20, 502},  {3, 502, 236}, {4, 20, 10},
               {5, 502, 20}, {6, 10, 236}, {7, 236, 502}, {8, 10, 20},   {15, 10, 20}};
  for (const Case& c : cases) {
    double x = -1;
    double y = -1;
    mark->GetPoint(0, x, y, c.nCode);
    EXPECT_DOUBLE_EQ(x, c.x) << "code " << c.nCode;
    EXPECT_DOUBLE_EQ(y, c.y) << "code " << c.nCode;
    // Writing the seen point back under the same code restores the stored one.
    mark->SetPoint(0, x, y, c.nCode);
    mark->GetPoint(0, x, y, 0);
    EXPECT_DOUBLE_EQ(x, 10) << "code " << c.nCode;
    EXPECT_DOUBLE_EQ(y, 20) << "code " << c.nCode;
  }

  // A thin mark ignores the orientation code: code 3 gave (502, 236) above and now returns the
  // stored point.
  mark->SetMarkType(CGLMark::TYPE_THIN);
  EXPECT_EQ(mark->GetPoint(0, 3), CPoint(10, 20));
  EXPECT_EQ(mark->GetType(), CGLMark::TYPE_THIN);
}

TEST(GLMarkGeometry, ImageSizeFollowsTheTurn) {
  TestConfig config;
  MarkRef mark;
  SetPoints(mark.p, {{0, 0}});
  mark->SetImageSize(CRect(0, 0, 512, 256), 1);  // turned: width and height swap
  // Code 5 mirrors x, so a point at 0 reads back as the width. The result 256 shows that the
  // turned image is 256 wide, not 512.
  EXPECT_EQ(mark->GetPoint(0, 5), CPoint(256, 0));
  mark->SetImageSize(CRect(0, 0, 100, 50), 9);  // not an orientation: unchanged
  EXPECT_EQ(mark->GetPoint(0, 5), CPoint(256, 0));
}

// The area of two points is the product of their x and y distances with the sign kept. From (0, 4)
// to (3, 0) at a spacing of 0.5 it is 1.5 * -2 = -3, while swapping the two ends changes nothing.
TEST(GLMarkGeometry, PerimeterAndArea) {
  TestConfig config;
  struct Case {
    std::pair<double, double> a, b;
    double dLength, dArea;
  } cases[] = {
      {{0, 0}, {3, 4}, 2.5, 3.0},
      {{3, 4}, {0, 0}, 2.5, 3.0},
      {{0, 4}, {3, 0}, 2.5, -3.0},
  };
  for (const Case& c : cases) {
    MarkRef mark;
    SetPoints(mark.p, {c.a, c.b});
    EXPECT_DOUBLE_EQ(mark->GetPerimeter(0.5, 0.5), c.dLength);
    EXPECT_DOUBLE_EQ(mark->GetArea(0.5, 0.5), c.dArea);
  }
  MarkRef single;
  SetPoints(single.p, {{5, 5}});
  EXPECT_EQ(single->GetPerimeter(1, 1), 0.0);
  EXPECT_EQ(single->GetArea(1, 1), 0.0);

  MarkRef polyline;
  SetPoints(polyline.p, {{0, 0}, {3, 4}, {3, 10}});
  // The segment lengths add up: 5 for the first and 6 for the second.
  EXPECT_DOUBLE_EQ(polyline->GetPerimeter(1, 1), 11.0);
}

TEST(GLMarkGeometry, ClosedOutline) {
  TestConfig config;
  MarkRef closed;
  SetPoints(closed.p, {{1, 1}, {9, 1}, {1.5, 1.7}});  // last equals first after truncation
  EXPECT_EQ(closed->IsClosed(), 1);
  MarkRef two;
  // Two points never count as closed here, even when they are equal.
  SetPoints(two.p, {{1, 1}, {1, 1}});
  EXPECT_EQ(two->IsClosed(), 0);
}

TEST(GLMarkGeometry, HitTestWithinElevenPixels) {
  TestConfig config;
  MarkRef mark;
  SetPoints(mark.p, {{0, 0}, {50, 50}, {100, 100}});
  mark->SetPointIndex(1);
  // The reach is measured on each axis separately: (111, 89) is 11 away in x and in y, about 15.6
  // in a straight line, and still hits (100, 100).
  EXPECT_EQ(mark->GetPointIndex(CPoint(111, 89), 0), 2);
  EXPECT_EQ(mark->GetPointIndex(CPoint(112, 112), 0), 1);  // no hit: the current index
  EXPECT_EQ(mark->GetPointIndex(CPoint(-11, 11), 0), 0);
}

TEST(GLMarkGeometry, PointStorageHoldsEightPoints) {
  TestConfig config;
  MarkRef mark;
  SetPoints(mark.p, {{1, 1}, {2, 2}});
  // Choosing an index beyond the points in use raises the count to include it, so index 5 makes
  // six points.
  EXPECT_EQ(mark->SetPointIndex(5), 5);
  EXPECT_EQ(mark->GetCount(), 6);
  EXPECT_EQ(mark->GetNextPoint(), 6);
  // Past the eighth point nothing changes.
  EXPECT_EQ(mark->SetPointIndex(8), 5);
  EXPECT_EQ(mark->GetCount(), 6);
  mark->SetCount(20);
  EXPECT_EQ(mark->GetCount(), 8);
  // Outside the points in use: reads (0, 0), writes nothing.
  mark->SetCount(2);
  mark->SetPoint(2, 7.0, 7.0, 0);
  mark->SetCount(3);
  EXPECT_EQ(mark->GetPoint(2, 0), CPoint(0, 0));
  EXPECT_EQ(mark->GetPoint(-1, 0), CPoint(0, 0));
}

TEST(GLMarkGeometry, PointsThatNoIntCanHoldAreHeldToItsRange) {
  TestConfig config;
  MarkRef mark;
  SetPoints(mark.p, {{1, 1}, {2, 2}});
  struct Case {
    double x, y;
    CPoint expected;
  } cases[] = {
      {std::nan(""), 1e300, CPoint(0, INT_MAX)}, {-1e300, 2.9, CPoint(INT_MIN, 2)}, {-2.9, 7.5, CPoint(-2, 7)}};
  for (const Case& c : cases) {
    mark->SetPoint(1, c.x, c.y, 0);
    EXPECT_EQ(mark->GetPoint(1, 0), c.expected) << c.x << ", " << c.y;
  }
}

TEST(GLMarkGeometry, ScaleAndShift) {
  TestConfig config;
  MarkRef mark;
  mark->SetSpace(CRect(0, 0, 100, 100));
  SetPoints(mark.p, {{10, 40}, {50, 100}});
  // Each axis is scaled by new size over old size, here 2 in x and 0.5 in y, so (10, 40) becomes
  // (20, 20). The new rectangle is then kept as the space for the next scaling.
  mark->Scale(CRect(0, 0, 200, 50));
  EXPECT_EQ(mark->GetPoint(0, 0), CPoint(20, 20));
  EXPECT_EQ(mark->GetPoint(1, 0), CPoint(100, 50));
  EXPECT_EQ(mark->GetSpace(), CRect(0, 0, 200, 50));

  // A step of 5 units of a 100-wide view is 10 units of a 200-wide image.
  mark->ShiftMark(CRect(), CRect(), CRect(0, 0, 100, 100), CRect(0, 0, 200, 50), 5, 10, 0);
  EXPECT_EQ(mark->GetPoint(0, 0), CPoint(30, 25));
}

TEST(GLMarkGeometry, RectanglesWithoutExtentNeverDivide) {
  TestConfig config;
  MarkRef mark;
  SetPoints(mark.p, {{10, 10}, {20, 20}});
  // With an empty source rectangle there is no ratio to apply, and the point lands on the top left
  // corner of the target.
  EXPECT_EQ(mark->GetPoint(1, CRect(5, 5, 5, 5), CRect(100, 200, 300, 400), 0), CPoint(100, 200));
  mark->Scale(CRect(0, 0, 50, 50));  // from the empty space (0, 0, 0, 0)
  EXPECT_EQ(mark->GetPoint(1, 0), CPoint(20, 20));
  mark->ShiftMark(CRect(), CRect(), CRect(), CRect(0, 0, 10, 10), 3, 3, 0);
  EXPECT_EQ(mark->GetPoint(1, 0), CPoint(20, 20));
  mark->SetPerimeter(1, 1, 1);  // an upright or flat segment has no usable slope
  SetPoints(mark.p, {{10, 10}, {10, 20}});
  mark->SetPerimeter(1, 1, 1);
  EXPECT_EQ(mark->GetPoint(0, 0), CPoint(10, 10));
}

TEST(GLMarkGeometry, MappingToAnOutputRectangle) {
  TestConfig config;
  MarkRef mark;
  SetPoints(mark.p, {{50, 25}});
  // The position is taken as a share of the source and laid over the target: 10 + 50 * 200 / 100 =
  // 110 and 10 + 25 * 100 / 50 = 60.
  EXPECT_EQ(mark->GetPoint(0, CRect(0, 0, 100, 50), CRect(10, 10, 210, 110), 0), CPoint(110, 60));
  SetPoints(mark.p, {{1, 2}, {30, 40}});
  EXPECT_EQ(mark->GetRect(0, 0), CRect(1, 2, 30, 40));
}

TEST(GLMarkGeometry, DefaultLineWidthFollowsTheFirstMonitor) {
  TestConfig config;
  struct Case {
    int nHeight;
    int nWidth;
  } cases[] = {{1200, 2}, {1024, 1}, {2048, 4}};
  for (const Case& c : cases) {
    auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
    pMonitor->SetRect(CRect(0, 0, 1600, c.nHeight), CSize(0, 0));
    CGLGlobal::Get()->AddMonitor(pMonitor);
    EXPECT_EQ(CGLMark::GetDefaultLineWidth(), c.nWidth) << c.nHeight;
    MarkRef mark;
    EXPECT_EQ(mark->GetLineWidth(), c.nWidth);
    // The width follows the first monitor, so the list is emptied to let the next case's monitor
    // take that place.
    CGLGlobal::Get()->GetMonitors()->RemoveAll();
  }
}

TEST(GLMarkGeometry, NewMarkDefaultsAndCopy) {
  TestConfig config;
  config.SetAnnotColor(RGB(1, 2, 3));
  MarkRef mark;
  // The qualified call is needed because CGLMark has its own GetType, which returns the mark type
  // instead. The mask leaves only the low 16 bits.
  EXPECT_EQ(mark->CGLData::GetType() & 0xFFFF, 6);
  EXPECT_EQ(mark->GetType(), CGLMark::TYPE_ANNOTATION);
  EXPECT_EQ(mark->GetShape(), 1);
  EXPECT_EQ(mark->GetColor(), RGB(1, 2, 3));
  EXPECT_EQ(mark->IsPersist(), 1);
  EXPECT_TRUE(mark->HasMinMax() && mark->HasStdDev() && mark->HasNumPixels());
  EXPECT_EQ(mark->GetUserScale(), 8.0);
  EXPECT_TRUE(mark->GetText().IsEmpty());

  mark->SetShape(0x10000001);
  SetPoints(mark.p, {{1, 2}, {3, 4}});
  mark->SetText("12.5 mm");
  mark->SetMode(0, 0x20000);
  mark->SetIndex(7);
  mark->SetState(2);
  // All three values are shown by default, so switching some off proves that the copy takes the
  // flags from the original.
  mark->SetEllipseROIInfo(0, 1, 0);
  mark->GetHasMarkArray().Add("image 1");
  MarkRef copy;
  // MarkRef came with a default mark. It is released here before p is given the copy, whose own
  // reference the destructor then returns.
  copy.p->Release();
  copy.p = new CGLMark(mark.p);
  copy.p->Attach();
  EXPECT_EQ(copy->GetShape(), 0x10000001);
  EXPECT_EQ(copy->GetCount(), 2);
  EXPECT_EQ(copy->GetPoint(1, 0), CPoint(3, 4));
  EXPECT_EQ(copy->GetText(), CString("12.5 mm"));
  EXPECT_EQ(copy->GetHasMarkArray().GetSize(), 1);
  EXPECT_FALSE(copy->HasMinMax());
  EXPECT_TRUE(copy->HasStdDev());
  // Mode, index and state belong to the original only.
  EXPECT_EQ(copy->GetMode(), 0);
  EXPECT_EQ(copy->GetIndex(), 0);
  EXPECT_EQ(copy->GetState(), 0);
}

// ---------------------------------------------------------------------------
// Drawing

class GLMarkDrawing : public ::testing::Test {
 protected:
  void SetUp() override { m_config.SetThinness(1, 1, 1); }

  // A mark of the shape between two points in a 100 x 100 view.
  void Make(int nShape, std::initializer_list<std::pair<double, double>> points) {
    m_mark->SetShape(nShape);
    // The default width depends on the monitor height, so it is fixed at 1 to keep the probed
    // pixels predictable.
    m_mark->SetLineWidth(1);
    SetPoints(m_mark.p, points);
  }
  // Bit 0x20000 draws and 0x10000 erases into a region. The same rectangle is passed twice, so
  // mark coordinates equal canvas pixels.
  void Draw(int nMode = 0x20000) { m_mark->Draw(&m_canvas.dc, nullptr, m_view, m_view, nullptr, nMode, nullptr); }

  // Members are built in this order and destroyed in reverse, so the configuration outlives the
  // mark that reads it.
  TestConfig m_config;
  MarkRef m_mark;
  Canvas m_canvas{100, 100, kGrey};
  CRect m_view{0, 0, 100, 100};
};

TEST_F(GLMarkDrawing, GreyDisplayDrawsWhiteLineWithBlackRim) {
  Make(1, {{20, 50}, {80, 50}});
  Draw();
  EXPECT_EQ(m_canvas.At(50, 50), kWhite);
  EXPECT_EQ(m_canvas.At(50, 49), kBlack);
  EXPECT_EQ(m_canvas.At(50, 51), kBlack);
  EXPECT_EQ(m_canvas.At(50, 46), kGrey);
}

// Both conditions are set together here: custom print is on and the mark is black. Line and rim
// then trade the colours they have on the grey display.
TEST_F(GLMarkDrawing, CustomPrintWithBlackMarkDrawsBlackLineWithWhiteRim) {
  ScopedCustomPrint print(1);
  Make(1, {{20, 50}, {80, 50}});
  m_mark->SetColor(kBlack);
  Draw();
  EXPECT_EQ(m_canvas.At(50, 50), kBlack);
  EXPECT_EQ(m_canvas.At(50, 49), kWhite);
  EXPECT_EQ(m_canvas.At(50, 51), kWhite);
}

TEST_F(GLMarkDrawing, ModeWithBothOperationBitsDoesNothing) {
  Make(1, {{20, 50}, {80, 50}});
  m_mark->SetText("label");
  Draw(0x30000);
  EXPECT_EQ(m_canvas.Count(kGrey), 100 * 100);
  CRgn region;
  // A CRgn must hold a region, even an empty one, before others can be combined into it.
  region.CreateRectRgn(0, 0, 0, 0);
  m_mark->Draw(&m_canvas.dc, &region, m_view, m_view, nullptr, 0x30000, nullptr);
  CRect box;
  region.GetRgnBox(&box);
  EXPECT_TRUE(box.IsRectEmpty());
}

TEST_F(GLMarkDrawing, EndBarsShrinkOnShortDistances) {
  struct Case {
    double dLength;
    bool bLongBars;
  } cases[] = {{40, false}, {60, true}};
  for (const Case& c : cases) {
    m_canvas.Fill(kGrey);
    Make(0x10000001, {{20, 50}, {20 + c.dLength, 50}});
    Draw();
    const int xEnd = 20 + int(c.dLength);
    for (int x : {20, xEnd}) {
      // Bars of 8 pixels reach 4 above the line, bars of 16 reach 8.
      EXPECT_EQ(m_canvas.At(x, 47), kWhite) << c.dLength;
      // This pixel lies 6 above the line, beyond the reach of a short bar (4) but within that of a
      // long one (8).
      EXPECT_EQ(m_canvas.At(x, 44) == kWhite, c.bLongBars) << c.dLength << " at " << x;
    }
  }
}

TEST_F(GLMarkDrawing, ArrowHeadSitsAtTheFirstPoint) {
  Make(0x100001, {{20, 50}, {80, 50}});
  Draw();
  // Barbs run from (28, 42) and (28, 58) to the first point.
  EXPECT_NE(m_canvas.At(24, 46), kGrey);
  // The barbs may show line or rim colour at these pixels, so the test only asks that they are no
  // longer grey. The mirrored places at the second point must stay untouched.
  EXPECT_NE(m_canvas.At(24, 54), kGrey);
  EXPECT_EQ(m_canvas.At(76, 46), kGrey);
  EXPECT_EQ(m_canvas.At(76, 54), kGrey);
}

TEST_F(GLMarkDrawing, LabelStaysInsideTheOutput) {
  struct Case {
    std::pair<double, double> p, q;
    const char* pszText;
  } cases[] = {
      {{20, 97}, {80, 97}, "first\nsecond"},        // near the bottom edge
      {{97, 10}, {99, 90}, "a rather long label"},  // near the right edge
  };
  for (const Case& c : cases) {
    m_canvas.Fill(kGrey);
    Make(1, {c.p, c.q});
    m_mark->SetText(c.pszText);
    Draw();
    const CRect last = m_mark->GetTextRect();
    // An empty rectangle could pass the edge checks below without any label drawn, so it is ruled
    // out first.
    ASSERT_FALSE(last.IsRectEmpty()) << c.pszText;
    // The text rectangle may reach 2 pixels past each side of the view, so that margin is taken
    // off before comparing.
    EXPECT_LE(last.bottom - 2, m_view.bottom) << c.pszText;
    EXPECT_LE(last.right - 2, m_view.right) << c.pszText;
    EXPECT_GE(last.left + 2, m_view.left) << c.pszText;
    EXPECT_GE(last.top + 2, m_view.top) << c.pszText;
    EXPECT_GT(m_canvas.Count(kWhite, last), 0) << c.pszText;
  }
}

TEST_F(GLMarkDrawing, ErasedEllipseTakesTheWholeLabelAreaOnce) {
  Make(4, {{10, 10}, {30, 30}});
  m_mark->SetText("X");
  // The label position counts from the second point: (30, 30) + (40, 40) = (70, 70).
  m_mark->SetTextPos(CPoint(40, 40));  // label at (70, 70)
  Draw();
  m_mark->SetTextPos(CPoint(40, 0));  // label moves to (70, 30)
  Draw();

  // Each call starts with a fresh region, so its answer depends only on what the mark still
  // remembers. The first probe lies in the earlier label, the second in the current one.
  auto Erase = [&] {
    CRgn region;
    region.CreateRectRgn(0, 0, 0, 0);
    m_mark->Draw(&m_canvas.dc, &region, m_view, m_view, nullptr, 0x10000, nullptr);
    return std::make_pair(region.PtInRegion(71, 72) != 0, region.PtInRegion(71, 32) != 0);
  };
  const auto first = Erase();
  EXPECT_TRUE(first.first);   // the earlier label, from the text area
  EXPECT_TRUE(first.second);  // the current label
  const auto second = Erase();
  EXPECT_FALSE(second.first);  // the text area was emptied by the first erase
  EXPECT_TRUE(second.second);
}

TEST_F(GLMarkDrawing, EraseCoversALineWithMargins) {
  Make(1, {{20, 50}, {80, 50}});
  CRgn region;
  region.CreateRectRgn(0, 0, 0, 0);
  m_mark->Draw(&m_canvas.dc, &region, m_view, m_view, nullptr, 0x10000 | 0, nullptr);
  EXPECT_TRUE(region.PtInRegion(50, 50));
  // The line starts at (20, 50), so the margin of 16 reaches x = 4 and y = 34 and takes in this
  // point, while y = 80 lies beyond the 66 on the other side.
  EXPECT_TRUE(region.PtInRegion(5, 40));  // first piece inflated by 16
  EXPECT_FALSE(region.PtInRegion(50, 80));
  CGLMark* pNone = m_mark.p;
  pNone->EraseLine(&m_canvas.dc, nullptr, m_view, m_view, 0x10000, nullptr);  // no region: nothing happens
}

TEST_F(GLMarkDrawing, FocusedPolylineShowsAHandleAtEveryPoint) {
  const std::pair<double, double> points[] = {{10, 10}, {40, 10}, {40, 40}, {70, 40}};
  for (int bFocus : {0, 1}) {
    m_canvas.Fill(kGrey);
    Make(2, {points[0], points[1], points[2], points[3]});
    m_mark->SetFocus(bFocus);
    // Editing is on in both rounds, which leaves the focus as the only difference between them.
    m_mark->SetEditAnnot(1);
    Draw();
    for (const auto& [x, y] : points) {
      // The left edge of a handle square, away from every segment.
      EXPECT_EQ(m_canvas.At(int(x) - 5, int(y) - 3) == kWhite, bFocus != 0) << x << "," << y;
    }
  }
}

}  // namespace
