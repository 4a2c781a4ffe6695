// A request that reaches a loader whose queue has just run empty: the time
// from attaching it to its being done.
#include "GLLoadItem.h"
#include "GLLoader.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LoaderRequestAfterEmptyQueue(benchmark::State& state) {
  CGLLoader loader("bench");
  CGLLoadItem first;
  loader.Execute(&first, TRUE, 10000);  // the thread runs and its queue is empty
  for (auto _ : state) {
    auto* pItem = new CGLLoadItem;
    if (!loader.Execute(pItem, TRUE, 10000)) state.SkipWithError("the request was not done");
    state.PauseTiming();
    delete pItem;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoaderRequestAfterEmptyQueue)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
