/*
 * Builds the viewer's resource table in code: pictures and cursors are computed pixel by pixel,
 * dialogs are laid out as templates, and texts are entered by id. Small pixel functions answer a
 * colour index for a point, and the packing functions turn those answers into DIB blocks. The Add
 * functions each fill one part of a shared ModuleResources object, where a later write to the same
 * id replaces an earlier one. ViewerTable runs them in order, and QmViewerResourceHandle registers
 * the result once, on first use. Cursors also have a second path: QmViewerLoadCursor makes real
 * cursor handles from the same pixel function and keeps them in a locked cache.
 */
#include "QmViewerResources.h"

#include "PrintPageResources.h"
#include "QmPrintDlgResources.h"
#include "ProtocolDialogTemplates.h"
#include "ShellDialogTemplates.h"
#include "CloseAppsDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "framework/Dialog.h"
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
// This one list feeds the registered cursor images, the check for known ids in QmViewerLoadCursor
// and the answer of QmViewerCursorIds, so a new id has to be added here only. Ids are separate per
// resource kind: 240 is both a cursor here and a bitmap above.
const UINT kCursors[] = {202, 209, 204, 185, 211, 210, 207, 239, 203, 240, 241, 354, 242, 187, 212, 154};

// Colour indexes of the pictures' 16-colour table.
enum : BYTE { kFace = 0, kStroke = 1, kShade = 2, kDark = 3 };

// One glyph per id: a frame and a figure chosen by the id, so that
// neighbouring tools look different.
BYTE BitmapPixel(UINT nID, int nEdge, int x, int y) {
  // The centre lies between two pixels when the edge is even, which keeps the figures symmetric.
  // An edge of 48 gives c = 23.5 and r = 15.36.
  const double c = (nEdge - 1) / 2.0, r = nEdge * 0.32;
  const double dx = x - c, dy = y - c;
  // The frame is tested first, so it wins over the figure. It lies one pixel inside the border,
  // and the outermost pixels still go through the switch below.
  if (x == 1 || y == 1 || x == nEdge - 2 || y == nEdge - 2) return kShade;
  const int nStroke = nEdge >= 40 ? 3 : 2;
  // The remainder picks the figure, so ids that differ by a multiple of six share one: 174 and 168
  // both give 0, the ring.
  switch (nID % 6) {
    case 0:  // ring
      return std::fabs(std::hypot(dx, dy) - r) < nStroke * 0.6 ? kStroke : kFace;
    case 1:  // cross
      // With a stroke of 3, dx must lie within 1.5 of the centre; the half-pixel centre leaves the
      // columns 23 and 24 of a 48 picture, so the bar is two pixels wide.
      return (std::fabs(dx) < nStroke * 0.5 || std::fabs(dy) < nStroke * 0.5) && std::hypot(dx, dy) < r ? kStroke
                                                                                                         : kFace;
    case 2:  // square
      // The larger of the two distances is constant along a square's outline, as the sum of both
      // is along the diamond's below.
      return std::fabs(std::max(std::fabs(dx), std::fabs(dy)) - r) < nStroke * 0.6 ? kStroke : kFace;
    case 3:  // diamond
      return std::fabs(std::fabs(dx) + std::fabs(dy) - r) < nStroke * 0.7 ? kStroke : kFace;
    case 4:  // bars
      // The width is cut into four bands by integer division, odd ones in the stroke colour and
      // even ones dark. At an edge of 48, x = 12 to 23 is band 1 and drawn as stroke. The bands
      // run out to the left and right borders.
      return std::fabs(dy) < r && int(x * 4 / nEdge) % 2 == 1 ? kStroke : (std::fabs(dy) < r ? kDark : kFace);
    default:  // arrow
      // The shaft is a horizontal line through the centre. The head is two slanted lines, present
      // only right of the centre, where the height |dy| shrinks as dx grows until both meet near
      // dx = r.
      return (std::fabs(dy) < nStroke * 0.5 && std::fabs(dx) < r) || (dx > 0 && std::fabs(std::fabs(dy) - (r - dx)) < 1.0)
                 ? kStroke
                 : kFace;
  }
}

// A 4-bit bottom-up packed DIB of the glyph.
std::vector<BYTE> PackedBitmap(UINT nID, int nEdge) {
  // RGBQUAD stores blue first, so these are magenta for the face, cyan for the stroke, then grey
  // and black. The twelve entries not listed are zero, that is black; the header still announces
  // 16, so the table must keep its full length.
  const RGBQUAD colours[16] = {{255, 0, 255, 0}, {255, 255, 0, 0}, {128, 128, 128, 0}, {0, 0, 0, 0}};
  // DIB rows are padded to a multiple of four bytes. An edge of 34 needs 17 bytes of pixels: (136
  // + 31) / 32 = 5, times 4 gives 20.
  const size_t nRowBytes = size_t((nEdge * 4 + 31) / 32 * 4);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = nEdge;
  // A positive height marks the rows as bottom-up, which is why the loop below writes y = 0 into
  // the last row.
  header.biHeight = nEdge;
  header.biPlanes = 1;
  header.biBitCount = 4;
  header.biClrUsed = 16;
  header.biSizeImage = DWORD(nRowBytes * size_t(nEdge));
  // The vector starts zeroed. The pixel loop relies on that, since it only ORs nibbles in, and the
  // row padding stays zero as well.
  std::vector<BYTE> block(sizeof(header) + sizeof(colours) + header.biSizeImage);
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), colours, sizeof(colours));
  BYTE* pRows = block.data() + sizeof(header) + sizeof(colours);
  for (int y = 0; y < nEdge; y++) {
    BYTE* pRow = pRows + size_t(nEdge - 1 - y) * nRowBytes;
    for (int x = 0; x < nEdge; x++) {
      const BYTE nIndex = BitmapPixel(nID, nEdge, x, y);
      // Two pixels share a byte, the left one in the high nibble. For x = 5 the index goes into
      // the low half of byte 2.
      pRow[x / 2] |= BYTE(x % 2 ? nIndex : nIndex << 4);
    }
  }
  return block;
}

constexpr int kCursorEdge = 32;

// The cursor's shape: 0 transparent, 1 black, 2 white. A cross-hair with a
// mark of the id in its lower right quarter; the hot spot is its centre.
int CursorPixel(UINT nID, int x, int y) {
  // The cross-hair centres on pixel 16. Each arm is a black line from distance 3 to 11; the 3 x 3
  // pixels at the middle stay transparent, so the point being aimed at remains visible.
  const int c = kCursorEdge / 2;
  const bool bLine = (x == c && std::abs(y - c) > 2 && std::abs(y - c) < 12) ||
                     (y == c && std::abs(x - c) > 2 && std::abs(x - c) < 12);
  // A white outline surrounds each arm, one pixel wider on both sides and one longer at each end.
  // It keeps the black line visible on dark pictures.
  const bool bEdge = !bLine && ((std::abs(x - c) <= 1 && std::abs(y - c) > 1 && std::abs(y - c) < 13) ||
                                (std::abs(y - c) <= 1 && std::abs(x - c) > 1 && std::abs(x - c) < 13));
  if (bLine) return 1;
  if (bEdge) return 2;
  // The mark: the id's bits as a 4 x 4 block of dots.
  const int mx = x - (c + 4), my = y - (c + 4);
  // The mark covers the pixels 20 to 27 both ways, clear of the arms and their outline, which
  // reach no further than 17 across.
  if (mx >= 0 && my >= 0 && mx < 8 && my < 8) {
    const int nBit = (my / 2) * 4 + (mx / 2);
    // Each set bit becomes a 2 x 2 dot, black at its top left and white elsewhere. Id 202 has the
    // bits 1, 3, 6 and 7, so it shows dots 1 and 3 in the first row and 2 and 3 in the second.
    // Bits above 15 would not be shown.
    if ((nID >> nBit) & 1) return (mx % 2 == 0 && my % 2 == 0) ? 1 : 2;
  }
  return 0;
}

// Renders the same shape as MakeCursor, but as a picture for the resource table. It needs no
// module handle, which matters because the table is built before that handle exists.
qor::framework::ResourceImage CursorImage(UINT nID) {
  qor::framework::ResourceImage image;
  image.width = image.height = kCursorEdge;
  image.hotSpot = POINT{kCursorEdge / 2, kCursorEdge / 2};
  image.pixels.resize(size_t(kCursorEdge * kCursorEdge));
  for (int y = 0; y < kCursorEdge; y++)
    for (int x = 0; x < kCursorEdge; x++) {
      const int nPixel = CursorPixel(nID, x, y);
      // Rows are stored top-down here, unlike in the DIBs. The high byte is the opacity: 0 is
      // fully transparent, the other two values are opaque black and opaque white.
      image.pixels[size_t(y * kCursorEdge + x)] = nPixel == 0 ? 0u : (nPixel == 1 ? 0xFF000000u : 0xFFFFFFFFu);
    }
  return image;
}

// --- The series strips' and the series chooser's resources -----------------------

// A 4-bit bottom-up packed DIB of width x height from a pixel function that
// answers colour indexes of the pictures' table (face, stroke, shade, dark).
// The pictures' table; a picture may bring its own.
constexpr RGBQUAD kPictureColours[16] = {{255, 0, 255, 0}, {255, 255, 0, 0}, {128, 128, 128, 0}, {0, 0, 0, 0}};

// Uses the same block layout as PackedBitmap: header, 16 colours, padded bottom-up rows. The pixel
// function is called with y = 0 at the top and must answer 0 to 15, because a larger index at an
// odd x would spill into the left neighbour's nibble.
template <class PixelFn>
std::vector<BYTE> PackedPicture(int nWidth, int nHeight, PixelFn pixel, const RGBQUAD (&colours)[16] = kPictureColours) {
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
  // The outline comes first, so a strip or the cross never breaks it.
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
      // The x offset is scaled to the picture's height so that both diagonals run corner to
      // corner. At x = 27 the offset 9 becomes 9 * 20 / 36 = 5, which shades the rows 5 and 15.
      return std::abs((x - w / 2) * h / w - (y - h / 2)) == 0 || std::abs((x - w / 2) * h / w + (y - h / 2)) == 0
                 ? kShade
                 : kFace;
  }
}

// Lays out a resizable, scrolling dialog with a single row of buttons at y = 185; the area above
// is left without controls. Sizes are in dialog units, so they scale with the font given here.
qor::framework::DialogTemplate SeriesChooserTemplate() {
  qor::framework::DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VSCROLL | DS_SETFONT;
  dialog.cx = 296;
  dialog.cy = 206;
  dialog.caption = "Please Select Desired Series";
  dialog.fontFace = "MS Sans Serif";
  dialog.pointSize = 8;
  // BS_AUTORADIOBUTTON lets the system release the other buttons of the group, BS_PUSHLIKE draws
  // them as buttons that stay down, and BS_BITMAP shows a picture in place of the text.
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
  // WS_GROUP opens the radio group, and the four buttons after it belong to it because they lack
  // the flag. Keep the five together and this one first, or the exclusive choice breaks.
  add(1237, "Close", 7, 27, 16, radio | WS_GROUP);
  add(1238, "Top", 40, 27, 16, radio);
  add(1240, "Left", 73, 27, 16, radio);
  add(1241, "Right", 106, 27, 16, radio);
  add(1239, "Side", 139, 27, 16, radio);
  return dialog;
}

// The ids listed here must agree with the cases in StripArrowPixel and ChooserPixel, since an id
// without a case falls to their default picture. The lambdas take nID by value.
void AddSeriesViewResources(qor::framework::ModuleResources& resources) {
  for (UINT nID : {327u, 328u, 329u, 330u})
    resources.packedBitmaps[nID] = PackedPicture(24, 24, [nID](int x, int y) { return StripArrowPixel(nID, x, y); });
  for (UINT nID : {349u, 336u, 337u, 339u, 340u})
    resources.packedBitmaps[nID] = PackedPicture(36, 20, [nID](int x, int y) { return ChooserPixel(nID, x, y); });
  resources.dialogs[317] = SeriesChooserTemplate();
}

// --- The tool windows' resources: templates, button pictures and the grid
// picker's texts. ---

using qor::framework::DialogItemTemplate;
using qor::framework::DialogTemplate;

// Kept apart from kBitmaps, so QmViewerBitmapIds does not report these ids, although both lists
// are drawn by PackedBitmap.
const std::pair<UINT, int> kToolWindowBitmaps[] = {
    {231, 24}, {232, 24}, {233, 24}, {234, 24}, {237, 24}, {314, 24}, {315, 24}, {316, 24}, {317, 24},
    {318, 24}, {319, 24}, {320, 24}, {321, 24}, {322, 24}, {323, 24}, {352, 24}, {353, 24},
};

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
// A check box drawn as a push button: it stays down while checked, which suits switches such as
// Pan or "Apply to All".
constexpr DWORD kPushCheck = kTab | BS_AUTOCHECKBOX | BS_PUSHLIKE;
constexpr DWORD kPush = kTab | BS_PUSHBUTTON;
// No alignment style is given, so the text is left-aligned, SS_LEFT being zero.
constexpr DWORD kLabel = WS_VISIBLE;
constexpr DWORD kSlider = kTab | TBS_VERT | TBS_NOTICKS;
// For a drop-down list the height in a template includes the opened list, which is why such items
// below have heights of 60 or 80 in windows of about 50 units.
constexpr DWORD kDropList = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;

// A floating tool window: a pop-up with a thin frame and no caption.
DialogTemplate ToolTemplate(short cx, short cy, bool bAtOrigin, bool bDisabled = true) {
  DialogTemplate t;
  t.style = WS_POPUP | DS_MODALFRAME | WS_CLIPCHILDREN | DS_SETFONT | (bDisabled ? WS_DISABLED : 0);
  t.x = bAtOrigin ? 0 : -1000;
  t.y = bAtOrigin ? 0 : -1000;
  t.cx = cx;
  t.cy = cy;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 14;
  return t;
}

DialogTemplate LevelTemplate() {
  DialogTemplate t = ToolTemplate(161, 53, true);
  // Items read as class, id, text, x, y, width, height, style. Ids need to be unique only within
  // one template: 1057 is "Delete" here, "16" in the stack window and "Sharp" in the glass window.
  // Labels that no code has to address share 0xFFFF.
  t.items = {
      {"Static", 0xFFFF, "Window:", 56, 3, 28, 8, kLabel},
      {"Edit", 1079, "", 86, 2, 30, 11, kTab | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL},
      {"Static", 0xFFFF, "Level:", 56, 16, 28, 8, kLabel},
      {"Edit", 1080, "", 86, 15, 30, 11, kTab | WS_BORDER | ES_AUTOHSCROLL},
      {"ComboBox", 1081, "", 56, 28, 60, 80, kDropList},
      {"Button", 1095, "Apply to All", 118, 2, 41, 11, kPushCheck},
      {"Button", 1106, "Save As...", 118, 15, 41, 11, kPush},
      {"Button", 1057, "Delete", 118, 28, 41, 11, kPush},
      {"Button", IDOK, "Close", 118, 40, 41, 11, kPush},
  };
  return t;
}

// An ordinary captioned dialog, not built on ToolTemplate. Its two number fields reuse the ids
// 1079 and 1080 of LevelTemplate, and neither is limited to digits.
DialogTemplate LevelPresetTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = 186;
  t.cy = 92;
  t.caption = "New window/level preset";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.items = {
      {"Static", 1156, "prompt string", 7, 7, 172, 18, kLabel},
      {"Static", 0xFFFF, "Name:", 7, 30, 30, 8, kLabel},
      {"Edit", 1139, "", 40, 28, 139, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
      {"Static", 0xFFFF, "Window:", 7, 47, 30, 8, kLabel},
      {"Edit", 1079, "", 40, 45, 50, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
      {"Static", 0xFFFF, "Level:", 97, 47, 30, 8, kLabel},
      {"Edit", 1080, "", 129, 45, 50, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
      {"Button", IDOK, "Save", 75, 71, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {"Button", IDCANCEL, "Cancel", 129, 71, 50, 14, kPush},
  };
  return t;
}

DialogTemplate ZoomTemplate() {
  DialogTemplate t = ToolTemplate(143, 45, false);
  t.items = {
      {"Button", 1005, "Zoom", 48, 2, 40, 12, kPushCheck},
      {"Button", 1006, "Pan", 48, 16, 40, 12, kPushCheck},
      {TRACKBAR_CLASS, 1069, "", 90, 2, 12, 41, kSlider},
      {"Static", 1020, "    Zoom info", 104, 2, 37, 12, kLabel},
      {"Button", 1095, "Apply to All", 104, 16, 37, 12, kPushCheck},
      {"Button", IDOK, "Close", 104, 31, 37, 12, kPush},
  };
  return t;
}

DialogTemplate StackTemplate() {
  DialogTemplate t = ToolTemplate(143, 48, false);
  t.items = {
      {TRACKBAR_CLASS, 1060, "", 50, 2, 12, 44, kSlider},
      {"Static", 0xFFFF, "Rate", 64, 2, 20, 8, kLabel},
      {"Button", 1093, "0", 64, 11, 12, 10, kPush},
      {"Button", 1089, "4", 77, 11, 12, 10, kPush},
      {"Button", 1092, "8", 90, 11, 12, 10, kPush},
      {"Button", 1091, "12", 64, 22, 12, 10, kPush},
      {"Button", 1057, "16", 77, 22, 12, 10, kPush},
      {"Button", 141, "24", 90, 22, 12, 10, kPush},
      {"Button", 1088, "Stop", 64, 34, 38, 11, kPush},
      {"Static", 1020, "Stack Info ", 104, 2, 37, 10, kLabel},
      {"Button", 1022, "Wrap ", 104, 20, 37, 11, kPushCheck},
      {"Button", IDOK, "Close", 104, 34, 37, 11, kPush},
  };
  return t;
}

// Layout and Protocol are two label and list pairs in exactly the same place, and both start
// hidden, as does Save. One pair has to be shown according to the window's use; only Close is
// visible from the template alone.
DialogTemplate TileTemplate() {
  DialogTemplate t = ToolTemplate(89, 46, false);
  t.items = {
      {"Static", 0xFFFF, "Layout", 48, 2, 30, 8, 0},
      {"ComboBox", 1098, "", 48, 10, 39, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {"Static", 0xFFFF, "Protocol", 48, 2, 30, 8, 0},
      {"ComboBox", 1107, "", 48, 10, 39, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {"Button", 1106, "Save", 48, 22, 39, 11, BS_PUSHBUTTON | WS_TABSTOP},
      {"Button", IDOK, "Close", 48, 33, 39, 11, kPush},
  };
  return t;
}

// Passes false for bDisabled, so unlike the other windows made by ToolTemplate this one starts
// enabled.
DialogTemplate GlassTemplate() {
  DialogTemplate t = ToolTemplate(143, 46, false, false);
  t.items = {
      {TRACKBAR_CLASS, 1071, "", 48, 2, 12, 42, kSlider},
      {"Static", 0xFFFF, "Filter", 62, 2, 36, 8, kLabel},
      {"Button", 1082, "Smooth", 62, 11, 36, 10, kPush},
      {"Button", 1083, "Normal", 62, 22, 36, 10, kPush},
      {"Button", 1057, "Sharp", 62, 33, 36, 10, kPush},
      {"Static", 0xFFFF, "Window/Level", 100, 2, 41, 8, kLabel},
      {"Button", 1084, "Equalize", 100, 11, 27, 10, kPush},
      {"Button", 1086, "Auto", 128, 11, 13, 10, kPushCheck},
      {"Button", 1085, "Apply", 100, 22, 27, 10, kPush},
      {"Button", 1087, "Auto", 128, 22, 13, 10, kPushCheck},
      {"Button", IDOK, "Close", 100, 33, 41, 10, kPush},
  };
  return t;
}

DialogTemplate RotateTemplate() {
  DialogTemplate t = ToolTemplate(143, 45, false);
  // The picture buttons have no text, so they look blank until a bitmap is set on them.
  const DWORD kPicture = kPush | BS_BITMAP;
  t.items = {
      {"Button", 1057, "", 48, 2, 20, 20, kPicture},  {"Button", 1118, "", 70, 2, 20, 20, kPicture},
      {"Button", 1117, "", 92, 2, 20, 20, kPicture},  {"Button", 1116, "", 48, 23, 20, 20, kPicture},
      {"Button", 1115, "", 70, 23, 20, 20, kPicture}, {"Button", IDOK, "Close", 114, 31, 27, 12, kPush},
  };
  return t;
}

// The controls at x = 94 and beyond form several sets over the same area. Ink and size are visible
// from the start; calibration, labelling and the statistics check boxes lack WS_VISIBLE. Some
// hidden ones reach into the Ink row, for example 1248 at y = 23, so a set must be shown with care
// for what it covers.
DialogTemplate AnnotateTemplate() {
  DialogTemplate t = ToolTemplate(166, 49, true);
  const DWORD kTool = kPushCheck | BS_BITMAP;
  t.items = {
      {"Button", 3, "Distance", 2, 2, 14, 14, kTool},
      {"Button", 4, "Angle", 17, 2, 14, 14, kTool},
      {"Button", 5, "ROI", 32, 2, 14, 14, kTool},
      {"Button", 13, "ROI", 47, 2, 14, 14, kTool},
      {"Button", 1192, "Calibrate", 62, 2, 14, 14, kTool},
      {"Button", 10, "Arrow", 77, 2, 14, 14, kTool},
      {"Button", 6, "Ellipse", 2, 17, 14, 14, kTool},
      {"Button", 8, "Text", 17, 17, 14, 14, kTool},
      {"Button", 12, "TAN", 32, 17, 14, 14, kTool},
      {"Button", 9, "Show on all images", 47, 17, 14, 14, kTool},
      {"Button", 7, "Delete", 62, 17, 14, 14, kTool},
      {"Button", 11, "Delete All", 77, 17, 14, 14, kPush | BS_BITMAP},
      {"Button", IDOK, "X", 155, 1, 10, 10, kPush},
      {"Static", 1165, "", 2, 32, 90, 1, kLabel | SS_ETCHEDHORZ},
      {"Button", 1167, "Persistent", 2, 35, 44, 10, kTab | BS_AUTOCHECKBOX},
      {"Edit", 1052, "", 94, 2, 28, 11, WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL},
      {"Button", 1191, "Update", 124, 2, 28, 11, BS_PUSHBUTTON | WS_TABSTOP},
      {"Static", 1173, "mm", 94, 14, 14, 8, 0},
      {"Static", 0xFFFF, "Ink:", 94, 24, 16, 8, kLabel},
      {"ComboBox", 1164, "", 112, 23, 40, 80, kDropList},
      {"Static", 0xFFFF, "Size:", 94, 36, 16, 8, kLabel},
      {"Button", 1060, "-", 112, 35, 8, 11, kPush},
      {"ComboBox", 1169, "", 121, 35, 22, 80, kTab | CBS_DROPDOWN | WS_VSCROLL},
      {"Button", 1059, "+", 144, 35, 8, 11, kPush},
      {"Static", 1020, "ImageInfo", 48, 35, 44, 10, kLabel},
      {"Static", 1247, "Next Label:", 94, 2, 36, 8, 0},
      {"ComboBox", 1246, "", 130, 1, 24, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {"Button", 1244, "&Up", 94, 12, 22, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
      {"Button", 1245, "&Down", 118, 12, 28, 10, BS_AUTORADIOBUTTON},
      {"Button", 1248, "Apply to all", 94, 23, 50, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
      {"Button", 1249, "Min max", 94, 2, 40, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
      {"Button", 1252, "Std dev", 94, 12, 40, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
      {"Button", 1253, "Num pixels", 94, 22, 44, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
  };
  return t;
}

DialogTemplate LinkTemplate() {
  DialogTemplate t = ToolTemplate(160, 45, false);
  t.items = {
      {"Static", 0xFFFF, "Scroll / drag adjusts alignment of series in:", 2, 2, 156, 8, kLabel},
      {"Button", 1208, "Same Study", 2, 12, 50, 12, kPushCheck},
      {"Button", 1057, "Different Studies", 54, 12, 64, 12, kPushCheck},
      {"Button", 1210, "Cross Study Linking", 2, 28, 80, 10, kTab | BS_AUTOCHECKBOX},
      {"Button", 1207, "Reset", 120, 12, 38, 12, kPush},
      {"Button", IDOK, "Done", 120, 28, 38, 12, kPush},
  };
  return t;
}

// Holds nothing but a text line across the bottom, y = 79 to 89, leaving the upper 79 units free.
// The text starts as "Cancel"; the strings 61446 and 61447 supply the wording for a size and for
// cancelling.
DialogTemplate LayoutPickerTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | DS_MODALFRAME | DS_SETFONT;
  t.cx = 153;
  t.cy = 89;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.items = {{"Static", 1038, "Cancel", 0, 79, 153, 10, kLabel | SS_CENTER}};
  return t;
}

void AddToolWindowResources(qor::framework::ModuleResources& resources) {
  for (const auto& [nID, nEdge] : kToolWindowBitmaps) resources.packedBitmaps[nID] = PackedBitmap(nID, nEdge);
  resources.dialogs[161] = LevelTemplate();
  resources.dialogs[247] = LevelPresetTemplate();
  resources.dialogs[162] = ZoomTemplate();
  resources.dialogs[165] = StackTemplate();
  resources.dialogs[189] = TileTemplate();
  resources.dialogs[190] = GlassTemplate();
  resources.dialogs[231] = RotateTemplate();
  resources.dialogs[261] = AnnotateTemplate();
  resources.dialogs[269] = LinkTemplate();
  resources.dialogs[180] = LayoutPickerTemplate();
  // The inserts use the FormatMessage notation: %1!d! is the first argument as a number. With 3
  // and 2 the text reads "3 x 2 Panels".
  resources.strings[61446] = "%1!d! x %2!d! Panels";
  resources.strings[61447] = "Cancel";
}

// --- end of the tool windows' resources ---

// --- The main window's commands, toolbars and study list ---

// The commands a bar can hold, in the image order of bitmap 367.
const UINT kMainToolBarCommands[] = {5,     1,     7,     53,    52,    59,    64,    32772, 32899, 3,     32777,
                                     32906, 14,    32912, 32919, 32921, 32923, 32924, 32814, 57665, 32784, 32910};
// One more than the number of commands above, as the picture strip ends with an image that belongs
// to no command. Adding a command means raising this too, or its picture is missing from the
// strip.
constexpr int kMainToolIcons = 23;

// The command texts: prompt, then the tooltip.
const std::pair<UINT, const char*> kCommandTexts[] = {
    {1, "Zoom/Pan\nZoom/Pan"},
    {3, "Layout\nLayout"},
    {5, "Measure\nMeasure"},
    {7, "Level\nLevel"},
    {8, "Animate control\nAnimate control"},
    {9, "Magnifying Glass\nMagnifying Glass"},
    {14, "Linking\nLinking"},
    {52, "Next Page\nNext Page"},
    {53, "Previous Page\nPrevious Page"},
    {54, "Full size view\nFull size view"},
    {55, "Stack view\nStack view"},
    {56, "Tile view\nTile view"},
    {57, "Copy image to gallery\nCopy image to gallery"},
    {58, "Close folder\nClose folder"},
    {59, "Close Patient\nClose Patient"},
    {60, "Zoom 1:1\nZoom 1:1"},
    {61, "Zoom 1:2\nZoom 1:2"},
    {62, "Zoom 1:3\nZoom 1:3"},
    {64, "Re-Order Images\nRe-Order Images"},
    {65, "Real Size\nReal Size"},
    {32772, "Configuration\nConfiguration"},
    {32777, "Display Protocol\nDisplay Protocol"},
    {32784, "In-Box\nIn-Box"},
    {32787, "Print\nPrint"},
    {32789, "Send Images\nSend Images"},
    {32814, "Quick Viewer\nQuick Viewer"},
    {32899, "List of Studies\nList of Studies"},
    {32900, "List of Patients\nList of Patients"},
    {32906, "Toggle Overlay\nToggle Overlay"},
    {32909, "Edit Report\nEdit Report"},
    {32910, "View Report\nView Report"},
    {32911, "Find Report\nFind Report"},
    {32912, "Flag Image\nFlag Image"},
    {32917, "Launch application\nLaunch application"},
    {32919, "Switch thumbnails\nSwitch thumbnails position"},
    {32921, "Show cross reference lines\nShow cross reference lines"},
    {32922, "Set diagnosis\nSet diagnosis"},
    {32923, "Close All Unreported Studies\nClose All Unreported Studies"},
    {32924, "Help\nRead help book"},
    {57665, "Exit\nExit"},
};

// The patient-information picture (96 x 96): a head and shoulders, filled
// darker under the cursor (324).
BYTE PatientPicturePixel(UINT nID, int x, int y) {
  const double dx = x - 47.5, dyHead = y - 34.0, dyBody = y - 96.0;
  const bool bHead = std::hypot(dx, dyHead) < 18.0;
  const bool bBody = std::hypot(dx * 0.8, dyBody) < 38.0;
  // Tested before the figure, because the shoulders reach the side borders at the bottom and would
  // otherwise cover the two-pixel frame.
  if (x < 2 || y < 2 || x > 93 || y > 93) return kShade;
  if (bHead || bBody) return nID == 324 ? kDark : kStroke;
  return kFace;
}

qor::framework::DialogTemplate StudyListTemplate() {
  qor::framework::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = 400;
  t.cy = 260;
  t.caption = "Study List For Current Patient";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  const DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  t.items = {
      {WC_COMBOBOX, 1105, "", 5, 5, 200, 120, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
      {WC_LISTVIEW, 1026, "", 5, 22, 390, 150, WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS},
      {WC_EDIT, 1114, "", 5, 176, 390, 50, WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL},
      {WC_BUTTON, 1027, "Open", 80, 236, 80, 16, kButton | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Exit", 180, 236, 80, 16, kButton},
  };
  return t;
}

// Fills the toolbar, its picture strip and the command texts. The strip must follow the order of
// kMainToolBarCommands, because a button's picture is found by its position.
void AddMainCommandResources(qor::framework::ModuleResources& resources) {
  qor::framework::ToolBarResource toolbar;
  toolbar.width = 48;
  toolbar.height = 48;
  toolbar.items.assign(std::begin(kMainToolBarCommands), std::end(kMainToolBarCommands));
  resources.toolbars[364] = toolbar;
  // One glyph per command, side by side; the last image has no command.
  resources.packedBitmaps[367] = PackedPicture(48 * kMainToolIcons, 48, [](int x, int y) {
    const int nImage = x / 48;
    // The strip has 23 images for 22 commands, so the check stops the last image from reading past
    // the array; it uses 0 instead.
    const UINT nGlyph = nImage < int(std::size(kMainToolBarCommands)) ? kMainToolBarCommands[nImage] : 0;
    // The position is added to the command before the figure is chosen. Command 5 at position 0
    // gives 5, the arrow; the spare image gives 0 + 22, remainder 4, the bars. x % 48 restarts the
    // coordinate in each image.
    return BitmapPixel(nGlyph + UINT(nImage), 48, x % 48, y);
  });
  // The toolbar template's own image well: the same pictures.
  resources.packedBitmaps[364] = resources.packedBitmaps[367];
  for (UINT nID : {246u, 324u})
    resources.packedBitmaps[nID] = PackedPicture(96, 96, [nID](int x, int y) { return PatientPicturePixel(nID, x, y); });
  for (const auto& [nID, pszText] : kCommandTexts) resources.strings[nID] = pszText;
  resources.strings[263] = "Examine Send Jobs ...";
  resources.dialogs[176] = StudyListTemplate();
}

// --- end of the main window's commands, toolbars and study list ---

// --- printing and sending: the job windows and the strings of printing and sending ---

DialogTemplate JobsTemplate(const char* pszCaption, const char* pszChooser, UINT nCombo, const char* pszClose) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = 340;
  t.cy = 180;
  t.caption = pszCaption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  t.items = {
      {WC_STATIC, 0xFFFF, pszChooser, 7, 9, 44, 8, WS_VISIBLE | SS_LEFT},
      {WC_COMBOBOX, nCombo, "", 52, 7, 160, 100, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL},
      {WC_LISTVIEW, 1021, "", 7, 24, 326, 122,
       WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
      {WC_STATIC, 210, "Total Jobs", 7, 150, 120, 8, WS_VISIBLE | SS_LEFT},
      {WC_BUTTON, 1178, "Include completed jobs", 220, 8, 110, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {WC_BUTTON, 1025, "Refresh", 140, 160, 60, 14, kButton},
      {WC_BUTTON, 1024, "Cancel Job", 206, 160, 60, 14, kButton},
      {WC_BUTTON, IDCANCEL, pszClose, 272, 160, 60, 14, kButton},
  };
  return t;
}

// The send tool window: the kit's square at the left, the destination and
// priority, the study sent and the Send button.
DialogTemplate SendTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | DS_MODALFRAME | WS_CLIPCHILDREN | DS_SETFONT | WS_DISABLED;
  t.x = -1000;
  t.y = -1000;
  t.cx = 250;
  t.cy = 62;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 14;
  constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
  constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;
  constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  t.items = {
      {WC_STATIC, 0xFFFF, "Destination:", 64, 4, 42, 8, kLabel},
      {WC_COMBOBOX, 1220, "", 108, 2, 138, 80, kList},
      {WC_COMBOBOX, 1187, "", 108, 15, 138, 40, kList},
      {WC_STATIC, 0xFFFF, "Patient:", 64, 29, 30, 8, kLabel},
      {WC_STATIC, 1227, "", 96, 29, 150, 8, kLabel | SS_NOPREFIX},
      {WC_STATIC, 0xFFFF, "Study:", 64, 38, 30, 8, kLabel},
      {WC_STATIC, 1228, "", 96, 38, 150, 8, kLabel | SS_NOPREFIX},
      {WC_BUTTON, 1221, "Send ", 64, 48, 130, 12, kButton | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Cancel", 198, 48, 48, 12, kButton},
  };
  return t;
}

// Counted texts come in separate singular and plural strings, so the caller chooses the id by the
// count. The two image texts, 261 and 262, begin with a blank so that they can be appended to
// another text.
void AddPrintSendResources(qor::framework::ModuleResources& resources) {
  resources.dialogs[306] = SendTemplate();
  resources.dialogs[267] = JobsTemplate("Examine Print Jobs", "Printer:", 1186, "Exit");
  resources.dialogs[307] = JobsTemplate("Examine Send Jobs", "Destination:", 1226, "Close");
  const std::pair<UINT, const char*> strings[] = {
      {203, "Submitted By"},
      {204, "Submitted On"},
      {210, "Status"},
      {211, "Images"},
      {212, "Images Per Page"},
      {222, "Description"},
      {223, "Pages"},
      {261, " (1 image)"},
      {262, " (%1!d! images)"},
      {263, "Examine Send Jobs ..."},
      {264, "Send Selected Image"},
      {265, "Send %1!d! Selected Images"},
      {266, "Send Selected Series"},
      {267, "Send %1!d! Selected Series"},
      {268, "Send Entire Study"},
      {269, "Send %1!d! Flagged Image"},
      {271, "Send %1!d! Flagged Images"},
      {273, "Send %1!d! Images"},
      {274, "Send Image"},
      {275, "Send %1!d! Series"},
      {276, "Send Series"},
      {277, "Send Study"},
      {278, "No destination available"},
      {279, "No Jobs Listed"},
      {280, "1 Job Listed"},
      {281, "%1!d! Jobs Listed"},
      {282, "Fetching List"},
      {283, "%1!ld! Job(s) Listed"},
  };
  for (const auto& [nID, text] : strings) resources.strings[nID] = text;
}

// --- end of printing and sending ---

// The splash picture (bitmap 258): a slate panel with a light rim and a
// stylised cross-section, bright bone ring around a grey body.
std::vector<BYTE> SplashPicture() {
  constexpr int nWidth = 420, nHeight = 180;
  // Blue comes first here too: the slate is blue 64, green 48, red 32. This table replaces the
  // default magenta and cyan one for this picture only.
  constexpr RGBQUAD colours[16] = {{64, 48, 32, 0}, {230, 230, 230, 0}, {150, 150, 150, 0}, {96, 96, 96, 0}};
  enum : BYTE { kSlate = 0, kLight = 1, kGrey = 2, kBody = 3 };
  return PackedPicture(
      nWidth, nHeight,
      [](int x, int y) -> BYTE {
        if (x < 3 || y < 3 || x >= nWidth - 3 || y >= nHeight - 3) return kLight;
        // Dividing by 60 and 48 makes r = 1 an ellipse around (90, 90) with those half axes.
        const double dx = (x - 90) / 60.0, dy = (y - 90) / 48.0;
        const double r = std::hypot(dx, dy);
        // The limits must be tested from the inside out. Along row 90 to the right of the centre,
        // x up to 101 is the light core, 102 to 149 the dark grey body, 150 to 157 the lighter
        // ring, and everything beyond is slate.
        if (r < 0.2) return kLight;
        if (r < 1.0) return kBody;
        if (r < 1.12) return kGrey;
        return kSlate;
      },
      colours);
}

// Collects the whole table by value for registration. The order of the calls matters wherever two
// of them write the same id, because the last one stays.
qor::framework::ModuleResources ViewerTable() {
  qor::framework::ModuleResources resources;
  for (const auto& [nID, nEdge] : kBitmaps) resources.packedBitmaps[nID] = PackedBitmap(nID, nEdge);
  for (UINT nID : kCursors) resources.cursors[nID] = CursorImage(nID);
  AddSeriesViewResources(resources);
  // The application's title, the configuration sheet's caption and the
  // status panes' indicators (one blank each).
  resources.strings[57344] = "QmViewer";
  resources.strings[129] = "Configuration Wizard";
  resources.packedBitmaps[258] = SplashPicture();
  for (UINT nID : {287u, 288u, 289u}) resources.strings[nID] = " ";
  // The shell's dialogs and the automatic-opening menu's texts.
  AddShellDialogTemplates(resources);
  AddCloseAppsTemplates(resources);
  resources.strings[61459] = "Open Next Study";
  resources.strings[61460] = "Enable Auto Open Next Study";
  resources.strings[61461] = "Disable Auto Open Next Study";
  AddToolWindowResources(resources);
  AddMainCommandResources(resources);
  AddPrintSendResources(resources);
  AddPrintPageResources(resources);
  AddPrintDlgResources(resources);
  // The display-protocol command's texts and dialogs.
  AddProtocolDialogTemplates(resources);
  // Replaces the text that AddMainCommandResources set for this command with a longer tooltip, so
  // it must stay after that call.
  resources.strings[32777] = "Display Protocol\nUse and manage display protocols";
  // %1!s! takes a text argument: with "Chest" this becomes "New Chest Protocol".
  resources.strings[61448] = "New %1!s! Protocol";
  resources.strings[61451] = "Are you sure you wish to delete protocol '%1!s!'?";
  resources.strings[61452] = "Save %1!s! Protocol";
  resources.strings[61462] =
      "Are you sure you wish to remove protocol '%1!s!?\n This protocol will still be available under the Others "
      "entry after this operation. ";
  return resources;
}

// Makes a monochrome cursor from the two masks CreateCursor expects, one bit per pixel and four
// bytes per row. The caller gets null if the system cannot create it.
HCURSOR MakeCursor(UINT nID) {
  constexpr size_t kRowBytes = kCursorEdge / 8;
  BYTE andPlane[kRowBytes * kCursorEdge], xorPlane[kRowBytes * kCursorEdge];
  // An AND bit of 1 with an XOR bit of 0 leaves the screen unchanged, so both planes start out
  // fully transparent and the loop touches only the drawn pixels.
  std::memset(andPlane, 0xFF, sizeof(andPlane));
  std::memset(xorPlane, 0, sizeof(xorPlane));
  for (int y = 0; y < kCursorEdge; y++)
    for (int x = 0; x < kCursorEdge; x++) {
      const int nPixel = CursorPixel(nID, x, y);
      if (nPixel == 0) continue;
      const size_t nByte = size_t(y) * kRowBytes + size_t(x / 8);
      // The leftmost pixel is the highest bit. For x = 10 this is byte 1 of the row with the mask
      // 0x20.
      const BYTE nMask = BYTE(0x80 >> (x % 8));
      // Clearing the AND bit makes the pixel black; setting the XOR bit as well makes it white.
      andPlane[nByte] &= BYTE(~nMask);
      if (nPixel == 2) xorPlane[nByte] |= nMask;
    }
  return ::CreateCursor(QmViewerResourceHandle(), kCursorEdge / 2, kCursorEdge / 2, kCursorEdge, kCursorEdge,
                        andPlane, xorPlane);
}

}  // namespace

// The local static builds and registers the table on the first call, and the language guarantees
// that this happens once even with several threads. Code run by ViewerTable must not call this
// function, as it would re-enter the unfinished initialisation.
HINSTANCE QmViewerResourceHandle() {
  static const HINSTANCE hResources = qor::framework::RegisterModuleResources("Lumiscope", ViewerTable());
  return hResources;
}

// Returns the cached cursor for an id or makes it on first request; an id outside kCursors gives
// null. The cache keeps the handle and hands the same one to later callers, so a caller must not
// destroy it.
HCURSOR QmViewerLoadCursor(UINT nID) {
  static std::mutex s_lock;
  static std::map<UINT, HCURSOR> s_cursors;
  // Held until the return, so two threads asking for the same new id cannot both create a cursor.
  std::lock_guard<std::mutex> guard(s_lock);
  if (auto it = s_cursors.find(nID); it != s_cursors.end()) return it->second;
  bool bKnown = false;
  for (UINT nKnown : kCursors) bKnown = bKnown || nKnown == nID;
  HCURSOR hCursor = bKnown ? MakeCursor(nID) : nullptr;
  // A failed creation is not stored, so the next request tries again.
  if (hCursor) s_cursors[nID] = hCursor;
  return hCursor;
}

// Answers the ids of kBitmaps in table order. The tool window pictures, the strips and the splash
// picture are registered too but are not part of this answer.
std::vector<UINT> QmViewerBitmapIds() {
  std::vector<UINT> arrIds;
  for (const auto& entry : kBitmaps) arrIds.push_back(entry.first);
  return arrIds;
}

// Each id returned here is one that QmViewerLoadCursor accepts, as both read kCursors.
std::vector<UINT> QmViewerCursorIds() { return {std::begin(kCursors), std::end(kCursors)}; }
