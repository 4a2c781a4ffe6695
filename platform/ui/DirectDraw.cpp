// DirectDraw over the window layer: the primary surface is a desktop-sized
// buffer; unlocking it copies the changed pixels into the windows under them.
#include "ui/DirectDraw.h"
#include "ui/Internal.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <string>

namespace {

using namespace qor::ui::detail;

// The memory behind every primary surface, and its one lock.
struct Primary {
  std::mutex lock;
  std::condition_variable unlocked;
  bool locked = false;
  DWORD owner = 0;                 // thread that holds the lock
  RECT screen{};                   // virtual screen when the buffer was filled
  std::vector<uint32_t> pixels;    // handed to the locker
  std::vector<uint32_t> snapshot;  // the same pixels as they were at the lock
};

// Made on first use and not freed, so a surface released late in shutdown still finds it. Lock and
// Unlock take this lock before T().lock (through DesktopLayers and WriteBack); taking the two in
// the other order could deadlock.
Primary& P() {
  static Primary* primary = new Primary;
  return *primary;
}

RECT CurrentScreen() { return qor::display::VirtualScreen(qor::display::CurrentBackend().Monitors()); }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Fills the buffer with what the desktop shows now.
void FillFromDesktop(Primary& p, const RECT& screen) {
  qor::display::Image image = qor::display::Compose(DesktopLayers(), screen, 0);
  p.pixels = std::move(image.pixels);
  p.snapshot = p.pixels;
  p.screen = screen;
}

// Copies the pixels changed since the lock into the top-level windows that
// show them, topmost first; a pixel covered by a window goes to that window.
void WriteBack(Primary& p) {
  const LONG width = p.screen.right - p.screen.left;
  struct Target {
    RECT rect;
    std::shared_ptr<qor::gdi::Surface> surface;
    std::vector<RECT> visible;
  };
  std::vector<Target> targets;
  {
    // The list of targets is built under the window lock, the copying is done without it. Each
    // shared_ptr keeps its surface alive if the window goes in between.
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    std::vector<RECT> above;
    for (HWND h : T().topLevels) {
      Window* w = Find(h);
      if (!w || !IsReallyVisible(w) || !w->surface) continue;
      std::vector<RECT> visible{w->rect};
      // What is left is the part no higher window covers: with A at x 0..100 on top of B at x
      // 50..150 and equal heights, B keeps 100..150, so no pixel goes to two windows.
      for (const RECT& a : above) Subtract(visible, a);
      above.push_back(w->rect);
      targets.push_back(Target{w->rect, w->surface, std::move(visible)});
    }
  }
  for (Target& t : targets) {
    auto guard = t.surface->LockExclusive();
    for (RECT r : t.visible) {
      if (!Intersect(r, r, p.screen)) continue;
      // The surface may be smaller than the rectangle noted for the window, so the piece is cut to
      // the surface in its own coordinates and then moved back to the screen's.
      RECT onSurface = r;
      Offset(onSurface, -t.rect.left, -t.rect.top);
      if (!Intersect(onSurface, onSurface, RECT{0, 0, t.surface->Width(), t.surface->Height()})) continue;
      Offset(onSurface, t.rect.left, t.rect.top);
      r = onSurface;
      for (LONG y = r.top; y < r.bottom; ++y) {
        const size_t row = size_t(y - p.screen.top) * size_t(width);
        const uint32_t* now = &p.pixels[row];
        const uint32_t* was = &p.snapshot[row];
        uint32_t* dest = t.surface->Row(int(y - t.rect.top));
        const LONG x0 = r.left - p.screen.left, x1 = r.right - p.screen.left;
        // Pixels that did not change are left alone, so what a window painted itself since the
        // lock survives there. An equal row is skipped whole; past this test the loop below is
        // sure to set first and last.
        if (std::memcmp(now + x0, was + x0, size_t(x1 - x0) * sizeof(uint32_t)) == 0) continue;
        LONG first = -1, last = -1;
        for (LONG x = x0; x < x1; ++x) {
          if (now[x] == was[x]) continue;
          // x counts from the buffer's left edge. With the screen starting at -1920 and a window
          // at 50, x 2000 is screen column 80 and surface column 30.
          dest[x + p.screen.left - t.rect.left] = now[x];
          if (first < 0) first = x;
          last = x;
        }
        const LONG dx = p.screen.left - t.rect.left, dy = p.screen.top - t.rect.top;
        const LONG sy = y - p.screen.top;
        t.surface->AddDirty(RECT{first + dx, sy + dy, last + 1 + dx, sy + 1 + dy});
      }
    }
  }
}

class Clipper final : public IDirectDrawClipper {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because the object, and m_refs with it, is gone after the
    // delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetHWnd(DWORD flags, HWND hwnd) override {
    if (flags || (hwnd && !IsWindow(hwnd))) return DDERR_INVALIDPARAMS;
    m_hwnd = hwnd;
    return DD_OK;
  }

  HRESULT GetHWnd(HWND* out) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = m_hwnd;
    return DD_OK;
  }

  HRESULT GetClipList(LPRECT clip, LPRGNDATA data, LPDWORD size) override {
    if (!size) return DDERR_INVALIDPARAMS;
    std::vector<RECT> rects;
    {
      std::lock_guard<std::recursive_mutex> guard(T().lock);
      // The handle is looked up on each call, so a window destroyed since SetHWnd answers
      // DDERR_NOCLIPLIST just as an unbound clipper does.
      Window* w = m_hwnd ? Find(m_hwnd) : nullptr;
      if (!w) return DDERR_NOCLIPLIST;
      rects = VisibleScreenRects(w);
    }
    if (clip) {
      std::vector<RECT> cut;
      for (const RECT& r : rects) {
        RECT i;
        if (Intersect(i, r, *clip)) cut.push_back(i);
      }
      rects = std::move(cut);
    }
    const DWORD needed = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!data) {
      *size = needed;
      return DD_OK;
    }
    // *size goes in as the room at data and comes out as the room needed. Windows can move between
    // the size query and this call, so a caller must be ready to ask again.
    if (*size < needed) {
      *size = needed;
      return DDERR_REGIONTOOSMALL;
    }
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(rects.size());
    data->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    data->rdh.rcBound = Bounds(rects);
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes. A
    // window with nothing visible yields just the header, with nCount 0.
    if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return DD_OK;
  }

 private:
  ~Clipper() override = default;
  std::atomic<ULONG> m_refs{1};
  HWND m_hwnd = nullptr;
};

// A handle on the one shared buffer: several can exist, and m_locked tells which of them holds the
// lock. It remembers the desktop rectangle it was made for and cannot be locked while the desktop
// differs from that.
class PrimarySurface final : public IDirectDrawSurface {
 public:
  explicit PrimarySurface(RECT screen) : m_screen(screen) {}

  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) override {
    if (!desc || desc->dwSize == 0) return DDERR_INVALIDPARAMS;
    const RECT screen = CurrentScreen();
    if (!SameRect(screen, m_screen)) return DDERR_SURFACELOST;
    const LONG width = screen.right - screen.left, height = screen.bottom - screen.top;
    RECT area{0, 0, width, height};
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height ||
                 rect->left >= rect->right || rect->top >= rect->bottom))
      return DDERR_INVALIDPARAMS;
    if (rect) area = *rect;
    Primary& p = P();
    std::unique_lock<std::mutex> guard(p.lock);
    if (p.locked) {
      // The thread that holds the lock would wait for itself for ever.
      if (!(flags & DDLOCK_WAIT) || p.owner == ThisThreadId()) return DDERR_SURFACEBUSY;
      // The wait gives up the mutex while it sleeps and tests the flag again on waking, since
      // another waiter may have taken the lock first.
      p.unlocked.wait(guard, [&] { return !p.locked; });
    }
    p.locked = true;
    p.owner = ThisThreadId();
    m_locked = true;
    // Filled anew at each lock, so the locker starts from what the desktop shows and pixels it
    // leaves alone count as unchanged.
    FillFromDesktop(p, screen);
    guard.unlock();
    Describe(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->dwWidth = DWORD(area.right - area.left);
    desc->dwHeight = DWORD(area.bottom - area.top);
    // The pitch stays that of the whole buffer, so the caller steps full rows even in a partial
    // lock. For area.left 10 and area.top 2 at width 1920 the pointer is at pixel 3850.
    desc->lpSurface = &p.pixels[size_t(area.top) * size_t(width) + size_t(area.left)];
    return DD_OK;
  }

  HRESULT Unlock(LPVOID) override {
    Primary& p = P();
    std::unique_lock<std::mutex> guard(p.lock);
    // A surface that did not take the lock cannot end it, even while another surface holds it.
    if (!m_locked) return DDERR_NOTLOCKED;
    WriteBack(p);
    m_locked = false;
    p.locked = false;
    p.owner = 0;
    guard.unlock();
    p.unlocked.notify_all();
    FlushDisplay();  // the windows written into are shown now
    return DD_OK;
  }

  HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override {
    if (!desc || desc->dwSize == 0) return DDERR_INVALIDPARAMS;
    Describe(desc);
    return DD_OK;
  }

 private:
  ~PrimarySurface() override {
    // Dropping the last reference while locked still writes the pixels back and wakes the waiters;
    // otherwise the primary would stay locked for good.
    if (m_locked) Unlock(nullptr);
  }

  void Describe(LPDDSURFACEDESC desc) const {
    const DWORD size = desc->dwSize;
    std::memset(desc, 0, std::min<size_t>(size, sizeof *desc));
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(m_screen.right - m_screen.left);
    desc->dwHeight = DWORD(m_screen.bottom - m_screen.top);
    desc->lPitch = LONG(desc->dwWidth * sizeof(uint32_t));
    desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc->ddpfPixelFormat.dwRGBBitCount = 32;
    desc->ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    desc->ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    desc->ddpfPixelFormat.dwBBitMask = 0x000000FF;
    desc->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
  }

  std::atomic<ULONG> m_refs{1};
  const RECT m_screen;
  bool m_locked = false;  // this surface holds the primary's lock; under P().lock
};

class Device final : public IDirectDraw {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
    if (flags != DDSCL_NORMAL || (hwnd && !IsWindow(hwnd))) return DDERR_INVALIDPARAMS;
    return DD_OK;
  }

  HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, void* outer) override {
    if (!desc || !out || outer) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(desc->dwFlags & DDSD_CAPS) || !(desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) return DDERR_UNSUPPORTED;
    *out = new PrimarySurface(CurrentScreen());
    return DD_OK;
  }

  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer) override {
    return DirectDrawCreateClipper(flags, out, outer);
  }

 private:
  ~Device() override = default;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT DirectDrawEnumerate(LPDDENUMCALLBACK callback, LPVOID context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  const auto monitors = qor::display::CurrentBackend().Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    // Data1 carries the monitor's index and Data4 the tag that DirectDrawCreate checks for. The
    // GUID and both strings live only for this pass, so a callback that wants them later must copy
    // them.
    GUID guid{DWORD(i), 0, 0, {'Q', 'O', 'R', 'M', 'O', 'N', 0, 0}};
    std::string description = i == 0 ? "Primary Display Driver" : "Display " + std::to_string(i + 1);
    std::string driver = monitors[i].device;
    if (!callback(i == 0 ? nullptr : &guid, description.data(), driver.data(), context)) break;
  }
  return DD_OK;
}

HRESULT DirectDrawCreate(GUID* guid, LPDIRECTDRAW* out, void* outer) {
  if (!out || outer) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // A null GUID needs no check. Otherwise Data1 must be below the current monitor count, so a GUID
  // kept from an earlier enumeration is refused once its index no longer exists.
  if (guid &&
      (guid->Data1 >= qor::display::CurrentBackend().Monitors().size() || std::memcmp(guid->Data4, "QORMON", 6) != 0))
    return DDERR_INVALIDPARAMS;
  *out = new Device;
  return DD_OK;
}

HRESULT DirectDrawCreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, void* outer) {
  if (!out || outer || flags) return DDERR_INVALIDPARAMS;
  *out = new Clipper;
  return DD_OK;
}
