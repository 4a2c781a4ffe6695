// Window classes, creation and destruction, the tree and window geometry.
#include "ui/Internal.h"
#include "ui/Controls.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/System.h"

#include "display/Backend.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace qor::ui::detail {

// The shared window state: windows, classes, top-level order and device contexts. T().lock guards
// it and is recursive, because functions here call one another with it held, as SetClassLongPtr
// does with GetClassLongPtr.
Tree& T() {
  static Tree* tree = new Tree;  // lives to the end: windows may outlive static destruction
  return *tree;
}

// Returns a borrowed pointer. The map owns the window and SendNcDestroy erases it, so code that
// lets go of the lock or sends a message looks the handle up again afterwards instead of keeping
// the pointer.
Window* Find(HWND hwnd) {
  auto& windows = T().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

Window* TopLevelOf(Window* w) {
  while (w && w->parent) w = Find(w->parent);
  return w;
}

// A child's rect is relative to its parent's client area, and client is relative to its own
// window's corner, so each level adds both. A child at left 10 in a top-level window whose client
// starts at 4 gets x = 14; a top-level window itself gets 0, 0.
POINT WindowOriginOnTop(const Window* w) {
  POINT p{0, 0};
  while (w && w->parent) {
    const Window* parent = Find(w->parent);
    if (!parent) break;
    p.x += w->rect.left + parent->client.left;
    p.y += w->rect.top + parent->client.top;
    w = parent;
  }
  return p;
}

// A top-level window's rect is in screen coordinates, so adding its corner finishes the
// conversion.
POINT WindowOriginOnScreen(const Window* w) {
  POINT p = WindowOriginOnTop(w);
  const Window* top = TopLevelOf(const_cast<Window*>(w));
  if (top) {
    p.x += top->rect.left;
    p.y += top->rect.top;
  }
  return p;
}

// A hidden or minimised ancestor hides everything below it, so the whole chain is checked. A null
// window runs through the loop untouched and answers true, so callers test for null first.
bool IsReallyVisible(const Window* w) {
  for (; w; w = w->parent ? Find(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) return false;
  }
  return true;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The result is built completely before it is assigned, so out may be the same object as a or b.
// Rectangles that merely touch do not intersect: 0 to 10 and 10 to 20 give left 10 and right 10,
// which is empty, and out becomes all zeros.
bool Intersect(RECT& out, const RECT& a, const RECT& b) {
  out =
      RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (Empty(out)) {
    out = RECT{0, 0, 0, 0};
    return false;
  }
  return true;
}

void Offset(RECT& r, LONG dx, LONG dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

// Splits each rectangle around the cut into up to four pieces that do not overlap: full-width
// strips above and below, then the sides between them. Cutting {20,30,60,70} from {0,0,100,100}
// leaves {0,0,100,30}, {0,70,100,100}, {0,30,20,70} and {60,30,100,70}. A rectangle that is wholly
// covered leaves nothing.
void Subtract(std::vector<RECT>& rects, const RECT& cut) {
  if (Empty(cut)) return;
  std::vector<RECT> out;
  out.reserve(rects.size() + 4);
  for (const RECT& r : rects) {
    RECT i;
    if (!Intersect(i, r, cut)) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
  }
  rects = std::move(out);
}

RECT Bounds(const std::vector<RECT>& rects) {
  RECT b{0, 0, 0, 0};
  // The flag keeps the initial zero rectangle out of the union, which would otherwise stretch the
  // bounds to the origin. With no non-empty rectangle the result stays all zeros.
  bool first = true;
  for (const RECT& r : rects) {
    if (Empty(r)) continue;
    if (first) {
      b = r;
      first = false;
    } else {
      b.left = std::min(b.left, r.left);
      b.top = std::min(b.top, r.top);
      b.right = std::max(b.right, r.right);
      b.bottom = std::max(b.bottom, r.bottom);
    }
  }
  return b;
}

namespace {

// The window's rectangle in its top-level window's coordinates.
RECT RectOnTop(const Window* w) {
  POINT o = WindowOriginOnTop(w);
  return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

RECT ClientOnTop(const Window* w) {
  POINT o = WindowOriginOnTop(w);
  RECT c = w->client;
  Offset(c, o.x, o.y);
  return c;
}

}  // namespace

// Computes what shows of a window, as disjoint rectangles in its top-level window's coordinates.
// It starts from one rectangle, narrows it to each ancestor's client area and then cuts out the
// windows lying above. Other top-level windows are not considered here; VisibleScreenRects takes
// those away.
std::vector<RECT> VisibleRects(const Window* w, bool wholeWindow, bool clipChildren) {
  if (!IsReallyVisible(w)) return {};
  RECT area = wholeWindow ? RectOnTop(w) : ClientOnTop(w);
  // Inside every ancestor's client area.
  for (const Window* a = w->parent ? Find(w->parent) : nullptr; a; a = a->parent ? Find(a->parent) : nullptr) {
    if (!Intersect(area, area, ClientOnTop(a))) return {};
  }
  // A window's answer to WM_NCCALCSIZE may reach outside the window, since RecalcClient only keeps
  // the edges in order, so a top-level window's area is cut to its own rectangle.
  if (!w->parent) {
    RECT whole = RectOnTop(w);
    if (!Intersect(area, area, whole)) return {};
  }
  std::vector<RECT> rects{area};
  // Siblings above, for the window and each ancestor that clips its siblings.
  for (const Window* c = w; c && c->parent; c = Find(c->parent)) {
    if (!(c->style & WS_CLIPSIBLINGS)) continue;
    const Window* parent = Find(c->parent);
    // Sibling lists run from top to bottom, so the windows before c are the ones above it and the
    // walk stops on reaching c.
    for (HWND s : parent->children) {
      if (s == c->hwnd) break;
      const Window* sib = Find(s);
      if (sib && (sib->style & WS_VISIBLE)) Subtract(rects, RectOnTop(sib));
    }
  }
  if (clipChildren) {
    for (HWND h : w->children) {
      const Window* child = Find(h);
      if (child && (child->style & WS_VISIBLE)) Subtract(rects, RectOnTop(child));
    }
  }
  return rects;
}

// The part of the client area that can be seen on the desktop. The rectangles are shifted to
// screen coordinates before the cuts, because the rect of a top-level window is a screen
// rectangle. w must not be null.
std::vector<RECT> VisibleScreenRects(const Window* w) {
  std::vector<RECT> rects = VisibleRects(w, false, (w->style & WS_CLIPCHILDREN) != 0);
  const Window* top = TopLevelOf(const_cast<Window*>(w));
  if (!top) return {};
  for (RECT& r : rects) Offset(r, top->rect.left, top->rect.top);
  for (HWND h : T().topLevels) {
    if (h == top->hwnd) break;
    const Window* above = Find(h);
    if (above && IsReallyVisible(above)) Subtract(rects, above->rect);
  }
  return rects;
}

// Works out where a device context draws now: the surface, the origin on it and the visible
// rectangles. A context whose window is gone keeps the surface it had and gets an empty list of
// visible rectangles.
ViewPlace PlaceOf(const DcRecord& dc, std::shared_ptr<qor::gdi::Surface> current) {
  Window* w = Find(dc.hwnd);
  if (!w) return ViewPlace{std::move(current), POINT{0, 0}, {}};
  std::vector<RECT> rects = VisibleRects(w, dc.wholeWindow, dc.clipChildren);
  POINT origin = WindowOriginOnTop(w);
  if (!dc.wholeWindow) {
    origin.x += w->client.left;
    origin.y += w->client.top;
  }
  if (dc.paint) {
    std::vector<RECT> clipped;
    // paintClip is in client coordinates. Each of its rectangles is moved to surface coordinates
    // and crossed with each visible one, so painting stays within both the update region and what
    // shows.
    for (RECT p : dc.paintClip) {
      Offset(p, origin.x, origin.y);
      for (const RECT& r : rects) {
        RECT i;
        if (Intersect(i, p, r)) clipped.push_back(i);
      }
    }
    rects = std::move(clipped);
  }
  // The surface, origin and visible area change together: a window moved to
  // another parent draws onto its new top-level window's surface.
  Window* top = TopLevelOf(w);
  return ViewPlace{top && top->surface ? top->surface : std::move(current), origin, std::move(rects)};
}

// The current surface goes in as the fallback, so the view still has one when the window is gone
// or its top-level window has no surface yet.
void RefreshViewsOf(HDC hdc) {
  auto it = T().dcs.find(hdc);
  if (it == T().dcs.end()) return;
  DcRecord& dc = it->second;
  ViewPlace place = PlaceOf(dc, dc.view->Current()->surface);
  dc.view->Set(std::move(place.surface), place.origin, place.visible);
}

// Open device contexts hold a computed clip and origin, so this runs after a change to geometry,
// order, visibility or parent. Leaving it out would let a context go on drawing by the old layout.
// Callers hold T().lock.
void RefreshViews() {
  for (auto& [hdc, record] : T().dcs) RefreshViewsOf(hdc);
}

}  // namespace qor::ui::detail

using namespace qor::ui::detail;

namespace {

// Both hooks are read without T().lock, hence the atomics. Null means nothing is plugged in, and
// the readers then make do with this process's windows and the classes already known.
std::atomic<qor::ui::ForeignWindows*> g_foreign{nullptr};
std::atomic<qor::ui::ClassRegistrar> g_classRegistrar{nullptr};

bool SameName(const std::string& a, LPCSTR b) { return b && strcasecmp(a.c_str(), b) == 0; }

// By the Win32 convention a class name pointer below 0x10000 is an atom and must not be read as a
// string. Null passes this test too, so FindClass rejects null before asking.
bool IsAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Names compare without regard to case. The shared pointer lets windows keep their class alive
// after it has left the list.
std::shared_ptr<WindowClass> FindClass(LPCSTR name) {
  if (!name) return nullptr;
  for (auto& c : T().classes) {
    if (IsAtom(name) ? c->atom == reinterpret_cast<uintptr_t>(name) : SameName(c->name, name)) return c;
  }
  return nullptr;
}

// Asks the control library for a class nobody has registered. A class it
// registers may itself be looked up meanwhile: that lookup does not ask again.
void RegisterOnDemand(LPCSTR name) {
  static thread_local bool asking = false;
  auto registrar = g_classRegistrar.load();
  if (!registrar || !name || asking) return;
  {
    // The lookup holds the lock in a scope of its own, so this function has let go of it when the
    // registrar runs. The flag is per thread, so another thread can still ask for a class
    // meanwhile.
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (FindClass(name)) return;
  }
  asking = true;
  registrar(name);
  asking = false;
}

// Which list a window is in follows from its parent field. A window must therefore leave its old
// list before parent changes, and its parent must still be in the map.
std::vector<HWND>& SiblingList(Window* w) {
  if (w->parent) return Find(w->parent)->children;
  return T().topLevels;
}

// Places the window in its sibling list: topmost windows stay above the rest.
void PlaceInZOrder(Window* w, HWND after) {
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
  if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
  if (after == HWND_NOTOPMOST) w->exStyle &= ~DWORD(WS_EX_TOPMOST);
  // The topmost bit has an effect for top-level windows alone; a child with the bit is ordered
  // like its siblings.
  const bool topmost = !w->parent && (w->exStyle & WS_EX_TOPMOST);
  auto firstNonTopmost = [&] {
    return std::find_if(list.begin(), list.end(), [](HWND h) {
      Window* s = Find(h);
      return !(s && !s->parent && (s->exStyle & WS_EX_TOPMOST));
    });
  };
  if (after == HWND_BOTTOM) {
    list.push_back(w->hwnd);
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    // The front of the list is the top. An ordinary top-level window raised to the top stops just
    // below the topmost group, while a topmost window or a child goes to the very front.
    list.insert(topmost || w->parent ? list.begin() : firstNonTopmost(), w->hwnd);
  } else {
    // The window goes directly below the given one: with A, B, C, moving C after A gives A, C, B.
    // If that handle is not in the list, the window goes to the front.
    auto it = std::find(list.begin(), list.end(), after);
    list.insert(it == list.end() ? list.begin() : it + 1, w->hwnd);
  }
}

// Widths of the non-client parts on each side, shared by AdjustWindowRectEx and DefaultClient so
// that the two stay inverse to each other. A captioned window with a sizing frame gets 4 on the
// left, right and bottom and 4 + 19 = 23 on top; a vertical scroll bar raises the right side to
// 20.
RECT NonClientInsets(DWORD style, DWORD exStyle) {
  RECT in{0, 0, 0, 0};
  auto add = [&](int n) {
    in.left += n;
    in.top += n;
    in.right += n;
    in.bottom += n;
  };
  // One frame kind counts, the widest first. WS_CAPTION is made of the WS_BORDER and WS_DLGFRAME
  // bits together, so the tests compare the masked value instead of checking for a single set bit.
  if (style & WS_THICKFRAME) add(GetSystemMetrics(SM_CXFRAME));
  else if ((style & WS_CAPTION) == WS_DLGFRAME || (style & WS_CAPTION) == WS_CAPTION || (exStyle & WS_EX_DLGMODALFRAME))
    add(GetSystemMetrics(SM_CXDLGFRAME));
  else if (style & WS_BORDER) add(GetSystemMetrics(SM_CXBORDER));
  if (exStyle & WS_EX_CLIENTEDGE) add(GetSystemMetrics(SM_CXEDGE));
  if (exStyle & WS_EX_STATICEDGE) add(GetSystemMetrics(SM_CXBORDER));
  if ((style & WS_CAPTION) == WS_CAPTION) in.top += (exStyle & WS_EX_TOOLWINDOW) ? 15 : GetSystemMetrics(SM_CYCAPTION);
  if (style & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return in;
}

// Asks the window for its client area and stores it.
void RecalcClient(HWND hwnd) {
  // Works in three steps: read the size under the lock, send WM_NCCALCSIZE without it, then store
  // the answer. The handler is window code that may call back into this layer or destroy the
  // window, so the window is looked up again before storing.
  NCCALCSIZE_PARAMS params{};
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return;
    params.rgrc[0] = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  Send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params));
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  if (Window* w = Find(hwnd)) {
    RECT c = params.rgrc[0];
    // An answer whose right or bottom lies before its left or top becomes an empty client area, so
    // widths and heights are never negative.
    c.right = std::max(c.left, c.right);
    c.bottom = std::max(c.top, c.bottom);
    w->client = c;
  }
}

// Window geometry is kept within this distance of the origin, so that sums
// of positions and sizes never overflow.
constexpr int kGeometryLimit = 1 << 27;
int ClampGeometry(int64_t v) { return int(std::clamp<int64_t>(v, -kGeometryLimit, kGeometryLimit)); }
// A negative size becomes 0. Position and size are limited separately, so the largest edge is 2^27
// + 2^27 = 2^28, which leaves an int plenty of room for further sums.
RECT GeometryRect(int x, int y, int cx, int cy) {
  x = ClampGeometry(x);
  y = ClampGeometry(y);
  return RECT{x, y, x + std::clamp(cx, 0, kGeometryLimit), y + std::clamp(cy, 0, kGeometryLimit)};
}

// A top-level window's pixels cover at most this many times the virtual
// screen each way; what lies beyond can never be seen and is not kept.
constexpr int kSurfaceScreens = 2;

// Child windows own no surface and draw on that of their top-level window. A window of zero size
// still gets one pixel each way. On a virtual screen 1920 wide, a window 5000 wide gets a surface
// of 3840.
void ResizeSurface(Window* w) {
  if (w->parent) return;
  const RECT screen = qor::display::VirtualScreen(qor::display::CurrentBackend().Monitors());
  const LONG maxX = std::max<LONG>(1, kSurfaceScreens * (screen.right - screen.left));
  const LONG maxY = std::max<LONG>(1, kSurfaceScreens * (screen.bottom - screen.top));
  const int cx = std::clamp<LONG>(w->rect.right - w->rect.left, 1, maxX);
  const int cy = std::clamp<LONG>(w->rect.bottom - w->rect.top, 1, maxY);
  if (!w->surface) {
    w->surface = std::make_shared<qor::gdi::Surface>(cx, cy);
  } else if (w->surface->Width() != cx || w->surface->Height() != cy) {
    // Device contexts may draw from other threads, so the pixels are replaced under the surface's
    // exclusive lock.
    auto guard = w->surface->LockExclusive();
    w->surface->Resize(cx, cy);
  }
}

// Marks what a window covered in its parent (or nothing, for a top-level
// window: the desktop is composed afresh) as needing paint.
void ExposeUnder(Window* w) {
  if (!w->parent) return;
  Window* parent = Find(w->parent);
  if (!parent) return;
  // A child's rect is already in the parent's client coordinates and goes in unchanged. Callers
  // that move or reparent a window do this first, while rect still names the place being left.
  RECT r = w->rect;
  AddUpdate(parent, r, true, true);
}

struct EnumState {
  WNDENUMPROC proc;
  LPARAM lParam;
};

// Lists all descendants, each window before its own children and siblings from the top down. It
// collects handles rather than pointers, because the callers go on to use them after windows may
// have gone.
void CollectChildren(Window* w, std::vector<HWND>& out) {
  for (HWND h : w->children) {
    out.push_back(h);
    if (Window* c = Find(h)) CollectChildren(c, out);
  }
}

// WM_DESTROY goes to the parent first and then down the tree. The child list is copied after the
// parent's handler has run, so children that handler destroyed are not visited, and later handlers
// can change the real list without disturbing the loop.
void SendDestroy(HWND hwnd) {
  Send(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (Window* w = Find(hwnd)) children = w->children;
  }
  for (HWND c : children) SendDestroy(c);
}

// WM_NCDESTROY runs the other way, children first, and each window leaves the tree right after its
// own message. A child's parent is thus still in the map when SiblingList looks it up.
void SendNcDestroy(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (Window* w = Find(hwnd)) children = w->children;
  }
  for (HWND c : children) SendNcDestroy(c);
  Send(hwnd, WM_NCDESTROY, 0, 0);
  std::shared_ptr<Window> gone;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    auto it = T().windows.find(hwnd);
    if (it == T().windows.end()) return;
    // This reference keeps the object alive past the erase, which SiblingList above all needs
    // undone parent data for, and lets it end after the lock is released.
    gone = it->second;
    auto& list = SiblingList(gone.get());
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    T().windows.erase(it);
    // Contexts still open on the window find it gone and end up with nothing visible.
    RefreshViews();
  }
  DropWindowFromQueues(hwnd);
}

}  // namespace

namespace qor::ui {
void SetForeignWindows(ForeignWindows* foreign) { g_foreign = foreign; }
ForeignWindows* ForeignSeam() { return g_foreign.load(); }
// A handle with bits set above the low 32 is passed to the plugged-in ForeignWindows. For other
// handles, or with none plugged in, the result is null and callers turn to their own tree.
ForeignWindows* Foreign(HWND hwnd) {
  return (reinterpret_cast<uintptr_t>(hwnd) >> 32) != 0 ? g_foreign.load() : nullptr;
}
void SetClassRegistrar(ClassRegistrar registrar) { g_classRegistrar = registrar; }
}  // namespace qor::ui

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !wc->lpfnWndProc) {
    SetLastError(87);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  // A second registration of the same name fails unless the existing class is built in, in which
  // case the new class takes its place in the list.
  if (auto existing = FindClass(wc->lpszClassName)) {
    if (!existing->builtIn) {
      SetLastError(1410);  // class already exists
      return 0;
    }
    // Windows made of the built-in class keep it; new ones get this one.
    auto& list = T().classes;
    list.erase(std::remove(list.begin(), list.end(), existing), list.end());
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  static ATOM nextAtom = 0xC000;
  // Atoms are numbered under the lock from 0xC000, below the 0x10000 bound that IsAtom tests, so
  // one can be passed in place of a class name.
  c->atom = nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->cbWndExtra = std::max(0, wc->cbWndExtra);
  c->hInstance = wc->hInstance;
  c->hIcon = wc->hIcon;
  c->hCursor = wc->hCursor;
  c->hbrBackground = wc->hbrBackground;
  c->hIconSm = wc->hIconSm;
  T().classes.push_back(c);
  return c->atom;
}

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc) return 0;
  WNDCLASSEX ex{sizeof(WNDCLASSEX), wc->style,   wc->lpfnWndProc,   wc->cbClsExtra,   wc->cbWndExtra,    wc->hInstance,
                wc->hIcon,          wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassEx(&ex);
}
ATOM RegisterClassA(const WNDCLASS* wc) { return RegisterClass(wc); }

BOOL UnregisterClass(LPCSTR name, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  auto c = FindClass(name);
  if (!c) return FALSE;
  // Compares class objects, not names, so windows still made of a built-in class that was replaced
  // do not keep the replacement from being removed.
  for (auto& [h, w] : T().windows)
    if (w->cls == c) return FALSE;  // still in use
  auto& list = T().classes;
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR name, WNDCLASS* out) {
  if (!IsAtom(name)) RegisterOnDemand(name);
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  auto c = FindClass(name);
  // The name handed out points into the registered class's own string, so it is good only as long
  // as that class exists.
  if (!c || !out) return FALSE;
  *out = WNDCLASS{c->style,   c->proc,          0,       c->cbWndExtra,  c->hInstance, c->hIcon,
                  c->hCursor, c->hbrBackground, nullptr, c->name.c_str()};
  return TRUE;
}

namespace {
// Copies text into a caller's buffer of max bytes; the length copied.
int CopyOut(const std::string& text, LPSTR buffer, int max) {
  // The terminator counts against max: "Button" with max 4 copies "But" and returns 3.
  if (!buffer || max <= 0) return 0;
  int n = std::min<int>(max - 1, int(text.size()));
  std::memcpy(buffer, text.data(), size_t(n));
  buffer[n] = 0;
  return n;
}
}  // namespace

int GetClassName(HWND hwnd, LPSTR buffer, int max) {
  if (auto* f = qor::ui::Foreign(hwnd)) {
    qor::ui::ForeignWindow info;
    return f->Describe(hwnd, &info) ? CopyOut(info.className, buffer, max) : 0;
  }
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w || !buffer || max <= 0) return 0;
  int n = std::min<int>(max - 1, int(w->cls->name.size()));
  std::memcpy(buffer, w->cls->name.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GCL_STYLE: return w->cls->style;
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->hCursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->hbrBackground);
  }
  return 0;
}

// The change is made on the class object that its windows share, so it affects all of them. The
// old value is read first for the return; an index without a case changes nothing and answers 0.
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return 0;
  ULONG_PTR old = GetClassLongPtr(hwnd, index);
  switch (index) {
    case GCL_STYLE: w->cls->style = UINT(value); break;
    case GCLP_HCURSOR: w->cls->hCursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HBRBACKGROUND: w->cls->hbrBackground = reinterpret_cast<HBRUSH>(value); break;
  }
  return old;
}

// Creation has two halves. Under the lock the window is built and put in the tree; after that,
// without the lock, come the CBT hook, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE and WM_MOVE,
// and finally the showing. Handlers can already use the handle from the first message on, and can
// also destroy the window, which is why it is checked again between steps.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                    HWND hwndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID param) {
  auto queue = CurrentQueue();
  HWND hwnd;
  CREATESTRUCT cs{param, hInstance, hMenu, hwndParent, cy, cx, y, x, LONG(style), windowName, className, exStyle};
  if (!IsAtom(className)) RegisterOnDemand(className);
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    auto cls = FindClass(className);
    if (!cls && RegisterBuiltInClass(className)) cls = FindClass(className);
    if (!cls) {
      SetLastError(1407);  // class not found
      return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    // The desktop given as parent counts as no parent, so a WS_CHILD window cannot be made
    // directly on it.
    Window* parent = hwndParent && hwndParent != GetDesktopWindow() ? Find(hwndParent) : nullptr;
    if (child && !parent) {
      SetLastError(1406);  // a child needs a parent
      return nullptr;
    }
    if (parent && parent->closing) {
      SetLastError(1400);  // the parent is being destroyed
      return nullptr;
    }
    auto w = std::make_shared<Window>();
    hwnd = reinterpret_cast<HWND>(T().nextHandle);
    T().nextHandle += 4;
    w->hwnd = hwnd;
    w->cls = cls;
    // The visible bit is held back until ShowWindow at the end sets it. Creation thus runs hidden,
    // and ShowWindow sees a real change and sends WM_SHOWWINDOW.
    w->style = style & ~DWORD(WS_VISIBLE);
    w->exStyle = exStyle;
    if (!child && (style & WS_CAPTION) == WS_CAPTION) w->style |= WS_CLIPSIBLINGS;
    w->proc = cls->proc;
    w->hInstance = hInstance;
    w->extra.assign(size_t(cls->cbWndExtra), 0);
    w->queue = queue;
    w->threadId = queue->threadId;
    if (child) {
      w->parent = parent->hwnd;
      // For a child the menu argument carries its control id, which GetDlgItem searches for.
      w->id = reinterpret_cast<LONG_PTR>(hMenu);
    } else if (parent) {
      // A window that is not a child gets an owner instead of a parent, and naming a control as
      // parent makes the control's top-level window the owner.
      w->owner = TopLevelOf(parent)->hwnd;
    }
    if (!child) {
      auto monitors = qor::display::CurrentBackend().Monitors();
      const RECT work = monitors.front().rcWork;
      // CW_USEDEFAULT in x replaces y as well. Windows cascade by 26 pixels and start over after
      // eight: with three top-level windows already there, the new one sits 78 pixels in from the
      // work area's corner.
      if (x == CW_USEDEFAULT) {
        const int n = int(T().topLevels.size() % 8);
        x = work.left + 26 * n;
        y = work.top + 26 * n;
      }
      // The default size is three quarters of the work area: 1920 by 1040 gives 1440 by 780.
      if (cx == CW_USEDEFAULT) {
        cx = (work.right - work.left) * 3 / 4;
        cy = (work.bottom - work.top) * 3 / 4;
      }
    } else {
      if (x == CW_USEDEFAULT) x = y = 0;
      if (cx == CW_USEDEFAULT) cx = cy = 0;
    }
    // The resolved values go back into the structure, so the hook and the create messages see real
    // numbers in place of CW_USEDEFAULT.
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    w->rect = GeometryRect(x, y, cx, cy);
    // Until RecalcClient asks the window, the whole window counts as client area, so messages sent
    // before that find a usable rectangle.
    w->client = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    T().windows.emplace(hwnd, w);
    // A new child goes below its siblings: walking them from the top gives
    // the order they were made in, which tab order and groups follow.
    PlaceInZOrder(w.get(), child ? HWND_BOTTOM : HWND_TOP);
    ResizeSurface(w.get());
  }
  CBT_CREATEWND cbt{&cs, (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP};
  // A nonzero answer from the hook or a zero answer to WM_NCCREATE refuses the window. It is in
  // the tree by now, so it has to go through DestroyWindow.
  if (CallThreadHook(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)) ||
      !Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  RecalcClient(hwnd);
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  RECT rc;
  GetClientRect(hwnd, &rc);
  Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  POINT o;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // WM_MOVE carries the client area's corner, not the window's: in screen coordinates for a
    // top-level window, in the parent's client coordinates for a child.
    o = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
  }
  Send(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
  if (!(style & WS_CHILD)) {
    if (auto* f = g_foreign.load()) f->OwnTopLevelCreated();
    StartHeadlessScreenshots();
  }
  if (style & WS_VISIBLE) { ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW); }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy, HWND parent,
                  HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowEx(0, className, windowName, style, x, y, cx, cy, parent, menu, inst, param);
}

// Destroys owned windows first, then hides this one, drops its input state, sends WM_DESTROY down
// the tree and WM_NCDESTROY up it. The destroying flag makes a nested call for the same window,
// for instance from its own WM_DESTROY handler, return FALSE.
BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    if (w->threadId != ThisThreadId()) {
      SetLastError(5);  // only the window's own thread destroys it
      return FALSE;
    }
    // The whole subtree is on its way out: nothing is made inside it or
    // moved into it meanwhile (a child made in its parent's WM_NCDESTROY
    // would outlive it).
    w->destroying = true;
    w->closing = true;
    std::vector<HWND> below;
    CollectChildren(w, below);
    for (HWND h : below)
      if (Window* c = Find(h)) c->closing = true;
    // Owned windows are listed first and destroyed after the lock is released, since destroying
    // them changes the map being walked and sends messages.
    for (auto& [h, other] : T().windows)
      if (other->owner == hwnd) owned.push_back(h);
  }
  for (HWND o : owned) DestroyWindow(o);
  HeadlessScreenshotBeforeDestroy(hwnd);
  bool wasVisible;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    wasVisible = w && IsReallyVisible(w);
    if (w && wasVisible) {
      // The parent is marked for painting while the window still counts as visible; then the bit
      // is cleared, so the destroy handlers run with the window already hidden.
      ExposeUnder(w);
      w->style &= ~DWORD(WS_VISIBLE);
      RefreshViews();
    }
  }
  ForgetInputState(hwnd);
  SendDestroy(hwnd);
  SendNcDestroy(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (auto* f = qor::ui::Foreign(hwnd)) return f->Describe(hwnd, nullptr);
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  return Find(hwnd) != nullptr || hwnd == GetDesktopWindow();
}

// Follows parent links only, at any depth. An owned window is not a child of its owner, and a
// window is not a child of itself.
BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  for (Window* w = Find(hwnd); w && w->parent; w = Find(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

// A fixed value with no entry in the window map, so functions that accept the desktop compare
// against it before they call Find.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(uintptr_t(0x10000)); }

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // A top-level window answers its owner, so a climb by GetParent, such as the one in
  // InjectFileDrop, goes on from a dialog to the window that owns it. GA_PARENT of GetAncestor
  // does not cross that link.
  return w->parent ? w->parent : w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : GetDesktopWindow();
    case GA_ROOT: return TopLevelOf(w)->hwnd;
    case GA_ROOTOWNER: {
      // Climbs to the top-level window and then along the owners. An owner that no longer exists
      // ends the climb at the last living window.
      Window* top = TopLevelOf(w);
      while (top->owner && Find(top->owner)) top = Find(top->owner);
      return top->hwnd;
    }
  }
  return nullptr;
}

// Moves a window to another parent, or to the desktop when newParent is null, keeping its place on
// the screen. Returns the previous parent, or null when the move is refused: an unknown window, a
// parent being destroyed, or a parent inside the window itself.
HWND SetParent(HWND hwnd, HWND newParent) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (newParent == GetDesktopWindow()) newParent = nullptr;
  Window* p = newParent ? Find(newParent) : nullptr;
  if (!w || (newParent && !p) || (p && p->closing)) return nullptr;
  for (Window* a = p; a; a = a->parent ? Find(a->parent) : nullptr)
    if (a == w) return nullptr;  // would make a loop
  HWND old = w->parent ? w->parent : GetDesktopWindow();
  if (IsReallyVisible(w)) ExposeUnder(w);
  // The window leaves its old list now, because SiblingList would choose the new one once parent
  // has changed.
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
  if (p) {
    // Keep the screen position, as the window's rectangle is now the new parent's.
    POINT s = WindowOriginOnScreen(w);
    w->parent = newParent;
    w->owner = nullptr;
    POINT ps = WindowOriginOnScreen(p);
    const LONG cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
    // The screen position is turned into the new parent's client coordinates. A window at 300, 200
    // going into a parent at 100, 100 whose client starts at 4, 23 gets left 196 and top 77.
    w->rect = RECT{s.x - ps.x - p->client.left, s.y - ps.y - p->client.top, 0, 0};
    w->rect.right = w->rect.left + cx;
    w->rect.bottom = w->rect.top + cy;
    // As a child it draws on its top-level window's surface, so its own is given up; the other
    // branch makes one again.
    w->surface.reset();
  } else {
    POINT s = WindowOriginOnScreen(w);
    const LONG cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
    w->parent = nullptr;
    w->rect = RECT{s.x, s.y, s.x + cx, s.y + cy};
    ResizeSurface(w);
  }
  PlaceInZOrder(w, HWND_TOP);
  InvalidateWhole(w);
  RefreshViews();
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  auto& list = SiblingList(w);
  auto it = std::find(list.begin(), list.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    // Next means the sibling just below, since the lists run from top to bottom.
    case GW_HWNDNEXT: return (it == list.end() || it + 1 == list.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list.begin() || it == list.end()) ? nullptr : *(it - 1);
  }
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) {
  if (!hwnd || hwnd == GetDesktopWindow()) {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    return T().topLevels.empty() ? nullptr : T().topLevels.front();
  }
  return GetWindow(hwnd, GW_CHILD);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> all;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(parent);
    if (!w || !proc) return FALSE;
    CollectChildren(w, all);
  }
  // The callback runs without the lock on a list taken beforehand, so it may create or destroy
  // windows. Those that have gone by their turn are skipped. Descendants at every depth are in the
  // list.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) break;
  return TRUE;
}

std::vector<qor::ui::ForeignWindow> qor::ui::OwnTopLevels() {
  std::vector<qor::ui::ForeignWindow> own;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    for (HWND h : T().topLevels) {
      Window* w = Find(h);
      qor::ui::ForeignWindow e;
      e.hwnd = h;
      e.processId = DWORD(getpid());
      e.threadId = w->threadId;
      e.className = w->cls->name;
      // The caption comes from the stored text rather than through WM_GETTEXT, so no window code
      // runs while the lock is held.
      e.caption = w->text;
      e.visible = (w->style & WS_VISIBLE) != 0;
      e.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
      own.push_back(std::move(e));
    }
  }
  return own;
}

namespace {
// Every top-level window of the desktop in enumeration order (this process's
// alone when no bus is plugged in).
std::vector<qor::ui::ForeignWindow> DesktopTopLevels() {
  auto own = qor::ui::OwnTopLevels();
  auto* f = g_foreign.load();
  return f ? f->List(own) : own;
}
}  // namespace

BOOL EnumThreadWindows(DWORD tid, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  for (const auto& e : DesktopTopLevels())
    if (e.threadId == tid) list.push_back(e.hwnd);
  if (!proc) return FALSE;
  // Like EnumChildWindows this works on a list taken beforehand, but here a callback that stops
  // the walk makes the function answer FALSE.
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  for (const auto& e : DesktopTopLevels()) list.push_back(e.hwnd);
  if (!proc) return FALSE;
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

// Searches one level of this process's windows, from the top down. A null class or window name
// matches anything; class names ignore case, window text must match exactly.
HWND FindWindowEx(HWND parent, HWND after, LPCSTR className, LPCSTR windowName) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  const std::vector<HWND>* list = &T().topLevels;
  if (parent && parent != GetDesktopWindow()) {
    Window* p = Find(parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  auto it = list->begin();
  if (after) {
    it = std::find(list->begin(), list->end(), after);
    // The search goes on below the given window. A handle that is not in this list leaves the
    // position at the end, so nothing is found.
    if (it != list->end()) ++it;
  }
  for (; it != list->end(); ++it) {
    Window* w = Find(*it);
    if (!w) continue;
    if (className && (IsAtom(className) ? w->cls->atom != reinterpret_cast<uintptr_t>(className)
                                        : !SameName(w->cls->name, className)))
      continue;
    if (windowName && w->text != windowName) continue;
    return w->hwnd;
  }
  return nullptr;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
  if (HWND own = FindWindowEx(nullptr, nullptr, className, windowName)) return own;
  // Atoms are numbered by this process's own counter and mean nothing in another one, so a search
  // by atom ends with the windows here.
  if (!g_foreign.load() || (className && IsAtom(className))) return nullptr;
  for (const auto& e : DesktopTopLevels()) {
    // The list contains this process's windows too, and they have already been searched.
    if (!qor::ui::Foreign(e.hwnd)) continue;
    if (className && !SameName(e.className, className)) continue;
    if (windowName && e.caption != windowName) continue;
    return e.hwnd;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  if (auto* f = qor::ui::Foreign(hwnd)) {
    qor::ui::ForeignWindow info;
    if (!f->Describe(hwnd, &info)) return 0;
    if (pid) *pid = info.processId;
    return info.threadId;
  }
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (pid) *pid = DWORD(getpid());
  return w->threadId;
}

HWND GetDlgItem(HWND dlg, int id) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(dlg);
  if (!w) return nullptr;
  // Looks at direct children alone; when two share an id, the one higher in the order is found.
  for (HWND h : w->children)
    if (Find(h)->id == id) return h;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  return w ? int(w->id) : 0;
}

// Changes visibility and the minimised or maximised state, and returns whether the visible bit was
// set before. State changes are made under the lock, while the messages, the move to a new size
// and the activation happen outside it.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (auto* f = qor::ui::Foreign(hwnd)) return f->Show(hwnd, cmd);
  bool wasVisible, show, activate = false, isTop;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    show = cmd != SW_HIDE;
    isTop = !w->parent;
    activate = isTop && (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWMAXIMIZED ||
                         cmd == SW_SHOWDEFAULT);
  }
  // Sent only when the visible bit is about to change, and before it does. The handler may destroy
  // the window, so it is looked up again below.
  if (show != wasVisible) Send(hwnd, WM_SHOWWINDOW, show, 0);
  // Maximise and restore move the window through SetWindowPos, with its messages.
  bool sizeChanged = false;
  RECT target{};
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (!show) {
      if (wasVisible && IsReallyVisible(w)) ExposeUnder(w);
      w->style &= ~DWORD(WS_VISIBLE);
    } else {
      w->style |= WS_VISIBLE;
      if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) {
        w->style |= WS_MINIMIZE;
        activate = false;
      } else if (cmd == SW_SHOWMAXIMIZED && isTop && !(w->style & WS_MAXIMIZE)) {
        // The rectangle is saved only on the way from not maximised to maximised. Saving it for an
        // already maximised window would replace the size to restore with the maximised one.
        w->restore = w->rect;
        w->style = (w->style | WS_MAXIMIZE) & ~DWORD(WS_MINIMIZE);
        HMONITOR mon = MonitorFromRect(&w->rect, MONITOR_DEFAULTTONEAREST);
        MONITORINFO mi{sizeof(mi), {}, {}, 0};
        GetMonitorInfo(mon, &mi);
        target = mi.rcWork;
        sizeChanged = true;
      } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
        if (w->style & WS_MAXIMIZE) {
          // Restoring goes back to the saved rectangle. Here it is only noted, because
          // SetWindowPos sends messages and has to wait until the lock is released.
          target = w->restore;
          sizeChanged = true;
        }
        w->style &= ~DWORD(WS_MINIMIZE | WS_MAXIMIZE);
      }
      InvalidateWhole(w);
    }
    RefreshViews();
  }
  if (sizeChanged)
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (!show && wasVisible) ActivateAfterHide(hwnd);
  if (activate) SetActiveWindow(hwnd);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (auto* f = qor::ui::Foreign(hwnd)) {
    qor::ui::ForeignWindow info;
    return f->Describe(hwnd, &info) && info.visible;
  }
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  // A minimised top-level window counts as visible here as long as its visible bit is set,
  // although IsReallyVisible says no, as nothing of it needs painting.
  return w && IsReallyVisible(w) ? TRUE : (w && (w->style & WS_VISIBLE) && (w->style & WS_MINIMIZE) && !w->parent);
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // The window is already in the state asked for, so nothing is sent: disabled and enable FALSE,
    // or enabled and enable TRUE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~DWORD(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  if (!enable) {
    // A disabled window must not go on taking keys, so the focus is cleared if the window or one
    // of its descendants has it.
    if (GetFocus() == hwnd || IsChild(hwnd, GetFocus())) SetFocus(nullptr);
    // WM_CANCELMODE lets the window end a drag of its own first. The capture is checked again
    // because the handler may already have released it.
    if (GetCapture() == hwnd) Send(hwnd, WM_CANCELMODE, 0, 0);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  Send(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  if (hwnd == GetDesktopWindow()) {
    *rect = qor::display::VirtualScreen(qor::display::CurrentBackend().Monitors());
    return TRUE;
  }
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  POINT o = WindowOriginOnScreen(w);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  if (hwnd == GetDesktopWindow()) {
    RECT v = qor::display::VirtualScreen(qor::display::CurrentBackend().Monitors());
    *rect = RECT{0, 0, v.right - v.left, v.bottom - v.top};
    return TRUE;
  }
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

namespace {
// Screen position of a window's client corner. Null and the desktop stand for the screen itself
// with origin 0, 0, so MapWindowPoints can convert to and from screen coordinates. Callers hold
// the lock.
bool ClientOrigin(HWND hwnd, POINT& o) {
  if (!hwnd || hwnd == GetDesktopWindow()) {
    o = POINT{0, 0};
    return true;
  }
  Window* w = Find(hwnd);
  if (!w) return false;
  o = WindowOriginOnScreen(w);
  o.x += w->client.left;
  o.y += w->client.top;
  return true;
}
}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  POINT o;
  if (!pt || !ClientOrigin(hwnd, o)) return FALSE;
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  POINT o;
  if (!pt || !ClientOrigin(hwnd, o)) return FALSE;
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  POINT a, b;
  if (!ClientOrigin(from, a) || !ClientOrigin(to, b)) return 0;
  // The shift is the difference of the two origins: from 110, 140 to 100, 100 gives 10 and 40, so
  // the point 5, 5 becomes 15, 45. The return value packs the same shift, x in the low word and y
  // in the high one.
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(WORD(dx), WORD(dy));
}

namespace {

// A sizable top-level window is asked for its track sizes before it is
// sized (WM_GETMINMAXINFO) and the size is kept within them; the minimum is
// kept for the back end, which hands it to the window manager.
void KeepTrackSize(HWND hwnd, WINDOWPOS& pos) {
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w || (w->style & WS_CHILD) || !(w->style & WS_THICKFRAME)) return;
  }
  MINMAXINFO info{};
  info.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  // Without a limit of the window's own the size is unbounded above; the handler overwrites these
  // fields to set one.
  info.ptMaxTrackSize = POINT{INT_MAX, INT_MAX};
  info.ptMaxSize = info.ptMaxTrackSize;
  Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const LONG minX = std::max<LONG>(info.ptMinTrackSize.x, 0), minY = std::max<LONG>(info.ptMinTrackSize.y, 0);
  // std::clamp needs its lower bound to be no greater than the upper, so the maximum is raised to
  // the minimum if it is smaller. With minimum 200 and maximum 150, the width becomes 200.
  pos.cx = int(std::clamp<LONG>(pos.cx, minX, std::max<LONG>(info.ptMaxTrackSize.x, minX)));
  pos.cy = int(std::clamp<LONG>(pos.cy, minY, std::max<LONG>(info.ptMaxTrackSize.y, minY)));
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  if (Window* w = Find(hwnd)) w->minTrack = POINT{minX, minY};
}

}  // namespace

// The common path for moving, sizing, reordering, showing and hiding. It fills in the request,
// lets the window change it, applies it under the lock, recomputes the client area, and then
// repaints and reports. The lock is released around each message, and the window is looked up
// again after it.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (auto* f = qor::ui::Foreign(hwnd)) return f->SetPos(hwnd, after, x, y, cx, cy, flags);
  WINDOWPOS pos{hwnd, after, x, y, cx, cy, flags};
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Values the caller asked to leave alone are filled with the current ones, so the handlers see
    // real numbers and the comparison below finds no change.
    if (flags & SWP_NOMOVE) {
      pos.x = w->rect.left;
      pos.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      pos.cx = w->rect.right - w->rect.left;
      pos.cy = w->rect.bottom - w->rect.top;
    }
  }
  if (!(flags & SWP_NOSIZE)) KeepTrackSize(hwnd, pos);
  if (!(flags & SWP_NOSENDCHANGING)) Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // The handler of WM_WINDOWPOSCHANGING may have rewritten the request; from here on its version
  // counts, flags included.
  flags = pos.flags;
  bool moved = false, sized = false, show = false, hide = false;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    const bool wasVisible = IsReallyVisible(w);
    RECT r = GeometryRect(pos.x, pos.y, pos.cx, pos.cy);
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized =
        (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    // Done before rect is replaced, so that the parent repaints the place being left.
    if ((moved || sized) && wasVisible && !(flags & SWP_NOREDRAW)) ExposeUnder(w);
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      // rect is the new one by now, so a child changing its order also has the parent repaint the
      // place it takes.
      if (wasVisible && w->parent) ExposeUnder(w);
      PlaceInZOrder(w, pos.hwndInsertAfter);
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      show = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      if (wasVisible) ExposeUnder(w);
      w->style &= ~DWORD(WS_VISIBLE);
      hide = true;
    }
    if (sized) ResizeSurface(w);
  }
  // SWP_FRAMECHANGED asks for a new client area even at the same size, as is needed after a style
  // change that alters the frame. This sends a message, so it runs between the two locked parts.
  if (sized || (flags & SWP_FRAMECHANGED)) RecalcClient(hwnd);
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if ((moved || sized || show || (flags & SWP_FRAMECHANGED) || !(flags & SWP_NOZORDER)) && !(flags & SWP_NOREDRAW) &&
        IsReallyVisible(w))
      InvalidateWhole(w);
    RefreshViews();
  }
  if (moved || sized || show || hide || !(flags & SWP_NOZORDER)) {
    // The flags are rewritten to tell what really happened. A MoveWindow call that keeps the size
    // reaches the handler with SWP_NOSIZE set, though the caller did not pass it.
    if (moved) pos.flags &= ~UINT(SWP_NOMOVE);
    if (sized) pos.flags &= ~UINT(SWP_NOSIZE);
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized) pos.flags |= SWP_NOSIZE;
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  if (hide) ActivateAfterHide(hwnd);
  // Activation needs a visible top-level window and a request that changes the order; moving or
  // sizing with SWP_NOZORDER never activates.
  if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_NOZORDER) && GetAncestor(hwnd, GA_ROOT) == hwnd &&
      IsWindowVisible(hwnd))
    SetActiveWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  if (!wp) return FALSE;
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  wp->length = sizeof(WINDOWPLACEMENT);
  wp->flags = 0;
  wp->ptMinPosition = POINT{-1, -1};
  wp->ptMaxPosition = POINT{-1, -1};
  const bool maximized = (w->style & WS_MAXIMIZE) != 0;
  // While maximised, the normal position is the saved rectangle, not the one on screen. Minimised
  // takes precedence over maximised in showCmd below.
  wp->rcNormalPosition = maximized ? w->restore : w->rect;
  if (w->style & WS_MINIMIZE) wp->showCmd = SW_SHOWMINIMIZED;
  else if (maximized) wp->showCmd = SW_SHOWMAXIMIZED;
  else wp->showCmd = SW_SHOWNORMAL;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  if (!wp) return FALSE;
  const RECT& r = wp->rcNormalPosition;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (w->style & WS_MAXIMIZE) {
      // Kept for the restore; the maximised window stays where it is.
      w->restore = r;
      if (wp->showCmd == SW_SHOWMAXIMIZED) return TRUE;
    }
  }
  // The position is set before the state, so that a following maximise saves this rectangle as the
  // one to restore. A window already maximised had it stored above, and ShowWindow moves it there
  // on restore.
  if (!IsZoomed(hwnd))
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  const bool visible = (GetWindowLong(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
  if (wp->showCmd != SW_HIDE || visible) ShowWindow(hwnd, int(wp->showCmd));
  return TRUE;
}

// Grows a client rectangle to the window around it, the reverse of DefaultClient. With a sizing
// frame and a caption, {0,0,300,200} becomes {-4,-23,304,204}.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  RECT in = NonClientInsets(style, exStyle);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

namespace {

// Deepest visible window under a screen point, starting at the children of w.
HWND DeepestAt(Window* w, POINT screen, bool skipDisabled) {
  POINT c{};
  ClientOrigin(w->hwnd, c);
  // Children are tried from the top down, and the first one containing the point settles the
  // matter; the siblings below it are not tried.
  for (HWND h : w->children) {
    Window* child = Find(h);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    RECT r = child->rect;
    Offset(r, c.x, c.y);
    if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) {
      // A disabled child passes the hit to its parent, not to a sibling it covers.
      if (skipDisabled && (child->style & WS_DISABLED)) return w->hwnd;
      return DeepestAt(child, screen, skipDisabled);
    }
  }
  return w->hwnd;
}

}  // namespace

HWND WindowFromPoint(POINT pt) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  for (HWND h : T().topLevels) {
    Window* w = Find(h);
    if (!w || !IsReallyVisible(w)) continue;
    if (pt.x >= w->rect.left && pt.x < w->rect.right && pt.y >= w->rect.top && pt.y < w->rect.bottom)
      return DeepestAt(w, pt, true);
  }
  return nullptr;
}

namespace qor::ui::detail {
// Searches inside the given top-level window even if another window lies above it. A point outside
// that window still answers the window itself; a handle that is no visible top-level window falls
// back to the ordinary search.
HWND WindowFromPointOn(HWND top, POINT pt) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(top);
  if (!w || w->parent || !IsReallyVisible(w)) return WindowFromPoint(pt);
  return DeepestAt(w, pt, true);
}
}  // namespace qor::ui::detail

// pt is in the parent's client coordinates. Unlike DeepestAt this looks one level down and no
// further. A point outside the client area gives null, and one inside it that hits no child gives
// the parent.
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(parent);
  if (!w) return nullptr;
  RECT rc{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom) return nullptr;
  for (HWND h : w->children) {
    Window* child = Find(h);
    if (!child) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED)) continue;
    const RECT& r = child->rect;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return h;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

int GetWindowText(HWND hwnd, LPSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  if (auto* f = qor::ui::Foreign(hwnd)) {
    qor::ui::ForeignWindow info;
    return f->Describe(hwnd, &info) ? CopyOut(info.caption, buffer, max) : 0;
  }
  // The text is asked for by message, so a window procedure can answer with text of its own. The
  // lock is not taken here, as that code may do anything.
  return int(Send(hwnd, WM_GETTEXT, WPARAM(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
  if (auto* f = qor::ui::Foreign(hwnd)) {
    qor::ui::ForeignWindow info;
    return f->Describe(hwnd, &info) ? int(info.caption.size()) : 0;
  }
  return int(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) { return BOOL(Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))); }

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->hInstance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    // Passing through LONG extends the sign, so a style with its top bit set comes out negative,
    // just as GetWindowLong returns it.
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
  }
  // Indexes from 0 up address the extra bytes of the window, and the whole value has to fit. With
  // 12 extra bytes and an 8-byte LONG_PTR, index 4 works and index 5 does not. memcpy allows for
  // unaligned offsets.
  if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, &w->extra[size_t(index)], sizeof v);
    return v;
  }
  SetLastError(1413);  // invalid index
  return 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); return old;
    case GWLP_HINSTANCE: w->hInstance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWLP_HWNDPARENT:
      // For a child the parent link stays as it is; SetParent is what changes it, since the
      // sibling lists, position and surface have to change along with it.
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWL_STYLE: {
      // WS_CHILD cannot be switched by writing the style; the bit the window had is kept.
      const DWORD keep = WS_CHILD;
      const DWORD before = w->style;
      w->style = (DWORD(value) & ~keep) | (w->style & keep);
      // Flipping the visible bit this way repaints the window or the place it covered, but sends
      // no WM_SHOWWINDOW and changes no activation.
      if ((before ^ w->style) & WS_VISIBLE) {
        if (w->style & WS_VISIBLE) InvalidateWhole(w);
        else ExposeUnder(w);
      }
      // Style bits such as WS_CLIPSIBLINGS and WS_VISIBLE enter into VisibleRects, so the open
      // contexts are recomputed.
      RefreshViews();
      return old;
    }
    case GWL_EXSTYLE: w->exStyle = DWORD(value); return old;
    case GWLP_USERDATA: w->userData = value; return old;
    case GWLP_ID: w->id = value; return old;
  }
  if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&w->extra[size_t(index)], &value, sizeof value);
    return old;
  }
  return 0;
}

LONG GetWindowLong(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  // Extra bytes are read here at 32-bit width, not through the pointer-sized version. With 4 extra
  // bytes, index 0 is valid here but too short for GetWindowLongPtr.
  if (w && index >= 0) {
    if (size_t(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG v;
    std::memcpy(&v, &w->extra[size_t(index)], sizeof v);
    return v;
  }
  return LONG(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (w && index >= 0) {
    if (size_t(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG old;
    std::memcpy(&old, &w->extra[size_t(index)], sizeof old);
    std::memcpy(&w->extra[size_t(index)], &value, sizeof value);
    return old;
  }
  return LONG(
      SetWindowLongPtr(hwnd, index, index == GWL_STYLE || index == GWL_EXSTYLE ? LONG_PTR(DWORD(value)) : value));
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// The non-client insets for DefWindowProc's WM_NCCALCSIZE.
namespace qor::ui::detail {
// Shrinks a window rectangle by the same insets AdjustWindowRectEx adds. A window smaller than its
// frame gets an empty client area rather than an inverted one. An unknown window gets the
// rectangle back unchanged.
RECT DefaultClient(HWND hwnd, const RECT& window) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return window;
  RECT in = NonClientInsets(w->style, w->exStyle);
  RECT c{window.left + in.left, window.top + in.top, window.right - in.right, window.bottom - in.bottom};
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}
}  // namespace qor::ui::detail

namespace qor::ui::detail {

namespace {
// The caption band in window coordinates (empty without a caption).
RECT CaptionRect(const Window* w) {
  if ((w->style & WS_CAPTION) != WS_CAPTION) return RECT{0, 0, 0, 0};
  const int frame = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
  const int height = (w->exStyle & WS_EX_TOOLWINDOW) ? 15 : GetSystemMetrics(SM_CYCAPTION);
  // For a window 400 wide with a sizing frame this is {4,4,396,23}: inside the frame on three
  // sides and 19 high.
  return RECT{frame, frame, (w->rect.right - w->rect.left) - frame, frame + height};
}

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The sizing code of point p on a sizing frame `frame` wide around a window
// of size whole, or HTNOWHERE inside it. A corner takes a caption's height
// (plus the frame) along each of its two edges, as the usual grips do.
int SizingHit(const RECT& whole, POINT p, int frame) {
  const bool left = p.x < frame, right = p.x >= whole.right - frame;
  const bool top = p.y < frame, bottom = p.y >= whole.bottom - frame;
  if (!left && !right && !top && !bottom) return HTNOWHERE;
  // With a frame of 4 and a caption of 19 the grip is 23. In a window 300 by 200, the point 10, 2
  // lies on the top frame within 23 of the left, so it sizes the top left corner; 100, 2 sizes the
  // top edge alone.
  const int grip = frame + GetSystemMetrics(SM_CYCAPTION);
  const bool nearLeft = p.x < grip, nearRight = p.x >= whole.right - grip;
  const bool nearTop = p.y < grip, nearBottom = p.y >= whole.bottom - grip;
  // Corners are tested before edges, because a point in a corner's grip also lies on an edge. In a
  // window so small that the grips overlap, the first match wins.
  if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
  if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
  if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
  if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
  return left ? HTLEFT : right ? HTRIGHT : top ? HTTOP : HTBOTTOM;
}
}  // namespace

// Gives the buttons in window coordinates, from right to left. There are none without WS_SYSMENU
// or without a caption. DefaultHitTest uses the same rectangles to tell which button was hit.
std::vector<CaptionButton> CaptionButtons(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  std::vector<CaptionButton> out;
  if (!w || !(w->style & WS_SYSMENU)) return out;
  const RECT caption = CaptionRect(w);
  if (Empty(caption)) return out;
  // Square buttons along the caption's right end, close rightmost with a
  // gap before maximise and minimise.
  const LONG side = std::max<LONG>(caption.bottom - caption.top - 4, 4);
  const LONG top = caption.top + 2;
  LONG right = caption.right - 2;
  auto add = [&](int hit, LONG gap) {
    out.push_back(CaptionButton{hit, RECT{right - side - 2, top, right, top + side}});
    right -= side + 2 + gap;
  };
  add(HTCLOSE, 2);
  if (w->style & WS_MAXIMIZEBOX) add(HTMAXBUTTON, 0);
  if (w->style & WS_MINIMIZEBOX) add(HTMINBUTTON, 0);
  return out;
}

// Names the part of the window under a screen point. The order of the tests decides where parts
// meet: the client area first, then scroll bars, the sizing frame, and the caption with its
// buttons. A window that claims its whole area as client in WM_NCCALCSIZE therefore has no frame
// to hit.
int DefaultHitTest(HWND hwnd, POINT screen) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return HTNOWHERE;
  const POINT origin = WindowOriginOnScreen(w);
  const POINT p{screen.x - origin.x, screen.y - origin.y};
  const RECT whole{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  if (!Inside(whole, p)) return HTNOWHERE;
  const RECT& c = w->client;
  if (Inside(c, p)) return HTCLIENT;
  // The scroll bars lie just outside the client area, along its right and bottom edges, where
  // NonClientInsets made room for them.
  if ((w->style & WS_VSCROLL) && Inside(RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom}, p))
    return HTVSCROLL;
  if ((w->style & WS_HSCROLL) && Inside(RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)}, p))
    return HTHSCROLL;
  // A maximised window has no sizing edges; a point on its frame goes on to the tests below.
  if ((w->style & WS_THICKFRAME) && !(w->style & WS_MAXIMIZE)) {
    const int hit = SizingHit(whole, p, GetSystemMetrics(SM_CXFRAME));
    if (hit != HTNOWHERE) return hit;
  }
  const RECT caption = CaptionRect(w);
  if (Inside(caption, p)) {
    for (const CaptionButton& b : CaptionButtons(hwnd))
      if (Inside(b.rect, p)) return b.hit;
    // The window's icon sits in a square at the left end of its caption.
    const LONG icon = caption.bottom - caption.top;
    // The icon's square is as wide as the caption is high: with a caption from x 4 and 19 high, x
    // below 23 opens the system menu, provided WS_SYSMENU is set.
    return (w->style & WS_SYSMENU) && p.x < caption.left + icon ? HTSYSMENU : HTCAPTION;
  }
  // Whatever remains above the client area still counts as caption; the rest is plain border.
  return p.y < c.top ? HTCAPTION : HTBORDER;
}

// The screen point just under the left end of the caption, or the client area's corner for a
// window without a caption. An unknown window gives 0, 0.
POINT SystemMenuPoint(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  Window* w = Find(hwnd);
  if (!w) return POINT{0, 0};
  const POINT origin = WindowOriginOnScreen(w);
  const RECT caption = CaptionRect(w);
  if (Empty(caption)) return POINT{origin.x + w->client.left, origin.y + w->client.top};
  return POINT{origin.x + caption.left, origin.y + caption.bottom};
}

}  // namespace qor::ui::detail
