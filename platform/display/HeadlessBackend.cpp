// The headless back end: virtual monitors from QOR_HEADLESS_MONITORS (default
// one 1280x1024 monitor), a desktop image composed from the presented
// top-level windows, and a virtual cursor.
#include "display/Backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace qor::display {
namespace {

constexpr uint32_t kDesktopColour = 0x008080;  // the classic teal desktop

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend() {
    std::string error;
    const char* env = std::getenv("QOR_HEADLESS_MONITORS");
    if (env && *env && !ParseMonitorList(env, m_monitors, error)) {
      std::fprintf(stderr, "QOR_HEADLESS_MONITORS ignored: %s\n", error.c_str());
      m_monitors.clear();
    }
    if (m_monitors.empty()) ParseMonitorList("1280x1024", m_monitors, error);
    RECT v = VirtualScreen(m_monitors);
    m_desktop = Image(v.right - v.left, v.bottom - v.top, kDesktopColour);
    const RECT& p = m_monitors.front().rcMonitor;
    // The cursor starts in the middle of the primary monitor, at (640, 512) on the default one.
    m_cursor = POINT{(p.left + p.right) / 2, (p.top + p.bottom) / 2};
  }

  const char* Name() const override { return "headless"; }
  std::vector<Monitor> Monitors() const override { return m_monitors; }

  void Present(const std::vector<Layer>& layers) override {
    // Composing calls the layers' readers, which hold the window surfaces' locks. Doing it before
    // taking m_lock means the two kinds of lock are not nested here.
    Image composed = Compose(layers, VirtualScreen(m_monitors), kDesktopColour);
    std::lock_guard<std::mutex> guard(m_lock);
    m_desktop = std::move(composed);
  }

  Image Desktop() const override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_desktop;
  }

  POINT CursorPos() const override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cursor;
  }
  void SetCursorPos(POINT pt) override {
    RECT v = VirtualScreen(m_monitors);
    // Right and bottom lie just outside the screen, so the largest x on a 1280 wide desktop is
    // 1279. The limit is the rectangle around all monitors, not a single monitor.
    pt.x = std::clamp<LONG>(pt.x, v.left, v.right - 1);
    pt.y = std::clamp<LONG>(pt.y, v.top, v.bottom - 1);
    std::lock_guard<std::mutex> guard(m_lock);
    m_cursor = pt;
  }
  void SetCursorShape(uintptr_t, const CursorImage*) override {}
  void SetCursorVisible(bool) override {}
  void PumpInput() override {}

 private:
  std::vector<Monitor> m_monitors;  // fixed after construction
  // Guards m_desktop and m_cursor. The monitor list is read without it because it no longer
  // changes once the constructor is done.
  mutable std::mutex m_lock;
  Image m_desktop;
  POINT m_cursor{};
};

std::mutex g_backendLock;
std::unique_ptr<Backend>& BackendSlot() {
  // The pointer's holder is never freed, so no static destructor takes the back end away from
  // threads still running at exit.
  static std::unique_ptr<Backend>* slot = new std::unique_ptr<Backend>;  // lives to the end
  return *slot;
}

// Checks the first character itself because strtol would also accept leading blanks and a plus
// sign. On failure p stays put, so the caller's message can quote the text from there. A number
// too large for long is clamped by strtol and then fails the caller's range check.
bool ReadNumber(const char*& p, long& value) {
  if (*p < '0' || *p > '9') {
    if (*p != '-' || p[1] < '0' || p[1] > '9') return false;
  }
  char* end = nullptr;
  value = std::strtol(p, &end, 10);
  p = end;
  return true;
}

std::mutex g_sinkLock;
EventSink& SinkSlot() {
  static EventSink* sink = new EventSink;  // lives to the end
  return *sink;
}

}  // namespace

void SetEventSink(EventSink sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  SinkSlot() = std::move(sink);
}

void DeliverEvent(const Event& event) {
  // The sink is copied under the lock and called without it, so it may itself call SetEventSink or
  // DeliverEvent. A sink that was just replaced can therefore still receive an event already on
  // its way. With no sink set, the event is dropped.
  EventSink sink;
  {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    sink = SinkSlot();
  }
  if (sink) sink(event);
}

DWORD ClockMs() {
  // The cast keeps the low 32 bits, so the value wraps after about 49.7 days. Unsigned differences
  // between two times stay right across one wrap.
  return DWORD(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

std::unique_ptr<Backend> ChooseBackend() {
  const char* choice = std::getenv("QOR_DISPLAY");
  const std::string name = choice ? choice : "";
  if (name == "headless") return MakeHeadlessBackend();
  if (!name.empty() && name != "x11") {
    std::fprintf(stderr, "QOR_DISPLAY=%s is unknown (choose x11 or headless); using headless\n", name.c_str());
    return MakeHeadlessBackend();
  }
  const char* display = std::getenv("DISPLAY");
  // With no choice made and no display named, headless is the normal case and nothing is printed.
  // An explicit "x11" goes on to the attempt below, so its failure is reported.
  if (name.empty() && (!display || !*display)) return MakeHeadlessBackend();
  std::string error;
  if (auto x11 = MakeX11Backend(nullptr, error)) return x11;
  std::fprintf(stderr, "X11 display not used (%s); using headless\n", error.c_str());
  return MakeHeadlessBackend();
}

Backend& CurrentBackend() {
  std::lock_guard<std::mutex> guard(g_backendLock);
  auto& slot = BackendSlot();
  // The first use creates the back end under the lock, so two threads cannot each make one. Code
  // run by ChooseBackend must not call CurrentBackend, as this mutex is not recursive. The
  // returned reference holds until SetBackend replaces the object.
  if (!slot) slot = ChooseBackend();
  return *slot;
}

void SetBackend(std::unique_ptr<Backend> backend) {
  std::unique_ptr<Backend> old;
  {
    std::lock_guard<std::mutex> guard(g_backendLock);
    // A null leaves the slot empty, and the next CurrentBackend call fills it through
    // ChooseBackend.
    old = std::exchange(BackendSlot(), std::move(backend));
  }
  // The old back end goes outside the lock: its event thread may still ask
  // for the current back end while it is being joined.
  old.reset();
}

RECT VirtualScreen(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return RECT{0, 0, 0, 0};
  // Starts from a real monitor instead of zeros, so a desktop lying wholly away from the origin
  // does not grow to include it.
  RECT v = monitors.front().rcMonitor;
  for (const Monitor& m : monitors) {
    v.left = std::min(v.left, m.rcMonitor.left);
    v.top = std::min(v.top, m.rcMonitor.top);
    v.right = std::max(v.right, m.rcMonitor.right);
    v.bottom = std::max(v.bottom, m.rcMonitor.bottom);
  }
  return v;
}

bool ParseMonitorList(const std::string& text, std::vector<Monitor>& out, std::string& error) {
  // Entries collect here and reach out only at the end, so malformed text leaves the caller's list
  // as it was.
  std::vector<Monitor> result;
  const char* p = text.c_str();
  long nextX = 0;
  while (*p) {
    long w = 0, h = 0, x = nextX, y = 0;
    if (!ReadNumber(p, w) || (*p != 'x' && *p != 'X')) {
      error = "expected WIDTHxHEIGHT at \"" + std::string(p) + "\"";
      return false;
    }
    ++p;
    if (!ReadNumber(p, h)) {
      error = "expected a height at \"" + std::string(p) + "\"";
      return false;
    }
    if (*p == '@') {
      ++p;
      // The order matters: p stands on the comma after X is read, and ++p runs only once that
      // comma is confirmed.
      if (!ReadNumber(p, x) || *p != ',' || !ReadNumber(++p, y)) {
        error = "expected @X,Y in \"" + text + "\"";
        return false;
      }
    }
    // Checked before x + w and y + h are formed, so the largest edge is 32767 + 16384 = 49151 and
    // the sums cannot overflow.
    if (w < 16 || h < 16 || w > 16384 || h > 16384 || x < -32768 || x > 32767 || y < -32768 || y > 32767) {
      error = "monitor size or position out of range in \"" + text + "\"";
      return false;
    }
    Monitor m;
    m.rcMonitor = RECT{LONG(x), LONG(y), LONG(x + w), LONG(y + h)};
    m.rcWork = m.rcMonitor;
    m.primary = result.empty();
    m.device = "\\\\.\\DISPLAY" + std::to_string(result.size() + 1);
    result.push_back(m);
    // The next default position follows this entry's right edge even when it was placed
    // explicitly: after "800x600@100,0" the next monitor starts at x = 900.
    nextX = x + w;
    if (*p == ',') {
      ++p;
      // Without this check the loop would simply end here and accept the trailing comma.
      if (!*p) {
        error = "trailing comma in \"" + text + "\"";
        return false;
      }
    } else if (*p) {
      error = "unexpected \"" + std::string(p) + "\"";
      return false;
    }
  }
  if (result.empty()) {
    error = "no monitor given";
    return false;
  }
  out = std::move(result);
  return true;
}

Image Compose(const std::vector<Layer>& layers, const RECT& desktop, uint32_t background) {
  Image image(desktop.right - desktop.left, desktop.bottom - desktop.top, background);
  for (const Layer& layer : layers) {
    if (!layer.read) continue;
    const RECT& r = layer.rect;
    const long x0 = std::max(r.left, desktop.left), x1 = std::min(r.right, desktop.right);
    const long y0 = std::max(r.top, desktop.top), y1 = std::min(r.bottom, desktop.bottom);
    // Also skips layers wholly outside the desktop, where clipping leaves the start at or beyond
    // the end.
    if (x0 >= x1 || y0 >= y1) continue;
    layer.read([&](const uint8_t* bits, int pitch) {
      for (long y = y0; y < y1; ++y) {
        // bits begins at the layer's own corner, so offsets count from there: a layer at x = -100
        // on a desktop starting at 0 is read from its pixel 100. The pitch is in bytes and is
        // applied before the cast to pixels.
        const auto* src = reinterpret_cast<const uint32_t*>(bits + size_t(y - r.top) * size_t(pitch)) + (x0 - r.left);
        uint32_t* dst = &image.At(int(x0 - desktop.left), int(y - desktop.top));
        if (layer.overlay) {
          // The top byte is a marker and not a blend factor: 0x01FF0000 paints full red, while
          // 0x00FF0000 leaves what lies below.
          for (long x = x0; x < x1; ++x, ++dst, ++src)
            if (*src >> 24) *dst = *src & 0x00FFFFFFu;
        } else {
          // The unused top byte may hold anything in a window surface. Clearing it keeps the image
          // in the form 0x00RRGGBB.
          for (long x = x0; x < x1; ++x) *dst++ = *src++ & 0x00FFFFFFu;
        }
      }
    });
  }
  return image;
}

}  // namespace qor::display
