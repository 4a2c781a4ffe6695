#include "GLGlobal.h"

#include "GLCache.h"
#include "GLConfig.h"
#include "GLLoader.h"
#include "GLMonitor.h"
#include "GLRegion.h"
#include "GLTestSupport.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kLongWait = 10000;

// --- monitors ---

// A registry of its own with two monitors side by side, 1280x1024 each.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddMonitor(CRect(0, 0, 1280, 1024));
    AddMonitor(CRect(1280, 0, 2560, 1024));
  }
  void AddMonitor(CRect rect) {
    auto* pMonitor = new CGLMonitor(m_global.GetMonitors()->GetSize(), "Default monitor driver");
    pMonitor->SetRect(rect, CSize(0, 0));
    m_global.AddMonitor(pMonitor);
  }
  CGLGlobal m_global;
};

TEST_F(MonitorTest, ListedMonitorsKeepTheirPlaceAndName) {
  EXPECT_EQ(m_global.AddMonitor(nullptr), 0);
  ASSERT_EQ(m_global.GetMonitors()->GetSize(), 2);
  CGLMonitor* pSecond = m_global.GetMonitor(1);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_EQ(pSecond->GetIndex(), 1);
  EXPECT_EQ(pSecond->GetText(), CString("Default monitor driver"));
  EXPECT_EQ(pSecond->GetType(), 1);
  EXPECT_EQ(pSecond->GetRect(), CRect(1280, 0, 2560, 1024));  // kept through Create
  EXPECT_EQ(m_global.GetMonitor(2), nullptr);
  EXPECT_EQ(m_global.GetMonitor(-1), nullptr);
  EXPECT_TRUE(pSecond->Lock(0));  // a monitor is never locked
}

TEST_F(MonitorTest, MonitorUnderPoint) {
  struct Case {
    CPoint point;
    int nExpected;  // -1: none
  };
  const Case arrCases[] = {
      {{0, 0}, 0}, {{1279, 1023}, 0}, {{1280, 0}, 1}, {{2559, 500}, 1}, {{2560, 0}, -1}, {{-1, 5}, -1}, {{5, 1024}, -1},
  };
  for (const Case& c : arrCases) {
    CGLMonitor* pMonitor = m_global.GetMonitor(c.point);
    EXPECT_EQ(pMonitor, c.nExpected < 0 ? nullptr : m_global.GetMonitor(c.nExpected)) << c.point.x << "," << c.point.y;
  }
}

TEST_F(MonitorTest, EnumerateMonitorsTouchingRectangle) {
  const CRect straddle(1000, 100, 1500, 200);
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  ASSERT_EQ(m_global.GetMonitor(straddle, nIndex, pMonitor), 1);
  EXPECT_EQ(nIndex, 0);
  EXPECT_EQ(pMonitor, m_global.GetMonitor(0));
  ASSERT_EQ(m_global.GetMonitor(straddle, nIndex, pMonitor), 1);
  EXPECT_EQ(nIndex, 1);
  EXPECT_EQ(pMonitor, m_global.GetMonitor(1));
  EXPECT_EQ(m_global.GetMonitor(straddle, nIndex, pMonitor), 0);
  EXPECT_EQ(nIndex, 1);

  // A rectangle on the second monitor only skips the first.
  nIndex = -1;
  ASSERT_EQ(m_global.GetMonitor(CRect(2000, 0, 2100, 10), nIndex, pMonitor), 1);
  EXPECT_EQ(nIndex, 1);
  // An index far below -1 starts at the first monitor; none is off-screen.
  nIndex = -50;
  EXPECT_EQ(m_global.GetMonitor(CRect(-500, -500, -400, -400), nIndex, pMonitor), 0);
  EXPECT_EQ(nIndex, -50);
}

TEST_F(MonitorTest, MonitorWithLargestOverlap) {
  struct Case {
    CRect rect;
    int nExpected;
  };
  const Case arrCases[] = {
      {{1000, 0, 1500, 100}, 0},   // 280 wide on the first, 220 on the second
      {{1100, 0, 1500, 100}, 1},   // 180 on the first, 220 on the second
      {{1180, 0, 1380, 100}, 0},   // equal overlap: the first one
      {{3000, 0, 3100, 100}, -1},  // on none
      {{10, 10, 10, 10}, -1},      // empty
  };
  for (const Case& c : arrCases) {
    CGLMonitor* pMonitor = m_global.GetMonitor(c.rect);
    EXPECT_EQ(pMonitor, c.nExpected < 0 ? nullptr : m_global.GetMonitor(c.nExpected)) << c.rect.left;
  }
}

TEST_F(MonitorTest, MonitorOfWindow) {
  gltest::TestWnd onSecond(1900, 300, 300, 200);
  EXPECT_EQ(m_global.GetMonitor(onSecond.Ptr()), m_global.GetMonitor(1));
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  ASSERT_EQ(m_global.GetMonitor(onSecond.Ptr(), nIndex, pMonitor), 1);
  EXPECT_EQ(nIndex, 1);

  gltest::TestWnd straddling(1200, 0, 200, 100);  // 80 on the first, 120 on the second
  EXPECT_EQ(m_global.GetMonitor(straddling.Ptr()), m_global.GetMonitor(1));

  EXPECT_EQ(m_global.GetMonitor(static_cast<CWnd*>(nullptr)), nullptr);
  EXPECT_EQ(m_global.GetMonitor(static_cast<CWnd*>(nullptr), nIndex, pMonitor), 0);
  EXPECT_EQ(m_global.GetMonitor(static_cast<CDC*>(nullptr)), nullptr);
}

// --- loader routing ---

// A loader that takes names with a given ending and answers login as told.
class NamedLoader : public CGLLoader {
 public:
  NamedLoader(const char* pszEnding, int nLogin, std::vector<std::string>* pCalls)
      : CGLLoader(pszEnding), m_strEnding(pszEnding), m_nLogin(nLogin), m_pCalls(pCalls) {}
  int TestName(const char* pszName) override {
    const std::string strName = pszName ? pszName : "";
    return m_strEnding == "*" ||
           (strName.size() >= m_strEnding.size() &&
            strName.compare(strName.size() - m_strEnding.size(), m_strEnding.size(), m_strEnding) == 0);
  }
  int Load(const char* pszFile, CGLDataArray*, int nID, int nNotify) override {
    m_pCalls->push_back(m_strEnding + " load " + pszFile + " " + std::to_string(nID) + " " + std::to_string(nNotify));
    return 5;
  }
  int LoadSeries(const char* pszName, int, int, void*) override {
    m_pCalls->push_back(m_strEnding + " series " + pszName);
    return 6;
  }
  int SaveSeries(CGLSeries*, int nMode) override {
    m_pCalls->push_back(m_strEnding + " save " + std::to_string(nMode));
    return 7;
  }
  int Login(const char*) override {
    m_pCalls->push_back(m_strEnding + " login");
    return m_nLogin;
  }
  int HasUserThisRole(CString) override { return 8; }
  std::string m_strEnding;
  int m_nLogin;
  std::vector<std::string>* m_pCalls;
};

TEST(GLGlobalLoaderTest, RequestsGoToTheFirstLoaderThatTakesTheName) {
  std::vector<std::string> arrCalls;
  CGLGlobal global;
  EXPECT_EQ(global.SaveSeries(nullptr, 1), 0);
  EXPECT_EQ(global.HasUserThisRole("admin"), 0);
  EXPECT_EQ(global.Login("user"), 1);  // no loader refuses
  EXPECT_EQ(global.LoadFile(nullptr, "a.dcm", 1, 0x8000000), 0);

  EXPECT_EQ(global.AddLoader(new NamedLoader(".dcm", 1, &arrCalls)), 0);
  EXPECT_EQ(global.AddLoader(new NamedLoader("*", 0, &arrCalls)), 1);
  EXPECT_EQ(global.AddLoader(new NamedLoader(".txt", 1, &arrCalls)), 2);

  EXPECT_EQ(global.LoadFile(nullptr, "a.dcm", 3, 0x8000000), 5);
  EXPECT_EQ(global.LoadFile(nullptr, "b.txt", 4, 0), 5);  // "*" comes before ".txt"
  EXPECT_EQ(global.LoadFile(nullptr, nullptr, 4, 0), 0);
  EXPECT_EQ(global.LoadSeries("study", 0, 0, nullptr), 6);
  EXPECT_EQ(global.SaveSeries(nullptr, 2), 7);
  EXPECT_EQ(global.HasUserThisRole("admin"), 8);
  EXPECT_EQ(global.GetLoader("x.txt"), global.GetLoaders()->GetAt(1));
  // The second loader refuses the login: the third is not asked.
  EXPECT_EQ(global.Login("user"), 0);
  EXPECT_EQ(arrCalls, (std::vector<std::string>{".dcm load a.dcm 3 134217728", "* load b.txt 4 0", "* series study",
                                                ".dcm save 2", ".dcm login", "* login"}));
  // The loaders' threads run from the moment the registry took them.
  EXPECT_NE(global.GetLoaders()->GetAt(2)->GetThread(), nullptr);
}

TEST(GLGlobalLoaderTest, BareLoaderTakesNoFile) {
  CGLGlobal global;
  global.AddLoader(new CGLLoader("path"));
  EXPECT_EQ(global.LoadFile(nullptr, "a.dcm", 1, 0x8000000), 0);
  EXPECT_EQ(global.LoadSeries("a", 0, 0, nullptr), 0);
  EXPECT_EQ(global.GetLoader("a.dcm"), nullptr);
}

// --- main window and status bar ---

class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGLGlobal::ms_pwndStatusBar = m_app.StatusBar();
    CGLGlobal::ms_bIsStatusBarVisible = TRUE;
  }
  void TearDown() override {
    CGLGlobal::ms_pwndStatusBar = nullptr;
    CGLGlobal::ms_bIsStatusBarVisible = FALSE;
  }
  gltest::TestApp m_app;
};

TEST_F(StatusBarTest, PostedTextIsAHeapCopyOrNull) {
  EXPECT_EQ(CGLGlobal::GetMainHWND(), m_app.MainWnd()->m_hWnd);
  EXPECT_EQ(CGLGlobal::GetMainThreadID(), GetCurrentThreadId());
  EXPECT_TRUE(CGLGlobal::PostStatusBarText(2, "Loading"));
  EXPECT_TRUE(CGLGlobal::PostStatusBarText(0, ""));
  EXPECT_TRUE(CGLGlobal::PostStatusBarText(1, nullptr));
  gltest::PumpMessages();
  const auto arrMessages = gltest::MessageLog::Get().Take();
  ASSERT_EQ(arrMessages.size(), 3u);
  for (const auto& message : arrMessages) {
    EXPECT_EQ(message.nMessage, static_cast<UINT>(WM_STATUSBARTEXT));
    EXPECT_EQ(message.hWnd, m_app.MainWnd()->m_hWnd);
  }
  EXPECT_EQ(arrMessages[0].wParam, 2u);
  EXPECT_EQ(arrMessages[0].strText, "Loading");
  EXPECT_FALSE(arrMessages[0].bNullText);
  EXPECT_TRUE(arrMessages[1].bNullText);
  EXPECT_TRUE(arrMessages[2].bNullText);
}

TEST_F(StatusBarTest, MainThreadWritesWorkerThreadPosts) {
  EXPECT_EQ(CGLGlobal::SetStatusBarText(0, "Ready"), 1);
  auto arrMessages = gltest::MessageLog::Get().Take();
  ASSERT_EQ(arrMessages.size(), 1u);
  EXPECT_EQ(arrMessages[0].hWnd, m_app.StatusBar()->m_hWnd);
  EXPECT_EQ(arrMessages[0].strText, "Ready");

  int nResult = 0;
  std::thread worker([&] { nResult = CGLGlobal::SetStatusBarText(1, "From worker"); });
  worker.join();
  EXPECT_EQ(nResult, 1);
  gltest::PumpMessages();
  arrMessages = gltest::MessageLog::Get().Take();
  ASSERT_EQ(arrMessages.size(), 1u);
  EXPECT_EQ(arrMessages[0].nMessage, static_cast<UINT>(WM_STATUSBARTEXT));
  EXPECT_EQ(arrMessages[0].hWnd, m_app.MainWnd()->m_hWnd);
  EXPECT_EQ(arrMessages[0].strText, "From worker");

  // A hidden status bar takes no text.
  CGLGlobal::ms_bIsStatusBarVisible = FALSE;
  EXPECT_EQ(CGLGlobal::SetStatusBarText(0, "Hidden"), 0);
  EXPECT_TRUE(gltest::MessageLog::Get().Take().empty());
}

TEST_F(StatusBarTest, TextsPostedToAMainWindowDestroyedBeforeItsTurnAreFreed) {
  std::thread worker([] {
    CGLGlobal::SetStatusBarText(1, "FETCH StudyInfo   StudyID=7");
    CGLGlobal::SetStatusBarText(1, nullptr);
  });
  worker.join();
  m_app.MainWnd()->DestroyWindow();  // the program ends before the loop runs again
  // The sanitizer build's leak check sees a copy left behind.
  EXPECT_EQ(CGLGlobal::FreeUndeliveredStatusTexts(), 2);
  EXPECT_EQ(CGLGlobal::FreeUndeliveredStatusTexts(), 0);
}

TEST(GLGlobalMainWindowTest, NothingReachesAMissingMainWindow) {
  EXPECT_EQ(CGLGlobal::GetMainHWND(), nullptr);
  EXPECT_EQ(CGLGlobal::GetMainThreadID(), 0u);
  EXPECT_EQ(CGLGlobal::PostStatusBarText(1, "lost"), 0);  // no copy is left behind
  EXPECT_EQ(CGLGlobal::SetStatusBarText(1, "lost"), 0);
  EXPECT_EQ(CGLGlobal::SendMessageMainWnd(WM_USER + 30, 0, 0), 0);
  EXPECT_FALSE(CGLGlobal::PostMessageMainWnd(WM_USER + 2, 0, 0));
  {
    // A main window that has been destroyed counts as none.
    gltest::TestApp app;
    ::DestroyWindow(app.MainWnd()->m_hWnd);
    EXPECT_EQ(CGLGlobal::GetMainHWND(), nullptr);
  }
}

// --- drop targets ---

TEST(GLGlobalDropTargetTest, TargetOrder) {
  gltest::TestApp app;
  CGLGlobal global;
  // Three frames over the same spot, and a print dialog.
  gltest::TestWnd a(100, 100, 200, 200), b(150, 150, 200, 200), c(120, 120, 200, 200), print(0, 0, 500, 500);
  const CPoint inAll(200, 200);
  const CPoint onlyA(110, 110);

  EXPECT_EQ(global.GetDropTarget(inAll), nullptr);
  global.RegisterDropTarget(a.Ptr());
  global.RegisterDropTarget(b.Ptr());
  global.RegisterDropTarget(c.Ptr());
  EXPECT_EQ(global.GetDropTarget(inAll), c.Ptr());  // the last registered
  EXPECT_EQ(global.GetDropTarget(onlyA), a.Ptr());
  EXPECT_EQ(global.GetDropTarget(CPoint(1000, 1000)), nullptr);

  ::EnableWindow(c->m_hWnd, FALSE);
  EXPECT_EQ(global.GetDropTarget(inAll), b.Ptr());
  ::EnableWindow(c->m_hWnd, TRUE);

  // Frames the main window shows come first, searched from their end.
  gltest::MessageLog::Get().m_arrShownFrames = {b.Ptr(), a.Ptr(), print.Ptr()};
  EXPECT_EQ(global.GetDropTarget(inAll), a.Ptr());  // print is shown but not registered
  gltest::MessageLog::Get().m_arrShownFrames = {a.Ptr(), b.Ptr()};
  EXPECT_EQ(global.GetDropTarget(inAll), b.Ptr());
  EXPECT_EQ(global.GetDropTarget(onlyA), a.Ptr());

  // The print dialog comes before everything while it is enabled.
  global.SetPrintCustomDlg(print.Ptr());
  EXPECT_EQ(global.GetDropTarget(inAll), print.Ptr());
  ::EnableWindow(print->m_hWnd, FALSE);
  EXPECT_EQ(global.GetDropTarget(inAll), b.Ptr());

  // Removing takes out every entry of the window.
  global.RegisterDropTarget(b.Ptr());
  global.RemoveDropTarget(b.Ptr());
  gltest::MessageLog::Get().m_arrShownFrames.clear();
  EXPECT_EQ(global.GetDropTarget(inAll), c.Ptr());
  global.RemoveDropTarget(c.Ptr());
  EXPECT_EQ(global.GetDropTarget(inAll), a.Ptr());
}

// --- the engine's life and the data registry ---

// Runs the engine for one test and puts the earlier state back afterwards.
class EngineLifeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bWasRunning = CGLGlobal::Get()->GetCache() != nullptr;
    CGLGlobal::Get()->Close();
    ASSERT_TRUE(CGLGlobal::Get()->Init());
  }
  void TearDown() override {
    CGLGlobal::Get()->ActivateRegion(nullptr);
    CGLGlobal::Get()->Close();
    if (m_bWasRunning) CGLGlobal::Get()->Init();
  }
  bool m_bWasRunning = false;
};

// A loader that notes its end.
class WatchedLoader : public CGLLoader {
 public:
  explicit WatchedLoader(bool* pbDeleted) : CGLLoader("watched"), m_pbDeleted(pbDeleted) {}
  ~WatchedLoader() override { *m_pbDeleted = true; }
  bool* m_pbDeleted;
};

TEST_F(EngineLifeTest, CloseStopsLoadersAndDropsEverything) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  EXPECT_NE(pGlobal->GetCache(), nullptr);
  EXPECT_TRUE(pGlobal->Start());
  EXPECT_EQ(pGlobal->SetTimerRate(30), 30);

  bool bDeleted = false;
  auto* pLoader = new WatchedLoader(&bDeleted);
  pGlobal->AddLoader(pLoader);
  pGlobal->AddMonitor(new CGLMonitor(0, "Default monitor driver"));
  EXPECT_NE(pLoader->GetThread(), nullptr);

  pGlobal->Close();
  EXPECT_TRUE(bDeleted);
  EXPECT_EQ(pGlobal->GetCache(), nullptr);
  EXPECT_EQ(pGlobal->GetLoaders()->GetSize(), 0);
  EXPECT_EQ(pGlobal->GetMonitors()->GetSize(), 0);
  EXPECT_EQ(pGlobal->SetTimerRate(30), 0);
  EXPECT_EQ(pGlobal->Start(), 0);
  pGlobal->Close();  // nothing left to do
}

// Signals the loader's end once every destructor has run (the first base is
// destroyed last), so that nothing of the loader logs after the signal.
struct LoaderGoneSignal {
  explicit LoaderGoneSignal(HANDLE hEvent) : m_hEvent(hEvent) {}
  ~LoaderGoneSignal() { ::SetEvent(m_hEvent); }
  HANDLE m_hEvent;
};

// A loader whose thread ignores its stop flag until the test lets it go.
class StubbornLoader : public LoaderGoneSignal, public CGLLoader {
 public:
  StubbornLoader(HANDLE hStarted, HANDLE hRelease, HANDLE hDeleted)
      : LoaderGoneSignal(hDeleted), CGLLoader("stubborn"), m_hStarted(hStarted), m_hRelease(hRelease) {
    SetTerminateTimeout(100);
  }
  int Process() override {
    ::SetEvent(m_hStarted);
    WaitForSingleObject(m_hRelease, INFINITE);
    return TestName("stubborn");  // uses the object after Close has run
  }
  int TestName(const char* pszName) override { return pszName && m_strName == pszName; }
  HANDLE m_hStarted, m_hRelease;
  std::string m_strName = "stubborn";
};

TEST_F(EngineLifeTest, CloseLeavesALoaderThatWouldNotStopToItsThread) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  HANDLE hStarted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE hRelease = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE hDeleted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  pGlobal->AddLoader(new StubbornLoader(hStarted, hRelease, hDeleted));
  ASSERT_EQ(WaitForSingleObject(hStarted, 10000), WAIT_OBJECT_0);

  pGlobal->Close();
  EXPECT_EQ(pGlobal->GetLoaders()->GetSize(), 0);
  EXPECT_EQ(WaitForSingleObject(hDeleted, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // not deleted under its thread
  ::SetEvent(hRelease);
  EXPECT_EQ(WaitForSingleObject(hDeleted, 10000), WAIT_OBJECT_0);  // its thread deleted it on the way out
  for (HANDLE h : {hStarted, hRelease, hDeleted}) CloseHandle(h);
}

TEST_F(EngineLifeTest, SearchFindsOnlyRegisteredLiveObjects) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  auto* pData = new CGLData;
  pData->Attach(nullptr);
  EXPECT_EQ(pGlobal->Search(pData), 0);  // not registered
  ASSERT_GE(pData->Register(INFINITE), 0);
  EXPECT_EQ(pGlobal->Search(pData), 1);
  EXPECT_EQ(pData->GetRefCount(), 2);  // the caller owns one more reference
  pData->Release(nullptr);
  EXPECT_EQ(pGlobal->Search(static_cast<CGLData*>(nullptr)), 0);
  const int nID = pData->GetGlobalID();
  EXPECT_EQ(pGlobal->Search(nID, pData->GetCreateTimeStamp()), pData);
  pData->Release(nullptr);
  pData->Release(nullptr);  // the last one: it leaves the registry
  EXPECT_EQ(pGlobal->Search(nID, 0), nullptr);
}

TEST_F(EngineLifeTest, RegistryHoldsMoreThanSixteenBitsOfObjects) {
  constexpr int kCount = 70000;
  std::vector<CGLData*> arrObjects;
  arrObjects.reserve(kCount);
  for (int i = 0; i < kCount; i++) {
    auto* pData = new CGLData;
    pData->Attach(nullptr);
    pData->Register(INFINITE);
    arrObjects.push_back(pData);
  }
  CGLData* pLast = arrObjects.back();
  EXPECT_GE(pLast->GetGlobalID(), 65536);
  EXPECT_EQ(CGLGlobal::Get()->Search(pLast), 1);
  pLast->Release(nullptr);
  // A freed slot past 16 bits is found again by the next object.
  const int nFreed = arrObjects[kCount - 2]->GetGlobalID();
  arrObjects[kCount - 2]->Release(nullptr);
  arrObjects[kCount - 2] = nullptr;
  auto* pNext = new CGLData;
  pNext->Attach(nullptr);
  EXPECT_EQ(pNext->Register(INFINITE), nFreed);
  arrObjects.push_back(pNext);
  for (CGLData* pData : arrObjects)
    if (pData) pData->Release(nullptr);
}

// --- the active region ---

// A region that records its refreshes and link calls.
class RecordingRegion : public CGLRegion {
 public:
  RecordingRegion(const char* pszName, std::vector<std::string>* pJournal) : m_pJournal(pJournal) { SetText(pszName); }
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override {
    m_pJournal->push_back(std::string(GetText()) + " refresh " + std::to_string(nCode) + " " + std::to_string(nMode) +
                          (pSender == this ? " self" : " other"));
    return CGLRegion::Refresh(pSender, nCode, nMode, rect);
  }
  int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) override {
    const bool bPlain = !pList && !pOther && !pszName && v == CGLVector();
    m_pJournal->push_back(std::string(GetText()) + " link " + std::to_string(nMode) + (bPlain ? "" : " with args"));
    return 1;
  }
  std::vector<std::string>* m_pJournal;
};

TEST_F(EngineLifeTest, ActivateRegionMovesTheActiveFrameBit) {
  constexpr int kActive = 0x4000;
  const int nMode = CGLConfig::Get().GetActiveFrameMode();
  ASSERT_NE(nMode, 0);
  CGLGlobal* pGlobal = CGLGlobal::Get();
  std::vector<std::string> arrJournal;
  auto* pFirst = new RecordingRegion("first", &arrJournal);
  auto* pSecond = new RecordingRegion("second", &arrJournal);
  pFirst->Attach(nullptr);
  pSecond->Attach(nullptr);
  EXPECT_EQ(pFirst->GetType(), 9);
  EXPECT_TRUE(pFirst->GetFrameMode() & 0x8000);

  struct Step {
    RecordingRegion* pActivate;
    std::vector<std::string> arrJournal;
    int nFirstBits;  // of kActive | nMode
    int nSecondBits;
  };
  const std::string strRefresh = " refresh 4096 -1 self";
  const Step arrSteps[] = {
      {pFirst, {"first" + strRefresh, "first link 1"}, kActive, 0},
      // Already active and without the inactive bit: nothing happens.
      {pFirst, {}, kActive, 0},
      {pSecond, {"first" + strRefresh, "second" + strRefresh, "second link 1", "first link 1"}, nMode, kActive},
      {nullptr, {"second" + strRefresh, "second link 1"}, nMode, nMode},
      {nullptr, {}, nMode, nMode},
  };
  for (size_t i = 0; i < std::size(arrSteps); i++) {
    const Step& step = arrSteps[i];
    SCOPED_TRACE(i);
    arrJournal.clear();
    pGlobal->ActivateRegion(step.pActivate);
    EXPECT_EQ(pGlobal->GetActiveRegion(), step.pActivate);
    EXPECT_EQ(arrJournal, step.arrJournal);
    EXPECT_EQ(pFirst->GetFrameMode() & (kActive | nMode), step.nFirstBits);
    EXPECT_EQ(pSecond->GetFrameMode() & (kActive | nMode), step.nSecondBits);
  }

  // The active region again, now carrying the inactive bit: it is mended.
  pGlobal->ActivateRegion(pFirst);
  pFirst->ChangeFrameMode(0, nMode);
  arrJournal.clear();
  pGlobal->ActivateRegion(pFirst);
  EXPECT_EQ(arrJournal, std::vector<std::string>{"first" + strRefresh});
  EXPECT_EQ(pFirst->GetFrameMode() & (kActive | nMode), kActive);

  // A region that goes away stops being the active one.
  pSecond->Release(nullptr);
  pFirst->Release(nullptr);
  EXPECT_EQ(pGlobal->GetActiveRegion(), nullptr);
}

TEST_F(EngineLifeTest, RegionIsActiveWhenTheActiveRegionLiesInsideIt) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  std::vector<std::string> arrJournal;
  auto* pFrame = new RecordingRegion("frame", &arrJournal);
  auto* pSeries = new RecordingRegion("series", &arrJournal);
  auto* pCell = new RecordingRegion("cell", &arrJournal);
  auto* pOther = new RecordingRegion("other", &arrJournal);
  for (CGLRegion* pRegion : {pFrame, pSeries, pCell, pOther}) {
    pRegion->Attach(nullptr);
    pRegion->Register(INFINITE);
  }
  // frame <- series <- cell: each the primary owner of the next.
  pSeries->SetOwner(pFrame);
  pCell->SetOwner(pSeries);

  EXPECT_EQ(pGlobal->IsRegionActive(pCell), 0);  // nothing active
  pGlobal->ActivateRegion(pCell);
  struct Case {
    CGLRegion* pRegion;
    int nActive;
  } cases[] = {{pCell, 1}, {pSeries, 1}, {pFrame, 1}, {pOther, 0}, {nullptr, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(pGlobal->IsRegionActive(c.pRegion), c.nActive) << (c.pRegion ? c.pRegion->GetText().GetString() : "none");
  for (CGLRegion* pRegion : {pFrame, pSeries}) EXPECT_EQ(pRegion->GetRefCount(), 1);  // the walk gave back what it took

  // The cells inside an active series are not active themselves.
  pGlobal->ActivateRegion(pSeries);
  EXPECT_EQ(pGlobal->IsRegionActive(pCell), 0);
  EXPECT_EQ(pGlobal->IsRegionActive(pFrame), 1);
  pGlobal->ActivateRegion(nullptr);
  for (CGLRegion* pRegion : {pFrame, pSeries, pCell, pOther}) pRegion->Release(nullptr);
}

// A region whose destruction pauses (on its owner's thread) until the test
// lets it go on; every call that reaches it meanwhile is counted.
class PausingRegion : public CGLRegion {
 public:
  ~PausingRegion() override {
    {
      std::lock_guard lock(m_mutex);
      m_bDying = true;
    }
    m_changed.notify_all();
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bGoOn; });
  }
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override {
    if (m_bDying) m_nTouchedWhileDying++;
    return CGLRegion::Refresh(pSender, nCode, nMode, rect);
  }
  int Link(CGLDataArray*, CGLRegion*, int, CGLVector, const char*) override {
    if (m_bDying) m_nTouchedWhileDying++;
    return 1;
  }
  void WaitDying() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bDying.load(); });
  }
  // Notifies under the lock: the destructor cannot finish (and take the
  // condition variable with it) before the notification is over.
  void GoOn() {
    std::lock_guard lock(m_mutex);
    m_bGoOn = true;
    m_changed.notify_all();
  }
  std::atomic<int>& m_nTouchedWhileDying;
  explicit PausingRegion(std::atomic<int>& nTouched) : m_nTouchedWhileDying(nTouched) {}

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::atomic<bool> m_bDying{false};
  bool m_bGoOn = false;
};

// The active cell's last reference goes on another thread while the UI
// thread activates the next cell (and asks which regions are active): the
// cell being destroyed is never called.
TEST_F(EngineLifeTest, ActiveRegionReleasedOnAnotherThreadIsLeftAlone) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  std::atomic<int> nTouched{0};
  auto* pDying = new PausingRegion(nTouched);
  pDying->Attach(nullptr);
  std::vector<std::string> arrJournal;
  auto* pNext = new RecordingRegion("next", &arrJournal);
  pNext->Attach(nullptr);
  pGlobal->ActivateRegion(pDying);
  ASSERT_EQ(pGlobal->GetActiveRegion(), pDying);

  std::thread owner([pDying] { pDying->Release(nullptr); });
  pDying->WaitDying();
  // The cell is half gone: its own destructor runs, the registry still
  // lists it as the active region.
  EXPECT_EQ(pGlobal->IsRegionActive(pNext), 0);
  pGlobal->ActivateRegion(pNext);
  EXPECT_EQ(pGlobal->GetActiveRegion(), pNext);
  EXPECT_EQ(nTouched.load(), 0);
  pDying->GoOn();
  owner.join();
  EXPECT_EQ(pGlobal->GetActiveRegion(), pNext);
  EXPECT_EQ(arrJournal, (std::vector<std::string>{"next refresh 4096 -1 self", "next link 1"}));
  pGlobal->ActivateRegion(nullptr);
  pNext->Release(nullptr);
}

}  // namespace
