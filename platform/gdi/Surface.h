// Surfaces: the pixel memory that windows and the desktop draw into, and the
// device contexts that draw onto them.
//
// A Surface is a 32-bit image (per pixel in memory: blue, green, red, unused;
// as a value 0x00RRGGBB), rows top-down, `pitch` bytes apart.
//
// Several threads may draw on one surface at once. A GDI call takes `mutex`
// only to read the view it draws by and to claim the rectangle it may touch
// (a SurfaceArea); it then draws without the mutex and gives the area back
// when done. Areas that overlap wait for each other unless both only read.
// Everything else that reads or changes the pixels, the size or the views
// (compositors, Resize, SurfaceView::Set) takes LockExclusive: the mutex with
// no area claimed.
//
// A SurfaceView is one window's place on a surface: the surface, the origin
// of the window's client area in surface pixels and the area in which it may
// draw (what is visible of it, kept as a banded list of rectangles). The
// three change together: a drawing call sees either the old view or the new
// one, and once Set returns no call draws by the old one any more. DCs made
// on a view follow its changes at once.
#pragma once

#include "base/Types.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qor::gdi {

// One rectangle of a drawing call's area, in surface pixels: written, or
// only read.
struct SurfaceAreaPart {
  RECT rc;
  bool write;
};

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
  // memory cannot be had leaves it empty. Call under LockExclusive.
  void Resize(int width, int height);

  // Bounding rectangle of what was drawn since the last call, which clears it
  // (empty when nothing was drawn). Call under mutex.
  RECT TakeDirty();
  // Records that the rectangle was drawn on. Call under mutex.
  void AddDirty(const RECT& rc);

  // The mutex once no area is claimed. While it waits, new areas wait
  // behind it, so a stream of drawing calls cannot keep it out.
  std::unique_lock<std::mutex> LockExclusive();
  // Whether a LockExclusive is waiting for areas to go. Call under mutex.
  bool ExclusivePending() const { return m_nExclusiveWaiting > 0; }

  // Guards the size, the areas and the dirty rectangle; held alone it lets
  // claimed areas go on drawing (see LockExclusive).
  std::mutex mutex;

 private:
  friend class SurfaceArea;
  struct Claim {
    uint64_t id;
    RECT rc;
    bool write;
  };
  // All under mutex. Whether the parts may be claimed now.
  bool Claimable(const SurfaceAreaPart* parts, size_t count) const;
  uint64_t AddClaim(const SurfaceAreaPart* parts, size_t count);
  void DropClaim(uint64_t id);  // wakes the waiters
  // Waits until the areas or the pending exclusive locks changed since
  // `generation` was read.
  void WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t generation);

  std::condition_variable m_cvAreas;
  std::vector<Claim> m_vecClaims;
  uint64_t m_nNextClaim = 1;
  uint64_t m_nGeneration = 0;
  int m_nExclusiveWaiting = 0;
  std::vector<uint32_t> m_vecOwned;
  uint32_t* m_pPixels = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nPitch = 0;
  RECT m_rcDirty{0, 0, 0, 0};
};

// A claim on rectangles of a surface (in surface pixels) for one drawing
// call: writing or only reading. While it is held the pixels inside may be
// used without the surface's mutex; no one else writes them, and nothing
// resizes the surface or moves a view on it. Released on destruction, which
// also records what was drawn in the surface's dirty rectangle.
class SurfaceArea {
 public:
  using Part = SurfaceAreaPart;

  SurfaceArea() = default;
  ~SurfaceArea() { Release(); }
  SurfaceArea(SurfaceArea&& other) noexcept;
  SurfaceArea& operator=(SurfaceArea&& other) noexcept;
  SurfaceArea(const SurfaceArea&) = delete;
  SurfaceArea& operator=(const SurfaceArea&) = delete;

  // Claims the parts together, waiting as long as one overlaps another
  // thread's area (other than two reads) or a LockExclusive is pending.
  static SurfaceArea Claim(Surface& surface, const std::vector<Part>& parts);
  // With the surface's mutex held: whether the parts could be claimed now
  // without waiting; `generation` is what to hand to WaitForChange if not.
  static bool Free(const Surface& surface, const std::vector<Part>& parts, uint64_t& generation);
  // With the surface's mutex held, on an area that holds nothing: claims the
  // parts if that can be done without waiting. Otherwise nothing is
  // claimed, and `generation` is what to hand to WaitForChange.
  bool TryClaim(Surface& surface, const std::vector<Part>& parts, uint64_t& generation);
  // Waits (without holding the mutex on entry) until the surface's areas
  // changed since `generation`.
  static void WaitForChange(Surface& surface, uint64_t generation);

  // Records drawing; the surface's dirty rectangle takes it on release.
  void AddDirty(const RECT& rc);
  void Release();

 private:
  Surface* m_pSurface = nullptr;
  uint64_t m_nId = 0;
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
  // A view made where it is to draw: no drawing call uses it yet, so it
  // waits for none.
  SurfaceView(std::shared_ptr<Surface> surface, POINT origin, const std::vector<RECT>& visible);
  SurfaceView(const SurfaceView&) = delete;
  SurfaceView& operator=(const SurfaceView&) = delete;

  std::shared_ptr<const State> Current() const;
  // Moves the view to a surface, an origin and a visible area (any
  // rectangles; they are banded here, once). Locks the old and the new
  // surface exclusively, so it waits for drawing calls that use them; a view
  // that stays where it is locks nothing.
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
