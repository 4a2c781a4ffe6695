// Listing a CT file of the sample disc into the header window's full list,
// the open included.
#include "DICOMHeaderDlg.h"

#include "kernel/Process.h"
#include "kernel/Waitable.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A CT file of a small sample disc written for this run (empty when the
// writer is missing).
fs::path CtFile() {
  static const fs::path file = [] {
    char folder[] = "/tmp/headerbench-XXXXXX";
    const fs::path disc = fs::path(mkdtemp(folder)) / "disc";
    const std::string writer = (fs::path(QOR_BENCH_BIN_DIR) / "MakeSampleDisc").string();
    DWORD pid = 0;
    if (HANDLE h = qor::kernel::StartProcess({writer, "--output", disc.string(), "--size", "small"}, nullptr, &pid)) {
      WaitForSingleObject(h, 120000);
      CloseHandle(h);
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(disc / "CT1001", ignored))
      if (entry.path().extension() == ".dcm") return entry.path();
    return fs::path();
  }();
  return file;
}

void BM_HeaderListingOfACtFile(benchmark::State& state) {
  const fs::path file = CtFile();
  if (file.empty()) return state.SkipWithError("no sample disc");
  auto* dialog = new DICOMHeaderDlg(nullptr, nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(dialog->UpdateDialogContent(file.c_str()));
  state.counters["rows"] = dialog->m_lstAll.GetItemCount();
  delete dialog;
}
BENCHMARK(BM_HeaderListingOfACtFile)->Unit(benchmark::kMillisecond);

}  // namespace
