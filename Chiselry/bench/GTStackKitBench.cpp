// The stack kit's side view on one core: one column of each of 300
// 512 x 512 16-bit slices copied into a 512 x 300 view.
#include "BenchSupport.h"
#include "GLCommand.h"
#include "GLSeries.h"
#include "GTStackKit.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SideView(benchmark::State& state) {
  bench::HeadlessDesktop desktop{"1280x1024", 1280, 1024};
  bench::ScopedConfig config;
  auto* pSeries = new CGLSeries;
  pSeries->Attach();
  for (int i = 0; i < 300; i++) pSeries->AddImage(bench::MakeSlice(i, 512, false));
  {
    CGTStackKit kit;
    int nMode = GL_CMD_STACK;
    kit.Attach(nMode, pSeries);
    for (auto _ : state) {
      kit.SetBuffer(nullptr);
      CGLBuffer* pView = kit.GetBuffer(0);
      if (!pView || pView->GetHeight() != 300) state.SkipWithError("no side view");
      benchmark::DoNotOptimize(pView);
    }
    kit.Release(nMode, nullptr);
  }
  pSeries->Release();
}
BENCHMARK(BM_SideView)->Unit(benchmark::kMicrosecond);

}  // namespace
