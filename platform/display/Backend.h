// The display back end: where top-level windows end up and where device input
// comes from. The window layer (ui) talks to exactly one back end through this
// narrow interface: the monitor list, presenting the top-level windows in
// z-order, the cursor, and pumping device input. The headless back end keeps
// everything in memory (virtual monitors, a composed desktop image, a virtual
// cursor); the X11 back end shows each top-level window as an X window and
// turns the server's input into events for the window layer.
#pragma once

#include "base/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qor::display {

// One monitor in desktop coordinates. The primary monitor is the first.
struct Monitor {
  RECT rcMonitor{};
  RECT rcWork{};
  bool primary = false;
  std::string device;  // "\\.\DISPLAY1", ...
};

// 32-bit pixels as 0x00RRGGBB (in memory: blue, green, red, unused), rows top-down.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Image() = default;
  Image(int w, int h, uint32_t fill = 0)
      : width(w), height(h), pixels(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0), fill) {}
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A visible top-level window handed to the back end: its rectangle on the
// desktop and a reader that hands out its pixels (rect-sized, 32-bit rows of
// pitch bytes) while it holds the window surface's lock.
struct Layer {
  RECT rect{};
  // An overlay (what was drawn on the screen DC): only its pixels with a
  // non-zero top byte are drawn.
  bool overlay = false;
  using PixelSink = std::function<void(const uint8_t* bits, int pitch)>;
  std::function<void(const PixelSink&)> read;
};

// What the window layer tells the back end of one top-level window.
struct WindowState {
  uintptr_t id = 0;  // the window's handle
  RECT rect{};       // on the desktop, non-client area included
  bool visible = false;
  bool minimised = false;
  bool topmost = false;
  bool popup = false;  // a pop-up without caption: menus, tooltips, lists, splash screens
  uintptr_t owner = 0;
  std::string title;  // as the window holds it (UTF-8 or Windows-1252)
  POINT minSize{};    // the smallest size the window takes (0, 0: no limit)
};

// A cursor drawn from an icon: 0xAARRGGBB pixels, rows top-down; alpha 0 is
// transparent.
struct CursorImage {
  int width = 0;
  int height = 0;
  POINT hotSpot{};
  std::vector<uint32_t> pixels;
};

// Device input and window-manager requests for the window layer. Mouse
// points are desktop coordinates; times are on the layer's clock (steady
// milliseconds).
struct Event {
  enum class Kind {
    MouseMove,
    MouseButton,     // button 0 left, 1 middle, 2 right
    MouseWheel,      // delta +-120
    MouseLeave,      // the pointer went to a window of another program
    Key,             // virtualKey, down; character from the keyboard layout (-1: none given)
    KeyState,        // keysDown: the keys and buttons held now (focus came back)
    Configure,       // the window manager moved or sized `window` to rect
    Close,           // the window manager asks `window` to close
    Destroyed,       // another program destroyed what showed `window`: it is asked to close
    Minimise,        // iconified by the window manager
    Restore,         // mapped again after being iconified
    FocusGained,     // `window` got the keyboard focus
    FocusLost,       // the focus went to another program
    ConnectionLost,  // the display is gone
    Idle,            // nothing came for a while: time to show what drawing threads drew
  };
  Kind kind = Kind::MouseMove;
  uintptr_t window = 0;  // the top-level window the server delivered it to
  POINT point{};
  int button = 0;
  bool down = false;
  int delta = 0;
  UINT virtualKey = 0;
  int character = -1;
  std::vector<UINT> keysDown;
  RECT rect{};
  DWORD time = 0;
};
using EventSink = std::function<void(const Event&)>;

// The window layer's receiver of events; back ends call it from their own
// thread, holding none of their locks.
void SetEventSink(EventSink sink);
void DeliverEvent(const Event& event);

// Steady milliseconds, the clock of message times.
DWORD ClockMs();

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  // Monitors, primary first. Never empty.
  virtual std::vector<Monitor> Monitors() const = 0;
  // The top-level windows, bottom first. The back end composes or shows them.
  virtual void Present(const std::vector<Layer>& layers) = 0;
  // The desktop as last presented (virtual-screen sized, origin at the
  // virtual screen's top-left).
  virtual Image Desktop() const = 0;
  // Cursor: position on the desktop, visibility and the shape (an IDC_* id).
  virtual POINT CursorPos() const = 0;
  // The position as last known without asking a display server: what posted
  // messages carry. The X11 back end keeps it from the server's events (and
  // from its last CursorPos); the others answer CursorPos.
  virtual POINT KnownCursorPos() const { return CursorPos(); }
  virtual void SetCursorPos(POINT pt) = 0;
  // The shape: a standard IDC_* id, or with `image` a cursor drawn from an icon.
  virtual void SetCursorShape(uintptr_t shapeId, const CursorImage* image = nullptr) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // Turns pending device input into calls of the input sink. The headless
  // back end has no devices: tests inject through the window layer.
  virtual void PumpInput() = 0;

  // Top-level windows, for back ends that show each one itself. The headless
  // back end composes the layers it is given and ignores these.
  //
  // A new or changed window: its place, show state, owner and title.
  virtual void SyncWindow(const WindowState&) {}
  virtual void DestroyWindow(uintptr_t) {}
  // The rectangle `dirty` (window coordinates) of the window's pixels changed;
  // `read` hands them out under the surface's lock.
  virtual void SurfaceChanged(uintptr_t, const RECT& /*dirty*/, const std::function<void(const Layer::PixelSink&)>&) {}
  // The layer activated the window: raise it and give it the keyboard.
  virtual void Activate(uintptr_t) {}
  // Mouse capture: the pointer stays with the window (0 releases).
  virtual void SetCapture(uintptr_t) {}
  // A press on the caption or a sizing border (hit: HTCAPTION, HTLEFT, ...)
  // hands the move or resize to the window manager. False when there is none
  // that takes such requests: the window layer then drags the window itself.
  virtual bool BeginMoveResize(uintptr_t, int /*hit*/, POINT) { return false; }
  // Waits until the server has handled every request sent so far.
  virtual void Sync() {}
};

// The back end in use; the headless one unless another was installed.
Backend& CurrentBackend();
// Installs a back end (null restores the headless default).
void SetBackend(std::unique_ptr<Backend> backend);
// The headless back end.
std::unique_ptr<Backend> MakeHeadlessBackend();
// An X11 back end on the display named (null: $DISPLAY), or null with the
// reason when the server cannot be reached or its visual is not usable.
std::unique_ptr<Backend> MakeX11Backend(const char* displayName, std::string& error);
// The back end QOR_DISPLAY asks for ("x11" or "headless"); unset, X11 when
// DISPLAY is set and opens. A failed or unknown choice says so on stderr
// and gives the headless back end.
std::unique_ptr<Backend> ChooseBackend();
// The X window that shows a top-level window (0: none, or not the X11 back end).
uintptr_t X11WindowOf(const Backend& backend, uintptr_t id);

// Smallest rectangle around all monitors.
RECT VirtualScreen(const std::vector<Monitor>& monitors);

// Parses a monitor list such as "1280x1024,1024x768@1280,0": entries of
// WIDTHxHEIGHT, optionally followed by @X,Y; an entry without a position is
// placed to the right of the previous one. Returns false with a message for
// malformed text or sizes out of range.
bool ParseMonitorList(const std::string& text, std::vector<Monitor>& out, std::string& error);

// Draws the layers bottom first onto an image covering `desktop`.
Image Compose(const std::vector<Layer>& layers, const RECT& desktop, uint32_t background);

// PNG files of images (8-bit RGB). Errors come back as text, never as a crash.
bool WritePng(const Image& image, const std::string& path, std::string* error = nullptr);
bool ReadPng(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace qor::display
