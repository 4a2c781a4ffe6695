// Device contexts: creation, state, coordinates, clipping and the surfaces
// they draw onto.
#include "gdi/GdiPrivate.h"

#include <cstring>

namespace qor::gdi {

// ---------------------------------------------------------------------------
// Surfaces.

Surface::Surface(int width, int height) { Resize(width, height); }

// Wraps pixels owned by the caller, which must outlive their use here; `pitch` is in bytes. A
// later Resize switches to memory the surface owns.
Surface::Surface(uint32_t* pixels, int width, int height, int pitch)
    : m_pPixels(pixels), m_nWidth(width), m_nHeight(height), m_nPitch(pitch) {}

// Clears the whole content and marks all of it dirty. Pixel pointers taken earlier are no longer
// valid, so nothing may be drawing during the call.
void Surface::Resize(int width, int height) {
  width = std::clamp(width, 0, kCoordLimit);
  height = std::clamp(height, 0, kCoordLimit);
  try {
    // One element more than the area needs, so that a 0 x 0 surface also has a real address for
    // its pixels.
    m_vecOwned.assign(size_t(width) * size_t(height) + 1, 0);
  } catch (const std::bad_alloc&) {
    // Without the memory the surface is empty: drawing on it draws nothing.
    m_vecOwned.assign(1, 0);
    width = height = 0;
  }
  m_pPixels = m_vecOwned.data();
  m_nWidth = width;
  m_nHeight = height;
  m_nPitch = width * 4;
  m_rcDirty = RECT{0, 0, width, height};
}

// Hands over the area changed since the last call and starts again from empty. It takes no lock
// itself.
RECT Surface::TakeDirty() {
  RECT rc = m_rcDirty;
  m_rcDirty = RECT{0, 0, 0, 0};
  return rc;
}

namespace {

// Grows `into` to the bounding rectangle of itself and `rc` (either empty).
void Bound(RECT& into, const RECT& rc) {
  if (rc.left >= rc.right || rc.top >= rc.bottom) return;
  // An empty `into` is replaced and not merged: {0,0,0,0} would otherwise pull the bounds to the
  // origin. Joining {0,0,10,10} with {20,5,30,8} gives {0,0,30,10}, gap included.
  if (into.left >= into.right || into.top >= into.bottom) {
    into = rc;
    return;
  }
  into = RECT{std::min(into.left, rc.left), std::min(into.top, rc.top), std::max(into.right, rc.right),
              std::max(into.bottom, rc.bottom)};
}

}  // namespace

void Surface::AddDirty(const RECT& rc) { Bound(m_rcDirty, rc); }

// Sets the surface only; CreateScreenDC follows it with Set to give the view its origin and
// visible rectangles.
SurfaceView::SurfaceView(std::shared_ptr<Surface> surface) {
  auto state = std::make_shared<State>();
  state->surface = std::move(surface);
  m_pState = std::move(state);
}

SurfaceView::SurfaceView(std::shared_ptr<Surface> surface, POINT origin, const std::vector<RECT>& visible) {
  auto state = std::make_shared<State>();
  state->surface = std::move(surface);
  state->origin = origin;
  // Stored as the region's own rectangle list, the form Set compares and Describe reads back with
  // FromBanded.
  state->visible = Region::FromRects(visible).Rects();
  m_pState = std::move(state);
}

// Returns a shared snapshot. Set replaces the whole state and never edits it, so a snapshot stays
// consistent after the lock is gone, and comparing pointers is enough to see whether the view has
// moved.
std::shared_ptr<const SurfaceView::State> SurfaceView::Current() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pState;
}

// Builds the new state without a lock, returns if nothing differs, and otherwise swaps it in while
// no drawing call is using either surface. A thread that still holds an area on one of them must
// not call this, as it would wait for itself.
void SurfaceView::Set(std::shared_ptr<Surface> surface, POINT origin, const std::vector<RECT>& visible) {
  auto state = std::make_shared<State>();
  state->surface = std::move(surface);
  state->origin = origin;
  state->visible = Region::FromRects(visible).Rects();
  {
    // Windows' drawing threads make a DC for every drawing pass, and each is
    // placed again when made: one that has not moved must not stop every
    // other drawing call on the surface.
    std::lock_guard<std::mutex> lock(m_lock);
    const State& now = *m_pState;
    if (now.surface == state->surface && now.origin.x == state->origin.x && now.origin.y == state->origin.y &&
        std::equal(now.visible.begin(), now.visible.end(), state->visible.begin(), state->visible.end(),
                   [](const RECT& a, const RECT& b) {
                     return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
                   }))
      return;
  }
  // Drawing calls validate the view they read while holding its surface's
  // mutex and keep an area claimed until they are done; locking the old and
  // the new surface exclusively means none is in the middle of a call by the
  // old view when it is replaced. Two surfaces are locked in address order.
  for (;;) {
    // This reference keeps the old surface, and the mutex inside it, alive until the locks below
    // are released, even after the view has dropped it.
    std::shared_ptr<Surface> old = Current()->surface;
    Surface* a = old.get();
    Surface* b = state->surface.get();
    // The same surface on both sides is locked once, as a thread cannot lock a std::mutex twice.
    if (a == b) b = nullptr;
    if (a && b && std::less<Surface*>()(b, a)) std::swap(a, b);
    std::unique_lock<std::mutex> la, lb;
    if (a) la = a->LockExclusive();
    if (b) lb = b->LockExclusive();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pState->surface != old) continue;  // another Set moved it meanwhile
    m_pState = std::move(state);
    return;
  }
}

// ---------------------------------------------------------------------------
// Areas.

namespace {

// Edges are half open: {0,0,10,10} and {10,0,20,10} only touch and do not overlap. An empty
// rectangle overlaps nothing, so the placeholder claim made for zero parts never blocks another
// claim.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < a.right && a.top < a.bottom && b.left < b.right && b.top < b.bottom && a.left < b.right &&
         b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// Returns with the mutex held and no area claimed. While it waits, the counter makes Claimable
// refuse new claims, so a steady stream of drawing calls cannot keep it waiting for ever.
std::unique_lock<std::mutex> Surface::LockExclusive() {
  std::unique_lock<std::mutex> lock(mutex);
  ++m_nExclusiveWaiting;
  // The wait lets go of the mutex, which the holders of claims need in order to drop them.
  m_cvAreas.wait(lock, [this] { return m_vecClaims.empty(); });
  --m_nExclusiveWaiting;
  // Areas that waited behind this lock try again once it is let go.
  ++m_nGeneration;
  m_cvAreas.notify_all();
  return lock;
}

// Needs the mutex held. Parts clash only where they overlap and at least one side writes, so two
// reads of the same pixels may run together.
bool Surface::Claimable(const SurfaceArea::Part* parts, size_t count) const {
  if (m_nExclusiveWaiting > 0) return false;
  for (const Claim& claim : m_vecClaims)
    for (size_t i = 0; i < count; ++i)
      if ((claim.write || parts[i].write) && Overlap(claim.rc, parts[i].rc)) return false;
  return true;
}

// Does not check for clashes: the caller must have found the parts claimable under the same lock.
// All parts share one id, so they are dropped together.
uint64_t Surface::AddClaim(const SurfaceArea::Part* parts, size_t count) {
  const uint64_t id = m_nNextClaim++;
  // A claim with nothing to touch still keeps the surface's size and views
  // as they are until it goes.
  if (count == 0) m_vecClaims.push_back(Claim{id, RECT{0, 0, 0, 0}, false});
  for (size_t i = 0; i < count; ++i) m_vecClaims.push_back(Claim{id, parts[i].rc, parts[i].write});
  return id;
}

void Surface::DropClaim(uint64_t id) {
  std::erase_if(m_vecClaims, [id](const Claim& c) { return c.id == id; });
  // The new number tells waiters that something changed. All are woken, since they may be waiting
  // for different areas.
  ++m_nGeneration;
  m_cvAreas.notify_all();
}

// Waits for a number to change and not for a bare signal: a claim dropped between the caller's
// check and this wait has already changed it, so that wake-up is not lost.
void Surface::WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t generation) {
  m_cvAreas.wait(lock, [&] { return m_nGeneration != generation; });
}

// The source loses its surface pointer, so its Release does nothing and the claim is dropped once.
SurfaceArea::SurfaceArea(SurfaceArea&& other) noexcept
    : m_pSurface(std::exchange(other.m_pSurface, nullptr)), m_nId(other.m_nId), m_rcDirty(other.m_rcDirty) {}

SurfaceArea& SurfaceArea::operator=(SurfaceArea&& other) noexcept {
  if (this != &other) {
    // The claim held so far is dropped first; overwriting its id would leave it on the surface for
    // good.
    Release();
    m_pSurface = std::exchange(other.m_pSurface, nullptr);
    m_nId = other.m_nId;
    m_rcDirty = other.m_rcDirty;
  }
  return *this;
}

// Blocks until all parts are free together. The caller must not hold a clashing area on the same
// surface, as it would wait for itself.
SurfaceArea SurfaceArea::Claim(Surface& surface, const std::vector<Part>& parts) {
  SurfaceArea area;
  std::unique_lock<std::mutex> lock(surface.mutex);
  uint64_t generation = 0;
  while (!area.TryClaim(surface, parts, generation)) surface.WaitForChange(lock, generation);
  return area;
}

// Reads the generation under the same lock as the check, so that a later wait covers changes made
// right after it.
bool SurfaceArea::Free(const Surface& surface, const std::vector<Part>& parts, uint64_t& generation) {
  generation = surface.m_nGeneration;
  return surface.Claimable(parts.data(), parts.size());
}

// The caller holds the surface's mutex. It fails if this object already has a claim, and then
// `generation` is not set.
bool SurfaceArea::TryClaim(Surface& surface, const std::vector<Part>& parts, uint64_t& generation) {
  if (m_pSurface || !Free(surface, parts, generation)) return false;
  m_pSurface = &surface;
  m_nId = surface.AddClaim(parts.data(), parts.size());
  m_rcDirty = RECT{0, 0, 0, 0};
  return true;
}

// Takes the mutex itself, so the caller must have let go of it.
void SurfaceArea::WaitForChange(Surface& surface, uint64_t generation) {
  std::unique_lock<std::mutex> lock(surface.mutex);
  surface.WaitForChange(lock, generation);
}

void SurfaceArea::AddDirty(const RECT& rc) { Bound(m_rcDirty, rc); }

// Clearing the pointer first makes a second call do nothing. The changed area is reported and the
// claim dropped under one lock. The pointer does not own the surface, so something else, such as
// Canvas::keep, has to keep it alive until here.
void SurfaceArea::Release() {
  Surface* surface = std::exchange(m_pSurface, nullptr);
  if (!surface) return;
  std::lock_guard<std::mutex> lock(surface->mutex);
  surface->AddDirty(m_rcDirty);
  surface->DropClaim(m_nId);
}

namespace {

std::mutex g_desktopMutex;
std::shared_ptr<Surface> g_desktop;

// Selects each stock object as handle and pointer together, as SelectObject does. No bitmap is
// set: a DC on a view has none, and CreateCompatibleDC adds one itself.
void InitState(DC& dc) {
  auto select = [&](int stock, auto& handle, auto& ptr) {
    handle = GetStockObject(stock);
    // The object type is taken from the pointer being filled, so one lambda serves pen, brush,
    // font and palette.
    ptr = Find<typename std::decay_t<decltype(ptr)>::element_type>(handle);
  };
  select(BLACK_PEN, dc.st.hPen, dc.st.pen);
  select(WHITE_BRUSH, dc.st.hBrush, dc.st.brush);
  select(SYSTEM_FONT, dc.st.hFont, dc.st.font);
  select(DEFAULT_PALETTE, dc.st.hPalette, dc.st.palette);
}

// The bitmap every new memory DC starts with: one monochrome pixel.
std::pair<HGDIOBJ, std::shared_ptr<Bitmap>> DefaultBitmap() {
  // Built once on first use, even with several threads, and then shared by the memory DCs.
  static std::pair<HGDIOBJ, std::shared_ptr<Bitmap>> def = [] {
    auto bmp = MakeBitmap(1, 1, 1, false);
    bmp->pm.mono = true;
    bmp->m_bStock = true;
    std::shared_ptr<Bitmap> keep = bmp;
    return std::make_pair(AddObject(bmp), keep);
  }();
  return def;
}

HDC MakeViewDC(std::shared_ptr<SurfaceView> view) {
  auto dc = std::make_shared<DC>();
  dc->view = std::move(view);
  InitState(*dc);
  return AddAs<HDC>(dc);
}

}  // namespace

HDC CreateViewDC(std::shared_ptr<SurfaceView> view) {
  if (!view || !view->Current()->surface) return nullptr;
  return MakeViewDC(std::move(view));
}

// Affects later callers only: a DC made before keeps its surface through its own view.
void SetDesktopSurface(std::shared_ptr<Surface> surface) {
  std::lock_guard<std::mutex> lock(g_desktopMutex);
  g_desktop = std::move(surface);
}

std::shared_ptr<Surface> GetDesktopSurface() {
  std::lock_guard<std::mutex> lock(g_desktopMutex);
  // Also runs after a null surface was set, so callers do not get null.
  if (!g_desktop) g_desktop = std::make_shared<Surface>(1280, 1024);
  return g_desktop;
}

HDC CreateScreenDC() {
  auto surface = GetDesktopSurface();
  int width, height;
  {
    std::lock_guard<std::mutex> lock(surface->mutex);  // the size changes only under it
    width = surface->Width();
    height = surface->Height();
  }
  auto view = std::make_shared<SurfaceView>(surface);
  // The whole surface is visible and its corner is the origin. The size is not followed
  // afterwards: if the surface shrinks, Describe cuts the area to the new bounds.
  view->Set(surface, POINT{0, 0}, {RECT{0, 0, width, height}});
  return MakeViewDC(view);
}

// The reference keeps the DC alive even if another thread deletes its handle. An unknown handle
// gives an empty reference, which callers test before use.
DcRef LockDc(HDC hdc) {
  DcRef ref;
  ref.dc = Find<DC>(hdc);
  if (ref.dc) ref.guard = std::unique_lock<std::recursive_mutex>(ref.dc->lock);
  return ref;
}

std::pair<DcRef, DcRef> LockDcs(HDC a, HDC b) {
  std::pair<DcRef, DcRef> refs;
  refs.first.dc = Find<DC>(a);
  refs.second.dc = Find<DC>(b);
  // The same DC given twice is locked once and the second reference left empty, so an empty second
  // may mean "same as the first" as well as "not found".
  if (refs.first.dc == refs.second.dc) refs.second.dc.reset();
  if (refs.first.dc && refs.second.dc) {
    refs.first.guard = std::unique_lock<std::recursive_mutex>(refs.first.dc->lock, std::defer_lock);
    refs.second.guard = std::unique_lock<std::recursive_mutex>(refs.second.dc->lock, std::defer_lock);
    // Takes both locks without a deadlock when another thread passes the same two DCs in the
    // opposite order.
    std::lock(refs.first.guard, refs.second.guard);
  } else if (refs.first.dc) {
    refs.first.guard = std::unique_lock<std::recursive_mutex>(refs.first.dc->lock);
  } else if (refs.second.dc) {
    refs.second.guard = std::unique_lock<std::recursive_mutex>(refs.second.dc->lock);
  }
  return refs;
}

// ---------------------------------------------------------------------------
// Canvases.

void Canvas::Touch(const RECT& rc) {
  if (!surface) return;
  // Cut to the clip box, since nothing is drawn outside it. A rectangle that misses the box
  // becomes empty, and Bound ignores it.
  RECT r{std::max(rc.left, clipBox.left), std::max(rc.top, clipBox.top), std::min(rc.right, clipBox.right),
         std::min(rc.bottom, clipBox.bottom)};
  area.AddDirty(r);
}

namespace {

// What a DC draws onto, read without the pixels' mutex: a view's state or
// the selected bitmap, and the mutex that guards its pixels.
struct Target {
  // The two shared pointers keep alive the object that `mutex` points into, so it can still be
  // locked after the DC has moved on.
  std::shared_ptr<const SurfaceView::State> view;
  std::shared_ptr<Bitmap> bitmap;
  std::mutex* mutex = nullptr;
};

// Leaves the mutex null when there is nothing to draw on, that is for a view without a surface or
// a DC without a bitmap.
Target TargetOf(const DC& dc) {
  Target t;
  if (dc.view) {
    t.view = dc.view->Current();
    if (t.view->surface) t.mutex = &t.view->surface->mutex;
  } else if (dc.st.bitmap) {
    t.bitmap = dc.st.bitmap;
    t.mutex = &t.bitmap->mutex;
  }
  return t;
}

// With the target's mutex held: whether the DC still draws onto it. A view
// changes only under its surface's exclusive lock, so once this holds it
// keeps holding while the mutex or an area on the surface is held.
bool StillCurrent(const DC& dc, const Target& t) { return !dc.view || dc.view->Current() == t.view; }

// Fills the canvas from the target, whose mutex the caller holds.
void Describe(const DC& dc, const Target& t, Canvas& c) {
  Region clip;
  if (t.view) {
    Surface* s = t.view->surface.get();
    c.keep = t.view->surface;
    c.surface = s;
    c.surfacePm.bits = reinterpret_cast<BYTE*>(s->Pixels());
    c.surfacePm.stride = s->Pitch();
    c.surfacePm.width = s->Width();
    c.surfacePm.height = s->Height();
    c.surfacePm.bpp = 32;
    c.pm = &c.surfacePm;
    c.org = t.view->origin;
    clip = Region::FromBanded(t.view->visible);
    const RECT bounds{0, 0, s->Width(), s->Height()};
    // The costlier combination is made only when the visible area reaches past the surface, as it
    // does after the surface has shrunk.
    const RECT box = clip.Box();
    if (box.left < 0 || box.top < 0 || box.right > bounds.right || box.bottom > bounds.bottom)
      clip = Region::Combine(clip, Region(bounds), RGN_AND);
  } else {
    c.keep = t.bitmap;
    c.pm = &t.bitmap->pm;
    c.org = POINT{0, 0};
    clip = Region(RECT{0, 0, c.pm->width, c.pm->height});
  }
  if (dc.st.clip) {
    // The DC's clip is in device coordinates and the canvas in those of the surface, so a copy is
    // shifted by the origin: with origin x 100, a clip edge at 5 becomes 105. The DC's own region
    // stays as it is.
    Region user = *dc.st.clip;
    user.Offset(c.org.x, c.org.y);
    clip = Region::Combine(clip, user, RGN_AND);
  }
  c.clipBox = clip.Box();
  c.clip = clip.Rects();
}

}  // namespace

namespace {

// The parts of a surface that a described canvas may touch: its clip box,
// written (unless the canvas is only a blit's source), and the device
// rectangle `read` (if any), read.
std::vector<SurfaceAreaPart> PartsOf(const Canvas& c, bool writes, const RECT* read) {
  std::vector<SurfaceAreaPart> parts;
  if (writes && c.clipBox.left < c.clipBox.right && c.clipBox.top < c.clipBox.bottom)
    parts.push_back({c.clipBox, true});
  if (read) {
    // Sorts the edges first, so a mirrored rectangle with left greater than right is handled too.
    RECT r{std::min(read->left, read->right), std::min(read->top, read->bottom), std::max(read->left, read->right),
           std::max(read->top, read->bottom)};
    // Adds in 64 bits and clamps afterwards, so large coordinates cannot overflow.
    r = RECT{ClampCoord(int64_t(r.left) + c.org.x), ClampCoord(int64_t(r.top) + c.org.y),
             ClampCoord(int64_t(r.right) + c.org.x), ClampCoord(int64_t(r.bottom) + c.org.y)};
    // With origin (100, 50) and a surface 110 wide and 200 high, reading {-5,0,20,10} becomes
    // {95,50,120,60} and is cut to {95,50,110,60}.
    r = RECT{std::max(r.left, LONG(0)), std::max(r.top, LONG(0)), std::min(r.right, LONG(c.surfacePm.width)),
             std::min(r.bottom, LONG(c.surfacePm.height))};
    if (r.left < r.right && r.top < r.bottom) parts.push_back({r, false});
  }
  return parts;
}

}  // namespace

// Returns with the pixels reserved for the life of the canvas. A bitmap is guarded by its mutex,
// moved into `held`; a surface by a claim, with its mutex free again, so that others can draw
// elsewhere on it. With no target the canvas is left untouched.
void PrepareCanvas(DC& dc, Canvas& c, const RECT* read) {
  for (;;) {
    // The target is read before its mutex can be locked, so it has to be checked again once the
    // lock is held.
    Target t = TargetOf(dc);
    if (!t.mutex) return;
    std::unique_lock<std::mutex> lock(*t.mutex);
    if (!StillCurrent(dc, t)) continue;  // the view moved meanwhile
    Describe(dc, t, c);
    if (!t.view) {
      c.held = std::move(lock);
      return;
    }
    uint64_t generation = 0;
    if (c.area.TryClaim(*c.surface, PartsOf(c, true, read), generation)) return;
    // Busy where this call draws: once that changes, the view and the
    // surface are read afresh.
    lock.unlock();
    // Waits without the mutex, which the holder of the busy area needs to release it; `keep` holds
    // the surface meanwhile.
    SurfaceArea::WaitForChange(*c.surface, generation);
  }
}

// Prepares a destination `a` and a source `b` in one go, for calls that copy between two DCs. Two
// separate PrepareCanvas calls could each hold what the other thread's second call waits for.
void PrepareCanvases(DC& a, Canvas& ca, DC& b, Canvas& cb, const RECT* readB) {
  for (;;) {
    Target ta = TargetOf(a), tb = TargetOf(b);
    // With one target missing, just the other side is prepared, and the canvas without a target
    // stays as it was.
    if (!ta.mutex || !tb.mutex) {
      if (ta.mutex) PrepareCanvas(a, ca);
      else if (tb.mutex) PrepareCanvas(b, cb, readB);
      return;
    }
    std::unique_lock<std::mutex> la(*ta.mutex, std::defer_lock), lb;
    // The same bitmap or surface on both sides has one mutex: `la` takes it for both and `lb`
    // stays empty.
    if (ta.mutex == tb.mutex) {
      la.lock();
    } else {
      lb = std::unique_lock<std::mutex>(*tb.mutex, std::defer_lock);
      std::lock(la, lb);
    }
    if (!StillCurrent(a, ta) || !StillCurrent(b, tb)) continue;
    Describe(a, ta, ca);
    Describe(b, tb, cb);
    Surface* sa = ta.view ? ca.surface : nullptr;
    Surface* sb = tb.view ? cb.surface : nullptr;
    std::vector<SurfaceAreaPart> pa, pb;
    if (sa) pa = PartsOf(ca, true, nullptr);
    if (sb) pb = PartsOf(cb, false, readB);
    if (sa && sa == sb) {
      // One surface: one area covers what both sides touch.
      pa.insert(pa.end(), pb.begin(), pb.end());
      // The claim then belongs to `ca` alone, so `cb` may be used only while `ca` is alive.
      sb = nullptr;
    }
    // Both areas are claimed at once or not at all, so that no call holds
    // one while it waits for the other.
    uint64_t generation = 0;
    Surface* busy = nullptr;
    // The second check runs only if the first surface is free, so `generation` belongs to the
    // surface found busy.
    if (sa && !SurfaceArea::Free(*sa, pa, generation)) busy = sa;
    else if (sb && !SurfaceArea::Free(*sb, pb, generation)) busy = sb;
    if (busy) {
      // Both mutexes are let go before the wait, which locks the busy surface again itself; the
      // next round reads both targets afresh.
      la = {};
      lb = {};
      SurfaceArea::WaitForChange(*busy, generation);
      continue;
    }
    // These claims succeed because both mutexes have been held since the checks, provided the
    // canvases hold no area yet.
    if (sa) ca.area.TryClaim(*sa, pa, generation);
    if (sb) cb.area.TryClaim(*sb, pb, generation);
    if (!ta.view) ca.held = std::move(la);
    // `lb` owns nothing when both sides share one mutex; `ca.held` then guards the shared bitmap
    // for both.
    if (!tb.view && lb.owns_lock()) cb.held = std::move(lb);
    return;
  }
}

}  // namespace qor::gdi

using namespace qor::gdi;

// The argument is not used: a new memory DC starts with the stock objects and the shared one-pixel
// bitmap, so drawing has almost no room until a bitmap is selected.
HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DC>();
  InitState(*dc);
  auto def = DefaultBitmap();
  dc->st.hBitmap = def.first;
  dc->st.bitmap = def.second;
  return AddAs<HDC>(dc);
}

HDC CreateDC(LPCSTR pwszDriver, LPCSTR, LPCSTR, const void*) {
  // The display is the only device offered, and its name is compared without regard to case.
  if (!pwszDriver || strcasecmp(pwszDriver, "DISPLAY") != 0) return nullptr;
  return CreateScreenDC();
}

BOOL DeleteDC(HDC hdc) {
  // Looked up as a DC first, so that a handle to another kind of object is refused and not
  // removed.
  auto dc = Find<DC>(hdc);
  if (!dc) return FALSE;
  return RemoveObject(hdc) ? TRUE : FALSE;
}

int SaveDC(HDC hdc) {
  DcRef dc = LockDc(hdc);
  if (!dc) return 0;
  // Copies the whole state, including shared ownership of the selected objects, so they last as
  // long as the saved level. The result is the new depth: 1 for the first save, with 0 left to
  // mean failure.
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int nSavedDC) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  int n = int(dc->saved.size());
  // With three saved levels, -1 gives index 2, the newest, and 1 gives index 0, the oldest; 0
  // gives -1 and is refused.
  int index = nSavedDC < 0 ? n + nSavedDC : nSavedDC - 1;  // the level to return to, 0-based
  if (index < 0 || index >= n) return FALSE;
  dc->st = dc->saved[size_t(index)];
  // Drops the restored level as well as those above it, so the same level cannot be restored
  // twice.
  dc->saved.resize(size_t(index));
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  std::shared_ptr<Surface> screen;
  // Memory DCs and unknown handles are answered for the desktop surface. The DC's lock ends with
  // this statement, before `size` takes the surface's mutex.
  if (DcRef dc = LockDc(hdc); dc && dc->view) screen = dc->view->Current()->surface;
  if (!screen) screen = GetDesktopSurface();
  auto size = [&screen](bool wide) {
    std::lock_guard<std::mutex> lock(screen->mutex);
    return wide ? screen->Width() : screen->Height();
  };
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return size(true);
    case VERTRES: return size(false);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

// Replaces handle and pointer together and returns the old handle for the caller to select back.
// The shared pointer lets the DC go on using the object without looking the handle up again.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  DcRef dc = LockDc(hdc);
  auto obj = FindObject(h);
  if (!dc || !obj) return nullptr;
  DcState& st = dc->st;
  switch (obj->Type()) {
    case OBJ_PEN: {
      HGDIOBJ old = st.hPen;
      st.hPen = h;
      st.pen = std::static_pointer_cast<Pen>(obj);
      return old;
    }
    case OBJ_BRUSH: {
      HGDIOBJ old = st.hBrush;
      st.hBrush = h;
      st.brush = std::static_pointer_cast<Brush>(obj);
      return old;
    }
    case OBJ_FONT: {
      HGDIOBJ old = st.hFont;
      st.hFont = h;
      st.font = std::static_pointer_cast<Font>(obj);
      return old;
    }
    case OBJ_BITMAP: {
      if (dc->view) return nullptr;  // only memory DCs take bitmaps
      HGDIOBJ old = st.hBitmap;
      st.hBitmap = h;
      st.bitmap = std::static_pointer_cast<Bitmap>(obj);
      return old;
    }
    case OBJ_REGION: {
      // The region is copied, so later changes to the object do not move the clip. The result is
      // the region's complexity code in the form of a handle, not an object to select back.
      Region r = std::static_pointer_cast<RegionObject>(obj)->region;
      st.clip = r;
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r.Complexity()));
    }
    default: return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DcRef dc = LockDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->st.hPen;
    case OBJ_BRUSH: return dc->st.hBrush;
    case OBJ_FONT: return dc->st.hFont;
    case OBJ_BITMAP: return dc->st.hBitmap;
    case OBJ_PAL: return dc->st.hPalette;
    default: return nullptr;
  }
}

namespace {

// Runs `f` on the DC's state under its lock, or returns `fail` for an unknown handle. The type of
// `fail` is also the result type. The getters and setters below are built on it.
template <class T, class F>
T Exchange(HDC hdc, T fail, F&& f) {
  DcRef dc = LockDc(hdc);
  if (!dc) return fail;
  return f(dc->st);
}

BOOL SetOrigin(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT lppt, bool offset) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  POINT& p = dc->st.*field;
  // The old origin is handed out before it is replaced; a null pointer means the caller does not
  // want it.
  if (lppt) *lppt = p;
  if (offset) {
    // The sum is formed in 64 bits and then clamped, so repeated offsets stop at the limit and do
    // not wrap round.
    p = POINT{ClampCoord(int64_t(p.x) + x), ClampCoord(int64_t(p.y) + y)};
  } else {
    p = POINT{ClampCoord(x), ClampCoord(y)};
  }
  return TRUE;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return Exchange(hdc, CLR_INVALID, [&](DcState& s) { return std::exchange(s.text, color); });
}
COLORREF GetTextColor(HDC hdc) {
  return Exchange(hdc, CLR_INVALID, [](DcState& s) { return s.text; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return Exchange(hdc, CLR_INVALID, [&](DcState& s) { return std::exchange(s.bk, color); });
}
COLORREF GetBkColor(HDC hdc) {
  return Exchange(hdc, CLR_INVALID, [](DcState& s) { return s.bk; });
}
int SetBkMode(HDC hdc, int mode) {
  // Rejected before the DC is touched, so a bad mode leaves the state as it was; 0 is not a valid
  // mode and can stand for failure.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return Exchange(hdc, 0, [&](DcState& s) { return std::exchange(s.bkMode, mode); });
}
int GetBkMode(HDC hdc) {
  return Exchange(hdc, 0, [](DcState& s) { return s.bkMode; });
}
int SetROP2(HDC hdc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return Exchange(hdc, 0, [&](DcState& s) { return std::exchange(s.rop2, rop2); });
}
int GetROP2(HDC hdc) {
  return Exchange(hdc, 0, [](DcState& s) { return s.rop2; });
}
int SetStretchBltMode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return Exchange(hdc, 0, [&](DcState& s) { return std::exchange(s.stretch, mode); });
}
int GetStretchBltMode(HDC hdc) {
  return Exchange(hdc, 0, [](DcState& s) { return s.stretch; });
}
int SetPolyFillMode(HDC hdc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return Exchange(hdc, 0, [&](DcState& s) { return std::exchange(s.polyFill, mode); });
}
int GetPolyFillMode(HDC hdc) {
  return Exchange(hdc, 0, [](DcState& s) { return s.polyFill; });
}
UINT SetTextAlign(HDC hdc, UINT align) {
  return Exchange(hdc, GDI_ERROR, [&](DcState& s) { return std::exchange(s.align, align); });
}
UINT GetTextAlign(HDC hdc) {
  return Exchange(hdc, GDI_ERROR, [](DcState& s) { return s.align; });
}
int SetMapMode(HDC hdc, int iMode) {
  // Only the text mapping (one logical unit per pixel) is used by the system.
  if (iMode != MM_TEXT) return 0;
  return Exchange(hdc, 0, [&](DcState& s) { return std::exchange(s.mapMode, iMode); });
}
int GetMapMode(HDC hdc) {
  return Exchange(hdc, 0, [](DcState& s) { return s.mapMode; });
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetOrigin(hdc, &DcState::vpOrg, x, y, lppt, false);
}
BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetOrigin(hdc, &DcState::vpOrg, x, y, lppt, true);
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) { return SetOrigin(hdc, &DcState::winOrg, x, y, lppt, false); }
BOOL OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetOrigin(hdc, &DcState::winOrg, x, y, lppt, true);
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetOrigin(hdc, &DcState::brushOrg, x, y, lppt, false);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt) {
  return Exchange(hdc, FALSE, [&](DcState& s) {
    if (lppt) *lppt = s.vpOrg;
    return TRUE;
  });
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppt) {
  return Exchange(hdc, FALSE, [&](DcState& s) {
    if (lppt) *lppt = s.winOrg;
    return TRUE;
  });
}

BOOL LPtoDP(HDC hdc, LPPOINT lppt, int c) {
  DcRef dc = LockDc(hdc);
  // A null array is accepted only when there is nothing to convert; a count of zero or less
  // succeeds and changes nothing.
  if (!dc || (!lppt && c > 0)) return FALSE;
  for (int i = 0; i < c; ++i) lppt[i] = dc->ToDevice(lppt[i].x, lppt[i].y);
  return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT lppt, int c) {
  DcRef dc = LockDc(hdc);
  if (!dc || (!lppt && c > 0)) return FALSE;
  for (int i = 0; i < c; ++i) {
    // Logical is device plus window origin minus viewport origin: with origins 10 and 30, device x
    // 25 gives 5.
    lppt[i].x += dc->st.winOrg.x - dc->st.vpOrg.x;
    lppt[i].y += dc->st.winOrg.y - dc->st.vpOrg.y;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Clipping. The DC's clip region is kept in device coordinates; rectangles
// given to the clip functions are logical.

namespace {

// The corners are sorted after conversion, so a rectangle given right to left or bottom to top
// covers the same area.
RECT DeviceRect(const DC& dc, int left, int top, int right, int bottom) {
  POINT a = dc.ToDevice(left, top), b = dc.ToDevice(right, bottom);
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The area the DC can draw on, in device coordinates, without a clip region.
Region DrawableArea(DC& dc) {
  if (dc.view) {
    auto state = dc.view->Current();
    Region r = Region::FromBanded(state->visible);
    // The view's rectangles are in surface coordinates and the clip in device ones, so the origin
    // is taken off: with origin x 100, an edge at 105 becomes 5. Describe shifts the other way.
    r.Offset(-state->origin.x, -state->origin.y);
    return r;
  }
  if (!dc.st.bitmap) return Region();
  return Region(RECT{0, 0, dc.st.bitmap->pm.width, dc.st.bitmap->pm.height});
}

Region EffectiveClip(DC& dc) {
  Region area = DrawableArea(dc);
  // No clip region means no limit beyond the drawable area, while an empty one means that nothing
  // can be drawn.
  return dc.st.clip ? Region::Combine(area, *dc.st.clip, RGN_AND) : area;
}

int ClipResult(DC& dc) { return EffectiveClip(dc).Complexity(); }

}  // namespace

int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  DcRef dc = LockDc(hdc);
  if (!dc) return ERROR;
  if (!hrgn) {
    // A null region removes the clip, which makes sense for RGN_COPY alone; combining with it is
    // an error and changes nothing.
    if (mode != RGN_COPY) return ERROR;
    dc->st.clip.reset();
    return ClipResult(*dc);
  }
  auto rgn = Find<RegionObject>(hrgn);
  if (!rgn) return ERROR;
  if (mode == RGN_COPY || !dc->st.clip) {
    if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR || mode == RGN_XOR) {
      Region base = dc->st.clip ? *dc->st.clip : DrawableArea(*dc);
      dc->st.clip = mode == RGN_COPY ? rgn->region : Region::Combine(base, rgn->region, mode);
    } else {
      // Without a clip region the drawable area stands in for it: on a 100 x 100 bitmap, RGN_DIFF
      // with {0,0,50,100} leaves {50,0,100,100}.
      dc->st.clip = Region::Combine(DrawableArea(*dc), rgn->region, mode);
    }
  } else {
    dc->st.clip = Region::Combine(*dc->st.clip, rgn->region, mode);
  }
  return ClipResult(*dc);
}

int SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DcRef dc = LockDc(hdc);
  if (!dc) return ERROR;
  Region r(DeviceRect(*dc, left, top, right, bottom));
  dc->st.clip =
      dc->st.clip ? Region::Combine(*dc->st.clip, r, RGN_AND) : Region::Combine(DrawableArea(*dc), r, RGN_AND);
  return ClipResult(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DcRef dc = LockDc(hdc);
  if (!dc) return ERROR;
  Region r(DeviceRect(*dc, left, top, right, bottom));
  // Starts from the drawable area if no clip is set, as there must be something to cut the
  // rectangle out of.
  dc->st.clip = Region::Combine(dc->st.clip ? *dc->st.clip : DrawableArea(*dc), r, RGN_DIFF);
  return ClipResult(*dc);
}

int OffsetClipRgn(HDC hdc, int x, int y) {
  DcRef dc = LockDc(hdc);
  if (!dc) return ERROR;
  // Without a clip region nothing moves, and the call still reports the complexity of the drawable
  // area.
  if (dc->st.clip) dc->st.clip->Offset(x, y);
  return ClipResult(*dc);
}

int GetClipBox(HDC hdc, LPRECT lprect) {
  DcRef dc = LockDc(hdc);
  if (!dc || !lprect) return ERROR;
  Region r = EffectiveClip(*dc);
  RECT box = r.Box();
  // Turns device coordinates into logical ones by the same shift as DPtoLP. An empty region gives
  // plain zeros, without the shift.
  POINT shift{dc->st.winOrg.x - dc->st.vpOrg.x, dc->st.winOrg.y - dc->st.vpOrg.y};
  *lprect = r.Empty() ? RECT{0, 0, 0, 0}
                      : RECT{box.left + shift.x, box.top + shift.y, box.right + shift.x, box.bottom + shift.y};
  return r.Complexity();
}

// Returns 1 with a copy of the clip in device coordinates, 0 if none is set, in which case `hrgn`
// keeps its content, and -1 for a bad handle.
int GetClipRgn(HDC hdc, HRGN hrgn) {
  DcRef dc = LockDc(hdc);
  auto rgn = Find<RegionObject>(hrgn);
  if (!dc || !rgn) return -1;
  if (!dc->st.clip) return 0;
  rgn->region = *dc->st.clip;
  return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  POINT p = dc->ToDevice(x, y);
  return EffectiveClip(*dc).Contains(p.x, p.y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* lprect) {
  DcRef dc = LockDc(hdc);
  if (!dc || !lprect) return FALSE;
  // Tests the exact region and not its bounding box, so a rectangle lying wholly in a gap between
  // clip parts is not visible.
  return EffectiveClip(*dc).Intersects(DeviceRect(*dc, lprect->left, lprect->top, lprect->right, lprect->bottom))
             ? TRUE
             : FALSE;
}
