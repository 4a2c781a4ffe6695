// The viewer started as the disc starts it, on the full sample disc: the
// program is spawned from the disc's Viewer folder, found over the bus and
// asked for the CT study (1001). Measured from the spawn: the CT's first
// slice on the screen (the screen polled until the middle of the viewer's
// monitor shows a CT picture's many greys) and the end of the study's load
// (WM_ISSTUDYLOADING answering 0). On its own Xvfb of two monitors, the
// pointer in the corner of the right one (the viewer opens there), and on the
// headless display, where only the load's end is seen from outside. Needs the `programs` target; run on an idle machine:
//   build/bench/qmviewer_launch_bench
#include "desktop/tests/BusFixture.h"
#include "display/tests/x11/Xvfb.h"

#include "desktop/Desktop.h"

#include "kernel/Process.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "Kavo Tarsel - Advanced Viewer";
constexpr UINT kOpenStudy = WM_USER + 106;
constexpr UINT kIsStudyLoading = WM_USER + 32;

std::string ProgramFolder() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

// The full disc with the programs linked in, written once per run.
const std::string& DiscViewerFolder() {
  static const std::string folder = [] {
    qor::desktop::Start();  // this process looks the viewer up on the bus
    const std::string disc = qor::test::BusTempFolder() + "/disc";
    const std::string make = ProgramFolder() + "/MakeSampleDisc --output " + disc + " --size full --force --programs " +
                             ProgramFolder() + " > /dev/null";
    return std::system(make.c_str()) == 0 ? disc + "/Viewer" : std::string();
  }();
  return folder;
}

// Distinct greys in the square of half side 150 around (cx, cy) of the
// X screen.
int ScreenGreys(Display* pDisplay, int cx, int cy) {
  XImage* pImage = XGetImage(pDisplay, DefaultRootWindow(pDisplay), cx - 150, cy - 150, 300, 300, AllPlanes, ZPixmap);
  if (!pImage) return 0;
  std::set<unsigned long> greys;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const unsigned long p = XGetPixel(pImage, x, y) & 0xFFFFFF;
      if ((p >> 16) == ((p >> 8) & 0xFF) && (p & 0xFF) == (p >> 16)) greys.insert(p & 0xFF);
    }
  XDestroyImage(pImage);
  return int(greys.size());
}

// Polls until check() holds or 60 s pass.
template <typename F>
bool Poll(F check) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!check()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One launch: the spawn, the study request, the first slice (X only) and the
// load's end; the viewer is then closed.
void Launch(benchmark::State& state, Display* pScreen, const std::string& display, double& dFirst, double& dLoaded) {
  const std::string folder = DiscViewerFolder();
  if (display.empty()) {
    setenv("QOR_DISPLAY", "headless", 1);
  } else {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("QOR_DISPLAY");
  }
  const auto start = Clock::now();
  DWORD pid = 0;
  HANDLE process = qor::kernel::StartProcess({folder + "/Lumiscope", "/Tarsel"}, folder.c_str(), &pid);
  setenv("QOR_DISPLAY", "headless", 1);
  unsetenv("DISPLAY");
  HWND viewer = nullptr;
  if (!process || !Poll([&] { return (viewer = FindWindow(nullptr, kCaption)) != nullptr; })) {
    state.SkipWithError("the viewer did not start");
  } else {
    SendMessage(viewer, kOpenStudy, 1001, 0);
    // The viewer opens on the pointer's monitor, the right one.
    if (pScreen && !Poll([&] { return ScreenGreys(pScreen, 1440, 540) >= 32; }))
      state.SkipWithError("no CT slice on the screen");
    dFirst = Since(start);
    if (!Poll([&] { return SendMessage(viewer, kIsStudyLoading, 0, 0) == 0; })) state.SkipWithError("no load end");
    dLoaded = Since(start);
    PostMessage(viewer, WM_CLOSE, 0, 0);
  }
  if (process) {
    if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 9);
    CloseHandle(process);
  }
}

void Report(benchmark::State& state, double dFirst, double dLoaded, bool bScreen) {
  const double n = double(state.iterations());
  if (bScreen) state.counters["first_slice_ms"] = benchmark::Counter(dFirst * 1000 / n);
  state.counters["study_loaded_ms"] = benchmark::Counter(dLoaded * 1000 / n);
}

void ViewerLaunchX11(benchmark::State& state) {
  qor::test::BusTempFolder();
  if (DiscViewerFolder().empty()) return state.SkipWithError("no sample disc");
  Xvfb xvfb;
  if (!xvfb.Dpy()) return state.SkipWithError("no Xvfb");
  // The pointer in the right monitor's corner.
  XWarpPointer(xvfb.Dpy(), None, DefaultRootWindow(xvfb.Dpy()), 0, 0, 0, 0, 1915, 1075);
  XSync(xvfb.Dpy(), False);
  double dFirst = 0, dLoaded = 0;
  for (auto _ : state) {
    double dRunFirst = 0, dRunLoaded = 0;
    Launch(state, xvfb.Dpy(), xvfb.Name(), dRunFirst, dRunLoaded);
    state.SetIterationTime(dRunLoaded);
    dFirst += dRunFirst;
    dLoaded += dRunLoaded;
  }
  Report(state, dFirst, dLoaded, true);
}
BENCHMARK(ViewerLaunchX11)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void ViewerLaunchHeadless(benchmark::State& state) {
  qor::test::BusTempFolder();
  if (DiscViewerFolder().empty()) return state.SkipWithError("no sample disc");
  double dFirst = 0, dLoaded = 0;
  for (auto _ : state) {
    double dRunFirst = 0, dRunLoaded = 0;
    Launch(state, nullptr, "", dRunFirst, dRunLoaded);
    state.SetIterationTime(dRunLoaded);
    dLoaded += dRunLoaded;
  }
  Report(state, dFirst, dLoaded, false);
}
BENCHMARK(ViewerLaunchHeadless)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
