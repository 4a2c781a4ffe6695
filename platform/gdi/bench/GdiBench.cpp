// Speed of the blits the image cells depend on, and of a line of text.
#include "gdi/Gdi.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

}  // namespace
