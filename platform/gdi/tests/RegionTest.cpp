// Regions, clipping and drawing onto surfaces through window views.
#include "MemoryDc.h"
#include "gdi/Surface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests region arithmetic, clipping and drawing through surface views, comparing return values and
// single pixels with results worked out by hand. The region tests combine rectangles and probe
// points on either side of their edges. The clipping test draws across a region selected into a
// memory DC and reads every pixel back. The surface tests draw through a DC tied to a view or to
// the desktop, then read the surface rows directly. Rgn owns its handle and deletes it at scope
// end, which also covers the early return of a failed ASSERT.
struct Rgn {
  HRGN h;
  explicit Rgn(HRGN r) : h(r) {}
  Rgn(int l, int t, int r, int b) : h(CreateRectRgn(l, t, r, b)) {}
  ~Rgn() { DeleteObject(h); }
};

TEST(Regions, CombineModes) {
  Rgn a(0, 0, 10, 10), b(5, 5, 15, 15);
  struct Case {
    int mode;
    int result;
    RECT box;
    std::vector<POINT> in, out;
  };
  // The squares share 5 to 9 on both axes. Right and bottom edges are exclusive, so AND holds (9,
  // 9) but not (10, 10). The box only bounds the region: for OR, (12, 2) is inside the box yet
  // outside the region.
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {{5, 5}, {9, 9}}, {{4, 4}, {10, 10}, {12, 12}}},
      {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {{0, 0}, {14, 14}, {7, 7}}, {{12, 2}, {2, 12}, {15, 15}}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {{2, 2}, {12, 12}}, {{7, 7}, {12, 2}}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {{2, 2}, {9, 4}}, {{7, 7}, {12, 12}}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {{0, 0}, {9, 9}}, {{10, 10}}},
  };
  for (const Case& c : cases) {
    // CombineRgn writes into an existing region, so the destination must be created first, even if
    // empty.
    Rgn dst(0, 0, 0, 0);
    EXPECT_EQ(c.result, CombineRgn(dst.h, a.h, b.h, c.mode)) << "mode " << c.mode;
    RECT box;
    GetRgnBox(dst.h, &box);
    EXPECT_EQ(c.box.left, box.left);
    EXPECT_EQ(c.box.top, box.top);
    EXPECT_EQ(c.box.right, box.right);
    EXPECT_EQ(c.box.bottom, box.bottom);
    for (POINT p : c.in) EXPECT_TRUE(PtInRegion(dst.h, p.x, p.y)) << "mode " << c.mode << " " << p.x << "," << p.y;
    for (POINT p : c.out) EXPECT_FALSE(PtInRegion(dst.h, p.x, p.y)) << "mode " << c.mode << " " << p.x << "," << p.y;
  }
  Rgn empty(0, 0, 0, 0);
  EXPECT_EQ(NULLREGION, CombineRgn(empty.h, a.h, a.h, RGN_DIFF));
  // Only RGN_COPY can do without a second source region.
  EXPECT_EQ(ERROR, CombineRgn(empty.h, a.h, nullptr, RGN_AND));
}

TEST(Regions, DataRoundTripsAndBandsMerge) {
  Rgn a(0, 0, 10, 10), b(10, 0, 20, 10), sum(0, 0, 0, 0);
  EXPECT_EQ(SIMPLEREGION, CombineRgn(sum.h, a.h, b.h, RGN_OR)) << "touching rectangles merge into one";
  Rgn c(5, 5, 15, 30), cross(0, 0, 0, 0);
  // Cuts the shared part, x 5 to 14 and y 5 to 9, out of both, leaving a shape of several
  // rectangles for the round trip.
  CombineRgn(cross.h, sum.h, c.h, RGN_XOR);
  // With no buffer the call returns the number of bytes needed.
  DWORD size = GetRegionData(cross.h, 0, nullptr);
  ASSERT_GT(size, sizeof(RGNDATAHEADER));
  std::vector<BYTE> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  ASSERT_EQ(size, GetRegionData(cross.h, size, data));
  EXPECT_EQ(DWORD(RDH_RECTANGLES), data->rdh.iType);
  EXPECT_EQ((size - sizeof(RGNDATAHEADER)) / sizeof(RECT), data->rdh.nCount);
  EXPECT_EQ(0, GetRegionData(cross.h, size - 1, data));
  Rgn copy(ExtCreateRegion(nullptr, size, data));
  EXPECT_TRUE(EqualRgn(copy.h, cross.h));
  OffsetRgn(copy.h, 1, 0);
  EXPECT_FALSE(EqualRgn(copy.h, cross.h));
  // At y 12 the region covers x 5 to 14, so a probe from 16 misses it. The copy, moved right by
  // one, reaches x 15 and meets the second probe.
  RECT probe{16, 12, 18, 14};
  EXPECT_FALSE(RectInRegion(cross.h, &probe));
  probe = RECT{14, 12, 18, 14};
  EXPECT_TRUE(RectInRegion(copy.h, &probe));
}

TEST(Clipping, DrawingOutsideTheClipRegionTouchesNothing) {
  MemoryDc m(30, 30);
  Rgn a(2, 2, 20, 20), b(10, 10, 28, 28), clip(0, 0, 0, 0);
  CombineRgn(clip.h, a.h, b.h, RGN_XOR);
  ASSERT_EQ(COMPLEXREGION, SelectClipRgn(m.dc(), clip.h));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 30, 30};
  FillRect(m.dc(), &all, red);
  SelectObject(m.dc(), GetStockObject(BLACK_BRUSH));
  Ellipse(m.dc(), 0, 0, 30, 30);
  MoveToEx(m.dc(), 0, 29, nullptr);
  LineTo(m.dc(), 29, 0);
  TextOut(m.dc(), 0, 12, "clipped text", 12);
  // This includes the hole at 10 to 19 on both axes, where the two squares cancel out.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (!PtInRegion(clip.h, x, y)) { ASSERT_EQ(RGB(255, 255, 255), m.At(x, y)) << x << "," << y; }
  RECT box;
  EXPECT_EQ(COMPLEXREGION, GetClipBox(m.dc(), &box));
  EXPECT_EQ(2, box.left);
  EXPECT_EQ(28, box.right);

  // Clip rectangles are logical; the clip region stays in device units.
  SelectClipRgn(m.dc(), nullptr);
  m.Fill(RGB(255, 255, 255));
  SetViewportOrgEx(m.dc(), 5, 5, nullptr);
  // With the origin at (5, 5) this is device 5 to 8 on both axes. The exclusion then removes
  // device 5 and 6, so (8, 8) is painted and (5, 5) is not.
  IntersectClipRect(m.dc(), 0, 0, 4, 4);
  ExcludeClipRect(m.dc(), 0, 0, 2, 2);
  FillRect(m.dc(), &all, red);
  EXPECT_EQ(16 - 4, m.Count(RGB(255, 0, 0)));
  EXPECT_EQ(RGB(255, 0, 0), m.At(8, 8));
  EXPECT_EQ(RGB(255, 255, 255), m.At(5, 5));
  DeleteObject(red);
}

TEST(Surfaces, ViewDcDrawsAtItsOriginInsideItsVisibleRectangles) {
  auto surface = std::make_shared<qor::gdi::Surface>(40, 30);
  auto view = std::make_shared<qor::gdi::SurfaceView>(surface);
  // A child at (10, 5) of which a part is covered: visible are two strips.
  view->Set(surface, POINT{10, 5}, {RECT{10, 5, 30, 10}, RECT{10, 15, 30, 25}});
  HDC dc = qor::gdi::CreateViewDC(view);
  ASSERT_NE(nullptr, dc);
  {
    // Takes what is dirty so far, so that the rectangle checked later comes from the fill alone.
    std::lock_guard<std::mutex> lock(surface->mutex);
    surface->TakeDirty();
  }
  RECT all{-100, -100, 100, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int white = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      bool visible = x >= 10 && x < 30 && ((y >= 5 && y < 10) || (y >= 15 && y < 25));
      bool painted = (surface->Row(y)[x] & 0xFFFFFF) == 0xFFFFFF;
      EXPECT_EQ(visible, painted) << x << "," << y;
      white += painted;
    }
  EXPECT_EQ(20 * 15, white);
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 0, 0));
  // Logical (0, 6) is surface (10, 11), in the gap between the strips.
  EXPECT_EQ(CLR_INVALID, GetPixel(dc, 0, 6)) << "a covered pixel is not visible";
  {
    std::lock_guard<std::mutex> lock(surface->mutex);
    RECT dirty = surface->TakeDirty();
    EXPECT_EQ(10, dirty.left);
    EXPECT_EQ(25, dirty.bottom);
  }
  // The owner moves the window: the same DC follows.
  view->Set(surface, POINT{0, 0}, {RECT{0, 0, 5, 5}});
  SetPixel(dc, 1, 1, RGB(0, 0, 255));
  // A COLORREF holds blue in its high byte, while the surface pixel holds it in the low byte.
  EXPECT_EQ(0x0000FFu, surface->Row(1)[1] & 0xFFFFFF);
  DeleteDC(dc);
}

TEST(Surfaces, ScreenDcDrawsOnTheDesktopSurface) {
  auto desktop = std::make_shared<qor::gdi::Surface>(64, 32);
  qor::gdi::SetDesktopSurface(desktop);
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, screen);
  EXPECT_EQ(64, GetDeviceCaps(screen, HORZRES));
  SetPixel(screen, 63, 31, RGB(1, 2, 3));
  EXPECT_EQ(0x010203u, desktop->Row(31)[63] & 0xFFFFFF);
  MemoryDc m(4, 4);
  // The source starts at (60, 28), so the pixel set at (63, 31) lands on (3, 3).
  BitBlt(m.dc(), 0, 0, 4, 4, screen, 60, 28, SRCCOPY);
  EXPECT_EQ(RGB(1, 2, 3), m.At(3, 3));
  DeleteDC(screen);
  // The desktop surface outlives the DC, so it is cleared to keep later tests off this one.
  qor::gdi::SetDesktopSurface(nullptr);
}

}  // namespace
