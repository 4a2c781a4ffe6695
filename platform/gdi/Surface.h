// Surfaces: the pixel memory that windows and the desktop draw into, and the
// device contexts that draw onto them.
//
// A Surface is a 32-bit image (per pixel in memory: blue, green, red, unused;
// as a value 0x00RRGGBB), rows top-down, `pitch` bytes apart. Every GDI call
// that reads or writes a surface holds `mutex` for the duration of the call,
// so a surface may be drawn on from several threads at once; a compositor
// that reads the pixels takes the same mutex.
//
// A SurfaceView is one window's place on a surface: the surface, the origin
// of the window's client area in surface pixels and the area in which it may
// draw (what is visible of it, kept as a banded list of rectangles). The
// three change together: a drawing call sees either the old view or the new
// one, and once Set returns no call draws by the old one any more. DCs made
// on a view follow its changes at once.
#pragma once

#include "base/Types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qor::gdi {

class Surface {
 public:
  // A surface that owns its pixels, cleared to black.
  Surface(int width, int height);
  // A surface over pixels that someone else owns and keeps alive.
  Surface(uint32_t* pixels, int width, int height, int pitch);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  uint32_t* Pixels() const { return m_pPixels; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int Pitch() const { return m_nPitch; }
  uint32_t* Row(int y) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<BYTE*>(m_pPixels) + ptrdiff_t(y) * m_nPitch);
  }

  // Changes the size of an owning surface (contents cleared); a size whose
  // memory cannot be had leaves it empty. Call under mutex.
  void Resize(int width, int height);

  // Bounding rectangle of what was drawn since the last call, which clears it
  // (empty when nothing was drawn). Call under mutex.
  RECT TakeDirty();
  // Records that the rectangle was drawn on. Call under mutex.
  void AddDirty(const RECT& rc);

  std::mutex mutex;

 private:
  std::vector<uint32_t> m_vecOwned;
  uint32_t* m_pPixels = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nPitch = 0;
  RECT m_rcDirty{0, 0, 0, 0};
};

class SurfaceView {
 public:
  // What a drawing call draws by. Never changed once made.
  struct State {
    std::shared_ptr<Surface> surface;
    POINT origin{0, 0};         // device (0, 0) of the DC in surface pixels
    std::vector<RECT> visible;  // banded: sorted by top, then left, no overlaps
  };

  explicit SurfaceView(std::shared_ptr<Surface> surface);
  SurfaceView(const SurfaceView&) = delete;
  SurfaceView& operator=(const SurfaceView&) = delete;

  std::shared_ptr<const State> Current() const;
  // Moves the view to a surface, an origin and a visible area (any
  // rectangles; they are banded here, once). Takes the old and the new
  // surface's mutex, so it waits for drawing calls that use them.
  void Set(std::shared_ptr<Surface> surface, POINT origin, const std::vector<RECT>& visible);

 private:
  mutable std::mutex m_lock;  // taken after a surface's mutex, never before
  std::shared_ptr<const State> m_pState;
};

// A DC drawing onto the view. Delete it with DeleteDC.
HDC CreateViewDC(std::shared_ptr<SurfaceView> view);

// The desktop surface that the display back end provides; the screen DC
// (CreateDC("DISPLAY"), or CreateScreenDC) draws onto it and reads from it.
// Without one, the screen DC draws onto a 1280x1024 surface of its own.
void SetDesktopSurface(std::shared_ptr<Surface> surface);
std::shared_ptr<Surface> GetDesktopSurface();
HDC CreateScreenDC();

// Source of the system colours (an index as GetSysColor takes it) for
// DrawEdge, DrawFocusRect, image-list blending and brushes given as a
// colour index plus one. The window layer installs its own; without one the
// classic grey scheme is used.
using SystemColorSource = COLORREF (*)(int index);
void SetSystemColorSource(SystemColorSource source);
COLORREF SystemColor(int index);

}  // namespace qor::gdi
