// The X11 back end: each visible top-level window is an X window over its
// whole rectangle, showing the pixels the window layer drew into its surface
// (MIT-SHM images, XPutImage where shared memory cannot be used). One thread
// reads the connection and hands input to the window layer's event sink; it
// never waits on a window procedure.
#include "display/Backend.h"
#include "display/X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <deque>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace qor::display {
namespace {

// How long the event thread waits for the server before it lets the layer
// show what was drawn meanwhile.
constexpr int kIdleMs = 40;

// Hit-test codes of the layer that start a move or resize.
enum : int {
  // These are the codes that BeginMoveResize receives in hit. The ones without a value count on
  // from kHitLeft, so kHitRight is 11 and kHitBottomRight is 17; inserting or reordering an entry
  // would shift those after it.
  kHitCaption = 2,
  kHitLeft = 10,
  kHitRight,
  kHitTop,
  kHitTopLeft,
  kHitTopRight,
  kHitBottom,
  kHitBottomLeft,
  kHitBottomRight
};

// Converts 0x00RRGGBB pixels into the server's pixel layout.
struct PixelFormat {
  // Init sets 2 for a 16-bit visual and 4 otherwise; CopyRow takes anything but 4 as 16-bit
  // pixels.
  int bytesPerPixel = 4;
  unsigned long redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
  bool native = true;  // 32 bits a pixel, 0x00RRGGBB as it stands

  // Counts the zero bits below the mask, which is how far a channel moves left: 0xFF00 gives 8,
  // 0xF800 gives 11. The test for zero keeps an empty mask from looping for ever.
  static int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  }
  // The number of set bits is the width of the channel: 0xF800 gives 5.
  static int Bits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += int(mask & 1);
    return n;
  }
  // Each 8-bit channel drops the low bits that its mask has no room for and is then moved into
  // place. With the masks 0xF800, 0x07E0 and 0x001F, 0xFF8040 gives 31 << 11, 32 << 5 and 8,
  // together 0xFC08.
  uint32_t Convert(uint32_t rgb) const {
    auto channel = [](uint32_t value8, unsigned long mask) -> uint32_t {
      const int bits = Bits(mask);
      return uint32_t(((value8 >> (8 - std::min(bits, 8))) << Shift(mask)) & mask);
    };
    return channel((rgb >> 16) & 0xFF, redMask) | channel((rgb >> 8) & 0xFF, greenMask) | channel(rgb & 0xFF, blueMask);
  }
  // count is in pixels, so dst needs room for count * bytesPerPixel bytes.
  void CopyRow(const uint32_t* src, uint8_t* dst, int count) const {
    if (native) {
      std::memcpy(dst, src, size_t(count) * 4);
      return;
    }
    if (bytesPerPixel == 4) {
      auto* d = reinterpret_cast<uint32_t*>(dst);
      for (int i = 0; i < count; ++i) d[i] = Convert(src[i]);
    } else {
      auto* d = reinterpret_cast<uint16_t*>(dst);
      for (int i = 0; i < count; ++i) d[i] = uint16_t(Convert(src[i]));
    }
  }
};

// What the back end keeps for one layer window. The entry can exist before its X window, which is
// made when the layer window is first shown, and it stays when another client destroys that X
// window. state is the last one SyncWindow was given.
struct XWin {
  ::Window xid = 0;
  WindowState state;
  bool created = false;
  bool mapped = false;  // as we asked
  XImage* image = nullptr;
  // A shared XImage keeps a pointer to this struct, so an XWin must stay at one address while its
  // image lives. The nodes of an unordered_map do, even when the map grows.
  XShmSegmentInfo shm{};
  // Tells FreeImage who owns the pixels: a shared segment to detach when true, memory that
  // XDestroyImage frees when false.
  bool shmAttached = false;
  // Places we asked the server for and whose ConfigureNotify has not come
  // back: those are our own moves, never the window manager's.
  std::deque<RECT> asked;
};

// Set while this thread reads the state of a window that another program
// may have destroyed meanwhile: BadWindow is then an answer, not a fault.
thread_local bool t_windowMayBeGone = false;

// Takes the place of Xlib's default handler, which ends the process: the error is printed and the
// program goes on. Errors come back some time after the request, so the text names the failed
// request and not the call running now.
int OnXError(Display* dpy, XErrorEvent* e) {
  if (t_windowMayBeGone && e->error_code == BadWindow) return 0;
  char text[256] = "";
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  std::fprintf(stderr, "X11: %s (request %d.%d, resource 0x%lx)\n", text, int(e->request_code), int(e->minor_code),
               e->resourceid);
  return 0;
}

// A server that cannot reach the segment, such as a remote one, answers XShmAttach with an X error
// and not through its return value. OnShmAttachError notes that here, and ResizeImage reads the
// flag after an XSync.
bool g_shmFailed = false;
int OnShmAttachError(Display*, XErrorEvent*) {
  g_shmFailed = true;
  return 0;
}

// The layer's threads call the overrides, which keep the shared state under m_lock, while the
// event thread in Run takes the events off the connection. A layer thread that waits for a reply
// can move events from the socket into Xlib's queue, where poll cannot see them; Wake makes the
// event thread look there. Run and Handle call DeliverEvent with m_lock released, so a sink that
// calls back into an override does not block on it.
class X11Backend final : public Backend {
 public:
  X11Backend(Display* dpy) : m_dpy(dpy) {}
  // The event thread has to end before anything it uses is freed, and Wake cuts its poll short.
  // When Init failed there is no thread to join.
  ~X11Backend() override {
    m_stop = true;
    Wake();
    if (m_thread.joinable()) m_thread.join();
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // FreeWindow erases from m_byXid but not from m_windows, so the loop's iterator stays valid.
      for (auto& [id, w] : m_windows) FreeWindow(w);
      m_windows.clear();
      // A lost connection is left as Xlib left it: any call could block on it.
      if (!m_lost) {
        for (auto& [id, c] : m_cursors) XFreeCursor(m_dpy, c);
        if (m_blank) XFreeCursor(m_dpy, m_blank);
        if (m_iconCursor) XFreeCursor(m_dpy, m_iconCursor);
        if (m_gc) XFreeGC(m_dpy, m_gc);
      }
    }
    if (!m_lost) {
      XCloseDisplay(m_dpy);
    } else {
      // Kept, not closed: the process ends soon after losing its display.
      static std::vector<std::pair<Display*, GC>>* lost = new std::vector<std::pair<Display*, GC>>;
      lost->emplace_back(m_dpy, m_gc);
    }
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }

  // Sets up everything the event thread reads and starts that thread last. After a false return,
  // error holds the reason and the destructor releases what was made so far.
  bool Init(std::string& error) {
    m_screen = DefaultScreen(m_dpy);
    m_root = RootWindow(m_dpy, m_screen);
    XVisualInfo want{};
    want.screen = m_screen;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo* infos = XGetVisualInfo(m_dpy, VisualScreenMask | VisualClassMask, &want, &count);
    XVisualInfo chosen{};
    bool found = false;
    // The first pass looks for a depth of 24 or 32 and the second for 16, so a 16-bit visual is
    // taken only when there is no deeper one.
    for (int pass = 0; pass < 2 && !found; ++pass) {
      for (int i = 0; i < count && !found; ++i) {
        const int depth = infos[i].depth;
        if (pass == 0 ? (depth == 24 || depth == 32) : depth == 16) {
          chosen = infos[i];
          found = true;
        }
      }
    }
    if (infos) XFree(infos);
    if (!found) {
      error = "no TrueColor visual of 24, 32 or 16 bits";
      return false;
    }
    m_visual = chosen.visual;
    m_depth = chosen.depth;
    m_format.redMask = chosen.red_mask;
    m_format.greenMask = chosen.green_mask;
    m_format.blueMask = chosen.blue_mask;
    m_format.bytesPerPixel = m_depth == 16 ? 2 : 4;
    // Only this layout lets CopyRow copy rows unchanged; a 16-bit visual, or one with red and blue
    // swapped, goes through Convert.
    m_format.native = m_format.bytesPerPixel == 4 && chosen.red_mask == 0xFF0000 && chosen.green_mask == 0xFF00 &&
                      chosen.blue_mask == 0xFF;
    // A window needs a colormap made for its own visual, and the default one fits only the default
    // visual.
    m_colormap = m_visual == DefaultVisual(m_dpy, m_screen) ? DefaultColormap(m_dpy, m_screen)
                                                            : XCreateColormap(m_dpy, m_root, m_visual, AllocNone);
    const char* shmSetting = std::getenv("QOR_X11_SHM");
    // QOR_X11_SHM set to 0 turns shared memory off, and any other value leaves the choice to the
    // server. ResizeImage can still turn it off later.
    m_useShm = XShmQueryExtension(m_dpy) && !(shmSetting && std::strcmp(shmSetting, "0") == 0);
    int eventBase = 0, errorBase = 0;
    m_randr = XRRQueryExtension(m_dpy, &eventBase, &errorBase);
    m_randrEventBase = eventBase;
    if (m_randr) XRRSelectInput(m_dpy, m_root, RRScreenChangeNotifyMask);
    XSelectInput(m_dpy, m_root, PropertyChangeMask);
    Bool supported = False;
    // A held key then repeats as KeyPress events with no KeyRelease between them, so SendKey
    // reports several downs and one up at the end.
    XkbSetDetectableAutoRepeat(m_dpy, True, &supported);
    InternAtoms();
    // Reads m_randr and the work area atom, so both must be set by now.
    ReadMonitors();
    m_gc = XCreateGC(m_dpy, m_root, 0, nullptr);
    // Neither end may block: Run reads until the pipe is empty, and Wake must not stall on a full
    // one.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = std::string("no wake pipe: ") + std::strerror(errno);
      return false;
    }
    XSetErrorHandler(OnXError);
    // Xlib normally ends the process once this handler returns. The exit handler set next takes
    // over that step, so OnConnectionLost runs instead and the failed call returns.
    XSetIOErrorHandler([](Display*) -> int {
      std::fprintf(stderr, "X11: the connection to the display was lost\n");
      return 0;
    });
    XSetIOErrorExitHandler(
        m_dpy, [](Display*, void* self) { static_cast<X11Backend*>(self)->OnConnectionLost(); }, this);
    Window child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    ::Window rootReturn;
    // Gives m_pointer a value before the first event. It needs no lock, as the event thread does
    // not run yet.
    if (XQueryPointer(m_dpy, m_root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) m_pointer = POINT{rx, ry};
    XSync(m_dpy, False);
    m_thread = std::thread([this] { Run(); });
    return true;
  }

  const char* Name() const override { return "x11"; }

  std::vector<Monitor> Monitors() const override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_monitors;
  }

  // The X windows show the layers themselves; the desktop image for
  // screenshots is composed like the headless one. An overlay (drawn on the
  // screen DC) is put over the windows it crosses until it goes away.
  void Present(const std::vector<Layer>& layers) override {
    // Monitors takes m_lock itself, so this has to come before the guard below. Composing outside
    // the lock also spares the event thread the wait.
    Image composed = Compose(layers, VirtualScreen(Monitors()), 0x008080);
    std::vector<uint32_t> over;
    RECT overRect{}, bounds{};
    for (const Layer& layer : layers) {
      if (!layer.overlay || !layer.read) continue;
      overRect = layer.rect;
      const LONG cx = overRect.right - overRect.left, cy = overRect.bottom - overRect.top;
      over.assign(size_t(cx) * size_t(cy), 0);
      layer.read([&](const uint8_t* bits, int pitch) {
        for (LONG y = 0; y < cy; ++y)
          std::memcpy(&over[size_t(y) * size_t(cx)], bits + size_t(y) * size_t(pitch), size_t(cx) * 4);
      });
      // A top byte other than 0 marks a pixel as drawn, and bounds grows to the box around those
      // pixels in screen coordinates. For an overlay at (0, 0) with pixels drawn at (10, 10) and
      // (20, 15) it becomes {10, 10, 21, 16}.
      for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x)
          if (over[size_t(y) * size_t(cx) + size_t(x)] >> 24)
            bounds =
                Union(bounds, RECT{x + overRect.left, y + overRect.top, x + overRect.left + 1, y + overRect.top + 1});
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_desktop = std::move(composed);
    if (m_lost) return;
    // Takes in the place of the previous overlay too, so what it covered is restored from the
    // window images. With no overlay now and none before, the region is empty and nothing is sent.
    const RECT region = Union(bounds, m_overlayBounds);
    m_overlayBounds = bounds;
    if (region.left >= region.right) return;
    for (auto& [id, w] : m_windows) {
      if (!w.mapped || !w.image) continue;
      const RECT& wr = w.state.rect;
      // The part of the region inside both the window and its image, in screen coordinates. The
      // region {50, 50, 150, 150} and a 200 by 200 window at (100, 100) give {100, 100, 150, 150},
      // which is put at (0, 0) of the window.
      RECT i{std::max(region.left, wr.left), std::max(region.top, wr.top),
             std::min({region.right, wr.right, wr.left + w.image->width}),
             std::min({region.bottom, wr.bottom, wr.top + w.image->height})};
      if (i.left >= i.right || i.top >= i.bottom) continue;
      const int cw = int(i.right - i.left), ch = int(i.bottom - i.top), bpp = m_format.bytesPerPixel;
      // The overlay is mixed into a temporary copy, so that w.image keeps the window's own pixels
      // and can restore them later. XDestroyImage frees data together with tmp.
      char* data = static_cast<char*>(std::calloc(size_t(cw) * size_t(ch), size_t(bpp)));
      XImage* tmp =
          XCreateImage(m_dpy, m_visual, unsigned(m_depth), ZPixmap, 0, data, unsigned(cw), unsigned(ch), bpp * 8, 0);
      if (!tmp) {
        std::free(data);
        continue;
      }
      for (int y = 0; y < ch; ++y) {
        const LONG sy = i.top - wr.top + y;
        uint8_t* dst = reinterpret_cast<uint8_t*>(tmp->data) + size_t(y) * size_t(tmp->bytes_per_line);
        std::memcpy(
            dst, w.image->data + size_t(sy) * size_t(w.image->bytes_per_line) + size_t(i.left - wr.left) * size_t(bpp),
            size_t(cw) * size_t(bpp));
        if (over.empty()) continue;
        const LONG oy = i.top + y - overRect.top;
        if (oy < 0 || oy >= overRect.bottom - overRect.top) continue;
        for (int x = 0; x < cw; ++x) {
          const LONG ox = i.left + x - overRect.left;
          if (ox < 0 || ox >= overRect.right - overRect.left) continue;
          const uint32_t p = over[size_t(oy) * size_t(overRect.right - overRect.left) + size_t(ox)];
          // Where nothing was drawn, the window's own pixel stays.
          if (p >> 24) m_format.CopyRow(&p, dst + size_t(x) * size_t(bpp), 1);
        }
      }
      XPutImage(m_dpy, w.xid, m_gc, tmp, 0, 0, int(i.left - wr.left), int(i.top - wr.top), unsigned(cw), unsigned(ch));
      XDestroyImage(tmp);
    }
    XSync(m_dpy, False);
    // XSync may have read events into Xlib's queue, so the event thread has to look there.
    Wake();
  }

  // An empty rectangle counts as nothing, not as a point at its corner, so a zeroed RECT is a
  // neutral start for growing bounds.
  static RECT Union(const RECT& a, const RECT& b) {
    if (a.left >= a.right || a.top >= a.bottom) return b;
    if (b.left >= b.right || b.top >= b.bottom) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
  }
  Image Desktop() const override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_desktop;
  }

  // While the pointer is inside one of our windows, events keep m_pointer current and no round
  // trip is needed. Elsewhere no motion is reported, so the server is asked, with m_lock released
  // so that the event thread can go on meanwhile. After a lost connection the last known place is
  // the answer.
  POINT CursorPos() const override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_pointerInside || m_lost) return m_pointer;
    }
    ::Window rootReturn, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    POINT p{};
    // XQueryPointer returns False when the pointer is on another screen, and p then stays {0, 0}.
    if (XQueryPointer(m_dpy, m_root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) p = POINT{rx, ry};
    Wake();
    std::lock_guard<std::mutex> guard(m_lock);
    m_pointer = p;
    return p;
  }

  POINT KnownCursorPos() const override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pointer;
  }

  void SetCursorPos(POINT pt) override {
    if (m_lost) return;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // Stored at once, so a KnownCursorPos that follows gives the new place before the motion
      // event has come back.
      m_pointer = pt;
    }
    // With no source window and the root as destination, the coordinates are absolute.
    XWarpPointer(m_dpy, None, m_root, 0, 0, 0, 0, int(pt.x), int(pt.y));
    XFlush(m_dpy);
  }

  // An image with a size wins over shapeId. The old icon cursor can be freed while windows still
  // show it, as the server keeps it alive until ApplyCursor has given them another.
  void SetCursorShape(uintptr_t shapeId, const CursorImage* image) override {
    if (m_lost) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (image && image->width > 0 && image->height > 0) {
      if (m_iconCursor) XFreeCursor(m_dpy, m_iconCursor);
      m_iconCursor = MakeIconCursor(*image);
      m_cursor = m_iconCursor;
    } else {
      m_cursor = StandardCursor(shapeId);
    }
    ApplyCursor();
  }

  void SetCursorVisible(bool visible) override {
    if (m_lost) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_cursorVisible = visible;
    ApplyCursor();
  }

  void PumpInput() override {}

  // Compares the new state with the stored one and sends requests for what differs. A window that
  // is hidden at first is only recorded; the first call that shows it makes the X window, and
  // fresh then makes its place, title, owner and topmost state count as changed.
  void SyncWindow(const WindowState& state) override {
    if (m_lost) return;
    std::lock_guard<std::mutex> guard(m_lock);
    XWin& w = m_windows[state.id];
    const WindowState before = w.state;
    const bool fresh = !w.created;
    w.state = state;
    if (!state.visible && !w.created) return;  // made when first shown
    // X refuses a window with a width or height of 0, so an empty rectangle becomes 1 by 1.
    const int cx = std::max<int>(1, state.rect.right - state.rect.left);
    const int cy = std::max<int>(1, state.rect.bottom - state.rect.top);
    if (fresh) {
      XSetWindowAttributes a{};
      // With no background the server does not clear exposed areas first, which would flicker
      // until the image is put there.
      a.background_pixmap = None;
      // The border pixel and the colormap have to be given for a visual other than the root's; the
      // defaults copy the parent's and end in BadMatch.
      a.border_pixel = 0;
      a.colormap = m_colormap;
      // Popups bypass the window manager, so the protocol, size hint, title and owner requests
      // below leave them out.
      a.override_redirect = state.popup ? True : False;
      a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                     PropertyChangeMask;
      // ApplyCursor reaches only windows that already exist, so a new one starts with the cursor
      // in force.
      a.cursor = CurrentCursor();
      w.xid = XCreateWindow(
          m_dpy, m_root, int(state.rect.left), int(state.rect.top), unsigned(cx), unsigned(cy), 0, m_depth, InputOutput,
          m_visual, CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask | CWCursor, &a);
      w.created = true;
      // m_lock has been held since before the window existed, so the event thread cannot look up
      // its id until this entry is in place.
      m_byXid[w.xid] = state.id;
      if (!state.popup) {
        // With this protocol a window manager asks for the close by a ClientMessage, which Handle
        // turns into a Close event, instead of cutting off the client.
        XSetWMProtocols(m_dpy, w.xid, &m_atoms.deleteWindow, 1);
        // No decorations: the layer draws the frame and caption itself.
        long motif[5] = {2, 0, 0, 0, 0};
        // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
        XChangeProperty(m_dpy, w.xid, m_atoms.motifHints, m_atoms.motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(m_dpy, w.xid, &hints);
      }
      XClassHint cls{const_cast<char*>("qor"), const_cast<char*>("Qor")};
      XSetClassHint(m_dpy, w.xid, &cls);
    }
    const bool moved = fresh || std::memcmp(&before.rect, &state.rect, sizeof(RECT)) != 0;
    const bool limited = fresh || before.minSize.x != state.minSize.x || before.minSize.y != state.minSize.y;
    if ((moved || limited) && !state.popup) {
      XSizeHints size{};
      size.flags = USPosition | PPosition | USSize | PSize;
      size.x = int(state.rect.left);
      size.y = int(state.rect.top);
      size.width = cx;
      size.height = cy;
      // The window's minimum track size (WM_GETMINMAXINFO) for the window manager's resizes.
      if (state.minSize.x > 0 || state.minSize.y > 0) {
        size.flags |= PMinSize;
        size.min_width = int(state.minSize.x);
        size.min_height = int(state.minSize.y);
      }
      XSetWMNormalHints(m_dpy, w.xid, &size);
    }
    if (moved && !fresh) {
      XMoveResizeWindow(m_dpy, w.xid, int(state.rect.left), int(state.rect.top), unsigned(cx), unsigned(cy));
      // Kept with the clamped size, as that is what the ConfigureNotify will carry. The list is
      // cut at 32 so that requests without a matching answer do not pile up.
      w.asked.push_back(RECT{state.rect.left, state.rect.top, state.rect.left + cx, state.rect.top + cy});
      if (w.asked.size() > 32) w.asked.pop_front();
    }
    if (moved) ResizeImage(w, cx, cy);
    if (!state.popup && (fresh || before.title != state.title)) SetTitle(w.xid, state.title);
    if (!state.popup && (fresh || before.owner != state.owner)) {
      // An owner that has not been shown has no X window to point to, and the hint is then
      // removed.
      auto owner = m_windows.find(state.owner);
      if (owner != m_windows.end() && owner->second.created) XSetTransientForHint(m_dpy, w.xid, owner->second.xid);
      else XDeleteProperty(m_dpy, w.xid, XA_WM_TRANSIENT_FOR);
    }
    if (!state.popup && (fresh || before.topmost != state.topmost)) SetTopmost(w, state.topmost);
    const bool show = state.visible && !state.minimised;
    if (show && !w.mapped) {
      XMapRaised(m_dpy, w.xid);
      w.mapped = true;
    } else if (!state.visible && w.mapped) {
      XUnmapWindow(m_dpy, w.xid);
      w.mapped = false;
    } else if (state.visible && state.minimised && w.mapped && !before.minimised) {
      if (HasWindowManager()) {
        XIconifyWindow(m_dpy, w.xid, m_screen);
      } else {
        XUnmapWindow(m_dpy, w.xid);
        w.mapped = false;
      }
    }
    XFlush(m_dpy);
  }

  // Also works after the connection is lost, when FreeWindow releases only local memory. m_focus
  // is cleared so that Activate does not take a later window with the same id for the focused one.
  void DestroyWindow(uintptr_t id) override {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find(id);
    if (it == m_windows.end()) return;
    if (m_focus == id) m_focus = 0;
    FreeWindow(it->second);
    m_windows.erase(it);
    if (!m_lost) XFlush(m_dpy);
  }

  // dirty is in window coordinates. The pixels go into the window's image even while it is
  // unmapped, so a later Expose can show them. read runs with m_lock held and must not call back
  // into an override that takes it.
  void SurfaceChanged(uintptr_t id, const RECT& dirty,
                      const std::function<void(const Layer::PixelSink&)>& read) override {
    if (m_lost || !read) return;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find(id);
    if (it == m_windows.end() || !it->second.image) return;
    XWin& w = it->second;
    XImage* img = w.image;
    RECT r{std::max<LONG>(0, dirty.left), std::max<LONG>(0, dirty.top), std::min<LONG>(img->width, dirty.right),
           std::min<LONG>(img->height, dirty.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    // The image can be larger than the window, since an empty window still has one of 1 by 1.
    // Clipping to the window's rectangle as well leaves nothing to copy in that case.
    const LONG sw = w.state.rect.right - w.state.rect.left, sh = w.state.rect.bottom - w.state.rect.top;
    r.right = std::min(r.right, sw);
    r.bottom = std::min(r.bottom, sh);
    if (r.left >= r.right || r.top >= r.bottom) return;
    read([&](const uint8_t* bits, int pitch) {
      for (LONG y = r.top; y < r.bottom; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(bits + size_t(y) * size_t(pitch)) + r.left;
        uint8_t* dst = reinterpret_cast<uint8_t*>(img->data) + size_t(y) * size_t(img->bytes_per_line) +
                       size_t(r.left) * size_t(m_format.bytesPerPixel);
        m_format.CopyRow(src, dst, int(r.right - r.left));
      }
    });
    if (w.mapped) {
      Put(w, r);
      XSync(m_dpy, False);  // the server has read the image before it is written again
      Wake();
    }
  }

  // A window manager is asked for the focus and decides itself; without one the window is raised
  // and focused directly. m_focus is not set here but in Handle, when the FocusIn arrives.
  void Activate(uintptr_t id) override {
    if (m_lost) return;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find(id);
    // Giving the focus to an unmapped window would be a BadMatch error.
    if (it == m_windows.end() || !it->second.mapped || m_focus == id) return;
    if (HasWindowManager()) {
      SendRootMessage(it->second.xid, m_atoms.activeWindow, 1, CurrentTime, 0, 0, 0);
    } else {
      XRaiseWindow(m_dpy, it->second.xid);
      XSetInputFocus(m_dpy, it->second.xid, RevertToParent, CurrentTime);
    }
    XFlush(m_dpy);
  }

  // An id that is 0, unknown or not mapped releases the grab. As owner_events is True, pointer
  // events over another of our windows still name that window, and those elsewhere go to the
  // captured one.
  void SetCapture(uintptr_t id) override {
    if (m_lost) return;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find(id);
    if (id && it != m_windows.end() && it->second.mapped) {
      XGrabPointer(m_dpy, it->second.xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime);
    } else {
      XUngrabPointer(m_dpy, CurrentTime);
    }
    XFlush(m_dpy);
  }

  // Hands a caption drag or a border resize to the window manager. False means that nothing was
  // started: no window manager takes such requests, hit is not in the table, or the window is
  // unknown or not mapped.
  bool BeginMoveResize(uintptr_t id, int hit, POINT pt) override {
    if (m_lost || !WindowManagerMovesAndSizes()) return false;
    // The directions are those of _NET_WM_MOVERESIZE: clockwise from 0 at the top left to 7 at the
    // left, and 8 for a move.
    static const struct {
      int hit;
      long direction;
    } table[] = {{kHitTopLeft, 0}, {kHitTop, 1},        {kHitTopRight, 2}, {kHitRight, 3},  {kHitBottomRight, 4},
                 {kHitBottom, 5},  {kHitBottomLeft, 6}, {kHitLeft, 7},     {kHitCaption, 8}};
    long direction = -1;
    for (const auto& e : table)
      if (e.hit == hit) direction = e.direction;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find(id);
    if (direction < 0 || it == m_windows.end() || !it->second.mapped) return false;
    // The window manager has to grab the pointer for the drag, which fails while a grab of ours is
    // active.
    XUngrabPointer(m_dpy, CurrentTime);
    SendRootMessage(it->second.xid, m_atoms.moveResize, pt.x, pt.y, direction, Button1, 1);
    XFlush(m_dpy);
    return true;
  }

  // The server has handled every request, and the event thread has handed
  // on every event the server sent before that.
  void Sync() override {
    if (m_lost) return;
    XSync(m_dpy, False);
    std::unique_lock<std::mutex> guard(m_drainLock);
    // With m_drains at 7 the target is 9: pass 8 may have collected its events before XSync
    // returned, but pass 9 starts after it.
    const uint64_t target = m_drains + 2;  // the second pass starts after the sync
    // Only Run advances m_drains, so the event thread itself must not wait here. The short wait
    // lets the loop notice m_lost and m_stop without a signal.
    while (m_drains < target && !m_lost && !m_stop) {
      Wake();
      m_drained.wait_for(guard, std::chrono::milliseconds(20));
    }
  }

  // For benchmarks and tests: the X window showing a layer window.
  ::Window XidOf(uintptr_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_windows.find(id);
    return it == m_windows.end() ? 0 : it->second.xid;
  }

  // Runs inside the Xlib call that found the connection broken, possibly one made with m_lock
  // held, so it must not take that lock. The exchange lets only the first caller deliver the
  // event.
  void OnConnectionLost() {
    if (m_lost.exchange(true)) return;
    Event e;
    e.kind = Event::Kind::ConnectionLost;
    e.time = ClockMs();
    DeliverEvent(e);
  }

 private:
  struct Atoms {
    Atom protocols, deleteWindow, netName, utf8, netState, netStateAbove, moveResize, activeWindow, workArea,
        supportingWm, motifHints, wmState, netSupported;
  };

  void InternAtoms() {
    // The order has to match the indices below and, through them, the fields of Atoms. One call
    // for the whole list saves a round trip for each name.
    const char* names[] = {"WM_PROTOCOLS",  "WM_DELETE_WINDOW",         "_NET_WM_NAME",       "UTF8_STRING",
                           "_NET_WM_STATE", "_NET_WM_STATE_ABOVE",      "_NET_WM_MOVERESIZE", "_NET_ACTIVE_WINDOW",
                           "_NET_WORKAREA", "_NET_SUPPORTING_WM_CHECK", "_MOTIF_WM_HINTS",    "WM_STATE",
                           "_NET_SUPPORTED"};
    Atom atoms[std::size(names)];
    XInternAtoms(m_dpy, const_cast<char**>(names), int(std::size(names)), False, atoms);
    m_atoms = Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],  atoms[5],
                    atoms[6], atoms[7], atoms[8], atoms[9], atoms[10], atoms[11], atoms[12]};
  }

  // Ends the poll in Run. When the pipe is full the write fails, which loses nothing, as a byte
  // already waiting has the same effect. It is const because CursorPos needs it too.
  void Wake() const {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
  }

  // A single window in _NET_SUPPORTING_WM_CHECK on the root is taken as the sign of a window
  // manager. The server is asked on each call, so one that starts later is noticed.
  bool HasWindowManager() {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(m_dpy, m_root, m_atoms.supportingWm, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      found = count == 1;
      XFree(data);
    }
    Wake();
    return found;
  }

  // A window manager runs and takes _NET_WM_MOVERESIZE requests.
  bool WindowManagerMovesAndSizes() {
    if (!HasWindowManager()) return false;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(m_dpy, m_root, m_atoms.netSupported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      // Xlib hands format 32 items back as longs, the size of an Atom, so the data can be searched
      // as an array of atoms.
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      found = std::find(atoms, atoms + count, m_atoms.moveResize) != atoms + count;
      XFree(data);
    }
    Wake();
    return found;
  }

  // type decides what the five values mean. The message names xid but goes to the root with the
  // substructure masks, because that is where a window manager listens.
  void SendRootMessage(::Window xid, Atom type, long a, long b, long c, long d, long e) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a;
    ev.xclient.data.l[1] = b;
    ev.xclient.data.l[2] = c;
    ev.xclient.data.l[3] = d;
    ev.xclient.data.l[4] = e;
    XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }

  void SetTitle(::Window xid, const std::string& title) {
    std::string utf8 = ToUtf8(title);
    XChangeProperty(m_dpy, xid, m_atoms.netName, m_atoms.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    // WM_NAME in Latin-1 for older window managers.
    std::string latin;
    for (unsigned char c : title) latin.push_back(char(c));
    XChangeProperty(m_dpy, xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin.data()), int(latin.size()));
  }

  // The message goes out only for a mapped window; for one not yet mapped, the window manager
  // reads the property when it maps it. The first value adds the state with 1 and removes it with
  // 0.
  void SetTopmost(XWin& w, bool topmost) {
    if (w.mapped) SendRootMessage(w.xid, m_atoms.netState, topmost ? 1 : 0, long(m_atoms.netStateAbove), 0, 1, 0);
    // Without a window manager nobody keeps the property: it is set here.
    if (topmost) {
      XChangeProperty(m_dpy, w.xid, m_atoms.netState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&m_atoms.netStateAbove), 1);
    } else {
      XDeleteProperty(m_dpy, w.xid, m_atoms.netState);
    }
    if (topmost && w.mapped) XRaiseWindow(m_dpy, w.xid);
  }

  void ReadMonitors() {
    std::vector<Monitor> list;
    if (m_randr) {
      int count = 0;
      XRRMonitorInfo* infos = XRRGetMonitors(m_dpy, m_root, True, &count);
      for (int i = 0; i < count; ++i) {
        Monitor m;
        m.rcMonitor = RECT{infos[i].x, infos[i].y, infos[i].x + infos[i].width, infos[i].y + infos[i].height};
        m.primary = infos[i].primary;
        // The primary monitor goes to the front, which the loop below relies on when it marks
        // index 0 as primary.
        list.insert(m.primary ? list.begin() : list.end(), m);
      }
      if (infos) XRRFreeMonitors(infos);
    }
    // Without RandR, or when it lists no monitor, the whole screen counts as one.
    if (list.empty()) {
      Monitor m;
      m.rcMonitor = RECT{0, 0, DisplayWidth(m_dpy, m_screen), DisplayHeight(m_dpy, m_screen)};
      list.push_back(m);
    }
    RECT work{};
    bool haveWork = false;
    {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(m_dpy, m_root, m_atoms.workArea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        if (count >= 4 && format == 32) {
          // The four values are x, y, width and height, so 0, 32, 1920, 1048 becomes the rectangle
          // {0, 32, 1920, 1080}.
          const long* v = reinterpret_cast<const long*>(data);
          work = RECT{LONG(v[0]), LONG(v[1]), LONG(v[0] + v[2]), LONG(v[1] + v[3])};
          haveWork = v[2] > 0 && v[3] > 0;
        }
        XFree(data);
      }
    }
    for (size_t i = 0; i < list.size(); ++i) {
      Monitor& m = list[i];
      m.primary = i == 0;
      m.device = "\\\\.\\DISPLAY" + std::to_string(i + 1);
      m.rcWork = m.rcMonitor;
      if (haveWork) {
        // The work area is one rectangle for the whole desktop, so each monitor takes its overlap
        // with it. A monitor that does not meet it keeps its full rectangle.
        RECT cut{std::max(m.rcMonitor.left, work.left), std::max(m.rcMonitor.top, work.top),
                 std::min(m.rcMonitor.right, work.right), std::min(m.rcMonitor.bottom, work.bottom)};
        if (cut.left < cut.right && cut.top < cut.bottom) m.rcWork = cut;
      }
    }
    // Locked only for the swap, so that other threads do not wait while the server is asked.
    std::lock_guard<std::mutex> guard(m_lock);
    m_monitors = std::move(list);
  }

  // Under m_lock.
  void FreeImage(XWin& w) {
    if (!w.image) return;
    if (w.shmAttached) {
      // The order matters: the server lets go first, XSync waits until it has done so and has
      // finished earlier puts, and only then is the segment unmapped here.
      XShmDetach(m_dpy, &w.shm);
      if (!m_lost) XSync(m_dpy, False);
      shmdt(w.shm.shmaddr);
      w.shmAttached = false;
      // The pixels belonged to the segment, so the image must not keep a pointer to them.
      w.image->data = nullptr;
    }
    XDestroyImage(w.image);
    w.image = nullptr;
  }

  // After a lost connection only local memory is released, as a request could block. Otherwise the
  // xid leaves m_byXid before the window is destroyed, so that Handle ignores the DestroyNotify
  // that follows.
  void FreeWindow(XWin& w) {
    if (m_lost) {
      if (w.image && w.shmAttached) {
        shmdt(w.shm.shmaddr);
        w.image->data = nullptr;
        w.shmAttached = false;
      }
      if (w.image) XDestroyImage(w.image);
      w.image = nullptr;
      return;
    }
    FreeImage(w);
    if (w.created) {
      m_byXid.erase(w.xid);
      XDestroyWindow(m_dpy, w.xid);
    }
  }

  // A new image of the window's size (contents cleared; the layer repaints).
  void ResizeImage(XWin& w, int cx, int cy) {
    // A move without a new size keeps the image and its pixels.
    if (w.image && w.image->width == cx && w.image->height == cy) return;
    FreeImage(w);
    if (m_useShm) {
      XImage* img =
          XShmCreateImage(m_dpy, m_visual, unsigned(m_depth), ZPixmap, nullptr, &w.shm, unsigned(cx), unsigned(cy));
      if (img) {
        // Sized by bytes_per_line and not by cx, as rows may be padded.
        w.shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(cy), IPC_CREAT | 0600);
        if (w.shm.shmid >= 0) {
          w.shm.shmaddr = img->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
          w.shm.readOnly = False;
          // The server's verdict on the attach comes back as an error event. So the flag is
          // cleared, the handler is swapped for this stretch, and XSync waits for the answer
          // before the flag is read.
          g_shmFailed = false;
          auto previous = XSetErrorHandler(OnShmAttachError);
          XShmAttach(m_dpy, &w.shm);
          XSync(m_dpy, False);
          XSetErrorHandler(previous);
          shmctl(w.shm.shmid, IPC_RMID, nullptr);  // goes away with the last detach
          // shmat reports failure as the address -1 and not as null, so its result is tested as
          // well as the server's.
          if (!g_shmFailed && img->data != reinterpret_cast<char*>(-1)) {
            std::memset(img->data, 0, size_t(img->bytes_per_line) * size_t(cy));
            w.image = img;
            w.shmAttached = true;
            return;
          }
          if (img->data != reinterpret_cast<char*>(-1)) shmdt(img->data);
        }
        img->data = nullptr;
        XDestroyImage(img);
      }
      // A remote display: plain images from now on.
      std::fprintf(stderr, "X11: shared memory images unavailable, using XPutImage\n");
      // Stays off for later windows and sizes, so the failed attempt is not repeated.
      m_useShm = false;
    }
    const int pad = m_format.bytesPerPixel * 8;
    // Taken from calloc because XDestroyImage frees the pixels with the image. Rows are padded to
    // one pixel of 16 or 32 bits, so a row is exactly cx * bytesPerPixel bytes long.
    char* data = static_cast<char*>(std::calloc(size_t(cx) * size_t(cy), size_t(m_format.bytesPerPixel)));
    w.image = XCreateImage(m_dpy, m_visual, unsigned(m_depth), ZPixmap, 0, data, unsigned(cx), unsigned(cy), pad, 0);
  }

  // Under m_lock: shows the rectangle of the window's image.
  void Put(XWin& w, const RECT& r) {
    // Image and window share their origin, so source and destination are the same point. With
    // shared memory the server reads the pixels after this returns, so a caller has to XSync
    // before they change.
    const unsigned cw = unsigned(r.right - r.left), ch = unsigned(r.bottom - r.top);
    if (w.shmAttached) {
      XShmPutImage(m_dpy, w.xid, m_gc, w.image, int(r.left), int(r.top), int(r.left), int(r.top), cw, ch, False);
    } else {
      XPutImage(m_dpy, w.xid, m_gc, w.image, int(r.left), int(r.top), int(r.left), int(r.top), cw, ch);
    }
  }

  ::Cursor StandardCursor(uintptr_t id) {
    static const struct {
      uintptr_t id;
      unsigned shape;
    } table[] = {{32512, XC_left_ptr},
                 {32513, XC_xterm},
                 {32514, XC_watch},
                 {32515, XC_crosshair},
                 {32516, XC_center_ptr},
                 {32642, XC_bottom_right_corner},
                 {32643, XC_bottom_left_corner},
                 {32644, XC_sb_h_double_arrow},
                 {32645, XC_sb_v_double_arrow},
                 {32646, XC_fleur},
                 {32648, XC_pirate},
                 {32649, XC_hand2},
                 {32650, XC_watch},
                 {32651, XC_question_arrow}};
    // An id that is not in the table keeps the arrow.
    unsigned shape = XC_left_ptr;
    for (const auto& e : table)
      if (e.id == id) shape = e.shape;
    // Cached by shape and not by id, so 32514 and 32650 share one cursor. The destructor frees
    // them.
    auto it = m_cursors.find(shape);
    if (it != m_cursors.end()) return it->second;
    ::Cursor c = XCreateFontCursor(m_dpy, shape);
    m_cursors[shape] = c;
    return c;
  }

  ::Cursor MakeIconCursor(const CursorImage& image) {
    // Bitmap rows fill whole bytes, so a width of 33 needs a stride of 5.
    const int w = image.width, h = image.height, stride = (w + 7) / 8;
    std::vector<char> source(size_t(stride) * size_t(h)), mask(size_t(stride) * size_t(h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t p = image.pixels[size_t(y) * size_t(w) + size_t(x)];
        // A cursor made from bitmaps has no partial transparency, so a pixel less than about half
        // opaque is left out.
        if ((p >> 24) < 128) continue;
        // Brightness weighted 3, 6 and 1 out of 10: pure red gives 76 and turns black, pure green
        // gives 153 and turns white.
        const int lum = int(((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
        // The lowest bit is the leftmost pixel, so x = 10 sets bit 2 of byte 1. A mask bit makes
        // the pixel show, and a source bit makes it black instead of white.
        mask[size_t(y * stride + x / 8)] |= char(1 << (x % 8));
        if (lum < 128) source[size_t(y * stride + x / 8)] |= char(1 << (x % 8));
      }
    }
    Pixmap src = XCreateBitmapFromData(m_dpy, m_root, source.data(), unsigned(w), unsigned(h));
    Pixmap msk = XCreateBitmapFromData(m_dpy, m_root, mask.data(), unsigned(w), unsigned(h));
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    ::Cursor c =
        XCreatePixmapCursor(m_dpy, src, msk, &black, &white, unsigned(std::clamp<LONG>(image.hotSpot.x, 0, w - 1)),
                            unsigned(std::clamp<LONG>(image.hotSpot.y, 0, h - 1)));
    // The cursor does not need the pixmaps once it is made.
    XFreePixmap(m_dpy, src);
    XFreePixmap(m_dpy, msk);
    return c;
  }

  ::Cursor CurrentCursor() {
    if (!m_cursorVisible) {
      // Made on first need and then kept. Its mask has no bit set, so no pixel shows.
      if (!m_blank) {
        char none[1] = {0};
        Pixmap empty = XCreateBitmapFromData(m_dpy, m_root, none, 1, 1);
        XColor black{};
        m_blank = XCreatePixmapCursor(m_dpy, empty, empty, &black, &black, 0, 0);
        XFreePixmap(m_dpy, empty);
      }
      return m_blank;
    }
    // Until SetCursorShape is first called, m_cursor is 0 and the arrow stands in for it.
    return m_cursor ? m_cursor : StandardCursor(32512);
  }

  // Needs m_lock held, as it walks m_windows.
  void ApplyCursor() {
    const ::Cursor c = CurrentCursor();
    for (auto& [id, w] : m_windows)
      if (w.created) XDefineCursor(m_dpy, w.xid, c);
    XFlush(m_dpy);
  }

  // --- The event thread.

  DWORD MapTime(Time t) {
    // The first event fixes the distance between the server's clock and ours. If it carries 5000
    // while ClockMs gives 9000, the offset is 4000 and an event at 5100 becomes 9100. The unsigned
    // arithmetic wraps, so a server clock that is ahead works too.
    if (!m_haveTimeOffset) {
      m_timeOffset = ClockMs() - DWORD(t);
      m_haveTimeOffset = true;
    }
    return DWORD(t) + m_timeOffset;
  }

  // Takes m_lock, so the caller must not hold it. 0 means that the X window is not, or no longer,
  // one of ours.
  uintptr_t IdOf(::Window xid) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_byXid.find(xid);
    return it == m_byXid.end() ? 0 : it->second;
  }

  // Each pass moves the waiting events into a local list, handles them, counts itself for Sync and
  // only then sleeps.
  void Run() {
    const int fd = ConnectionNumber(m_dpy);
    while (!m_stop && !m_lost) {
      std::vector<XEvent> events;
      while (!m_lost && XPending(m_dpy)) {
        XEvent ev;
        XNextEvent(m_dpy, &ev);
        events.push_back(ev);
      }
      for (XEvent& ev : events) Handle(ev);
      {
        std::lock_guard<std::mutex> guard(m_drainLock);
        ++m_drains;
      }
      m_drained.notify_all();
      if (m_stop || m_lost) break;
      // Round trips made by Handle can leave new events in Xlib's queue. They have left the
      // socket, so poll would sleep on them.
      if (XEventsQueued(m_dpy, QueuedAlready) > 0) continue;
      pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      if (::poll(fds, 2, kIdleMs) == 0) {
        // Drawing threads that keep their DCs show their work this way.
        Event idle;
        idle.kind = Event::Kind::Idle;
        idle.time = ClockMs();
        DeliverEvent(idle);
      }
      char drain[64];
      // Emptied before the next look at the queue. A Wake that comes later leaves its byte for the
      // following poll, so it is not missed.
      while (::read(m_wake[0], drain, sizeof drain) > 0) {}
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        XNoOp(m_dpy);
        XFlush(m_dpy);  // lets Xlib see the broken connection and report it
      }
    }
  }

  void SendKey(XKeyEvent& key, bool down) {
    char text[16] = "";
    KeySym layoutSym = NoSymbol;
    const int n = XLookupString(&key, text, sizeof text, &layoutSym, nullptr);
    // The unshifted keysym names the key itself, so A and Shift+A give the same virtual key, while
    // text holds what the modifiers made of it.
    KeySym plain = XLookupKeysym(&key, 0);
    // The keypad follows Num Lock, which the layout applies.
    if (IsKeypadKey(plain) || IsKeypadKey(layoutSym)) plain = layoutSym;
    const UINT vk = VirtualKeyOfKeysym(plain != NoSymbol ? plain : layoutSym);
    if (!vk) return;  // unknown keys are dropped
    Event e;
    e.kind = Event::Kind::Key;
    e.window = IdOf(key.window);
    e.virtualKey = vk;
    e.down = down;
    // A release carries -1, a press without text 0, and another press the first byte of its text.
    e.character = down ? (n > 0 ? int(static_cast<unsigned char>(text[0])) : 0) : -1;
    e.time = MapTime(key.time);
    DeliverEvent(e);
  }

  // Reports the keys and buttons held at this moment, because changes made while another program
  // had the focus were not reported here.
  void SendKeyState() {
    Event e;
    e.kind = Event::Kind::KeyState;
    char keys[32];
    XQueryKeymap(m_dpy, keys);
    // The map has one bit for each keycode, so code 38 is bit 6 of byte 4. X keycodes start at 8.
    for (int code = 8; code < 256; ++code) {
      if (!(keys[code / 8] & (1 << (code % 8)))) continue;
      const UINT vk = VirtualKeyOfKeysym(XkbKeycodeToKeysym(m_dpy, KeyCode(code), 0, 0));
      if (vk) e.keysDown.push_back(vk);
    }
    ::Window rootReturn, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (XQueryPointer(m_dpy, m_root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) {
      if (mask & Button1Mask) e.keysDown.push_back(0x01);
      // X counts the right button as 3 and the middle one as 2, so 0x02 belongs to Button3 and
      // 0x04 to Button2.
      if (mask & Button3Mask) e.keysDown.push_back(0x02);
      if (mask & Button2Mask) e.keysDown.push_back(0x04);
    }
    e.time = ClockMs();
    DeliverEvent(e);
  }

  // x and y are root coordinates. After a call with inside false, CursorPos asks the server, as
  // motion outside our windows is not reported.
  void Pointer(uintptr_t id, int x, int y, bool inside = true) {
    std::lock_guard<std::mutex> guard(m_lock);
    (void)id;
    m_pointer = POINT{x, y};
    m_pointerInside = inside;
  }

  // Runs on the event thread. A case returns when it has nothing to report, or fills e and breaks
  // to the delivery at the end. The guards live in blocks that are closed by then, so DeliverEvent
  // runs without m_lock.
  void Handle(XEvent& ev) {
    if (m_randr && ev.type == m_randrEventBase + RRScreenChangeNotify) {
      // Brings Xlib's own idea of the screen size up to date, which ReadMonitors falls back on
      // when it has no monitor list.
      XRRUpdateConfiguration(&ev);
      ReadMonitors();
      return;
    }
    Event e;
    switch (ev.type) {
      case Expose: {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_byXid.find(ev.xexpose.window);
        if (it == m_byXid.end()) return;
        XWin& w = m_windows[it->second];
        if (!w.image || !w.mapped) return;
        RECT r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
        r.right = std::min<LONG>(r.right, w.image->width);
        r.bottom = std::min<LONG>(r.bottom, w.image->height);
        // The stored image answers the exposure, so the layer does not have to draw again.
        if (r.left < r.right && r.top < r.bottom) Put(w, r);
        // count tells how many Expose events of the same batch follow, so the wait for the server
        // comes once, after the last.
        if (ev.xexpose.count == 0) XSync(m_dpy, False);
        return;
      }
      case PropertyNotify:
        if (ev.xproperty.window == m_root && ev.xproperty.atom == m_atoms.workArea) ReadMonitors();
        return;
      case MotionNotify:
        while (XCheckTypedWindowEvent(m_dpy, ev.xmotion.window, MotionNotify, &ev)) {}
        e.kind = Event::Kind::MouseMove;
        e.window = IdOf(ev.xmotion.window);
        e.point = POINT{ev.xmotion.x_root, ev.xmotion.y_root};
        e.time = MapTime(ev.xmotion.time);
        Pointer(e.window, ev.xmotion.x_root, ev.xmotion.y_root);
        break;
      case EnterNotify: Pointer(0, ev.xcrossing.x_root, ev.xcrossing.y_root); return;
      case LeaveNotify:
        // A crossing caused by a grab, or one into a child window, does not mean that the pointer
        // has left.
        if (ev.xcrossing.mode != NotifyNormal || ev.xcrossing.detail == NotifyInferior) return;
        Pointer(0, ev.xcrossing.x_root, ev.xcrossing.y_root, false);
        e.kind = Event::Kind::MouseLeave;
        e.window = IdOf(ev.xcrossing.window);
        e.point = POINT{ev.xcrossing.x_root, ev.xcrossing.y_root};
        e.time = MapTime(ev.xcrossing.time);
        break;
      case ButtonPress:
      case ButtonRelease: {
        const unsigned b = ev.xbutton.button;
        e.window = IdOf(ev.xbutton.window);
        e.point = POINT{ev.xbutton.x_root, ev.xbutton.y_root};
        e.time = MapTime(ev.xbutton.time);
        Pointer(e.window, ev.xbutton.x_root, ev.xbutton.y_root);
        if (b == Button4 || b == Button5) {
          // A wheel step comes as a press and a release, and only the press counts.
          if (ev.type == ButtonRelease) return;
          e.kind = Event::Kind::MouseWheel;
          e.delta = b == Button4 ? 120 : -120;
        } else if (b >= Button1 && b <= Button3) {
          e.kind = Event::Kind::MouseButton;
          // Buttons 1, 2 and 3 become 0, 1 and 2, for left, middle and right.
          e.button = int(b - Button1);
          e.down = ev.type == ButtonPress;
        } else {
          return;
        }
        break;
      }
      case KeyPress:
      case KeyRelease: SendKey(ev.xkey, ev.type == KeyPress); return;
      case FocusIn: {
        // Grabs move the focus only for a while, and NotifyPointer speaks of where the pointer is,
        // so neither is a real change of focus.
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyPointer) return;
        const uintptr_t id = IdOf(ev.xfocus.window);
        if (!id) return;
        {
          std::lock_guard<std::mutex> guard(m_lock);
          m_focus = id;
        }
        // Sent before FocusGained, so that the key state is up to date when the layer learns of
        // the focus.
        SendKeyState();
        e.kind = Event::Kind::FocusGained;
        e.window = id;
        e.time = ClockMs();
        break;
      }
      case FocusOut: {
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyPointer ||
            ev.xfocus.detail == NotifyInferior)
          return;
        ::Window now = 0;
        int revert = 0;
        // The event does not say where the focus went. Asking the server keeps a change between
        // two of our windows from being reported as a loss.
        XGetInputFocus(m_dpy, &now, &revert);
        {
          std::lock_guard<std::mutex> guard(m_lock);
          if (m_byXid.count(now)) return;  // to another window of ours: its FocusIn follows
          m_focus = 0;
        }
        e.kind = Event::Kind::FocusLost;
        e.window = IdOf(ev.xfocus.window);
        e.time = ClockMs();
        break;
      }
      case ConfigureNotify: {
        const uintptr_t id = IdOf(ev.xconfigure.window);
        if (!id) return;
        int x = ev.xconfigure.x, y = ev.xconfigure.y;
        ::Window child;
        // An event sent by the window manager has root coordinates. One from the server is
        // relative to the parent, which may be a window manager's frame: (0, 24) in a frame at
        // (100, 100) has to become (100, 124).
        if (!ev.xconfigure.send_event) XTranslateCoordinates(m_dpy, ev.xconfigure.window, m_root, 0, 0, &x, &y, &child);
        const RECT r{x, y, x + ev.xconfigure.width, y + ev.xconfigure.height};
        {
          std::lock_guard<std::mutex> guard(m_lock);
          auto it = m_windows.find(id);
          if (it == m_windows.end()) return;
          // The answer to a place we asked for, even one since overtaken
          // by a later request: nothing to follow.
          auto& asked = it->second.asked;
          auto mine = std::find_if(asked.begin(), asked.end(),
                                   [&](const RECT& a) { return std::memcmp(&a, &r, sizeof r) == 0; });
          if (mine != asked.end()) {
            // Older requests go as well, because a later one has overtaken them: with A, B and C
            // listed, the answer to B leaves only C.
            asked.erase(asked.begin(), mine + 1);
            return;
          }
          // The layer already has this rectangle, so there is no change to report.
          if (std::memcmp(&it->second.state.rect, &r, sizeof r) == 0) return;
          if (it->second.state.popup) return;  // override-redirect: only we move it
        }
        e.kind = Event::Kind::Configure;
        e.window = id;
        e.rect = r;
        e.time = ClockMs();
        break;
      }
      case MapNotify: {
        // IdOf takes m_lock itself, so it has to run before the guard.
        const uintptr_t id = IdOf(ev.xmap.window);
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_windows.find(id);
        // Only a window that the layer still holds for minimised was brought back from outside;
        // other maps need no report.
        if (it == m_windows.end() || !it->second.state.minimised) return;
        it->second.mapped = true;
        e.kind = Event::Kind::Restore;
        e.window = id;
        break;
      }
      case UnmapNotify: {
        const uintptr_t id = IdOf(ev.xunmap.window);
        // Our own XUnmapWindow brings this event too. Only a window that the window manager marked
        // as iconic was minimised.
        if (!id || !IsIconic(ev.xunmap.window)) return;
        e.kind = Event::Kind::Minimise;
        e.window = id;
        break;
      }
      case DestroyNotify: {
        // Destroyed by another client (ours are forgotten before they go):
        // the window has no X window any more and is asked to close.
        std::lock_guard<std::mutex> guard(m_lock);
        auto known = m_byXid.find(ev.xdestroywindow.window);
        if (known == m_byXid.end()) return;
        const uintptr_t id = known->second;
        m_byXid.erase(known);
        auto it = m_windows.find(id);
        if (it != m_windows.end()) {
          // With created false, the next SyncWindow that shows the window makes a new X window for
          // it.
          it->second.created = false;
          it->second.mapped = false;
          it->second.xid = 0;
        }
        if (m_focus == id) m_focus = 0;
        e.kind = Event::Kind::Destroyed;
        e.window = id;
        break;
      }
      case ClientMessage:
        if (ev.xclient.message_type != m_atoms.protocols || Atom(ev.xclient.data.l[0]) != m_atoms.deleteWindow) return;
        e.kind = Event::Kind::Close;
        e.window = IdOf(ev.xclient.window);
        if (!e.window) return;
        break;
      default: return;
    }
    // Some cases set no time because their X event carries none, and they get the current clock.
    if (e.time == 0) e.time = ClockMs();
    DeliverEvent(e);
  }

  bool IsIconic(::Window xid) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    // Unmapped on its way out, the window may already be destroyed.
    t_windowMayBeGone = true;
    const int read = XGetWindowProperty(m_dpy, xid, m_atoms.wmState, 0, 2, False, m_atoms.wmState, &type, &format,
                                        &count, &after, &data);
    t_windowMayBeGone = false;
    if (read == Success && data) {
      // The first item of WM_STATE is the state itself, and format 32 items are read as longs.
      iconic = count >= 1 && reinterpret_cast<const long*>(data)[0] == IconicState;
      XFree(data);
    }
    return iconic;
  }

  static std::string ToUtf8(const std::string& text) {
    // Valid UTF-8 stands; anything else is read as Windows-1252.
    auto valid = [&] {
      for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence, and 0 marks a byte that cannot start
        // one, such as 0x80. A text that ends in a lone 0xE9 claims three bytes, runs past the end
        // and so is read as Windows-1252.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > text.size()) return false;
        for (size_t k = 1; k < len; ++k)
          if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += len;
      }
      return true;
    };
    if (valid()) return text;
    static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : text) {
      // Only 0x80 to 0x9F need the table; the other bytes equal their code points. 0x80 becomes
      // 0x20AC and is written as E2 82 AC, while 0xE9 stays as it is and is written as C3 A9.
      const unsigned cp = c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
      if (cp < 0x80) {
        out.push_back(char(cp));
      } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
      }
    }
    return out;
  }

  // Owned from the constructor on; the destructor closes it unless the connection was lost.
  Display* m_dpy;
  int m_screen = 0;
  ::Window m_root = 0;
  Visual* m_visual = nullptr;
  int m_depth = 24;
  Colormap m_colormap = 0;
  PixelFormat m_format;
  GC m_gc = nullptr;
  bool m_useShm = true;
  bool m_randr = false;
  int m_randrEventBase = 0;
  Atoms m_atoms{};
  // Read end and write end of the pipe that Wake uses to end the poll.
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_lost{false};
  // Guards m_drains. It is apart from m_lock, which the event thread takes for its events while
  // Sync waits here.
  std::mutex m_drainLock;
  std::condition_variable m_drained;
  uint64_t m_drains = 0;          // passes of the event thread over the queue
  bool m_haveTimeOffset = false;  // event thread only
  DWORD m_timeOffset = 0;

  mutable std::mutex m_lock;  // everything below
  std::vector<Monitor> m_monitors;
  std::unordered_map<uintptr_t, XWin> m_windows;
  // The way back from an X window to its layer id. SyncWindow adds an entry when it makes the
  // window, and FreeWindow or a DestroyNotify takes it out.
  std::unordered_map<::Window, uintptr_t> m_byXid;
  Image m_desktop;
  RECT m_overlayBounds{};  // where the last overlay was shown
  mutable POINT m_pointer{};
  // While true, events keep m_pointer current and CursorPos need not ask the server.
  bool m_pointerInside = false;
  // The layer window that has the X focus, or 0, as the focus events tell it.
  uintptr_t m_focus = 0;
  // Keyed by cursor font shape, filled by StandardCursor.
  std::unordered_map<unsigned, ::Cursor> m_cursors;
  ::Cursor m_cursor = 0;
  ::Cursor m_iconCursor = 0;
  ::Cursor m_blank = 0;
  bool m_cursorVisible = true;
};

}  // namespace

// A null displayName means the display named in DISPLAY, both for XOpenDisplay and in the error
// text. Returns null with error filled when the display cannot be opened or Init fails.
std::unique_ptr<Backend> MakeX11Backend(const char* displayName, std::string& error) {
  static std::once_flag threads;
  // Several threads share the connection, and XInitThreads has to come before the other Xlib
  // calls.
  std::call_once(threads, [] { XInitThreads(); });
  Display* dpy = XOpenDisplay(displayName);
  if (!dpy) {
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    error = std::string("cannot open display \"") + (name ? name : "") + "\"";
    return nullptr;
  }
  // From here on the back end owns dpy, so when Init fails its destructor closes the connection.
  auto backend = std::make_unique<X11Backend>(dpy);
  if (!backend->Init(error)) return nullptr;
  return backend;
}

// 0 stands for another kind of back end, an unknown id or a window that has no X window yet.
uintptr_t X11WindowOf(const Backend& backend, uintptr_t id) {
  const auto* x11 = dynamic_cast<const X11Backend*>(&backend);
  return x11 ? x11->XidOf(id) : 0;
}

}  // namespace qor::display
