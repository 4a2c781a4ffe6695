// Regions as banded rectangle lists, and the region functions.
#include "gdi/GdiPrivate.h"

#include <cstring>

namespace qor::gdi {

namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;  // sorted, disjoint [left, right)

bool EmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Combines two sorted, disjoint span lists in one pass over their edges.
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
  // RGN_COPY has no case of its own and would fall through to a; Region::Combine returns before it
  // gets here.
  auto keep = [mode](bool ia, bool ib) {
    switch (mode) {
      case RGN_AND: return ia && ib;
      case RGN_OR: return ia || ib;
      case RGN_XOR: return ia != ib;
      case RGN_DIFF: return ia && !ib;
      default: return ia;
    }
  };
  Spans out;
  size_t i = 0, j = 0;
  bool ia = false, ib = false;  // inside a's or b's current span
  LONG start = 0;
  bool in = false;
  while (i < a.size() || j < b.size()) {
    // The next edge of either list.
    const LONG ea = i < a.size() ? (ia ? a[i].second : a[i].first) : LONG(0);
    // The 0 for an exhausted list is only a filler. The size checks below keep it from being
    // picked as x or matched against it.
    const LONG eb = j < b.size() ? (ib ? b[j].second : b[j].first) : LONG(0);
    LONG x;
    if (i >= a.size()) x = eb;
    else if (j >= b.size()) x = ea;
    else x = std::min(ea, eb);
    // Both lists consume an edge at x before keep is asked, so spans that meet there leave no
    // seam: a = [0,5) and b = [5,9) under RGN_OR never drop out at 5 and give the single span
    // [0,9).
    if (i < a.size() && ea == x) {
      // The index moves on only when a span is left; on entry the same span still has to supply
      // its right edge.
      if (ia) ++i;
      ia = !ia;
    }
    if (j < b.size() && eb == x) {
      if (ib) ++j;
      ib = !ib;
    }
    const bool now = keep(ia, ib);
    if (now == in) continue;
    // A span is written only when it closes. If the input itself holds touching spans, such as
    // [0,5) and [5,10), the state goes off and on again at 5. The next branch then finds the last
    // output ending at start and extends it to 10.
    if (now) {
      start = x;
    } else if (!out.empty() && out.back().second == start) {
      out.back().second = x;
    } else {
      out.emplace_back(start, x);
    }
    in = now;
  }
  return out;
}

// Walks a banded list band by band as y grows.
class BandCursor {
 public:
  explicit BandCursor(const std::vector<RECT>& rects) : m_rects(rects) {}
  // The spans covering row y; y never decreases between calls.
  const Spans& At(LONG y) {
    while (m_next < m_rects.size() && m_rects[m_next].bottom <= y) SkipBand();
    // The buffer is reused, so the returned reference holds only until the next At on this cursor.
    // A row in a gap above the next band yields an empty list.
    m_spans.clear();
    if (m_next < m_rects.size() && m_rects[m_next].top <= y)
      for (size_t k = m_next; k < m_rects.size() && m_rects[k].top == m_rects[m_next].top; ++k)
        m_spans.emplace_back(m_rects[k].left, m_rects[k].right);
    return m_spans;
  }

 private:
  void SkipBand() {
    const LONG top = m_rects[m_next].top;
    while (m_next < m_rects.size() && m_rects[m_next].top == top) ++m_next;
  }
  // Held by reference: the list must outlive the cursor and stay unchanged while it is walked.
  const std::vector<RECT>& m_rects;
  size_t m_next = 0;
  Spans m_spans;
};

// Builds the banded list from bands of spans, merging equal neighbours.
struct Builder {
  std::vector<RECT> rects;
  size_t lastBand = 0;  // index of the last band's first rectangle
  // Zero until the first band is stored. Since Add turns away empty span lists, the count test
  // cannot match then, and rects[lastBand] is not read while the list is empty.
  size_t lastCount = 0;

  // Bands must arrive from top to bottom. A band with the same spans as the one directly above
  // just lengthens it: spans {[0,5)} for rows 0-10 and then 10-20 end as one rectangle 0-20.
  void Add(LONG top, LONG bottom, const Spans& spans) {
    // An empty band leaves the last band's record alone. The gap still prevents a merge, because
    // the stored bottom no longer equals the next top.
    if (spans.empty()) return;
    if (lastCount == spans.size() && rects[lastBand].bottom == top) {
      bool same = true;
      for (size_t i = 0; i < spans.size(); ++i) {
        const RECT& r = rects[lastBand + i];
        if (r.left != spans[i].first || r.right != spans[i].second) {
          same = false;
          break;
        }
      }
      if (same) {
        for (size_t i = 0; i < spans.size(); ++i) rects[lastBand + i].bottom = bottom;
        return;
      }
    }
    lastBand = rects.size();
    lastCount = spans.size();
    for (auto& s : spans) rects.push_back(RECT{s.first, top, s.second, bottom});
  }
};

}  // namespace

// An inverted rectangle counts as empty here and is not reordered; callers with unordered corners
// go through Ordered first.
Region::Region(const RECT& rc) {
  if (!EmptyRect(rc)) m_vecRects.push_back(rc);
}

Region Region::FromRects(const std::vector<RECT>& rects) {
  // Sweep down through the rectangles' top and bottom edges, keeping the
  // rectangles that cover the current band, and merge their spans per band.
  std::vector<RECT> sorted;
  sorted.reserve(rects.size());
  for (const RECT& r : rects)
    if (!EmptyRect(r)) sorted.push_back(r);
  // Ordering by top lets next move forward only once over the whole sweep, each rectangle joining
  // active when its top is reached.
  std::sort(sorted.begin(), sorted.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
  std::vector<LONG> ys;
  ys.reserve(sorted.size() * 2);
  for (const RECT& r : sorted) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Builder builder;
  std::vector<RECT> active;
  size_t next = 0;
  Spans spans;
  // Between two neighbouring edges the set of covering rectangles cannot change, so one span list
  // serves the whole band. For (0,0,10,10) and (5,5,15,15) the edges 0, 5, 10, 15 give the spans
  // [0,10), [0,15) and [5,15). Writing the test as i + 1 also copes with an empty ys, where size()
  // - 1 would wrap.
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG y = ys[i];
    // Bottoms are exclusive, so a rectangle ending at y is already out of the band starting there.
    active.erase(std::remove_if(active.begin(), active.end(), [y](const RECT& r) { return r.bottom <= y; }),
                 active.end());
    while (next < sorted.size() && sorted[next].top <= y) active.push_back(sorted[next++]);
    if (active.empty()) continue;
    spans.clear();
    for (const RECT& r : active) spans.emplace_back(r.left, r.right);
    // Sorted by left edge, a span can only overlap or touch the last merged one, so a single pass
    // is enough.
    std::sort(spans.begin(), spans.end());
    Spans merged;
    for (const auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, s.second);
      else merged.push_back(s);
    }
    builder.Add(y, ys[i + 1], merged);
  }
  Region out;
  out.m_vecRects = std::move(builder.rects);
  return out;
}

// Takes the list as it stands, with no sorting or merging. The caller must pass non-empty
// rectangles already in bands, ordered by top and then left.
Region Region::FromBanded(std::vector<RECT> rects) {
  Region out;
  out.m_vecRects = std::move(rects);
  return out;
}

Region Region::FromRows(LONG top, const std::vector<Runs>& rows) {
  Builder builder;
  // Each row is a band one unit high, and Builder joins equal neighbours. The runs are not sorted
  // here, so they must come in order and disjoint; an empty row becomes a gap.
  for (size_t i = 0; i < rows.size(); ++i) builder.Add(top + LONG(i), top + LONG(i) + 1, rows[i]);
  Region out;
  out.m_vecRects = std::move(builder.rects);
  return out;
}

bool Region::operator==(const Region& other) const {
  // Compares the lists, not the areas, so it relies on equal shapes being cut into the same bands,
  // as Builder does by merging equal neighbours.
  return std::equal(m_vecRects.begin(), m_vecRects.end(), other.m_vecRects.begin(), other.m_vecRects.end(),
                    [](const RECT& a, const RECT& b) {
                      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
                    });
}

RECT Region::Box() const {
  if (m_vecRects.empty()) return RECT{0, 0, 0, 0};
  // The first rectangle already has the smallest top because bands run downwards, so the loop
  // leaves top out.
  RECT box = m_vecRects.front();
  for (const RECT& r : m_vecRects) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

int Region::Complexity() const {
  if (m_vecRects.empty()) return NULLREGION;
  return m_vecRects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::Contains(int x, int y) const {
  for (const RECT& r : m_vecRects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

bool Region::Intersects(const RECT& rc) const {
  for (const RECT& r : m_vecRects)
    if (std::max(r.left, rc.left) < std::min(r.right, rc.right) &&
        std::max(r.top, rc.top) < std::min(r.bottom, rc.bottom))
      return true;
  return false;
}

void Region::Offset(int dx, int dy) {
  // Kept within the coordinate limit, so that a region moved far away and
  // back keeps its shape only while it stays within it.
  for (RECT& r : m_vecRects) {
    // The sum is formed in 64 bits so that it cannot overflow before it is clamped.
    r.left = ClampCoord(int64_t(r.left) + dx);
    r.right = ClampCoord(int64_t(r.right) + dx);
    r.top = ClampCoord(int64_t(r.top) + dy);
    r.bottom = ClampCoord(int64_t(r.bottom) + dy);
  }
  // Rectangles squeezed to nothing at the limit are dropped.
  m_vecRects.erase(std::remove_if(m_vecRects.begin(), m_vecRects.end(), EmptyRect), m_vecRects.end());
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  std::vector<LONG> ys;
  ys.reserve((a.m_vecRects.size() + b.m_vecRects.size()) * 2);
  for (const RECT& r : a.m_vecRects) ys.insert(ys.end(), {r.top, r.bottom});
  for (const RECT& r : b.m_vecRects) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Builder builder;
  BandCursor ca(a.m_vecRects), cb(b.m_vecRects);
  // ys holds the band edges of both inputs, so neither changes inside a step and sampling its
  // first row is enough. Each input has its own cursor, which keeps both span references valid
  // during the call.
  for (size_t i = 0; i + 1 < ys.size(); ++i)
    builder.Add(ys[i], ys[i + 1], CombineSpans(ca.At(ys[i]), cb.At(ys[i]), mode));
  Region out;
  out.m_vecRects = std::move(builder.rects);
  return out;
}

}  // namespace qor::gdi

using namespace qor::gdi;

namespace {
HRGN NewRegion(Region r) {
  auto obj = std::make_shared<RegionObject>();
  obj->region = std::move(r);
  return AddAs<HRGN>(obj);
}
// Puts the corners in order, so (10,20)-(0,5) becomes the rectangle 0, 5, 10, 20.
RECT Ordered(int x1, int y1, int x2, int y2) {
  return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}
}  // namespace

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) { return NewRegion(Region(Ordered(x1, y1, x2, y2))); }

HRGN CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) return nullptr;
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

HRGN ExtCreateRegion(const void*, DWORD nCount, const RGNDATA* lpData) {
  if (!lpData || nCount < sizeof(RGNDATAHEADER) || lpData->rdh.iType != RDH_RECTANGLES) return nullptr;
  // Widened to 64 bits because a large count times 16 would wrap in 32: 0x10000000 rectangles
  // would come out as 0 bytes. The subtraction cannot go below zero after the header check above.
  if (DWORD64(lpData->rdh.nCount) * sizeof(RECT) > nCount - sizeof(RGNDATAHEADER)) return nullptr;
  std::vector<RECT> rects(lpData->rdh.nCount);
  if (!rects.empty()) std::memcpy(rects.data(), lpData->Buffer, rects.size() * sizeof(RECT));
  // The rectangles may overlap and come in any order, since FromRects bands them again; the
  // header's bounds are not consulted.
  return NewRegion(Region::FromRects(rects));
}

BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  auto rgn = Find<RegionObject>(hrgn);
  if (!rgn) return FALSE;
  rgn->region = Region(Ordered(left, top, right, bottom));
  return TRUE;
}

int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  auto dst = Find<RegionObject>(hrgnDst);
  auto a = Find<RegionObject>(hrgnSrc1);
  // The range test relies on the modes being consecutive, from RGN_AND to RGN_COPY.
  if (!dst || !a || iMode < RGN_AND || iMode > RGN_COPY) return ERROR;
  if (iMode == RGN_COPY) {
    dst->region = a->region;
  } else {
    // The second source is looked up only here, so RGN_COPY ignores that handle. A failed lookup
    // leaves the destination as it was.
    auto b = Find<RegionObject>(hrgnSrc2);
    if (!b) return ERROR;
    // The destination may also be a source, because Combine builds a separate result before the
    // assignment.
    dst->region = Region::Combine(a->region, b->region, iMode);
  }
  return dst->region.Complexity();
}

int GetRgnBox(HRGN hrgn, LPRECT lprc) {
  auto rgn = Find<RegionObject>(hrgn);
  if (!rgn || !lprc) return ERROR;
  *lprc = rgn->region.Box();
  return rgn->region.Complexity();
}

BOOL PtInRegion(HRGN hrgn, int x, int y) {
  auto rgn = Find<RegionObject>(hrgn);
  return rgn && rgn->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN hrgn, const RECT* lprect) {
  auto rgn = Find<RegionObject>(hrgn);
  if (!rgn || !lprect) return FALSE;
  return rgn->region.Intersects(Ordered(lprect->left, lprect->top, lprect->right, lprect->bottom)) ? TRUE : FALSE;
}

int OffsetRgn(HRGN hrgn, int x, int y) {
  auto rgn = Find<RegionObject>(hrgn);
  if (!rgn) return ERROR;
  rgn->region.Offset(x, y);
  return rgn->region.Complexity();
}

BOOL EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  auto a = Find<RegionObject>(hrgn1);
  auto b = Find<RegionObject>(hrgn2);
  // ERROR is 0, so to the caller a bad handle looks the same as unequal regions.
  if (!a || !b) return ERROR;
  return a->region == b->region ? TRUE : FALSE;
}

DWORD GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
  auto rgn = Find<RegionObject>(hrgn);
  if (!rgn) return 0;
  const auto& rects = rgn->region.Rects();
  DWORD need = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  // With no buffer the call is a size query. A buffer that is too small gets 0 and is left
  // untouched.
  if (!lpRgnData) return need;
  if (nCount < need) return 0;
  lpRgnData->rdh.dwSize = sizeof(RGNDATAHEADER);
  lpRgnData->rdh.iType = RDH_RECTANGLES;
  lpRgnData->rdh.nCount = DWORD(rects.size());
  lpRgnData->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  lpRgnData->rdh.rcBound = rgn->region.Box();
  if (!rects.empty()) std::memcpy(lpRgnData->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return need;
}
