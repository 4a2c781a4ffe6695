// Speed of a frame on a headless 2048 x 2048 monitor: a 2 x 2 frame whose
// panels each show one 512 x 512 16-bit image in a 1024 x 1024 cell, resized
// to 2048 x 2048; the time until the four panels' drawing threads have
// drawn their cells.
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
#include <vector>

namespace {

class FrameBenchConfig : public CGLConfig {
 public:
  FrameBenchConfig() {
    Init();
    m_nRegionFrameWidth = 0;
    m_pPrevious = CGLConfig::Set(this);
  }
  ~FrameBenchConfig() override { CGLConfig::Set(m_pPrevious); }

 private:
  CGLConfig* m_pPrevious;
};

// A cell that counts its finished drawing passes.
class DrawnCell : public CGLToken {
 public:
  using CGLToken::CGLToken;
  void EndDraw() override {
    CGLToken::EndDraw();
    {
      std::lock_guard lock(m_mutex);
      m_nDrawn++;
    }
    m_done.notify_all();
  }
  int Count() {
    std::lock_guard lock(m_mutex);
    return m_nDrawn;
  }
  void WaitFor(int nCount) {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this, nCount] { return m_nDrawn >= nCount; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_nDrawn = 0;
};

// A 512 x 512 16-bit ramp.
CGLImage* MakeRamp(int nSeed) {
  constexpr int kSide = 512;
  auto* pImage = new CGLImage;
  auto* pUnits = new CGLBuffer;
  pUnits->SetSize(kSide, kSide, 16);
  pUnits->SetData(std::malloc(size_t(pUnits->GetSize())), UINT(pUnits->GetSize()), 1, FALSE);
  auto* pData = static_cast<WORD*>(pUnits->GetDataPtr());
  for (int i = 0; i < kSide * kSide; i++) pData[i] = WORD((i * 5 + nSeed * 97) % 4096);
  double dLow = 0, dHigh = 4095;
  pUnits->SetRange(dLow, dHigh);
  pImage->AddBuffer(pUnits);
  pImage->CGLBuffer::SetSize(kSide, kSide);
  dLow = 0, dHigh = 4095;
  pImage->SetRange(dLow, dHigh);
  return pImage;
}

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
    std::vector<DrawnCell*> cells;
    for (int i = 0; i < 4; i++) {
      CGLPanel* pPanel = pFrame->GetPanel(i);
      auto* pSeries = new CGLSeries(pPanel);
      pSeries->Attach();
      cells.push_back(new DrawnCell(pPanel));
      pSeries->AddToken(cells.back(), nullptr);
      pSeries->AddImage(MakeRamp(i));
      pPanel->SetSeries(pSeries);
      pSeries->Enable(TRUE);
      pSeries->SetSize(1024, 1024);
      pSeries->SetLayout(1, 1);
      series.push_back(pSeries);
    }
    auto resize = [&](int nSide) {
      std::vector<int> before;
      for (DrawnCell* pCell : cells) before.push_back(pCell->Count());
      pFrame->SetWindowPos(nullptr, 0, 0, nSide, nSide, SWP_NOZORDER | SWP_NOMOVE);
      for (size_t i = 0; i < cells.size(); i++) cells[i]->WaitFor(before[i] + 1);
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

}  // namespace
