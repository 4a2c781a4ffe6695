// The module resource registry.
#include "framework/Resources.h"

#include "kernel/Module.h"
#include "framework/WinApp.h"

#include "gdi/Gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

namespace {

// Keeps the resource tables of every registered module in one registry behind a mutex and answers
// lookups by id, or by name for dialogs. RegisterModuleResources fills it; lookups walk the
// modules from a chosen or current one, and the first that holds the id wins. Bitmap, icon and
// cursor loaders copy the data out under the lock and build the GDI object after releasing it.
// Dialog, toolbar and FindResource lookups hand out pointers into the tables, which last until
// that module registers again. The mutex is not recursive, so code holding it must not call a
// function here that locks.
struct Module {
  std::string name;
  HINSTANCE handle;
  qor::framework::ModuleResources resources;
};

// Modules sit behind unique_ptr so that a growing vector moves only the pointers: table entries
// already handed out stay where they are when another module registers. A null current means plain
// registration order.
struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<Module>> modules;
  HINSTANCE current = nullptr;
};

// Made on first use, so a library that registers during its static initialisation finds it ready,
// and never deleted, so lookups during shutdown still work.
Registry& R() {
  static Registry* registry = new Registry;
  return *registry;
}

// The modules in search order: the one asked for (or the current one), then
// the rest in registration order. Under the lock.
std::vector<Module*> SearchOrder(HINSTANCE first) {
  std::vector<Module*> order;
  for (auto& m : R().modules)
    if (m->handle == first) order.push_back(m.get());
  if (first && order.empty()) return order;  // an unknown module holds nothing
  // With a null first this loop adds every module. For modules A, B, C and first = B the order is
  // B, A, C.
  for (auto& m : R().modules)
    if (m->handle != first) order.push_back(m.get());
  return order;
}

// The pointer-to-member picks the table, so one search serves strings, icons, dialogs and the
// rest. The result points into the module's map, so the caller must hold the lock and copy
// whatever it needs after releasing it. Null when no module in the search order has the id.
template <typename Table>
auto FindIn(HINSTANCE first, UINT id, Table qor::framework::ModuleResources::*table)
    -> decltype(&(std::declval<Module>().resources.*table).at(id)) {
  for (Module* m : SearchOrder(first ? first : R().current)) {
    auto& t = m->resources.*table;
    auto it = t.find(id);
    if (it != t.end()) return &it->second;
  }
  return nullptr;
}

// Ids travel as pointer values below 65536, as MAKEINTRESOURCE makes them; a larger value is a
// real text pointer. A null name therefore counts as id 0.
bool IsId(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
UINT IdOf(LPCSTR name) { return UINT(reinterpret_cast<uintptr_t>(name)); }

// Takes the lock itself, so it must not be reached from code here that already holds it. The text
// is left as it was when no module has the string.
bool LoadStringHook(UINT id, CString& text) {
  std::lock_guard<std::mutex> guard(R().lock);
  const std::string* s = FindIn(nullptr, id, &qor::framework::ModuleResources::strings);
  if (!s) return false;
  text = s->c_str();
  return true;
}

// A 32-bit top-down DIB section of the picture; alpha is dropped unless kept.
HBITMAP MakeBitmap(const qor::framework::ResourceImage& image, bool keepAlpha) {
  // The pixel count must match exactly because the copy below runs over the pixels without further
  // checks; 32-bit rows have no padding, so both sides have the same layout.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
    return nullptr;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = image.width;
  // A negative height makes the rows run top-down, so pixel i of the picture is pixel i of the
  // section.
  bmi.bmiHeader.biHeight = -image.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t p = image.pixels[i];
    // With alpha kept, 0x80FF0000 stays and 0x00FF0000 becomes 0, so a transparent pixel carries
    // no colour under the mask. Without it, 0x80FF0000 becomes 0x00FF0000.
    out[i] = keepAlpha ? ((p >> 24) ? p : 0) : (p & 0x00FFFFFFu);
  }
  return bitmap;
}

// An icon or cursor: alpha 0 is transparent (set in the mask).
HICON MakeIcon(const qor::framework::ResourceImage& image, bool icon) {
  HBITMAP color = MakeBitmap(image, true);
  if (!color) return nullptr;
  // CreateBitmap wants rows padded to 16 bits: a width of 20 gives 35 / 16 = 2 words, or 4 bytes.
  const int rowBytes = ((image.width + 15) / 16) * 2;
  std::vector<BYTE> mask(size_t(rowBytes) * size_t(image.height), 0);
  // The mask starts as all 0, which is opaque. The leftmost pixel is the highest bit: x = 10 sets
  // 0x20 in byte 1 of its row.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if ((image.pixels[size_t(y) * size_t(image.width) + size_t(x)] >> 24) == 0)
        mask[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
  HBITMAP maskBitmap = CreateBitmap(image.width, image.height, 1, 1, mask.data());
  ICONINFO info{icon, DWORD(image.hotSpot.x), DWORD(image.hotSpot.y), maskBitmap, color};
  HICON result = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded;
  // the caller owns just the result.
  DeleteObject(maskBitmap);
  DeleteObject(color);
  return result;
}

}  // namespace

namespace qor::framework {
namespace {

// True when the module name is the running program's file name.
bool IsProgramModule(const std::string& moduleName) {
  const std::string& path = qor::kernel::ProgramPath();
  // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole path is taken as the
  // file name.
  const std::string file = path.substr(path.find_last_of('/') + 1);
  return strcasecmp(file.c_str(), moduleName.c_str()) == 0;
}

}  // namespace

// A name registered again, in whatever case, keeps its handle and its place in the order and gets
// new tables; the current module does not change. Pointers into its old tables end there.
HINSTANCE RegisterModuleResources(const std::string& moduleName, ModuleResources resources) {
  static std::once_flag hookOnce;
  std::call_once(hookOnce, [] { qor::base::SetStringResourceHook(&LoadStringHook); });
  std::lock_guard<std::mutex> guard(R().lock);
  for (auto& m : R().modules) {
    if (strcasecmp(m->name.c_str(), moduleName.c_str()) == 0) {
      m->resources = std::move(resources);
      return m->handle;
    }
  }
  // Handles are small distinct numbers that point to nothing.
  auto handle = reinterpret_cast<HINSTANCE>(uintptr_t(0x7E510000) + R().modules.size() * 0x10);
  // The handle comes from the count before this push: the first module gets 0x7E510000, the second
  // 0x7E510010. Modules are never removed, so no handle repeats.
  R().modules.push_back(std::make_unique<Module>(Module{moduleName, handle, std::move(resources)}));
  // Libraries register while they load, before the program does; the
  // program's own module takes over as the current one when it registers.
  if (!R().current || IsProgramModule(moduleName)) R().current = handle;
  return handle;
}

}  // namespace qor::framework

namespace {

// A module name without its folder and its ".so" or ".dll" ending.
std::string BareModuleName(std::string name) {
  name = name.substr(name.find_last_of('/') + 1);
  // The endings are tried in this order, each once: "a.dll.so" becomes "a", but "a.so.dll" becomes
  // "a.so". A name that is nothing but an ending is kept.
  for (const char* ending : {".so", ".dll"}) {
    const size_t n = std::strlen(ending);
    if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, ending) == 0) name.resize(name.size() - n);
  }
  return name;
}

// The registered module that a handle stands for: a registry handle as it
// is, a loaded library's handle through its file name. Under the lock.
HINSTANCE RegistryHandle(HINSTANCE handle) {
  for (auto& m : R().modules)
    if (m->handle == handle) return handle;
  char path[4096];
  const DWORD n = GetModuleFileName(handle, path, sizeof path);
  // 0 means failure and a full buffer means a cut path. The handle then goes back unchanged, and a
  // search that starts from an unregistered handle finds nothing.
  if (n == 0 || n >= sizeof path) return handle;
  // Both names lose folder and ending before they are compared, so a library loaded from
  // "/lib/foo.so" matches a module registered as "Foo.dll".
  const std::string file = BareModuleName(path);
  for (auto& m : R().modules)
    if (strcasecmp(BareModuleName(m->name).c_str(), file.c_str()) == 0) return m->handle;
  return handle;
}

}  // namespace

// Null clears the current module: lookups then run in registration order, and the next new module
// to register becomes current.
void AfxSetResourceHandle(HINSTANCE hInstResource) {
  std::lock_guard<std::mutex> guard(R().lock);
  R().current = hInstResource ? RegistryHandle(hInstResource) : nullptr;
}

HINSTANCE AfxGetResourceHandle() {
  std::lock_guard<std::mutex> guard(R().lock);
  return R().current;
}

HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType) {
  if (!lpszName) return nullptr;
  std::lock_guard<std::mutex> guard(R().lock);
  if (!IsId(lpszName)) {
    // Only dialogs have text names. Types are compared as pointer values, since the RT_ constants
    // are ids and not texts.
    if (lpszType != RT_DIALOG) return nullptr;
    for (Module* m : SearchOrder(R().current))
      if (m->resources.namedDialogs.count(lpszName)) return m->handle;
    return nullptr;
  }
  const UINT id = IdOf(lpszName);
  for (Module* m : SearchOrder(R().current)) {
    const auto& r = m->resources;
    if (lpszType == RT_DIALOG && r.dialogs.count(id)) return m->handle;
    if ((lpszType == RT_STRING && r.strings.count(id)) ||
        (lpszType == RT_BITMAP && (r.bitmaps.count(id) || r.packedBitmaps.count(id))) ||
        (lpszType == RT_ICON && r.icons.count(id)) || (lpszType == RT_CURSOR && r.cursors.count(id)) ||
        (lpszType == RT_TOOLBAR && r.toolbars.count(id)))
      return m->handle;
  }
  return nullptr;
}

int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  std::lock_guard<std::mutex> guard(R().lock);
  const std::string* s = FindIn(hInstance, uID, &qor::framework::ModuleResources::strings);
  if (!s || !lpBuffer || cchBufferMax <= 0) return 0;
  // One place is kept for the ending zero: a string of 10 characters in a buffer of 5 gives 4
  // characters and the answer 4.
  const int n = std::min<int>(int(s->size()), cchBufferMax - 1);
  std::memcpy(lpBuffer, s->data(), size_t(n));
  lpBuffer[n] = 0;
  return n;
}

HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  if (!IsId(lpBitmapName)) return nullptr;
  qor::framework::ResourceImage image;
  std::vector<BYTE> packed;
  {
    std::lock_guard<std::mutex> guard(R().lock);
    const UINT id = IdOf(lpBitmapName);
    // The first module holding the id decides, whichever form it keeps it in.
    for (Module* m : SearchOrder(hInstance ? hInstance : R().current)) {
      if (auto it = m->resources.bitmaps.find(id); it != m->resources.bitmaps.end()) {
        image = it->second;
        break;
      }
      if (auto it = m->resources.packedBitmaps.find(id); it != m->resources.packedBitmaps.end()) {
        packed = it->second;
        break;
      }
    }
  }
  // An empty packed block means a plain picture was found or nothing was; an empty picture tells
  // the two apart.
  if (packed.empty()) return image.pixels.empty() ? nullptr : MakeBitmap(image, false);
  qor::framework::PackedDib dib;
  // The parsed dib points into packed, which must stay alive and unchanged until the rows are
  // copied.
  if (!qor::framework::ParsePackedDib(packed.data(), packed.size(), dib)) return nullptr;
  // A DIB section of the same format holds the rows as they are.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * size_t(std::max(dib.colorCount, 1)));
  std::memcpy(info.data(), dib.header, sizeof(BITMAPINFOHEADER));
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  // The block's header may be longer than BITMAPINFOHEADER. Only its first part is copied, so the
  // size is set to match and the colours go directly behind it, where GDI looks for them.
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi->bmiHeader.biClrUsed = DWORD(dib.colorCount);
  if (dib.colorCount) std::memcpy(bmi->bmiColors, dib.colors, sizeof(RGBQUAD) * size_t(dib.colorCount));
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  // The header keeps the sign of its height, so both sides order their rows alike, and rowBytes
  // has the 4-byte padding that a DIB section uses.
  std::memcpy(bits, dib.bits, dib.rowBytes * size_t(std::abs(dib.header->biHeight)));
  return bitmap;
}

HBITMAP CreateMappedBitmap(HINSTANCE hInstance, INT_PTR idBitmap, UINT, LPCOLORMAP lpColorMap, int iNumMaps) {
  // The loaded bitmap is only the source for the mapping and is deleted afterwards; the caller
  // owns the mapped one.
  const HBITMAP hSource = LoadBitmap(hInstance, MAKEINTRESOURCE(idBitmap));
  if (!hSource) return nullptr;
  const HBITMAP hMapped = ::CreateMappedBitmapFrom(hSource, lpColorMap, iNumMaps);
  ::DeleteObject(hSource);
  return hMapped;
}

namespace {

// A resource handed out by FindResource: the block of the module's table.
struct RawResource {
  const std::vector<BYTE>* block;
};

}  // namespace

// Serves packed bitmaps only. The handle is the address of the module's own byte vector;
// LoadResource passes it on, and LockResource and SizeofResource cast it back, so they accept no
// other handle.
HRSRC FindResource(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  if (!IsId(lpName) || lpType != RT_BITMAP) return nullptr;
  std::lock_guard<std::mutex> guard(R().lock);
  HINSTANCE first = hModule ? RegistryHandle(hModule) : nullptr;
  const auto* found = FindIn(first, IdOf(lpName), &qor::framework::ModuleResources::packedBitmaps);
  return found ? reinterpret_cast<HRSRC>(const_cast<std::vector<BYTE>*>(found)) : nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) { return reinterpret_cast<HGLOBAL>(hResInfo); }

LPVOID LockResource(HGLOBAL hResData) {
  if (!hResData) return nullptr;
  return static_cast<std::vector<BYTE>*>(static_cast<void*>(hResData))->data();
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) return 0;
  return DWORD(reinterpret_cast<std::vector<BYTE>*>(hResInfo)->size());
}

// Nothing was allocated, so there is nothing to free; FALSE is how this call reports success.
BOOL FreeResource(HGLOBAL) { return FALSE; }

namespace qor::framework {

// Checks a block laid out as header, colour table, rows, and fills dib with pointers into it, so
// the block must outlive dib. On failure dib stays empty.
bool ParsePackedDib(const void* block, size_t size, PackedDib& dib) {
  dib = PackedDib{};
  if (!block || size < sizeof(BITMAPINFOHEADER)) return false;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(block);
  if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biSize > size) return false;
  const int bpp = header->biBitCount;
  if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) || header->biCompression != BI_RGB) return false;
  // Negative heights are valid and mean top-down rows. The limits also keep std::abs defined,
  // which it is not for the lowest int.
  if (header->biWidth <= 0 || header->biHeight == 0 || header->biWidth > 0x100000 || header->biHeight > 0x100000 ||
      header->biHeight < -0x100000)
    return false;
  int colors = int(header->biClrUsed);
  // Zero colours means a full table for the depth, so 256 at 8 bits; at 24 bits it means no table.
  if (colors == 0 && bpp != 24) colors = 1 << bpp;
  if (colors < 0 || (bpp != 24 && colors > (1 << bpp)) || (bpp == 24 && colors > 256)) return false;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, and 271 / 32 = 8 gives 32
  // bytes.
  const size_t rowBytes = ((size_t(header->biWidth) * size_t(bpp) + 31) / 32) * 4;
  const size_t tableEnd = size_t(header->biSize) + sizeof(RGBQUAD) * size_t(colors);
  // A 10 by 4 picture at 8 bits with a 40-byte header and a full table needs 40 + 1024 + 12 * 4 =
  // 1112 bytes. Extra bytes at the end are accepted.
  const size_t need = tableEnd + rowBytes * size_t(std::abs(header->biHeight));
  if (need > size) return false;
  const auto* bytes = static_cast<const BYTE*>(block);
  dib.header = header;
  dib.colors = reinterpret_cast<const RGBQUAD*>(bytes + header->biSize);
  dib.colorCount = colors;
  dib.bits = bytes + tableEnd;
  dib.rowBytes = rowBytes;
  return true;
}

}  // namespace qor::framework

HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (!IsId(lpIconName)) return nullptr;
  qor::framework::ResourceImage image;
  {
    std::lock_guard<std::mutex> guard(R().lock);
    const qor::framework::ResourceImage* found = nullptr;
    if (hInstance) {
      // A module's own icons only: an id it lacks is no other module's icon.
      const HINSTANCE module = RegistryHandle(hInstance);
      for (auto& m : R().modules) {
        if (m->handle != module) continue;
        auto it = m->resources.icons.find(IdOf(lpIconName));
        if (it != m->resources.icons.end()) found = &it->second;
      }
    } else {
      found = FindIn(nullptr, IdOf(lpIconName), &qor::framework::ModuleResources::icons);
    }
    if (!found) return nullptr;
    // Copied while the lock is held, because found points into a table that a new registration
    // could replace.
    image = *found;
  }
  return MakeIcon(image, true);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) { return Attach(::LoadBitmap(nullptr, MAKEINTRESOURCE(nIDResource))); }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIcon(nullptr, MAKEINTRESOURCE(nIDResource)); }

// Searches like LoadIcon without a module, from the current one on. Passing false makes a cursor,
// for which the picture's hot spot counts.
HCURSOR CWinApp::LoadCursor(UINT nIDResource) const {
  qor::framework::ResourceImage image;
  {
    std::lock_guard<std::mutex> guard(R().lock);
    const auto* found = FindIn(nullptr, nIDResource, &qor::framework::ModuleResources::cursors);
    if (!found) return nullptr;
    image = *found;
  }
  return MakeIcon(image, false);
}

namespace qor::framework {

// The result is the registry's own entry, not a copy, so the caller must not delete it.
const ToolBarResource* FindToolBarResource(HINSTANCE hModule, UINT nID) {
  std::lock_guard<std::mutex> guard(R().lock);
  return FindIn(hModule, nID, &ModuleResources::toolbars);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE hInstance, LPCSTR lpszTemplateName) {
  if (!lpszTemplateName) return nullptr;
  std::lock_guard<std::mutex> guard(R().lock);
  if (IsId(lpszTemplateName)) return FindIn(hInstance, IdOf(lpszTemplateName), &ModuleResources::dialogs);
  // Text names live in a table of their own but follow the same module order as ids.
  for (Module* m : SearchOrder(hInstance ? hInstance : R().current)) {
    auto it = m->resources.namedDialogs.find(lpszTemplateName);
    if (it != m->resources.namedDialogs.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace qor::framework
