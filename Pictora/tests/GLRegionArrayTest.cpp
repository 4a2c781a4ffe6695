/*
 * Queues drawing requests for regions of a window and checks what each round of the queue hands to
 * the regions. Requests go in through Add with a region, flags and a rectangle; Draw turns them
 * into calls that the recording regions append to a shared list, which the tests then compare in
 * order. Besides merging, the tests cover how entries leave the queue: drawn, dropped by
 * Remove(-1), or discarded by a round that may not draw them. They also follow the references the
 * queue holds on its regions, since the last one going away destroys the region.
 */
#include "GLRegionArray.h"

#include "GLDisplayTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

using displaytest::DisplayConfig;
using displaytest::DrawCall;
using displaytest::RecordingRegion;

// The two rectangles lie apart, so an update list that holds both shows two separate pieces.
const CRect r1(10, 10, 20, 20);
const CRect r2(40, 40, 50, 50);

// A window without a system window: its queue and two recording regions.
struct QueueFixture {
  // Members are built in this order and destroyed in reverse, so the configuration is there before
  // the window and outlives it.
  DisplayConfig config;
  CGLWindow window;
  std::vector<DrawCall> calls;
  RecordingRegion* pA;
  RecordingRegion* pB;
  QueueFixture() {
    pA = new RecordingRegion(&window, CRect(0, 0, 100, 100));
    pB = new RecordingRegion(&window, CRect(100, 0, 200, 100));
    for (RecordingRegion* p : {pA, pB}) {
      // This is the fixture's own reference, so a count of 1 later means the queue holds none.
      p->Attach();
      p->m_pCalls = &calls;
    }
  }
  ~QueueFixture() {
    // Emptying the queue first leaves the fixture with the last references, which it then drops
    // while the window and the call list still exist.
    Queue()->Remove(-1);
    pA->Release();
    pB->Release();
  }
  CGLRegionArray* Queue() { return window.GetDrawQueue(); }
};

struct Entry {
  char cRegion;  // 'A' or 'B'
  int nFlags;
  // An empty rectangle asks for the whole region.
  CRect update;
};
struct Drawn {
  char cRegion;
  int nFlags;
  // An empty list stands for the whole region, not for nothing to draw.
  std::vector<CRect> update;
};
struct MergeCase {
  const char* pszName;
  bool bActive;  // region A is the active one (frame mode 0x4000)
  std::vector<Entry> entries;
  std::vector<Drawn> drawn;
};

// Flags of one region are combined by OR, as 0x100 and 0x1000 give 0x1100, while the rectangle of
// the 0x1000 entry is left out. One entry for the whole region replaces the pieces gathered beside
// it, so r1, r2 and an empty rectangle give an empty list.
TEST(GLRegionArrayTest, OneRoundMergesTheEntriesOfEachRegionIntoOneDrawing) {
  const std::vector<MergeCase> cases = {
      {"picture entries, one of the whole region",
       false,
       {{'A', 0x200, r1}, {'A', 0x200, r2}, {'A', 0x200, CRect()}, {'B', 0x200, r1}},
       {{'A', 0x200, {}}, {'B', 0x200, {r1}}}},
      {"frame entries add no update rectangle", false, {{'A', 0x100, r1}, {'A', 0x1000, r2}}, {{'A', 0x1100, {r1}}}},
      {"a bare 0x800 of an inactive region adds nothing",
       false,
       {{'A', 0x100, r1}, {'A', 0x800, r2}},
       {{'A', 0x100, {r1}}}},
      {"a bare 0x800 of the active region counts",
       true,
       {{'A', 0x100, r1}, {'A', 0x800, r2}},
       {{'A', 0x900, {r1, r2}}}},
      {"a bare 0x800 alone draws all of the region", false, {{'A', 0x800, r1}}, {{'A', 0x800, {}}}},
      {"flags 2 draw nothing", false, {{'A', 2, r1}}, {}},
      {"the same rectangle twice is one piece",
       false,
       {{'A', 0x100, r1}, {'A', 0x100, r2}, {'A', 0x100, r1}},
       {{'A', 0x100, {r1, r2}}}},
  };
  for (const MergeCase& c : cases) {
    QueueFixture f;
    // Only the 0x4000 bit changes; the region's other frame mode bits stay as they were.
    f.pA->SetFrameMode(c.bActive ? (f.pA->GetFrameMode() | 0x4000) : (f.pA->GetFrameMode() & ~0x4000));
    for (const Entry& e : c.entries)
      ASSERT_GE(f.Queue()->Add(e.cRegion == 'A' ? f.pA : f.pB, e.nFlags, e.update), 0) << c.pszName;
    int nFlag = 0;
    // Draw returns the entries it took off the queue, not the drawings made: the first case gives
    // 4 for two drawings, and flags 2 give 1 for none.
    EXPECT_EQ(f.Queue()->Draw(&nFlag), static_cast<int>(c.entries.size())) << c.pszName;
    EXPECT_EQ(f.Queue()->GetSize(), 0) << c.pszName;
    // The sizes must match before the loop below indexes both lists.
    ASSERT_EQ(f.calls.size(), c.drawn.size()) << c.pszName;
    for (size_t i = 0; i < c.drawn.size(); i++) {
      EXPECT_EQ(f.calls[i].pRegion, c.drawn[i].cRegion == 'A' ? f.pA : f.pB) << c.pszName;
      EXPECT_EQ(f.calls[i].nFlags, c.drawn[i].nFlags) << c.pszName;
      EXPECT_EQ(f.calls[i].update, c.drawn[i].update) << c.pszName;
    }
  }
}

TEST(GLRegionArrayTest, MoreThanTenPiecesBecomeTheirBoundingBox) {
  QueueFixture f;
  // The pieces are 4 wide and start 8 apart, so none touches the next. The last, for i = 10, is
  // (80, 10, 84, 14), which with the first at (0, 0) spans (0, 0, 84, 14).
  for (int i = 0; i < 11; i++) f.Queue()->Add(f.pA, 0x200, CRect(i * 8, i, i * 8 + 4, i + 4));
  int nFlag = 0;
  f.Queue()->Draw(&nFlag);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].update, (std::vector<CRect>{CRect(0, 0, 84, 14)}));
}

TEST(GLRegionArrayTest, DisabledQueueRefusesAndEndsTheRoundButLosesTrackOfNothing) {
  QueueFixture f;
  EXPECT_EQ(f.Queue()->Add(nullptr, 0x200, r1), -1);
  f.Queue()->Add(f.pA, 0x200, r1);
  f.Queue()->Add(f.pB, 0x200, r1);
  f.Queue()->Enable(FALSE);
  EXPECT_EQ(f.Queue()->Add(f.pA, 0x200, r2), -1);
  int nFlag = 0;
  // Both entries queued before the queue was disabled are still taken off and counted, but neither
  // is drawn.
  EXPECT_EQ(f.Queue()->Draw(&nFlag), 2);
  EXPECT_TRUE(f.calls.empty());
  EXPECT_EQ(f.Queue()->GetSize(), 0);
  EXPECT_EQ(f.pA->GetRefCount(), 1);  // the queue gave its references back

  f.Queue()->Enable(TRUE);
  // Several entries of one region check that Remove(-1) gives back every reference, not just one.
  for (int i = 0; i < 3; i++) f.Queue()->Add(f.pA, 0x200, r1);
  f.Queue()->Remove(-1);
  EXPECT_EQ(f.Queue()->GetSize(), 0);
  EXPECT_EQ(f.pA->GetRefCount(), 1);
}

TEST(GLRegionArrayTest, EntriesAddedDuringARoundWaitForTheNext) {
  QueueFixture f;
  f.pA->m_onDraw = [&f] {
    f.pA->m_onDraw = nullptr;
    f.Queue()->Add(f.pB, 0x200, r2);
  };
  f.Queue()->Add(f.pA, 0x200, r1);
  f.Queue()->Add(f.pA, 0x200, r2);
  int nFlag = 0;
  // The count covers A's two entries, merged into one drawing; the entry for B stays queued.
  EXPECT_EQ(f.Queue()->Draw(&nFlag), 2);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.Queue()->GetSize(), 1);
  EXPECT_EQ(f.Queue()->Draw(&nFlag), 1);
  ASSERT_EQ(f.calls.size(), 2u);
  EXPECT_EQ(f.calls[1].pRegion, f.pB);
  EXPECT_EQ(f.Queue()->GetSize(), 0);
}

TEST(GLRegionArrayTest, EntriesAddedAfterAResetDuringARoundAreNotLost) {
  QueueFixture f;
  // While A draws, the window drops everything queued and new work arrives.
  f.pA->m_onDraw = [&f] {
    f.pA->m_onDraw = nullptr;
    f.Queue()->Remove(-1);
    f.Queue()->Add(f.pB, 0x100, r2);
    f.Queue()->Add(f.pB, 0x100, r1);
  };
  // Three entries start the round and two replace them while it runs. A round that afterwards
  // removed as many entries as it began with would take the new ones too.
  f.Queue()->Add(f.pA, 0x200, r1);
  f.Queue()->Add(f.pA, 0x200, r2);
  f.Queue()->Add(f.pA, 0x200, r2);
  int nFlag = 0;
  f.Queue()->Draw(&nFlag);
  ASSERT_EQ(f.calls.size(), 1u);
  ASSERT_EQ(f.Queue()->GetSize(), 2);
  f.Queue()->Draw(&nFlag);
  ASSERT_EQ(f.calls.size(), 2u);
  EXPECT_EQ(f.calls[1].pRegion, f.pB);
  // Both new entries arrive in one drawing, each with its own piece.
  EXPECT_EQ(f.calls[1].update.size(), 2u);
}

TEST(GLRegionArrayTest, QueueKeepsAReleasedRegionAliveUntilItIsDrawn) {
  QueueFixture f;
  bool bDestroyed = false;
  struct Mortal : RecordingRegion {
    using RecordingRegion::RecordingRegion;
    ~Mortal() override { *m_pDestroyed = true; }
    bool* m_pDestroyed = nullptr;
  };
  auto* pMortal = new Mortal(&f.window, CRect(0, 0, 50, 50));
  pMortal->m_pDestroyed = &bDestroyed;
  pMortal->m_pCalls = &f.calls;
  pMortal->Attach();
  f.Queue()->Add(pMortal, 0x200, r1);
  // From here only the queue's reference keeps the region alive.
  pMortal->Release();
  EXPECT_FALSE(bDestroyed);
  int nFlag = 0;
  f.Queue()->Draw(&nFlag);
  ASSERT_EQ(f.calls.size(), 1u);
  // The region died within the round, so the pointer recorded in the call must not be followed;
  // only the number of calls is checked.
  EXPECT_TRUE(bDestroyed);
  EXPECT_EQ(f.Queue()->GetSize(), 0);
}

// A region's last release may queue other regions (a linked stack's
// destructor unlinks and redraws its partners), which takes the window's
// gate and then the queue's lock: the queue lets a region go only once its
// own lock is free, whichever way the entry leaves.
TEST(GLRegionArrayTest, ARegionsLastReleaseByTheQueueFindsTheQueuesLockFree) {
  struct Probe : RecordingRegion {
    using RecordingRegion::RecordingRegion;
    // The join keeps the object in place until the other thread has finished with its members.
    ~Probe() override {
      // Another thread only gets a lock that nobody holds.
      std::thread([this] {
        *m_pLockFree = m_pQueue->Lock(0) != FALSE;
        if (*m_pLockFree) m_pQueue->Unlock();
      }).join();
    }
    CGLRegionArray* m_pQueue = nullptr;
    bool* m_pLockFree = nullptr;
  };
  const std::vector<std::pair<const char*, std::function<void(CGLRegionArray*)>>> exits = {
      {"dropped by Remove", [](CGLRegionArray* pQueue) { pQueue->Remove(-1); }},
      {"drawn in a round",
       [](CGLRegionArray* pQueue) {
         int nFlag = 0;
         pQueue->Draw(&nFlag);
       }},
      {"dropped by a round of a disabled queue",
       [](CGLRegionArray* pQueue) {
         pQueue->Enable(FALSE);
         int nFlag = 0;
         pQueue->Draw(&nFlag);
       }},
  };
  for (const auto& [pszName, leave] : exits) {
    QueueFixture f;
    // Only the probe's destructor can set this, so a true value also proves that the region was
    // destroyed.
    bool bLockFree = false;
    auto* pProbe = new Probe(&f.window, CRect(0, 0, 50, 50));
    pProbe->m_pCalls = &f.calls;
    pProbe->m_pQueue = f.Queue();
    pProbe->m_pLockFree = &bLockFree;
    pProbe->Attach();
    f.Queue()->Add(pProbe, 0x200, r1);
    f.Queue()->Add(pProbe, 0x200, r2);
    pProbe->Release();  // the queue holds the last references
    leave(f.Queue());
    EXPECT_EQ(f.Queue()->GetSize(), 0) << pszName;
    EXPECT_TRUE(bLockFree) << pszName;
  }
}

TEST(GLRegionArrayTest, DisabledOrDetachedRegionsAreSkipped) {
  QueueFixture f;
  f.Queue()->Add(f.pA, 0x200, r1);
  f.Queue()->Add(f.pB, 0x200, r1);
  // Both regions change after they were queued, so their state has to be looked at when the round
  // runs, not only in Add. Their entries still leave the queue and count.
  f.pA->Enable(FALSE);
  f.pB->SetWindow(nullptr);
  int nFlag = 0;
  EXPECT_EQ(f.Queue()->Draw(&nFlag), 2);
  EXPECT_TRUE(f.calls.empty());
  EXPECT_EQ(f.Queue()->GetSize(), 0);
}

}  // namespace
