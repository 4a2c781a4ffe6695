// The object table, stock objects, pens, brushes, palettes and GetObject.
#include "gdi/GdiPrivate.h"

#include <atomic>
#include <cstring>
#include <unordered_map>

namespace qor::gdi {

namespace {

// Handles are plain numbers looked up in this table, so a stale or made-up handle is simply not
// found instead of being followed as a pointer. AddObject enters an object, FindObject hands out a
// shared reference and RemoveObject drops the table's own reference; an object that is still
// shared elsewhere lives on after its handle is gone. The mutex guards the map and the counter,
// not the contents of the objects.
struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
  // Grows by 4 per object: 0x10000, 0x10004, 0x10008. A removal does not give its number back, so
  // an old handle does not come to name a newer object.
  uintptr_t next = 0x10000;
};

Table& TheTable() {
  static Table* table = new Table;  // lives to the end: objects may be released from static destructors
  return *table;
}

// Null means that no source is installed and SystemColor falls back on its built-in table.
std::atomic<SystemColorSource> g_sysColorSource{nullptr};

}  // namespace

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  uintptr_t h = t.next;
  t.next += 4;
  t.objects.emplace(h, std::move(object));
  return reinterpret_cast<HGDIOBJ>(h);
}

// The reference is taken under the lock, so the object stays valid for the caller even if another
// thread removes the handle right afterwards.
std::shared_ptr<GdiObject> FindObject(const void* handle) {
  if (!handle) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveObject(const void* handle) {
  // Must be declared before the lock: locals are destroyed in reverse order, so the mutex is
  // released first and the object's last reference may go after that.
  std::shared_ptr<GdiObject> doomed;  // released outside the table lock
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  // Stock objects report success but stay in the table, so DeleteObject on one has no effect and
  // its handle remains usable.
  if (it->second->m_bStock) return true;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

void SetSystemColorSource(SystemColorSource source) { g_sysColorSource = source; }

COLORREF SystemColor(int index) {
  // Loaded once into a local, so the test and the call use the same pointer even if another thread
  // changes the source in between.
  if (SystemColorSource source = g_sysColorSource.load()) return source(index);
  static const COLORREF classic[] = {
      RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
      RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
      RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225)};
  // The table has 25 entries: indexes 0 to 24 are answered from it, anything else gives 0, which
  // is black.
  if (index >= 0 && index < int(sizeof(classic) / sizeof(classic[0]))) return classic[index];
  return 0;
}

// The order matters: callers take indexes 0 to 9 as the low end of a palette and 10 to 19 as the
// high end, and DefaultTable picks entries by number.
const std::vector<PALETTEENTRY>& StaticColors() {
  static const std::vector<PALETTEENTRY> colors = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
      {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
      {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
      {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};
  return colors;
}

namespace {

template <class T>
HGDIOBJ Stock(std::shared_ptr<T> object) {
  // Set before the object enters the table, so no thread can find it unmarked and remove it.
  object->m_bStock = true;
  return AddObject(std::move(object));
}

std::shared_ptr<Brush> SolidBrush(COLORREF c, UINT style = BS_SOLID) {
  auto b = std::make_shared<Brush>();
  b->style = style;
  b->color = c;
  return b;
}

std::shared_ptr<Pen> MakePen(UINT style, int width, COLORREF c) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  p->width = width < 1 ? 1 : width;
  p->color = c;
  return p;
}

std::shared_ptr<Font> MakeFont(LONG height, LONG weight, const char* face, BYTE pitch) {
  auto f = std::make_shared<Font>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfPitchAndFamily = pitch;
  std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

struct Stocks {
  // Indexed by stock object number. Seventeen of the 18 slots are filled below; the remaining one
  // stays null, and GetStockObject passes that null on.
  HGDIOBJ objects[18] = {};
  Stocks() {
    objects[WHITE_BRUSH] = Stock(SolidBrush(RGB(255, 255, 255)));
    objects[LTGRAY_BRUSH] = Stock(SolidBrush(RGB(192, 192, 192)));
    objects[GRAY_BRUSH] = Stock(SolidBrush(RGB(128, 128, 128)));
    objects[DKGRAY_BRUSH] = Stock(SolidBrush(RGB(64, 64, 64)));
    objects[BLACK_BRUSH] = Stock(SolidBrush(RGB(0, 0, 0)));
    objects[NULL_BRUSH] = Stock(SolidBrush(0, BS_NULL));
    objects[WHITE_PEN] = Stock(MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
    objects[BLACK_PEN] = Stock(MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
    objects[NULL_PEN] = Stock(MakePen(PS_NULL, 1, 0));
    objects[OEM_FIXED_FONT] = Stock(MakeFont(12, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN));
    objects[ANSI_FIXED_FONT] = Stock(MakeFont(12, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN));
    objects[ANSI_VAR_FONT] = Stock(MakeFont(12, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS));
    objects[SYSTEM_FONT] = Stock(MakeFont(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS));
    objects[DEVICE_DEFAULT_FONT] = Stock(MakeFont(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS));
    auto pal = std::make_shared<Palette>();
    pal->entries = StaticColors();
    objects[DEFAULT_PALETTE] = Stock(pal);
    objects[SYSTEM_FIXED_FONT] = Stock(MakeFont(16, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN));
    // A negative lfHeight asks for a character height of 11, while the positive heights above are
    // cell heights.
    objects[DEFAULT_GUI_FONT] = Stock(MakeFont(-11, FW_NORMAL, "MS Shell Dlg", VARIABLE_PITCH | FF_SWISS));
  }
};

}  // namespace

}  // namespace qor::gdi

using namespace qor::gdi;

HGDIOBJ GetStockObject(int i) {
  // Built on the first call. The language runs this initialisation once even when threads race, so
  // a stock number keeps the same handle from then on.
  static Stocks stocks;
  if (i < 0 || i >= int(sizeof(stocks.objects) / sizeof(stocks.objects[0]))) return nullptr;
  return stocks.objects[i];
}

BOOL DeleteObject(HGDIOBJ ho) {
  auto obj = FindObject(ho);
  // Device contexts can be found through the same table, so they are refused by type and left in
  // place.
  if (!obj || obj->Type() == OBJ_DC || obj->Type() == OBJ_MEMDC) return FALSE;
  return RemoveObject(ho) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ h) {
  auto obj = FindObject(h);
  return obj ? obj->Type() : 0;
}

int GetObject(HGDIOBJ h, int c, LPVOID pv) {
  auto obj = FindObject(h);
  if (!obj) return 0;
  // Without a buffer it answers the size needed; with a buffer that is too small it answers 0 and
  // writes nothing; otherwise it copies and answers the bytes written.
  auto give = [&](const void* data, int size) {
    if (!pv) return size;
    if (c < size) return 0;
    std::memcpy(pv, data, size_t(size));
    return size;
  };
  if (auto pen = std::dynamic_pointer_cast<Pen>(obj)) {
    LOGPEN lp{pen->style, POINT{pen->width, 0}, pen->color};
    return give(&lp, sizeof(lp));
  }
  if (auto brush = std::dynamic_pointer_cast<Brush>(obj)) {
    // A system colour brush is resolved when asked, so the answer follows the current colour
    // source and not the stored color.
    COLORREF color = brush->sysColor >= 0 ? SystemColor(brush->sysColor) : brush->color;
    LOGBRUSH lb{brush->style, color, ULONG_PTR(brush->hatch)};
    return give(&lb, sizeof(lb));
  }
  if (auto font = std::dynamic_pointer_cast<Font>(obj)) return give(&font->lf, sizeof(LOGFONT));
  if (auto pal = std::dynamic_pointer_cast<Palette>(obj)) {
    // A palette answers just its entry count; the entries themselves come from GetPaletteEntries.
    WORD n = WORD(pal->entries.size());
    return give(&n, sizeof(n));
  }
  if (auto bmp = std::dynamic_pointer_cast<Bitmap>(obj)) {
    std::lock_guard<std::mutex> lock(bmp->mutex);
    DIBSECTION ds{};
    ds.dsBm.bmType = 0;
    ds.dsBm.bmWidth = bmp->pm.width;
    ds.dsBm.bmHeight = bmp->pm.height;
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = WORD(bmp->pm.bpp);
    if (bmp->dib) {
      ds.dsBm.bmWidthBytes = RowBytes(bmp->pm.width, bmp->pm.bpp);
      // Points straight into the bitmap's storage, so the caller must not free it or use it once
      // the bitmap is gone.
      ds.dsBm.bmBits = bmp->storage.data();
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = bmp->pm.width;
      // The sign carries the row order: positive for bottom-up, negative for top-down.
      ds.dsBmih.biHeight = bmp->bottomUp ? bmp->pm.height : -bmp->pm.height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = WORD(bmp->pm.bpp);
      ds.dsBmih.biCompression = bmp->compression;
      ds.dsBmih.biSizeImage = DWORD(RowBytes(bmp->pm.width, bmp->pm.bpp) * bmp->pm.height);
      ds.dsBmih.biClrUsed = DWORD(bmp->pm.colors.size());
      for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = bmp->pm.masks[i];
      // The buffer size picks the structure: a caller with room for a DIBSECTION gets all of it, a
      // smaller buffer falls through to the BITMAP alone.
      if (c >= int(sizeof(DIBSECTION))) return give(&ds, sizeof(DIBSECTION));
    } else {
      // Device-dependent rows are padded to 16 bits, as callers of GetBitmapBits expect.
      ds.dsBm.bmWidthBytes = ((bmp->pm.width * bmp->pm.bpp + 15) / 16) * 2;
    }
    return give(&ds.dsBm, sizeof(BITMAP));
  }
  return 0;
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  auto pen = std::make_shared<Pen>();
  pen->style = UINT(iStyle);
  pen->width = cWidth < 1 ? 1 : cWidth;
  pen->color = color;
  return AddAs<HPEN>(pen);
}

HPEN CreatePenIndirect(const LOGPEN* plpen) {
  if (!plpen) return nullptr;
  return CreatePen(int(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD, const DWORD*) {
  if (!plbrush) return nullptr;
  auto pen = std::make_shared<Pen>();
  pen->style = iPenStyle;
  pen->width = int(cWidth < 1 ? 1 : cWidth);
  pen->color = plbrush->lbStyle == BS_NULL ? 0 : plbrush->lbColor;
  // A null brush makes a null pen: the bits under PS_STYLE_MASK are replaced by PS_NULL, the other
  // style bits are kept.
  if (plbrush->lbStyle == BS_NULL) pen->style = (iPenStyle & ~DWORD(PS_STYLE_MASK)) | PS_NULL;
  return AddAs<HPEN>(pen);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->color = color;
  return AddAs<HBRUSH>(b);
}

HBRUSH CreateHatchBrush(int iHatch, COLORREF color) {
  // BrushPaint uses the hatch number as an index into its table of six patterns without checking
  // it, so the range is enforced here.
  if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->color = color;
  b->hatch = iHatch;
  return AddAs<HBRUSH>(b);
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
  auto src = Find<Bitmap>(hbm);
  if (!src) return nullptr;
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  std::lock_guard<std::mutex> lock(src->mutex);
  // The brush gets its own top-down copy, taken under the bitmap's lock, so drawing into the
  // bitmap later or deleting it does not alter the brush.
  auto copy = MakeBitmap(src->pm.width, src->pm.height, src->pm.bpp, false);
  if (!copy) return nullptr;
  copy->pm.colors = src->pm.colors;
  // Needed besides the pixels: BrushPaint paints a mono pattern in the DC's text and background
  // colours instead of the pattern's own.
  copy->pm.mono = src->pm.mono;
  std::copy(std::begin(src->pm.masks), std::end(src->pm.masks), copy->pm.masks);
  for (int y = 0; y < src->pm.height; ++y)
    std::memcpy(copy->pm.Row(y), src->pm.Row(y), size_t(RowBytes(src->pm.width, src->pm.bpp)));
  b->pattern = copy;
  return AddAs<HBRUSH>(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush) {
  if (!plbrush) return nullptr;
  switch (plbrush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(plbrush->lbColor);
    // Answers the shared stock brush instead of a new one; DeleteObject on it succeeds without
    // removing it.
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(int(plbrush->lbHatch), plbrush->lbColor);
    // For a pattern brush lbHatch carries the bitmap handle, not a hatch number.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
    default: return nullptr;
  }
}

HPALETTE CreatePalette(const LOGPALETTE* plpal) {
  if (!plpal || plpal->palNumEntries == 0) return nullptr;
  auto pal = std::make_shared<Palette>();
  pal->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  return AddAs<HPALETTE>(pal);
}

HPALETTE CreateHalftonePalette(HDC) {
  auto pal = std::make_shared<Palette>();
  pal->entries = StaticColors();
  // Keeps the first ten static colours. A 6x6x6 cube in steps of 51 and the last ten static
  // colours follow: 10 + 216 + 10 = 236 entries.
  pal->entries.resize(10);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) pal->entries.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
  const auto& statics = StaticColors();
  pal->entries.insert(pal->entries.end(), statics.begin() + 10, statics.end());
  return AddAs<HPALETTE>(pal);
}

UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
  auto pal = Find<Palette>(hpal);
  if (!pal) return 0;
  UINT n = UINT(pal->entries.size());
  if (!pPalEntries) return n;
  // Checked before the subtraction below, which is unsigned and would wrap for a start past the
  // end.
  if (iStart >= n) return 0;
  UINT count = std::min(cEntries, n - iStart);
  std::copy_n(pal->entries.begin() + iStart, count, pPalEntries);
  return count;
}

UINT SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY* pPalEntries) {
  auto pal = Find<Palette>(hpal);
  // Stock palettes are refused, since one object serves all users of that handle.
  if (!pal || pal->m_bStock || !pPalEntries || iStart >= pal->entries.size()) return 0;
  UINT count = std::min(cEntries, UINT(pal->entries.size()) - iStart);
  std::copy_n(pPalEntries, count, pal->entries.begin() + iStart);
  return count;
}

namespace {
UINT Nearest(const std::vector<PALETTEENTRY>& entries, COLORREF color) {
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  UINT best = 0;
  long bestDist = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    long dr = entries[i].peRed - r, dg = entries[i].peGreen - g, db = entries[i].peBlue - b;
    long d = dr * dr + dg * dg + db * db;
    // A bestDist of -1 means nothing has been measured yet. The strict comparison keeps the lowest
    // index among equally near entries. For (100, 0, 0), black is 10000 away and (128, 0, 0) is 28
    // * 28 = 784 away, so the latter wins.
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = UINT(i);
      if (d == 0) break;
    }
  }
  return best;
}
}  // namespace

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  auto pal = Find<Palette>(h);
  if (!pal || pal->entries.empty()) return CLR_INVALID;
  return Nearest(pal->entries, color & 0xFFFFFF);
}

UINT GetSystemPaletteEntries(HDC, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
  // The system palette as a palette device would hold it: the twenty static
  // colours at both ends, the rest free (black).
  if (!pPalEntries) return 256;
  const auto& statics = StaticColors();
  UINT count = 0;
  for (UINT i = iStart; i < 256 && count < cEntries; ++i, ++count) {
    PALETTEENTRY e{0, 0, 0, 0};
    // Slots 0 to 9 take the first ten static colours and 246 to 255 the last ten: slot 246 reads
    // 246 - 236 = 10, slot 255 reads 19.
    if (i < 10) e = statics[i];
    else if (i >= 246) e = statics[i - 236];
    pPalEntries[count] = e;
  }
  return count;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  DcRef dc = LockDc(hdc);
  auto pal = Find<Palette>(hPal);
  if (!dc || !pal) return nullptr;
  HPALETTE old = static_cast<HPALETTE>(dc->st.hPalette);
  dc->st.hPalette = hPal;
  // The DC keeps a reference besides the handle, so Resolve goes on working after the palette's
  // handle is deleted.
  dc->st.palette = pal;
  return old;
}

UINT RealizePalette(HDC hdc) {
  // True-colour devices map every palette colour exactly: nothing to realise.
  return LockDc(hdc) ? 0 : GDI_ERROR;
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  DcRef dc = LockDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF rgb = dc->Resolve(color);
  if (dc->st.bitmap && dc->st.bitmap->pm.Indexed() && !dc->view) {
    // A round trip finds the nearest colour: FromColor picks the closest table entry and ToColor
    // reads that entry's colour back.
    const Pixmap& pm = dc->st.bitmap->pm;
    return pm.ToColor(pm.FromColor(rgb));
  }
  return rgb;
}

DWORD GdiSetBatchLimit(DWORD dw) {
  // Every call draws at once; the limit is remembered only to be answered.
  static std::atomic<DWORD> limit{20};
  // A request of 0 restores the default of 20; the answer is the limit that was in force before
  // the call.
  return limit.exchange(dw == 0 ? 20 : dw);
}

BOOL GdiFlush() { return TRUE; }

// Turns a COLORREF into a plain colour with a clear top byte. A top byte of 1 marks a palette
// index in the low 16 bits: 0x01000003 reads entry 3 of the selected palette, or black if there is
// no such entry or no palette. Other top bytes are dropped, so 0x02FF0000 becomes 0x00FF0000.
COLORREF DC::Resolve(COLORREF c) const {
  if ((c >> 24) == 0x01) {
    UINT i = c & 0xFFFF;
    if (st.palette && i < st.palette->entries.size()) {
      const PALETTEENTRY& e = st.palette->entries[i];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return 0;
  }
  return c & 0xFFFFFF;
}
