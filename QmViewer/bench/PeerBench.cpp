// The viewer among other processes, each in a private bus and class store:
//   - the start's single-instance check with no viewer running and 60
//     top-level windows in three other processes;
//   - a client's LoadStudyWithPrivateID on a running viewer (it only posts),
//     by dispatch id from this process, on a study that is already open.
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
BENCHMARK(CheckSingleInstanceBench)->Unit(benchmark::kMillisecond);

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

void LoadStudyCallBench(benchmark::State& state) {
  if (Scratch().empty()) return state.SkipWithError("no scratch folder");
  const std::string disc = Scratch() + "/disc";
  const std::string command = ProgramFolder() + "/MakeSampleDisc --output '" + disc + "' --size small --force --programs '" +
                              ProgramFolder() + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return state.SkipWithError("no sample disc");
  ::mkdir((Scratch() + "/tmp").c_str(), 0700);
  ::setenv("TMPDIR", (Scratch() + "/tmp").c_str(), 1);
  std::vector<HANDLE> viewer{
      qor::kernel::StartProcess({disc + "/Viewer/Lumiscope", "/Tarsel"}, (disc + "/Viewer").c_str(), nullptr)};
  CoInitialize(nullptr);
  IDispatch* object = nullptr;
  WaitFor([&] {
    return ::FindWindow(nullptr, "Kavo Tarsel - Advanced Viewer") &&
           CoCreateInstance(CLSID_QorQmViewer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(&object)) == S_OK;
  });
  if (!object) {
    Stop(viewer);
    return state.SkipWithError("no viewer");
  }
  LoadStudy(object, 1001, disc.c_str());
  for (auto _ : state)
    if (LoadStudy(object, 1001, disc.c_str()) != S_OK) state.SkipWithError("call failed");
  object->Release();
  Stop(viewer);
}
BENCHMARK(LoadStudyCallBench)->Unit(benchmark::kMillisecond);

}  // namespace
