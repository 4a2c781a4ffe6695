// Vectors and boxes: operators, clamping, pixel and patient round trips and
// plane intersections.
#include "GLBox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

TEST(GLVectorTest, ComparisonsAndOperatorsThatLeaveTheOperand) {
  const CGLVector a(1, 0, 0), b(-1, 0, 0);
  // Equal also accepts the opposite vector; only the operators tell the two apart.
  EXPECT_TRUE(a.Equal(b, 1e-9));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  CGLVector c(3, 4, 5);
  // Here -= returns the difference and leaves c as it was, and ^ below subtracts too. Code that
  // expects c to change would be wrong.
  const CGLVector d = c -= CGLVector(1, 1, 1);
  EXPECT_EQ(c, CGLVector(3, 4, 5));
  EXPECT_EQ(d, CGLVector(2, 3, 4));
  EXPECT_EQ(c ^ CGLVector(1, 1, 1), d);
  EXPECT_DOUBLE_EQ(CGLVector(3, 4, 0).Magnitude(), 5.0);
  // The first argument is the vertex. Perpendicular arms give 0, so the result is not the angle
  // itself; an arm of no length gives 0 as well.
  EXPECT_DOUBLE_EQ(CGLVector::Angle(CGLVector(), CGLVector(1, 0, 0), CGLVector(0, 2, 0)), 0.0);
  EXPECT_DOUBLE_EQ(CGLVector::Angle(CGLVector(), CGLVector(), CGLVector(0, 2, 0)), 0.0);
  CGLVector n;
  // The three points lie in the plane z = 1. The result is the constant d in n * p + d = 0, hence
  // -1.
  EXPECT_DOUBLE_EQ(n.Normal(CGLVector(0, 0, 1), CGLVector(1, 0, 1), CGLVector(0, 1, 1)), -1.0);
  EXPECT_EQ(n, CGLVector(0, 0, 1));
  n.Direction(CGLVector());
  EXPECT_EQ(n, CGLVector());  // no NaN from a zero vector
  CGLVector r(1, 2, 3);
  r.Rotate(CGLVector(0, 0, 0));
  EXPECT_TRUE(r.Equal(CGLVector(1, 2, 3), 1e-12));
}

TEST(GLBoxTest, AdjustClampsIntoTheBounds) {
  struct Case {
    CRect r, bounds;
    CPoint p;
    CRect expected;
    int nChanged;
  } cases[] = {
      {CRect(0, 0, 0, 0), CRect(0, 0, 100, 80), CPoint(0, 0), CRect(0, 0, 100, 80), 1},
      {CRect(150, 10, 160, 20), CRect(0, 0, 100, 80), CPoint(0, 0), CRect(100, 10, 100, 20), 1},
      {CRect(10, 10, 20, 20), CRect(0, 0, 100, 80), CPoint(0, 0), CRect(10, 10, 20, 20), 0},
      {CRect(0, 0, 50, 50), CRect(0, 0, 100, 80), CPoint(10, 10), CRect(0, 0, 50, 50), 0},
      {CRect(-20, 0, 50, 50), CRect(0, 0, 100, 80), CPoint(10, 10), CRect(-10, 0, 50, 50), 1},
  };
  // An empty rectangle takes the whole bounds, and one lying beyond them collapses onto the
  // nearest edge. The point loosens the limit: with (10, 10) the left edge may go to -10, so -20
  // is pulled back only that far. The result tells whether the rectangle changed.
  for (const auto& c : cases) {
    CRect r = c.r;
    EXPECT_EQ(CGLBox::Adjust(r, c.bounds, c.p), c.nChanged);
    EXPECT_EQ(r, c.expected);
  }
}

TEST(GLBoxTest, AdjustToAspectShrinksSymmetrically) {
  struct Case {
    CRect r;
    CGLVector aspect;
    CRect expected;
    int nResult;
  } cases[] = {
      {CRect(0, 0, 100, 100), CGLVector(1, 1, 0), CRect(0, 0, 100, 100), 1},
      {CRect(0, 0, 100, 100), CGLVector(2, 1, 0), CRect(0, 25, 100, 75), 1},
      {CRect(0, 0, 100, 100), CGLVector(1, 2, 0), CRect(25, 0, 75, 100), 1},
      {CRect(0, 0, 0, 100), CGLVector(1, 2, 0), CRect(0, 0, 0, 100), 0},
      {CRect(0, 0, 100, 100), CGLVector(0, 2, 0), CRect(0, 0, 100, 100), 0},
  };
  // For 2:1 in a 100 x 100 square the height becomes 50, with 25 cut from top and bottom. The
  // result is 1 even if nothing had to be cut; 0 means an empty side or a zero aspect, and the
  // rectangle is left alone.
  for (const auto& c : cases) {
    CRect r = c.r;
    EXPECT_EQ(CGLBox::Adjust(r, c.aspect), c.nResult);
    EXPECT_EQ(r, c.expected);
  }
}

// An axial box of 200 x 100 pixels covering 400 x 200 mm at (10, 20, 30).
void MakeAxial(CGLBox& box) {
  box.SetSize(200, 100);
  // The space is the extent of the whole box, not of one pixel: 400 / 200 makes a pixel 2 mm wide.
  box.SetSpace(CGLVector(400, 200, 5));
  box.SetCosX(CGLVector(1, 0, 0));
  box.SetCosY(CGLVector(0, 1, 0));
  box.SetCosZ(CGLVector(0, 0, 1));
  box.SetOrigin(CGLVector(10, 20, 30));
}

TEST(GLBoxTest, PixelAndPatientPointsRoundTrip) {
  CGLBox box;
  MakeAxial(box);
  EXPECT_EQ(box.GetOrgFromXYZ(box.GetOrigin(), CGLVector()), CPoint(0, 0));
  CGLVector p0, p1, p2, p3;
  box.GetPlane(p0, p1, p2, p3);
  EXPECT_EQ(p1, CGLVector(410, 20, 30));
  EXPECT_EQ(p3, CGLVector(410, 220, 30));
  // The far corner is column 200, one past the last pixel.
  EXPECT_EQ(box.GetOrgFromXYZ(p1, CGLVector()), CPoint(200, 0));
  // (17, 33) becomes (44, 86, 30) and comes back. The point at -5 shows that nothing is clamped to
  // the box.
  for (CPoint pt : {CPoint(0, 0), CPoint(17, 33), CPoint(199, 99), CPoint(-5, 4)}) {
    EXPECT_EQ(box.GetOrgFromXYZ(box.GetXYZFromOrg(pt), CGLVector()), pt);
  }
  // The second argument is taken off the point first: 12 - 2 is the origin's x.
  EXPECT_EQ(box.GetOrgFromXYZ(CGLVector(12, 20, 30), CGLVector(2, 0, 0)), CPoint(0, 0));
}

TEST(GLBoxTest, FreshOrDegenerateBoxNeverDividesByZero) {
  CGLBox box;
  EXPECT_EQ(box.GetFrameMode(), 0x10F1);
  EXPECT_EQ(box.GetDepth(), 1);
  EXPECT_EQ(box.GetOrgFromXYZ(CGLVector(5, 5, 5), CGLVector()), CPoint(0, 0));
  EXPECT_EQ(box.GetXYZFromOrg(CPoint(3, 4)), CGLVector());
  EXPECT_DOUBLE_EQ(box.GetAspect(), 0.0);
  CGLBox other;
  MakeAxial(other);
  // Turned upright, so that the empty edge comes from the fresh box and not from two parallel
  // planes.
  other.SetCosX(CGLVector(0, 1, 0));
  other.SetCosY(CGLVector(0, 0, 1));
  EXPECT_EQ(box.GetEdge(&other, CGLVector()), CRect(0, 0, 0, 0));
  const double dNaN = std::numeric_limits<double>::quiet_NaN();
  box.SetSize(10, 10);
  box.SetSpace(CGLVector(dNaN, 1e-300, 0));
  box.SetCosX(CGLVector(1, 0, 0));
  box.SetCosY(CGLVector(0, 1, 0));
  // A NaN extent gives 0. The other axis overflows to infinity and is held at INT_MAX, because
  // converting such a double to int is undefined in C++.
  EXPECT_EQ(box.GetOrgFromXYZ(CGLVector(1, 1e10, 0), CGLVector()), CPoint(0, INT_MAX));
}

TEST(GLBoxTest, EdgeOfCrossingPlanes) {
  CGLBox axial;
  MakeAxial(axial);
  axial.SetOrigin(CGLVector(0, 0, 0));
  // A sagittal plane through x = 100, spanning y 0..200 and z -50..50.
  CGLBox sagittal;
  sagittal.SetSize(100, 100);
  sagittal.SetSpace(CGLVector(200, 100, 5));
  sagittal.SetCosX(CGLVector(0, 1, 0));
  sagittal.SetCosY(CGLVector(0, 0, 1));
  sagittal.SetCosZ(CGLVector(1, 0, 0));
  sagittal.SetOrigin(CGLVector(100, 0, -50));
  // x = 100 mm is column 50, and y from 0 to 200 mm is rows 0 to 100. The rectangle holds the two
  // ends of a line, so zero width does not mean empty.
  EXPECT_EQ(axial.GetEdge(&sagittal, CGLVector()), CRect(50, 0, 50, 100));
  EXPECT_EQ(axial.GetEdge(nullptr, CGLVector()), CRect(0, 0, 0, 0));

  // A corner of the other plane lies in this plane: both edges meeting there
  // give the same point.
  CGLBox tilted;
  tilted.SetSize(100, 100);
  tilted.SetSpace(CGLVector(100, 100, 5));
  tilted.SetCosX(CGLVector(0, 0.6, 0.8));
  tilted.SetCosY(CGLVector(0.6, 0, 0.8));
  tilted.SetOrigin(CGLVector(100, 0, 0));
  EXPECT_EQ(axial.GetEdge(&tilted, CGLVector()), CRect(50, 0, 50, 0));

  CGLBox flipped;
  MakeAxial(flipped);
  flipped.SetCosX(CGLVector(-1, 0, 0));
  flipped.SetCosY(CGLVector(0, -1, 0));
  // Parallel planes have no common line, even with both axes reversed.
  EXPECT_EQ(axial.GetEdge(&flipped, CGLVector()), CRect(0, 0, 0, 0));
}

TEST(GLBoxTest, ModeWords) {
  CGLBox box;
  box.SetProcessMode(0x12345678);
  EXPECT_EQ(box.GetFunction(), 0x78);
  // Only the low byte is replaced, so the 1 in 0x1AB is dropped. SetCommand likewise takes just
  // the upper 16 bits and keeps 0x56AB.
  EXPECT_EQ(box.SetFunction(0x1AB), 0x123456AB);
  EXPECT_EQ(box.GetCommand(), 0x12340000);
  EXPECT_EQ(box.SetCommand(0x00A0FFFF), 0x00A056AB);
  // The first argument lists bits to clear, the second bits to set: 0x10F1 becomes 0x50E1.
  EXPECT_EQ(box.ChangeFrameMode(0x40000 | 0x10, 0x4000), (0x10F1 & ~0x10) | 0x4000);
  box.SetSize(30, 40);
  box.SetPos(5, 6);
  EXPECT_EQ(box.GetRect(), CRect(5, 6, 35, 46));
}

}  // namespace
