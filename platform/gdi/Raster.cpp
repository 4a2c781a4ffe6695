// Pixel formats, raster operations, blits and the bitmap and DIB functions.
#include "gdi/GdiPrivate.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
// Reads and writes pixels of 1 to 32 bits through Pixmap and draws on them with raster operations.
// Colours travel as COLORREF; FromColor and ToColor translate them to and from raw pixel values,
// and BrushPaint turns a brush into ready pixel values. BitBlt, StretchBlt, PatBlt and the DIB
// drawing calls lock their DCs, prepare canvases, describe the source and end in Blit, which
// clips, scales and converts. DIBs in caller memory are first checked and described by DibPixmap.
// The drawing code stores 32-bit pixels with a clear top byte.
constexpr bool kStreamStores = true;
#else
// Without SSE2 StreamsTo answers false, so blits use ordinary stores.
constexpr bool kStreamStores = false;
#endif

namespace qor::gdi {

// Rows are rounded up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// units, 12 bytes. The product is taken in 64 bits so that a wide row does not overflow before the
// division.
int RowBytes(int width, int bpp) { return int(((int64_t(width) * bpp + 31) / 32) * 4); }

bool BitmapSizeAllowed(int64_t width, int64_t height) {
  // Both sides are checked before the product, which bounds the multiplication.
  return width > 0 && height > 0 && width <= kMaxBitmapPixels && height <= kMaxBitmapPixels &&
         width * height <= kMaxBitmapPixels;
}

namespace {

// Counts the zero bits below the mask: 0x7C00 gives 10. Testing m as well ends the loop for an
// empty mask, which gives 0.
int MaskShift(DWORD m) {
  int s = 0;
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}

BYTE Channel(uint32_t v, DWORD mask) {
  if (!mask) return 0;
  int shift = MaskShift(mask);
  uint32_t max = mask >> shift;
  // Scales the field so that its largest value becomes full intensity: under a 5-bit mask 31 gives
  // 255, and 16 gives 16 * 255 / 31 = 131.
  return BYTE(((v & mask) >> shift) * 255 / max);
}

uint32_t FromChannel(BYTE c, DWORD mask) {
  if (!mask) return 0;
  int shift = MaskShift(mask);
  uint32_t max = mask >> shift;
  // Adding 127 rounds to nearest: 128 in a 5-bit field is (128 * 31 + 127) / 255 = 16. Channel
  // turns that back into 131, so a trip through 16 bits is not exact.
  return ((uint32_t(c) * max + 127) / 255) << shift;
}

}  // namespace

// Reads the raw pixel value, which ToColor turns into a colour. Nothing is checked against width
// or height, so callers must clip first.
uint32_t Pixmap::Get(int x, int y) const {
  const BYTE* r = Row(y);
  switch (bpp) {
    // The unused top byte is dropped, so 24-bit and 32-bit pixels yield the same values.
    case 32: return reinterpret_cast<const uint32_t*>(r)[x] & 0xFFFFFF;
    case 24: return uint32_t(r[3 * x]) | uint32_t(r[3 * x + 1]) << 8 | uint32_t(r[3 * x + 2]) << 16;
    case 16: return reinterpret_cast<const uint16_t*>(r)[x];
    case 8: return r[x];
    // Two pixels share a byte, the left one in the high half.
    case 4: return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    default: return 0;
  }
}

void Pixmap::Put(int x, int y, uint32_t v) {
  BYTE* r = Row(y);
  switch (bpp) {
    case 32: reinterpret_cast<uint32_t*>(r)[x] = v & 0xFFFFFF; break;
    case 24:
      r[3 * x] = BYTE(v);
      r[3 * x + 1] = BYTE(v >> 8);
      r[3 * x + 2] = BYTE(v >> 16);
      break;
    case 16: reinterpret_cast<uint16_t*>(r)[x] = uint16_t(v); break;
    case 8: r[x] = BYTE(v); break;
    case 4: {
      int shift = (x & 1) ? 0 : 4;
      // Pixels smaller than a byte are merged into it, so the neighbour keeps its value. This
      // reads and rewrites the whole byte, so threads that write neighbouring pixels need a common
      // lock.
      r[x >> 1] = BYTE((r[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
      break;
    }
    case 1: {
      BYTE bit = BYTE(0x80 >> (x & 7));
      r[x >> 3] = (v & 1) ? BYTE(r[x >> 3] | bit) : BYTE(r[x >> 3] & ~bit);
      break;
    }
    default: break;
  }
}

// The bits a pixel value may use. Raster operations work on all 32 bits, and their results are cut
// with this before they are stored.
uint32_t Pixmap::Mask() const { return bpp >= 24 ? 0xFFFFFF : (1u << bpp) - 1; }

uint32_t Pixmap::FromColor(COLORREF c) const {
  BYTE r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (bpp) {
    case 32:
    // A COLORREF holds red in its lowest byte while these pixels hold blue there: RGB(255, 0, 0)
    // is 0x0000FF and is stored as 0xFF0000.
    case 24: return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    case 16: return FromChannel(r, masks[0]) | FromChannel(g, masks[1]) | FromChannel(b, masks[2]);
    default: {
      // Without a colour table the pixel becomes all ones or zero by brightness. The weights add
      // up to 256, so the limit is about half intensity: pure green weighs 151 * 255 = 38505
      // against 32768 and gives ones, pure red weighs 19635 and gives zero.
      if (colors.empty()) return (r * 77 + g * 151 + b * 28) >= 128 * 256 ? Mask() : 0;
      uint32_t best = 0;
      long bestDist = -1;
      // The search stops at the largest index the depth can hold, since a longer table would yield
      // values that do not fit a pixel.
      for (size_t i = 0; i < colors.size() && i <= Mask(); ++i) {
        long dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          best = uint32_t(i);
          if (d == 0) break;
        }
      }
      return best;
    }
  }
}

COLORREF Pixmap::ToColor(uint32_t v) const {
  switch (bpp) {
    case 32:
    case 24: return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
    case 16: return RGB(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
    default:
      // A value past the end of the table reads as black, except that a 1-bit pixmap without a
      // table reads as black and white.
      if (v < colors.size()) return RGB(colors[v].rgbRed, colors[v].rgbGreen, colors[v].rgbBlue);
      if (colors.empty() && bpp == 1) return v ? RGB(255, 255, 255) : 0;
      return 0;
  }
}

// Answers a zero-filled bitmap, or null when the size is refused or memory runs out. The pixmap
// points into the storage, so the storage must not be resized afterwards.
std::shared_ptr<Bitmap> MakeBitmap(int width, int height, int bpp, bool bottomUp) {
  if (!BitmapSizeAllowed(width, height)) return nullptr;
  auto bmp = std::make_shared<Bitmap>();
  int rb = RowBytes(width, bpp);
  try {
    bmp->storage.assign(size_t(rb) * size_t(height) + 4, 0);
  } catch (const std::bad_alloc&) { return nullptr; }
  bmp->bottomUp = bottomUp;
  Pixmap& pm = bmp->pm;
  pm.width = width;
  pm.height = height;
  pm.bpp = bpp;
  if (bottomUp && height > 0) {
    // Row 0 is the top row but lies last in memory, so the pixmap starts there and steps
    // backwards. For 3 rows of 8 bytes, bits is at offset 16 and the stride is -8, which brings
    // row 2 to offset 0.
    pm.bits = bmp->storage.data() + ptrdiff_t(rb) * (height - 1);
    pm.stride = -rb;
  } else {
    pm.bits = bmp->storage.data();
    pm.stride = rb;
  }
  if (bpp == 16) {
    // A 16-bit bitmap starts as 5-5-5; CreateDIBSection replaces the masks with those found for
    // the caller's header.
    pm.masks[0] = 0x7C00;
    pm.masks[1] = 0x03E0;
    pm.masks[2] = 0x001F;
  }
  if (bpp == 1) pm.colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  return bmp;
}

// ---------------------------------------------------------------------------
// Raster operations.

uint32_t Rop3(BYTE rop, uint32_t p, uint32_t s, uint32_t d) {
  switch (rop) {
    case 0x00: return 0;
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0xF0: return p;
    // Inversion sets bits above the pixel's depth too, so callers must apply Mask() to the result.
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0xFF: return ~0u;
    case 0xAA: return d;
    case 0x33: return ~s;
    default: break;
  }
  // Any other operation: the union of the minterms its index selects, bit i
  // of the index standing for pattern (bit 2), source (bit 1), destination (bit 0).
  uint32_t r = 0;
  // For 0xB8 bits 3, 4, 5 and 7 are set. Their four terms come to the destination where the source
  // bit is 1 and the pattern where it is 0.
  for (int i = 0; i < 8; ++i)
    if (rop & (1 << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

uint32_t Rop2(int rop2, uint32_t p, uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN: return p;
    case R2_XORPEN: return p ^ d;
    case R2_NOT: return ~d;
    case R2_NOP: return d;
    default: break;
  }
  // Bit i of (mode - 1) gives the result for pen bit (i >> 1) and destination bit (i & 1).
  int table = (rop2 - 1) & 0xF;
  uint32_t r = 0;
  // R2_MASKPEN is 9, so the table is 8: bit 3 alone is set and the result is p & d.
  for (int i = 0; i < 4; ++i)
    if (table & (1 << i)) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  return r;
}

Paint SolidPaint(const Pixmap& pm, COLORREF rgb) {
  Paint p;
  p.solid = pm.FromColor(rgb);
  return p;
}

Paint BrushPaint(const DC& dc, const Canvas& c, const Brush* brush) {
  Paint p;
  const Pixmap& pm = *c.pm;
  if (!brush || brush->style == BS_NULL) {
    p.null = true;
    return p;
  }
  // Anchors the pattern to the brush origin within the canvas; without c.org it would shift
  // whenever the canvas starts elsewhere in its pixmap.
  p.ox = c.org.x + dc.st.brushOrg.x;
  p.oy = c.org.y + dc.st.brushOrg.y;
  // Looked up when the paint is made, so a brush follows a change of the colour source.
  if (brush->sysColor >= 0) return SolidPaint(pm, SystemColor(brush->sysColor));
  if (brush->style == BS_SOLID) return SolidPaint(pm, dc.Resolve(brush->color));
  p.patterned = true;
  if (brush->style == BS_HATCHED) {
    static const BYTE hatches[6][8] = {{0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},   // horizontal
                                       {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},   // vertical
                                       {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},   // forward diagonal
                                       {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},   // backward diagonal
                                       {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},   // cross
                                       {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}};  // diagonal cross
    p.pw = p.ph = 8;
    uint32_t fg = pm.FromColor(dc.Resolve(brush->color)), bg = pm.FromColor(dc.Resolve(dc.st.bk));
    // In transparent mode the gaps between the hatch lines are marked as not opaque, so the
    // destination shows through them.
    bool opaque = dc.st.bkMode == OPAQUE;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool on = (hatches[brush->hatch][y] >> (7 - x)) & 1;
        p.pat.push_back(on ? fg : bg);
        p.opaque.push_back(on || opaque ? 1 : 0);
      }
    return p;
  }
  const Pixmap& src = brush->pattern->pm;
  p.pw = std::max(src.width, 1);
  p.ph = std::max(src.height, 1);
  std::vector<uint32_t> lut;
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      uint32_t v = src.Get(x, y);
      // In a monochrome pattern 1 bits take the DC's background colour and 0 bits its text colour;
      // other patterns keep their own colours.
      COLORREF color = src.mono ? dc.Resolve(v ? dc.st.bk : dc.st.text) : src.ToColor(v);
      p.pat.push_back(pm.FromColor(color));
      p.opaque.push_back(1);
    }
  if (p.pat.empty()) {
    p.pat.push_back(0);
    p.opaque.push_back(1);
  }
  return p;
}

void RunRop2(Pixmap& pm, int y, int x0, int x1, const Paint& paint, int rop2) {
  if (paint.null || rop2 == R2_NOP) return;
  uint32_t mask = pm.Mask();
  // A solid copy needs neither the old pixel nor a test per pixel, so the span is filled directly.
  // This stores paint.solid unmasked, so it must already be a pixel value, as FromColor makes it.
  if (pm.bpp == 32 && !paint.patterned && rop2 == R2_COPYPEN) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pm.Row(y));
    std::fill(row + x0, row + x1, paint.solid);
    return;
  }
  for (int x = x0; x < x1; ++x) {
    uint32_t p;
    if (!paint.At(x, y, p)) continue;
    // The mask matters for modes such as R2_NOT, which set bits above the pixel's depth.
    pm.Put(x, y, Rop2(rop2, p, pm.Get(x, y)) & mask);
  }
}

void FillRop2(Canvas& c, const RECT& rc, const Paint& paint, int rop2) {
  if (paint.null) return;
  ForEachSpan(c, rc, [&](int y, int a, int b) { RunRop2(*c.pm, y, a, b, paint, rop2); });
  c.Touch(rc);
}

// ---------------------------------------------------------------------------
// Blits.

namespace {

// Maps destination offsets 0..n-1 to source coordinates (nearest sample).
// The source position of each destination position [from, to) of n that
// map onto srcLen source positions from srcStart (entry 0 is for `from`).
std::vector<int> AxisMap(int n, int from, int to, int srcStart, int srcLen, bool mirror) {
  // Holds entries just for [from, to), so a huge stretch with a small visible part costs no more
  // than that part.
  std::vector<int> m(size_t(std::max(to - from, 0)));
  for (int i = from; i < to; ++i) {
    const int64_t j = mirror ? int64_t(n) - 1 - i : i;
    // Samples the source at the middle of the destination pixel. With n = 4 and srcLen = 2 the
    // offsets are 2/8, 6/8, 10/8 and 14/8, cut to 0, 0, 1, 1; mirrored they are 1, 1, 0, 0. When n
    // equals srcLen they run 0, 1, 2 and so on, which the straight copies in Blit count on.
    m[size_t(i - from)] = ClampCoord(srcStart + (2 * j + 1) * srcLen / (int64_t(2) * n));
  }
  return m;
}

// A blit whose rows are long and whose area is larger than a core's own
// cache writes the destination past the caches: its lines are not read
// first, and two threads writing the halves of the same rows of one surface
// do not pull each other's lines back and forth.
bool StreamsTo(const Pixmap& pm, const RECT& area) {
  constexpr int64_t kMinRowBytes = 1024;
  constexpr int64_t kMinBytes = int64_t(1) << 20;
  const int64_t nRowBytes = int64_t(area.right - area.left) * 4;
  // An area 1024 pixels wide has 4096 bytes a row and streams from 256 rows on; one narrower than
  // 256 pixels does not stream, however tall it is.
  return kStreamStores && pm.bpp == 32 && nRowBytes >= kMinRowBytes &&
         nRowBytes * (area.bottom - area.top) >= kMinBytes;
}

// Bytes through a 32-bit table into a row, the whole 64-byte lines of the
// row streamed past the caches; answers how many pixels it wrote from the
// start (the rest of the row is written as usual).
int StreamLookupRow(uint32_t* out, const BYTE* in, int n, const uint32_t* table) {
#if defined(__SSE2__)
  // The pixels before the first whole line are stored as usual.
  int i = 0;
  // Streamed stores need 16-byte alignment, and starting on a 64-byte boundary lets whole lines be
  // written. With out 16 bytes past a boundary and n = 100, 12 pixels are stored here, 80 are
  // streamed and 92 is returned.
  while (i < n && (reinterpret_cast<uintptr_t>(out + i) & 63) != 0) {
    out[i] = table[in[i]];
    ++i;
  }
  for (; i + 16 <= n; i += 16) {
    for (int k = 0; k < 16; k += 4) {
      // _mm_set_epi32 takes its highest element first, so the pixels are listed from last to
      // first.
      const __m128i v = _mm_set_epi32(int(table[in[i + k + 3]]), int(table[in[i + k + 2]]),
                                      int(table[in[i + k + 1]]), int(table[in[i + k]]));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + k), v);
    }
  }
  return i;
#else
  (void)out;
  (void)in;
  (void)n;
  (void)table;
  return 0;
#endif
}

// Orders streamed stores before whatever the thread does next.
void StreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// A blit's extent, kept so that position plus extent never overflows.
int ClampExtent(int n) { return std::clamp(n, -2 * kCoordLimit, 2 * kCoordLimit); }

}  // namespace

void Blit(Canvas& dst, const Paint* pattern, int dx, int dy, int dw, int dh, const BlitSource* src, DWORD rop,
          int stretchMode) {
  // Bits 16 to 23 of the code are its truth table: SRCCOPY, 0x00CC0020, gives 0xCC.
  BYTE code = BYTE(rop >> 16);
  Pixmap& dpm = *dst.pm;
  bool mirrorX = false, mirrorY = false;
  dx = ClampCoord(dx);
  dy = ClampCoord(dy);
  dw = ClampExtent(dw);
  dh = ClampExtent(dh);
  // A negative width becomes a positive one measured from the other edge, with the image mirrored:
  // dx = 10 and dw = -4 turn into 6 and 4. A negative source width toggles the same flag below, so
  // two negative widths cancel out.
  if (dw < 0) {
    dx += dw;
    dw = -dw;
    mirrorX = !mirrorX;
  }
  if (dh < 0) {
    dy += dh;
    dh = -dh;
    mirrorY = !mirrorY;
  }
  if (dw == 0 || dh == 0) return;
  RECT target{dx, dy, dx + dw, dy + dh};
  bool useSrc = RopUsesSource(code) && src && src->pm;
  Paint none;
  none.null = true;
  const Paint& pat = pattern ? *pattern : none;
  if (RopUsesPattern(code) && pat.null) return;  // a null brush paints nothing

  if (!useSrc) {
    uint32_t mask = dpm.Mask();
    ForEachSpan(dst, target, [&](int y, int a, int b) {
      // PATCOPY goes through RunRop2 to use its direct fill for solid 32-bit spans.
      if (code == 0xF0) {
        RunRop2(dpm, y, a, b, pat, R2_COPYPEN);
        return;
      }
      for (int x = a; x < b; ++x) {
        uint32_t p = 0;
        if (RopUsesPattern(code) && !pat.At(x, y, p)) continue;
        dpm.Put(x, y, Rop3(code, p, 0, dpm.Get(x, y)) & mask);
      }
    });
    dst.Touch(target);
    return;
  }

  // Source geometry.
  Pixmap spmCopy;
  const Pixmap* spm = src->pm;
  int sx = ClampCoord(src->x), sy = ClampCoord(src->y), sw = ClampExtent(src->w), sh = ClampExtent(src->h);
  if (sw < 0) {
    sx += sw;
    sw = -sw;
    mirrorX = !mirrorX;
  }
  if (sh < 0) {
    sy += sh;
    sh = -sh;
    mirrorY = !mirrorY;
  }
  if (sw == 0 || sh == 0) return;
  std::vector<BYTE> temp;
  if (spm->bits == dpm.bits) {
    // Overlapping copy within one pixmap (scrolling): read from a snapshot
    // of the source rectangle, the only part of the pixmap read.
    int rb = RowBytes(spm->width, spm->bpp);
    // The snapshot has the size of the whole pixmap so that source coordinates keep their meaning,
    // but just the bytes around the source rectangle are filled. At 1 bit per pixel, columns 10 up
    // to 20 need bytes 1 and 2: the start is 10 / 8 = 1 and the end (20 + 7) / 8 = 3.
    temp.resize(size_t(rb) * spm->height);
    const int x0 = std::clamp(sx, 0, spm->width), x1 = std::clamp(sx + sw, x0, spm->width);
    const int y0 = std::clamp(sy, 0, spm->height), y1 = std::clamp(sy + sh, y0, spm->height);
    const size_t b0 = size_t(x0) * spm->bpp / 8, b1 = (size_t(x1) * spm->bpp + 7) / 8;
    for (int y = y0; y < y1; ++y) std::memcpy(temp.data() + size_t(y) * rb + b0, spm->Row(y) + b0, b1 - b0);
    spmCopy = *spm;
    spmCopy.bits = temp.data();
    // The snapshot is stored top row first, whichever way the original runs, so the stride is
    // positive.
    spmCopy.stride = rb;
    spm = &spmCopy;
  }
  // Only the rows and columns that can be drawn on are mapped.
  RECT seen;
  seen.left = std::max(target.left, dst.clipBox.left);
  seen.top = std::max(target.top, dst.clipBox.top);
  seen.right = std::max(seen.left, std::min(target.right, dst.clipBox.right));
  seen.bottom = std::max(seen.top, std::min(target.bottom, dst.clipBox.bottom));
  if (seen.left >= seen.right || seen.top >= seen.bottom) return;
  // The maps begin at the visible corner, so they are indexed by x - xBase and y - yBase. A span
  // outside clipBox would read past their ends.
  std::vector<int> xmap = AxisMap(dw, seen.left - dx, seen.right - dx, sx, sw, mirrorX);
  std::vector<int> ymap = AxisMap(dh, seen.top - dy, seen.bottom - dy, sy, sh, mirrorY);
  const int xBase = seen.left, yBase = seen.top;
  (void)stretchMode;

  // Source pixel to destination pixel.
  std::vector<uint32_t> lut;
  bool identity = false;
  // Colour to monochrome compares instead of seeking the nearest colour: pixels in the source DC's
  // background colour become 1, the rest 0. Masks are commonly made this way from a key colour.
  bool toMono = dpm.mono && !spm->mono;
  if (spm->bpp <= 8) {
    // Up to 8 bits per pixel there are at most 256 source values, so they are all converted once
    // in advance.
    lut.resize(size_t(1) << spm->bpp);
    for (size_t v = 0; v < lut.size(); ++v) {
      // Between two monochrome pixmaps the bits are copied as they are and the DC colours play no
      // part.
      if (spm->mono && dpm.mono) {
        lut[v] = uint32_t(v);
        continue;
      }
      COLORREF color = spm->mono ? (v ? src->monoBg : src->monoFg) : spm->ToColor(uint32_t(v));
      lut[v] = toMono ? (color == (src->srcBk & 0xFFFFFF) ? 1u : 0u) : dpm.FromColor(color);
    }
  } else if (spm->bpp == dpm.bpp && !dpm.Indexed() &&
             (spm->bpp != 16 || std::equal(spm->masks, spm->masks + 3, dpm.masks))) {
    // Raw values can be copied because both sides read them alike. For 16 bits this needs equal
    // masks, since 5-5-5 and 5-6-5 give the same value different colours.
    identity = true;
  } else if (spm->bpp >= 24 && dpm.bpp >= 24) {
    identity = true;  // both hold 0x00RRGGBB
  }
  // Remembers the last conversion, so a run of one colour is converted once. The start value
  // cannot match a pixel, as Get returns at most 24 bits.
  uint32_t lastIn = ~0u, lastOut = 0;
  auto convert = [&](uint32_t v) -> uint32_t {
    if (!lut.empty()) return lut[v];
    if (identity) return v;
    if (v == lastIn) return lastOut;
    COLORREF color = spm->ToColor(v);
    lastIn = v;
    lastOut = toMono ? (color == (src->srcBk & 0xFFFFFF) ? 1u : 0u) : dpm.FromColor(color);
    return lastOut;
  };

  uint32_t mask = dpm.Mask();
  const bool bStream = StreamsTo(dpm, seen);
  bool bStreamed = false;
  ForEachSpan(dst, target, [&](int y, int a, int b) {
    int syy = ymap[size_t(y - yBase)];
    // A row that maps outside the source leaves the destination as it was.
    if (syy < 0 || syy >= spm->height) return;
    // Columns whose source lies outside the source are left alone.
    while (a < b && (xmap[size_t(a - xBase)] < 0 || xmap[size_t(a - xBase)] >= spm->width)) ++a;
    while (b > a && (xmap[size_t(b - 1 - xBase)] < 0 || xmap[size_t(b - 1 - xBase)] >= spm->width)) --b;
    if (a >= b) return;
    // The map runs in one direction, so trimming both ends leaves just columns inside the source.
    // From here cols[i] belongs to pixel a + i.
    const int* cols = xmap.data() + (a - xBase);
    if (code == 0xCC && dpm.bpp == 32) {
      uint32_t* out = reinterpret_cast<uint32_t*>(dpm.Row(y)) + a;
      const BYTE* in = spm->Row(syy);
      int n = b - a;
      if (spm->bpp == 8 && !lut.empty()) {
        const uint32_t* table = lut.data();
        // At equal width and unmirrored the source columns are consecutive, so the map is needed
        // for the first one alone.
        if (!mirrorX && sw == dw) {
          const BYTE* src8 = in + cols[0];
          int i = 0;
          if (bStream) {
            i = StreamLookupRow(out, src8, n, table);
            bStreamed = true;
          }
          // Starts where the streamed part ended, so it finishes that row, or does all of it when
          // nothing was streamed.
          for (; i + 4 <= n; i += 4) {
            out[i] = table[src8[i]];
            out[i + 1] = table[src8[i + 1]];
            out[i + 2] = table[src8[i + 2]];
            out[i + 3] = table[src8[i + 3]];
          }
          for (; i < n; ++i) out[i] = table[src8[i]];
        } else {
          for (int i = 0; i < n; ++i) out[i] = table[in[cols[i]]];
        }
        return;
      }
      if (spm->bpp == 32) {
        const uint32_t* in32 = reinterpret_cast<const uint32_t*>(in);
        // memcpy needs separate memory; a source in the same pixmap has been replaced by its
        // snapshot above.
        if (!mirrorX && sw == dw) std::memcpy(out, in32 + cols[0], size_t(n) * 4);
        else
          for (int i = 0; i < n; ++i) out[i] = in32[cols[i]];
        // Source pixels may carry data in the unused top byte; it is cleared to match what Put
        // stores.
        for (int i = 0; i < n; ++i) out[i] &= 0xFFFFFF;
        return;
      }
    }
    for (int x = a; x < b; ++x) {
      uint32_t s = convert(spm->Get(cols[x - a], syy));
      uint32_t p = 0;
      if (RopUsesPattern(code) && !pat.At(x, y, p)) continue;
      // A plain copy does not depend on the destination, so that read is left out.
      uint32_t d = (code == 0xCC) ? 0 : dpm.Get(x, y);
      dpm.Put(x, y, Rop3(code, p, s, d) & mask);
    }
  });
  // One fence after the last span orders the streamed stores before Touch and whatever the caller
  // does next.
  if (bStreamed) StreamFence();
  dst.Touch(target);
}

// Checks a DIB header and describes the caller's pixels without copying them, so pm is valid only
// as long as that buffer. The const is cast away to fit Pixmap, which also serves for writing; the
// callers here use the result as a source to read.
bool DibPixmap(const BITMAPINFO* bmi, const void* bits, UINT usage, const DC* dc, Pixmap& pm, bool& bottomUp) {
  if (!bmi || !bits) return false;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  // The height is widened before it is negated, since the smallest int has no positive
  // counterpart.
  if (!BitmapSizeAllowed(h.biWidth, h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight)) return false;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
  pm = Pixmap{};
  pm.width = h.biWidth;
  pm.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  pm.bpp = bpp;
  bottomUp = h.biHeight > 0;
  int rb = RowBytes(pm.width, bpp);
  BYTE* base = static_cast<BYTE*>(const_cast<void*>(bits));
  pm.bits = bottomUp ? base + ptrdiff_t(rb) * (pm.height - 1) : base;
  pm.stride = bottomUp ? -rb : rb;
  const BYTE* tableStart = reinterpret_cast<const BYTE*>(bmi) + h.biSize;
  if (bpp == 16) {
    pm.masks[0] = 0x7C00;
    pm.masks[1] = 0x03E0;
    pm.masks[2] = 0x001F;
    if (h.biCompression == BI_BITFIELDS) std::memcpy(pm.masks, tableStart, sizeof(pm.masks));
  }
  if (bpp <= 8) {
    // A biClrUsed of 0 means a full table, and larger counts are cut to what the depth can index:
    // 20 colours at 4 bits become 16.
    size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << bpp) : size_t(1) << bpp;
    pm.colors.resize(n);
    if (usage == DIB_PAL_COLORS) {
      // With DIB_PAL_COLORS the table holds 16-bit indexes into the DC's selected palette, not
      // colours. Without a DC they become black.
      const WORD* idx = reinterpret_cast<const WORD*>(tableStart);
      for (size_t i = 0; i < n; ++i) {
        COLORREF c = dc ? dc->Resolve(PALETTEINDEX(idx[i])) : 0;
        pm.colors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
      }
    } else {
      std::memcpy(pm.colors.data(), tableStart, n * sizeof(RGBQUAD));
    }
  }
  return true;
}

}  // namespace qor::gdi

using namespace qor::gdi;

bool operator==(const RGBQUAD& a, const RGBQUAD& b) {
  // The reserved byte is left out, so tables that differ there alone count as equal when GetDIBits
  // compares them.
  return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}

namespace {

HBITMAP AddBitmap(std::shared_ptr<Bitmap> bmp) { return AddAs<HBITMAP>(std::move(bmp)); }

// The source side of a blit, from the source DC's prepared canvas.
bool SourceOf(const DC& src, const Canvas& c, BlitSource& bs, const DC& dst, int x, int y, int w, int h) {
  if (!c.Valid()) return false;
  const POINT p = c.PixelOf(src, x, y);
  bs.pm = c.pm;
  bs.x = p.x;
  bs.y = p.y;
  bs.w = w;
  bs.h = h;
  // A monochrome source takes its two colours from the destination DC, while the colour that
  // becomes 1 in a monochrome destination is the source DC's background.
  bs.monoFg = dst.Resolve(dst.st.text);
  bs.monoBg = dst.Resolve(dst.st.bk);
  bs.srcBk = src.Resolve(src.st.bk);
  return true;
}

BOOL DoStretch(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
               int hSrc, DWORD rop) {
  BYTE code = BYTE(rop >> 16);
  // For operations without a source hdcSrc is not looked at, so it may be null.
  const bool usesSource = RopUsesSource(code);
  // Both DCs' state locks and both canvases' pixel locks are taken together.
  auto [dst, other] = LockDcs(hdcDest, usesSource ? hdcSrc : nullptr);
  if (!dst) return FALSE;
  DC* src = nullptr;
  if (usesSource) {
    // Within one DC the destination's lock serves for both sides.
    src = hdcSrc == hdcDest ? dst.dc.get() : other.dc.get();
    if (!src) return FALSE;
  }
  Canvas dc, sc;
  // The source rectangle in the source's device pixels: what is read of it.
  RECT read{};
  if (src) {
    const POINT p = src->ToDevice(xSrc, ySrc);
    // Summed in 64 bits and clamped, since position plus extent may exceed an int.
    read = RECT{p.x, p.y, ClampCoord(int64_t(p.x) + wSrc), ClampCoord(int64_t(p.y) + hSrc)};
  }
  // Two DCs get a canvas each, prepared together. Within one DC a single canvas is source and
  // destination, and Blit recognises the shared pixels and takes its snapshot.
  if (src && src != dst.dc.get()) PrepareCanvases(*dst.dc, dc, *src, sc, &read);
  else PrepareCanvas(*dst.dc, dc, src ? &read : nullptr);
  if (!dc.Valid()) return FALSE;
  BlitSource bs;
  if (src && !SourceOf(*src, src == dst.dc.get() ? dc : sc, bs, *dst.dc, xSrc, ySrc, wSrc, hSrc)) return FALSE;
  // Has to follow the canvas preparation: brush colours are converted to that canvas's pixel
  // format and patterns are aligned to its origin.
  Paint pat = BrushPaint(*dst.dc, dc, dst->st.brush.get());
  POINT p = dst->ToDevice(xDest, yDest);
  Blit(dc, &pat, p.x + dc.org.x, p.y + dc.org.y, wDest, hDest, src ? &bs : nullptr, rop, dst->st.stretch);
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  // Equal extents on both sides make AxisMap yield consecutive columns, so the straight row copies
  // in Blit apply.
  return DoStretch(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  return DoStretch(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  // There is no source DC here, so operations that need one are refused.
  if (RopUsesSource(BYTE(rop >> 16))) return FALSE;
  return DoStretch(hdc, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  if (nWidth <= 0 || nHeight <= 0 || nPlanes != 1) return nullptr;
  // Colour bitmaps are stored at 32 bits even when 24 were asked for; the input below is still
  // read at its own depth.
  int bpp = nBitCount == 1 ? 1 : 32;
  if (nBitCount != 1 && nBitCount != 24 && nBitCount != 32) return nullptr;
  auto bmp = MakeBitmap(nWidth, nHeight, bpp, false);
  if (!bmp) return nullptr;
  // Makes blits and pattern brushes use DC colours for this bitmap's two values instead of its
  // black and white table.
  bmp->pm.mono = bpp == 1;
  if (lpBits) {
    // Device-dependent rows are padded to 16 bits.
    int inRow = ((nWidth * int(nBitCount) + 15) / 16) * 2;
    const BYTE* in = static_cast<const BYTE*>(lpBits);
    for (int y = 0; y < nHeight; ++y) {
      // At 24 bits a row of 3 pixels is 72 bits, (72 + 15) / 16 * 2 = 10 bytes, where a DIB row
      // would take 12.
      const BYTE* r = in + size_t(y) * inRow;
      for (int x = 0; x < nWidth; ++x) {
        uint32_t v;
        if (nBitCount == 1) v = (r[x >> 3] >> (7 - (x & 7))) & 1;
        else if (nBitCount == 24) v = uint32_t(r[3 * x]) | uint32_t(r[3 * x + 1]) << 8 | uint32_t(r[3 * x + 2]) << 16;
        else v = reinterpret_cast<const uint32_t*>(r)[x];
        bmp->pm.Put(x, y, v);
      }
    }
  }
  return AddBitmap(bmp);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  if (cx <= 0 || cy <= 0) return nullptr;
  bool mono = false;
  if (hdc) {
    DcRef dc = LockDc(hdc);
    if (!dc) return nullptr;
    // A monochrome bitmap selected in the DC gives a monochrome result; other DCs and a null hdc
    // give 32 bits.
    mono = !dc->view && dc->st.bitmap && dc->st.bitmap->pm.mono;
  }
  auto bmp = MakeBitmap(cx, cy, mono ? 1 : 32, false);
  if (!bmp) return nullptr;
  bmp->pm.mono = mono;
  return AddBitmap(bmp);
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE, DWORD) {
  // Cleared first, so a failing call leaves null behind.
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi) return nullptr;
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return nullptr;
  if (!BitmapSizeAllowed(h.biWidth, h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight)) return nullptr;
  // Validate the format through the same path as caller DIBs.
  Pixmap probe;
  bool bottomUp = false;
  static const BYTE dummy[4] = {};
  DcRef dc = LockDc(hdc);
  // The dummy satisfies the null check for the pixel pointer. DibPixmap computes an address from
  // it but does not read there, and the probe's bits are not used afterwards, just its size,
  // depth, masks and colours.
  if (!DibPixmap(pbmi, dummy, usage, dc.dc.get(), probe, bottomUp)) return nullptr;
  auto bmp = MakeBitmap(probe.width, probe.height, probe.bpp, bottomUp);
  if (!bmp) return nullptr;
  bmp->dib = true;
  bmp->compression = h.biCompression;
  bmp->pm.colors = probe.colors;
  std::copy(std::begin(probe.masks), std::end(probe.masks), bmp->pm.masks);
  // The address of the first row in memory, which is the bottom row of a bottom-up section. The
  // bitmap owns this memory, and the pointer ends with it.
  if (ppvBits) *ppvBits = bmp->storage.data();
  return AddBitmap(bmp);
}

namespace {
// Answers a shared reference, so the bitmap stays alive after the DC lock ends here. The callers
// then take the bitmap's own mutex without holding the DC.
std::shared_ptr<Bitmap> SelectedDib(HDC hdc) {
  DcRef dc = LockDc(hdc);
  if (!dc || dc->view || !dc->st.bitmap || !dc->st.bitmap->dib) return nullptr;
  return dc->st.bitmap;
}
}  // namespace

UINT SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq) {
  auto bmp = SelectedDib(hdc);
  if (!bmp || !prgbq) return 0;
  std::lock_guard<std::mutex> lock(bmp->mutex);
  auto& colors = bmp->pm.colors;
  if (iStart >= colors.size()) return 0;
  UINT n = std::min<UINT>(cEntries, UINT(colors.size()) - iStart);
  // The pixels stay as they are; their indexes now name the new colours.
  std::copy_n(prgbq, n, colors.begin() + iStart);
  return n;
}

UINT GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq) {
  auto bmp = SelectedDib(hdc);
  if (!bmp || !prgbq) return 0;
  std::lock_guard<std::mutex> lock(bmp->mutex);
  const auto& colors = bmp->pm.colors;
  // Checked before the unsigned subtraction, which would wrap for a start past the end.
  if (iStart >= colors.size()) return 0;
  UINT n = std::min<UINT>(cEntries, UINT(colors.size()) - iStart);
  std::copy_n(colors.begin() + iStart, n, prgbq);
  return n;
}

namespace {

// A 256-colour table for reading true-colour pixels as 8 bits: the static
// colours, a 6x6x6 cube and greys.
std::vector<RGBQUAD> DefaultTable(int bpp) {
  std::vector<RGBQUAD> t;
  if (bpp == 1) return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  const auto& statics = StaticColors();
  if (bpp == 4) {
    // Leaves out static colours 8 to 11, so sixteen remain.
    static const int pick[16] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int i : pick)
      t.push_back(RGBQUAD{statics[size_t(i)].peBlue, statics[size_t(i)].peGreen, statics[size_t(i)].peRed, 0});
    return t;
  }
  for (int i = 0; i < 10; ++i)
    t.push_back(RGBQUAD{statics[size_t(i)].peBlue, statics[size_t(i)].peGreen, statics[size_t(i)].peRed, 0});
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) t.push_back(RGBQUAD{BYTE(b * 51), BYTE(g * 51), BYTE(r * 51), 0});
  while (t.size() < 246) {
    // Greys fill slots 226 to 245, from 0 in steps of 12 up to 19 * 12 = 228. Together that makes
    // 10 static colours, 216 cube colours, 20 greys and 10 more static colours, 256 in all.
    BYTE v = BYTE((t.size() - 226) * 12);
    t.push_back(RGBQUAD{v, v, v, 0});
  }
  for (int i = 10; i < 20; ++i)
    t.push_back(RGBQUAD{statics[size_t(i)].peBlue, statics[size_t(i)].peGreen, statics[size_t(i)].peRed, 0});
  return t;
}

}  // namespace

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  auto bmp = Find<Bitmap>(hbm);
  if (!bmp || !lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  (void)hdc;
  (void)usage;
  std::lock_guard<std::mutex> lock(bmp->mutex);
  const Pixmap& spm = bmp->pm;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (!lpvBits) {
    // Describe the bitmap (and, for a given depth, the layout that depth takes).
    if (h.biBitCount == 0) {
      // A depth of 0 asks for the bitmap's own format. This case returns before the colour table
      // is written, so the header alone is enough room.
      h.biWidth = spm.width;
      h.biHeight = spm.height;
      h.biPlanes = 1;
      h.biBitCount = WORD(spm.bpp);
      h.biCompression = BI_RGB;
      h.biSizeImage = DWORD(RowBytes(spm.width, spm.bpp) * spm.height);
      h.biClrUsed = 0;
      h.biClrImportant = 0;
      return spm.height;
    }
    if (h.biWidth == 0) h.biWidth = spm.width;
    if (h.biHeight == 0) h.biHeight = spm.height;
    h.biPlanes = 1;
    h.biSizeImage = DWORD(RowBytes(h.biWidth, h.biBitCount) * std::abs(h.biHeight));
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (h.biWidth != spm.width || std::abs(h.biHeight) != spm.height) {
    // The output is not scaled, so the header is corrected to the bitmap's size. The sign of the
    // height is kept, and with it the row order asked for.
    h.biWidth = spm.width;
    h.biHeight = h.biHeight < 0 ? -spm.height : spm.height;
  }
  // Colour table of the output.
  std::vector<RGBQUAD> table;
  if (bpp <= 8) {
    table = (spm.bpp == bpp && !spm.colors.empty()) ? spm.colors : DefaultTable(bpp);
    // Padded to the full table, so the caller's structure must have room for all of it, 256
    // entries or 1024 bytes at 8 bits, even when no pixel buffer is passed.
    table.resize(size_t(1) << bpp);
    std::memcpy(lpbmi->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
    h.biClrUsed = 0;
  }
  if (!lpvBits) return spm.height;
  // Serves as a window of one row: bits is moved to the next output row in turn and pixels are
  // written at y = 0.
  Pixmap out;
  bool bottomUp = h.biHeight > 0;
  out.width = spm.width;
  out.height = spm.height;
  out.bpp = bpp;
  out.colors = table;
  if (bpp == 16) {
    out.masks[0] = 0x7C00;
    out.masks[1] = 0x03E0;
    out.masks[2] = 0x001F;
  }
  int rb = RowBytes(out.width, bpp);
  // Scan lines are numbered from the bottom for bottom-up output; the
  // buffer holds cLines of them starting with scan line `start`.
  if (start >= UINT(spm.height)) return 0;
  UINT lines = std::min<UINT>(cLines, UINT(spm.height) - start);
  BYTE* base = static_cast<BYTE*>(lpvBits);
  for (UINT i = 0; i < lines; ++i) {
    int scan = int(start + i);
    // For bottom-up output from a bitmap of height 10, start = 2 and 3 lines give rows 7, 6 and 5.
    int y = bottomUp ? spm.height - 1 - scan : scan;
    out.bits = base + size_t(i) * rb;
    out.stride = rb;
    // Also clears the padding at the end of the row, which Put does not write.
    std::memset(out.bits, 0, size_t(rb));
    for (int x = 0; x < spm.width; ++x) {
      uint32_t v = spm.Get(x, y);
      // Raw values are copied when the depths agree and the tables match or do not matter. 16 bits
      // goes through colours, because the bitmap's masks may differ from the 5-5-5 output.
      uint32_t o = (spm.bpp == bpp && (bpp > 8 || spm.colors == out.colors || spm.colors.empty()) && bpp != 16)
                       ? v
                       : out.FromColor(spm.ToColor(v));
      out.Put(x, 0, o);
    }
  }
  h.biSizeImage = DWORD(rb * spm.height);
  return int(lines);
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
              UINT ColorUse) {
  auto bmp = Find<Bitmap>(hbm);
  if (!bmp) return 0;
  // Used for the palette of DIB_PAL_COLORS; the pixels go straight into the bitmap and not through
  // the DC.
  DcRef dc = LockDc(hdc);
  Pixmap src;
  bool bottomUp = false;
  if (!DibPixmap(lpbmi, lpBits, ColorUse, dc.dc.get(), src, bottomUp)) return 0;
  std::lock_guard<std::mutex> lock(bmp->mutex);
  Pixmap& dpm = bmp->pm;
  int h = std::min(src.height, dpm.height);
  if (start >= UINT(h)) return 0;
  UINT lines = std::min<UINT>(cLines, UINT(h) - start);
  // The caller's buffer holds `lines` scan lines from `start`.
  int rb = RowBytes(src.width, src.bpp);
  const BYTE* base = static_cast<const BYTE*>(lpBits);
  for (UINT i = 0; i < lines; ++i) {
    int scan = int(start + i);
    int y = bottomUp ? dpm.height - 1 - scan : scan;
    Pixmap row = src;
    row.bits = const_cast<BYTE*>(base + size_t(i) * rb);
    for (int x = 0; x < std::min(src.width, dpm.width); ++x) dpm.Put(x, y, dpm.FromColor(row.ToColor(row.Get(x, 0))));
  }
  return int(lines);
}

namespace {

int DibToDevice(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                const Pixmap& src, bool bottomUp, int fullHeight, int rowOffset, DWORD rop) {
  DcRef dc = LockDc(hdc);
  if (!dc) return 0;
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return 0;
  // Bottom-up DIBs count source rows from the bottom.
  int top = bottomUp ? fullHeight - ySrc - hSrc : ySrc;
  BlitSource bs;
  bs.pm = &src;
  bs.x = xSrc;
  // In a bottom-up DIB of 100 rows, ySrc = 10 and hSrc = 20 begin at top-down row 100 - 10 - 20 =
  // 70. rowOffset is the image row where a partial buffer starts, so a buffer that starts at image
  // row 50 is read from its own row 20.
  bs.y = top - rowOffset;
  bs.w = wSrc;
  bs.h = hSrc;
  Paint pat = BrushPaint(*dc.dc, c, dc->st.brush.get());
  POINT p = dc->ToDevice(xDest, yDest);
  Blit(c, &pat, p.x + c.org.x, p.y + c.org.y, wDest, hDest, &bs, rop, dc->st.stretch);
  // The callers test this for success, so a source height of 0 counts as failure.
  return std::abs(hSrc);
}

}  // namespace

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan, UINT cLines,
                      const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
  Pixmap src;
  bool bottomUp = false;
  {
    // Held just for reading the palette and checking the header. The block ends the lock, as
    // DibToDevice locks the DC itself.
    DcRef dc = LockDc(hdc);
    if (!dc || !DibPixmap(lpbmi, lpvBits, ColorUse, dc.dc.get(), src, bottomUp)) return 0;
  }
  int full = src.height;
  if (bottomUp) {
    // The buffer holds scan lines StartScan .. StartScan + cLines - 1, counted from the bottom.
    if (StartScan >= UINT(full)) return 0;
    int lines = int(std::min<UINT>(cLines, UINT(full) - StartScan));
    int rb = RowBytes(src.width, src.bpp);
    // With 100 rows, StartScan = 20 and 30 lines, the buffer holds top-down image rows 50 to 79.
    // Cutting the height to 30 makes Blit leave alone the destination rows that map outside this
    // band.
    src.height = lines;
    // The stride is still negative, so the band's top row is the last row in the buffer.
    src.bits = static_cast<BYTE*>(const_cast<void*>(lpvBits)) + ptrdiff_t(rb) * (lines - 1);
    int firstRow = full - int(StartScan) - lines;  // top-down index of the buffer's top row
    return DibToDevice(hdc, xDest, yDest, int(w), int(h), xSrc, ySrc, int(w), int(h), src, true, full, firstRow,
                       SRCCOPY)
               ? lines
               : 0;
  }
  return DibToDevice(hdc, xDest, yDest, int(w), int(h), xSrc, ySrc, int(w), int(h), src, false, full, 0, SRCCOPY)
             ? int(std::min<UINT>(cLines, UINT(full)))
             : 0;
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  Pixmap src;
  bool bottomUp = false;
  {
    DcRef dc = LockDc(hdc);
    if (!dc || !DibPixmap(lpbmi, lpBits, iUsage, dc.dc.get(), src, bottomUp)) return 0;
  }
  // Success is answered with the height of the whole image, not with the number of rows drawn.
  return DibToDevice(hdc, xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight, src, bottomUp,
                     src.height, 0, rop)
             ? src.height
             : 0;
}

HBITMAP CreateMappedBitmapFrom(HBITMAP hbm, const COLORMAP* lpColorMap, int iNumMaps) {
  auto src = Find<Bitmap>(hbm);
  if (!src) return nullptr;
  std::lock_guard<std::mutex> lock(src->mutex);
  // The result has 32 bits whatever the source depth, so a replacement colour need not exist in a
  // colour table.
  auto out = MakeBitmap(src->pm.width, src->pm.height, 32, false);
  if (!out) return nullptr;
  for (int y = 0; y < src->pm.height; ++y)
    for (int x = 0; x < src->pm.width; ++x) {
      COLORREF c = src->pm.ToColor(src->pm.Get(x, y));
      for (int i = 0; i < iNumMaps && lpColorMap; ++i)
        if ((lpColorMap[i].from & 0xFFFFFF) == c) {
          c = lpColorMap[i].to & 0xFFFFFF;
          // The first match ends the search, so a pixel is replaced at most once: a map from red
          // to blue and from blue to red swaps the two.
          break;
        }
      out->pm.Put(x, y, out->pm.FromColor(c));
    }
  return AddBitmap(out);
}
