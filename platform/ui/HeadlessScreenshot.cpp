// The desktop written to a PNG file while a program runs without a screen:
// with QOR_HEADLESS_SCREENSHOT=FILE on the headless back end, a thread
// composes the desktop every interval and, when it changed, writes it to a
// fresh file beside FILE that is then renamed over it, so that a reader
// always finds a whole picture. A desktop without a visible window is not
// written (it would only replace the last picture of a closing program).
// The thread starts with the first top-level window and stops with the last;
// when the last visible one goes, the desktop is written once more as it
// still shows it.
#include "ui/Headless.h"
#include "ui/Internal.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qor::ui::detail {
namespace {

class ScreenshotWriter {
 public:
  void Start() {
    if (m_running.load()) return;
    const char* file = std::getenv("QOR_HEADLESS_SCREENSHOT");
    if (!file || !*file || std::strcmp(qor::display::CurrentBackend().Name(), "headless") != 0) return;
    std::lock_guard<std::mutex> control(m_control);
    if (m_running.load()) return;
    {
      std::lock_guard<std::mutex> writing(m_writing);
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_path != file) m_haveLast = false;  // a new file gets its first picture
      m_path = file;
      m_stop = false;
    }
    static const bool stopAtExit = (std::atexit([] { Writer().Stop(); }), true);
    (void)stopAtExit;
    m_thread = std::thread([this] { Run(); });
    m_running = true;
  }

  // Ends the thread; the caller holds none of the window layer's locks.
  void Stop() {
    std::lock_guard<std::mutex> control(m_control);
    if (!m_running.load()) return;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_running = false;
  }

  bool Running() const { return m_running.load(); }
  // One pass: the desktop composed and, when it shows a window and changed, written.
  void WriteIfChanged() {
    std::lock_guard<std::mutex> writing(m_writing);
    std::string path;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      path = m_path;
    }
    ++m_composes;
    auto layers = DesktopLayers();
    if (layers.empty()) return;
    if (auto overlay = ScreenOverlay()) layers.push_back(std::move(*overlay));
    auto& backend = qor::display::CurrentBackend();
    backend.Present(layers);
    qor::display::Image desktop = backend.Desktop();
    if (m_haveLast && desktop.width == m_last.width && desktop.height == m_last.height &&
        desktop.pixels == m_last.pixels)
      return;
    if (!WriteBeside(desktop, path)) return;
    m_last = std::move(desktop);
    m_haveLast = true;
    ++m_writes;
  }
  void SetInterval(DWORD ms) { m_intervalMs = ms ? ms : 1; }
  HeadlessScreenshotCounts Counts() const { return {m_composes.load(), m_writes.load()}; }

  static ScreenshotWriter& Writer() {
    static ScreenshotWriter* writer = new ScreenshotWriter;  // lives to the end
    return *writer;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
      m_wake.wait_for(guard, std::chrono::milliseconds(m_intervalMs.load()), [&] { return m_stop; });
      if (m_stop) break;
      guard.unlock();
      WriteIfChanged();
      guard.lock();
    }
  }

  // A fresh file beside the target, renamed over it.
  bool WriteBeside(const qor::display::Image& image, const std::string& path) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    std::string error;
    bool ok = fd >= 0;
    if (ok) {
      close(fd);
      ok = qor::display::WritePng(image, temp, &error) && std::rename(temp.c_str(), path.c_str()) == 0;
      if (!ok) unlink(temp.c_str());
    }
    if (!ok && !m_reported) {
      m_reported = true;  // once: the next tries would only repeat it
      std::fprintf(stderr, "QOR_HEADLESS_SCREENSHOT: cannot write %s%s%s\n", path.c_str(), error.empty() ? "" : ": ",
                   error.c_str());
    }
    return ok;
  }

  std::mutex m_control;  // one start or stop at a time
  std::atomic<bool> m_running{false};
  std::thread m_thread;
  std::mutex m_lock;  // guards m_stop and m_path
  std::condition_variable m_wake;
  bool m_stop = false;
  std::string m_path;
  std::atomic<DWORD> m_intervalMs{100};
  std::mutex m_writing;  // the thread's passes and the last one; guards what follows
  qor::display::Image m_last;
  bool m_haveLast = false;
  bool m_reported = false;
  std::atomic<unsigned> m_composes{0};
  std::atomic<unsigned> m_writes{0};
};

}  // namespace

void StartHeadlessScreenshots() { ScreenshotWriter::Writer().Start(); }

void HeadlessScreenshotBeforeDestroy(HWND hwnd) {
  ScreenshotWriter& writer = ScreenshotWriter::Writer();
  if (!writer.Running()) return;
  bool shown = false, othersShown = false, others = false;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    const Window* w = Find(hwnd);
    if (!w || w->parent) return;
    shown = IsReallyVisible(w);
    for (HWND h : T().topLevels) {
      const Window* other = Find(h);
      if (h == hwnd || !other) continue;
      others = true;
      othersShown = othersShown || IsReallyVisible(other);
    }
  }
  if (shown && !othersShown) writer.WriteIfChanged();  // the last picture with a window in it
  if (!others) writer.Stop();
}

}  // namespace qor::ui::detail

namespace qor::ui {

void SetHeadlessScreenshotInterval(DWORD ms) { detail::ScreenshotWriter::Writer().SetInterval(ms); }

HeadlessScreenshotCounts GetHeadlessScreenshotCounts() { return detail::ScreenshotWriter::Writer().Counts(); }

}  // namespace qor::ui
