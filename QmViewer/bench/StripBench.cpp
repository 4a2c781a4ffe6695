// A series strip of 150-pixel thumbnails filled for a study of 30 series of
// 512 x 512 16-bit images (strips refill on every arriving series). Run it
// on one core:
//   taskset -c 0 build/bench/qmviewer_strip_bench
#include "QmViewerResources.h"
#include "SeriesStrip.h"

#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLImage.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

CGLImage* MakeImage(int nEdge, int nSeed) {
  auto* pImage = new CGLImage;
  pImage->SetSize(nEdge, nEdge, 16);
  auto* pPixels = new CGLBuffer;
  pPixels->SetSize(nEdge, nEdge, 16);
  const int nSize = pPixels->GetSize();
  auto* pData = static_cast<short*>(std::malloc(size_t(nSize)));
  for (int i = 0; i < nSize / 2; i++) pData[i] = short((i * 7 + nSeed * 13) & 0xFFF);
  pPixels->SetData(pData, UINT(nSize), 1, FALSE);
  pPixels->SetMinValue(0);
  pPixels->SetMaxValue(4095);
  pImage->AddBuffer(pPixels);
  return pImage;
}

void BM_StripFill(benchmark::State& state) {
  qor::kernel::MessageBoxScript boxes;  // a study without loader cannot save its series
  CWinApp app;
  QmViewerResourceHandle();
  CWnd parent;
  parent.CreateEx(0, AfxRegisterWndClass(0), "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 300, nullptr, nullptr);
  auto* pStudy = new CFxStudy;
  pStudy->Attach();
  pStudy->SetInfo(new CFxStudyInfo);
  for (int i = 0; i < 30; i++) {
    auto* pSeries = new CFxSeries(pStudy);
    pSeries->SetInfo(new CFxSeriesInfo);
    pSeries->SetHeader("S");
    pSeries->AddImage(MakeImage(512, i));
    pStudy->GetSeries()->Add(pSeries);
  }
  CSeriesStrip strip;
  strip.Create(CRect(0, 0, 1280, 156), &parent, CSeriesStrip::FLAG_STUDY_BUTTONS);
  strip.MoveTo(CRect(0, 0, 1280, 156));
  for (auto _ : state) {
    strip.Fill(pStudy, nullptr);
    benchmark::DoNotOptimize(strip.GetThumbnailCount());
  }
  strip.DestroyWindow();
  pStudy->Release();
  parent.DestroyWindow();
}
BENCHMARK(BM_StripFill)->Unit(benchmark::kMillisecond);

}  // namespace
