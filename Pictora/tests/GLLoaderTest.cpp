#include "GLLoader.h"

#include "GLDataArray.h"
#include "GLGlobal.h"
#include "GLLoadData.h"
#include "GLLoadItem.h"
#include "GLTestSupport.h"
#include "kernel/Clock.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kLongWait = 10000;

// What the requests of a test did, in the order the loader ran them.
struct Journal {
  std::mutex mutex;
  std::vector<int> arrOrder;    // identifiers of processed requests
  std::vector<int> arrSkipped;  // identifiers of those that arrived skipped
  void Add(int nID, bool bSkipped) {
    std::lock_guard lock(mutex);
    arrOrder.push_back(nID);
    if (bSkipped) arrSkipped.push_back(nID);
  }
};

// A request owned by the test that writes itself into the journal.
class JournalItem : public CGLLoadItem {
 public:
  JournalItem(Journal& journal, int nID) : CGLLoadItem(nID), m_journal(journal) {}
  int Process(CGLLoader* pLoader) override {
    m_journal.Add(GetID(), GetSkipFlag() != 0);
    return CGLLoadItem::Process(pLoader);
  }
  Journal& m_journal;
};

// Holds the loader thread inside its Process until released, so that the
// test can arrange the queue behind it.
class BlockingItem : public CGLLoadItem {
 public:
  explicit BlockingItem(CGLLoader* pLoader) : m_pLoader(pLoader) {}
  ~BlockingItem() override {
    CloseHandle(m_hEntered);
    CloseHandle(m_hRelease);
  }
  int Process(CGLLoader* pLoader) override {
    ::SetEvent(m_hEntered);
    // Released by the test or by the loader being stopped.
    while (WaitForSingleObject(m_hRelease, 20) == WAIT_TIMEOUT && !m_pLoader->IsTerminated()) {}
    return CGLLoadItem::Process(pLoader);
  }
  HANDLE m_hEntered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_hRelease = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  CGLLoader* m_pLoader;
};

// The owner of a target list: records the refresh codes that reach it.
class CodeRecorder : public CGLData {
 public:
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override {
    std::lock_guard lock(m_mutex);
    m_arrCodes.push_back(nCode);
    return CGLData::Refresh(pSender, nCode, nMode, rect);
  }
  std::vector<int> Codes() {
    std::lock_guard lock(m_mutex);
    return m_arrCodes;
  }
  std::mutex m_mutex;
  std::vector<int> m_arrCodes;
};

// A target list with an owner that hears its notices.
struct Target {
  Target() {
    pList->Attach(nullptr);
    pList->Attach(&owner);  // owner becomes an owner of the list
  }
  ~Target() {
    pList->Release(&owner);
    pList->Release(nullptr);
  }
  CodeRecorder owner;
  CGLDataArray* pList = new CGLDataArray;
};

// A file request that counts its loads, and tells when it is destroyed.
std::atomic<int> g_nLoads{0};
std::atomic<int> g_nFileRequestsAlive{0};
std::atomic<DWORD> g_dwLoadThread{0};

class FileRequest : public CGLLoadData {
 public:
  FileRequest(CGLDataArray* pTarget, int nID, int nNotify) : CGLLoadData("image.dcm", pTarget, nID, nNotify) {
    g_nFileRequestsAlive++;
  }
  ~FileRequest() override { g_nFileRequestsAlive--; }
  int Load(CGLLoader*) override {
    g_dwLoadThread = GetCurrentThreadId();
    g_nLoads++;
    return 1;
  }
};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gltest::EnsureLogOpen();
    g_nLoads = 0;
    g_nFileRequestsAlive = 0;
    g_dwLoadThread = 0;
  }
  void TearDown() override { EXPECT_EQ(g_nFileRequestsAlive.load(), 0); }
};

TEST_F(LoaderTest, QueueRunsInOrderWithFrontRequestsFirst) {
  Journal journal;
  CGLLoader loader("path");
  BlockingItem blocker(&loader);
  JournalItem a(journal, 1), b(journal, 2), c(journal, 3), d(journal, 4);
  ASSERT_EQ(loader.Attach(&blocker, TRUE), 1);
  ASSERT_EQ(WaitForSingleObject(blocker.m_hEntered, kLongWait), WAIT_OBJECT_0);

  loader.Attach(&a, TRUE);
  loader.Attach(&b, TRUE);
  loader.Attach(&c, FALSE);  // before those already queued
  EXPECT_EQ(loader.GetQueueSize(), 3);
  ::SetEvent(blocker.m_hRelease);
  EXPECT_EQ(loader.Execute(&d, TRUE, kLongWait), 1);
  EXPECT_EQ(journal.arrOrder, (std::vector<int>{3, 1, 2, 4}));
  EXPECT_TRUE(journal.arrSkipped.empty());
  EXPECT_TRUE(a.Lock(0));  // processed requests signalled their done event
}

TEST_F(LoaderTest, CloseMarksRequestsOfOneIdentifier) {
  struct Case {
    int nClose;
    std::vector<int> arrSkipped;
  };
  const Case arrCases[] = {{7, {7, 7}}, {0, {0}}, {-1, {7, 3, 0, 7}}, {5, {}}};
  for (const Case& c : arrCases) {
    SCOPED_TRACE(c.nClose);
    Journal journal;
    CGLLoader loader("path");
    BlockingItem blocker(&loader);
    JournalItem i1(journal, 7), i2(journal, 3), i3(journal, 0), i4(journal, 7), last(journal, 99);
    loader.Attach(&blocker, TRUE);
    ASSERT_EQ(WaitForSingleObject(blocker.m_hEntered, kLongWait), WAIT_OBJECT_0);
    for (CGLLoadItem* pItem : {&i1, &i2, &i3, &i4}) loader.Attach(pItem, TRUE);
    loader.Close(c.nClose);
    ::SetEvent(blocker.m_hRelease);
    ASSERT_EQ(loader.Execute(&last, TRUE, kLongWait), 1);
    // Skipped requests stay queued and still reach their Process.
    EXPECT_EQ(journal.arrOrder, (std::vector<int>{7, 3, 0, 7, 99}));
    EXPECT_EQ(journal.arrSkipped, c.arrSkipped);
  }
}

TEST_F(LoaderTest, CloseShowsTheStudyOnTheStatusBar) {
  gltest::TestApp app;
  CGLGlobal::ms_pwndStatusBar = app.StatusBar();
  CGLGlobal::ms_bIsStatusBarVisible = TRUE;
  CGLLoader loader("path");

  loader.Close(7);
  auto arrMessages = gltest::MessageLog::Get().Take();
  ASSERT_EQ(arrMessages.size(), 2u);
  EXPECT_EQ(arrMessages[0].strText, "CLOSING StudyID=7");
  EXPECT_EQ(arrMessages[0].wParam, 1u);
  EXPECT_EQ(arrMessages[1].strText, "");
  EXPECT_EQ(arrMessages[1].hWnd, app.StatusBar()->m_hWnd);

  loader.Close(0);
  loader.Close(-1);
  EXPECT_TRUE(gltest::MessageLog::Get().Take().empty());

  CGLGlobal::ms_pwndStatusBar = nullptr;
  CGLGlobal::ms_bIsStatusBarVisible = FALSE;
}

TEST_F(LoaderTest, FileRequestNotifiesTargetAndDeletesItself) {
  struct Case {
    bool bSkip;
    int nNotify;
    int nExpectedCode;
    int nExpectedLoads;
  };
  const Case arrCases[] = {
      {false, 0x8000000, 0x8000000, 1},
      {true, 0x8000000, CGLLoadData::NOTIFY_SKIPPED, 0},
  };
  for (const Case& c : arrCases) {
    SCOPED_TRACE(c.bSkip);
    g_nLoads = 0;
    Target target;
    const int nRefs = target.pList->GetRefCount();
    auto* pRequest = new FileRequest(target.pList, 4, c.nNotify);
    EXPECT_EQ(target.pList->GetRefCount(), nRefs + 1);  // the request holds the target
    EXPECT_EQ(pRequest->GetFileName(), CString("image.dcm"));
    EXPECT_EQ(pRequest->GetNotifyMode(), c.nNotify);
    pRequest->SetSkipFlag(c.bSkip ? 1 : 0);
    pRequest->Process(nullptr);
    EXPECT_EQ(g_nFileRequestsAlive.load(), 0);
    EXPECT_EQ(g_nLoads.load(), c.nExpectedLoads);
    EXPECT_EQ(target.owner.Codes(), std::vector<int>{c.nExpectedCode});
    EXPECT_EQ(target.pList->GetRefCount(), nRefs);
  }
}

TEST_F(LoaderTest, RequestWithoutTargetIsHandled) {
  auto* pRequest = new FileRequest(nullptr, 1, 0x8000000);
  pRequest->Process(nullptr);
  EXPECT_EQ(g_nLoads.load(), 1);
  // A plain file request loads nothing.
  Target target;
  auto* pPlain = new CGLLoadData("x", target.pList, 1, 0x8000000);
  EXPECT_EQ(pPlain->Load(nullptr), 0);
  pPlain->Process(nullptr);
  EXPECT_EQ(target.owner.Codes(), std::vector<int>{0x8000000});
}

TEST_F(LoaderTest, ExecuteWaitsForSelfDeletingRequestOnLoaderThread) {
  Target target;
  CGLLoader loader("path");
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(loader.Execute(new FileRequest(target.pList, i, 0x8000000), TRUE, kLongWait), 1);
  }
  EXPECT_EQ(g_nLoads.load(), 3);
  EXPECT_EQ(g_nFileRequestsAlive.load(), 0);
  EXPECT_NE(g_dwLoadThread.load(), GetCurrentThreadId());
  EXPECT_EQ(g_dwLoadThread.load(), loader.GetThreadId());
  EXPECT_EQ(target.owner.Codes(), (std::vector<int>{0x8000000, 0x8000000, 0x8000000}));
  EXPECT_EQ(loader.Execute(nullptr, TRUE, 0), 0);
  EXPECT_EQ(loader.Attach(nullptr, TRUE), 0);
}

// A loader whose hooks record where and when they ran.
class HookLoader : public CGLLoader {
 public:
  HookLoader() : CGLLoader("hooks") {}
  ~HookLoader() override {
    // The thread runs this class's hooks: it ends before this part goes.
    Terminate();
    CloseHandle(m_hInit);
    CloseHandle(m_hIdle);
  }
  int Init() override {
    m_dwInitThread = GetCurrentThreadId();
    ::SetEvent(m_hInit);
    return 1;
  }
  void Idle() override {
    {
      std::lock_guard lock(m_mutex);
      m_arrIdleQueueSizes.push_back(GetQueueSize());
    }
    ::SetEvent(m_hIdle);
  }
  std::vector<int> IdleQueueSizes() {
    std::lock_guard lock(m_mutex);
    return m_arrIdleQueueSizes;
  }
  std::mutex m_mutex;
  std::vector<int> m_arrIdleQueueSizes;  // the queue's size at each Idle
  HANDLE m_hInit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_hIdle = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> m_dwInitThread{0};
};

TEST_F(LoaderTest, ThreadStartsOnlyOnceTheLoaderIsComplete) {
  HookLoader loader;
  EXPECT_EQ(loader.GetThread(), nullptr);
  EXPECT_EQ(loader.GetTimeout(), 200);
  EXPECT_EQ(loader.GetPath(), CString("hooks"));
  loader.SetTimeout(20);

  Journal journal;
  JournalItem item(journal, 1);
  ASSERT_EQ(loader.Execute(&item, TRUE, kLongWait), 1);
  // The derived Init ran on the loader thread, then Idle once the queue drained.
  ASSERT_EQ(WaitForSingleObject(loader.m_hInit, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(loader.m_dwInitThread.load(), loader.GetThreadId());
  EXPECT_EQ(WaitForSingleObject(loader.m_hIdle, kLongWait), WAIT_OBJECT_0);
}

// A request that arrives while the thread pauses after its queue ran empty
// is taken at once, and Idle (which answers the sync message) follows only
// an empty queue.
TEST_F(LoaderTest, ARequestInThePauseAfterAnEmptyQueueRunsBeforeIdle) {
  HookLoader loader;
  Journal journal;
  JournalItem first(journal, 1), second(journal, 2);
  ASSERT_EQ(loader.Execute(&first, TRUE, kLongWait), 1);
  ASSERT_EQ(loader.Execute(&second, TRUE, kLongWait), 1);  // attached in the pause
  ASSERT_EQ(WaitForSingleObject(loader.m_hIdle, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(journal.arrOrder, (std::vector<int>{1, 2}));
  for (int nSize : loader.IdleQueueSizes()) EXPECT_EQ(nSize, 0);
}

TEST_F(LoaderTest, DestroyedLoaderSkipsWhatIsQueued) {
  gltest::LogCapture log;
  Target target;
  auto pLoader = std::make_unique<CGLLoader>("path");
  BlockingItem blocker(pLoader.get());
  pLoader->Attach(&blocker, TRUE);
  ASSERT_EQ(WaitForSingleObject(blocker.m_hEntered, kLongWait), WAIT_OBJECT_0);
  pLoader->Attach(new FileRequest(target.pList, 1, 0x8000000), TRUE);
  pLoader->Attach(new FileRequest(target.pList, 2, 0x8000000), TRUE);
  const DWORD dwId = pLoader->GetThreadId();

  pLoader.reset();  // the blocker sees the stop flag and lets go
  EXPECT_EQ(g_nLoads.load(), 0);
  EXPECT_EQ(g_nFileRequestsAlive.load(), 0);
  EXPECT_EQ(target.owner.Codes(), (std::vector<int>{CGLLoadData::NOTIFY_SKIPPED, CGLLoadData::NOTIFY_SKIPPED}));
  char szLine[64];
  std::snprintf(szLine, sizeof szLine, "Terminate CGLLoader(Loader) thread ID = %04X ...", static_cast<unsigned>(dwId));
  EXPECT_TRUE(log.Contains(szLine));
}

TEST_F(LoaderTest, BaseHooksAnswerNeutrally) {
  CGLLoader loader(nullptr);
  EXPECT_EQ(loader.TestName("anything.dcm"), 0);
  EXPECT_EQ(loader.Load("f", nullptr, 0, 0), 0);
  EXPECT_EQ(loader.LoadImageA("f", nullptr, 0, 0), 0);
  EXPECT_EQ(loader.LoadSeries("s", 0, 0, nullptr), 0);
  EXPECT_EQ(loader.SaveSeries(nullptr, 0), 1);
  EXPECT_EQ(loader.Login("user"), 1);
  EXPECT_EQ(loader.HasUserThisRole("admin"), 0);
  EXPECT_EQ(loader.GetUserId(), -1);
  EXPECT_EQ(loader.Init(), 0);
  EXPECT_EQ(loader.GetThread(), nullptr);  // nothing asked for the thread
}

}  // namespace
