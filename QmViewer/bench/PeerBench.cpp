// The viewer among other processes, each in a private bus and class store:
//   - the start's single-instance check with no viewer running and 60
//     top-level windows in three other processes;
//   - a client's LoadStudyWithPrivateID on a running viewer (it only posts),
//     by dispatch id from this process, on a study that is already open
//     (argument 1), beside GetCurrentStudyPrivateID (argument 3), whose work
//     in the viewer is nothing: the cost of a call across the bus.
// Run it on one core: taskset -c 0 build/bench/qmviewer_peer_bench
#include "QmViewerApp.h"
#include "QorQmViewer.h"

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ProgramFolder() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

// A private runtime folder and class store, set before the first window.
const std::string& Scratch() {
  static const std::string folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "qmpeerbench-XXXXXX").string();
    if (!::mkdtemp(path.data())) return std::string();
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    ::setenv("QOR_SETTINGS_DIR", path.c_str(), 1);
    ::setenv("QOR_DISPLAY", "headless", 1);
    return path;
  }();
  return folder;
}

template <typename F>
bool WaitFor(F check) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int CountWindows() {
  int n = 0;
  ::EnumWindows([](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p), TRUE; }, reinterpret_cast<LPARAM>(&n));
  return n;
}

void Stop(std::vector<HANDLE>& processes) {
  for (HANDLE process : processes) {
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
  }
  processes.clear();
}

void CheckSingleInstanceBench(benchmark::State& state) {
  if (Scratch().empty()) return state.SkipWithError("no scratch folder");
  std::vector<HANDLE> peers;
  for (int i = 0; i < 3; i++)
    peers.push_back(qor::kernel::StartProcess({ProgramFolder() + "/QmViewerPeer", "windows", "20"}, nullptr, nullptr));
  if (!WaitFor([] { return CountWindows() >= 60; })) {
    Stop(peers);
    return state.SkipWithError("the peers' windows did not come up");
  }
  CQmViewerApp app;
  for (auto _ : state) benchmark::DoNotOptimize(app.CheckSingleInstance());
  Stop(peers);
}
BENCHMARK(CheckSingleInstanceBench)->Unit(benchmark::kMillisecond)->UseRealTime();

HRESULT LoadStudy(IDispatch* viewer, LONG id, const char* url) {
  VARIANT args[4];
  for (VARIANT& v : args) VariantInit(&v);
  args[3].vt = VT_I4;  // the arguments last first
  args[3].lVal = id;
  args[2].vt = VT_BSTR;
  args[2].bstrVal = SysAllocString(url);
  args[1].vt = VT_BSTR;
  args[0].vt = VT_BSTR;
  DISPPARAMS params{args, nullptr, 4, 0};
  const HRESULT hr = viewer->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  VariantClear(&args[2]);
  return hr;
}

// The running viewer of the call benchmarks, started once from a small disc
// with the study open; ended when the program ends.
struct SViewer {
  std::string strDisc;
  HANDLE hProcess = nullptr;
  IDispatch* pObject = nullptr;
};

SViewer* RunningViewer() {
  static SViewer* s_pViewer = [] {
    auto* pViewer = new SViewer;
    if (Scratch().empty()) return pViewer;
    pViewer->strDisc = Scratch() + "/disc";
    const std::string command = ProgramFolder() + "/MakeSampleDisc --output '" + pViewer->strDisc +
                                "' --size small --force --programs '" + ProgramFolder() + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return pViewer;
    ::mkdir((Scratch() + "/tmp").c_str(), 0700);
    ::setenv("TMPDIR", (Scratch() + "/tmp").c_str(), 1);
    pViewer->hProcess = qor::kernel::StartProcess({pViewer->strDisc + "/Viewer/Lumiscope", "/Tarsel"},
                                                  (pViewer->strDisc + "/Viewer").c_str(), nullptr);
    CoInitialize(nullptr);
    WaitFor([&] {
      return ::FindWindow(nullptr, "Kavo Tarsel - Advanced Viewer") &&
             CoCreateInstance(CLSID_QorQmViewer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&pViewer->pObject)) == S_OK;
    });
    if (pViewer->pObject) LoadStudy(pViewer->pObject, 1001, pViewer->strDisc.c_str());
    std::atexit([] {
      SViewer* p = RunningViewer();
      if (p->pObject) p->pObject->Release();
      if (!p->hProcess) return;
      std::vector<HANDLE> processes{p->hProcess};
      Stop(processes);
    });
    return pViewer;
  }();
  return s_pViewer;
}

// Dispatch id 1 (the study request) or 3 (the current study, which does no
// work in the viewer: the cost of a call across the bus).
void ViewerCallBench(benchmark::State& state) {
  SViewer* pViewer = RunningViewer();
  if (!pViewer->pObject) return state.SkipWithError("no viewer");
  for (auto _ : state) {
    // The viewer finishes the previous request's work first: a call that
    // arrives while its main thread works waits for it.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    state.ResumeTiming();
    HRESULT hr = S_OK;
    if (state.range(0) == 1) {
      hr = LoadStudy(pViewer->pObject, 1001, pViewer->strDisc.c_str());
    } else {
      VARIANT result;
      VariantInit(&result);
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      hr = pViewer->pObject->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    }
    if (hr != S_OK) state.SkipWithError("call failed");
  }
}
BENCHMARK(ViewerCallBench)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
