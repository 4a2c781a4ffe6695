// Composition of the desktop and screenshots.
#include "ui/Headless.h"
#include "ui/Internal.h"

namespace qor::ui::detail {

// Turns the window list into pictures: visible top-level windows become layers whose pixels are
// read later through a callback, the back end composes them, and the result is returned as an
// image or written as PNG. Capturing one window skips composition and cuts its rectangle out of
// the top-level surface, so other top-level windows covering it do not show. The window lock is
// held while rectangles and surfaces are looked up; pixels are read under each surface's own lock.
std::vector<qor::display::Layer> DesktopLayers() {
  std::vector<qor::display::Layer> layers;
  std::lock_guard<std::recursive_mutex> guard(T().lock);
  const auto& tops = T().topLevels;
  // The list runs from the topmost window down, while layers go bottom first so that higher ones
  // paint over lower ones.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = Find(*it);
    if (!w || !IsReallyVisible(w) || !w->surface) continue;
    qor::display::Layer layer;
    layer.rect = w->rect;
    // Shared ownership keeps the pixels readable after the window is destroyed.
    auto surface = w->surface;
    const LONG cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
    layer.read = [surface, cx, cy](const qor::display::Layer::PixelSink& sink) {
      auto guard = surface->LockExclusive();
      // A window resized since the layer was listed is left out of this
      // picture rather than read past its pixels; its repaint follows.
      if (surface->Width() < cx || surface->Height() < cy) return;
      sink(reinterpret_cast<const uint8_t*>(surface->Pixels()), surface->Pitch());
    };
    layers.push_back(std::move(layer));
  }
  return layers;
}

}  // namespace qor::ui::detail

namespace qor::ui {

using namespace detail;

void PresentDesktop() {
  FlushDisplay();
  auto layers = DesktopLayers();
  if (auto overlay = ScreenOverlay()) layers.push_back(std::move(*overlay));
  qor::display::CurrentBackend().Present(layers);
}

qor::display::Image CaptureDesktop() {
  PresentDesktop();
  return qor::display::CurrentBackend().Desktop();
}

qor::display::Image CaptureWindow(HWND hwnd) {
  std::shared_ptr<qor::gdi::Surface> surface;
  RECT r;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return {};
    Window* top = TopLevelOf(w);
    surface = top->surface;
    POINT o = WindowOriginOnTop(w);
    r = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  }
  if (!surface) return {};
  auto guard = surface->LockExclusive();
  // Parts of a child that stick out of the top-level surface are cut off, since reading them would
  // leave the pixel rows.
  Intersect(r, r, RECT{0, 0, surface->Width(), surface->Height()});
  qor::display::Image image(r.right - r.left, r.bottom - r.top);
  for (LONG y = r.top; y < r.bottom; ++y) {
    const uint32_t* row = surface->Row(int(y));
    for (LONG x = r.left; x < r.right; ++x) image.At(int(x - r.left), int(y - r.top)) = row[x] & 0x00FFFFFFu;
  }
  return image;
}

bool SaveDesktopScreenshot(const std::string& path, std::string* error) {
  return qor::display::WritePng(CaptureDesktop(), path, error);
}

bool SaveWindowScreenshot(HWND hwnd, const std::string& path, std::string* error) {
  return qor::display::WritePng(CaptureWindow(hwnd), path, error);
}

}  // namespace qor::ui
