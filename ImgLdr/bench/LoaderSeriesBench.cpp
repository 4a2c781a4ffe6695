// A series of 300 CT slices (512 x 512, 16 bits, written with GDCM, native
// and JPEG lossless) through the loader plug-in into a study, on every core.
// Reported with it, from the same run: the reference of the load, the same
// files opened and decoded by Tagmill on 8 threads with every block kept,
// measured in every iteration right after the load (its wall time, its CPU
// time and the load's ratios to both); the load's resident memory growth
// per pixel byte; Tagmill's open + information + decode of one slice on one
// core; and for the native series the time to read the files and copy their
// pixels once.
#include "FxStudy.h"
#include "GLLoadData.h"
#include "LdPACSParent.h"
#include "LdStudyEnd.h"
#include "LoaderBenchSupport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace loaderbench;

// Reading every file (from the page cache) and copying its pixels once.
double ReadAndCopyMilliseconds(const std::vector<std::string>& files) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> data, copy(size_t(kSide) * kSide * 2);
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const size_t n = std::min(copy.size(), data.size());
    std::memcpy(copy.data(), data.data() + (data.size() - n), n);
    benchmark::DoNotOptimize(copy.data());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void LoaderSeriesBench(benchmark::State& state, gdcm::TransferSyntax::TSType syntax) {
  const std::vector<std::string>& files = Series(syntax);
  const double dSlice = SliceMilliseconds(files[kSlices / 2]);
  std::unique_ptr<CGLLoader> pLoader(CreateDataLoader("server", "Polyscope", nullptr));
  constexpr int kReferenceThreads = 8;
  Measure load, reference;
  double dResidentGrowth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    ::malloc_trim(0);
    const double dResidentBefore = ResidentBytes();
    const double dCpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    auto* pStudy = new CFxStudy();
    pStudy->Attach();
    for (const std::string& file : files) pLoader->LoadImageA(file.c_str(), pStudy, 1, LD_FLAG_STUDY_IMAGE);
    pLoader->Attach(new CLdStudyEnd(pStudy, 1), TRUE);
    auto* pDone = new CGLLoadItem();
    pLoader->Execute(pDone, TRUE, INFINITE);
    delete pDone;
    if (pStudy->GetSize() != kSlices) state.SkipWithError("not every slice reached the study");
    state.PauseTiming();
    load.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    load.cpuSeconds += ProcessCpuSeconds() - dCpu;
    dResidentGrowth += ResidentBytes() - dResidentBefore;
    pStudy->Release();
    const Measure one = DecodeAllKept(files, kReferenceThreads);
    reference.ms += one.ms;
    reference.cpuSeconds += one.cpuSeconds;
    state.ResumeTiming();
  }
  pLoader->Terminate();
  const double dIterations = double(std::max<int64_t>(1, state.iterations()));
  state.counters["ref_a_ms"] = reference.ms / dIterations;
  state.counters["load_per_ref_a"] = load.ms / std::max(1e-9, reference.ms);
  state.counters["cpu_s"] = load.cpuSeconds / dIterations;
  state.counters["ref_a_cpu_s"] = reference.cpuSeconds / dIterations;
  state.counters["cpu_per_ref_a"] = load.cpuSeconds / std::max(1e-9, reference.cpuSeconds);
  state.counters["rss_growth_per_pixel_byte"] = dResidentGrowth / dIterations / (double(kSlices) * kSide * kSide * 2);
  const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
  state.counters["images_per_s"] = benchmark::Counter(kSlices, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["slice_ms_one_core"] = dSlice;
  state.counters["cores"] = nCores;
  state.counters["all_cores_bound_per_s"] = 1000.0 * nCores / dSlice;
  if (syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian)
    state.counters["read_copy_per_s"] = 1000.0 * kSlices / ReadAndCopyMilliseconds(files);
}

BENCHMARK_CAPTURE(LoaderSeriesBench, native, gdcm::TransferSyntax::ExplicitVRLittleEndian)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoaderSeriesBench, jpeg_lossless, gdcm::TransferSyntax::JPEGLosslessProcess14_1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
