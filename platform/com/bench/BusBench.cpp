// Round trips to a child process: WM_COPYDATA and a dispatch call.
#include "com/Com.h"
#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Measures two kinds of round trip to one child process: a window message carrying a data block,
// and a method call on an object the child serves. The constructor points the environment at a
// fresh temporary folder, starts the child and polls for its window; the destructor ends the child
// and waits until it is gone. Both benchmarks obtain it through Child().
struct ChildServer {
  HANDLE process = nullptr;
  HWND window = nullptr;
  ChildServer() {
    char tmpl[] = "/tmp/qorbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QOR_SETTINGS_DIR", dir.c_str(), 1);
    DWORD pid = 0;
    process = qor::kernel::StartProcess({QOR_BENCH_CHILD, "serve", "bench"}, nullptr, &pid);
    // Gives up after 4000 waits of 5 ms, about 20 seconds.
    for (int i = 0; i < 4000 && !window; ++i) {
      window = FindWindow("QorBusChildWindow:bench", nullptr);
      if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~ChildServer() {
    TerminateProcess(process, 9);
    WaitForSingleObject(process, INFINITE);
  }
};

// The first call starts the child; later calls reuse it until program exit.
ChildServer& Child() {
  static ChildServer child;
  return child;
}

void BM_CopyDataRoundTrip(benchmark::State& state) {
  HWND hwnd = Child().window;
  std::string text = "StudyID=42\nSessionURL=http://host/session\n";
  COPYDATASTRUCT cds{1, DWORD(text.size()), text.data()};
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
}
BENCHMARK(BM_CopyDataRoundTrip);

void BM_DispatchCall(benchmark::State& state) {
  // Called for its effect: the child must be started before the class is activated.
  Child();
  CLSID clsid{};
  CLSIDFromProgID("QorTest.BusChild", &clsid);
  IDispatch* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)))) {
    state.SkipWithError("no server");
    return;
  }
  VARIANT args[4];
  for (auto& a : args) VariantInit(&a);
  // DISPPARAMS holds arguments last to first, so args[3] is the method's first argument and
  // args[0] its last.
  args[3].vt = VT_I4;
  args[3].lVal = 42;
  args[2].vt = args[1].vt = args[0].vt = VT_BSTR;
  args[2].bstrVal = SysAllocString("http://host/session");
  args[1].bstrVal = SysAllocString("session");
  args[0].bstrVal = SysAllocString("login");
  DISPPARAMS params{args, nullptr, 4, 0};
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    benchmark::DoNotOptimize(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  }
  // Frees the three strings, which every timed call reused.
  for (auto& a : args) VariantClear(&a);
  object->Release();
}
BENCHMARK(BM_DispatchCall);

}  // namespace
