// The cost of an open floating tool bar that nobody touches: the CPU time of
// its thread per second of wall time while the palette waits for input.
#include "BenchSupport.h"
#include "GLConfig.h"
#include "GLToolBar.h"

#include "ui/Message.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using BenchConfig = bench::ScopedConfig;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Arg: how long the palette stays open (ms); another thread then tells the
// bar that the application lost the activation, which ends it.
void BM_IdlePalette(benchmark::State& state) {
  ::setenv("QOR_DISPLAY", "headless", 0);
  BenchConfig config;
  double dCpu = 0.0, dWall = 0.0;
  for (auto _ : state) {
    CGLToolBar bar;
    bar.Create(CPoint(0, 0), 0, nullptr);
    bar.SetColCount(5);
    for (int nCommand : {0x30000, 0x10000, 0x60000, 0x40000, 0xA0000}) bar.AddItem(nCommand, 1, 3200);
    HWND hBar = bar.m_hWnd;
    std::thread closer([hBar, &state] {
      std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
      ::PostMessage(hBar, WM_ACTIVATEAPP, FALSE, 0);
    });
    const double dCpu0 = ThreadCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    int nCommand = 0;
    UINT nFlags = 0;
    bar.Show(nCommand, CPoint(400, 300), nFlags);
    dCpu += ThreadCpuSeconds() - dCpu0;
    dWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    closer.join();
  }
  state.counters["cpu_percent_of_wall"] = dWall > 0 ? 100.0 * dCpu / dWall : 0.0;
}
BENCHMARK(BM_IdlePalette)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
