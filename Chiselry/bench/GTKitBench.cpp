// The kits' costs on one core with a 512 x 512 16-bit cell that has a
// histogram: one level drag step (table rebuilt, drawing queued), the level
// pad (histogram and curve, 256 x 128) and the zoom kit's thumbnail into
// 256 x 256.
#include "BenchSupport.h"
#include "GLBitmap.h"
#include "GLHist.h"
#include "GLSeries.h"
#include "GLTokenArray.h"
#include "GLWindow.h"
#include "GTLevelKit.h"
#include "GTZoomKit.h"

#include <benchmark/benchmark.h>

namespace {

// An engine window (no drawing thread) showing one slice with its histogram.
struct World {
  bench::HeadlessDesktop desktop{"1280x1024", 1280, 1024};
  bench::ScopedConfig config;
  CGLWindow* pWindow = new CGLWindow;
  CGLSeries* pSeries = nullptr;
  CDC dc;
  World() {
    pWindow->SetOwned(TRUE);
    pWindow->Create(&desktop.top, CRect(0, 0, 512, 512));
    pSeries = new CGLSeries(pWindow);
    pSeries->Attach();
    CGLImage* pImage = bench::MakeSlice(1, 512, false);
    auto* pHist = new CGLHist;
    pHist->Create(pImage->GetBuffer(1, -1), CRect(), 0, 256);
    pImage->AddBuffer(pHist);
    pSeries->AddImage(pImage);
    pWindow->SetRegion(pSeries);
    pSeries->SetRect(CRect(0, 0, 512, 512), CSize(0, 0));
    pSeries->SetLayout(1, 1);
    dc.CreateCompatibleDC(nullptr);
  }
  ~World() {
    desktop.top.DestroyWindow();
    delete pWindow;
    pSeries->Release();
  }
  CGLToken* Cell() { return pSeries->GetTokens()->GetToken(0); }
};

void BM_LevelDragStep(benchmark::State& state) {
  World world;
  CGTLevelKit kit;
  kit.Create(&world.desktop.top, CRect(600, 0, 858, 130));
  int nMode = 0x30000;
  kit.Attach(nMode, world.Cell());
  CPoint point;
  double dx = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kit.ProcessData(nMode, world.Cell(), point, dx, 0.0, 0));
    dx = -dx;
  }
  kit.Release(nMode, nullptr);
}
BENCHMARK(BM_LevelDragStep);

void BM_LevelPad(benchmark::State& state) {
  World world;
  CGTLevelKit kit;
  kit.Create(&world.desktop.top, CRect(600, 0, 858, 130));
  int nMode = 0x30000;
  kit.Attach(nMode, world.Cell());
  for (auto _ : state) kit.Draw(&world.dc);
  kit.Release(nMode, nullptr);
}
BENCHMARK(BM_LevelPad);

void BM_ZoomThumbnail(benchmark::State& state) {
  World world;
  CGTZoomKit kit;
  int nMode = 0x10000;
  kit.Attach(nMode, world.Cell());
  for (auto _ : state) {
    CGLBitmap* pBitmap = kit.TakeBitmap(&world.dc, CRect(0, 0, 256, 256), CRect());
    benchmark::DoNotOptimize(pBitmap);
    if (pBitmap) pBitmap->Release();
  }
  kit.Release(nMode, nullptr);
}
BENCHMARK(BM_ZoomThumbnail);

}  // namespace
