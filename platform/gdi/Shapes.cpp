// Lines, shapes, fills, edges and single pixels.
#include "gdi/GdiPrivate.h"

#include <climits>
#include <cmath>

namespace qor::gdi {

namespace {

using Runs = Region::Runs;

// On/off run lengths of the cosmetic pen styles.
const std::vector<int>& DashPattern(int kind) {
  // Entries alternate between pixels on and pixels off, starting with on, and each non-empty
  // pattern has an even count, so wrapping round goes from a gap back to a dash. The vectors are
  // static because LinePainter keeps a pointer to the one it is given.
  static const std::vector<int> none, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
  switch (kind) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return none;
  }
}

// Draws a pen's lines through a canvas. Thin pens plot pixels as they go;
// wide pens collect their squares into a region first, so that mix modes
// such as XOR touch every pixel once.
class LinePainter {
 public:
  // Colours are resolved once here, so one painter serves one call with one pen. A pen wider than
  // one pixel gets no pattern at all: m_pDash stays null and Plot treats each of its pixels as on.
  LinePainter(DC& dc, Canvas& c) : m_dc(dc), m_c(c) {
    const Pen& pen = *dc.st.pen;
    m_bNull = pen.Kind() == PS_NULL;
    m_nWidth = pen.width;
    m_fg = SolidPaint(*c.pm, dc.Resolve(pen.color));
    m_bg = SolidPaint(*c.pm, dc.Resolve(dc.st.bk));
    m_bOpaqueGaps = dc.st.bkMode == OPAQUE;
    if (m_nWidth <= 1 && (pen.style & PS_TYPE_MASK) == PS_COSMETIC) m_pDash = &DashPattern(pen.Kind());
    else if (m_nWidth <= 1) m_pDash = &DashPattern(pen.Kind());
  }
  // DrawLines and DrawClosed rely on this to draw what is still pending. The painter must
  // therefore be declared after its canvas, so that it is destroyed while the canvas still exists.
  ~LinePainter() { Finish(); }

  bool Null() const { return m_bNull; }

  // A line in pixel coordinates, its last point excluded. Only its part
  // near what the call can draw on is rasterised.
  void Line(POINT a, POINT b) {
    if (m_bNull) return;
    // A wide pen's square reaches about half the width from its centre, so a centre further out
    // than this margin cannot mark a pixel of the clip box.
    const int margin = m_nWidth + 2;
    const RECT near{m_c.clipBox.left - margin, m_c.clipBox.top - margin, m_c.clipBox.right + margin,
                    m_c.clipBox.bottom + margin};
    auto inside = [&](POINT p) { return p.x >= near.left && p.x < near.right && p.y >= near.top && p.y < near.bottom; };
    // Lines wholly inside skip the clipping arithmetic, so their end points are used exactly,
    // without a trip through rounding.
    if (inside(a) && inside(b)) return Raster(a, b, false);
    // Cut the segment to the rectangle (parametric clipping), then draw the
    // part inside, with the pen's pattern advanced past the part left out.
    const double x0 = a.x, y0 = a.y, ddx = double(b.x) - a.x, ddy = double(b.y) - a.y;
    // The part kept is a + t * (b - a) for t from t0 to t1. Each cut handles one side: p < 0 means
    // the line enters there and raises t0, p > 0 means it leaves and lowers t1. With near.left 0
    // and a line from x = -10 to x = 10, p is -20 and q is -10, so t0 becomes 0.5 and drawing
    // starts at x = 0.
    double t0 = 0, t1 = 1;
    auto cut = [&](double p, double q) {
      // Parallel to this side: the line is either wholly on the inner side of it or wholly out,
      // and dividing by p would be impossible.
      if (p == 0) return q >= 0;
      const double t = q / p;
      if (p < 0) {
        if (t > t1) return false;
        t0 = std::max(t0, t);
      } else {
        if (t < t0) return false;
        t1 = std::min(t1, t);
      }
      return true;
    };
    // Raster takes one step per pixel along the longer axis, so this is the number of pixels the
    // whole line would plot. The 64-bit arithmetic keeps the difference of two far-apart
    // coordinates from overflowing.
    const int64_t steps = std::max(std::abs(int64_t(b.x) - a.x), std::abs(int64_t(b.y) - a.y));
    if (!cut(-ddx, x0 - near.left) || !cut(ddx, near.right - 1 - x0) || !cut(-ddy, y0 - near.top) ||
        !cut(ddy, near.bottom - 1 - y0) || t0 > t1) {
      // A line that is out of sight still uses up its share of the pattern, so the next segment
      // starts with the dash it would have had.
      AdvancePattern(steps);
      return;
    }
    const POINT from{LONG(std::lround(x0 + t0 * ddx)), LONG(std::lround(y0 + t0 * ddy))};
    const POINT to{LONG(std::lround(x0 + t1 * ddx)), LONG(std::lround(y0 + t1 * ddy))};
    AdvancePattern(std::max(std::abs(int64_t(from.x) - a.x), std::abs(int64_t(from.y) - a.y)));
    // When the end was cut off, the cut point is an ordinary pixel of the line and must be drawn;
    // when t1 is still 1 it is b itself, which stays excluded.
    Raster(from, to, t1 < 1);
  }

  // Bresenham from a to b; b itself only when asked.
  void Raster(POINT a, POINT b, bool withLast) {
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    // err weighs the two axes against each other, and one pass may step both x and y. From (0,0)
    // to (4,2), err starts at 2 and the pixels are (0,0), (1,0), (2,1) and (3,1); the loop ends on
    // reaching (4,2) without plotting it.
    int err = dx - dy;
    int x = a.x, y = a.y;
    while (x != b.x || y != b.y) {
      Plot(x, y);
      int e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        x += sx;
      }
      if (e2 < dx) {
        err += dx;
        y += sy;
      }
    }
    if (withLast) Plot(x, y);
    // Grown by the full pen width on each side, which is more than the squares need, plus one
    // because right and bottom are exclusive.
    m_box = Union(m_box, RECT{std::min(a.x, b.x) - m_nWidth, std::min(a.y, b.y) - m_nWidth,
                              std::max(a.x, b.x) + m_nWidth + 1, std::max(a.y, b.y) + m_nWidth + 1});
  }

  // Can run more than once: the run and the squares are emptied as they are drawn, so a second
  // call draws nothing again.
  void Finish() {
    FlushRun();
    if (!m_rows.empty()) {
      // Consecutive squares of a wide line overlap heavily. Merging them into one region first is
      // what lets an XOR pen leave a solid stroke instead of cancelling itself.
      Region r = Region::FromRects(m_squares);
      for (const RECT& rc : r.Rects()) FillRop2(m_c, rc, m_fg, m_dc.st.rop2);
      m_squares.clear();
      m_rows.clear();
    }
    m_c.Touch(m_box);
  }

 private:
  static RECT Union(const RECT& a, const RECT& b) {
    // The box starts out empty at (0,0); without this test the union would always stretch to the
    // surface's corner.
    if (a.left >= a.right) return b;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
  }

  // Moves the pen's pattern on by that many pixels, as if they were drawn.
  void AdvancePattern(int64_t pixels) {
    // The check for an empty pattern also protects the modulo below, since the period would be 0.
    if (!m_pDash || m_pDash->empty() || pixels <= 0) return;
    int64_t period = 0;
    for (int n : *m_pDash) period += n;
    // Whole periods change nothing, so only the remainder is stepped. For the dash pattern the
    // period is 18 + 6 = 24, and skipping 100 pixels takes 100 % 24 = 4 steps. The stepping must
    // stay the same as in Plot, or clipped lines would show shifted dashes.
    for (int64_t left = pixels % period; left > 0; --left) {
      if (++m_nInSegment >= (*m_pDash)[size_t(m_nSegment)]) {
        m_nInSegment = 0;
        m_nSegment = (m_nSegment + 1) % int(m_pDash->size());
      }
    }
  }

  void Plot(int x, int y) {
    bool on = true;
    if (m_pDash && !m_pDash->empty()) {
      // Read before the counters move on, so that the pixel belongs to the segment it falls in:
      // even segments are dashes, odd ones gaps.
      on = (m_nSegment % 2) == 0;
      if (++m_nInSegment >= (*m_pDash)[size_t(m_nSegment)]) {
        m_nInSegment = 0;
        m_nSegment = (m_nSegment + 1) % int(m_pDash->size());
      }
    }
    if (m_nWidth > 1) {
      // An odd width centres the square on the pixel: width 3 covers x - 1 to x + 1. An even width
      // puts the extra pixel on the left and top: width 4 covers x - 2 to x + 1.
      int h = m_nWidth / 2;
      m_squares.push_back(RECT{x - h, y - h, x - h + m_nWidth, y - h + m_nWidth});
      m_rows.push_back(0);
      if (m_squares.size() > 4096) {
        // Keep the pending set small: merge what we have.
        Region r = Region::FromRects(m_squares);
        m_squares = r.Rects();
      }
      return;
    }
    // In transparent mode gaps leave the surface alone; in opaque mode they are drawn in the
    // background colour.
    if (!on && !m_bOpaqueGaps) return;
    const Paint* pPaint = on ? &m_fg : &m_bg;
    // Pixels that continue the pending run on their row join it; any other
    // pixel first draws the run, so that pixels are still drawn in order.
    if (m_pRunPaint == pPaint && y == m_nRunY && (x == m_nRunRight || x == m_nRunLeft - 1)) {
      if (x == m_nRunRight) ++m_nRunRight;
      else --m_nRunLeft;
      return;
    }
    FlushRun();
    m_pRunPaint = pPaint;
    m_nRunY = y;
    m_nRunLeft = x;
    m_nRunRight = x + 1;
  }

  // Draws the pending run of thin-pen pixels.
  void FlushRun() {
    if (!m_pRunPaint) return;
    const Paint& paint = *m_pRunPaint;
    ClipRun(m_c, m_nRunY, m_nRunLeft, m_nRunRight,
            [&](int yy, int a, int b) { RunRop2(*m_c.pm, yy, a, b, paint, m_dc.st.rop2); });
    m_pRunPaint = nullptr;
  }

  DC& m_dc;
  Canvas& m_c;
  bool m_bNull = false;
  int m_nWidth = 1;
  Paint m_fg, m_bg;
  bool m_bOpaqueGaps = false;
  // Null for wide pens, an empty vector for thin solid ones; both mean that each pixel is on.
  const std::vector<int>* m_pDash = nullptr;
  // Index into the pattern and, below, the pixels already used of that entry. Neither is reset
  // between lines, so the pattern runs on round the corners of a polyline.
  int m_nSegment = 0;
  int m_nInSegment = 0;
  std::vector<RECT> m_squares;
  // Gets one entry per square; Finish looks only at whether it is empty, to know that a wide pen
  // has drawn something.
  std::vector<int> m_rows;
  RECT m_box{0, 0, 0, 0};
  // The thin-pen pixels not yet drawn: one run of a row, of one paint.
  const Paint* m_pRunPaint = nullptr;
  // The pending run covers [m_nRunLeft, m_nRunRight) on this row and means something only while
  // m_pRunPaint is set.
  int m_nRunY = 0;
  int m_nRunLeft = 0;
  int m_nRunRight = 0;
};

// The run of row y of an ellipse inscribed in [l, r) x [t, b); false when
// the row misses it.
bool EllipseRun(double l, double t, double r, double b, int y, LONG& x0, LONG& x1) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, a = (r - l) / 2, e = (b - t) / 2;
  if (a <= 0 || e <= 0) return false;
  // The row is sampled at the height of its pixel centres, hence the half.
  const double dy = y + 0.5 - cy;
  if (std::fabs(dy) >= e) return false;
  const double dx = a * std::sqrt(1 - (dy / e) * (dy / e));
  // A pixel belongs to the run when its centre lies within the curve. For a 4 x 4 ellipse at the
  // origin, row 0 has dy = -1.5 and dx about 1.32, which gives the run [1, 3); row 1 has dx about
  // 1.94 and gives [0, 4).
  x0 = std::max<LONG>(LONG(std::ceil(cx - dx - 0.5)), LONG(std::floor(l)));
  x1 = std::min<LONG>(LONG(std::floor(cx + dx - 0.5)) + 1, LONG(std::ceil(r)));
  return x0 < x1;
}

// The rows of [t, b) that lie in the rows [lo, hi) a call can draw on: a
// shape is worked out only where it can be seen, whatever its size.
std::pair<int, int> VisibleRows(int t, int b, int lo, int hi) { return {std::max(t, lo), std::min(b, hi)}; }

// A rectangle with rounded corners (corner ellipse cw x ch), as region,
// within the rows [lo, hi).
Region RoundRectRegion(int l, int t, int r, int b, int cw, int ch, int lo, int hi) {
  if (r <= l || b <= t) return Region();
  // Corners larger than the rectangle are cut down to it, so with both at full size the result is
  // an ellipse.
  cw = std::min(cw, r - l);
  ch = std::min(ch, b - t);
  const auto [top, bottom] = VisibleRows(t, b, lo, hi);
  if (top >= bottom) return Region();
  if (cw <= 1 || ch <= 1) return Region(RECT{l, top, r, bottom});
  // rows[0] stands for row top, not for row t; FromRows is given the same base at the end.
  std::vector<Runs> rows(size_t(bottom - top));
  for (int y = top; y < bottom; ++y) {
    LONG inset = 0;
    LONG x0, x1;
    // Only the left corner's ellipse is worked out, and its inset is applied to both sides. With l
    // = 0, r = 20 and 4 x 4 corners, the first row starts at x0 = 1 and becomes [1, 19). If the
    // ellipse misses the row, the inset is the full width, which leaves the row empty.
    if (y < t + ch / 2) inset = EllipseRun(l, t, l + cw, t + ch, y, x0, x1) ? x0 - l : (r - l);
    else if (y >= b - ch / 2) inset = EllipseRun(l, b - ch, l + cw, b, y, x0, x1) ? x0 - l : (r - l);
    if (l + inset < r - inset) rows[size_t(y - top)].emplace_back(l + inset, r - inset);
  }
  return Region::FromRows(top, rows);
}

// An ellipse inscribed in [l, r) x [t, b), as region, within the rows [lo, hi).
Region EllipseRegion(int l, int t, int r, int b, int lo, int hi) {
  if (r <= l || b <= t) return Region();
  const auto [top, bottom] = VisibleRows(t, b, lo, hi);
  if (top >= bottom) return Region();
  std::vector<Runs> rows(size_t(bottom - top));
  for (int y = top; y < bottom; ++y) {
    LONG x0, x1;
    if (EllipseRun(l, t, r, b, y, x0, x1)) rows[size_t(y - top)].emplace_back(x0, x1);
  }
  return Region::FromRows(top, rows);
}

void FillRegion(Canvas& c, const Region& r, const Paint& paint, int rop2) {
  for (const RECT& rc : r.Rects()) FillRop2(c, rc, paint, rop2);
}

// Fills the interior with the brush and the outline with the pen, as the
// closed-shape functions do. `shape(l, t, r, b, lo, hi)` gives the shape in
// that rectangle, worked out for the rows [lo, hi) only.
template <class Shape>
BOOL DrawClosed(HDC hdc, int left, int top, int right, int bottom, Shape&& shape) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return FALSE;
  POINT a = dc->ToDevice(left, top), b = dc->ToDevice(right, bottom);
  // Sorting the corners after the mapping accepts swapped arguments as well as a mapping that
  // flips an axis. Adding c.org turns device coordinates into the canvas's pixels.
  int l = std::min(a.x, b.x) + c.org.x, t = std::min(a.y, b.y) + c.org.y;
  int r = std::max(a.x, b.x) + c.org.x, btm = std::max(a.y, b.y) + c.org.y;
  const Pen& pen = *dc->st.pen;
  Paint brush = BrushPaint(*dc.dc, c, dc->st.brush.get());
  const int lo = c.clipBox.top, hi = c.clipBox.bottom;
  if (pen.Kind() == PS_NULL) {
    // Without an outline the shape is one pixel smaller on the right and bottom.
    FillRegion(c, shape(l, t, r - 1, btm - 1, lo, hi), brush, dc->st.rop2);
    return TRUE;
  }
  int w = std::min(pen.width, kCoordLimit);
  Region outer = shape(l, t, r, btm, lo, hi);
  // The pen lies wholly inside the rectangle: for a 10 x 10 rectangle and a pen of 2, the interior
  // is [2, 8) both ways and the outline is the ring around it.
  Region inner = shape(l + w, t + w, r - w, btm - w, lo, hi);
  FillRegion(c, inner, brush, dc->st.rop2);
  // Taking the interior out of the outline means that brush and pen do not share pixels, so a mix
  // mode is applied once to each.
  Region outline = Region::Combine(outer, inner, RGN_DIFF);
  Paint pp = SolidPaint(*c.pm, dc->Resolve(pen.color));
  if (pen.Kind() == PS_SOLID || pen.Kind() == PS_INSIDEFRAME || w > 1) {
    FillRegion(c, outline, pp, dc->st.rop2);
  } else {
    // Styled outline: the pattern runs along the rectangle's border pixels.
    LinePainter lp(*dc.dc, c);
    // Each line leaves out its last point, which the next one draws as its first, so the corners
    // are not plotted twice.
    POINT pts[5] = {{l, t}, {r - 1, t}, {r - 1, btm - 1}, {l, btm - 1}, {l, t}};
    for (int i = 0; i < 4; ++i) lp.Line(pts[i], pts[i + 1]);
  }
  return TRUE;
}

}  // namespace

void DrawPolygonSpans(Canvas& c, const std::vector<std::vector<POINT>>& polys, bool winding, const Paint& paint,
                      int rop2) {
  if (paint.null) return;
  LONG top = INT_MAX, bottom = INT_MIN;
  for (auto& poly : polys)
    for (const POINT& p : poly) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  // Covers both an empty list, where top is still INT_MAX, and a polygon without height.
  if (top >= bottom) return;
  top = std::max<LONG>(top, c.clipBox.top);
  bottom = std::min<LONG>(bottom, c.clipBox.bottom);
  // Clipping can leave bottom above top; without the lower bound of 0 the negative height would
  // turn into a huge size.
  std::vector<Runs> rows(size_t(std::max<LONG>(bottom - top, 0)));
  struct Cross {
    double x;
    int dir;
  };
  std::vector<Cross> xs;
  for (LONG y = top; y < bottom; ++y) {
    // Vertices have whole coordinates and the sample lies halfway between them, so a scan line
    // cannot pass through a vertex and count two edges there.
    double sy = y + 0.5;
    xs.clear();
    for (auto& poly : polys) {
      size_t n = poly.size();
      for (size_t i = 0; i < n; ++i) {
        // The index wraps, so each polygon is closed without repeating its first point.
        POINT p0 = poly[i], p1 = poly[(i + 1) % n];
        if (p0.y == p1.y) continue;
        double y0 = p0.y, y1 = p1.y;
        if (sy < std::min(y0, y1) || sy >= std::max(y0, y1)) continue;
        double x = p0.x + (sy - y0) * (p1.x - p0.x) / (y1 - y0);
        // The direction matters in winding mode only: edges going down count +1, edges going up
        // -1.
        xs.push_back(Cross{x, p1.y > p0.y ? 1 : -1});
      }
    }
    std::sort(xs.begin(), xs.end(), [](const Cross& a, const Cross& b) { return a.x < b.x; });
    Runs& row = rows[size_t(y - top)];
    int count = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      // After crossing i, count describes the stretch up to crossing i + 1. Winding mode fills
      // where the sum is not 0, the other mode where an odd number of edges has been passed, so a
      // shape drawn twice in the same direction is filled in the first and hollow in the second.
      count += winding ? xs[i].dir : 1;
      bool in = winding ? count != 0 : (count % 2) == 1;
      if (!in) continue;
      // Both ends round by the same rule, so shapes that share an edge neither overlap nor leave a
      // gap. Crossings at 1.5 and 4.2 give [1, 4): the pixels whose centres are 1.5, 2.5 and 3.5.
      LONG x0 = LONG(std::ceil(xs[i].x - 0.5)), x1 = LONG(std::ceil(xs[i + 1].x - 0.5));
      if (x0 >= x1) continue;
      // Stretches that touch are joined, which keeps the row's runs in ascending order and apart
      // from each other.
      if (!row.empty() && row.back().second >= x0) row.back().second = std::max(row.back().second, x1);
      else row.emplace_back(x0, x1);
    }
  }
  FillRegion(c, Region::FromRows(top, rows), paint, rop2);
}

}  // namespace qor::gdi

using namespace qor::gdi;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  // The old position has to be handed out before the next line replaces it.
  if (lppt) *lppt = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  DcRef dc = LockDc(hdc);
  if (!dc || !lppt) return FALSE;
  *lppt = dc->st.pos;
  return TRUE;
}

namespace {

BOOL DrawLines(DcRef& dc, const POINT* apt, int cpt) {
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return FALSE;
  // One painter for the whole polyline: the dash pattern carries over from segment to segment, and
  // a wide pen's squares are merged across the joints. Its destructor does the final drawing.
  LinePainter lp(*dc.dc, c);
  auto px = [&](const POINT& p) {
    POINT d = dc->ToDevice(p.x, p.y);
    return POINT{d.x + c.org.x, d.y + c.org.y};
  };
  for (int i = 0; i + 1 < cpt; ++i) lp.Line(px(apt[i]), px(apt[i + 1]));
  return TRUE;
}

}  // namespace

BOOL LineTo(HDC hdc, int x, int y) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  POINT pts[2] = {dc->st.pos, POINT{x, y}};
  // The position moves before anything is drawn, and stays moved even if DrawLines finds no valid
  // canvas.
  dc->st.pos = pts[1];
  return DrawLines(dc, pts, 2);
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  if (!apt || cpt < 2) return FALSE;
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  return DrawLines(dc, apt, cpt);
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  if (!apt || cpt < 2) return FALSE;
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  {
    // This canvas lives in its own scope, so it is gone before DrawLines prepares another one for
    // the outline.
    Canvas c;
    PrepareCanvas(*dc.dc, c);
    if (!c.Valid()) return FALSE;
    std::vector<POINT> pts;
    for (int i = 0; i < cpt; ++i) {
      POINT d = dc->ToDevice(apt[i].x, apt[i].y);
      pts.push_back(POINT{d.x + c.org.x, d.y + c.org.y});
    }
    Paint brush = BrushPaint(*dc.dc, c, dc->st.brush.get());
    DrawPolygonSpans(c, {pts}, dc->st.polyFill == WINDING, brush, dc->st.rop2);
    // Starts inside out, so that the first point sets all four sides.
    RECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (auto& p : pts)
      box = RECT{std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x + 1),
                 std::max(box.bottom, p.y + 1)};
    c.Touch(box);
  }
  // The outline starts again from the caller's logical points because DrawLines does its own
  // mapping. Repeating the first point adds the closing edge, and as the last point is left out,
  // that vertex is still plotted once.
  std::vector<POINT> closed(apt, apt + cpt);
  closed.push_back(apt[0]);
  return DrawLines(dc, closed.data(), int(closed.size()));
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return DrawClosed(hdc, left, top, right, bottom, [](int l, int t, int r, int b, int lo, int hi) {
    return Region(RECT{l, std::max(t, lo), r, std::min(b, hi)});
  });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return DrawClosed(hdc, left, top, right, bottom,
                    [](int l, int t, int r, int b, int lo, int hi) { return EllipseRegion(l, t, r, b, lo, hi); });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return DrawClosed(hdc, left, top, right, bottom, [&](int l, int t, int r, int b, int lo, int hi) {
    // DrawClosed asks for the outer shape and then for a smaller inner one, whose corners must
    // shrink along with it to keep the outline even. At one pixel per unit, a shape 100 wide with
    // a pen of 3 has an interior 94 wide, so shrink is 6 and a corner of 20 becomes 14.
    const int shrink = int(std::clamp<int64_t>(int64_t(right) - left - (int64_t(r) - l), 0, kCoordLimit));
    const int cw = ClampCoord(std::max<int64_t>(int64_t(width) - shrink, 0));
    const int ch = ClampCoord(std::max<int64_t>(int64_t(height) - shrink, 0));
    return RoundRectRegion(l, t, r, b, cw, ch, lo, hi);
  });
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DcRef dc = LockDc(hdc);
  if (!dc) return CLR_INVALID;
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return CLR_INVALID;
  const POINT p = c.PixelOf(*dc, x, y);
  // Stays CLR_INVALID if the clip leaves nothing of the pixel, since the callback below is then
  // not run.
  COLORREF result = CLR_INVALID;
  ClipRun(c, p.y, p.x, p.x + 1, [&](int yy, int xx, int) {
    uint32_t v = c.pm->FromColor(dc->Resolve(color));
    c.pm->Put(xx, yy, v);
    // Returns the colour as the bitmap's format can hold it, which may differ from the one asked
    // for.
    result = c.pm->ToColor(v);
  });
  c.Touch(RECT{p.x, p.y, p.x + 1, p.y + 1});
  return result;
}

// A clipped pixel therefore counts as a failure too.
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

COLORREF GetPixel(HDC hdc, int x, int y) {
  DcRef dc = LockDc(hdc);
  if (!dc) return CLR_INVALID;
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return CLR_INVALID;
  const POINT p = c.PixelOf(*dc, x, y);
  COLORREF result = CLR_INVALID;
  ClipRun(c, p.y, p.x, p.x + 1, [&](int yy, int xx, int) { result = c.pm->ToColor(c.pm->Get(xx, yy)); });
  return result;
}

namespace {

// Resolves a brush argument: a handle, or a system colour index plus one.
std::shared_ptr<Brush> BrushArg(HBRUSH hbr) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hbr);
  // Small values are taken as colour indices, not handles: 16 becomes system colour 15. The
  // temporary brush is shared, so callers treat it just like one that was looked up.
  if (v >= 1 && v <= 64) {
    auto b = std::make_shared<Brush>();
    b->sysColor = int(v - 1);
    return b;
  }
  return Find<Brush>(hbr);
}

// Runs f(canvas, pixel rect) for a logical rectangle on a DC.
template <class F>
BOOL WithRect(HDC hdc, const RECT* lprc, F&& f) {
  if (!lprc) return FALSE;
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return FALSE;
  // The corners are not sorted here, unlike in DrawClosed. A rectangle that arrives reversed stays
  // reversed, and the drawing helpers skip it as empty.
  POINT a = dc->ToDevice(lprc->left, lprc->top), b = dc->ToDevice(lprc->right, lprc->bottom);
  RECT rc{a.x + c.org.x, a.y + c.org.y, b.x + c.org.x, b.y + c.org.y};
  f(*dc.dc, c, rc);
  return TRUE;
}

void PatRect(DC& dc, Canvas& c, const RECT& rc, const Paint& paint) {
  if (rc.left >= rc.right || rc.top >= rc.bottom) return;
  // Copies the paint with PATCOPY, so the DC's own mix mode plays no part in fills made this way.
  Blit(c, &paint, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, nullptr, PATCOPY, dc.st.stretch);
}

void InvertPixels(Canvas& c, const RECT& rc) {
  if (rc.left >= rc.right || rc.top >= rc.bottom) return;
  Blit(c, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, nullptr, DSTINVERT, 0);
}

}  // namespace

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  // The brush is looked up before the DC is locked, and this shared pointer keeps it alive until
  // the drawing is done.
  auto brush = BrushArg(hbr);
  if (!brush) return 0;
  return WithRect(hDC, lprc,
                  [&](DC& dc, Canvas& c, const RECT& rc) { PatRect(dc, c, rc, BrushPaint(dc, c, brush.get())); });
}

int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  auto brush = BrushArg(hbr);
  if (!brush) return 0;
  return WithRect(hDC, lprc, [&](DC& dc, Canvas& c, const RECT& rc) {
    if (rc.left >= rc.right || rc.top >= rc.bottom) return;
    Paint p = BrushPaint(dc, c, brush.get());
    // The frame is one device pixel thick whatever the mapping. Top and bottom rows take the full
    // width and the sides fill the rows between; the two guards keep a rectangle one pixel high or
    // wide from being painted twice.
    PatRect(dc, c, RECT{rc.left, rc.top, rc.right, rc.top + 1}, p);
    if (rc.bottom - 1 > rc.top) PatRect(dc, c, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, p);
    PatRect(dc, c, RECT{rc.left, rc.top + 1, rc.left + 1, rc.bottom - 1}, p);
    if (rc.right - 1 > rc.left) PatRect(dc, c, RECT{rc.right - 1, rc.top + 1, rc.right, rc.bottom - 1}, p);
  });
}

BOOL InvertRect(HDC hDC, const RECT* lprc) {
  return WithRect(hDC, lprc, [&](DC&, Canvas& c, const RECT& rc) { InvertPixels(c, rc); });
}

BOOL DrawFocusRect(HDC hDC, const RECT* lprc) {
  // A dotted frame drawn by inverting every other pixel: drawing it twice
  // restores what was there.
  return WithRect(hDC, lprc, [&](DC&, Canvas& c, const RECT& rc) {
    if (rc.left >= rc.right || rc.top >= rc.bottom) return;
    uint32_t mask = c.pm->Mask();
    auto flip = [&](int x, int y) {
      // The pattern is counted from the DC's origin, not the surface's, so the same pixels are
      // picked again if the window has moved between the two calls.
      if (((x - c.org.x) + (y - c.org.y)) & 1) return;
      ClipRun(c, y, x, x + 1, [&](int yy, int xx, int) { c.pm->Put(xx, yy, ~c.pm->Get(xx, yy) & mask); });
    };
    for (int x = rc.left; x < rc.right; ++x) {
      flip(x, rc.top);
      // In a frame only one pixel high or wide both sides are the same pixels, and flipping them
      // twice would undo the first flip. The second loop leaves out the first and last row for the
      // same reason.
      if (rc.bottom - 1 > rc.top) flip(x, rc.bottom - 1);
    }
    for (int y = rc.top + 1; y < rc.bottom - 1; ++y) {
      flip(rc.left, y);
      if (rc.right - 1 > rc.left) flip(rc.right - 1, y);
    }
    c.Touch(rc);
  });
}

BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags) {
  enum { kHighlight = 20, kShadow = 16, kDarkShadow = 21, kLight = 22, kFace = 15, kFrame = 6, kWindow = 5 };
  if (!qrc) return FALSE;
  // Adjusted as a copy; the caller's rectangle changes only if drawing succeeded and BF_ADJUST was
  // given.
  RECT rc = *qrc;
  BOOL ok = WithRect(hdc, qrc, [&](DC& dc, Canvas& c, const RECT& prc) {
    RECT r = prc;
    auto line = [&](const RECT& lr, int color) { PatRect(dc, c, lr, SolidPaint(*c.pm, SystemColor(color))); };
    // One ring: top-left colour, then bottom-right colour over the corners.
    auto ring = [&](int tl, int br) {
      if (r.left >= r.right || r.top >= r.bottom) return;
      // Top and left stop one pixel short, leaving the far corners to the bottom and right colour.
      // In a 10 x 10 ring the top line covers x 0 to 8 and the bottom line x 0 to 9.
      if (grfFlags & BF_TOP) line(RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
      if (grfFlags & BF_LEFT) line(RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
      if (grfFlags & BF_BOTTOM) line(RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
      if (grfFlags & BF_RIGHT) line(RECT{r.right - 1, r.top, r.right, r.bottom}, br);
      // Only the sides that were drawn move in, so the second ring lies directly inside the first
      // and an open side stays flush.
      if (grfFlags & BF_LEFT) ++r.left;
      if (grfFlags & BF_TOP) ++r.top;
      if (grfFlags & BF_RIGHT) --r.right;
      if (grfFlags & BF_BOTTOM) --r.bottom;
    };
    UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
    if (grfFlags & BF_MONO) {
      if (outer) ring(kFrame, kFrame);
      if (inner) ring(kWindow, kWindow);
    } else if (grfFlags & BF_FLAT) {
      if (outer) ring(kShadow, kShadow);
      if (inner) ring(kFace, kFace);
    } else {
      // Outer ring first, as each ring works on what the previous one left. If both the raised and
      // the sunken bit are set, neither comparison matches and no ring is drawn.
      if (outer == BDR_RAISEDOUTER) ring(kLight, kDarkShadow);
      else if (outer == BDR_SUNKENOUTER) ring(kShadow, kHighlight);
      if (inner == BDR_RAISEDINNER) ring(kHighlight, kShadow);
      else if (inner == BDR_SUNKENINNER) ring(kDarkShadow, kLight);
    }
    if (grfFlags & BF_MIDDLE) line(r, kFace);
    if (grfFlags & BF_ADJUST) {
      // The difference is the number of rings drawn on that side: two rings on all four sides move
      // each side in by 2.
      rc.left += r.left - prc.left;
      rc.top += r.top - prc.top;
      rc.right -= prc.right - r.right;
      rc.bottom -= prc.bottom - r.bottom;
    }
  });
  if (ok && (grfFlags & BF_ADJUST)) *qrc = rc;
  return ok;
}

namespace {

template <class F>
BOOL WithRegion(HDC hdc, HRGN hrgn, F&& f) {
  auto rgn = Find<RegionObject>(hrgn);
  DcRef dc = LockDc(hdc);
  if (!rgn || !dc) return FALSE;
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return FALSE;
  // A copy, so that the shift to the canvas origin does not alter the caller's region object.
  Region r = rgn->region;  // device coordinates, like the clip region
  r.Offset(c.org.x, c.org.y);
  f(*dc.dc, c, r);
  return TRUE;
}

}  // namespace

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  auto brush = BrushArg(hbr);
  if (!brush) return FALSE;
  return WithRegion(hdc, hrgn, [&](DC& dc, Canvas& c, const Region& r) {
    Paint p = BrushPaint(dc, c, brush.get());
    for (const RECT& rc : r.Rects()) PatRect(dc, c, rc, p);
  });
}

BOOL PaintRgn(HDC hdc, HRGN hrgn) {
  return WithRegion(hdc, hrgn, [&](DC& dc, Canvas& c, const Region& r) {
    Paint p = BrushPaint(dc, c, dc.st.brush.get());
    for (const RECT& rc : r.Rects()) PatRect(dc, c, rc, p);
  });
}

BOOL InvertRgn(HDC hdc, HRGN hrgn) {
  return WithRegion(hdc, hrgn, [&](DC&, Canvas& c, const Region& r) {
    // Relies on the region's rectangles not overlapping, since a pixel inverted twice would be
    // back where it started.
    for (const RECT& rc : r.Rects()) InvertPixels(c, rc);
  });
}

BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
  auto brush = BrushArg(hbr);
  if (!brush || w < 1 || h < 1) return FALSE;
  return WithRegion(hdc, hrgn, [&](DC& dc, Canvas& c, const Region& r) {
    // The frame is the region minus the region eroded by w x h.
    Region shrunk = r;
    // A pixel survives only if the pixels w to its left and right are in the region too. For
    // columns [0, 10) and w = 2, the shifted copies are [-2, 8) and [2, 12); what remains is [2,
    // 8), so the frame gets columns 0, 1, 8 and 9.
    for (int dx : {-w, w}) {
      Region moved = r;
      moved.Offset(dx, 0);
      shrunk = Region::Combine(shrunk, moved, RGN_AND);
    }
    for (int dy : {-h, h}) {
      Region moved = r;
      moved.Offset(0, dy);
      shrunk = Region::Combine(shrunk, moved, RGN_AND);
    }
    Region frame = Region::Combine(r, shrunk, RGN_DIFF);
    Paint p = BrushPaint(dc, c, brush.get());
    for (const RECT& rc : frame.Rects()) PatRect(dc, c, rc, p);
  });
}
