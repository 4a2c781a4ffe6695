// One idle update of every button of the main window's default bars, with
// patient A's CT of the full sample disc open and an in-process report tool
// answering (it counts its HasReport calls: the main window asks once per
// study id). The disc is written once into a scratch folder. The program
// lives beside the image loader library it loads:
//   taskset -c 0 build/bin/qmviewer_command_bench
#include "../tests/FakeReportTool.h"
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmViewerApp.h"

#include "FxPatient.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "TbControl.h"
#include "kernel/MessageBox.h"
#include "kernel/Thread.h"
#include "ui/Message.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A report tool in this process that may view and has a report for every study.
std::unique_ptr<shelltest::FakeReportTool> AnsweringYes() {
  auto pTool = std::make_unique<shelltest::FakeReportTool>();
  pTool->m_bCanFind = pTool->m_bCanView = pTool->m_bCanEdit = pTool->m_bHasReport = TRUE;
  return pTool;
}

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

std::string ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Patient A's CT open in a main window over one monitor.
class Viewer {
 public:
  bool Open(const std::string& strScratch, std::string& strError) {
    const std::string strDisc = strScratch + "/disc";
    const std::string strCommand =
        ProgramFolder() + "/MakeSampleDisc --output '" + strDisc + "' --size full > /dev/null 2>&1";
    if (std::system(strCommand.c_str()) != 0) return strError = "no disc", false;
    g_nDiscMode = 1;
    m_pPrevious = CGLConfig::Set(&m_config);
    m_app.m_nThreadID = ::GetCurrentThreadId();
    CGLGlobal::Get()->Init();
    m_pFrame = std::make_unique<CMainFrame>();
    if (!m_pFrame->Create()) return strError = "no main window", false;
    m_app.m_pMainWnd = m_pFrame.get();
    auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
    pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
    CGLGlobal::Get()->AddMonitor(pMonitor);
    // The loader library is found beside the programs.
    if (::chdir(ProgramFolder().c_str()) != 0) return strError = "no program folder", false;
    if (!m_config.AttachLoader(m_config.GetLoaderName(), m_config.GetLoaderEntry()) || !m_boxes.Shown().empty())
      return strError = "no loader" + (m_boxes.Shown().empty() ? std::string() : ": " + m_boxes.Shown()[0].text), false;
    if (::chdir((strDisc + "/Viewer").c_str()) != 0) return strError = "no disc folder", false;
    ::SetCursorPos(600, 500);
    m_pFrame->SendMessage(WM_OPENSTUDY, WPARAM(1001), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Loaded()) {
      if (std::chrono::steady_clock::now() > end) return strError = "the study did not load", false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      Pump();
    }
    m_pTool->AddRef();
    m_pFrame->m_spReportTool = m_pTool.get();
    return true;
  }
  ~Viewer() {
    if (m_pFrame) {
      m_pFrame->ReleaseReportTool();
      m_pFrame->m_patients.RemoveAll();
      Pump();
      m_app.m_pMainWnd = nullptr;
      m_pFrame.reset();
      Pump();
    }
    CGLGlobal::Get()->Close();
    if (m_pPrevious) CGLConfig::Set(m_pPrevious);
  }

  bool Loaded() {
    CFxPatient* pPatient = m_pFrame->GetPatient(-1);
    CFxStudy* pStudy = pPatient && pPatient->GetStudyCount() > 0 ? pPatient->GetStudy(0) : nullptr;
    return pStudy && pStudy->IsLoadingFinished() && m_pFrame->GetPendingOpens() == 0;
  }

  // Boxes are answered at once: none may wait for a user.
  qor::kernel::MessageBoxScript m_boxes;
  CQmConfig m_config;
  CGLConfig* m_pPrevious = nullptr;
  CWinApp m_app{"QmViewer"};
  std::unique_ptr<CMainFrame> m_pFrame;
  std::unique_ptr<shelltest::FakeReportTool> m_pTool = AnsweringYes();
};

void CommandStateBench(benchmark::State& state) {
  std::string strScratch = (std::filesystem::temp_directory_path() / "qmcmdbench-XXXXXX").string();
  if (!::mkdtemp(strScratch.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  char szFolder[4096] = {};
  if (!::getcwd(szFolder, sizeof(szFolder))) szFolder[0] = 0;
  {
    Viewer viewer;
    std::string strError;
    if (!viewer.Open(strScratch, strError)) {
      state.SkipWithError(strError.c_str());
    } else {
      int nButtons = 0;
      for (int i = 0; i < CTbControl::GetCount(); i++)
        if (CTbControl* pBar = CTbControl::GetItem(i)) nButtons += pBar->CToolBar::GetCount();
      for (auto _ : state) {
        for (int i = 0; i < CTbControl::GetCount(); i++)
          if (CTbControl* pBar = CTbControl::GetItem(i)) pBar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
      }
      state.counters["buttons"] = benchmark::Counter(nButtons);
      state.counters["HasReport_calls"] = benchmark::Counter(viewer.m_pTool->m_nHasReport);
    }
  }
  if (szFolder[0] && ::chdir(szFolder) != 0) state.SkipWithError("cannot go back");
  std::error_code ec;
  std::filesystem::remove_all(strScratch, ec);
}
BENCHMARK(CommandStateBench)->Unit(benchmark::kMicrosecond);

}  // namespace
