#include "QmViewerResources.h"

#include "ShellDialogTemplates.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "framework/Resources.h"
#include "ui/Input.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Bitmap ids with their edge in pixels.
const std::pair<UINT, int> kBitmaps[] = {
    {174, 48}, {171, 48}, {169, 48}, {182, 48}, {187, 48}, {166, 48}, {168, 48}, {238, 48}, {195, 48}, {226, 48},
    {262, 48}, {294, 48}, {307, 48}, {326, 48}, {357, 48}, {309, 48}, {167, 48}, {170, 48}, {150, 48}, {215, 48},
    {216, 48}, {218, 48}, {220, 48}, {158, 48}, {135, 34}, {134, 34}, {248, 34}, {247, 34}, {252, 34}, {251, 34},
    {355, 34}, {138, 24}, {140, 24}, {137, 24}, {181, 24}, {133, 24}, {139, 24}, {240, 24}, {196, 24}, {227, 24},
    {261, 24}, {296, 24}, {306, 24}, {325, 24}, {356, 24}, {144, 24}, {151, 24}, {221, 24}, {222, 24}, {217, 24},
    {219, 24},
};
const UINT kCursors[] = {202, 209, 204, 185, 211, 210, 207, 239, 203, 240, 241, 354, 242, 187, 212, 154};

// Colour indexes of the pictures' 16-colour table.
enum : BYTE { kFace = 0, kStroke = 1, kShade = 2, kDark = 3 };

// One glyph per id: a frame and a figure chosen by the id, so that
// neighbouring tools look different.
BYTE BitmapPixel(UINT nID, int nEdge, int x, int y) {
  const double c = (nEdge - 1) / 2.0, r = nEdge * 0.32;
  const double dx = x - c, dy = y - c;
  if (x == 1 || y == 1 || x == nEdge - 2 || y == nEdge - 2) return kShade;
  const int nStroke = nEdge >= 40 ? 3 : 2;
  switch (nID % 6) {
    case 0:  // ring
      return std::fabs(std::hypot(dx, dy) - r) < nStroke * 0.6 ? kStroke : kFace;
    case 1:  // cross
      return (std::fabs(dx) < nStroke * 0.5 || std::fabs(dy) < nStroke * 0.5) && std::hypot(dx, dy) < r ? kStroke
                                                                                                         : kFace;
    case 2:  // square
      return std::fabs(std::max(std::fabs(dx), std::fabs(dy)) - r) < nStroke * 0.6 ? kStroke : kFace;
    case 3:  // diamond
      return std::fabs(std::fabs(dx) + std::fabs(dy) - r) < nStroke * 0.7 ? kStroke : kFace;
    case 4:  // bars
      return std::fabs(dy) < r && int(x * 4 / nEdge) % 2 == 1 ? kStroke : (std::fabs(dy) < r ? kDark : kFace);
    default:  // arrow
      return (std::fabs(dy) < nStroke * 0.5 && std::fabs(dx) < r) || (dx > 0 && std::fabs(std::fabs(dy) - (r - dx)) < 1.0)
                 ? kStroke
                 : kFace;
  }
}

// A 4-bit bottom-up packed DIB of the glyph.
std::vector<BYTE> PackedBitmap(UINT nID, int nEdge) {
  const RGBQUAD colours[16] = {{255, 0, 255, 0}, {255, 255, 0, 0}, {128, 128, 128, 0}, {0, 0, 0, 0}};
  const size_t nRowBytes = size_t((nEdge * 4 + 31) / 32 * 4);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = nEdge;
  header.biHeight = nEdge;
  header.biPlanes = 1;
  header.biBitCount = 4;
  header.biClrUsed = 16;
  header.biSizeImage = DWORD(nRowBytes * size_t(nEdge));
  std::vector<BYTE> block(sizeof(header) + sizeof(colours) + header.biSizeImage);
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), colours, sizeof(colours));
  BYTE* pRows = block.data() + sizeof(header) + sizeof(colours);
  for (int y = 0; y < nEdge; y++) {
    BYTE* pRow = pRows + size_t(nEdge - 1 - y) * nRowBytes;
    for (int x = 0; x < nEdge; x++) {
      const BYTE nIndex = BitmapPixel(nID, nEdge, x, y);
      pRow[x / 2] |= BYTE(x % 2 ? nIndex : nIndex << 4);
    }
  }
  return block;
}

constexpr int kCursorEdge = 32;

// The cursor's shape: 0 transparent, 1 black, 2 white. A cross-hair with a
// mark of the id in its lower right quarter; the hot spot is its centre.
int CursorPixel(UINT nID, int x, int y) {
  const int c = kCursorEdge / 2;
  const bool bLine = (x == c && std::abs(y - c) > 2 && std::abs(y - c) < 12) ||
                     (y == c && std::abs(x - c) > 2 && std::abs(x - c) < 12);
  const bool bEdge = !bLine && ((std::abs(x - c) <= 1 && std::abs(y - c) > 1 && std::abs(y - c) < 13) ||
                                (std::abs(y - c) <= 1 && std::abs(x - c) > 1 && std::abs(x - c) < 13));
  if (bLine) return 1;
  if (bEdge) return 2;
  // The mark: the id's bits as a 4 x 4 block of dots.
  const int mx = x - (c + 4), my = y - (c + 4);
  if (mx >= 0 && my >= 0 && mx < 8 && my < 8) {
    const int nBit = (my / 2) * 4 + (mx / 2);
    if ((nID >> nBit) & 1) return (mx % 2 == 0 && my % 2 == 0) ? 1 : 2;
  }
  return 0;
}

qor::framework::ResourceImage CursorImage(UINT nID) {
  qor::framework::ResourceImage image;
  image.width = image.height = kCursorEdge;
  image.hotSpot = POINT{kCursorEdge / 2, kCursorEdge / 2};
  image.pixels.resize(size_t(kCursorEdge * kCursorEdge));
  for (int y = 0; y < kCursorEdge; y++)
    for (int x = 0; x < kCursorEdge; x++) {
      const int nPixel = CursorPixel(nID, x, y);
      image.pixels[size_t(y * kCursorEdge + x)] = nPixel == 0 ? 0u : (nPixel == 1 ? 0xFF000000u : 0xFFFFFFFFu);
    }
  return image;
}

// --- The series strips' and the series chooser's resources -----------------------

// A 4-bit bottom-up packed DIB of width x height from a pixel function that
// answers colour indexes of the pictures' table (face, stroke, shade, dark).
template <class PixelFn>
std::vector<BYTE> PackedPicture(int nWidth, int nHeight, PixelFn pixel) {
  const RGBQUAD colours[16] = {{255, 0, 255, 0}, {255, 255, 0, 0}, {128, 128, 128, 0}, {0, 0, 0, 0}};
  const size_t nRowBytes = size_t((nWidth * 4 + 31) / 32 * 4);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = nWidth;
  header.biHeight = nHeight;
  header.biPlanes = 1;
  header.biBitCount = 4;
  header.biClrUsed = 16;
  header.biSizeImage = DWORD(nRowBytes * size_t(nHeight));
  std::vector<BYTE> block(sizeof(header) + sizeof(colours) + header.biSizeImage);
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), colours, sizeof(colours));
  BYTE* pRows = block.data() + sizeof(header) + sizeof(colours);
  for (int y = 0; y < nHeight; y++) {
    BYTE* pRow = pRows + size_t(nHeight - 1 - y) * nRowBytes;
    for (int x = 0; x < nWidth; x++) {
      const BYTE nIndex = pixel(x, y);
      pRow[x / 2] |= BYTE(x % 2 ? nIndex : nIndex << 4);
    }
  }
  return block;
}

// The strip's arrows (24 x 24): a filled triangle in the upper part of the
// button, pointing left (327), right (328), up (329) or down (330); the
// lower 15 pixels keep room for the count written over it.
BYTE StripArrowPixel(UINT nID, int x, int y) {
  constexpr int c = 12, h = 5;     // centre column and half length of the arrow
  const int dy = y - 6, dx = x - c;  // the arrow sits on the row 6
  int along = 0, across = 0;
  switch (nID) {
    case 327: along = -dx, across = dy; break;
    case 328: along = dx, across = dy; break;
    case 329: along = -dy, across = dx; break;
    default: along = dy, across = dx; break;
  }
  // Tip at along = +h, base at along = -h.
  return along >= -h && along <= h && std::abs(across) <= (h - along) / 2 ? kStroke : kFace;
}

// The chooser's positions (36 x 20): a screen outline with the strip drawn
// where the position puts it: none (349), top (336), left (337), right (339),
// both sides (340).
BYTE ChooserPixel(UINT nID, int x, int y) {
  constexpr int w = 36, h = 20;
  if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return kDark;
  const bool bTop = y >= 2 && y <= 5;
  const bool bLeft = x >= 2 && x <= 7;
  const bool bRight = x >= w - 8 && x <= w - 3;
  switch (nID) {
    case 336: return bTop ? kStroke : kFace;
    case 337: return bLeft ? kStroke : kFace;
    case 339: return bRight ? kStroke : kFace;
    case 340: return bLeft || bRight ? kStroke : kFace;
    default:  // no strip: a cross
      return std::abs((x - w / 2) * h / w - (y - h / 2)) == 0 || std::abs((x - w / 2) * h / w + (y - h / 2)) == 0
                 ? kShade
                 : kFace;
  }
}

qor::framework::DialogTemplate SeriesChooserTemplate() {
  qor::framework::DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VSCROLL | DS_SETFONT;
  dialog.cx = 296;
  dialog.cy = 206;
  dialog.caption = "Please Select Desired Series";
  dialog.fontFace = "MS Sans Serif";
  dialog.pointSize = 8;
  const DWORD radio = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | BS_PUSHLIKE | BS_BITMAP;
  auto add = [&dialog](UINT nID, const char* pszText, short x, short cx, short cy, DWORD style) {
    qor::framework::DialogItemTemplate item;
    item.className = "Button";
    item.id = nID;
    item.text = pszText;
    item.x = x;
    item.y = 185;
    item.cx = cx;
    item.cy = cy;
    item.style = style;
    dialog.items.push_back(item);
  };
  add(1028, "Close", 239, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
  add(1237, "Close", 7, 27, 16, radio | WS_GROUP);
  add(1238, "Top", 40, 27, 16, radio);
  add(1240, "Left", 73, 27, 16, radio);
  add(1241, "Right", 106, 27, 16, radio);
  add(1239, "Side", 139, 27, 16, radio);
  return dialog;
}

void AddSeriesViewResources(qor::framework::ModuleResources& resources) {
  for (UINT nID : {327u, 328u, 329u, 330u})
    resources.packedBitmaps[nID] = PackedPicture(24, 24, [nID](int x, int y) { return StripArrowPixel(nID, x, y); });
  for (UINT nID : {349u, 336u, 337u, 339u, 340u})
    resources.packedBitmaps[nID] = PackedPicture(36, 20, [nID](int x, int y) { return ChooserPixel(nID, x, y); });
  resources.dialogs[317] = SeriesChooserTemplate();
}

qor::framework::ModuleResources ViewerTable() {
  qor::framework::ModuleResources resources;
  for (const auto& [nID, nEdge] : kBitmaps) resources.packedBitmaps[nID] = PackedBitmap(nID, nEdge);
  for (UINT nID : kCursors) resources.cursors[nID] = CursorImage(nID);
  AddSeriesViewResources(resources);
  // The application's title, the configuration sheet's caption and the
  // status panes' indicators (one blank each).
  resources.strings[57344] = "QmViewer";
  resources.strings[129] = "Configuration Wizard";
  for (UINT nID : {287u, 288u, 289u}) resources.strings[nID] = " ";
  // The shell's dialogs and the automatic-opening menu's texts.
  AddShellDialogTemplates(resources);
  resources.strings[61459] = "Open Next Study";
  resources.strings[61460] = "Enable Auto Open Next Study";
  resources.strings[61461] = "Disable Auto Open Next Study";
  return resources;
}

HCURSOR MakeCursor(UINT nID) {
  constexpr size_t kRowBytes = kCursorEdge / 8;
  BYTE andPlane[kRowBytes * kCursorEdge], xorPlane[kRowBytes * kCursorEdge];
  std::memset(andPlane, 0xFF, sizeof(andPlane));
  std::memset(xorPlane, 0, sizeof(xorPlane));
  for (int y = 0; y < kCursorEdge; y++)
    for (int x = 0; x < kCursorEdge; x++) {
      const int nPixel = CursorPixel(nID, x, y);
      if (nPixel == 0) continue;
      const size_t nByte = size_t(y) * kRowBytes + size_t(x / 8);
      const BYTE nMask = BYTE(0x80 >> (x % 8));
      andPlane[nByte] &= BYTE(~nMask);
      if (nPixel == 2) xorPlane[nByte] |= nMask;
    }
  return ::CreateCursor(QmViewerResourceHandle(), kCursorEdge / 2, kCursorEdge / 2, kCursorEdge, kCursorEdge,
                        andPlane, xorPlane);
}

}  // namespace

HINSTANCE QmViewerResourceHandle() {
  static const HINSTANCE hResources = qor::framework::RegisterModuleResources("Lumiscope", ViewerTable());
  return hResources;
}

HCURSOR QmViewerLoadCursor(UINT nID) {
  static std::mutex s_lock;
  static std::map<UINT, HCURSOR> s_cursors;
  std::lock_guard<std::mutex> guard(s_lock);
  if (auto it = s_cursors.find(nID); it != s_cursors.end()) return it->second;
  bool bKnown = false;
  for (UINT nKnown : kCursors) bKnown = bKnown || nKnown == nID;
  HCURSOR hCursor = bKnown ? MakeCursor(nID) : nullptr;
  if (hCursor) s_cursors[nID] = hCursor;
  return hCursor;
}

std::vector<UINT> QmViewerBitmapIds() {
  std::vector<UINT> arrIds;
  for (const auto& entry : kBitmaps) arrIds.push_back(entry.first);
  return arrIds;
}

std::vector<UINT> QmViewerCursorIds() { return {std::begin(kCursors), std::end(kCursors)}; }
