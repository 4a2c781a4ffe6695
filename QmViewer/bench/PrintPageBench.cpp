// A print page of 8.5 x 11 inches at 300 dpi (2544 x 3296 pixels) with 2 x 2
// CT cells of 512 x 512 16-bit images and caption bars, rendered into a
// 24-bit bitmap file on tmpfs. Run it on one core:
//   taskset -c 0 build/bench/qmviewer_printpage_bench
#include "PrintPagePanel.h"

#include "GLBuffer.h"
#include "GLConfig.h"
#include "GLImage.h"
#include "framework/WinApp.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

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
  pImage->SetMinValue(0);
  pImage->SetMaxValue(4095);
  return pImage;
}

class BenchConfig : public CGLConfig {
 public:
  BenchConfig() {
    Init();
    m_pPrevious = CGLConfig::Set(this);
  }
  ~BenchConfig() override { CGLConfig::Set(m_pPrevious); }

 private:
  CGLConfig* m_pPrevious;
};

void BM_RenderPrintPage(benchmark::State& state) {
  CWinApp app;
  BenchConfig config;
  // No printer: the page keeps the size given here.
  CPrintPagePanel page(nullptr, 2, 2, FALSE);
  page.m_nWidth = 2544;
  page.m_nHeight = 3296;
  page.m_nResolution = 300;
  page.m_strCaptions = {"Doe, Jane ", "ID:A1", "DOB:07-Mar-1960", "Study:CT HEAD", "Performed on: 01-Dec-2026", "1 / 1"};
  for (int i = 0; i < 4; ++i) {
    CGLImage* pImage = MakeImage(512, i);
    page.AddImage(pImage);
  }
  const std::string path = "/dev/shm/printpage_bench_" + std::to_string(::getpid()) + ".bmp";
  for (auto _ : state) {
    if (!page.RenderToFile(path.c_str())) state.SkipWithError("the page was not saved");
  }
  ::unlink(path.c_str());
}
BENCHMARK(BM_RenderPrintPage)->Unit(benchmark::kMillisecond);

}  // namespace

