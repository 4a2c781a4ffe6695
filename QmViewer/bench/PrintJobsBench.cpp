// The print jobs window refreshing a list of 100 jobs held by the stand-in
// print server QorPrintSink (started for this program), sorted by status.
// Counters: the server calls a row costs at the first listing and at a
// later refresh (the sink's manifest lists every call), and a refresh as a
// multiple of one dispatch call to the sink, measured in the same run. Run it on one core:
//   taskset -c 0 build/bench/qmviewer_printjobs_bench
#include "PrintJobsDlg.h"
#include "PrintTool.h"
#include "QmViewerResources.h"

#include "framework/OleDispatch.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"
#include "kernel/Process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kJobs = 100;

std::string SinkProgram() {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  return (fs::path(std::string(self, size_t(n > 0 ? n : 0))).parent_path() / "../bin/QorPrintSink").string();
}

// A private runtime folder and settings store for this program, so that the
// sink's registration stays out of the user's own.
const fs::path& PrivateFolder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/qorbench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QOR_SETTINGS_DIR", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(PrivateFolder(), ignored);
    });
    return fs::path(dir);
  }();
  return folder;
}

// Serves this thread's waiting messages (the window's first listing).
void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// The calls the manifest lists, without those that ask for a list and its
// length (two a refresh, not a row's).
long RowCalls(const fs::path& manifest) {
  std::ifstream file(manifest);
  long calls = 0;
  for (std::string line; std::getline(file, line);)
    calls += line.rfind("GetJobList(", 0) != 0 && line.rfind("GetJobListCount(", 0) != 0;
  return calls;
}

void BM_PrintJobsRefresh(benchmark::State& state) {
  const fs::path folder = PrivateFolder();
  const fs::path config = folder / "printers.txt";
  std::ofstream(config) << "printer 1 | Bench | 1 | 8.5 | 11 | 300 | 0xFFFFFF | held\n";
  setenv("QOR_PRINT_SINK_CONFIG", config.c_str(), 1);
  setenv("QOR_PRINT_SINK_OUTPUT", (folder / "out").c_str(), 1);
  HANDLE reg = qor::kernel::StartProcess({SinkProgram()}, nullptr, nullptr);
  if (!reg) return state.SkipWithError("QorPrintSink cannot be started");
  WaitForSingleObject(reg, INFINITE);
  CloseHandle(reg);

  qor::kernel::MessageBoxScript boxes;
  CWinApp app("Print Jobs Bench");
  QmViewerResourceHandle();
  AfxOleInit();
  IPrintTool tool;
  COleException error;
  if (!tool.CreateDispatch("QOR.PrintTool", &error)) return state.SkipWithError("QOR.PrintTool is not served");
  // Jobs of a held printer stay open.
  std::vector<long> jobs;
  for (int i = 0; i < kJobs; i++) {
    jobs.push_back(tool.CreateJob(0, 1, 0, 1, ("Job " + std::to_string(i)).c_str(), "bench"));
    tool.SubmitJob(jobs.back());
  }
  SetPrintToolSource([&tool] { return &tool; });
  const fs::path manifest = folder / "out" / "manifest.txt";
  {
    // The first listing reads every row whole.
    const long callsBeforeOpening = RowCalls(manifest);
    CPrintJobsDlg dlg(0, "Bench", nullptr);
    dlg.Create(MAKEINTRESOURCE(IDD_PRINT_JOBS), nullptr);
    Pump();
    if (dlg.m_lcJobs.GetItemCount() != kJobs) state.SkipWithError("the window does not list every job");
    state.counters["first_calls_per_row"] = double(RowCalls(manifest) - callsBeforeOpening) / kJobs;
    // Every third job cancelled, so that the statuses differ; the window
    // lists finished jobs too.
    for (int i = 0; i < kJobs; i += 3) tool.CancelJob(jobs[size_t(i)]);
    dlg.CheckDlgButton(1178, BST_CHECKED);
    dlg.RefreshList();
    if (dlg.m_lcJobs.GetItemCount() != kJobs) state.SkipWithError("the window does not list every job");

    const long callsBefore = RowCalls(manifest);
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state) dlg.RefreshList();
    const double refreshNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - loopStart).count() /
        double(state.iterations());
    const long calls = RowCalls(manifest) - callsBefore;
    state.counters["refresh_calls_per_row"] = double(calls) / double(state.iterations()) / kJobs;

    // One dispatch call to the sink, timed here in the same run.
    constexpr int kCalls = 500;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; i++) benchmark::DoNotOptimize(tool.GetPrinterCount());
    const double callNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                          kCalls;
    state.counters["dispatch_call_ns"] = callNs;
    state.counters["refresh_in_calls"] = refreshNs / callNs;
    dlg.DestroyWindow();
  }
  SetPrintToolSource(nullptr);
  tool.ReleaseDispatch();
}
BENCHMARK(BM_PrintJobsRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
