// Closing a study in the viewer's main window with the real image loader on
// the full sample disc: the loaded CT study (CloseStudy to its return, its
// patient's frames and images freed), the CT study while it loads (the close
// waits for the loader's running request), and the memory report with the CT
// study open. The disc is written once per run into a temporary folder, or
// taken from QOR_BENCH_DISC. Run on an idle machine: build/bin/qmviewer_close_bench
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmViewerApp.h"

#include "ErHandlerPerf.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "kernel/Thread.h"
#include "ui/Message.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

class BenchConfig : public CQmConfig {
 public:
  using CGLConfig::m_bEnableLogMemoryStatus;
};

std::string ProgramFolder() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

// The viewer's window over the real loader, in this process, on the disc.
class Viewer {
 public:
  bool Start() {
    std::string strDisc;
    if (const char* pszDisc = std::getenv("QOR_BENCH_DISC")) {
      strDisc = pszDisc;
    } else {
      m_strScratch = (std::filesystem::temp_directory_path() / "closebench-XXXXXX").string();
      if (!::mkdtemp(m_strScratch.data())) return false;
      strDisc = m_strScratch + "/disc";
      const std::string strCommand =
          ProgramFolder() + "/MakeSampleDisc --output '" + strDisc + "' --size full > /dev/null 2>&1";
      if (std::system(strCommand.c_str()) != 0) return false;
    }
    ::setenv("QOR_DISPLAY", "headless", 1);
    g_nDiscMode = 1;
    m_pPrevious = CGLConfig::Set(&m_config);
    m_config.m_bEnableLogMemoryStatus = 1;
    CErHandlerPerf::m_Stream.SetFileName((std::filesystem::temp_directory_path() / "closebench_Stat.log").c_str());
    CErHandlerPerf::m_Stream.SetMaxSize(16);
    m_app.m_nThreadID = ::GetCurrentThreadId();
    CGLGlobal::Get()->Init();
    if (::chdir(ProgramFolder().c_str()) != 0) return false;
    if (!m_config.AttachLoader(m_config.GetLoaderName(), m_config.GetLoaderEntry())) return false;
    if (::chdir((strDisc + "/Viewer").c_str()) != 0) return false;
    m_pFrame = std::make_unique<CMainFrame>();
    m_pFrame->m_pfnCloseStudy = [](const CCloseStudyQuestion&) { return 0; };
    if (!m_pFrame->Create()) return false;
    m_app.m_pMainWnd = m_pFrame.get();
    return true;
  }
  ~Viewer() {
    if (m_pFrame) m_pFrame->m_patients.RemoveAll();
    m_app.m_pMainWnd = nullptr;
    m_pFrame.reset();
    CGLGlobal::Get()->Close();
    if (m_pPrevious) CGLConfig::Set(m_pPrevious);
    CErHandlerPerf::m_Stream.SetFileName("");
    if (!m_strScratch.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(m_strScratch, ec);
    }
  }

  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    MSG msg;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
    }
    return true;
  }
  CFxStudy* Study(int nStudyId) {
    const int nPatient = m_pFrame->m_patients.FindStudy(nStudyId);
    CFxPatient* pPatient = nPatient >= 0 ? m_pFrame->m_patients.GetAt(nPatient) : nullptr;
    return pPatient ? pPatient->GetStudy(0) : nullptr;
  }
  // Opens the CT study and runs the queue until it has loaded (bLoaded) or
  // until its first series has arrived.
  CFxStudy* OpenCT(bool bLoaded) {
    m_pFrame->SendMessage(WM_OPENSTUDY, 1001, 0);
    const bool bDone = PumpUntil([&] {
      CFxStudy* pStudy = Study(1001);
      if (!pStudy) return false;
      return bLoaded ? pStudy->IsLoadingFinished() && m_pFrame->GetPendingOpens() == 0 : pStudy->GetSeriesCount() > 0;
    });
    return bDone ? Study(1001) : nullptr;
  }
  // Lets what the loader still sends after a close arrive.
  void Settle() {
    PumpUntil([&] { return m_pFrame->GetPendingOpens() == 0; });
  }

  CMainFrame& Frame() { return *m_pFrame; }

 private:
  std::string m_strScratch;
  BenchConfig m_config;
  CGLConfig* m_pPrevious = nullptr;
  CWinApp m_app{"QmViewer"};
  std::unique_ptr<CMainFrame> m_pFrame;
};

Viewer* TheViewer() {
  static Viewer* s_pViewer = [] {
    auto* pViewer = new Viewer;
    if (!pViewer->Start()) {
      delete pViewer;
      return static_cast<Viewer*>(nullptr);
    }
    return pViewer;
  }();
  return s_pViewer;
}

void CloseStudyBench(benchmark::State& state, bool bLoaded) {
  Viewer* pViewer = TheViewer();
  if (!pViewer) {
    state.SkipWithError("the viewer did not start on the disc");
    return;
  }
  for (auto _ : state) {
    CFxStudy* pStudy = pViewer->OpenCT(bLoaded);
    if (!pStudy) {
      state.SkipWithError("the CT study did not load");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    pViewer->Frame().CloseStudy(nullptr, nullptr, pStudy, TRUE, TRUE);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    pViewer->Settle();
  }
}

void BM_CloseLoadedCTStudy(benchmark::State& state) { CloseStudyBench(state, true); }
void BM_CloseLoadingCTStudy(benchmark::State& state) { CloseStudyBench(state, false); }

void BM_LogMemoryStatusWithCTOpen(benchmark::State& state) {
  Viewer* pViewer = TheViewer();
  if (!pViewer || !pViewer->OpenCT(true)) {
    state.SkipWithError("the CT study did not load");
    return;
  }
  for (auto _ : state) pViewer->Frame().LogMemoryStatus("Entering Bench at %s...");
  pViewer->Frame().m_patients.RemoveAll();
}

BENCHMARK(BM_CloseLoadedCTStudy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CloseLoadingCTStudy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_LogMemoryStatusWithCTOpen)->Unit(benchmark::kMillisecond);

}  // namespace
