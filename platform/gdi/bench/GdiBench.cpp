// Speed of the blits the image cells depend on, and of a line of text.
#include "gdi/Gdi.h"
#include "gdi/Surface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1024;

struct Fixture {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = nullptr;
  HGDIOBJ old = nullptr;
  std::vector<BYTE> info = std::vector<BYTE>(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  std::vector<BYTE> pixels = std::vector<BYTE>(size_t(kSide) * kSide);

  explicit Fixture(int targetSide) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = targetSide;
    bi.bmiHeader.biHeight = -targetSide;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    target = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, target);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = kSide;
    h->biHeight = -kSide;
    h->biPlanes = 1;
    h->biBitCount = 8;
    auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 7);
  }
  ~Fixture() {
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
  }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

void BM_StretchDIBits8To32OneToOne(benchmark::State& state) {
  Fixture f(kSide);
  for (auto _ : state)
    StretchDIBits(f.dc, 0, 0, kSide, kSide, 0, 0, kSide, kSide, f.pixels.data(), f.Info(), DIB_RGB_COLORS, SRCCOPY);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_StretchDIBits8To32OneToOne);

void BM_StretchDIBits8To32Double(benchmark::State& state) {
  Fixture f(2 * kSide);
  for (auto _ : state)
    StretchDIBits(f.dc, 0, 0, 2 * kSide, 2 * kSide, 0, 0, kSide, kSide, f.pixels.data(), f.Info(), DIB_RGB_COLORS,
                  SRCCOPY);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 16);
}
BENCHMARK(BM_StretchDIBits8To32Double);

// The yardstick for the 1:1 blit: copying the destination's bytes.
void BM_PlainCopyOfDestinationBytes(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kSide) * kSide, 1), b(size_t(kSide) * kSide);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_PlainCopyOfDestinationBytes);

// Four windows of 1030 x 1030: the surfaces that four drawing threads blit a
// 1024 x 1024 8-bit picture onto at once. Layout 0: each has a surface of its
// own; 1: they are the quadrants of one 2060 x 2060 surface, as engine
// windows in one top-level window are (two windows share every row); 2: they
// are stacked in one 1030 x 4120 surface (each row belongs to one window).
struct FourWindows {
  static constexpr int kWindow = 1030;
  std::shared_ptr<qor::gdi::SurfaceView> views[4];

  explicit FourWindows(int layout) {
    std::shared_ptr<qor::gdi::Surface> one;
    if (layout == 1) one = std::make_shared<qor::gdi::Surface>(2 * kWindow, 2 * kWindow);
    if (layout == 2) one = std::make_shared<qor::gdi::Surface>(kWindow, 4 * kWindow);
    for (int i = 0; i < 4; ++i) {
      auto surface = one ? one : std::make_shared<qor::gdi::Surface>(kWindow, kWindow);
      POINT origin{0, 0};
      if (layout == 1) origin = POINT{(i % 2) * kWindow, (i / 2) * kWindow};
      if (layout == 2) origin = POINT{0, i * kWindow};
      views[i] = std::make_shared<qor::gdi::SurfaceView>(surface);
      views[i]->Set(surface, origin, {RECT{origin.x, origin.y, origin.x + kWindow, origin.y + kWindow}});
    }
  }
};

// Threads 1 or 4, each blitting into its own window of the layout given as
// the argument. Time and CPU of each thread's blit: with four threads on one
// surface it should cost about what it does on separate ones.
void BM_BlitsIntoWindowsOfOneSurface(benchmark::State& state) {
  static FourWindows* windows[3] = {new FourWindows(0), new FourWindows(1), new FourWindows(2)};  // kept to the end
  static const Fixture* source = new Fixture(1);
  FourWindows& four = *windows[state.range(0)];
  HDC dc = qor::gdi::CreateViewDC(four.views[state.thread_index()]);
  for (auto _ : state)
    StretchDIBits(dc, 3, 3, kSide, kSide, 0, 0, kSide, kSide, source->pixels.data(), source->Info(), DIB_RGB_COLORS,
                  SRCCOPY);
  DeleteDC(dc);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_BlitsIntoWindowsOfOneSurface)->Arg(0)->Arg(1)->Arg(2)->Threads(1)->Threads(4)->UseRealTime();

void BM_TextOutLine(benchmark::State& state) {
  Fixture f(512);
  HFONT font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ oldFont = SelectObject(f.dc, font);
  SetBkMode(f.dc, TRANSPARENT);
  const char* line = "Series 3 of 12, Slice 45 Axial";  // 30 characters
  for (auto _ : state) TextOut(f.dc, 10, 10, line, 30);
  SelectObject(f.dc, oldFont);
  DeleteObject(font);
}
BENCHMARK(BM_TextOutLine);

// Shapes, lines and text far larger than what they are drawn on: each costs
// by the part that can be seen.
void BM_EllipseOfAMillion(benchmark::State& state) {
  Fixture f(512);
  for (auto _ : state) Ellipse(f.dc, -1000000, -1000000, 1000000, 1000000);
}
BENCHMARK(BM_EllipseOfAMillion);

void BM_ThinLineAcrossTwoHundredMillion(benchmark::State& state) {
  Fixture f(512);
  for (auto _ : state) {
    MoveToEx(f.dc, -100000000, 7, nullptr);
    LineTo(f.dc, 100000000, 300);
  }
}
BENCHMARK(BM_ThinLineAcrossTwoHundredMillion);

void BM_WidthTwoLineOfTwentyThousand(benchmark::State& state) {
  Fixture f(512);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(200, 0, 0));
  HGDIOBJ old = SelectObject(f.dc, pen);
  for (auto _ : state) {
    MoveToEx(f.dc, -10000, -9000, nullptr);
    LineTo(f.dc, 10000, 9500);
  }
  SelectObject(f.dc, old);
  DeleteObject(pen);
}
BENCHMARK(BM_WidthTwoLineOfTwentyThousand);

void BM_DrawTextEndEllipsisOfTwentyThousand(benchmark::State& state) {
  Fixture f(512);
  std::string text(20000, 'x');
  RECT rc{0, 0, 200, 20};
  for (auto _ : state) DrawText(f.dc, text.c_str(), int(text.size()), &rc, DT_SINGLELINE | DT_END_ELLIPSIS);
}
BENCHMARK(BM_DrawTextEndEllipsisOfTwentyThousand);

void BM_DrawTextWordBreakOfEightyThousand(benchmark::State& state) {
  Fixture f(512);
  std::string text;
  while (text.size() < 80000) text += "word ";
  for (auto _ : state) {
    RECT rc{0, 0, 400, 0};
    DrawText(f.dc, text.c_str(), int(text.size()), &rc, DT_CALCRECT | DT_WORDBREAK);
  }
}
BENCHMARK(BM_DrawTextWordBreakOfEightyThousand);

void BM_RegionOfFourThousandRectangles(benchmark::State& state) {
  std::vector<BYTE> data(sizeof(RGNDATAHEADER) + 4000 * sizeof(RECT));
  auto* rd = reinterpret_cast<RGNDATA*>(data.data());
  rd->rdh.dwSize = sizeof(RGNDATAHEADER);
  rd->rdh.iType = RDH_RECTANGLES;
  rd->rdh.nCount = 4000;
  auto* rects = reinterpret_cast<RECT*>(rd->Buffer);
  for (int i = 0; i < 4000; ++i) {
    const int x = (i * 37) % 1000, y = (i * 91) % 1000;
    rects[i] = RECT{x, y, x + 13 + i % 7, y + 9 + i % 5};
  }
  for (auto _ : state) {
    HRGN rgn = ExtCreateRegion(nullptr, DWORD(data.size()), rd);
    benchmark::DoNotOptimize(rgn);
    DeleteObject(rgn);
  }
}
BENCHMARK(BM_RegionOfFourThousandRectangles);

}  // namespace
