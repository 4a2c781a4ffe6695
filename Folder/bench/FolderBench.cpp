// Speed of the data model on the load path and in a cine loop: grouping a
// study's images as the loader thread appends them, and a CT cell's overlay
// with its ruler drawn into a memory DC.
#include "FxCTInfo.h"
#include "FxConfig.h"
#include "FxMessages.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLToken.h"

#include "framework/DC.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "kernel/MessageBox.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Is the global configuration for as long as it lives. Set hands back the configuration it
// replaces, and the destructor puts that one back, so each benchmark leaves the global state as it
// found it.
class BenchConfig : public CFxConfig {
 public:
  BenchConfig() {
    // Runs before the assignments so that the values below are the ones that stand.
    Init();
    m_nSeriesAutoNumberMode = 1;
    m_nOverlayRulerMode = 1;
    m_nOverlayRulerOffset = 20;
    m_nOverlayOrientationMode = 1;
    m_pPrevious = CGLConfig::Set(this);
  }
  ~BenchConfig() override { CGLConfig::Set(m_pPrevious); }

 private:
  CGLConfig* m_pPrevious;
};

// The application's main window on this thread, answering at once.
class MainWindow {
 public:
  MainWindow() {
    // A function-local static registers the window class once per process; a second registration
    // of the same name would fail when the next benchmark builds its own window.
    static const bool s_bRegistered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = "FolderBenchMain";
      return RegisterClass(&wc) != 0;
    }();
    (void)s_bRegistered;
    m_wnd.m_hWnd =
        CreateWindowEx(0, "FolderBenchMain", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    m_app.m_pMainWnd = &m_wnd;
  }
  // Messages still queued are dispatched while the window exists. The application's pointer is
  // cleared before the window member goes away.
  ~MainWindow() {
    Pump();
    m_app.m_pMainWnd = nullptr;
    ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }

 private:
  CWinApp m_app;
  CWnd m_wnd;
};

// Each image gets a series record of its own, even within one series, so grouping has to match
// records by UID and key and not by pointer. The key is written both to the record and to the
// image's slot.
CGLImage* MakeImage(const std::string& strUID, const char* pszKey, bool bScout) {
  auto* pImage = new CGLImage;
  auto* pInfo = new CFxCTInfo;
  auto* pRecord = new CFxSeriesInfo;
  pRecord->SetSeriesUID(strUID.c_str());
  pRecord->SetSubsequenceNo(pszKey);
  pRecord->SetDescription("Axial");
  pInfo->SetSeriesInfo(pRecord);
  pInfo->SetValue(FX_SLOT_SUBSEQUENCE, pszKey);
  pInfo->SetIsScout(bScout);
  pImage->AddBuffer(pInfo);
  return pImage;
}

// 3,000 images of 30 series: 20 plain series, 4 series of two echoes each
// (8 series) and 2 scout images, each series' images in a row.
std::vector<CGLImage*> MakeStudyImages() {
  std::vector<CGLImage*> arrImages;
  for (int s = 0; s < 28; s++) {
    const std::string strUID = "1.2.840." + std::to_string(s < 20 ? s : 20 + (s - 20) / 2);
    const char* pszKey = s < 20 ? "" : ((s - 20) % 2 ? "e2" : "e1");
    // 24 runs of 107 and 4 runs of 108 make 3,000 images; the two scouts below bring the list to
    // 3,002.
    const int nCount = s < 24 ? 107 : 108;
    for (int i = 0; i < nCount; i++) arrImages.push_back(MakeImage(strUID, pszKey, false));
  }
  arrImages.push_back(MakeImage("1.2.840.99", "", true));
  arrImages.push_back(MakeImage("1.2.840.99", "", true));
  return arrImages;
}

void BM_GroupStudyImages(benchmark::State& state) {
  BenchConfig config;
  MainWindow main;
  qor::kernel::MessageBoxScript boxes;  // a study closed without a loader cannot save
  size_t nImages = 0;
  int nSeries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Built anew each round with the clock stopped, because a study's grouping cursor passes over
    // an image only once.
    std::vector<CGLImage*> arrImages = MakeStudyImages();
    auto* pStudy = new CFxStudy;
    pStudy->Attach();
    state.ResumeTiming();
    for (CGLImage* pImage : arrImages) {
      pStudy->AddImage(pImage);
      // Notifying after each append makes every pass group a single new image.
      pStudy->Notify(0, -1);
    }
    state.PauseTiming();
    nImages += arrImages.size();
    nSeries = pStudy->GetSeriesCount();
    // Closing the study stays outside the measured time. The pump then empties the queue of the
    // messages posted per grouped image, which would otherwise pile up from round to round.
    pStudy->Release();
    main.Pump();
    state.ResumeTiming();
  }
  state.counters["series"] = nSeries;
  state.SetItemsProcessed(static_cast<int64_t>(nImages));
}
BENCHMARK(BM_GroupStudyImages)->Unit(benchmark::kMillisecond);

void BM_DrawCtOverlayWithRuler(benchmark::State& state) {
  BenchConfig config;
  auto* pInfo = new CFxCTInfo;
  // This reference keeps the record alive until the Release at the end, after the token has let
  // the image go.
  pInfo->Attach();
  pInfo->SetImageNumber(17);
  pInfo->SetAccession("A123456");
  pInfo->SetRowDir("L");
  pInfo->SetColDir("P");
  pInfo->GetModality().SetType("CT");
  for (int n = 4; n <= 32; n++) pInfo->SetValue(n, ("value " + std::to_string(n)).c_str());
  auto* pImage = new CGLImage;
  pImage->SetSpace(CGLVector(350.0, 350.0, 1.0));
  auto* pPixels = new CGLBuffer;
  pPixels->SetSize(512, 512, 16);
  pPixels->SetSlope(1.0);
  pPixels->SetIntercept(-1024.0);
  pImage->AddBuffer(pPixels);
  pImage->AddBuffer(pInfo);
  CGLToken token;
  token.SetImage(pImage, nullptr);
  auto* pTable = new CGLLUT;
  pTable->Attach();
  // With the slope 1.0 and intercept -1024.0 set above, stored values 984 and 1424 correspond to
  // -40 and 400.
  double dLow = 984.0, dHigh = 1424.0;
  pTable->SetRange(dLow, dHigh);

  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  const HBITMAP hBitmap = ::CreateCompatibleBitmap(nullptr, 512, 512);
  // A new memory DC holds a bitmap of one pixel, so a full-size one is selected for drawing. The
  // old one is kept to be selected back, since a bitmap cannot be deleted while a DC holds it.
  const HGDIOBJ hOld = ::SelectObject(dc.m_hDC, hBitmap);
  const CRect rect(0, 0, 512, 512);
  for (auto _ : state) pInfo->Draw(&dc, rect, rect, pTable, &token, nullptr);
  ::SelectObject(dc.m_hDC, hOld);
  ::DeleteObject(hBitmap);
  token.SetImage(nullptr, nullptr);
  pTable->Release();
  pInfo->Release();
}
BENCHMARK(BM_DrawCtOverlayWithRuler)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
