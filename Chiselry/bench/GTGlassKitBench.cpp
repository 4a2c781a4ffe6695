// The glass kit on one core: a 102-pixel glass (20 % of a 512 x 512 16-bit
// cell) moved one step, filtered and its union with the old place drawn at
// once into a headless window.
#include "BenchSupport.h"
#include "GLCommand.h"
#include "GLGlass.h"
#include "GLSeries.h"
#include "GLTokenArray.h"
#include "GLWindow.h"
#include "GTGlassKit.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GlassStep(benchmark::State& state) {
  bench::HeadlessDesktop desktop{"1280x1024", 1280, 1024};
  bench::ScopedConfig config;
  auto* pWindow = new CGLWindow;
  pWindow->SetOwned(TRUE);
  pWindow->Create(&desktop.top, CRect(0, 0, 512, 512));
  auto* pSeries = new CGLSeries(pWindow);
  pSeries->Attach();
  pSeries->AddImage(bench::MakeSlice(1, 512, false));
  pWindow->SetRegion(pSeries);
  pSeries->SetRect(CRect(0, 0, 512, 512), CSize(0, 0));
  pSeries->SetLayout(1, 1);
  CGLToken* pCell = pSeries->GetTokens()->GetToken(0);
  pCell->Draw(-1);
  {
    CGTGlassKit kit;
    kit.Create(&desktop.top, CRect(600, 0, 700, 100));
    int nMode = GL_CMD_GLASS;
    kit.Attach(nMode, pCell);
    kit.CaptureCursor(pCell->GetScrRect().CenterPoint(), MK_LBUTTON);
    if (!kit.GetGlass() || kit.GetGlass()->GetRect().Width() != 102) state.SkipWithError("no 102-pixel glass");
    CPoint point;
    double dx = 1.0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(kit.ProcessData(nMode, pCell, point, dx, 0.0, MK_LBUTTON));
      dx = -dx;
    }
    kit.ReleaseCursor(CPoint(0, 0), 0, 1);
    kit.Release(nMode, nullptr);
  }
  desktop.top.DestroyWindow();
  delete pWindow;
  pSeries->Release();
}
BENCHMARK(BM_GlassStep)->Unit(benchmark::kMicrosecond);

}  // namespace
