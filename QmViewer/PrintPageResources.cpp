/*
 * Builds the print customisation window's dialog template and its page button bitmaps in memory
 * and registers both in the module's resource tables. AddPrintPageResources is the entry: it
 * stores the template under its dialog id, then has PageButtonPicture draw one picture per button
 * id. No image file is read, so a layout or picture change is made in the code.
 */
#include "PrintPageResources.h"

#include "QmPrintCustomDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "framework/Resources.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using qor::framework::DialogTemplate;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kPush = kTab | BS_PUSHBUTTON;
constexpr DWORD kDrawn = kTab | BS_OWNERDRAW;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
// Without CBS_SORT, entries keep the order they are added in, so a combo position can serve as a
// list position.
constexpr DWORD kDropList = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;

// "Print Customization": the controls at the top, the page area below them
// (its height is set at run time from the page's orientation).
DialogTemplate PrintCustomTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN | DS_SETFONT;
  t.cx = 200;
  t.cy = 330;
  t.caption = "Print Customization";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  // The order matters: UDS_AUTOBUDDY takes the window just before the spin control as its buddy,
  // so edit 1004 must stay directly ahead of 1005. A combo's height includes its dropped list.
  // Statics 1172 and 1175 lack WS_VISIBLE and start hidden; they span rows 0 to 66 and 68 to 326.
  t.items = {
      {WC_BUTTON, IDOK, "Print", 4, 4, 44, 16, kDrawn},
      {WC_BUTTON, IDCANCEL, "Cancel", 52, 4, 44, 16, kDrawn},
      {WC_STATIC, 0xFFFF, "Printer", 102, 2, 94, 8, kLabel},
      {WC_COMBOBOX, 1162, "", 102, 11, 94, 80, kDropList},
      {WC_STATIC, 0xFFFF, "Orientation", 4, 24, 60, 8, kLabel},
      {WC_COMBOBOX, 1188, "", 4, 33, 60, 60, kDropList},
      {WC_STATIC, 0xFFFF, "Copies", 68, 24, 34, 8, kLabel},
      {WC_EDIT, 1004, "1", 68, 33, 24, 12, kTab | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL},
      {UPDOWN_CLASS, 1005, "", 92, 33, 10, 12, WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY |
                                                  UDS_ARROWKEYS},
      {WC_BUTTON, 1179, "Banner", 108, 34, 48, 10, kTab | BS_AUTOCHECKBOX},
      {WC_BUTTON, 1057, "<", 4, 50, 16, 14, kDrawn},
      {WC_BUTTON, 1163, ">", 22, 50, 16, 14, kDrawn},
      {WC_BUTTON, 1164, "+", 40, 50, 16, 14, kDrawn},
      {WC_BUTTON, 1165, "X", 58, 50, 16, 14, kDrawn},
      {WC_STATIC, 1169, "Page 1 of 1", 80, 53, 64, 8, kLabel},
      {WC_BUTTON, 1170, "LY", 160, 48, 36, 16, kDrawn},
      {WC_STATIC, 1172, "", 0, 0, 200, 66, 0},
      {WC_STATIC, 1175, "", 0, 68, 200, 258, 0},
  };
  return t;
}

// A 16 x 16 picture of a page button: a 4-bit packed DIB whose strokes are
// cyan on magenta (the key colours the loader turns into the button's text
// and face colours).
std::vector<BYTE> PageButtonPicture(UINT nID) {
  constexpr int kEdge = 16;
  auto stroke = [nID](int x, int y) {
    const int dx = x - 7, dy = y - 7;
    switch (nID) {
      // A solid triangle with its tip at (4, 7): column 4 holds one pixel, column 6 five, and
      // columns 8 to 10 the full nine.
      case 267: return x >= 4 && x <= 10 && std::abs(dy) <= x - 4 && std::abs(dy) <= 4;   // "<"
      case 270: return x >= 4 && x <= 10 && std::abs(dy) <= 10 - x && std::abs(dy) <= 4;  // ">"
      case 269: return (std::abs(dx) <= 1 && std::abs(dy) <= 5) || (std::abs(dy) <= 1 && std::abs(dx) <= 5);  // "+"
      default: return std::abs(dx) <= 5 && std::abs(dy) <= 5 && (std::abs(dx - dy) <= 1 || std::abs(dx + dy) <= 1);  // "X"
    }
  };
  // RGBQUAD is ordered blue, green, red, so index 0 is magenta and index 1 is cyan; the other
  // fourteen entries are zero.
  const RGBQUAD colours[16] = {{255, 0, 255, 0}, {255, 255, 0, 0}};
  // DIB rows are padded to 32 bits: (16 * 4 + 31) / 32 * 4 = 8 bytes, so the pixels take 128.
  const size_t nRowBytes = size_t((kEdge * 4 + 31) / 32 * 4);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = kEdge;
  header.biHeight = kEdge;
  header.biPlanes = 1;
  header.biBitCount = 4;
  header.biClrUsed = 16;
  header.biSizeImage = DWORD(nRowBytes * kEdge);
  std::vector<BYTE> block(sizeof(header) + sizeof(colours) + header.biSizeImage);
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), colours, sizeof(colours));
  BYTE* pRows = block.data() + sizeof(header) + sizeof(colours);
  for (int y = 0; y < kEdge; ++y)
    for (int x = 0; x < kEdge; ++x) {
      const BYTE nIndex = stroke(x, y) ? 1 : 0;
      // Bottom-up rows, two pixels a byte, the left one in the high half.
      BYTE& b = pRows[size_t(kEdge - 1 - y) * nRowBytes + size_t(x / 2)];
      // The masks keep the neighbouring pixel: for id 267, pixel (4, 7) turns byte 66 into 0x10,
      // and pixel (5, 7) then makes it 0x11.
      b = BYTE(x % 2 == 0 ? (b & 0x0F) | (nIndex << 4) : (b & 0xF0) | nIndex);
    }
  return block;
}

}  // namespace

void AddPrintPageResources(qor::framework::ModuleResources& resources) {
  resources.dialogs[IDD_PRINT_CUSTOM] = PrintCustomTemplate();
  for (UINT nID : {267u, 269u, 270u, 271u}) resources.packedBitmaps[nID] = PageButtonPicture(nID);
}
