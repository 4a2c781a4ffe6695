// Speed of the display layer: a drawing round merging a busy draw queue,
// adding to the queue while the drawing thread draws, a region putting a
// 1024 x 1024 picture with margin and frame on screen, and four windows
// drawing at once on their own threads into one top-level window.
#include "BenchSupport.h"
#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLRegion.h"
#include "GLRegionArray.h"
#include "GLWindow.h"
#include "kernel/Clock.h"
#include "display/Backend.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

class BenchConfig : public bench::ScopedConfig {
 public:
  BenchConfig() { m_nRegionFrameWidth = 3; }
};

// A region whose drawing costs nothing: what is measured is the merging.
class QuietRegion : public CGLRegion {
 public:
  using CGLRegion::CGLRegion;
  int Draw(CRgn*, CGLRgnBox, int*) override { return 1; }
  using CGLRegion::Draw;
};

void BM_DrawRoundMerge(benchmark::State& state) {
  BenchConfig config;
  CGLWindow window;
  std::vector<QuietRegion*> regions;
  for (int i = 0; i < 50; i++) {
    auto* pRegion = new QuietRegion(&window, CRect(i * 10, 0, i * 10 + 10, 10));
    pRegion->Attach();
    regions.push_back(pRegion);
  }
  CGLRegionArray* pQueue = window.GetDrawQueue();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; i++)
      pQueue->Add(regions[size_t(i % 50)], 0x200, state.range(0) ? CRect(i % 97, 0, i % 97 + 5, 5) : CRect());
    state.ResumeTiming();
    int nFlag = 0;
    benchmark::DoNotOptimize(pQueue->Draw(&nFlag));
  }
  for (QuietRegion* pRegion : regions) pRegion->Release();
}
// 1000 entries of 50 regions; argument 0: every entry asks for its whole
// region, 1: each for a small rectangle of its own.
BENCHMARK(BM_DrawRoundMerge)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A region that keeps the drawing thread busy for about a millisecond.
class BusyRegion : public CGLRegion {
 public:
  using CGLRegion::CGLRegion;
  int Draw(CRgn*, CGLRgnBox, int*) override {
    const DWORD dwStart = timeGetTime();
    while (timeGetTime() - dwStart < 1) {}
    m_nDrawn++;
    return 1;
  }
  using CGLRegion::Draw;
  std::atomic<int> m_nDrawn{0};
};

class ThreadWindow : public CGLWindow {
 public:
  void StartDrawThread() {
    m_pProcess = new CGLDrawProcess(this);
    m_pProcess->Start(0);
  }
};

void BM_AddWhileDrawing(benchmark::State& state) {
  BenchConfig config;
  ThreadWindow window;
  auto* pRegion = new BusyRegion(&window, CRect(0, 0, 100, 100));
  pRegion->Attach();
  window.StartDrawThread();
  CGLRegionArray* pQueue = window.GetDrawQueue();
  for (auto _ : state) {
    pQueue->Add(pRegion, 0x200, CRect(1, 1, 20, 20));
    window.Refresh();
  }
  state.counters["drawn"] = pRegion->m_nDrawn.load();
  window.Terminate();
  pRegion->Release();
}
BENCHMARK(BM_AddWhileDrawing)->Unit(benchmark::kMicrosecond);

// A cell showing a real image whose pipeline hands out one prepared 8-bit
// bitmap.
class PreparedRegion : public CGLRegion {
 public:
  PreparedRegion(CGLWindow* pWindow, CRect rect, int nSide) : CGLRegion(pWindow, rect) {
    auto* pBuffer = new CGLBuffer;
    pBuffer->SetSize(nSide, nSide, 8);
    SetBuffer(pBuffer);
    m_pImage = bench::MakeSlice(0, nSide, false);
    m_pImage->Attach();
    m_pBitmap = new CGLBitmap;
    m_pBitmap->Attach();
    m_pBitmap->Create(nullptr, CRect(0, 0, nSide, nSide), 8, 1);
    auto* pBits = static_cast<BYTE*>(m_pBitmap->GetDataPtr());
    for (int i = 0; i < m_pBitmap->GetPitch() * nSide; i++) pBits[i] = BYTE(i * 13);
  }
  ~PreparedRegion() override {
    m_pBitmap->Release();
    m_pImage->Release();
  }
  CGLBuffer* GetBuffer(int nKind, int nIndex) override {
    return nKind == 8 ? m_pImage : CGLRegion::GetBuffer(nKind, nIndex);
  }
  int Pipeline(CDC*, CRect&, CRect&, CGLBuffer*& pBitmap, CGLBuffer*& pTable, int&, int*) override {
    m_pBitmap->Attach();
    pBitmap = m_pBitmap;
    pTable = nullptr;
    return 1;
  }
  void EndDraw() override {
    std::lock_guard lock(m_mutex);
    m_nDrawn++;
    m_done.notify_all();
  }
  void WaitDrawn(int nCount) {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this, nCount] { return m_nDrawn >= nCount; });
  }

 private:
  CGLImage* m_pImage;
  CGLBitmap* m_pBitmap;
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_nDrawn = 0;
};

// The headless desktop with room for four 1030 x 1030 windows, its monitor
// listed, and a top-level window over it.
struct Desktop {
  BenchConfig config;
  CWnd top;
  Desktop() {
    setenv("QOR_HEADLESS_MONITORS", "2060x2060", 1);
    qor::display::SetBackend(nullptr);
    CGLGlobal::Get()->AddMonitor(new CGLMonitor(0, "Default monitor driver"));
    top.CreateEx(0, AfxRegisterWndClass(0), "Bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 2060, 2060, nullptr,
                 nullptr);
  }
  ~Desktop() {
    top.DestroyWindow();
    CGLGlobal::Get()->Close();
    unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(nullptr);
  }
};

void BM_RegionBlit1024(benchmark::State& state) {
  Desktop desktop;
  CGLWindow window;
  window.SetOwned(TRUE);
  window.Create(&desktop.top, CRect(0, 0, 1030, 1030));
  auto* pRegion = new PreparedRegion(&window, CRect(0, 0, 1030, 1030), 1024);
  pRegion->Attach();
  for (auto _ : state) pRegion->Draw(0x8000000);
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
  pRegion->Release();
}
BENCHMARK(BM_RegionBlit1024)->Unit(benchmark::kMicrosecond);

// n windows, each with its own drawing thread and a 1024 x 1024 cell, draw
// once each; the time of the slowest and the CPU of all threads.
void BM_WindowsInParallel(benchmark::State& state) {
  const int nWindows = int(state.range(0));
  Desktop desktop;
  std::vector<std::unique_ptr<ThreadWindow>> windows;
  std::vector<PreparedRegion*> regions;
  for (int i = 0; i < nWindows; i++) {
    auto pWindow = std::make_unique<ThreadWindow>();
    pWindow->SetOwned(TRUE);
    const CRect rect((i % 2) * 1030, (i / 2) * 1030, (i % 2) * 1030 + 1030, (i / 2) * 1030 + 1030);
    pWindow->Create(&desktop.top, rect);
    auto* pRegion = new PreparedRegion(pWindow.get(), CRect(), 1024);
    pRegion->Attach();
    pWindow->SetRegion(pRegion);
    pWindow->StartDrawThread();
    regions.push_back(pRegion);
    windows.push_back(std::move(pWindow));
  }
  for (PreparedRegion* pRegion : regions) pRegion->Redraw(0x8000000, CRect());
  for (PreparedRegion* pRegion : regions) pRegion->WaitDrawn(1);
  int nRound = 1;
  for (auto _ : state) {
    nRound++;
    for (PreparedRegion* pRegion : regions) pRegion->Redraw(0x8000000, CRect());
    for (PreparedRegion* pRegion : regions) pRegion->WaitDrawn(nRound);
  }
  for (auto& pWindow : windows) pWindow->Terminate();
  for (PreparedRegion* pRegion : regions) pRegion->Release();
}
BENCHMARK(BM_WindowsInParallel)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
