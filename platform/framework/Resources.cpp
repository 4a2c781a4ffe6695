// The module resource registry.
#include "framework/Resources.h"

#include "kernel/Module.h"
#include "framework/WinApp.h"

#include "gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

namespace {

struct Module {
  std::string name;
  HINSTANCE handle;
  qor::framework::ModuleResources resources;
};

struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<Module>> modules;
  HINSTANCE current = nullptr;
};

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
  for (auto& m : R().modules)
    if (m->handle != first) order.push_back(m.get());
  return order;
}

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

bool IsId(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
UINT IdOf(LPCSTR name) { return UINT(reinterpret_cast<uintptr_t>(name)); }

bool LoadStringHook(UINT id, CString& text) {
  std::lock_guard<std::mutex> guard(R().lock);
  const std::string* s = FindIn(nullptr, id, &qor::framework::ModuleResources::strings);
  if (!s) return false;
  text = s->c_str();
  return true;
}

// A 32-bit top-down DIB section of the picture; alpha is dropped unless kept.
HBITMAP MakeBitmap(const qor::framework::ResourceImage& image, bool keepAlpha) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
    return nullptr;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = image.width;
  bmi.bmiHeader.biHeight = -image.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t p = image.pixels[i];
    out[i] = keepAlpha ? ((p >> 24) ? p : 0) : (p & 0x00FFFFFFu);
  }
  return bitmap;
}

// An icon or cursor: alpha 0 is transparent (set in the mask).
HICON MakeIcon(const qor::framework::ResourceImage& image, bool icon) {
  HBITMAP color = MakeBitmap(image, true);
  if (!color) return nullptr;
  const int rowBytes = ((image.width + 15) / 16) * 2;
  std::vector<BYTE> mask(size_t(rowBytes) * size_t(image.height), 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if ((image.pixels[size_t(y) * size_t(image.width) + size_t(x)] >> 24) == 0)
        mask[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
  HBITMAP maskBitmap = CreateBitmap(image.width, image.height, 1, 1, mask.data());
  ICONINFO info{icon, DWORD(image.hotSpot.x), DWORD(image.hotSpot.y), maskBitmap, color};
  HICON result = CreateIconIndirect(&info);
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
  const std::string file = path.substr(path.find_last_of('/') + 1);
  return strcasecmp(file.c_str(), moduleName.c_str()) == 0;
}

}  // namespace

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
  R().modules.push_back(std::make_unique<Module>(Module{moduleName, handle, std::move(resources)}));
  // Libraries register while they load, before the program does; the
  // program's own module takes over as the current one when it registers.
  if (!R().current || IsProgramModule(moduleName)) R().current = handle;
  return handle;
}

}  // namespace qor::framework

void AfxSetResourceHandle(HINSTANCE hInstResource) {
  std::lock_guard<std::mutex> guard(R().lock);
  R().current = hInstResource;
}

HINSTANCE AfxGetResourceHandle() {
  std::lock_guard<std::mutex> guard(R().lock);
  return R().current;
}

HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType) {
  if (!lpszName) return nullptr;
  std::lock_guard<std::mutex> guard(R().lock);
  if (!IsId(lpszName)) {
    if (lpszType != RT_DIALOG) return nullptr;
    for (Module* m : SearchOrder(R().current))
      if (m->resources.namedDialogs.count(lpszName)) return m->handle;
    return nullptr;
  }
  const UINT id = IdOf(lpszName);
  for (Module* m : SearchOrder(R().current)) {
    const auto& r = m->resources;
    if (lpszType == RT_DIALOG && r.dialogs.count(id)) return m->handle;
    if ((lpszType == RT_STRING && r.strings.count(id)) || (lpszType == RT_BITMAP && r.bitmaps.count(id)) ||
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
  const int n = std::min<int>(int(s->size()), cchBufferMax - 1);
  std::memcpy(lpBuffer, s->data(), size_t(n));
  lpBuffer[n] = 0;
  return n;
}

HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  if (!IsId(lpBitmapName)) return nullptr;
  qor::framework::ResourceImage image;
  {
    std::lock_guard<std::mutex> guard(R().lock);
    const auto* found = FindIn(hInstance, IdOf(lpBitmapName), &qor::framework::ModuleResources::bitmaps);
    if (!found) return nullptr;
    image = *found;
  }
  return MakeBitmap(image, false);
}

HBITMAP CreateMappedBitmap(HINSTANCE hInstance, INT_PTR idBitmap, UINT, LPCOLORMAP lpColorMap, int iNumMaps) {
  const HBITMAP hSource = LoadBitmap(hInstance, MAKEINTRESOURCE(idBitmap));
  if (!hSource) return nullptr;
  const HBITMAP hMapped = ::CreateMappedBitmapFrom(hSource, lpColorMap, iNumMaps);
  ::DeleteObject(hSource);
  return hMapped;
}

HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (!IsId(lpIconName)) return nullptr;
  qor::framework::ResourceImage image;
  {
    std::lock_guard<std::mutex> guard(R().lock);
    const auto* found = FindIn(hInstance, IdOf(lpIconName), &qor::framework::ModuleResources::icons);
    if (!found) return nullptr;
    image = *found;
  }
  return MakeIcon(image, true);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) { return Attach(::LoadBitmap(nullptr, MAKEINTRESOURCE(nIDResource))); }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIcon(nullptr, MAKEINTRESOURCE(nIDResource)); }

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

const ToolBarResource* FindToolBarResource(HINSTANCE hModule, UINT nID) {
  std::lock_guard<std::mutex> guard(R().lock);
  return FindIn(hModule, nID, &ModuleResources::toolbars);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE hInstance, LPCSTR lpszTemplateName) {
  if (!lpszTemplateName) return nullptr;
  std::lock_guard<std::mutex> guard(R().lock);
  if (IsId(lpszTemplateName)) return FindIn(hInstance, IdOf(lpszTemplateName), &ModuleResources::dialogs);
  for (Module* m : SearchOrder(hInstance ? hInstance : R().current)) {
    auto it = m->resources.namedDialogs.find(lpszTemplateName);
    if (it != m->resources.namedDialogs.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace qor::framework
