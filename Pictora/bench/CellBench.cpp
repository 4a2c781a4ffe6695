// Speed of one image cell's pipeline: a 512 x 512 16-bit slice through a
// window lookup table and a stretch into the cell bitmap, the overlay text
// and a measurement mark, then the blit onto the window, drawn through the
// device context a window's drawing thread uses.
#include "BenchSupport.h"
#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLLUT.h"
#include "GLMark.h"
#include "framework/DC.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kSlice = 512;

using BenchConfig = bench::ScopedConfig;

struct Cell {
  BenchConfig config;
  bench::HeadlessDesktop desktop;
  CDC dc;
  CGLBuffer* pSlice = new CGLBuffer;
  CGLLUT* pTable = new CGLLUT;
  CGLMark* pMark = new CGLMark;

  explicit Cell(int nSide) : desktop("2048x2048", nSide, nSide) {
    dc.Attach(::GetDC(desktop.top.m_hWnd));

    pSlice->Attach();
    pSlice->SetSize(kSlice, kSlice, 16);
    pSlice->SetData(std::malloc(size_t(pSlice->GetSize())), UINT(pSlice->GetSize()), 1, FALSE);
    auto* pUnits = static_cast<WORD*>(pSlice->GetDataPtr());
    for (int i = 0; i < kSlice * kSlice; i++) pUnits[i] = WORD((i * 7) % 4096);
    double dLow = 0;
    double dHigh = 4095;
    pSlice->SetRange(dLow, dHigh);

    pTable->Attach();
    double dWindowLow = 500;
    double dWindowHigh = 2500;
    pTable->SetRange(dWindowLow, dWindowHigh);

    pMark->Attach();
    pMark->SetLineWidth(1);
    pMark->SetShape(0x10000001);
    pMark->SetCount(2);
    pMark->SetPoint(0, 100.0, 400.0, 0);
    pMark->SetPoint(1, 400.0, 420.0, 0);
    pMark->SetText("42.3 mm");
  }
  ~Cell() {
    pMark->Release();
    pTable->Release();
    pSlice->Release();
    ::ReleaseDC(desktop.top.m_hWnd, dc.Detach());
  }
};

void BM_CellPipeline(benchmark::State& state) {
  const int nSide = int(state.range(0));
  const int nMode = int(state.range(1));
  Cell cell(nSide);
  const CRect slice(0, 0, kSlice, kSlice);
  const CRect output(0, 0, nSide, nSide);
  for (auto _ : state) {
    CGLBitmap* pBitmap = new CGLBitmap;
    pBitmap->Attach();
    pBitmap->Create(&cell.dc, output, 8, 0);
    pBitmap->DrawBuffer(&cell.dc, cell.pSlice, cell.pTable, slice, output, nMode, nullptr);
    pBitmap->DrawTextA(&cell.dc, 4, 4, "IMG 12  SE 3", RGB(255, 255, 255), 90);
    pBitmap->DrawTextA(&cell.dc, 4, nSide - 20, "W 2000 L 1500", RGB(255, 255, 255), 90);
    pBitmap->DrawMarker(&cell.dc, cell.pMark, nullptr, slice, output, 0, nullptr);
    pBitmap->Draw(&cell.dc, output, output, nullptr, nullptr, nullptr);
    pBitmap->Release();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(nSide) * nSide);
}
// Output side, then the stretch: 1 nearest neighbour, 4 smooth.
BENCHMARK(BM_CellPipeline)
    ->Args({256, 1})
    ->Args({512, 1})
    ->Args({1024, 1})
    ->Args({1024, 4})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
