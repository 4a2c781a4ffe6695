// Posting messages to a window of our own: on the headless back end and on
// the X11 back end under its own Xvfb with the pointer outside our windows,
// where the message's pointer position must not cost a round trip.
#include "ui/Message.h"
#include "ui/Window.h"

#include "display/Backend.h"

#include "../tests/x11/Xvfb.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kBatch = 64;  // posts per drain, well below the queue's limit

const char* PostClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "PostBenchPlain";
    return RegisterClass(&wc) != 0;
  }();
  return registered ? "PostBenchPlain" : nullptr;
}

void PostAndDrain(benchmark::State& state) {
  HWND hwnd = CreateWindowEx(0, PostClass(), "post", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) PostMessage(hwnd, WM_USER + 1, WPARAM(i), 0);
    while (PeekMessage(&msg, hwnd, WM_USER + 1, WM_USER + 1, PM_REMOVE)) {}
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  DestroyWindow(hwnd);
}

void BM_PostMessageHeadless(benchmark::State& state) {
  qor::display::SetBackend(qor::display::MakeHeadlessBackend());
  PostAndDrain(state);
}
BENCHMARK(BM_PostMessageHeadless)->Unit(benchmark::kMicrosecond);

void BM_PostMessageX11PointerOutside(benchmark::State& state) {
  static Xvfb xvfb;  // killed when the benchmarks end
  std::string error;
  auto backend = xvfb.Dpy() ? qor::display::MakeX11Backend(xvfb.Name().c_str(), error) : nullptr;
  if (!backend) {
    state.SkipWithError("no X11 back end under Xvfb");
    return;
  }
  // The pointer sits in the middle of the screen, away from the window at 0,0.
  XWarpPointer(xvfb.Dpy(), None, DefaultRootWindow(xvfb.Dpy()), 0, 0, 0, 0, 900, 700);
  XSync(xvfb.Dpy(), False);
  qor::display::SetBackend(std::move(backend));
  PostAndDrain(state);
  qor::display::SetBackend(qor::display::MakeHeadlessBackend());
}
BENCHMARK(BM_PostMessageX11PointerOutside)->Unit(benchmark::kMicrosecond);

}  // namespace
