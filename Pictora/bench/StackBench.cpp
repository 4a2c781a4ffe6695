// Speed of stacks: one cine step (the synchroniser's Timer, then every cell
// the step queued drawn into the headless desktop's memory surface, on the
// same thread, as the window's drawing thread would) of
// a 2 x 2 stack page and of four linked stacks drawing each other's lines,
// 200 slices of 512 x 512 16-bit units with lookup tables and bilinear
// stretching into 1024 x 1024 cells; the slice search of a follow message
// over 1,000 slices; a column cut through 200 slices.
#include "BenchSupport.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLMonitor.h"
#include "GLStack.h"
#include "GLRegionArray.h"
#include "GLStackSync.h"
#include "GLTokenArray.h"
#include "GLWindow.h"
#include "display/Backend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSlice = 512;
constexpr int kSlices = 200;

class BenchConfig : public bench::ScopedConfig {
 public:
  BenchConfig() {
    m_nRegionFrameWidth = 0;
    m_nShowCrossRefLine = 2;
    m_nMultiLinkMode = 1;
  }
};

// The pixel buffers of a volume, shared by the images of every stack.
class Volume {
 public:
  Volume(int n, int nSide) {
    for (int j = 0; j < n; j++) {
      auto* pSlice = new CGLBuffer;
      pSlice->Attach();
      pSlice->SetSize(nSide, nSide, 16);
      pSlice->SetData(std::malloc(size_t(pSlice->GetSize())), UINT(pSlice->GetSize()), 1, FALSE);
      auto* pUnits = static_cast<WORD*>(pSlice->GetDataPtr());
      for (int i = 0; i < nSide * nSide; i++) pUnits[i] = WORD((i * 7 + j * 131) % 4096);
      double dLow = 0;
      double dHigh = 4095;
      pSlice->SetRange(dLow, dHigh);
      m_slices.push_back(pSlice);
    }
  }
  ~Volume() {
    for (CGLBuffer* pSlice : m_slices) pSlice->Release();
  }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // An image list over the slices, placed by place(image, j).
  template <class F>
  CGLImageArray* Images(F place) {
    auto* pList = new CGLImageArray;
    for (size_t j = 0; j < m_slices.size(); j++) {
      auto* pImage = new CGLImage;
      pImage->AddBuffer(m_slices[j]);
      pImage->CGLBuffer::SetSize(m_slices[j]->GetWidth(), m_slices[j]->GetHeight());
      double dLow = 0;
      double dHigh = 4095;
      pImage->SetRange(dLow, dHigh);
      place(pImage, static_cast<int>(j));
      pList->AddImage(pImage);
    }
    return pList;
  }

 private:
  std::vector<CGLBuffer*> m_slices;
};

void Place(CGLImage* pImage, CGLVector origin, CGLVector row, CGLVector column, double dExtent) {
  pImage->SetOrigin(origin);
  pImage->SetCosX(row);
  pImage->SetCosY(column);
  pImage->SetSpace(CGLVector(dExtent, dExtent, 1));
}

// The headless desktop with its monitor listed, a top-level window and an
// engine window over it.
struct Desktop {
  BenchConfig config;
  CWnd top;
  CGLWindow* pWindow = new CGLWindow;
  Desktop() {
    setenv("QOR_HEADLESS_MONITORS", "2048x2048", 1);
    qor::display::SetBackend(nullptr);
    CGLGlobal::Get()->Init();
    CGLGlobal::Get()->AddMonitor(new CGLMonitor(0, "Default monitor driver"));
    top.CreateEx(0, AfxRegisterWndClass(0), "Bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 2048, 2048, nullptr,
                 nullptr);
    pWindow->SetOwned(TRUE);
    pWindow->Create(&top, CRect(0, 0, 2048, 2048));
  }
  ~Desktop() {
    top.DestroyWindow();
    delete pWindow;
    CGLGlobal::Get()->Close();
    unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(nullptr);
  }
};

// A stack in the desktop's window over the images, laid out in rect.
CGLStack* MakeStack(CGLWindow* pWindow, CGLImageArray* pImages, CRect rect, double dCols, double dRows) {
  auto* pStack = new CGLStack(pWindow);
  pStack->Attach();
  pStack->SetFlag(CGLStack::FLAG_FOLLOW | CGLStack::FLAG_LINES);
  pStack->SetImages(pImages, FALSE);
  pStack->SetRect(rect, CSize(0, 0));
  pStack->SetLayout(dCols, dRows);
  pStack->SetWrapMode(1);
  for (int i = 0; i < pStack->GetTokens()->GetSize(); i++) pStack->GetTokens()->GetToken(i)->SetStretchMode(4);
  return pStack;
}

// Every cell of the page drawn on this thread, all stages.
void DrawPage(CGLStack* pStack) {
  const int nLast = static_cast<int>(pStack->GetLastToken());
  for (int i = 0; i <= nLast; i++) pStack->GetTokens()->GetToken(i)->Draw(-1);
}

// What the window's drawing thread would do, on this thread: every queued
// region drawn once with the flags queued for it.
// Answers the number of cells drawn.
int DrainQueue(CGLWindow* pWindow) {
  std::vector<std::pair<CGLRegion*, int>> entries;
  CGLRegionArray* pQueue = pWindow->GetDrawQueue();
  pQueue->Lock();
  for (int i = 0; i < pQueue->GetSize(); i++) {
    CGLRegion* pRegion = pQueue->GetRegion(i);
    const int nFlags = pQueue->GetRecord(i).m_nFlags;
    auto it = std::find_if(entries.begin(), entries.end(), [pRegion](const auto& e) { return e.first == pRegion; });
    if (it == entries.end()) entries.emplace_back(pRegion, nFlags);
    else it->second |= nFlags;
  }
  pQueue->Remove(-1);
  pQueue->Unlock();
  int nCells = 0;
  for (const auto& [pRegion, nFlags] : entries) {
    if (!pRegion) continue;
    pRegion->Draw(nFlags);
    nCells += dynamic_cast<CGLStack*>(pRegion) == nullptr;
  }
  return nCells;
}

void Axial(CGLImage* pImage, int j, double dz) {
  Place(pImage, CGLVector(0, 0, j * dz), CGLVector(1, 0, 0), CGLVector(0, 1, 0), 256);
}

// One cine step of a 2 x 2 page: four new images in 1024 x 1024 cells.
void BM_CineStep2x2(benchmark::State& state) {
  Desktop desktop;
  Volume volume(kSlices, kSlice);
  CGLStack* pStack = MakeStack(desktop.pWindow, volume.Images([](CGLImage* p, int j) { Axial(p, j, 1); }),
                               CRect(0, 0, 2048, 2048), 2, 2);
  DrawPage(pStack);
  auto* pSync = pStack->GetStackSync();
  DrainQueue(desktop.pWindow);
  for (auto _ : state) {
    if (!pSync->Timer(1, 1000)) state.SkipWithError("cine step refused");
    if (DrainQueue(desktop.pWindow) < 4) state.SkipWithError("fewer than four cells drawn");
  }
  pStack->Release();
}
BENCHMARK(BM_CineStep2x2)->Unit(benchmark::kMillisecond);

// One cine step of four linked 1 x 1 stacks in a 2 x 2 frame: an axial one
// plays, an axial one follows it, a coronal and a sagittal one draw its
// line; every cell queued by the step is drawn.
void BM_CineStepLinked2x2(benchmark::State& state) {
  Desktop desktop;
  Volume volume(kSlices, kSlice);
  const double s = 256.0 / kSlices;  // the volume is 256 mm on every side
  CGLStack* stacks[4] = {
      MakeStack(desktop.pWindow, volume.Images([s](CGLImage* p, int j) { Axial(p, j, s); }), CRect(0, 0, 1024, 1024), 1,
                1),
      MakeStack(desktop.pWindow, volume.Images([s](CGLImage* p, int j) { Axial(p, j, s * 0.97); }),
                CRect(1024, 0, 2048, 1024), 1, 1),
      MakeStack(desktop.pWindow, volume.Images([s](CGLImage* p, int j) {
        Place(p, CGLVector(0, j * s, 256), CGLVector(1, 0, 0), CGLVector(0, 0, -1), 256);
      }),
                CRect(0, 1024, 1024, 2048), 1, 1),
      MakeStack(desktop.pWindow, volume.Images([s](CGLImage* p, int j) {
        Place(p, CGLVector(j * s, 0, 256), CGLVector(0, 1, 0), CGLVector(0, 0, -1), 256);
      }),
                CRect(1024, 1024, 2048, 2048), 1, 1),
  };
  for (CGLStack* a : stacks) {
    a->SetImageIndex(kSlices / 2, 0);
    for (CGLStack* b : stacks)
      if (a != b) a->Link(nullptr, b, 0x20, CGLVector(), nullptr);
  }
  for (CGLStack* pStack : stacks) DrawPage(pStack);
  auto* pSync = stacks[0]->GetStackSync();
  pSync->Timer(1, 1000);
  DrainQueue(desktop.pWindow);
  for (auto _ : state) {
    if (!pSync->Timer(1, 1000)) state.SkipWithError("cine step refused");
    if (DrainQueue(desktop.pWindow) < 4) state.SkipWithError("fewer than four cells drawn");
  }
  for (CGLStack* pStack : stacks) pStack->Release();
}
BENCHMARK(BM_CineStepLinked2x2)->Unit(benchmark::kMillisecond);

// A follow message whose slice lies at the far end of 1,000 slices: the
// search walks them all (geometry only), then shows the slice.
void BM_FollowSlice(benchmark::State& state) {
  BenchConfig config;
  CGLGlobal::Get()->Init();
  Volume small(1000, 8);
  auto* pFollower = new CGLStack;
  pFollower->Attach();
  pFollower->SetFlag(CGLStack::FLAG_FOLLOW);
  pFollower->SetImages(small.Images([](CGLImage* p, int j) { Axial(p, j, 1); }), FALSE);
  pFollower->SetRect(CRect(0, 0, 256, 256), CSize(0, 0));
  pFollower->SetLayout(1, 1);
  Volume two(2, 8);
  auto* pLeader = new CGLStack;
  pLeader->Attach();
  pLeader->SetImages(two.Images([](CGLImage* p, int j) { Axial(p, j, 998); }), FALSE);
  pLeader->SetRect(CRect(0, 0, 256, 256), CSize(0, 0));
  pLeader->SetLayout(1, 1);
  pLeader->SetImageIndex(1, 0);  // z = 998 and 999 in turn
  int n = 0;
  for (auto _ : state) {
    pLeader->GetImages()->GetAt(1)->SetOrigin(CGLVector(0, 0, 998 + n++ % 2));
    pFollower->Link(nullptr, pLeader, 0x8, CGLVector(), "L");
  }
  if (pFollower->GetImageIndex() < 998) state.SkipWithError("the slice was not found");
  pFollower->Release();
  pLeader->Release();
}
BENCHMARK(BM_FollowSlice)->Unit(benchmark::kMicrosecond);

// A column cut through 200 slices: strips and the stretch to square pixels.
void BM_ColumnCut(benchmark::State& state) {
  BenchConfig config;
  CGLGlobal::Get()->Init();
  Volume volume(kSlices, kSlice);
  auto* pStack = new CGLStack;
  pStack->Attach();
  pStack->SetImages(volume.Images([](CGLImage* p, int j) { Axial(p, j, 1); }), FALSE);
  pStack->SetRect(CRect(0, 0, 512, 512), CSize(0, 0));
  pStack->SetLayout(1, 1);
  pStack->SetDrawMode(CGLStack::CUT_COLUMNS);
  int n = 0;
  for (auto _ : state) {
    CGLImage* pCut = pStack->TakeImage(n++ % kSlices, 1);
    if (!pCut) state.SkipWithError("no cut");
    else pCut->Release();
  }
  pStack->Release();
}
BENCHMARK(BM_ColumnCut)->Unit(benchmark::kMicrosecond);

}  // namespace
