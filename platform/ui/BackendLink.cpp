// The window layer's side of a display back end that shows windows itself:
// handing it the top-level windows and their drawn pixels, and turning its
// events into input, window-manager moves and activation on the windows'
// threads. The screen DC's surface is filled here too.
#include "ui/Internal.h"
#include "ui/Headless.h"
#include "ui/Input.h"
#include "ui/Message.h"

#include "display/Backend.h"
#include "gdi/Gdi.h"
#include "gdi/Surface.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

namespace qor::ui::detail {
namespace {

constexpr uint32_t kDesktopColour = 0x008080;

// Holds what the back end was last told, so that FlushDisplay sends differences only. Every member
// below the lock is read and written with the lock held.
struct Link {
  std::mutex lock;  // one flush at a time, so states reach the back end in order
  std::unordered_map<uintptr_t, qor::display::WindowState> shown;
  HWND active = nullptr;
  HWND capture = nullptr;
};

// Allocated once and never deleted, so a thread that still flushes while the process exits finds
// it intact.
Link& L() {
  static Link* link = new Link;
  return *link;
}

uintptr_t Id(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }
HWND Hwnd(uintptr_t id) { return reinterpret_cast<HWND>(id); }

// The id is left out because FlushDisplay looks the old state up by it. A field added to
// WindowState must be compared here too, or a change to it alone never reaches the back end.
bool SameState(const qor::display::WindowState& a, const qor::display::WindowState& b) {
  return std::memcmp(&a.rect, &b.rect, sizeof a.rect) == 0 && a.visible == b.visible && a.minimised == b.minimised &&
         a.topmost == b.topmost && a.popup == b.popup && a.owner == b.owner && a.title == b.title &&
         a.minSize.x == b.minSize.x && a.minSize.y == b.minSize.y;
}

// Reads the window's fields directly, so the caller must hold T().lock, as FlushDisplay does.
qor::display::WindowState StateOf(const Window* w) {
  qor::display::WindowState s;
  s.id = Id(w->hwnd);
  s.rect = w->rect;
  s.visible = (w->style & WS_VISIBLE) != 0;
  s.minimised = (w->style & WS_MINIMIZE) != 0;
  s.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  // WS_CAPTION is two bits, hence the comparison with the whole mask: WS_POPUP with WS_BORDER
  // alone still counts as a popup, while WS_POPUP with a full caption does not.
  s.popup = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION;
  s.owner = Id(w->owner);
  s.title = w->text;
  s.minSize = w->minTrack;
  return s;
}

// Ends the message loop of every thread that has windows.
void QuitWindowThreads(int code) {
  // A set, because windows of one thread share a queue. The shared pointers keep the queues alive
  // once T().lock is released.
  std::set<std::shared_ptr<Queue>> queues;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    for (auto& [h, w] : T().windows)
      if (w->queue) queues.insert(w->queue);
  }
  for (const auto& q : queues) {
    {
      // The flag and the code are set together before Wake, so the woken thread finds both.
      std::lock_guard<std::mutex> guard(q->lock);
      q->quit = true;
      q->quitCode = code;
    }
    q->Wake();
  }
}

// Input is injected directly, but changes to a window are posted or run on its own thread, because
// this may be called on another one.
void OnEvent(const qor::display::Event& e) {
  using Kind = qor::display::Event::Kind;
  const HWND hwnd = Hwnd(e.window);
  const InputSource source{true, hwnd};
  switch (e.kind) {
    case Kind::MouseMove: InjectMouseMoveFrom(source, e.point, e.time); break;
    case Kind::MouseButton: {
      const MouseButton b = e.button == 0   ? MouseButton::Left
                            : e.button == 1 ? MouseButton::Middle
                                            : MouseButton::Right;
      InjectMouseButtonFrom(source, e.point, b, e.down, e.time);
      break;
    }
    case Kind::MouseWheel: InjectMouseWheelFrom(source, e.point, e.delta, e.time); break;
    case Kind::MouseLeave: InjectMouseLeave(); break;
    case Kind::Key: InjectKeyFrom(e.virtualKey, e.down, e.time, e.character); break;
    case Kind::KeyState: SetDeviceKeyState(e.keysDown); break;
    case Kind::Configure: {
      // Sizes from the window manager are held to what SetWindowPos takes.
      const int cx = int(std::clamp<LONG>(e.rect.right - e.rect.left, 0, 32767));
      const int cy = int(std::clamp<LONG>(e.rect.bottom - e.rect.top, 0, 32767));
      const int x = int(std::clamp<LONG>(e.rect.left, -32768, 32767));
      const int y = int(std::clamp<LONG>(e.rect.top, -32768, 32767));
      RunOnWindowThread(
          hwnd, [hwnd, x, y, cx, cy] { SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE); });
      break;
    }
    case Kind::Close: PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case Kind::Destroyed: PostMessage(hwnd, WM_CLOSE, 0, 0); break;
    case Kind::Minimise:
      // The check keeps a report of a state the window already has from posting the command again.
      if (!IsIconic(hwnd)) PostMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      break;
    case Kind::Restore:
      if (IsIconic(hwnd)) PostMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
      break;
    case Kind::FocusGained:
      RunOnWindowThread(hwnd, [hwnd] {
        // Tested when the call runs on the window's thread, since the window may have been hidden,
        // disabled or activated after the event arrived.
        if (GetActiveWindow() != hwnd && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) SetActiveWindow(hwnd);
      });
      break;
    case Kind::FocusLost: {
      const HWND active = GetActiveWindow();
      if (active)
        RunOnWindowThread(active, [active] {
          // Checked again because another window may have become active in between, and clearing
          // then would undo that newer activation.
          if (GetActiveWindow() == active) SetActiveWindow(nullptr);
        });
      break;
    }
    case Kind::Idle: FlushDisplay(); break;
    case Kind::ConnectionLost:
      std::fprintf(stderr, "display connection lost: ending the programs' message loops\n");
      QuitWindowThreads(1);
      break;
  }
}

// The initialiser exists for its side effect: it installs the sink during static initialisation,
// and the comma expression supplies the value.
const bool g_sinkInstalled = (qor::display::SetEventSink(&OnEvent), true);

}  // namespace

// Works in two phases: it snapshots the top-level windows under T().lock, then talks to the back
// end without that lock, comparing the snapshot with what was shown last.
void FlushDisplay() {
  auto& backend = qor::display::CurrentBackend();
  if (std::strcmp(backend.Name(), "headless") == 0) return;  // it composes on Present
  struct Item {
    qor::display::WindowState state;
    std::shared_ptr<qor::gdi::Surface> surface;
    RECT dirty;
  };
  Link& link = L();
  // Held across the back end calls below. The mutex is not recursive, so none of them may flush
  // again on this thread.
  std::lock_guard<std::mutex> flush(link.lock);
  std::vector<Item> items;
  HWND active, capture = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    for (HWND h : T().topLevels) {
      Window* w = Find(h);
      // A window skipped here is also missing from the new shown map, so one the back end already
      // knows is destroyed there.
      if (!w || w->parent || !w->surface) continue;
      Item item{StateOf(w), w->surface, RECT{}};
      std::lock_guard<std::mutex> surfaceGuard(w->surface->mutex);  // the dirty rectangle needs no more
      item.dirty = w->surface->TakeDirty();
      items.push_back(std::move(item));
    }
    active = T().active;
    // The back end knows top-level windows only, so capture held by a child is reported as its
    // top-level window's.
    if (Window* c = Find(T().capture)) capture = TopLevelOf(c)->hwnd;
  }
  std::unordered_map<uintptr_t, qor::display::WindowState> next;
  for (Item& item : items) {
    const auto& s = item.state;
    auto old = link.shown.find(s.id);
    const bool known = old != link.shown.end();
    // The state goes out before the pixels, so a new window's id is introduced before
    // SurfaceChanged uses it.
    if (!known || !SameState(old->second, s)) backend.SyncWindow(s);
    const int cx = item.surface->Width(), cy = item.surface->Height();
    // Dirty rectangles of hidden or minimised windows are dropped below, so a window coming back
    // needs everything. If a hidden window redraws a 10 by 10 corner, that rectangle is lost, but
    // showing the window later sends 0, 0, cx, cy.
    const bool whole = !known || !old->second.visible || old->second.minimised ||
                       (old->second.rect.right - old->second.rect.left) != (s.rect.right - s.rect.left) ||
                       (old->second.rect.bottom - old->second.rect.top) != (s.rect.bottom - s.rect.top);
    const RECT dirty = whole ? RECT{0, 0, cx, cy} : item.dirty;
    if (s.visible && !s.minimised && !Empty(dirty)) {
      // The reader shares ownership of the surface, so it can still run after the window has
      // dropped it.
      auto surface = item.surface;
      backend.SurfaceChanged(s.id, dirty, [surface, cx, cy](const qor::display::Layer::PixelSink& sink) {
        auto guard = surface->LockExclusive();
        if (surface->Width() != cx || surface->Height() != cy) return;  // resized meanwhile: the next flush shows it
        sink(reinterpret_cast<const uint8_t*>(surface->Pixels()), surface->Pitch());
      });
    }
    next.emplace(s.id, s);
  }
  for (const auto& [id, state] : link.shown)
    if (!next.count(id)) backend.DestroyWindow(id);
  link.shown = std::move(next);
  // Losing activation is recorded but not sent. If a window is active, then none, then the same
  // one again, Activate is called for it both times.
  if (active != link.active) {
    link.active = active;
    if (active) backend.Activate(Id(active));
  }
  if (capture != link.capture) {
    link.capture = capture;
    // Unlike activation, the end of capture is passed on, as id 0.
    backend.SetCapture(Id(capture));
  }
}

namespace {

// The screen DC's surface and what the windows put into it when it was last
// filled; pixels that differ from that were drawn on the screen DC.
struct Screen {
  std::mutex lock;
  // One value per pixel, row by row. Comparisons mask off the surface's top byte, so the values
  // here need a zero top byte to match.
  std::vector<uint32_t> base;
  // Weak, so this record does not keep a replaced surface alive. It only tells whether base still
  // belongs to the current one.
  std::weak_ptr<qor::gdi::Surface> known;
  RECT rect{};
  std::set<HDC> dcs;  // screen DCs handed out
};

Screen& S() {
  static Screen* screen = new Screen;
  return *screen;
}

}  // namespace

HDC GetScreenDC() {
  // Refreshed first, so the new DC starts on a surface of the current screen size and content.
  RefreshScreenSurface();
  HDC hdc = qor::gdi::CreateScreenDC();
  std::lock_guard<std::mutex> guard(S().lock);
  if (hdc) S().dcs.insert(hdc);
  return hdc;
}

bool ReleaseScreenDC(HDC hdc) {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    // A DC not handed out by GetScreenDC, or released already, is refused here and never reaches
    // DeleteDC.
    if (!S().dcs.erase(hdc)) return false;
  }
  DeleteDC(hdc);
  // What was drawn shows at once where a display shows windows itself.
  if (std::strcmp(qor::display::CurrentBackend().Name(), "headless") != 0) qor::ui::PresentDesktop();
  return true;
}

// Finds what was drawn on the screen DC by comparing its surface with base, and returns it as a
// layer that is transparent elsewhere.
std::optional<qor::display::Layer> ScreenOverlay() {
  Screen& screen = S();
  std::lock_guard<std::mutex> guard(screen.lock);
  auto surface = screen.known.lock();
  if (!surface || screen.base.empty()) return std::nullopt;
  const int cx = surface->Width(), cy = surface->Height();
  if (screen.base.size() != size_t(cx) * size_t(cy)) return std::nullopt;
  auto pixels = std::make_shared<std::vector<uint32_t>>(screen.base.size(), 0u);
  bool any = false;
  {
    // Locks are taken in the order screen, then surface, as in RefreshScreenSurface. Reversing it
    // in one place could deadlock.
    auto surfaceGuard = surface->LockExclusive();
    for (int y = 0; y < cy; ++y) {
      const uint32_t* row = surface->Row(y);
      const size_t at = size_t(y) * size_t(cx);
      for (int x = 0; x < cx; ++x) {
        // With base 0x008080, a pixel now 0xFFFFFF becomes 0xFFFFFFFF in the layer, and one still
        // 0x008080 stays 0.
        const uint32_t p = row[x] & 0x00FFFFFFu;
        if (p == screen.base[at + size_t(x)]) continue;
        (*pixels)[at + size_t(x)] = 0xFF000000u | p;
        any = true;
      }
    }
  }
  if (!any) return std::nullopt;
  qor::display::Layer layer;
  layer.rect = screen.rect;
  layer.overlay = true;
  // The layer reads its own copy of the pixels, so it needs neither lock later.
  layer.read = [pixels, cx](const qor::display::Layer::PixelSink& sink) {
    sink(reinterpret_cast<const uint8_t*>(pixels->data()), cx * 4);
  };
  return layer;
}

// Leaves the image untouched when it returns false.
bool CursorImageOf(HCURSOR cursor, qor::display::CursorImage& image) {
  ICONINFO info{};
  if (!GetIconInfo(reinterpret_cast<HICON>(cursor), &info)) return false;
  BITMAP bm{};
  const bool colour = info.hbmColor != nullptr;
  GetObject(colour ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  // GetIconInfo hands out bitmaps that the caller must delete, so both go before the first return
  // that follows.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  // Without a colour bitmap the mask holds the AND and XOR halves one above the other: a 32 by 64
  // mask is a 32 by 32 cursor.
  const int cx = bm.bmWidth, cy = colour ? bm.bmHeight : bm.bmHeight / 2;
  if (cx <= 0 || cy <= 0 || cx > 256 || cy > 256) return false;
  // Drawn on black and on white: what changes with the background is transparent.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = cx;
  // A negative height makes the rows run top-down, the order in which the image is filled.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ old = SelectObject(dc, dib);
  const size_t count = size_t(cx) * size_t(cy);
  std::vector<uint32_t> onBlack(count);
  PatBlt(dc, 0, 0, cx, cy, BLACKNESS);
  DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(cursor), cx, cy, 0, nullptr, DI_NORMAL);
  // Drawing may be batched, so it must be flushed before the bits are read directly.
  GdiFlush();
  std::memcpy(onBlack.data(), bits, count * 4);
  PatBlt(dc, 0, 0, cx, cy, WHITENESS);
  DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(cursor), cx, cy, 0, nullptr, DI_NORMAL);
  GdiFlush();
  const auto* onWhite = static_cast<const uint32_t*>(bits);
  image.width = cx;
  image.height = cy;
  image.hotSpot = POINT{LONG(info.xHotspot), LONG(info.yHotspot)};
  image.pixels.assign(count, 0);
  // Solid red reads FF0000 both times and becomes 0xFFFF0000. An untouched pixel reads 000000 and
  // FFFFFF and stays 0, as does one that inverts its background.
  for (size_t i = 0; i < count; ++i)
    if ((onBlack[i] & 0xFFFFFF) == (onWhite[i] & 0xFFFFFF)) image.pixels[i] = 0xFF000000u | (onBlack[i] & 0xFFFFFF);
  // The bitmap must be out of the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  return true;
}

// The screen DC shows the desktop as the windows make it. What was drawn on
// it since (XOR outlines of drags) stays until it is drawn away again.
void RefreshScreenSurface() {
  const RECT v = qor::display::VirtualScreen(qor::display::CurrentBackend().Monitors());
  const int cx = int(v.right - v.left), cy = int(v.bottom - v.top);
  Screen& screen = S();
  std::lock_guard<std::mutex> guard(screen.lock);
  auto& base = screen.base;
  auto& known = screen.known;
  screen.rect = v;
  auto surface = qor::gdi::GetDesktopSurface();
  if (surface->Width() != cx || surface->Height() != cy) {
    surface = std::make_shared<qor::gdi::Surface>(cx, cy);
    qor::gdi::SetDesktopSurface(surface);
  }
  // A different surface has no history, so every pixel is taken from the windows.
  if (known.lock() != surface) base.clear();
  known = surface;
  // Runs with screen.lock held, so DesktopLayers must not call ScreenOverlay, which takes the same
  // lock.
  qor::display::Image composed = qor::display::Compose(DesktopLayers(), v, kDesktopColour);
  auto surfaceGuard = surface->LockExclusive();
  for (int y = 0; y < cy; ++y) {
    uint32_t* row = surface->Row(y);
    const uint32_t* now = &composed.pixels[size_t(y) * size_t(cx)];
    // With base 0x008080 and a window now giving 0xC0C0C0, a pixel still 0x008080 becomes
    // 0xC0C0C0, but one drawn as 0xFF7F7F is kept.
    const uint32_t* was = base.empty() ? nullptr : &base[size_t(y) * size_t(cx)];
    for (int x = 0; x < cx; ++x)
      if (!was || (row[x] & 0x00FFFFFFu) == was[x]) row[x] = now[x];
  }
  base = std::move(composed.pixels);
}

}  // namespace qor::ui::detail
