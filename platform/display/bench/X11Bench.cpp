// Presenting through the X11 back end under its own Xvfb: a window's pixels
// copied, put to the server and waited for.
#include "display/Backend.h"

#include "../tests/x11/Xvfb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// One back end with one window, and the full-size pixel buffer that its presents read from. The
// buffer is a member so that it outlives the callbacks that point into it.
struct Bench {
  std::unique_ptr<qor::display::Backend> backend;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1920 * 1080);

  explicit Bench(const Xvfb& xvfb, bool shm) {
    // The variable must be set before MakeX11Backend runs and is cleared right after, so one
    // benchmark's choice does not leak into the next.
    if (shm) unsetenv("QOR_X11_SHM");
    else setenv("QOR_X11_SHM", "0", 1);
    std::string error;
    backend = qor::display::MakeX11Backend(xvfb.Name().c_str(), error);
    unsetenv("QOR_X11_SHM");
    // Leaves backend null, which Run has to check before calling Present.
    if (!backend) return;
    // Spreads varied colours over the buffer and keeps the low 24 bits: i = 1 gives 0x9E3779B1,
    // masked to 0x3779B1.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    qor::display::WindowState state;
    state.id = 1;
    state.rect = RECT{0, 0, 1920, 1080};
    state.visible = true;
    state.title = "bench";
    backend->SyncWindow(state);
    // Finishes the window setup before the timed loop starts.
    backend->Sync();
  }

  void Present(const RECT& dirty) {
    // The id must be the one given to SyncWindow. The sink gets the whole buffer with a stride of
    // 7680 bytes, even when dirty is small.
    backend->SurfaceChanged(1, dirty, [this](const qor::display::Layer::PixelSink& sink) {
      sink(reinterpret_cast<const uint8_t*>(pixels.data()), 1920 * 4);
    });
  }
};

// Started on first use and shared by the benchmarks in this file, so server start-up is not
// repeated.
Xvfb& Server() {
  static Xvfb xvfb;  // killed when the benchmarks end
  return xvfb;
}

// Setup stays outside the timed loop. Throughput counts only the dirty area: a 256x256 update is
// 262144 bytes per iteration, the whole window 8294400.
void Run(benchmark::State& state, bool shm, RECT dirty) {
  if (!Server().Dpy()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  Bench bench(Server(), shm);
  if (!bench.backend) {
    state.SkipWithError("no X11 back end");
    return;
  }
  for (auto _ : state) bench.Present(dirty);
  state.SetBytesProcessed(int64_t(state.iterations()) * (dirty.right - dirty.left) * (dirty.bottom - dirty.top) * 4);
}

void BM_PresentWholeWindowShm(benchmark::State& s) { Run(s, true, RECT{0, 0, 1920, 1080}); }
void BM_PresentUpdate256Shm(benchmark::State& s) { Run(s, true, RECT{600, 400, 856, 656}); }
void BM_PresentWholeWindowPutImage(benchmark::State& s) { Run(s, false, RECT{0, 0, 1920, 1080}); }
void BM_PresentUpdate256PutImage(benchmark::State& s) { Run(s, false, RECT{600, 400, 856, 656}); }

BENCHMARK(BM_PresentWholeWindowShm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentUpdate256Shm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentWholeWindowPutImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentUpdate256PutImage)->Unit(benchmark::kMicrosecond);

}  // namespace
