// The viewer's main window in this process for the tests of opening, loading
// and closing studies, the caption, the memory report and the start view: a
// configuration of the test's own, an application whose main window is the
// frame, and the statistics log in a scratch file.
#pragma once

#include "MainFrm.h"
#include "QmConfig.h"
#include "QmTestSupport.h"
#include "QmToolInfo.h"
#include "QmViewerApp.h"
#include "TbControl.h"

#include "ErHandlerPerf.h"
#include "FxPatient.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLLoader.h"
#include "GLMonitor.h"
#include "kernel/MessageBox.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace shelltest {

// The configuration's settings the tests change.
class ShellConfig : public CQmConfig {
 public:
  using CFxConfig::m_nDefaultStudyList;
  using CFxConfig::m_nEnableAutoOpenNextStudy;
  using CFxConfig::m_nMaxPatient;
  using CFxConfig::m_nMemoryFactor;
  using CFxConfig::m_nOverheadFactor;
  using CGLConfig::m_bEnableLogMemoryStatus;
  using CGLConfig::m_strMonitorInfo;
  using CQmConfig::m_nForceRefreshAfterLoad;
  using CQmConfig::m_nSecurityLevel;
  using CQmConfig::m_nStudyReportedNotify;
  using CQmConfig::m_nToolScale;
};

inline COleDateTime Date(int nYear, int nMonth, int nDay, int nHour = 0, int nMinute = 0) {
  return COleDateTime(nYear, nMonth, nDay, nHour, nMinute, 0);
}

inline COleDateTime InvalidDate() {
  COleDateTime date;
  date.SetStatus(COleDateTime::invalid);
  return date;
}

class ShellFrameTest : public ::testing::Test {
 protected:
  // Disc mode unless a test says otherwise before SetUp (no inbox starts).
  explicit ShellFrameTest(int nDiscMode = 1) : m_nDiscMode(nDiscMode) {}

  void SetUp() override {
    g_nDiscMode = m_nDiscMode;
    m_pPreviousConfig = CGLConfig::Set(&m_config);
    m_config.m_bEnableLogMemoryStatus = 1;
    m_app.m_nThreadID = ::GetCurrentThreadId();
    if (m_bEngine) CGLGlobal::Get()->Init();
    m_pFrame = std::make_unique<CMainFrame>();
    // Stand-ins for the bridge: the close question answers from the
    // script (0 when it is empty) and records what it was asked.
    m_pFrame->m_pfnCloseStudy = [this](const CCloseStudyQuestion& question) {
      m_questions.push_back(question);
      if (m_answers.empty()) return 0;
      const int nAnswer = m_answers.front();
      m_answers.erase(m_answers.begin());
      return nAnswer;
    };
    m_pFrame->m_pfnCloseFinderAndInBox = [this] { m_nInBoxCloses++; };
    m_pFrame->m_pfnOpenNextStudy = [this] {
      m_nNextStudyAsked++;
      return 0;
    };
    ASSERT_TRUE(m_pFrame->Create());
    m_app.m_pMainWnd = m_pFrame.get();
    CErHandlerPerf::m_Stream.SetFileName((m_scratch / "perf.log").c_str());
    // Lines are kept as the viewer keeps them; PerfLines flushes.
    CErHandlerPerf::m_Stream.SetMaxSize(16);
    Pump();
  }
  void TearDown() override {
    m_pFrame->m_patients.RemoveAll();
    Pump();
    m_app.m_pMainWnd = nullptr;
    m_pFrame.reset();
    Pump();
    CErHandlerPerf::m_Stream.Flush();
    CErHandlerPerf::m_Stream.SetFileName("");
    CErHandlerPerf::m_Stream.SetMaxSize(1);
    if (m_bEngine) CGLGlobal::Get()->Close();
    CGLConfig::Set(m_pPreviousConfig);
    g_nDiscMode = 2;
  }

  // The messages waiting in the thread's queue, taken out undispatched.
  static std::vector<MSG> TakeQueued() {
    std::vector<MSG> taken;
    MSG msg;
    // Paint requests are carried out: they stay until painted.
    for (int n = 0; n < 1000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); n++) {
      if (msg.message == WM_PAINT)
        ::DispatchMessage(&msg);
      else
        taken.push_back(msg);
    }
    return taken;
  }
  static int CountCommands(const std::vector<MSG>& queued, UINT nID) {
    int n = 0;
    for (const MSG& msg : queued) n += msg.message == WM_COMMAND && LOWORD(msg.wParam) == nID;
    return n;
  }

  static void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }

  // The statistics log's lines written since the last call, without the
  // thread prefix.
  std::vector<std::string> PerfLines() {
    CErHandlerPerf::m_Stream.Flush();
    const std::string strText = qmtest::ReadFile(m_scratch / "perf.log");
    std::vector<std::string> lines;
    size_t nStart = 0;
    while ((nStart = strText.find('\n', nStart)) != std::string::npos) {
      size_t nEnd = strText.find('\n', nStart + 1);
      std::string strLine = strText.substr(nStart + 1, nEnd == std::string::npos ? std::string::npos : nEnd - nStart - 1);
      const size_t nColon = strLine.find(": ");
      lines.push_back(nColon == std::string::npos ? strLine : strLine.substr(nColon + 2));
      nStart = nEnd;
    }
    std::vector<std::string> fresh(lines.begin() + std::min(m_nPerfSeen, lines.size()), lines.end());
    m_nPerfSeen = lines.size();
    return fresh;
  }

  // A patient of the data model (no desk) with its record, listed at the end.
  CFxPatient* AddPatient(const char* pszLast, const char* pszFirst, int nFormalId, COleDateTime birth = InvalidDate(),
                         char chSex = 'U', const char* pszMiddle = "", const char* pszMedicalId = "") {
    auto* pInfo = new CFxPatientInfo;
    pInfo->SetLastName(pszLast);
    pInfo->SetFirstName(pszFirst);
    pInfo->SetMiddleName(pszMiddle);
    pInfo->SetMedicalID(pszMedicalId);
    pInfo->SetFormalID(nFormalId);
    pInfo->SetBirthDate(birth);
    pInfo->SetGender(chSex);
    CFxPatient* pPatient = m_bViewerPatients ? m_pFrame->m_patients.CreatePatient() : new CFxPatient;
    pPatient->SetInfo(pInfo);
    m_pFrame->m_patients.Add(pPatient);
    if (m_pFrame->m_patients.GetCurrentIndex() < 0) m_pFrame->m_patients.SetCurrentIndex(0);
    return pPatient;
  }

  // A study of the patient with its record (the main window hears of it).
  CFxStudy* AddStudy(CFxPatient* pPatient, int nStudyId, COleDateTime exam, const char* pszModality = "CT") {
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetFormalID(nStudyId);
    pInfo->SetExamDate(exam);
    pInfo->SetModality(pszModality);
    return pPatient->OpenStudy(pInfo, 0);
  }

  const int m_nDiscMode;
  // The engine's registry and loader list, started for the test.
  bool m_bEngine = false;
  // Patients made by the main window's list (each with its desk).
  bool m_bViewerPatients = false;
  std::vector<CCloseStudyQuestion> m_questions;
  std::vector<int> m_answers;
  int m_nInBoxCloses = 0;
  int m_nNextStudyAsked = 0;
  qmtest::Scratch m_scratch;
  ShellConfig m_config;
  CGLConfig* m_pPreviousConfig = nullptr;
  CWinApp m_app{"QmViewer"};
  std::unique_ptr<CMainFrame> m_pFrame;
  size_t m_nPerfSeen = 0;
};

}  // namespace shelltest

namespace shelltest {

// The commands of the main tool bar as it is first built.
inline const std::vector<UINT> kDefaultBar = {32805, 57665, 32772, 32784, 7, 59, 32924, 32910};

// The commands (and control ids) of a bar, in their order; none without a bar.
inline std::vector<UINT> BarCommands(CTbControl* pBar) {
  std::vector<UINT> ids;
  for (int i = 0; pBar && i < pBar->CToolBar::GetCount(); i++) {
    UINT nID = 0, nStyle = 0;
    int nImage = 0;
    pBar->GetButtonInfo(i, nID, nStyle, nImage);
    ids.push_back(nID);
  }
  return ids;
}

}  // namespace shelltest

namespace shelltest {

// Answers the next modal dialog with the caption: a thread timer finds it
// inside its modal loop, notes the texts of its OK button and of one static
// control, and presses the answer.
class ModalAnswer {
 public:
  ModalAnswer(const char* pszCaption, int nAnswer, int nTextId = 0) {
    s_caption = pszCaption;
    s_nAnswer = nAnswer;
    s_nTextId = nTextId;
    s_nShown = 0;
    s_okText.clear();
    s_text.clear();
    m_nTimer = ::SetTimer(nullptr, 0, 5, &ModalAnswer::Tick);
  }
  ~ModalAnswer() { ::KillTimer(nullptr, m_nTimer); }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  int Shown() const { return s_nShown; }
  const std::string& OkText() const { return s_okText; }
  const std::string& Text() const { return s_text; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND hDialog = ::FindWindow(nullptr, s_caption.c_str());
    if (!hDialog || !::IsWindowVisible(hDialog)) return;
    char szText[512] = {};
    ::GetDlgItemText(hDialog, IDOK, szText, int(sizeof(szText)));
    s_okText = szText;
    if (s_nTextId) {
      szText[0] = 0;
      ::GetDlgItemText(hDialog, s_nTextId, szText, int(sizeof(szText)));
      s_text = szText;
    }
    s_nShown++;
    ::SendMessage(hDialog, WM_COMMAND, WPARAM(s_nAnswer), 0);
  }

  static inline std::string s_caption;
  static inline int s_nAnswer = IDOK;
  static inline int s_nTextId = 0;
  static inline int s_nShown = 0;
  static inline std::string s_okText;
  static inline std::string s_text;
  UINT_PTR m_nTimer = 0;
};

}  // namespace shelltest

namespace shelltest {

// A loader that takes every request name and answers load requests as told,
// recording them.
class StandInLoader : public CGLLoader {
 public:
  int TestName(const char*) override { return 1; }
  int Close(int nID) override {
    if (nID != -1) m_arrClosed.push_back(nID);
    return CGLLoader::Close(nID);
  }
  int LoadSeries(const char*, int nID, int nOption, void* pData) override {
    m_arrRequests.push_back({nID, nOption, pData});
    return m_nAnswer;
  }
  struct Request {
    int nID;
    int nOption;
    void* pData;
  };
  std::vector<Request> m_arrRequests;
  // Written by the main thread only (the thread's own close is not kept).
  std::vector<int> m_arrClosed;
  // Comes to rest as the viewer's loader does: a sync request's event is set.
  void Idle() override {
    MSG msg;
    if (::PeekMessage(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE) && msg.lParam)
      ::SetEvent(reinterpret_cast<HANDLE>(msg.lParam));
  }
  int m_nAnswer = 1;
};

}  // namespace shelltest

namespace shelltest {

// The main window with the real image loader on the small sample disc,
// written once per suite; the program runs from the disc's Viewer folder.
// Screens are set up by PrepareScreens before the loader is attached.
class ShellDiscFixture : public ShellFrameTest {
 protected:
  // One disc for every suite of the process: the study source keeps the
  // folder of the first disc it read, so a second disc in another folder
  // would be read through a folder that is gone.
  static void SetUpTestSuite() {
    static const std::unique_ptr<qmtest::Scratch> disc = [] {
      auto pDisc = std::make_unique<qmtest::Scratch>();
      const std::string strCommand = std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output '" + (*pDisc / "disc") +
                                     "' --size small > /dev/null 2>&1";
      s_bDiscWritten = std::system(strCommand.c_str()) == 0;
      return pDisc;
    }();
    s_pDisc = disc.get();
  }

  virtual void PrepareScreens() {}

  // Two 1280x1024 monitors side by side under a main window over both.
  void PrepareTwoMonitors() {
    for (int i = 0; i < 2; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(CRect(1280 * i, 0, 1280 * (i + 1), 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    m_pFrame->SetWindowPos(nullptr, 0, 0, 2560, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void SetUp() override {
    ASSERT_TRUE(s_bDiscWritten);
    m_bEngine = true;
    ShellFrameTest::SetUp();
    PrepareScreens();
    ASSERT_NE(m_config.AttachLoader(m_config.GetLoaderName(), m_config.GetLoaderEntry()), nullptr);
    // The study source reads the disc above the program's folder.
    char szFolder[4096] = {};
    ASSERT_NE(::getcwd(szFolder, sizeof(szFolder)), nullptr);
    m_strFolder = szFolder;
    ASSERT_EQ(::chdir((*s_pDisc / "disc/Viewer").c_str()), 0);
  }
  void TearDown() override {
    // The patients go while the loader still exists.
    if (m_pFrame) m_pFrame->m_patients.RemoveAll();
    ShellFrameTest::TearDown();
    EXPECT_EQ(::chdir(m_strFolder.c_str()), 0);
  }

  // Runs the queue until the condition holds; false after 60 s.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      Pump();
    }
    return true;
  }
  CFxStudy* FindStudy(int nStudyId) {
    const int nPatient = m_pFrame->m_patients.FindStudy(nStudyId);
    CFxPatient* pPatient = nPatient >= 0 ? m_pFrame->m_patients.GetAt(nPatient) : nullptr;
    for (int i = 0; pPatient && i < pPatient->GetStudyCount(); i++)
      if (CFxStudy* pStudy = pPatient->GetStudy(i); pStudy && pStudy->GetInfo()->GetFormalID() == nStudyId)
        return pStudy;
    return nullptr;
  }
  // Opens the study (with a target, as a tab control asks) and waits until it is loaded.
  bool OpenAndLoad(int nStudyId, CGLData* pTarget = nullptr) {
    m_pFrame->SendMessage(WM_OPENSTUDY, WPARAM(nStudyId), reinterpret_cast<LPARAM>(pTarget));
    return PumpUntil([&] {
      CFxStudy* pStudy = FindStudy(nStudyId);
      return pStudy && pStudy->IsLoadingFinished() && m_pFrame->GetPendingOpens() == 0;
    });
  }

  static inline qmtest::Scratch* s_pDisc = nullptr;
  static inline bool s_bDiscWritten = false;
  std::string m_strFolder;
};

}  // namespace shelltest
