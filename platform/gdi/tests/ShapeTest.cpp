// Pens, brushes and the closed shapes: which pixels they cover.
#include "MemoryDc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Draws lines, shapes, hatches, edges and single pixels into small memory bitmaps and checks exact
// counts, bounding boxes and probe pixels. The bitmaps start white, so BoxNot(kWhite) gives the
// extent of what was drawn. Selected holds a pen or brush in the DC for one scope, while stock
// objects are selected directly and need no deletion. Fills between steps wipe the earlier drawing
// so that it cannot enter the next count.
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kRed = RGB(255, 0, 0);

// Owns the object and restores the previous one before deleting it, since an object should not be
// deleted while selected. Declare it after its MemoryDc, so that it is destroyed while the DC
// still exists.
struct Selected {
  HDC dc;
  HGDIOBJ object, old;
  Selected(HDC d, HGDIOBJ o) : dc(d), object(o), old(SelectObject(d, o)) {}
  ~Selected() {
    SelectObject(dc, old);
    DeleteObject(object);
  }
};

TEST(Pens, StyledLinesCoverTheirPatternsShare) {
  struct Case {
    int style;
    int expected;
  };
  // 100 pixels: solid all, dots 3 on 3 off (17 x 3), dashes 18 on 6 off (4 x 18 + 4).
  for (Case c : {Case{PS_SOLID, 100}, Case{PS_DOT, 51}, Case{PS_DASH, 76}, Case{PS_NULL, 0}}) {
    MemoryDc m(110, 3);
    Selected pen(m.dc(), CreatePen(c.style, 1, kBlack));
    SetBkMode(m.dc(), TRANSPARENT);
    MoveToEx(m.dc(), 0, 1, nullptr);
    // LineTo leaves out its end point, so x runs from 0 to 99.
    LineTo(m.dc(), 100, 1);
    EXPECT_EQ(c.expected, m.Count(kBlack)) << "style " << c.style;
  }
  // In opaque mode the gaps take the background colour.
  MemoryDc m(110, 3);
  Selected pen(m.dc(), CreatePen(PS_DOT, 1, kBlack));
  SetBkMode(m.dc(), OPAQUE);
  SetBkColor(m.dc(), kRed);
  MoveToEx(m.dc(), 0, 1, nullptr);
  LineTo(m.dc(), 100, 1);
  EXPECT_EQ(51, m.Count(kBlack));
  // The gaps are 100 - 51 = 49 pixels, so no background colour may spill past the end of the line.
  EXPECT_EQ(49, m.Count(kRed));
}

TEST(Pens, WidePenCoversItsWidth) {
  MemoryDc m(40, 20);
  Selected pen(m.dc(), CreatePen(PS_SOLID, 5, kBlack));
  MoveToEx(m.dc(), 5, 10, nullptr);
  LineTo(m.dc(), 30, 10);
  RECT box = m.BoxNot(kWhite);
  EXPECT_EQ(5, box.bottom - box.top);
  // The 25 positions, widened by two columns at each end, make 29 columns of 5 pixels, 145 in all;
  // taking off the 4 x 5 end pixels leaves 125.
  EXPECT_EQ(5 * 25 + 0, m.Count(kBlack) - 4 * 5) << "25 positions of a 5-pixel-high pen plus its square ends";
}

TEST(Shapes, RectangleFillsRightAndBottomExclusive) {
  MemoryDc m(12, 10);
  Selected brush(m.dc(), CreateSolidBrush(kRed));
  Rectangle(m.dc(), 2, 2, 8, 6);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((RECT{2, 2, 8, 6}.right), m.BoxNot(kWhite).right);
  RECT box = m.BoxNot(kWhite);
  EXPECT_EQ(2, box.left);
  EXPECT_EQ(2, box.top);
  EXPECT_EQ(8, box.right);
  EXPECT_EQ(6, box.bottom);
  EXPECT_EQ(kBlack, m.At(2, 2));
  EXPECT_EQ(kBlack, m.At(7, 5));
  EXPECT_EQ(kRed, m.At(3, 3));
  EXPECT_EQ(kRed, m.At(6, 4));
  // The outline takes the outer ring of the 6 x 4 area, leaving 4 x 2 for the brush.
  EXPECT_EQ(4 * 2, m.Count(kRed));

  // Without a pen the filled area is one pixel smaller on the right and bottom.
  m.Fill(kWhite);
  SelectObject(m.dc(), GetStockObject(NULL_PEN));
  Rectangle(m.dc(), 2, 2, 8, 6);
  box = m.BoxNot(kWhite);
  EXPECT_EQ(7, box.right);
  EXPECT_EQ(5, box.bottom);
  EXPECT_EQ(5 * 3, m.Count(kRed));
  SelectObject(m.dc(), GetStockObject(BLACK_PEN));
}

TEST(Shapes, EllipseStaysInsideItsBoundingBoxAndTouchesItsEdges) {
  for (RECT r : {RECT{0, 0, 10, 6}, RECT{3, 4, 30, 21}, RECT{5, 5, 8, 8}}) {
    MemoryDc m(40, 30);
    Selected brush(m.dc(), CreateSolidBrush(kRed));
    Ellipse(m.dc(), r.left, r.top, r.right, r.bottom);
    RECT box = m.BoxNot(kWhite);
    EXPECT_EQ(r.left, box.left);
    EXPECT_EQ(r.top, box.top);
    EXPECT_EQ(r.right, box.right);
    EXPECT_EQ(r.bottom, box.bottom);
    // Leaves out the 3 x 3 case, where so small a curve may cover the corner pixels.
    if (r.right - r.left > 4) {
      EXPECT_EQ(kWhite, m.At(r.left, r.top)) << "corners stay outside";
      EXPECT_EQ(kWhite, m.At(r.right - 1, r.bottom - 1));
    }
  }
  MemoryDc m(20, 20);
  Selected brush(m.dc(), CreateSolidBrush(kRed));
  RoundRect(m.dc(), 2, 2, 18, 14, 6, 6);
  RECT box = m.BoxNot(kWhite);
  EXPECT_EQ(2, box.left);
  EXPECT_EQ(18, box.right);
  EXPECT_EQ(14, box.bottom);
  EXPECT_EQ(kWhite, m.At(2, 2));
  EXPECT_EQ(kRed, m.At(10, 8));
}

TEST(Shapes, PolygonFillModes) {
  // A pentagram: its centre is inside by winding but outside by even-odd.
  POINT star[] = {{20, 2}, {32, 38}, {2, 15}, {38, 15}, {8, 38}};
  for (int mode : {ALTERNATE, WINDING}) {
    MemoryDc m(40, 40);
    Selected brush(m.dc(), CreateSolidBrush(kRed));
    // Without a pen no outline can colour the probed pixels, so they show the fill rule alone.
    SelectObject(m.dc(), GetStockObject(NULL_PEN));
    SetPolyFillMode(m.dc(), mode);
    Polygon(m.dc(), star, 5);
    // A ray from the centre crosses two edges: even, so ALTERNATE leaves it out, while both edges
    // turn the same way and WINDING counts 2. The tip at (20, 8) has one crossing and is filled in
    // both modes.
    EXPECT_EQ(mode == WINDING ? kRed : kWhite, m.At(20, 22)) << "mode " << mode;
    EXPECT_EQ(kRed, m.At(20, 8));
    SelectObject(m.dc(), GetStockObject(BLACK_PEN));
  }
}

TEST(Brushes, HatchGapsFollowTheBackgroundMode) {
  MemoryDc m(16, 16);
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, kBlack);
  RECT rc{0, 0, 16, 16};
  SetBkMode(m.dc(), TRANSPARENT);
  FillRect(m.dc(), &rc, hatch);
  int lines = m.Count(kBlack);
  EXPECT_EQ(16 * 16 - lines, m.Count(kWhite));
  // Four lines of 16 pixels make 64, less the 4 crossings counted twice, so 60.
  EXPECT_EQ(2 * 16 + 2 * 16 - 4, lines) << "two horizontal and two vertical lines in 16 x 16";
  m.Fill(RGB(1, 2, 3));
  SetBkMode(m.dc(), OPAQUE);
  SetBkColor(m.dc(), kRed);
  FillRect(m.dc(), &rc, hatch);
  EXPECT_EQ(16 * 16 - lines, m.Count(kRed));
  DeleteObject(hatch);
}

TEST(Fills, FocusRectangleTwiceRestoresAndEdgesUseTheSystemColours) {
  MemoryDc m(20, 20);
  // Gives each of the 400 pixels a different value, so the comparison shows a pixel that is not
  // restored exactly.
  for (int i = 0; i < 400; ++i) m.bits()[i] = uint32_t(i * 7919) & 0xFFFFFF;
  std::vector<uint32_t> before(m.bits(), m.bits() + 400);
  RECT rc{2, 3, 17, 15};
  DrawFocusRect(m.dc(), &rc);
  EXPECT_NE(0, std::memcmp(before.data(), m.bits(), 1600));
  // The focus rectangle is drawn by XOR, so the second drawing undoes the first.
  DrawFocusRect(m.dc(), &rc);
  EXPECT_EQ(0, std::memcmp(before.data(), m.bits(), 1600));

  m.Fill(RGB(1, 1, 1));
  RECT edge{0, 0, 10, 10};
  // BF_ADJUST shrinks the rectangle by the two-pixel border, from 0..10 to 2..8. Without BF_MIDDLE
  // the inside keeps its colour.
  DrawEdge(m.dc(), &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  EXPECT_EQ(RGB(128, 128, 128), m.At(0, 0));  // outer top-left: shadow
  EXPECT_EQ(RGB(255, 255, 255), m.At(9, 9));  // outer bottom-right: highlight
  EXPECT_EQ(RGB(0, 0, 0), m.At(1, 1));        // inner top-left: dark shadow
  EXPECT_EQ(RGB(1, 1, 1), m.At(2, 2));
  EXPECT_EQ(2, edge.left);
  EXPECT_EQ(8, edge.right);
}

TEST(Pixels, SetAndGetThroughTheViewportOrigin) {
  MemoryDc m(10, 10);
  SetViewportOrgEx(m.dc(), 3, 4, nullptr);
  EXPECT_EQ(kRed, SetPixel(m.dc(), 1, 1, kRed));
  EXPECT_EQ(kRed, m.At(4, 5));
  EXPECT_EQ(kRed, GetPixel(m.dc(), 1, 1));
  EXPECT_EQ(CLR_INVALID, GetPixel(m.dc(), 20, 1));
  int saved = SaveDC(m.dc());
  SetWindowOrgEx(m.dc(), 1, 1, nullptr);
  // The window origin is subtracted and the viewport origin added: x is 2 - 1 + 3 = 4 and y is 2 -
  // 1 + 4 = 5, the same pixel as before.
  EXPECT_EQ(kRed, GetPixel(m.dc(), 2, 2));
  ASSERT_TRUE(RestoreDC(m.dc(), saved));
  EXPECT_EQ(kRed, GetPixel(m.dc(), 1, 1));
  // The first restore removed the saved state, so its number is no longer valid.
  EXPECT_FALSE(RestoreDC(m.dc(), saved));
}

}  // namespace
