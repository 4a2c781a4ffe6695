// The report commands against the report stand-in, in this process: the
// first command (the tool's creation by temporary self-registration, two
// writes of the settings store, then placement and ViewReport) and the later
// View Report commands (placement and ViewReport on the tool held). The
// stand-in is linked into the benchmark's program folder as Verdicta.so; the
// settings store and runtime folder are private to the run.
//   taskset -c 0 build/bench/qmviewer_report_bench
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmViewerApp.h"
#include "StandInState.h"

#include "GLConfig.h"
#include "kernel/Module.h"
#include "kernel/Thread.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The viewer's main window over a private store, with the stand-in in the
// program folder; made once for the process (the tool is created once).
struct Viewer {
  Viewer() {
    std::string scratch = (fs::temp_directory_path() / "qmreportbench-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return;
    m_scratch = scratch;
    ::mkdir((scratch + "/run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    ::setenv("QOR_SETTINGS_DIR", (scratch + "/settings").c_str(), 1);
    ::setenv("QOR_DISPLAY", "headless", 1);
    const fs::path folder = qor::kernel::ProgramFolder();
    std::error_code error;
    fs::remove(folder / "Verdicta.so", error);
    fs::create_hard_link(folder.parent_path() / "bin" / "QmReportStandIn.so", folder / "Verdicta.so", error);
    if (error) return;
    g_nDiscMode = 1;  // no inbox is started
    CGLConfig::Set(&m_config);
    m_app.m_nThreadID = ::GetCurrentThreadId();
    m_pFrame = std::make_unique<CMainFrame>();
    if (!m_pFrame->Create()) return;
    m_app.m_pMainWnd = m_pFrame.get();
    HMODULE hStandIn = ::LoadLibrary("Verdicta");
    auto pfnState = hStandIn ? reinterpret_cast<standin::StateFunction>(
                                   reinterpret_cast<void*>(::GetProcAddress(hStandIn, "QmStandInState")))
                             : nullptr;
    m_pState = pfnState ? pfnState() : nullptr;
  }
  ~Viewer() {
    m_app.m_pMainWnd = nullptr;
    m_pFrame.reset();
    std::error_code ignored;
    if (!m_scratch.empty()) fs::remove_all(m_scratch, ignored);
  }
  bool Ready() const { return m_pFrame && m_pState; }

  std::string m_scratch;
  CQmConfig m_config;
  CWinApp m_app{"QmViewer"};
  std::unique_ptr<CMainFrame> m_pFrame;
  standin::State* m_pState = nullptr;
};

Viewer& TheViewer() {
  static Viewer viewer;
  return viewer;
}

void BM_FirstReportCommand(benchmark::State& state) {
  Viewer& viewer = TheViewer();
  if (!viewer.Ready()) return state.SkipWithError("no viewer with the report stand-in");
  for (auto _ : state) benchmark::DoNotOptimize(viewer.m_pFrame->SendMessage(WM_SHOWREPORT, 1001, 0));
  if (viewer.m_pState->calls.empty() || viewer.m_pState->calls.front() != "DllRegisterServer")
    state.SkipWithError("the tool was not created by this command");
}
BENCHMARK(BM_FirstReportCommand)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LaterViewReport(benchmark::State& state) {
  Viewer& viewer = TheViewer();
  if (!viewer.Ready() || !viewer.m_pFrame->m_spReportTool) return state.SkipWithError("no report tool held");
  for (auto _ : state) {
    benchmark::DoNotOptimize(viewer.m_pFrame->SendMessage(WM_SHOWREPORT, 1001, 0));
    viewer.m_pState->calls.clear();
  }
}
BENCHMARK(BM_LaterViewReport)->Unit(benchmark::kMicrosecond);

}  // namespace
