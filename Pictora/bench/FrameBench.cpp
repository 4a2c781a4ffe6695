// Speed of a frame on a headless 2048 x 2048 monitor: a 2 x 2 frame whose
// panels each show one 512 x 512 16-bit image in a 1024 x 1024 cell, resized
// to 2048 x 2048; the time until the four panels' drawing threads have
// drawn their cells.
#include "BenchSupport.h"
#include "GLConfig.h"
#include "GLFrame.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "display/Backend.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

class FrameBenchConfig : public bench::ScopedConfig {
 public:
  FrameBenchConfig() { m_nRegionFrameWidth = 0; }
};

void BM_FrameRedraw2x2(benchmark::State& state) {
  setenv("QOR_HEADLESS_MONITORS", "2048x2048", 1);
  qor::display::SetBackend(nullptr);
  {
    FrameBenchConfig config;
    CGLGlobal::Get()->Init();
    CGLGlobal::Get()->AddMonitor(new CGLMonitor(0, "Default monitor driver"));
    CWnd top;
    top.CreateEx(0, AfxRegisterWndClass(0), "Bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 2048, 2048, nullptr,
                 nullptr);
    auto* pFrame = new CGLFrame(nullptr, 0);
    pFrame->Create(&top, CRect(0, 0, 2048, 2048));
    pFrame->SetLayout(2, 2);
    std::vector<CGLSeries*> series;
    std::vector<bench::CountedToken*> cells;
    for (int i = 0; i < 4; i++) {
      CGLPanel* pPanel = pFrame->GetPanel(i);
      auto* pSeries = new CGLSeries(pPanel);
      pSeries->Attach();
      cells.push_back(new bench::CountedToken(pPanel));
      pSeries->AddToken(cells.back(), nullptr);
      pSeries->AddImage(bench::MakeSlice(i, 512, false));
      pPanel->SetSeries(pSeries);
      pSeries->Enable(TRUE);
      pSeries->SetSize(1024, 1024);
      pSeries->SetLayout(1, 1);
      series.push_back(pSeries);
    }
    auto resize = [&](int nSide) {
      std::vector<int> before;
      for (bench::CountedToken* pCell : cells) before.push_back(pCell->Drawn());
      pFrame->SetWindowPos(nullptr, 0, 0, nSide, nSide, SWP_NOZORDER | SWP_NOMOVE);
      for (size_t i = 0; i < cells.size(); i++) cells[i]->WaitDrawn(before[i] + 1);
    };
    for (auto _ : state) {
      state.PauseTiming();
      resize(2000);
      state.ResumeTiming();
      resize(2048);
    }
    pFrame->RemoveSeries(nullptr);
    delete pFrame;
    for (CGLSeries* pSeries : series) pSeries->Release();
    top.DestroyWindow();
    CGLGlobal::Get()->Close();
  }
  unsetenv("QOR_HEADLESS_MONITORS");
  qor::display::SetBackend(nullptr);
}
BENCHMARK(BM_FrameRedraw2x2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Closing a frame of n panels, each with its drawing thread (a 4 x 4 and a
// 10 x 10 grid): from the close to the last panel gone.
void BM_CloseFrame(benchmark::State& state) {
  const int nSide = static_cast<int>(state.range(0));
  bench::HeadlessDesktop desktop;
  FrameBenchConfig config;
  for (auto _ : state) {
    state.PauseTiming();
    auto* pFrame = new CGLFrame(nullptr, 0);
    pFrame->Create(&desktop.top, CRect(0, 0, 2048, 2048));
    pFrame->SetLayout(nSide, nSide);
    state.ResumeTiming();
    pFrame->DestroyWindow();
    delete pFrame;
  }
  state.SetLabel(std::to_string(nSide * nSide) + " panels");
}
BENCHMARK(BM_CloseFrame)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
