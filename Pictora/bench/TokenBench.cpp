// Speed of an image cell on a headless window: a 512 x 512 16-bit image in a
// 1024 x 1024 cell through its pipeline and the blit (a new lookup table, a
// repaint of the kept bitmap, a new image stretched nearest or smooth), a
// 256 x 256 magnifying glass over it, and a caption bar of 500 items.
#include "BenchSupport.h"
#include "GLBrand.h"
#include "GLCaption.h"
#include "GLConfig.h"
#include "GLGlass.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLMonitor.h"
#include "GLRgnBox.h"
#include "GLToken.h"
#include "GLWindow.h"
#include "display/Backend.h"
#include "framework/DC.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kSlice = 512;
constexpr int kCell = 1024;

using BenchConfig = bench::OverlayConfig;

// The headless desktop with its monitor listed, a top-level window over it
// and an engine window holding one cell with its image and table.
struct Screen {
  BenchConfig config;
  CWnd top;
  CGLWindow window;
  CGLToken* pToken = nullptr;
  CGLImage* pImage = new CGLImage;
  CGLLUT* pTable = new CGLLUT;

  Screen() {
    setenv("QOR_HEADLESS_MONITORS", "2048x2048", 1);
    qor::display::SetBackend(nullptr);
    CGLGlobal::Get()->Init();
    CGLGlobal::Get()->AddMonitor(new CGLMonitor(0, "Default monitor driver"));
    top.CreateEx(0, AfxRegisterWndClass(0), "Bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1100, 1100, nullptr,
                 nullptr);
    window.SetOwned(TRUE);
    window.Create(&top, CRect(0, 0, 1050, 1050));

    auto* pSlice = new CGLBuffer;
    pSlice->SetSize(kSlice, kSlice, 16);
    pSlice->SetData(std::malloc(size_t(pSlice->GetSize())), UINT(pSlice->GetSize()), 1, FALSE);
    auto* pUnits = static_cast<WORD*>(pSlice->GetDataPtr());
    for (int i = 0; i < kSlice * kSlice; i++) pUnits[i] = WORD((i * 7) % 4096);
    double dLow = 0;
    double dHigh = 4095;
    pSlice->SetRange(dLow, dHigh);
    pImage->Attach();
    pImage->AddBuffer(pSlice);
    pImage->AddBuffer(new bench::OverlayBrand);
    pImage->CGLBuffer::SetSize(kSlice, kSlice);
    pTable->Attach();
    double dWindowLow = 500;
    double dWindowHigh = 2500;
    pTable->SetRange(dWindowLow, dWindowHigh);

    pToken = new CGLToken(&window);
    pToken->Attach();
    pToken->SetRect(CRect(0, 0, kCell, kCell), CSize(0, 0));
    pToken->SetImage(pImage, nullptr);
    pToken->SetLUT(pTable, nullptr);
    pToken->Draw(GL_DRAW_PICTURE);
  }
  ~Screen() {
    pToken->Close();
    pToken->Release();
    pImage->Release();
    pTable->Release();
    top.DestroyWindow();
    CGLGlobal::Get()->Close();
    unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(nullptr);
  }
};

// A new lookup table: the kept stretched buffer converted again, the overlay
// text written, the bitmap blitted.
void BM_CellNewTable(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    screen.pToken->Invalidate(0x100);
    screen.pToken->Draw(GL_DRAW_BITMAP);
  }
  state.SetItemsProcessed(state.iterations() * kCell * kCell);
}
BENCHMARK(BM_CellNewTable)->Unit(benchmark::kMicrosecond);

// A repaint: the valid bitmap blitted again.
void BM_CellRepaint(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) screen.pToken->Draw(GL_DRAW_PICTURE);
  state.SetItemsProcessed(state.iterations() * kCell * kCell);
}
BENCHMARK(BM_CellRepaint)->Unit(benchmark::kMicrosecond);

// A new image: stretched again (1 nearest neighbour, 4 smooth), converted,
// text, blit.
void BM_CellNewImage(benchmark::State& state) {
  Screen screen;
  screen.pToken->SetStretchMode(int(state.range(0)));
  for (auto _ : state) {
    screen.pToken->Invalidate(0x400);
    screen.pToken->Draw(GL_DRAW_FILTER);
  }
  state.SetItemsProcessed(state.iterations() * kCell * kCell);
}
BENCHMARK(BM_CellNewImage)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// A 256 x 256 glass moved over the cell: filter, smooth stretch, and the
// monitor mapping the stretched buffer through the table while it blits.
void BM_GlassMove(benchmark::State& state) {
  Screen screen;
  auto* pGlass = new CGLGlass;
  pGlass->Attach();
  pGlass->SetOwner(screen.pToken);
  pGlass->SetOrgRect(CRect(0, 0, 64, 64));
  pGlass->SetRect(CRect(384, 384, 640, 640), CSize(0, 0));
  int nStep = 0;
  for (auto _ : state) {
    pGlass->SetPos(384 + (nStep & 15), 384);
    pGlass->Draw(GL_DRAW_PICTURE);
    nStep++;
  }
  state.SetItemsProcessed(state.iterations() * 256 * 256);
  pGlass->SetOwner(nullptr);
  pGlass->Release();
}
BENCHMARK(BM_GlassMove)->Unit(benchmark::kMicrosecond);

// An 800 x 32 caption bar of 500 items painted into the window.
void BM_CaptionScroller(benchmark::State& state) {
  Screen screen;
  auto* pBar = new CGLCaption;
  pBar->Attach();
  CRect rim;
  pBar->Adjust(rim, CPoint(800, 1000));
  pBar->SetItemCount(500);
  for (int i = 0; i < 500; i += 3) pBar->SetItemStatusViewed(i);
  for (int i = 0; i < 500; i += 7) pBar->SetItemStatusFlagged(i, TRUE);
  pBar->SetItemRange(100, 120);
  pBar->SetItemIndex(110, 1);
  pBar->SetHeader("Series 3");
  for (auto _ : state) pBar->DrawScroller(&screen.window);
  pBar->Release();
}
BENCHMARK(BM_CaptionScroller)->Unit(benchmark::kMicrosecond);

}  // namespace
