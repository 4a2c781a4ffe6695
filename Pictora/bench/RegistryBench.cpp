// Speed of the data registry's slot reuse: closing a large study frees many
// thousands of slots and loading the next one registers as many objects
// again, each into a freed slot.
#include "GLData.h"
#include "GLGlobal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_RegistryRefillsFreedSlots(benchmark::State& state) {
  CGLGlobal::Get()->Init();
  const int nCount = static_cast<int>(state.range(0));
  std::vector<CGLData*> arrObjects;
  auto registerOne = [&] {
    auto* pData = new CGLData;
    pData->Attach(nullptr);
    pData->Register(INFINITE);
    arrObjects.push_back(pData);
  };
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < nCount; i++) registerOne();
    // The study closes: every other object goes, leaving its slot free.
    for (int i = 0; i < nCount; i += 2) {
      arrObjects[i]->Release(nullptr);
      arrObjects[i] = nullptr;
    }
    state.ResumeTiming();
    for (int i = 0; i < nCount; i += 2) registerOne();
    state.PauseTiming();
    for (CGLData* pData : arrObjects)
      if (pData) pData->Release(nullptr);
    arrObjects.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (nCount / 2));
  CGLGlobal::Get()->Close();
}
BENCHMARK(BM_RegistryRefillsFreedSlots)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
