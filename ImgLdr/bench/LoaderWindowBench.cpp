// The 300-slice CT series loaded as the viewer loads a study: the study has
// its record, so every grouped image posts to the application's main
// window, whose thread takes its messages while the load runs, and the
// request queues the files and the end marker from the loader thread as a
// study's does. On the X11 back end under an Xvfb of its own, with the pointer outside the window,
// and on the headless back end. Measured from the request: the first image
// in the study and the last image committed (the end marker done); with it,
// from the same iterations, the load's CPU time, its resident memory growth
// per pixel byte and its ratios to the reference (the same files decoded by
// Tagmill on 8 threads, every block kept). Run on an idle machine, e.g.
//   build/bench/fetchling_bench --benchmark_filter=Window
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLLoadData.h"
#include "LdPACSParent.h"
#include "LdPACSStudy.h"
#include "LoaderBenchSupport.h"

#include "display/Backend.h"
#include "display/tests/x11/Xvfb.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "kernel/Sync.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace loaderbench;
using Clock = std::chrono::steady_clock;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A study that notes when its first image arrived and signals the bench's
// event when told that its load ended.
class TimedStudy : public CFxStudy {
 public:
  explicit TimedStudy(HANDLE hDone) : m_hDone(hDone) {}
  void CheckNewImage() override {
    if (!m_firstImage && GetSize() > 0) m_firstImage = Clock::now();
    CFxStudy::CheckNewImage();
  }
  int Notify(int nCode, int nMode) override {
    const int nResult = CFxStudy::Notify(nCode, nMode);
    if (nCode == LD_FLAG_END_OF_STUDY) ::SetEvent(m_hDone);
    return nResult;
  }
  std::optional<Clock::time_point> m_firstImage;

 private:
  HANDLE m_hDone;
};

// The request of the series: on the loader thread it queues the files as a
// study request does (the first ones, then the rest behind the first image,
// then the end marker).
class SeriesRequest : public CGLLoadItem {
 public:
  SeriesRequest(CFxStudy* pStudy, const std::vector<std::string>& files) : m_pStudy(pStudy), m_files(files) {}
  int Process(CGLLoader* pLoader) override {
    std::vector<CLdStudyFile> arrFiles;
    for (const std::string& file : m_files) arrFiles.push_back({CString(file.c_str()), LD_FLAG_STUDY_IMAGE});
    QueueStudyFiles(pLoader, m_pStudy, std::move(arrFiles), 1);
    delete this;
    return 1;
  }

 private:
  CFxStudy* m_pStudy;
  const std::vector<std::string>& m_files;
};

// The application's main window on this thread, visible in the top left
// corner of the screen; it answers every message at once.
class MainWindow {
 public:
  MainWindow() {
    static const bool s_bRegistered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = "LoaderWindowBenchMain";
      return RegisterClass(&wc) != 0;
    }();
    (void)s_bRegistered;
    m_wnd.m_hWnd = CreateWindowEx(0, "LoaderWindowBenchMain", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    m_app.m_pMainWnd = &m_wnd;
    Pump();
  }
  ~MainWindow() {
    Pump();
    m_app.m_pMainWnd = nullptr;
    ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // Takes messages until the event is signalled.
  void PumpUntil(HANDLE hEvent) {
    while (MsgWaitForMultipleObjects(1, &hEvent, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) Pump();
    Pump();
  }

 private:
  CWinApp m_app;
  CWnd m_wnd;
};

struct Totals {
  Measure load, reference;
  double dFirstImageMs = 0.0;
  double dResidentGrowth = 0.0;
};

// One load of the series into a new study with its record, the main
// window's thread taking messages until the end marker is done.
void LoadOnce(benchmark::State& state, CGLLoader& loader, MainWindow& window, const std::vector<std::string>& files,
              Totals& totals) {
  state.PauseTiming();
  ::malloc_trim(0);
  const double dResidentBefore = ResidentBytes();
  HANDLE hDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  const double dCpu = ProcessCpuSeconds();
  const auto start = Clock::now();
  state.ResumeTiming();
  auto* pStudy = new TimedStudy(hDone);
  pStudy->Attach();
  auto* pInfo = new CFxStudyInfo;
  pInfo->SetFormalID(1001);
  pStudy->SetInfo(pInfo);
  loader.Attach(new SeriesRequest(pStudy, files), TRUE);
  window.PumpUntil(hDone);
  state.PauseTiming();
  const auto end = Clock::now();
  totals.load.ms += MillisecondsBetween(start, end);
  totals.load.cpuSeconds += ProcessCpuSeconds() - dCpu;
  totals.dResidentGrowth += ResidentBytes() - dResidentBefore;
  totals.dFirstImageMs += MillisecondsBetween(start, pStudy->m_firstImage.value_or(end));
  if (pStudy->GetSize() != int(files.size())) state.SkipWithError("not every slice reached the study");
  CloseHandle(hDone);
  pStudy->Release();
  window.Pump();
  const Measure one = DecodeAllKept(files, 8);
  totals.reference.ms += one.ms;
  totals.reference.cpuSeconds += one.cpuSeconds;
  state.ResumeTiming();
}

void Report(benchmark::State& state, const Totals& totals) {
  const double dIterations = double(std::max<int64_t>(1, state.iterations()));
  state.counters["first_image_ms"] = totals.dFirstImageMs / dIterations;
  state.counters["ref_a_ms"] = totals.reference.ms / dIterations;
  state.counters["load_per_ref_a"] = totals.load.ms / std::max(1e-9, totals.reference.ms);
  state.counters["cpu_s"] = totals.load.cpuSeconds / dIterations;
  state.counters["cpu_per_ref_a"] = totals.load.cpuSeconds / std::max(1e-9, totals.reference.cpuSeconds);
  state.counters["rss_growth_per_pixel_byte"] =
      totals.dResidentGrowth / dIterations / (double(kSlices) * kSide * kSide * 2);
}

void RunLoads(benchmark::State& state) {
  const std::vector<std::string>& files = Series(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  MainWindow window;
  CGLLoader* pLoader = CreateDataLoader("server", "Polyscope", nullptr);
  CGLGlobal::Get()->AddLoader(pLoader);  // the study saves its series through it
  Totals totals;
  for (auto _ : state) LoadOnce(state, *pLoader, window, files, totals);
  CGLGlobal::Get()->Close();  // stops and deletes the loader
  Report(state, totals);
}

void LoaderWindowBench_Headless(benchmark::State& state) {
  qor::display::SetBackend(qor::display::MakeHeadlessBackend());
  RunLoads(state);
}
BENCHMARK(LoaderWindowBench_Headless)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoaderWindowBench_X11PointerOutside(benchmark::State& state) {
  static Xvfb xvfb;  // killed when the benchmarks end
  std::string error;
  auto backend = xvfb.Dpy() ? qor::display::MakeX11Backend(xvfb.Name().c_str(), error) : nullptr;
  if (!backend) {
    state.SkipWithError("no X11 back end under Xvfb");
    return;
  }
  // On the right monitor, away from the window in the top left corner.
  XWarpPointer(xvfb.Dpy(), None, DefaultRootWindow(xvfb.Dpy()), 0, 0, 0, 0, 1500, 700);
  XSync(xvfb.Dpy(), False);
  qor::display::SetBackend(std::move(backend));
  RunLoads(state);
  qor::display::SetBackend(qor::display::MakeHeadlessBackend());
}
BENCHMARK(LoaderWindowBench_X11PointerOutside)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
