// Update regions, the paint cycle, window DCs and the default window procedure.
#include "ui/Internal.h"
#include "ui/Input.h"
#include "ui/System.h"

#include "gdi/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace qor::ui::detail {

// Gathers what has to be redrawn as non-overlapping client rectangles on each Window, then drives
// the painting. RedrawWindow and InvalidateWhole fill the update list through AddUpdate;
// FindWindowToPaint picks a window for a thread, and BeginPaint takes the list over, sends the
// frame and erase messages and hands out a DC clipped to it. MakeDC records each window DC in
// T().dcs, where ReleaseDC and WindowFromDC look it up. DefWindowProc answers the messages a
// window procedure passes on, including the caption buttons, whose pressed state lives in g_held.
// Window data is read or changed under T().lock, which is let go before messages are sent, since
// handlers can change or destroy windows.
void AddUpdate(Window* w, const RECT& clientRect, bool erase, bool children) {
  RECT clientArea{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT r;
  // An update outside the client area adds nothing and wakes nobody. With {0,0,10,10} already
  // listed, adding {5,0,20,10} stores only {10,0,20,10}.
  if (Intersect(r, clientRect, clientArea)) {
    std::vector<RECT> pieces{r};
    for (const RECT& u : w->update) Subtract(pieces, u);  // keep the list free of overlaps
    w->update.insert(w->update.end(), pieces.begin(), pieces.end());
    // The erase request is kept for the whole list, not per rectangle: one erasing update makes
    // the next paint erase everything listed.
    w->erase = w->erase || erase;
    if (w->queue) w->queue->Wake();
  }
  if (children) AddUpdateToChildren(w, clientRect, erase);
}

// Passes an update of the parent's client area down to the visible children it touches. A parent
// with WS_CLIPCHILDREN never draws over its children, so they are left alone.
void AddUpdateToChildren(Window* w, const RECT& clientRect, bool erase) {
  if (w->style & WS_CLIPCHILDREN) return;
  for (HWND h : w->children) {
    Window* c = Find(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT inChild = clientRect;
    // The child's rect is relative to the parent's client area and its client to its own window
    // corner, so both offsets come off. With rect.left 30 and client.left 2, x 50 in the parent
    // becomes 18 in the child.
    Offset(inChild, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top));
    RECT childWindow = c->rect;
    RECT hit;
    // The test uses the child's whole window, so an update that meets only its frame still marks
    // the frame, while AddUpdate cuts the client part down to nothing.
    if (Intersect(hit, clientRect, childWindow)) {
      c->ncPaint = true;
      AddUpdate(c, inChild, erase, true);
    }
  }
}

// Marks the frame and client area of a window and all its descendants, regardless of visibility or
// WS_CLIPCHILDREN. AddUpdate is told to skip the children because the recursion below reaches each
// one.
void InvalidateWhole(Window* w) {
  w->ncPaint = true;
  RECT all{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  w->update.clear();
  AddUpdate(w, all, true, false);
  // AddUpdate does not wake the queue for an empty client area, yet the frame still waits to be
  // painted.
  if (Empty(all) && w->queue) w->queue->Wake();
  for (HWND h : w->children)
    if (Window* c = Find(h)) InvalidateWhole(c);
}

bool NeedsPaint(const Window* w) { return IsReallyVisible(w) && (!w->update.empty() || w->ncPaint); }

namespace {
// Searches depth first, a parent before its children, so that children are painted over it. A
// hidden window ends the search of its whole subtree; a window of another thread does not, as its
// children may belong to tid.
HWND FindPaintIn(const Window* w, DWORD tid) {
  if (!w || !(w->style & WS_VISIBLE)) return nullptr;
  if (w->threadId == tid && NeedsPaint(w)) return w->hwnd;
  // Lower siblings first, so that those above are painted over them.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
    if (HWND h = FindPaintIn(Find(*it), tid)) return h;
  return nullptr;
}
}  // namespace

// Walks the top-level windows from the end of the list and skips minimized ones with their
// children. It takes no lock itself, so the caller has to hold T().lock while the tree is walked.
HWND FindWindowToPaint(DWORD tid) {
  const auto& tops = T().topLevels;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    const Window* w = Find(*it);
    if (w && !(w->style & WS_MINIMIZE))
      if (HWND h = FindPaintIn(w, tid)) return h;
  }
  return nullptr;
}

namespace {

// Creates a DC that draws into the surface of the top-level window, through a view placed and
// clipped for hwnd. Gives null when the window is gone or its top-level window has no surface. The
// caller holds T().lock.
HDC MakeDC(HWND hwnd, bool wholeWindow, bool clipChildren, bool paint, std::vector<RECT> paintClip) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  Window* top = TopLevelOf(w);
  if (!top->surface) return nullptr;
  DcRecord record{hwnd, wholeWindow, clipChildren, paint, std::move(paintClip), nullptr};
  // The place is worked out from the finished record, which is why the view is filled in only
  // afterwards.
  ViewPlace place = PlaceOf(record, top->surface);
  record.view = std::make_shared<qor::gdi::SurfaceView>(std::move(place.surface), place.origin, place.visible);
  HDC hdc = qor::gdi::CreateViewDC(record.view);
  if (!hdc) return nullptr;
  // Stored only once the DC exists, so a failed creation leaves no entry. The record keeps a share
  // of the view for as long as the DC is listed.
  T().dcs.emplace(hdc, std::move(record));
  return hdc;
}

void FillBackground(HWND hwnd, HDC hdc) {
  HBRUSH brush;
  RECT rc;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return;
    brush = w->cls->hbrBackground;
    rc = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  }
  // Leaving on null also keeps 0 out of the conversion below, where it would become index -1. A
  // stored value of 6 gives colour index 5.
  if (!brush) return;
  // A small number stands for a system colour index plus one.
  if (reinterpret_cast<uintptr_t>(brush) <= 31) brush = GetSysColorBrush(int(reinterpret_cast<uintptr_t>(brush)) - 1);
  FillRect(hdc, &rc, brush);
}

// The caption button held down, if any: pressed is drawn while the mouse
// stays on it.
struct HeldButton {
  HWND hwnd = nullptr;
  // A hit-test code: HTCLOSE, HTMINBUTTON or HTMAXBUTTON, or 0 when nothing is held.
  int hit = 0;
  bool inside = false;
};
// Guards g_held alone and is held just long enough to copy or assign it, never across a message or
// a redraw.
std::mutex g_heldLock;
HeldButton g_held;

// Returns a copy, so that a caller tests window, button and inside from the same moment.
HeldButton Held() {
  std::lock_guard<std::mutex> lock(g_heldLock);
  return g_held;
}

// One caption button in the classic look: a raised square (sunken while
// pressed) with its mark.
void DrawCaptionButton(HDC hdc, const CaptionButton& b, bool pressed, bool zoomed) {
  RECT r = b.rect;
  FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(hdc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // The mark moves one pixel right and down with the sunken edge, which makes the button look
  // pushed in.
  const int shift = pressed ? 1 : 0;
  const LONG side = r.right - r.left;
  // A button 18 pixels wide gets an inset of 4 and so a mark 10 wide; below 16 the minimum of 3
  // applies.
  const LONG inset = std::max<LONG>(3, side / 4);
  RECT m{r.left + inset + shift, r.top + inset + shift, r.right - inset + shift, r.bottom - inset + shift};
  HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
  auto bar = [&](LONG l, LONG t, LONG rr, LONG bb) {
    RECT x{l, t, rr, bb};
    FillRect(hdc, &x, ink);
  };
  switch (b.hit) {
    case HTCLOSE:
      // Each row draws a two pixel piece of both diagonals, one moving right and the other left,
      // so they cross halfway. The width serves as the row count, which expects a square button.
      for (LONG i = 0; i < m.right - m.left; ++i) {
        bar(m.left + i, m.top + i, m.left + i + 2, m.top + i + 1);
        bar(m.right - i - 2, m.top + i, m.right - i, m.top + i + 1);
      }
      break;
    case HTMINBUTTON: bar(m.left, m.bottom - 2, m.right - 2, m.bottom); break;
    case HTMAXBUTTON:
      if (zoomed) {
        // Restore: two overlapping windows.
        const LONG d = (m.right - m.left) / 3;
        FrameRect(hdc, &m, ink);
        // For a square mark 9 pixels wide d is 3: two 6 by 6 windows, the back one in the upper
        // right corner and the front one in the lower left.
        RECT back{m.left + d, m.top, m.right, m.bottom - d};
        RECT front{m.left, m.top + d, m.right - d, m.bottom};
        FillRect(hdc, &front, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(hdc, &back, ink);
        FrameRect(hdc, &front, ink);
        bar(front.left, front.top, front.right, front.top + 2);
      } else {
        FrameRect(hdc, &m, ink);
        bar(m.left, m.top, m.right, m.top + 2);
      }
      break;
  }
}

// Copies the window's state under the lock and draws from the copies after letting it go. All
// coordinates count from the window's own corner, as the DC from GetWindowDC does.
void PaintNonClient(HWND hwnd) {
  DWORD style, exStyle;
  RECT client, whole;
  std::string text;
  bool active;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return;
    style = w->style;
    exStyle = w->exStyle;
    client = w->client;
    whole = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    text = w->text;
    active = T().active == TopLevelOf(w)->hwnd;
  }
  // A client area that fills the window leaves no frame to draw.
  if (client.left == 0 && client.top == 0 && client.right == whole.right && client.bottom == whole.bottom) return;
  HDC hdc = GetWindowDC(hwnd);
  if (!hdc) return;
  // Without this the fill of the whole window below would wipe out the client area.
  ExcludeClipRect(hdc, client.left, client.top, client.right, client.bottom);
  FillRect(hdc, &whole, GetSysColorBrush(COLOR_BTNFACE));
  RECT r = whole;
  if (exStyle & WS_EX_CLIENTEDGE) {
    RECT e{client.left - 2, client.top - 2, client.right + 2, client.bottom + 2};
    DrawEdge(hdc, &e, EDGE_SUNKEN, BF_RECT);
  }
  if (style & (WS_THICKFRAME | WS_DLGFRAME)) DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
  else if (style & WS_BORDER) FrameRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain bit
  // test would give every bordered window a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    const int frame = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    RECT cap{frame, frame, whole.right - frame, frame + GetSystemMetrics(SM_CYCAPTION) - 1};
    FillRect(hdc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT t = cap;
    t.left += 4;
    const std::vector<CaptionButton> buttons = CaptionButtons(hwnd);
    // The last button is taken as the leftmost, so the text stops two pixels before it. This
    // relies on CaptionButtons listing them from right to left.
    if (!buttons.empty()) t.right = buttons.back().rect.left - 2;
    DrawText(hdc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    const HeldButton held = Held();
    for (const CaptionButton& b : buttons)
      DrawCaptionButton(hdc, b, held.hwnd == hwnd && held.hit == b.hit && held.inside, (style & WS_MAXIMIZE) != 0);
  }
  ReleaseDC(hwnd, hdc);
}

}  // namespace

}  // namespace qor::ui::detail

using namespace qor::ui::detail;

// Takes the pending update away from the window, has the frame painted, then creates the DC
// clipped to that update and has the background erased. Because the list is taken here, whatever
// is invalidated from now on belongs to the next paint.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  bool ncPaint, erase;
  std::vector<RECT> update;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    ncPaint = w->ncPaint;
    erase = w->erase;
    update.swap(w->update);
    // A window that does not clip its children paints over them: what it
    // paints is left to them to paint again afterwards, even where they
    // were painted already (a child updated on its own before its parent).
    for (const RECT& r : update) AddUpdateToChildren(w, r, erase);
    // Cleared before WM_NCPAINT is sent, so a frame request made by the handler is kept for the
    // next cycle.
    w->ncPaint = false;
    w->erase = false;
  }
  if (ncPaint) Send(hwnd, WM_NCPAINT, 1, 0);
  HDC hdc;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    // Looked up again, because the WM_NCPAINT handler ran without the lock and may have destroyed
    // the window.
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // The list is passed as a copy, since rcPaint is still computed from it below.
    hdc = MakeDC(hwnd, false, (w->style & WS_CLIPCHILDREN) != 0, true, update);
  }
  std::memset(ps, 0, sizeof *ps);
  ps->hdc = hdc;
  ps->rcPaint = Bounds(update);
  ps->fErase = TRUE;
  // A nonzero answer means the background was erased, and fErase becomes FALSE. DefWindowProc
  // answers 0 for a class without a brush, which leaves the erasing to the painting code.
  if (erase && hdc) ps->fErase = Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  return hdc;
}

// Only gives the DC back; the update region was already emptied by BeginPaint. A WM_PAINT handler
// that never calls BeginPaint therefore leaves its window waiting to be painted.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

// A null rect stands for the whole client area. Children are included, as RDW_NOCHILDREN is not
// passed.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

// A null rect empties the update list and drops the erase request, but a pending frame paint
// stays, since RDW_NOFRAME is not given.
BOOL ValidateRect(HWND hwnd, const RECT* rect) { return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE); }
BOOL ValidateRgn(HWND hwnd, HRGN rgn) { return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE); }

// Reports the bounds of the pending update without removing it. With erase set, the background is
// erased now, clipped to that update.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool doErase = false;
  HDC hdc = nullptr;
  RECT bounds;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Taken before WM_ERASEBKGND goes out, so the result describes the state at the time of the
    // call whatever the handler does.
    bounds = Bounds(w->update);
    if (erase && w->erase && !w->update.empty()) {
      doErase = true;
      // Cleared so that the following BeginPaint does not erase a second time.
      w->erase = false;
      hdc = MakeDC(hwnd, false, (w->style & WS_CLIPCHILDREN) != 0, true, w->update);
    }
  }
  if (doErase && hdc) {
    Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    ReleaseDC(hwnd, hdc);
  }
  if (rect) *rect = bounds;
  return !Empty(bounds);
}

// Invalidates nothing: only windows with something pending get a WM_PAINT, and the result is TRUE
// even if none had.
BOOL UpdateWindow(HWND hwnd) { return RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW); }

// Works in two steps: the update lists are changed under the lock, then, if asked for, WM_PAINT is
// sent without it. A region takes precedence over rect, and with neither the whole client area is
// meant.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  std::vector<RECT> rects;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (!hwnd) return FALSE;
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    RECT all{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    if (rgn) {
      // The first call only asks for the size in bytes, the second fills the buffer. If either
      // fails, rects stays empty and no update rectangle changes.
      DWORD size = GetRegionData(rgn, 0, nullptr);
      std::vector<BYTE> data(size);
      auto* rd = reinterpret_cast<RGNDATA*>(data.data());
      if (size && GetRegionData(rgn, size, rd)) {
        const RECT* r = reinterpret_cast<const RECT*>(rd->Buffer);
        rects.assign(r, r + rd->rdh.nCount);
      }
    } else {
      rects.push_back(rect ? *rect : all);
    }
    // Children take part by default; RDW_ALLCHILDREN wins when both flags are given.
    const bool children = (flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN);
    if (flags & RDW_INVALIDATE) {
      if (flags & RDW_FRAME) w->ncPaint = true;
      for (const RECT& r : rects) AddUpdate(w, r, (flags & RDW_ERASE) != 0, children);
    }
    // Validation touches this window alone; its children keep their updates.
    if (flags & RDW_VALIDATE) {
      for (const RECT& r : rects) Subtract(w->update, r);
      if (!rect && !rgn) {
        w->update.clear();
        if (flags & RDW_NOFRAME) w->ncPaint = false;
      }
      if (w->update.empty()) w->erase = false;
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    // Paints the window (and its children that need it) now, on this thread.
    std::vector<HWND> order{hwnd};
    {
      std::lock_guard<std::recursive_mutex> guard(T().lock);
      // Goes by index because order grows during the loop, which would invalidate iterators. Each
      // parent lands before its children.
      for (size_t i = 0; i < order.size(); ++i) {
        Window* w = Find(order[i]);
        if (!w) continue;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) order.push_back(*it);
      }
    }
    for (HWND h : order) {
      bool needs;
      {
        std::lock_guard<std::recursive_mutex> guard(T().lock);
        Window* w = Find(h);
        // Asked afresh for each window, since an earlier WM_PAINT may have destroyed it or given
        // it work: a parent's BeginPaint adds updates to its children, which come later in this
        // list and are painted in the same pass.
        needs = w && NeedsPaint(w);
      }
      if (needs) Send(h, WM_PAINT, 0, 0);
    }
  }
  return TRUE;
}

// A null or desktop handle gives a screen DC, which is not entered in T().dcs. Otherwise the
// window's own WS_CLIPCHILDREN applies even without the flag, and clip narrows the visible area
// further.
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  if (!hwnd || hwnd == GetDesktopWindow()) return GetScreenDC();
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  const bool clipChildren = (flags & DCX_CLIPCHILDREN) || (w->style & WS_CLIPCHILDREN);
  HDC hdc = MakeDC(hwnd, (flags & DCX_WINDOW) != 0, clipChildren, false, {});
  if (hdc && clip) ExtSelectClipRgn(hdc, clip, RGN_AND);
  return hdc;
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

// The window argument is ignored; the DC's own record tells what it was made for.
int ReleaseDC(HWND, HDC hdc) {
  if (!hdc) return 0;
  if (ReleaseScreenDC(hdc)) return 1;
  bool drawing = false;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    auto it = T().dcs.find(hdc);
    // Read before the erase destroys the record. DCs from BeginPaint have paint set and cause no
    // flush here.
    drawing = it != T().dcs.end() && !it->second.paint;
    if (it != T().dcs.end()) T().dcs.erase(it);
  }
  const BOOL deleted = DeleteDC(hdc);
  // What a drawing thread drew outside the paint cycle is shown now.
  if (drawing) FlushDisplay();
  return deleted ? 1 : 0;
}

// Gives null for a DC that MakeDC did not create, such as a screen DC, and for one already
// released.
HWND WindowFromDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  auto it = T().dcs.find(hdc);
  return it == T().dcs.end() ? nullptr : it->second.hwnd;
}

namespace {
// Callers load the pointer once into a local, so a handler replaced by another thread cannot turn
// null between the test and the call.
std::atomic<qor::ui::ScrollBarHandler> g_scrollBars{nullptr};
std::atomic<qor::ui::SystemMenuTracker> g_systemMenu{nullptr};

// The cursor over a sizing border, or null for any other part.
LPCSTR SizingCursor(int hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
    default: return nullptr;
  }
}
}  // namespace

namespace qor::ui {
void SetScrollBarHandler(ScrollBarHandler handler) { g_scrollBars = handler; }
void SetSystemMenuTracker(SystemMenuTracker tracker) { g_systemMenu = tracker; }
}  // namespace qor::ui

// Default handling for each message; those not listed return 0. Mouse presses on the frame become
// WM_SYSCOMMAND messages sent back to the window, so its procedure can step in before the command
// is carried out here.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      if (cs && cs->lpszName) {
        std::lock_guard<std::recursive_mutex> guard(T().lock);
        if (Window* w = Find(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
      // On entry rgrc[0] is the proposed window rectangle; it is replaced by the client rectangle.
      if (params) params->rgrc[0] = DefaultClient(hwnd, params->rgrc[0]);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Even with nothing to draw the pair is needed: BeginPaint empties the update region,
      // without which the window would be chosen for painting again and again.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCPAINT:
      PaintNonClient(hwnd);
      if (auto bars = g_scrollBars.load()) bars(hwnd, msg, wParam, lParam);
      return 0;
    case WM_NCDESTROY:
      if (auto bars = g_scrollBars.load()) bars(hwnd, msg, wParam, lParam);
      return 0;
    case WM_NCLBUTTONDOWN:
    // A double click on a caption button counts as another press, so quick repeated clicks are not
    // lost.
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTVSCROLL || wParam == HTHSCROLL) {
        if (auto bars = g_scrollBars.load()) bars(hwnd, msg, wParam, lParam);
      } else if (wParam == HTSYSMENU && msg == WM_NCLBUTTONDOWN) {
        Send(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU + HTSYSMENU, lParam);
      } else if (wParam == HTCLOSE || wParam == HTMINBUTTON || wParam == HTMAXBUTTON) {
        // Held until the button is let go: the command goes out only when
        // it is let go on the same button.
        {
          std::lock_guard<std::mutex> lock(g_heldLock);
          g_held = HeldButton{hwnd, int(wParam), true};
        }
        // With the capture, later moves and the release reach this window even when the mouse
        // leaves it.
        SetCapture(hwnd);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
      } else if (wParam == HTCAPTION && msg == WM_NCLBUTTONDBLCLK &&
                 (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
        Send(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      } else if (msg == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        // The low four bits tell a mouse drag from a keyboard one: SC_MOVE alone has them at 0,
        // while adding HTCAPTION sets them to 2.
        Send(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
      } else if (msg == WM_NCLBUTTONDOWN && wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT) {
        // Packs the border into the low four bits: HTBOTTOMRIGHT is 17 and HTLEFT 10, so 17 - 10 +
        // 1 gives 8, and SC_SIZE turns that back into 17.
        Send(hwnd, WM_SYSCOMMAND, SC_SIZE + (wParam - HTLEFT + WMSZ_LEFT), lParam);
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      const HeldButton held = Held();
      if (held.hwnd != hwnd) return 0;
      // lParam holds client coordinates here, while DefaultHitTest expects screen ones. The signed
      // macros keep positions left of or above the window negative.
      POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &screen);
      const bool inside = DefaultHitTest(hwnd, screen) == held.hit;
      if (msg == WM_MOUSEMOVE) {
        // Redraws only when the mouse crosses the button's edge, not on each move.
        if (inside == held.inside) return 0;
        {
          std::lock_guard<std::mutex> lock(g_heldLock);
          g_held.inside = inside;
        }
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        return 0;
      }
      {
        std::lock_guard<std::mutex> lock(g_heldLock);
        // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED it causes finds no held
        // button and does not redraw again.
        g_held = HeldButton{};
      }
      ReleaseCapture();
      RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
      if (!inside) return 0;
      const WPARAM command = held.hit == HTCLOSE       ? SC_CLOSE
                             : held.hit == HTMINBUTTON ? SC_MINIMIZE
                             : IsZoomed(hwnd)          ? SC_RESTORE
                                                       : SC_MAXIMIZE;
      // Sent last, because SC_CLOSE may destroy the window. The local copy in held still names the
      // button after g_held was reset.
      Send(hwnd, WM_SYSCOMMAND, command, MAKELPARAM(screen.x, screen.y));
      return 0;
    }
    case WM_CAPTURECHANGED: {
      qor::ui::detail::SizeMoveCaptureChanged(hwnd, reinterpret_cast<HWND>(lParam));
      // Capture taken away while a button was held: nothing is pressed.
      bool was;
      {
        std::lock_guard<std::mutex> lock(g_heldLock);
        // lParam is the window that gains the capture; if that is this same window, the button
        // stays held.
        was = g_held.hwnd == hwnd && reinterpret_cast<HWND>(lParam) != hwnd;
        if (was) g_held = HeldButton{};
      }
      if (was) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits carry the border or hit code and are masked off to find the command.
      switch (wParam & 0xFFF0) {
        case SC_KEYMENU:
          if (lParam != ' ') return 0;
          [[fallthrough]];
        case SC_MOUSEMENU:
          if (auto track = g_systemMenu.load(); track && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_SYSMENU))
            track(hwnd, SystemMenuPoint(hwnd));
          return 0;
        case SC_MOVE:
        case SC_SIZE: {
          // A mouse drag of the caption or a sizing border: the window
          // manager's when it takes it, else the layer's own. Its moves come
          // back as SetWindowPos either way.
          const int hit = (wParam & 0xFFF0) == SC_MOVE ? HTCAPTION : int(wParam & 0x0F) - WMSZ_LEFT + HTLEFT;
          // Only a top-level window in its normal state can be dragged or sized this way.
          if (GetAncestor(hwnd, GA_ROOT) != hwnd || IsZoomed(hwnd) || IsIconic(hwnd)) return 0;
          if ((wParam & 0x0F) == 0) {
            // From the system menu or a program: the arrow keys drive it.
            qor::ui::detail::RunKeyboardSizeMove(hwnd, (wParam & 0xFFF0) == SC_SIZE);
            return 0;
          }
          // Low bits from 9 to 15 match no border: 9 would give 18, one past HTBOTTOMRIGHT.
          if (hit != HTCAPTION && (hit < HTLEFT || hit > HTBOTTOMRIGHT)) return 0;
          const POINT start{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          if (!qor::display::CurrentBackend().BeginMoveResize(reinterpret_cast<uintptr_t>(hwnd), hit, start))
            qor::ui::detail::RunSizeMove(hwnd, hit, start);
          return 0;
        }
        case SC_CLOSE: Send(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
      }
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard<std::recursive_mutex> guard(T().lock);
        Window* w = Find(hwnd);
        brush = w ? w->cls->hbrBackground : nullptr;
      }
      // The 0 tells BeginPaint that nothing was erased.
      if (!brush) return 0;
      FillBackground(hwnd, reinterpret_cast<HDC>(wParam));
      return 1;
    }
    case WM_SETTEXT: {
      std::lock_guard<std::recursive_mutex> guard(T().lock);
      Window* w = Find(hwnd);
      if (!w) return FALSE;
      w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      // The caption shows the text, so a window without a parent needs its frame painted again.
      if (!w->parent) w->ncPaint = true;
      if (w->queue) w->queue->Wake();
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::recursive_mutex> guard(T().lock);
      Window* w = Find(hwnd);
      auto* buffer = reinterpret_cast<LPSTR>(lParam);
      // Refusing a size of 0 also keeps wParam - 1 below from wrapping around to a huge count.
      if (!w || !buffer || wParam == 0) return 0;
      // wParam counts the terminator: with 5 and the text "Window", four characters and the zero
      // are written and 4 is returned.
      size_t n = std::min(size_t(wParam) - 1, w->text.size());
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> guard(T().lock);
      Window* w = Find(hwnd);
      return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_NCHITTEST: return DefaultHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard<std::recursive_mutex> guard(T().lock);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        parent = w->parent;
        cursor = w->cls->hCursor;
      }
      // The parent is asked first and can settle the cursor for its children; a nonzero answer
      // ends the handling.
      if (parent && Send(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT) {
        if (cursor) SetCursor(cursor);
        return cursor != nullptr;
      }
      // Cast to short because hit codes can be negative, as HTERROR is.
      if (LPCSTR sizing = SizingCursor(short(LOWORD(lParam)))) {
        SetCursor(LoadCursor(nullptr, sizing));
        return TRUE;
      }
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      return FALSE;
    }
    case WM_MOUSEWHEEL: {
      HWND parent = GetAncestor(hwnd, GA_PARENT);
      // Climbs one parent at a time until a window handles the wheel or the top level is reached.
      if (parent && parent != GetDesktopWindow()) return Send(parent, msg, wParam, lParam);
      return 0;
    }
    case WM_MOUSEACTIVATE: {
      HWND parent = GetAncestor(hwnd, GA_PARENT);
      if (parent && parent != GetDesktopWindow()) {
        LRESULT r = Send(parent, msg, wParam, lParam);
        if (r) return r;
      }
      return 1;  // MA_ACTIVATE
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) {
        HWND focus = GetFocus();
        // Focus already inside this window, on a child for instance, is left where it is.
        if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
      }
      return 0;
    // The caption colour depends on activation, so the frame is redrawn; TRUE lets the change go
    // ahead.
    case WM_NCACTIVATE: RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN); return TRUE;
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!pos) return 0;
      // WM_SIZE and WM_MOVE are sent from here, so a procedure that handles WM_WINDOWPOSCHANGED
      // without passing it on does not get them from this code.
      if (!(pos->flags & SWP_NOSIZE)) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        Send(hwnd, WM_SIZE, IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
      }
      if (!(pos->flags & SWP_NOMOVE)) {
        POINT o{0, 0};
        {
          std::lock_guard<std::recursive_mutex> guard(T().lock);
          // WM_MOVE reports the corner of the client area: a window at 100 whose client area
          // starts at 4 gives 104.
          if (Window* w = Find(hwnd)) o = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
        }
        Send(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      }
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (!(GetKeyState(VK_MENU) & 0x8000)) return 0;
      // Sent to the root window, so Alt+F4 pressed in a child control closes the window that holds
      // it.
      if (wParam == VK_F4) Send(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      else if (wParam == VK_SPACE) Send(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, ' ');
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG: {
      HDC hdc = reinterpret_cast<HDC>(wParam);
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(hdc, GetSysColor(COLOR_BTNFACE));
      // The returned brush has the same colour as the text background, so text blends into the
      // control. It is a system brush, which the receiver must not delete.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
  }
  return 0;
}
