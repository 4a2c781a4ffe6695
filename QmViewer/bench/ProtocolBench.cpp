// Applying a display protocol: the protocols offered for a 30-series CT
// study, the load of a 2x2 protocol and the placement of the study's series,
// over a configuration of 5,000 items. The frame is never shown, so nothing
// is drawn. Run it on one core:
//   taskset -c 0 build/bench/qmviewer_protocol_bench
#include "CfItem.h"
#include "CfList.h"
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Republishes m_List so the benchmark can load a file straight into it; the destructor closes the
// list before the base class goes.
class BenchConfig : public CQmConfig {
 public:
  ~BenchConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
};

// A 2x2 protocol whose first two panels claim series by description, a
// list entry and a default naming it, and filler up to 5,000 items.
std::string Configuration() {
  // Each line is a backtick-separated path with its value in braces. These 8 lines, the 10 panel
  // lines and the 4,980 filler lines make 4,998 items.
  std::string text =
      "Protocol`Quad`Name={Quad}\nProtocol`Quad`Node={Panel`Quad}\n"
      "Display`Study`CT`Entry`1`Node={Protocol`Quad}\nDisplay`Study`CT`Default`Node={Protocol`Quad}\n"
      "Panel`Quad`Series`S1`Symbol={AXIAL}\nPanel`Quad`Series`S1`Placements`P`Description={Series 3./0}\n"
      "Panel`Quad`Series`S2`Symbol={CORONAL}\nPanel`Quad`Series`S2`Placements`P`Description={Series 7./0}\n";
  const char* rects[] = {"0,0,500000,500000", "500000,0,1000000,500000", "0,500000,500000,1000000",
                         "500000,500000,1000000,1000000"};
  const char* symbols[] = {"AXIAL", "CORONAL", "", ""};
  for (int i = 0; i < 4; ++i) {
    // The four entries are keyed 01 to 04; i = 0 gives
    // Panel`Quad`Entry`1`01`Rect={0,0,500000,500000}.
    text += "Panel`Quad`Entry`1`0" + std::to_string(i + 1) + "`Rect={" + rects[i] + "}\n";
    text += "Panel`Quad`Entry`1`0" + std::to_string(i + 1) + "`Zoom={150}\n";
    // The last two panels have an empty symbol and get no Symbol line, so no series definition
    // names them.
    if (*symbols[i]) text += "Panel`Quad`Entry`1`0" + std::to_string(i + 1) + "`Symbol={" + symbols[i] + "}\n";
  }
  // The remainder spreads the filler over 97 nodes while the full index keeps each key unique: i =
  // 100 gives Filler`Node3`Entry100={100}.
  for (int i = 0; i < 4980; ++i)
    text += "Filler`Node" + std::to_string(i % 97) + "`Entry" + std::to_string(i) + "={" + std::to_string(i) + "}\n";
  return text;
}

void ApplyProtocolBench(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "qmbench-protocol.base";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // LoadFile reads it.
  std::ofstream(file) << Configuration();
  BenchConfig config;
  CGLConfig* pPrevious = CGLConfig::Set(&config);
  config.m_List.LoadFile(file.c_str(), -1);
  auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
  pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
  CGLGlobal::Get()->AddMonitor(pMonitor);
  {
    // The inner block ends the script, window and application while the configuration and monitor
    // are still in place.
    CWinApp app;
    CWnd top;
    top.CreateEx(0, AfxRegisterWndClass(0), "Top", WS_POPUP, 0, 0, 1280, 1024, nullptr, nullptr);
    app.m_pMainWnd = &top;
    CQmScript script;
    auto* pStudy = new CFxStudy;
    // Paired with the Release after the folder and desk have gone, so the study outlasts both.
    pStudy->Attach();
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetModality("CT");
    pStudy->SetInfo(pInfo);
    for (int i = 0; i < 30; ++i) {
      auto* pSeries = new CFxSeries(pStudy);
      auto* pSeriesInfo = new CFxSeriesInfo;
      // Descriptions run from Series 0 to Series 29, a range that includes the numbers 3 and 7
      // used by the protocol's placements.
      pSeriesInfo->SetDescription(("Series " + std::to_string(i)).c_str());
      pSeriesInfo->SetModality("CT");
      pSeries->SetInfoPtr(pSeriesInfo);
      pStudy->AddSeries(pSeries);
    }
    {
      CFxFolder folder(pStudy, &script);
      CFxFrame* pFrame = folder.CreateFrame(0);
      pFrame->Create(&top, CRect(0, 0, 1280, 1024));
      CQmDesk desk(nullptr);
      desk.AddFrame(pFrame);
      int nError = 0;
      for (auto _ : state) {
        CCfList list;
        script.GetStudyProtocols(nError, &desk, pStudy, &list);
        // With no protocol offered, the panel layout is loaded by name, so the iteration still has
        // a body to load.
        CString strBody = list.GetSize() > 0 ? list.GetAt(0)->GetValue() : CString("Panel`Quad");
        script.LoadProtocol(nError, &desk, pFrame, strBody);
        // Empties the panels and the delayed placements so that no series from an earlier pass
        // remains when placement starts. This runs inside the timed loop and counts towards the
        // result.
        for (int i = 0; i < pFrame->GetPanelCount(); ++i) pFrame->GetPanel(i)->SetSeries(nullptr);
        pFrame->GetDelayedPlacement()->RemoveAll();
        script.PlaceStudyInFrame(nError, &desk, pFrame, pStudy);
        benchmark::DoNotOptimize(pFrame->GetPanel(0)->GetSeries(-1));
      }
      // The desk is destroyed before the folder that created the frame, so the frame leaves the
      // desk first.
      desk.DetachFrame(pFrame);
    }
    pStudy->Release();
    // The application outlives the window, so its pointer is cleared before the window is
    // destroyed.
    app.m_pMainWnd = nullptr;
    top.DestroyWindow();
  }
  CGLGlobal::Get()->Close();
  CGLConfig::Set(pPrevious);
  std::filesystem::remove(file);
}
// Benchmark filters must use the name given here, not the function's.
BENCHMARK(ApplyProtocolBench)->Name("BM_ApplyProtocol")->Unit(benchmark::kMillisecond);

}  // namespace
