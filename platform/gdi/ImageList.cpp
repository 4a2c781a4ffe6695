// Icons (colour and mask bitmaps) and image lists.
#include "gdi/GdiPrivate.h"
#include "gdi/ImageList.h"

namespace qor::gdi {

namespace {

// A picture as plain colours with a transparency mask (true = transparent).
struct Picture {
  // Both vectors hold w * h entries in row order, so pixel (x, y) is at y * w + x. Code that fills
  // a Picture must keep them the same length, because drawing indexes both with one value.
  int w = 0, h = 0;
  std::vector<COLORREF> color;
  std::vector<BYTE> transparent;
};

// Copies pixel by pixel through Get and Put, so the source's row order and stride don't matter;
// the copy is created top-down. Colours, masks and the mono flag go along because the raw values
// mean nothing without them. If other threads can draw on the source, the caller must hold its
// mutex. Returns null when the new bitmap can't be made.
std::shared_ptr<Bitmap> CopyBitmap(const Bitmap& src) {
  auto out = MakeBitmap(src.pm.width, src.pm.height, src.pm.bpp, false);
  if (!out) return nullptr;
  out->pm.colors = src.pm.colors;
  out->pm.mono = src.pm.mono;
  std::copy(std::begin(src.pm.masks), std::end(src.pm.masks), out->pm.masks);
  for (int y = 0; y < src.pm.height; ++y)
    for (int x = 0; x < src.pm.width; ++x) out->pm.Put(x, y, src.pm.Get(x, y));
  return out;
}

struct Icon : GdiObject {
  DWORD Type() const override { return 0; }
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0, yHotspot = 0;
  // When this is null, the mask holds two pictures stacked: the AND bits in the upper half and the
  // XOR bits in the lower.
  std::shared_ptr<Bitmap> color;  // may be null (monochrome cursor)
  std::shared_ptr<Bitmap> mask;
  int Width() const { return mask->pm.width; }
  // A 32x64 mask without a colour bitmap is therefore a 32x32 icon.
  int Height() const { return color ? mask->pm.height : mask->pm.height / 2; }
};

struct ImageList : GdiObject {
  DWORD Type() const override { return 0; }
  // Guards bk and images. cx, cy and flags are set before the handle exists and don't change
  // afterwards, so they are read without it.
  std::mutex mutex;
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  std::vector<Picture> images;
};

// Reads the images of a strip bitmap (and its mask) cut into cx-wide pieces.
std::vector<Picture> Cut(const ImageList& il, const Bitmap& image, const Bitmap* mask, const COLORREF* maskColor) {
  std::vector<Picture> out;
  // Whole pieces only: a strip 50 pixels wide with cx 16 gives three images, and the last two
  // columns are dropped. A strip narrower than cx gives none.
  int n = il.cx > 0 ? image.pm.width / il.cx : 0;
  for (int i = 0; i < n; ++i) {
    Picture p;
    p.w = il.cx;
    p.h = il.cy;
    // Rows the strip is too short to supply keep these values, so they come out black and opaque.
    p.color.assign(size_t(p.w) * p.h, 0);
    p.transparent.assign(size_t(p.w) * p.h, 0);
    for (int y = 0; y < p.h && y < image.pm.height; ++y)
      for (int x = 0; x < p.w; ++x) {
        int sx = i * il.cx + x;
        COLORREF c = image.pm.ToColor(image.pm.Get(sx, y));
        bool clear = false;
        // The high byte is stripped because ToColor's result is compared as plain RGB.
        if (maskColor) clear = c == (*maskColor & 0xFFFFFF);
        else if (mask && sx < mask->pm.width && y < mask->pm.height) clear = mask->pm.ToColor(mask->pm.Get(sx, y)) != 0;
        size_t k = size_t(y) * p.w + x;
        // Only colour-keyed pixels are blacked out. With a mask bitmap the original colour stays,
        // and shows if the picture is drawn without its mask.
        p.color[k] = clear && maskColor ? 0 : c;
        p.transparent[k] = clear;
      }
    out.push_back(std::move(p));
  }
  return out;
}

// Draws a picture at a logical point: transparent pixels left alone or
// filled with the background, optional blending with a colour.
BOOL DrawPicture(HDC hdc, int x, int y, const Picture& p, bool useMask, COLORREF bk, int blendPercent,
                 COLORREF blendColor, bool maskOnly) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  // Declared after the DC reference so that it is destroyed first, giving up the pixels before the
  // DC's state lock is released.
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return FALSE;
  const POINT o = c.PixelOf(*dc, x, y);
  for (int yy = 0; yy < p.h; ++yy) {
    ClipRun(c, o.y + yy, o.x, o.x + p.w, [&](int py, int a, int b) {
      for (int px = a; px < b; ++px) {
        // Measured from the unclipped origin, so clipping cuts the picture instead of shifting it:
        // with o.x = -3 and a clip starting at 0, the first pixel drawn is column 3.
        size_t k = size_t(yy) * p.w + (px - o.x);
        bool clear = useMask && p.transparent[k];
        COLORREF col;
        if (maskOnly) col = p.transparent[k] ? RGB(255, 255, 255) : 0;
        else if (clear) {
          if (bk == CLR_NONE) continue;
          col = bk;
        } else {
          col = p.color[k];
          if (blendPercent) {
            // A weighted average per channel: s = 200 and t = 100 at 25 percent give (15000 +
            // 2500) / 100 = 175.
            auto mix = [&](int s, int t) { return BYTE((s * (100 - blendPercent) + t * blendPercent) / 100); };
            col = RGB(mix(GetRValue(col), GetRValue(blendColor)), mix(GetGValue(col), GetGValue(blendColor)),
                      mix(GetBValue(col), GetBValue(blendColor)));
          }
        }
        c.pm->Put(px, py, c.pm->FromColor(col));
      }
    });
  }
  c.Touch(RECT{o.x, o.y, o.x + p.w, o.y + p.h});
  return TRUE;
}

// Scales by nearest neighbour, rounding down, so the source position stays below the icon's size.
// Shrinking 32 to 16 takes column 10 for x = 5. An icon without a colour bitmap yields black
// pixels.
Picture IconPicture(const Icon& icon, int w, int h) {
  Picture p;
  p.w = w;
  p.h = h;
  int iw = icon.Width(), ih = icon.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = x * iw / w, sy = y * ih / h;
      bool clear = icon.mask->pm.Get(sx, sy) != 0;
      COLORREF col = icon.color ? icon.color->pm.ToColor(icon.color->pm.Get(sx, sy)) : 0;
      p.color.push_back(col);
      p.transparent.push_back(clear);
    }
  return p;
}

}  // namespace

}  // namespace qor::gdi

using namespace qor::gdi;

// The icon keeps private copies, so the caller still owns both bitmaps and may change or delete
// them afterwards. A mask is required; without a colour bitmap it must be at least two rows high,
// or the halved height is zero and the call fails.
HICON CreateIconIndirect(const ICONINFO* piconinfo) {
  if (!piconinfo) return nullptr;
  auto mask = Find<Bitmap>(piconinfo->hbmMask);
  if (!mask) return nullptr;
  auto color = Find<Bitmap>(piconinfo->hbmColor);
  auto icon = std::make_shared<Icon>();
  icon->fIcon = piconinfo->fIcon;
  icon->xHotspot = piconinfo->xHotspot;
  icon->yHotspot = piconinfo->yHotspot;
  {
    // Each bitmap is locked in its own scope, so passing one bitmap as both mask and colour
    // doesn't lock the same mutex twice.
    std::lock_guard<std::mutex> lock(mask->mutex);
    icon->mask = CopyBitmap(*mask);
  }
  if (color) {
    std::lock_guard<std::mutex> lock(color->mutex);
    icon->color = CopyBitmap(*color);
    if (!icon->color) return nullptr;
  }
  // The null test has to come first, since Width and Height read through the mask.
  if (!icon->mask || icon->Width() <= 0 || icon->Height() <= 0) return nullptr;
  return AddAs<HICON>(icon);
}

BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  auto icon = Find<Icon>(hIcon);
  if (!icon || !piconinfo) return FALSE;
  piconinfo->fIcon = icon->fIcon;
  // Icons report their centre, 16 for a 32-pixel width, whatever hotspot was stored; only cursors
  // return the stored one.
  piconinfo->xHotspot = icon->fIcon ? DWORD(icon->Width() / 2) : icon->xHotspot;
  piconinfo->yHotspot = icon->fIcon ? DWORD(icon->Height() / 2) : icon->yHotspot;
  auto mask = CopyBitmap(*icon->mask);
  auto color = icon->color ? CopyBitmap(*icon->color) : nullptr;
  if (!mask || (icon->color && !color)) return FALSE;
  // Handles are registered only once both copies exist, so a failure leaves no stray objects in
  // the table. Each call creates new bitmaps, which the caller has to delete.
  piconinfo->hbmMask = AddAs<HBITMAP>(mask);
  piconinfo->hbmColor = color ? AddAs<HBITMAP>(color) : nullptr;
  return TRUE;
}

HICON CopyIcon(HICON hIcon) {
  auto icon = Find<Icon>(hIcon);
  if (!icon) return nullptr;
  // Copies the Icon but shares its bitmaps through the shared pointers, so destroying either
  // handle leaves the other usable.
  auto copy = std::make_shared<Icon>(*icon);
  copy->m_bStock = false;
  return AddAs<HICON>(copy);
}

BOOL DestroyIcon(HICON hIcon) {
  // The type check keeps a handle to another kind of object from being removed here.
  if (!Find<Icon>(hIcon)) return FALSE;
  return RemoveObject(hIcon) ? TRUE : FALSE;
}

BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH hbrFlickerFreeDraw,
                UINT diFlags) {
  auto icon = Find<Icon>(hIcon);
  if (!icon) return FALSE;
  int w = cxWidth > 0 ? cxWidth : icon->Width();
  int h = cyWidth > 0 ? cyWidth : icon->Height();
  if (hbrFlickerFreeDraw) {
    RECT rc{xLeft, yTop, xLeft + w, yTop + h};
    // Painted before the icon, so the brush shows through wherever the icon is transparent.
    FillRect(hdc, &rc, hbrFlickerFreeDraw);
  }
  if (!icon->color) {
    // Monochrome: AND mask over the XOR mask, applied as bit operations.
    DcRef dc = LockDc(hdc);
    if (!dc) return FALSE;
    Canvas c;
    PrepareCanvas(*dc.dc, c);
    if (!c.Valid()) return FALSE;
    const POINT o = c.PixelOf(*dc, xLeft, yTop);
    uint32_t all = c.pm->Mask();
    for (int y = 0; y < h; ++y)
      ClipRun(c, o.y + y, o.x, o.x + w, [&](int py, int a, int b) {
        for (int px = a; px < b; ++px) {
          int sx = (px - o.x) * icon->Width() / w, sy = y * icon->Height() / h;
          uint32_t andBit = icon->mask->pm.Get(sx, sy), xorBit = icon->mask->pm.Get(sx, sy + icon->Height());
          uint32_t d = c.pm->Get(px, py);
          // With both flags set, AND 0 gives black or, with XOR 1, all bits set; AND 1 keeps the
          // destination or, with XOR 1, inverts it.
          if (diFlags & DI_MASK) d = andBit ? d : 0;
          if (diFlags & DI_IMAGE) d ^= xorBit ? all : 0;
          c.pm->Put(px, py, d & all);
        }
      });
    c.Touch(RECT{o.x, o.y, o.x + w, o.y + h});
    return TRUE;
  }
  Picture p = IconPicture(*icon, w, h);
  // DI_NORMAL is both flags together, so this holds only when the mask was asked for without the
  // image. DI_IMAGE alone draws every pixel, transparent ones included.
  bool maskOnly = (diFlags & DI_NORMAL) == DI_MASK;
  bool useMask = (diFlags & DI_MASK) != 0;
  return DrawPicture(hdc, xLeft, yTop, p, useMask, CLR_NONE, 0, 0, maskOnly);
}

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) { return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL); }

// ---------------------------------------------------------------------------

namespace {
std::shared_ptr<ImageList> FindList(HIMAGELIST h) { return Find<ImageList>(h); }
}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto il = std::make_shared<ImageList>();
  il->cx = cx;
  il->cy = cy;
  il->flags = flags;
  // Only reserves room; the list starts empty. A negative count is raised to zero because as a
  // size_t it would become enormous.
  il->images.reserve(size_t(std::max(cInitial, 0)));
  return reinterpret_cast<HIMAGELIST>(AddObject(il));
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
  if (!FindList(himl)) return FALSE;
  return RemoveObject(himl) ? TRUE : FALSE;
}

namespace {
// Returns the index of the first new picture, or -1. A strip of three added to a list of four
// returns 4 and fills indices 4 to 6.
int AddPictures(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask, const COLORREF* maskColor) {
  auto il = FindList(himl);
  auto image = Find<Bitmap>(hbmImage);
  if (!il || !image) return -1;
  auto mask = Find<Bitmap>(hbmMask);
  std::vector<Picture> pics;
  {
    std::lock_guard<std::mutex> lock(image->mutex);
    std::unique_lock<std::mutex> maskLock;
    // One bitmap may serve as both image and mask, and its mutex must not be locked twice.
    if (mask && mask != image) maskLock = std::unique_lock<std::mutex>(mask->mutex);
    pics = Cut(*il, *image, mask.get(), maskColor);
  }
  if (pics.empty()) return -1;
  // Taken after the bitmap locks are released, so the list isn't blocked while pixels are read.
  std::lock_guard<std::mutex> lock(il->mutex);
  int first = int(il->images.size());
  for (auto& p : pics) il->images.push_back(std::move(p));
  return first;
}
}  // namespace

int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask) {
  return AddPictures(himl, hbmImage, hbmMask, nullptr);
}

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
  return AddPictures(himl, hbmImage, nullptr, &crMask);
}

BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask) {
  auto il = FindList(himl);
  auto image = Find<Bitmap>(hbmImage);
  if (!il || !image) return FALSE;
  auto mask = Find<Bitmap>(hbmMask);
  std::vector<Picture> pics;
  {
    std::lock_guard<std::mutex> lock(image->mutex);
    pics = Cut(*il, *image, mask.get(), nullptr);
  }
  std::lock_guard<std::mutex> lock(il->mutex);
  if (pics.empty() || i < 0 || i >= int(il->images.size())) return FALSE;
  // Only the strip's first piece is used; further ones are discarded.
  il->images[size_t(i)] = std::move(pics.front());
  return TRUE;
}

// Scales the icon to the list's image size. A negative index appends, and the result is the index
// used, or -1 when i is past the end.
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
  auto il = FindList(himl);
  auto icon = Find<Icon>(hicon);
  if (!il || !icon) return -1;
  Picture p = IconPicture(*icon, il->cx, il->cy);
  std::lock_guard<std::mutex> lock(il->mutex);
  if (i < 0) {
    il->images.push_back(std::move(p));
    return int(il->images.size()) - 1;
  }
  if (i >= int(il->images.size())) return -1;
  il->images[size_t(i)] = std::move(p);
  return i;
}

int ImageList_AddIcon(HIMAGELIST himl, HICON hicon) { return ImageList_ReplaceIcon(himl, -1, hicon); }

BOOL ImageList_Remove(HIMAGELIST himl, int i) {
  auto il = FindList(himl);
  if (!il) return FALSE;
  std::lock_guard<std::mutex> lock(il->mutex);
  // Only -1 empties the list; other negative indices fail.
  if (i == -1) {
    il->images.clear();
    return TRUE;
  }
  if (i < 0 || i >= int(il->images.size())) return FALSE;
  // Later images move down one, so indices callers hold beyond i must be adjusted.
  il->images.erase(il->images.begin() + i);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST himl) {
  auto il = FindList(himl);
  if (!il) return 0;
  std::lock_guard<std::mutex> lock(il->mutex);
  return int(il->images.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  auto il = FindList(himl);
  if (!il || !cx || !cy) return FALSE;
  *cx = il->cx;
  *cy = il->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk) {
  auto il = FindList(himl);
  if (!il) return CLR_NONE;
  std::lock_guard<std::mutex> lock(il->mutex);
  // Returns the previous colour. CLR_NONE can mean either that no background was set or that the
  // handle is stale.
  return std::exchange(il->bk, clrBk);
}

COLORREF ImageList_GetBkColor(HIMAGELIST himl) {
  auto il = FindList(himl);
  if (!il) return CLR_NONE;
  std::lock_guard<std::mutex> lock(il->mutex);
  return il->bk;
}

BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
  auto il = FindList(himl);
  if (!il) return FALSE;
  Picture p;
  COLORREF bk;
  {
    std::lock_guard<std::mutex> lock(il->mutex);
    if (i < 0 || i >= int(il->images.size())) return FALSE;
    // Copied so that drawing, which takes the DC's locks, runs without holding the list's mutex.
    p = il->images[size_t(i)];
    bk = il->bk;
  }
  bool masked = (il->flags & ILC_MASK) != 0;
  if (fStyle & ILD_MASK) return DrawPicture(hdcDst, x, y, p, true, CLR_NONE, 0, 0, true);
  // From here CLR_NONE means that transparent pixels are left untouched.
  if ((fStyle & ILD_TRANSPARENT) || bk == CLR_DEFAULT) bk = CLR_NONE;
  int blend = (fStyle & ILD_BLEND50) ? 50 : (fStyle & ILD_BLEND25) ? 25 : 0;
  return DrawPicture(hdcDst, x, y, p, masked, bk, blend, SystemColor(13), false);
}

// Builds an independent icon that the caller must destroy; later changes to the list don't affect
// it. A list created without ILC_MASK gives a fully opaque icon.
HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
  auto il = FindList(himl);
  if (!il) return nullptr;
  Picture p;
  {
    std::lock_guard<std::mutex> lock(il->mutex);
    if (i < 0 || i >= int(il->images.size())) return nullptr;
    p = il->images[size_t(i)];
  }
  auto icon = std::make_shared<Icon>();
  icon->color = MakeBitmap(p.w, p.h, 32, false);
  icon->mask = MakeBitmap(p.w, p.h, 1, false);
  if (!icon->color || !icon->mask) return nullptr;
  icon->mask->pm.mono = true;
  bool masked = (il->flags & ILC_MASK) != 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      size_t k = size_t(y) * p.w + x;
      bool clear = masked && p.transparent[k];
      icon->color->pm.Put(x, y, clear ? 0 : icon->color->pm.FromColor(p.color[k]));
      // A set bit means transparent, as IconPicture reads it, so the icon can go back into a list
      // with its transparency intact.
      icon->mask->pm.Put(x, y, clear ? 1 : 0);
    }
  return AddAs<HICON>(icon);
}
