// Module resources: each deliverable registers its table of strings,
// bitmaps, icons, cursors, dialog templates and toolbar templates under its
// module name, and gets back the module
// handle that stands for it. Lookups by id search the current resource module
// (AfxSetResourceHandle) first, then the other modules in the order they
// were registered. CString::LoadString is served from here as soon as the
// first table is registered.
#pragma once

#include "base/String.h"
#include "base/Types.h"
#include "framework/DialogTemplate.h"
#include "gdi/Gdi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qor::framework {

// A picture as 32-bit pixels 0xAARRGGBB, rows top-down. For bitmaps alpha is
// ignored; for icons and cursors alpha 0 is transparent.
struct ResourceImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  POINT hotSpot{0, 0};  // cursors
};

// A toolbar template: button and image size, and the commands in order (0 a separator).
struct ToolBarResource {
  int width = 16;
  int height = 15;
  std::vector<UINT> items;
};

struct ModuleResources {
  std::map<UINT, std::string> strings;
  std::map<UINT, ResourceImage> bitmaps;
  std::map<UINT, ResourceImage> icons;
  std::map<UINT, ResourceImage> cursors;
  std::map<UINT, DialogTemplate> dialogs;
  std::map<std::string, DialogTemplate> namedDialogs;  // templates named by a text
  std::map<UINT, ToolBarResource> toolbars;
  // Bitmaps kept as packed DIBs (BITMAPINFOHEADER, colour table, rows
  // bottom-up; 1, 4, 8 or 24 bits), as FindResource hands them out.
  std::map<UINT, std::vector<BYTE>> packedBitmaps;
};

// The parts of a packed DIB, checked against the block's size: the colour
// count (the header's used-colour count, else 2 to the bits per pixel below
// 24 bits), the colour table and the rows.
struct PackedDib {
  const BITMAPINFOHEADER* header = nullptr;
  const RGBQUAD* colors = nullptr;
  int colorCount = 0;
  const BYTE* bits = nullptr;
  size_t rowBytes = 0;
};
// False for a block shorter than its header, colour table and rows, for
// other than 1, 4, 8 or 24 bits, compression, or a colour count beyond its bits.
bool ParsePackedDib(const void* block, size_t size, PackedDib& dib);

// Registers (or replaces) a module's table. The name is matched without regard
// to case; the answer is the module's handle.
HINSTANCE RegisterModuleResources(const std::string& moduleName, ModuleResources resources);

// The toolbar template of that id, searched as the other resources are; null
// when there is none. The answer stays valid until the module's table is
// registered again.
const ToolBarResource* FindToolBarResource(HINSTANCE hModule, UINT nID);

}  // namespace qor::framework

// Also takes a loaded library's handle (GetModuleHandle("Ribbonry.dll")):
// the module registered under that library's file name becomes current.
void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxGetResourceHandle();
// The registered module that holds the resource (type RT_STRING, RT_BITMAP,
// RT_ICON, RT_CURSOR or RT_DIALOG), or null.
HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType);

#define RT_CURSOR (reinterpret_cast<LPCSTR>(1))
#define RT_BITMAP (reinterpret_cast<LPCSTR>(2))
#define RT_ICON (reinterpret_cast<LPCSTR>(3))
#define RT_DIALOG (reinterpret_cast<LPCSTR>(5))
#define RT_STRING (reinterpret_cast<LPCSTR>(6))
#define RT_TOOLBAR (reinterpret_cast<LPCSTR>(241))
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#endif

// Loads by id from the module (null: the search order above).
int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpBitmapName);
// The bitmap resource with its colours substituted by the map (every pixel
// equal to an entry's "from" colour becomes its "to" colour); null when the
// resource is missing. wFlags is not used.
HBITMAP CreateMappedBitmap(HINSTANCE hInstance, INT_PTR idBitmap, UINT wFlags, LPCOLORMAP lpColorMap, int iNumMaps);
// With a module's handle (registered, or a loaded library's, which stands
// for the table registered under its file name) only that module's icons are
// searched; null searches as above.
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);

// Raw resources; only bitmaps (RT_BITMAP) are served, as packed DIBs. The
// block stays valid until its module's table is registered again.
HRSRC FindResource(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);
