// Writing the whole sample disc, full and small, on two threads (one task
// per file), as MakeSampleDisc does on a two-core machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SampleDisc/SdDiscWriter.h"

namespace fs = std::filesystem;

namespace {

void WriteDisc(benchmark::State& state, sampledisc::SdSize eSize) {
  std::string pattern = (fs::temp_directory_path() / "sampledisc-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string then holds the folder's real name.
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = pattern;
  sampledisc::SdOptions options;
  options.sOutput = (folder / "disc").string();
  options.eSize = eSize;
  options.bForce = true;
  options.nThreads = static_cast<unsigned>(state.range(0));
  // All iterations write to the same folder, so later ones find the disc of the one before.
  for (auto _ : state) {
    std::string sError;
    if (!sampledisc::SdWriteDisc(options, sError)) {
      state.SkipWithError(sError.c_str());
      break;
    }
  }
  std::error_code ec;
  // The error_code form does not throw when the folder cannot be removed.
  fs::remove_all(folder, ec);
}

void BM_FullDisc(benchmark::State& state) { WriteDisc(state, sampledisc::SdSize::Full); }
void BM_SmallDisc(benchmark::State& state) { WriteDisc(state, sampledisc::SdSize::Small); }

// Real time is measured because the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_FullDisc)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SmallDisc)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
