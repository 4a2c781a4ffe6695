// Speed of a series on a headless 2048 x 2048 monitor, its window's drawing
// thread emptying the queue: a 2 x 2 grid of 512 x 512 16-bit images with
// lookup tables and overlay text in 1024 x 1024 cells (a new table on all
// cells, a repaint, the next page of four new images), paging a row of a
// 1,000-image series, and four series drawn by four windows' threads beside
// the same pixel work done by four plain threads.
#include "BenchSupport.h"
#include "GLBrand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLLUT.h"
#include "GLMonitor.h"
#include "GLSeries.h"
#include "GLTokenArray.h"
#include "GLWindow.h"
#include "display/Backend.h"
#include "framework/DC.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace {

using bench::CountedToken;
using bench::MakeSlice;

constexpr int kSlice = 512;

using BenchConfig = bench::OverlayConfig;

// An engine window that starts its drawing thread as a panel does.
class PanelWindow : public CGLWindow {
 public:
  void StartDrawThread() {
    m_pProcess = new CGLDrawProcess(this);
    m_pProcess->Start(0);
  }
};

// The headless desktop with the series' configuration.
struct Desktop {
  BenchConfig config;
  bench::HeadlessDesktop screen;
  CWnd& top = screen.top;
};

// A window with its drawing thread showing a 2 x 2 series of n images in
// rect (cells of half its width).
struct Panel {
  PanelWindow* pWindow = new PanelWindow;
  CGLSeries* pSeries;
  std::vector<CountedToken*> cells;
  std::vector<int> before;
  Panel(CWnd* pTop, CRect rect, int nImages, int nImageSide = kSlice) {
    pWindow->SetOwned(TRUE);
    pWindow->Create(pTop, rect);
    pSeries = new CGLSeries(pWindow);
    pSeries->Attach();
    for (int i = 0; i < nImages; i++) {
      cells.push_back(new CountedToken(pWindow));
      pSeries->AddToken(cells.back(), nullptr);
    }
    for (int i = 0; i < nImages; i++) pSeries->AddImage(MakeSlice(i, nImageSide));
    pWindow->SetRegion(pSeries);
    pSeries->Enable(TRUE);
    pSeries->SetRect(CRect(0, 0, rect.Width(), rect.Height()), CSize(0, 0));
    pSeries->SetLayout(2, 2);
    pWindow->StartDrawThread();
    Mark();
    pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
    WaitDrawn();
  }
  // Remembers the drawing counts before a request.
  void Mark() {
    before.clear();
    for (CountedToken* pCell : cells) before.push_back(pCell->Drawn());
  }
  // Waits until every cell of the page was drawn after the request.
  void WaitDrawn() {
    const int nLast = static_cast<int>(pSeries->GetLastToken());
    for (int i = static_cast<int>(pSeries->GetFirstToken()); i <= nLast; i++) cells[i]->WaitDrawn(before[i] + 1);
  }
  ~Panel() {
    pWindow->Terminate();
    pWindow->DestroyWindow();
    delete pWindow;
    pSeries->Release();
  }
  void SetStretchMode(int nMode) {
    for (int i = 0; i < pSeries->GetTokens()->GetSize(); i++) pSeries->GetTokens()->GetToken(i)->SetStretchMode(nMode);
  }
};

// Two windows over the units, handed out in turn.
class Tables {
 public:
  Tables() {
    double dLow[2] = {500, 200};
    double dHigh[2] = {2500, 3000};
    for (int i = 0; i < 2; i++) {
      m_tables[i]->Attach();
      m_tables[i]->SetRange(dLow[i], dHigh[i]);
    }
  }
  ~Tables() {
    for (CGLLUT* pTable : m_tables) pTable->Release();
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  CGLLUT* Next() { return m_tables[m_nNext++ % 2]; }

 private:
  CGLLUT* m_tables[2] = {new CGLLUT, new CGLLUT};
  int m_nNext = 0;
};

// A new table on all four cells (no cell selected: every cell takes it).
void BM_SeriesNewTable(benchmark::State& state) {
  Desktop desktop;
  Panel panel(&desktop.top, CRect(0, 0, 2048, 2048), 4);
  Tables tables;
  for (auto _ : state) {
    panel.Mark();
    panel.pSeries->SetBuffer(tables.Next());
    panel.pSeries->Refresh(nullptr, 0x100, -1, CRect(0, 0, 0, 0));
    panel.WaitDrawn();
  }
}
BENCHMARK(BM_SeriesNewTable)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// A repaint with the given flags: 0x7000 (the window's paint: frame,
// picture, margin) blits the kept bitmaps; -1 asks every stage again.
void BM_SeriesRepaint(benchmark::State& state) {
  Desktop desktop;
  Panel panel(&desktop.top, CRect(0, 0, 2048, 2048), 4);
  const int nFlags = static_cast<int>(state.range(0));
  for (auto _ : state) {
    panel.Mark();
    panel.pSeries->Redraw(nFlags, CRect(0, 0, 0, 0));
    panel.WaitDrawn();
  }
}
BENCHMARK(BM_SeriesRepaint)
    ->Arg(0x7000)
    ->Arg(-1)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The next page: four cells with images never drawn there (the page before
// drops its cells' buffers). Stretch 1 nearest, 4 smooth.
void BM_SeriesNextPage(benchmark::State& state) {
  Desktop desktop;
  Panel panel(&desktop.top, CRect(0, 0, 2048, 2048), 8);
  panel.SetStretchMode(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    panel.Mark();
    panel.pSeries->Execute(n++ % 2 ? 0x1190000 : 0x1180000, 0, CPoint(0, 0), 0);
    panel.WaitDrawn();
  }
}
BENCHMARK(BM_SeriesNextPage)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// Paging one row of a 1,000-image series laid out 4 x 4: the new index
// and the layout of the page.
void BM_SeriesPageRow1000(benchmark::State& state) {
  Desktop desktop;
  CGLWindow window;
  window.SetOwned(TRUE);
  window.Create(&desktop.top, CRect(0, 0, 2048, 2048));
  auto* pSeries = new CGLSeries(&window);
  pSeries->Attach();
  auto* pImages = new CGLImageArray;
  for (int i = 0; i < 1000; i++) pImages->AddImage(MakeSlice(i, 16, false));
  pSeries->SetRect(CRect(0, 0, 2048, 2048), CSize(0, 0));
  pSeries->SetImages(pImages, TRUE);
  pSeries->SetLayout(4, 4);
  double dIndex = 0;
  for (auto _ : state) {
    dIndex = dIndex + 4 > 999 ? 0 : dIndex + 4;
    pSeries->SetImageIndex(dIndex, 0);
  }
  pSeries->Release();
}
BENCHMARK(BM_SeriesPageRow1000)->Unit(benchmark::kMicrosecond);

// One image appended to a shown series of n images (a window with its
// drawing thread, a 2 x 2 grid under a caption bar), as the loader appends:
// the list grows, then its owners hear of it. The series grows by one image
// per iteration from n on.
void BM_AppendToShownSeries(benchmark::State& state) {
  Desktop desktop;
  const int nImages = static_cast<int>(state.range(0));
  auto* pWindow = new PanelWindow;
  pWindow->SetOwned(TRUE);
  pWindow->Create(&desktop.top, CRect(0, 0, 1024, 1024));
  auto* pSeries = new CGLSeries(pWindow);
  pSeries->Attach();
  pSeries->SetHeader("CT");
  pSeries->Create(0, 0, nullptr);
  // The viewer's smooth stretch on every cell.
  pSeries->SetDrawMode(4);
  auto* pImages = new CGLImageArray;
  for (int i = 0; i < nImages; i++) pImages->AddImage(MakeSlice(i, 16, false));
  pSeries->SetImages(pImages, TRUE);
  pWindow->SetRegion(pSeries);
  pSeries->Enable(TRUE);
  pSeries->SetRect(CRect(0, 0, 1024, 1024), CSize(0, 0));
  pSeries->SetLayout(2, 2);
  pWindow->StartDrawThread();
  int n = nImages;
  for (auto _ : state) {
    state.PauseTiming();
    CGLImage* pImage = MakeSlice(n, 16, false);
    state.ResumeTiming();
    pSeries->AddImage(pImage);
    pSeries->GetImages()->Notify(0x8000000, n++);
  }
  pWindow->Terminate();
  pWindow->DestroyWindow();
  delete pWindow;
  pSeries->Release();
}
BENCHMARK(BM_AppendToShownSeries)->Arg(500)->Arg(8000)->Unit(benchmark::kMicrosecond)->Iterations(500);

// n panels, each a window with its own drawing thread and a 2 x 2 series in
// a 1024 x 1024 quadrant: a new table on every series at once, the time
// until all are drawn.
void BM_SeriesPanelsInParallel(benchmark::State& state) {
  Desktop desktop;
  const int nPanels = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Panel>> panels;
  for (int i = 0; i < nPanels; i++) {
    const CRect rect((i % 2) * 1024, (i / 2) * 1024, (i % 2) * 1024 + 1024, (i / 2) * 1024 + 1024);
    panels.push_back(std::make_unique<Panel>(&desktop.top, rect, 4));
  }
  // Each series its own tables, as series that are not linked have.
  std::vector<std::unique_ptr<Tables>> tables;
  for (int i = 0; i < nPanels; i++) tables.push_back(std::make_unique<Tables>());
  for (auto _ : state) {
    for (int i = 0; i < nPanels; i++) {
      panels[i]->Mark();
      panels[i]->pSeries->SetBuffer(tables[i]->Next());
      panels[i]->pSeries->Refresh(nullptr, 0x100, -1, CRect(0, 0, 0, 0));
    }
    for (auto& pPanel : panels) pPanel->WaitDrawn();
  }
  panels.clear();
}
BENCHMARK(BM_SeriesPanelsInParallel)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The machine's own measure for the benchmark above: the same pixel work with
// no engine, window or lock in the way. n threads, each woken for a round as
// a drawing thread is, put four 512 x 512 16-bit images through a linear
// window to 8 bits and then through an 8-bit to 32-bit table into the cells of
// their 1024 x 1024 quadrant of one 2048 x 2048 surface; the time until all
// are done. Four at once against one shows what the caches and the memory
// let any drawing of this size gain from running side by side.
void BM_PlainPixelWorkInParallel(benchmark::State& state) {
  const int nThreads = static_cast<int>(state.range(0));
  constexpr int kSurface = 2048, kCells = 4, kPixels = kSlice * kSlice;
  std::vector<uint32_t> surface(size_t(kSurface) * kSurface);
  std::vector<uint32_t> table8(256);
  for (uint32_t i = 0; i < 256; i++) table8[i] = i * 0x010101u;
  struct Worker {
    std::vector<uint16_t> images = std::vector<uint16_t>(size_t(kCells) * kPixels);
    std::vector<BYTE> bytes = std::vector<BYTE>(kPixels);
    std::thread thread;
  };
  std::vector<Worker> workers(nThreads);
  std::mutex mutex;
  std::condition_variable wake, done;
  int nRound = 0, nDone = 0;
  bool bStop = false;
  auto work = [&](int t) {
    Worker& w = workers[t];
    for (size_t i = 0; i < w.images.size(); i++) w.images[i] = uint16_t(i * 7 + t);
    const int x0 = (t % 2) * 1024, y0 = (t / 2) * 1024;
    for (int nSeen = 0;;) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return bStop || nRound != nSeen; });
        if (bStop) return;
        nSeen = nRound;
      }
      BYTE* __restrict pBytes = w.bytes.data();
      const uint32_t* __restrict pTable = table8.data();
      for (int c = 0; c < kCells; c++) {
        const uint16_t* __restrict pImage = w.images.data() + size_t(c) * kPixels;
        for (int i = 0; i < kPixels; i++) pBytes[i] = BYTE(std::min<uint16_t>(pImage[i] >> 4, 255));
        const int cx = x0 + (c % 2) * kSlice, cy = y0 + (c / 2) * kSlice;
        for (int y = 0; y < kSlice; y++) {
          uint32_t* __restrict pOut = surface.data() + size_t(cy + y) * kSurface + cx;
          const BYTE* __restrict pIn = pBytes + size_t(y) * kSlice;
          for (int x = 0; x < kSlice; x++) pOut[x] = pTable[pIn[x]];
        }
      }
      std::lock_guard lock(mutex);
      if (++nDone == nThreads) done.notify_one();
    }
  };
  for (int t = 0; t < nThreads; t++) workers[t].thread = std::thread(work, t);
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    nDone = 0;
    nRound++;
    wake.notify_all();
    done.wait(lock, [&] { return nDone == nThreads; });
  }
  {
    std::lock_guard lock(mutex);
    bStop = true;
    wake.notify_all();
  }
  for (Worker& w : workers) w.thread.join();
  benchmark::DoNotOptimize(surface.data());
}
BENCHMARK(BM_PlainPixelWorkInParallel)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
