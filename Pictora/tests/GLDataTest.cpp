// Data objects: reference counting across threads, owners, the registry's
// slots and creation stamps, and the lock's time-outs and deadlock report.
#include "ErHandler.h"
#include "GLCache.h"
#include "GLData.h"
#include "GLDataArray.h"
#include "GLGlobal.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace {

class CProbe : public CGLData {
 public:
  explicit CProbe(std::atomic<int>* pDestroyed = nullptr, int nType = -1) : CGLData(nType), m_pDestroyed(pDestroyed) {}
  ~CProbe() override {
    if (m_pDestroyed) ++*m_pDestroyed;
  }
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override {
    m_arrCodes.push_back(nCode);
    return CGLData::Refresh(pSender, nCode, nMode, rect);
  }
  std::vector<int> m_arrCodes;

 private:
  std::atomic<int>* m_pDestroyed;
};

// Waits (generously) until the condition holds.
template <class F>
bool WaitFor(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// A running registry for the tests that need one.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { CGLGlobal::Get()->Init(); }
  void TearDown() override { CGLGlobal::Get()->Close(); }
};

TEST(GLDataTest, ReleaseCountsAndDeletesOnlyAtZero) {
  std::atomic<int> nDestroyed{0};
  auto* pData = new CProbe(&nDestroyed);
  EXPECT_EQ(pData->GetGlobalID(), -2);
  EXPECT_EQ(pData->Release(), 0);  // count 0: ignored
  EXPECT_EQ(nDestroyed, 0);
  EXPECT_EQ(pData->Attach(), 1);
  EXPECT_EQ(pData->Attach(), 2);
  EXPECT_EQ(pData->Release(), 1);
  EXPECT_EQ(nDestroyed, 0);
  EXPECT_EQ(pData->Release(), 0);
  EXPECT_EQ(nDestroyed, 1);
}

TEST(GLDataTest, ConcurrentAttachAndReleaseDeleteExactlyOnce) {
  std::atomic<int> nDestroyed{0};
  auto* pData = new CProbe(&nDestroyed);
  pData->Attach();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([pData] {
      for (int i = 0; i < 2000; i++) {
        pData->Attach();
        pData->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pData->GetRefCount(), 1);
  EXPECT_EQ(nDestroyed, 0);
  pData->Release();
  EXPECT_EQ(nDestroyed, 1);
}

TEST(GLDataTest, OwnersAreListedPerAttachAndDetachedOneAtATime) {
  CProbe owner;
  CProbe other;
  auto* pData = new CProbe;
  pData->Attach(&owner);
  pData->Attach(&owner);
  EXPECT_EQ(owner.GetHeldCount(), 2);
  EXPECT_EQ(pData->Search(&owner), 0);
  EXPECT_EQ(pData->Detach(&owner), 1);
  EXPECT_EQ(pData->Search(&owner), 1);
  EXPECT_EQ(pData->Detach(&other), 0);
  EXPECT_EQ(pData->Detach(nullptr), 0);

  pData->Notify(0x1000, -1);
  EXPECT_EQ(owner.m_arrCodes, std::vector<int>{0x1000});

  EXPECT_EQ(pData->Release(&owner), 1);  // detaches the remaining entry
  EXPECT_EQ(owner.GetHeldCount(), 0);
  EXPECT_EQ(pData->Search(&owner), -1);
  pData->Release();
}

TEST(GLDataTest, DestroyedObjectsLeaveTheOwnerListsThatNameThem) {
  std::atomic<int> nDestroyed{0};
  auto* pOwner = new CProbe(&nDestroyed);
  auto* pKept = new CProbe;
  pOwner->Attach();
  pKept->Attach();
  auto* pData = new CProbe;
  pData->Attach();
  pData->Attach(pOwner);
  pData->Attach(pKept);
  pData->Attach(pOwner);  // listed twice

  // The owner goes while pData still lists it.
  const CGLData* pGone = pOwner;
  pOwner->Release();
  ASSERT_EQ(nDestroyed, 1);
  EXPECT_EQ(pData->Notify(0x1000, -1), 1);  // only the owner still alive
  EXPECT_EQ(pKept->m_arrCodes, std::vector<int>{0x1000});
  int nPos = 0;
  CGLData* pTaken = pData->TakeOwner(&nPos);
  EXPECT_EQ(pTaken, pKept);
  if (pTaken) pTaken->Release();
  EXPECT_EQ(pData->TakeOwner(&nPos), nullptr);
  EXPECT_EQ(pData->Search(const_cast<CGLData*>(pGone)), -1);

  // The listed object goes: its owner no longer counts it.
  EXPECT_EQ(pKept->GetHeldCount(), 1);
  while (pData->Release() > 0) {}
  EXPECT_EQ(pKept->GetHeldCount(), 0);
  pKept->Release();
}

TEST(GLDataTest, TakeOwnerWalksLiveOwners) {
  CProbe a, b, c, gap;
  a.Attach();
  c.Attach();  // b stays dead (count 0)
  CProbe data;
  data.Attach(&a);
  data.Attach(&gap);
  data.Attach(&b);
  data.Attach(&c);
  data.Detach(&gap);  // an empty slot

  int nPos = 0;
  EXPECT_EQ(data.TakeOwner(&nPos), &a);
  EXPECT_EQ(nPos, 1);
  EXPECT_EQ(a.GetRefCount(), 2);
  EXPECT_EQ(data.TakeOwner(&nPos), &c);
  EXPECT_EQ(nPos, 4);
  EXPECT_EQ(data.TakeOwner(&nPos), nullptr);
  EXPECT_EQ(b.GetRefCount(), 0);
  a.Release();
  c.Release();
  // The owners are stack objects here: take them out of the list before
  // they go.
  data.Detach(&a);
  data.Detach(&b);
  data.Detach(&c);
}

TEST(GLDataTest, DataBlockIsFreedByItsKindAndKeepsItsSize) {
  CProbe data;
  const LONGLONG nBefore = data.GetModifyTimeStamp();
  data.SetData(malloc(100), 100, 1, FALSE);
  EXPECT_EQ(data.GetDataSize(), 100);
  EXPECT_EQ(data.GetModifyTimeStamp(), nBefore);
  data.SetData(nullptr, 0, 1, TRUE);  // frees with free (the sanitiser checks)
  EXPECT_EQ(data.GetDataPtr(), nullptr);
  EXPECT_EQ(data.GetDataSize(), 100);
  EXPECT_GT(data.GetModifyTimeStamp(), nBefore);

  data.Create(8, 0, nullptr);
  EXPECT_EQ(data.GetDataPtr(), nullptr);
  EXPECT_EQ(data.m_arrCodes, std::vector<int>{-1});
  data.Create(8, 64, nullptr);
  EXPECT_NE(data.GetDataPtr(), nullptr);
  EXPECT_EQ(data.GetMemInfo(), 1);
  EXPECT_EQ(data.Swap(), 0);  // no swap file: the block stays
  EXPECT_NE(data.GetDataPtr(), nullptr);
}

TEST_F(RegistryTest, FreedSlotsAreReusedAndStampsTellObjectsApart) {
  std::atomic<int> nDestroyed{0};
  CProbe* objects[4];
  for (auto*& p : objects) {
    p = new CProbe(&nDestroyed);
    p->Attach();
  }
  const int nA = objects[0]->Register();
  const int nB = objects[1]->Register();
  const int nC = objects[2]->Register();
  EXPECT_EQ(nB, nA + 1);
  EXPECT_EQ(nC, nB + 1);
  const LONGLONG nStampB = objects[1]->GetCreateTimeStamp();
  EXPECT_EQ(objects[1]->GetRefCount(), 1);  // the registry holds no reference
  EXPECT_EQ(objects[1]->Release(), 0);
  EXPECT_EQ(objects[3]->Register(), nB);

  CGLGlobal* pGlobal = CGLGlobal::Get();
  EXPECT_EQ(pGlobal->Search(nB, nStampB), nullptr);
  CGLData* pFound = pGlobal->Search(nB, 0);
  EXPECT_EQ(pFound, objects[3]);
  EXPECT_EQ(pFound->GetRefCount(), 2);
  pFound->Release();
  EXPECT_EQ(pGlobal->Search(nC, objects[2]->GetCreateTimeStamp()), objects[2]);
  objects[2]->Release();

  for (int i : {0, 2, 3}) { objects[i]->Release(); }
  EXPECT_EQ(nDestroyed, 4);
  EXPECT_EQ(pGlobal->Search(nA, 0), nullptr);
}

TEST_F(RegistryTest, PrimaryOwnerIsFoundAgainThroughTheRegistry) {
  auto* pOwner = new CProbe;
  pOwner->Attach();
  pOwner->Register();
  CProbe data;
  data.SetOwner(pOwner);
  CGLData* pFound = data.TakeOwner();
  EXPECT_EQ(pFound, pOwner);
  pFound->Release();
  pOwner->Release();
  EXPECT_EQ(data.TakeOwner(), nullptr);  // gone from the registry
}

TEST_F(RegistryTest, ReattachDuringFinalReleaseKeepsTheObject) {
  std::atomic<int> nDestroyed{0};
  auto* pData = new CProbe(&nDestroyed);
  pData->Attach();
  pData->Register();
  ASSERT_TRUE(pData->Lock());
  auto release = std::async(std::launch::async, [pData] { return pData->Release(); });
  // The releasing thread has left the registry and waits for the lock.
  ASSERT_TRUE(WaitFor([pData] { return pData->GetGlobalID() == -1; }));
  pData->Attach();  // another thread's attach in time
  pData->Unlock();
  EXPECT_EQ(release.get(), 1);
  EXPECT_EQ(nDestroyed, 0);
  EXPECT_EQ(pData->Release(), 0);
  EXPECT_EQ(nDestroyed, 1);
}

TEST_F(RegistryTest, SaveFailsWithoutSwapFile) {
  CProbe data;
  EXPECT_EQ(data.Save(), 0);
  EXPECT_EQ(data.Load(), 0);
}

// --- locking ---

// A thread that holds an object's lock until told to let go.
class Holder {
 public:
  explicit Holder(CGLData* pData) {
    m_thread = std::thread([this, pData] {
      pData->Lock();
      m_locked.set_value();
      m_release.get_future().wait();
      pData->Unlock();
    });
    m_locked.get_future().wait();
  }
  ~Holder() {
    Release();
    m_thread.join();
  }
  void Release() {
    if (!m_bReleased.exchange(true)) m_release.set_value();
  }

 private:
  std::promise<void> m_locked;
  std::promise<void> m_release;
  std::atomic<bool> m_bReleased{false};
  std::thread m_thread;
};

// The lock's clock: every reading advances by the step; the holder is told
// to let go at the given reading.
std::atomic<DWORD> g_nClockNow{0};
std::atomic<DWORD> g_nClockStep{0};
std::atomic<int> g_nClockReads{0};
std::atomic<int> g_nReleaseAtRead{-1};
Holder* g_pHolder = nullptr;

DWORD FakeClock() {
  const int nRead = ++g_nClockReads;
  if (nRead == g_nReleaseAtRead && g_pHolder) g_pHolder->Release();
  return g_nClockNow += g_nClockStep;
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("gldata_lock_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    std::string strPath = (m_dir / "locks.exe").string();
    m_path.assign(strPath.begin(), strPath.end());
    m_path.resize(m_path.size() + 16, '\0');
    m_pLog = std::make_unique<CErHandler>(nullptr, m_path.data());
    g_nClockNow = 0;
    g_nClockStep = 0;  // setting up costs no waiting time
    g_nClockReads = 0;
    g_nReleaseAtRead = -1;
    m_pfnPrevious = CGLData::SetLockClock(&FakeClock);
  }
  void TearDown() override {
    CGLData::SetLockClock(m_pfnPrevious);
    g_pHolder = nullptr;
    m_pLog.reset();
    std::filesystem::remove_all(m_dir);
  }
  // From here on every reading of the clock advances by the step.
 public:
  static void StartClock(DWORD nStep) {
    g_nClockReads = 0;
    g_nClockStep = nStep;
  }
  // Occurrences of text in the log so far.
  int CountInLog(const std::string& text) {
    CErHandler::GetStream().Flush();
    std::ifstream file(CErHandler::GetStream().GetFileName().GetString());
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string strLog = buffer.str();
    int nCount = 0;
    for (size_t n = strLog.find(text); n != std::string::npos; n = strLog.find(text, n + 1)) nCount++;
    return nCount;
  }

  std::filesystem::path m_dir;
  std::vector<char> m_path;
  std::unique_ptr<CErHandler> m_pLog;
  CGLData::LockClock m_pfnPrevious = nullptr;
};

TEST_F(LockTest, ShortTimeOutFailsAfterOneWaitAndCountsTheLock) {
  CGLData data;
  Holder holder(&data);
  const LONGLONG nCount = data.GetLockCount();
  StartClock(10);
  EXPECT_FALSE(data.Lock(50));
  EXPECT_EQ(data.GetLockCount(), nCount + 1);
  EXPECT_EQ(data.GetLockDelay(), 10);
  EXPECT_EQ(data.Swap(), 0);  // never waits
}

TEST_F(LockTest, LongTimeOutWaitsInSlicesUntilTheLockIsFree) {
  CGLData data;
  data.SetText("slice probe");
  Holder holder(&data);
  g_pHolder = &holder;
  g_nReleaseAtRead = 5;  // at the start of the third slice (two readings a slice)
  StartClock(1000);
  EXPECT_TRUE(data.Lock(5000));
  data.Unlock();
  EXPECT_EQ(CountInLog("!!! CGLData::WriteLock(1000) timeout after 1000ms on object"), 2);
  EXPECT_EQ(CountInLog("\"slice probe\""), 2);
  EXPECT_EQ(data.GetLockDelay(), 3000);  // the object's whole life
}

// The crash filter keeps process-wide state once the log has been open, so
// this scenario runs in a fresh process of its own.
void RunDeadlockScenario(LockTest& test) {
  qor::kernel::MessageBoxScript script;
  script.Answer(IDRETRY);   // first deadlock box: go on waiting
  script.Answer(IDCANCEL);  // second: give up
  script.Answer(IDRETRY);   // the crash filter's box: pass the exception on
  CGLData data;
  data.SetText("deadlock probe");
  Holder holder(&data);
  LockTest::StartClock(6000);  // each full slice counts 6000 ms
  EXPECT_THROW(data.Lock(INFINITE), const char*);
  const auto shown = script.Shown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0].text,
            "Potential deadlock of 12 seconds detected !\r\n\r\nPress OK to continue at own risk or\r\nPress CANCEL "
            "to termiante application");
  EXPECT_EQ(shown[0].type & 0xF, static_cast<UINT>(MB_RETRYCANCEL));
  EXPECT_TRUE(shown[0].type & MB_SYSTEMMODAL);
  EXPECT_NE(shown[1].text.find("18 seconds"), std::string::npos) << shown[1].text;
  EXPECT_EQ(test.CountInLog("!!! CGLData::WriteLock(INFINITE) timeout after 6000ms"), 3);
  EXPECT_EQ(test.CountInLog("CGLData::WriteLock delay is over"), 2);
}

TEST_F(LockTest, DeadlockBoxAfterTenSecondsInAllThenCancelThrows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RunDeadlockScenario(*this);
        const bool bFailed = ::testing::Test::HasFailure();
        std::filesystem::remove_all(m_dir);
        std::_Exit(bFailed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
