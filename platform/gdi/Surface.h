// Surfaces: the pixel memory that windows and the desktop draw into, and the
// device contexts that draw onto them.
//
// A Surface is a 32-bit image (per pixel in memory: blue, green, red, unused;
// as a value 0x00RRGGBB), rows top-down, `pitch` bytes apart. Every GDI call
// that reads or writes a surface holds `mutex` for the duration of the call,
// so a surface may be drawn on from several threads at once; a compositor
// that reads the pixels takes the same mutex.
//
// A SurfaceView is one window's place on a surface: the origin of the
// window's client area in surface pixels and the list of surface rectangles
// in which it may draw (what is visible of it). DCs made on a view follow
// changes of the view at once; the owner changes a view only under the
// surface's mutex (SetView does that).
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

  // Changes the size of an owning surface (contents cleared). Call under mutex.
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

struct SurfaceView {
  std::shared_ptr<Surface> surface;
  POINT origin{0, 0};         // device (0, 0) of the DC in surface pixels
  std::vector<RECT> visible;  // surface rectangles the DC may draw into
};

// Sets the view's origin and visible rectangles under the surface's mutex.
void SetView(SurfaceView& view, POINT origin, std::vector<RECT> visible);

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
