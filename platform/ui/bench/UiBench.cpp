// Speed of drawing on a window whose many children it clips away: the
// clip region is kept with the window's DC, not rebuilt per call.
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/Window.h"

#include "gdi/Gdi.h"

#include <benchmark/benchmark.h>

namespace {

const char* BenchClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "UiBenchPlain";
    return RegisterClass(&wc) != 0;
  }();
  return registered ? "UiBenchPlain" : nullptr;
}

void BM_OnePixelFillOnAParentClippingItsChildren(benchmark::State& state) {
  const int children = int(state.range(0));
  HWND top = CreateWindowEx(0, BenchClass(), "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1200, 900, nullptr,
                            nullptr, nullptr, nullptr);
  for (int i = 0; i < children; ++i)
    CreateWindowEx(0, BenchClass(), "child", WS_CHILD | WS_VISIBLE, 10 + (i % 15) * 78, 10 + (i / 15) * 58, 70, 50, top,
                   nullptr, nullptr, nullptr);
  HDC dc = GetDC(top);
  RECT one{5, 5, 6, 6};
  HBRUSH brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (auto _ : state) FillRect(dc, &one, brush);
  ReleaseDC(top, dc);
  DestroyWindow(top);
}
BENCHMARK(BM_OnePixelFillOnAParentClippingItsChildren)->Arg(60)->Arg(150);

}  // namespace
