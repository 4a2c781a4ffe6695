// Inside the drawing layer: the object table, pixel memory, device-context
// state and the clipped span machinery that every drawing call goes through.
#pragma once

#include "gdi/Gdi.h"
#include "gdi/Surface.h"

#include <algorithm>
#include <utility>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qor::gdi {

// ---------------------------------------------------------------------------
// Object table. Handle values are never reused, so a stale handle finds
// nothing instead of an unrelated object.

struct GdiObject {
  virtual ~GdiObject() = default;
  virtual DWORD Type() const = 0;
  bool m_bStock = false;
};

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindObject(const void* handle);
bool RemoveObject(const void* handle);
template <class T>
std::shared_ptr<T> Find(const void* handle) {
  return std::dynamic_pointer_cast<T>(FindObject(handle));
}
template <class H, class T>
H AddAs(std::shared_ptr<T> object) {
  return static_cast<H>(AddObject(std::move(object)));
}

// ---------------------------------------------------------------------------
// Regions: y-x banded rectangle lists. Rectangles are sorted by top, then
// left; rectangles of one band share top and bottom, never touch or overlap,
// and vertically adjacent bands with the same spans are merged.

class Region {
 public:
  Region() = default;
  explicit Region(const RECT& rc);
  static Region FromRects(const std::vector<RECT>& rects);  // union of any rectangles
  static Region FromBanded(std::vector<RECT> rects);        // rectangles already banded as a region keeps them
  // From the runs of consecutive pixel rows starting at `top`; each row's
  // runs sorted and disjoint.
  using Runs = std::vector<std::pair<LONG, LONG>>;
  static Region FromRows(LONG top, const std::vector<Runs>& rows);

  const std::vector<RECT>& Rects() const { return m_vecRects; }
  bool Empty() const { return m_vecRects.empty(); }
  RECT Box() const;
  int Complexity() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& rc) const;
  void Offset(int dx, int dy);
  bool operator==(const Region& other) const;

  static Region Combine(const Region& a, const Region& b, int mode);

 private:
  std::vector<RECT> m_vecRects;
};

struct RegionObject : GdiObject {
  DWORD Type() const override { return OBJ_REGION; }
  Region region;
};

// ---------------------------------------------------------------------------
// Pixel memory. Native pixel values are what is stored: 0x00RRGGBB for 24
// and 32 bits, the 16-bit word, or the colour index. Raster operations work
// on native values, as on Windows.

struct Pixmap {
  BYTE* bits = nullptr;  // top row
  ptrdiff_t stride = 0;  // bytes from a row to the one below it
  int width = 0;
  int height = 0;
  int bpp = 32;
  DWORD masks[3] = {0, 0, 0};   // 16 bits: red, green, blue
  std::vector<RGBQUAD> colors;  // 1, 4 and 8 bits
  bool mono = false;            // device-dependent monochrome: blits map through text/background colours

  BYTE* Row(int y) const { return bits + ptrdiff_t(y) * stride; }
  uint32_t Get(int x, int y) const;
  void Put(int x, int y, uint32_t v);
  uint32_t Mask() const;
  uint32_t FromColor(COLORREF c) const;
  COLORREF ToColor(uint32_t v) const;
  bool Indexed() const { return bpp <= 8; }
};

int RowBytes(int width, int bpp);  // DWORD-aligned row size

// The largest bitmap (in pixels) that is made; larger ones fail as the
// calls that make them fail on the system we stand in for.
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 28;
bool BitmapSizeAllowed(int64_t width, int64_t height);

struct Bitmap : GdiObject {
  DWORD Type() const override { return OBJ_BITMAP; }
  Pixmap pm;
  std::vector<BYTE> storage;  // the pixel memory (DIB layout: bottom-up rows when the DIB is)
  bool dib = false;
  bool bottomUp = false;
  DWORD compression = BI_RGB;
  std::mutex mutex;  // held by drawing calls on a DC that has this bitmap selected
};

// A new bitmap of the given format with zeroed pixels (1-bit colour tables
// default to black and white); null when it is too large or its memory
// cannot be had.
std::shared_ptr<Bitmap> MakeBitmap(int width, int height, int bpp, bool bottomUp);

struct Pen : GdiObject {
  DWORD Type() const override { return OBJ_PEN; }
  UINT style = PS_SOLID;  // full style word
  int width = 1;
  COLORREF color = 0;
  int Kind() const { return int(style & PS_STYLE_MASK); }
};

struct Brush : GdiObject {
  DWORD Type() const override { return OBJ_BRUSH; }
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  int sysColor = -1;                // brush standing for a system colour
  std::shared_ptr<Bitmap> pattern;  // a private copy for BS_PATTERN
};

struct Font : GdiObject {
  DWORD Type() const override { return OBJ_FONT; }
  LOGFONT lf{};
};

struct Palette : GdiObject {
  DWORD Type() const override { return OBJ_PAL; }
  std::vector<PALETTEENTRY> entries;
};

const std::vector<PALETTEENTRY>& StaticColors();  // the twenty static colours

// ---------------------------------------------------------------------------
// Device contexts.

struct DcState {
  HGDIOBJ hPen = nullptr, hBrush = nullptr, hFont = nullptr, hBitmap = nullptr, hPalette = nullptr;
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Palette> palette;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch = BLACKONWHITE;
  int polyFill = ALTERNATE;
  int mapMode = MM_TEXT;
  UINT align = TA_LEFT | TA_TOP;
  POINT pos{0, 0};
  POINT vpOrg{0, 0};
  POINT winOrg{0, 0};
  POINT brushOrg{0, 0};
  std::optional<Region> clip;  // device coordinates
};

// Logical and device coordinates are kept within this distance of the
// origin: far beyond any surface, near enough that sums and differences of
// two never overflow.
constexpr int kCoordLimit = 1 << 27;
inline int ClampCoord(int64_t v) { return int(std::clamp<int64_t>(v, -kCoordLimit, kCoordLimit)); }

struct DC : GdiObject {
  DWORD Type() const override { return view ? OBJ_DC : OBJ_MEMDC; }
  std::recursive_mutex lock;  // the DC's own state
  DcState st;
  std::vector<DcState> saved;
  std::shared_ptr<SurfaceView> view;  // null for a memory DC

  POINT ToDevice(int x, int y) const {
    return POINT{ClampCoord(int64_t(x) - st.winOrg.x + st.vpOrg.x), ClampCoord(int64_t(y) - st.winOrg.y + st.vpOrg.y)};
  }
  COLORREF Resolve(COLORREF c) const;  // palette-relative colours to plain RGB
};

// A DC and its state lock, found by handle.
struct DcRef {
  std::shared_ptr<DC> dc;
  std::unique_lock<std::recursive_mutex> guard;
  explicit operator bool() const { return dc != nullptr; }
  DC* operator->() const { return dc.get(); }
  DC& operator*() const { return *dc; }
};
DcRef LockDc(HDC hdc);
// Two DCs' state locks taken together (in any order of the arguments, so
// two threads blitting between the same DCs both ways cannot deadlock). The
// second is empty when both handles name one DC; either is empty when its
// handle is stale.
std::pair<DcRef, DcRef> LockDcs(HDC a, HDC b);

// What one drawing call draws onto: the pixels, where device (0, 0) lies in
// them and the clip rectangles in pixel coordinates (banded). Prepared with
// the DC's state lock held. On a bitmap it holds the bitmap's mutex from then
// on; on a surface it holds an area (the clip box, and what it reads) while
// the surface's mutex is free, so other calls draw beside it. Either way the
// pixels, their size and the clip it read stay valid until it goes, and only
// the pixels inside the clip box (or the read rectangle it was prepared
// with) may be used.
struct Canvas {
  Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Pixmap surfacePm;  // for surfaces
  Pixmap* pm = nullptr;
  Surface* surface = nullptr;
  std::shared_ptr<void> keep;         // keeps the bitmap or surface alive
  std::unique_lock<std::mutex> held;  // a bitmap's mutex
  SurfaceArea area;                   // on a surface; given back before `keep` goes
  POINT org{0, 0};
  std::vector<RECT> clip;
  RECT clipBox{0, 0, 0, 0};

  bool Valid() const { return pm != nullptr && pm->bits != nullptr; }
  void Touch(const RECT& rc);  // records drawing for the surface's dirty rectangle
  // The pixel that a logical point of the DC falls on.
  POINT PixelOf(const DC& dc, int x, int y) const {
    POINT p = dc.ToDevice(x, y);
    return POINT{ClampCoord(int64_t(p.x) + org.x), ClampCoord(int64_t(p.y) + org.y)};
  }
};
// Locks what the DC draws onto and describes it in the canvas. `read`, in
// device coordinates, is what the call also reads outside its clip (a
// blit's source on the same DC).
void PrepareCanvas(DC& dc, Canvas& c, const RECT* read = nullptr);
// The same for two DCs at once (a blit's destination and source, whose
// source rectangle `readB` is in b's device coordinates): both are locked
// together, once when they share their pixels.
void PrepareCanvases(DC& a, Canvas& ca, DC& b, Canvas& cb, const RECT* readB = nullptr);

// Calls f(y, x0, x1) for each clipped run of the pixel rectangle rc.
template <class F>
void ForEachSpan(const Canvas& c, const RECT& rc, F&& f) {
  for (const RECT& r : c.clip) {
    int top = std::max(r.top, rc.top), bottom = std::min(r.bottom, rc.bottom);
    int left = std::max(r.left, rc.left), right = std::min(r.right, rc.right);
    if (top >= bottom || left >= right) continue;
    for (int y = top; y < bottom; ++y) f(y, left, right);
  }
}
// Calls f(y, x0, x1) for the clipped parts of one pixel row run.
template <class F>
void ClipRun(const Canvas& c, int y, int x0, int x1, F&& f) {
  for (const RECT& r : c.clip) {
    if (r.top > y) break;
    if (y >= r.bottom) continue;
    int a = std::max(x0, int(r.left)), b = std::min(x1, int(r.right));
    if (a < b) f(y, a, b);
  }
}

// ---------------------------------------------------------------------------
// Raster operations and paint.

uint32_t Rop3(BYTE rop, uint32_t p, uint32_t s, uint32_t d);
uint32_t Rop2(int rop2, uint32_t p, uint32_t d);
inline bool RopUsesPattern(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }
inline bool RopUsesSource(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }

// A brush or colour made ready for one pixmap: native values by pixel position.
struct Paint {
  bool null = false;
  uint32_t solid = 0;
  bool patterned = false;
  int pw = 0, ph = 0;
  int ox = 0, oy = 0;  // pattern origin in pixel coordinates
  std::vector<uint32_t> pat;
  std::vector<BYTE> opaque;  // per pattern pixel: 0 leaves the destination (transparent hatch gaps)

  bool At(int x, int y, uint32_t& v) const {
    if (!patterned) {
      v = solid;
      return true;
    }
    int px = (x - ox) % pw, py = (y - oy) % ph;
    if (px < 0) px += pw;
    if (py < 0) py += ph;
    size_t i = size_t(py) * pw + px;
    v = pat[i];
    return opaque[i] != 0;
  }
};
Paint SolidPaint(const Pixmap& pm, COLORREF rgb);
Paint BrushPaint(const DC& dc, const Canvas& c, const Brush* brush);

// Fills a clipped pixel rectangle with the paint through a binary mix mode.
void FillRop2(Canvas& c, const RECT& rc, const Paint& paint, int rop2);
// Fills a run (already clipped) through a binary mix mode.
void RunRop2(Pixmap& pm, int y, int x0, int x1, const Paint& paint, int rop2);

// Converts source pixels to destination pixels.
struct BlitSource {
  const Pixmap* pm = nullptr;
  int x = 0, y = 0, w = 0, h = 0;          // in the source's pixels; w, h negative to mirror
  COLORREF monoFg = 0, monoBg = 0xFFFFFF;  // a monochrome source's 0 and 1 bits
  COLORREF srcBk = 0xFFFFFF;               // source background, for colour to monochrome
};
// The general blit: destination in pixel coordinates (w, h negative to mirror).
void Blit(Canvas& dst, const Paint* pattern, int dx, int dy, int dw, int dh, const BlitSource* src, DWORD rop,
          int stretchMode);

// Turns a caller's DIB into a source pixmap over its memory (no copy of pixels).
bool DibPixmap(const BITMAPINFO* bmi, const void* bits, UINT usage, const DC* dc, Pixmap& pm, bool& bottomUp);

// ---------------------------------------------------------------------------
// Text (Text.cpp) and shapes' shared pieces.

void DrawPolygonSpans(Canvas& c, const std::vector<std::vector<POINT>>& polys, bool winding, const Paint& paint,
                      int rop2);

}  // namespace qor::gdi
