#include "PictoraResources.h"

#include "GLCaption.h"
#include "framework/Resources.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t kMagenta = 0xFF00FF;   // background, becomes the button face
constexpr uint32_t kCyan = 0x00FFFF;      // chain outline, becomes the button text
constexpr uint32_t kGrey = 0x808080;      // shading inside the links
constexpr uint32_t kDarkCyan = 0x008080;  // the far side of a link

// A chain link: an elliptic ring around (cx, cy).
bool OnRing(double x, double y, double cx, double cy, double rx, double ry) {
  const double d = std::sqrt(((x - cx) / rx) * ((x - cx) / rx) + ((y - cy) / ry) * ((y - cy) / ry));
  return std::fabs(d - 1.0) * std::min(rx, ry) < 0.75;
}

// 35 x 12 pixels, 16 colours on magenta: chain links at the given centres.
qor::framework::ResourceImage ChainPicture(const double* pCentres, int nCount) {
  qor::framework::ResourceImage image;
  image.width = 35;
  image.height = 12;
  image.pixels.assign(size_t(image.width * image.height), kMagenta);
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      uint32_t& pixel = image.pixels[size_t(y * image.width + x)];
      for (int i = 0; i < nCount; i++) {
        // Links alternate between lying flat (wide) and standing (narrow).
        const bool bFlat = i % 2 == 0;
        const double rx = bFlat ? 4.5 : 3.5;
        const double ry = bFlat ? 4.0 : 2.0;
        if (OnRing(x + 0.5, y + 0.5, pCentres[i], 6.0, rx, ry)) pixel = bFlat ? kCyan : (y < 6 ? kCyan : kDarkCyan);
        else if (bFlat && pixel == kMagenta && y == 6 && std::fabs(x + 0.5 - pCentres[i]) < 2.0) pixel = kGrey;
      }
    }
  for (uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
  return image;
}

qor::framework::ModuleResources PictoraTable() {
  qor::framework::ModuleResources resources;
  // Link off: two pairs of links apart; link on: one closed chain.
  const double apart[] = {5.0, 11.0, 24.0, 30.0};
  const double closed[] = {5.0, 11.0, 17.5, 24.0, 30.0};
  resources.bitmaps[CGLCaption::IDB_LINK_OFF] = ChainPicture(apart, 4);
  resources.bitmaps[CGLCaption::IDB_LINK_ON] = ChainPicture(closed, 5);
  return resources;
}

}  // namespace

HINSTANCE PictoraResourceHandle() {
  static const HINSTANCE hResources = qor::framework::RegisterModuleResources("Pictora", PictoraTable());
  return hResources;
}

// The table is there as soon as the library is loaded.
namespace {
const HINSTANCE g_hPictoraResources = PictoraResourceHandle();
}
