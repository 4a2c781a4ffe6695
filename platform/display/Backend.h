// The display back end: where top-level windows end up and where device input
// comes from. The window layer (ui) talks to exactly one back end through this
// narrow interface: the monitor list, presenting the top-level windows in
// z-order, the cursor, and pumping device input. The headless back end keeps
// everything in memory (virtual monitors, a composed desktop image, a virtual
// cursor); an X11 back end can implement the same interface later.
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
  using PixelSink = std::function<void(const uint8_t* bits, int pitch)>;
  std::function<void(const PixelSink&)> read;
};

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
  virtual void SetCursorPos(POINT pt) = 0;
  virtual void SetCursorShape(uintptr_t shapeId) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // Turns pending device input into calls of the input sink. The headless
  // back end has no devices: tests inject through the window layer.
  virtual void PumpInput() = 0;
};

// The back end in use; the headless one unless another was installed.
Backend& CurrentBackend();
// Installs a back end (null restores the headless default).
void SetBackend(std::unique_ptr<Backend> backend);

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
