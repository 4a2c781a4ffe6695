/*
 * Checks the arithmetic of CRect, CPoint and CSize along with the plain RECT functions beneath the
 * same rules. A rectangle includes its left and top edges but not its right and bottom ones, and
 * this decides what counts as inside, empty or overlapping.
 */
#include <gtest/gtest.h>

#include "base/Geometry.h"

namespace {

TEST(CRectTest, NormalizeAndSize) {
  CRect r(10, 20, 0, 5);
  // Left 10 and right 0 swap, as do top 20 and bottom 5.
  r.NormalizeRect();
  EXPECT_EQ(CRect(0, 5, 10, 20), r);
  EXPECT_EQ(10, r.Width());
  EXPECT_EQ(15, r.Height());
  // The middle of 5 and 20 is 12.5, which integer division cuts to 12.
  EXPECT_EQ(CPoint(5, 12), r.CenterPoint());
  EXPECT_EQ(CSize(10, 15), r.Size());
  // TopLeft gives access to the rectangle's own corner, so the assignment changes r.
  r.TopLeft() = CPoint(1, 1);
  EXPECT_EQ(CRect(1, 1, 10, 20), r);
  r.DeflateRect(1, 1);
  EXPECT_EQ(CRect(2, 2, 9, 19), r);
  // Growing by 2 gives (0, 0, 11, 21), and the offset then moves both x values by 10.
  r.InflateRect(2, 2);
  r.OffsetRect(CPoint(10, 0));
  EXPECT_EQ(CRect(10, 0, 21, 21), r);
  // Null means that all four values are zero. A rectangle of zero width can be empty without being
  // null.
  EXPECT_FALSE(CRect(0, 0, 0, 5).IsRectNull());
  EXPECT_TRUE(CRect().IsRectNull());
}

TEST(CRectTest, IntersectAndUnionTable) {
  struct Case {
    RECT a, b, meet;
    BOOL meets;
    RECT both;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, TRUE, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, FALSE, {0, 0, 20, 10}},  // edges only touch
      {{0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}, TRUE, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {20, 20, 20, 30}, {0, 0, 0, 0}, FALSE, {0, 0, 10, 10}},  // empty b is ignored
      {{5, 5, 5, 5}, {1, 1, 1, 9}, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}},
      {{-5, -5, 0, 0}, {-10, -1, -4, 3}, {-5, -1, -4, 0}, TRUE, {-10, -5, 0, 3}},
  };
  for (const auto& c : cases) {
    // The sevens expose a function that returns without writing, since an empty result must come
    // back as zeros.
    RECT out{7, 7, 7, 7};
    EXPECT_EQ(c.meets, IntersectRect(&out, &c.a, &c.b));
    EXPECT_TRUE(EqualRect(&out, &c.meet)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    EXPECT_EQ(CRect(c.meet), CRect(c.a) & c.b);
    RECT u{7, 7, 7, 7};
    UnionRect(&u, &c.a, &c.b);
    EXPECT_TRUE(EqualRect(&u, &c.both)) << u.left << "," << u.top << "," << u.right << "," << u.bottom;
  }
}

TEST(CRectTest, PointsOnTheRightAndBottomEdgesAreOutside) {
  const CRect r(0, 0, 10, 10);
  EXPECT_TRUE(r.PtInRect(CPoint(0, 0)));
  EXPECT_TRUE(r.PtInRect(CPoint(9, 9)));
  EXPECT_FALSE(r.PtInRect(CPoint(10, 5)));
  EXPECT_FALSE(r.PtInRect(CPoint(5, 10)));
  EXPECT_FALSE(r.PtInRect(CPoint(-1, 5)));
  EXPECT_TRUE(IsRectEmpty(CRect(5, 0, 5, 10)));
  // A right edge left of the left edge also counts as empty.
  EXPECT_TRUE(IsRectEmpty(CRect(6, 0, 5, 10)));
}

TEST(CRectTest, SubtractRectCutsOnlyWholeSides) {
  const CRect a(0, 0, 10, 10);
  CRect out;
  // The cut spans the full width from the top, so what remains starts at y = 4.
  out.SubtractRect(&a, CRect(0, 0, 10, 4));
  EXPECT_EQ(CRect(0, 4, 10, 10), out);
  // Reaching past the sides is fine: the cut covers the full height from x = 6, leaving 0 to 6.
  out.SubtractRect(&a, CRect(6, -1, 12, 11));
  EXPECT_EQ(CRect(0, 0, 6, 10), out);
  out.SubtractRect(&a, CRect(2, 2, 4, 4));  // a hole: no rectangle remains
  EXPECT_EQ(a, out);
  EXPECT_FALSE(out.SubtractRect(&a, CRect(-1, -1, 11, 11)));
  EXPECT_TRUE(out.IsRectNull());
}

TEST(CPointTest, PackedCoordinatesAreSigned) {
  // Each coordinate travels in 16 bits. -3 is packed as 0xFFFD and would read as 65533 without
  // sign extension.
  const CPoint p(MAKELPARAM(-3, 40));
  EXPECT_EQ(-3, p.x);
  EXPECT_EQ(40, p.y);
  EXPECT_EQ(CSize(-13, 30), p - CPoint(10, 10));
}

}  // namespace
