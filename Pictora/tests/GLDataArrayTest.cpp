// Pointer lists and data lists: positions, slot reuse, type bookkeeping,
// fetch ranges and moves.
#include "GLArray.h"
#include "GLDataArray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Checks the pointer list and the reference-counting data list by filling them with small items
// and reading back positions, slots, type counts and reference counts. An item starts with one
// reference that belongs to the test and counts its Fetch calls, so a count of 2 means that one
// list slot holds it as well. Emptied slots normally stay in place and are handed out again by
// Add; tests that call UseEmptyList(FALSE) get a list that closes its gaps instead. Where Items is
// declared before the list, the list is destroyed first and drops its references while the items
// still exist.
class CItem : public CGLData {
 public:
  explicit CItem(int nType = 8) : CGLData(nType) { Attach(); }  // the test's own reference
  int Fetch(int, int) override {
    m_nFetched++;
    return 0;
  }
  int m_nFetched = 0;
};

// Items the tests own; each list adds its reference on top.
struct Items {
  explicit Items(std::vector<int> types) {
    for (int nType : types) p.push_back(new CItem(nType));
  }
  ~Items() {
    // Released, not deleted, because the reference count decides when an item goes.
    for (auto* item : p) item->Release();
  }
  std::vector<CItem*> p;
};

TEST(GLArrayTest, PositionsClampAndWrap) {
  CGLArray list;
  EXPECT_EQ(list.SetCurrentPos(3.0), -1.0);  // empty list
  int values[5];
  for (int& v : values) list.Add(&v);
  struct Case {
    double dPos;
    double dNext1;
    double dPrevHalf;
  } cases[] = {{4.0, 0.0, 3.5}, {0.0, 1.0, 4.0}, {2.5, 3.5, 2.0}};
  for (const auto& c : cases) {
    list.SetCurrentPos(c.dPos);
    EXPECT_EQ(list.GetNextPos(1.0), c.dNext1) << c.dPos;
    EXPECT_EQ(list.GetPrevPos(0.5), c.dPrevHalf) << c.dPos;
  }
  // Setting a position clamps to the ends, where stepping wraps round them.
  EXPECT_EQ(list.SetCurrentPos(-2.0), 0.0);
  EXPECT_EQ(list.SetCurrentPos(7.0), 4.0);
  EXPECT_EQ(list.GetCurrent(), &values[4]);
  EXPECT_EQ(list.GetAt(5), nullptr);
  EXPECT_EQ(list.GetAt(-1), nullptr);
}

TEST(GLArrayTest, TypedListDeletesItsElements) {
  // Static because a local class cannot use the automatic variables of the function around it.
  static int s_nDeleted = 0;
  struct Owned {
    ~Owned() { s_nDeleted++; }
  };
  {
    TGLArray<Owned> list;
    list.Add(new Owned);
    list.Add(new Owned);
    list.RemoveAll();
    EXPECT_EQ(s_nDeleted, 2);
    EXPECT_EQ(list.GetSize(), 0);
    // Left in the list on purpose: the destructor has to delete it, which brings the count to 3.
    list.Add(new Owned);
  }
  EXPECT_EQ(s_nDeleted, 3);
}

TEST(GLDataArrayTest, FreedSlotIsReusedAndReferencesFollowTheSlots) {
  Items items({8, 8, 5, 8});
  {
    CGLDataArray list;
    for (int i = 0; i < 3; i++) EXPECT_EQ(list.Add(items.p[i]), i);
    EXPECT_EQ(items.p[1]->GetRefCount(), 2);
    // Clearing a slot drops its reference but leaves the size at 3, so the next Add fills slot 1
    // instead of appending.
    list.SetAt(1, nullptr);
    EXPECT_EQ(items.p[1]->GetRefCount(), 1);
    EXPECT_EQ(list.Add(items.p[3]), 1);
    EXPECT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list.GetTypeCount(8), 2);
    EXPECT_EQ(list.GetTypeCount(5), 1);
    // The slots now hold types 8, 8 and 5, so the last element of type 8 is in slot 1. Once that
    // one is deleted the index falls back to 0.
    EXPECT_EQ(list.GetTypeIndex(8), 1);
    EXPECT_EQ(list.GetData(8, 0), items.p[0]);
    EXPECT_EQ(list.GetData(8, 1), items.p[3]);
    EXPECT_EQ(list.GetData(8, -1), items.p[3]);
    EXPECT_EQ(list.GetData(17, 0), nullptr);
    // A type the list has not held answers -1, not 0.
    EXPECT_EQ(list.GetTypeCount(17), -1);
    EXPECT_EQ(list.Add(nullptr), -1);
    list.Enable(FALSE);
    EXPECT_EQ(list.Add(items.p[1]), -1);
    list.Enable(TRUE);

    EXPECT_EQ(list.Delete(items.p[3]), 1);
    EXPECT_EQ(list.GetTypeIndex(8), 0);
    EXPECT_EQ(list.GetTypeCount(8), 1);
    EXPECT_EQ(list.Delete(items.p[3]), 0);
  }
  // The list is gone, so just the test's references remain. This also shows that the refused Add
  // of items.p[1] took none.
  for (auto* item : items.p) EXPECT_EQ(item->GetRefCount(), 1);
}

// A reader on another thread (a drawing thread paging a series) looks at the
// list while a loader appends to it and its slots move to larger storage:
// every look finds the element that was added at that place.
TEST(GLDataArrayTest, ReadersOnOtherThreadsFindTheSlotsWhileAppendsMoveThem) {
  constexpr int kItems = 20000;
  Items items(std::vector<int>(kItems, 8));
  CGLDataArray list;
  std::atomic<bool> bDone{false};
  std::atomic<int> nWrong{0};
  std::thread reader([&] {
    while (!bDone) {
      // The size is read once and used for the lookups that follow. The list only grows while the
      // reader runs, so n - 1 stays a valid index.
      const int n = list.GetSize();
      if (n == 0) continue;
      if (!list.IsIndexValid(n - 1) || list.GetAt(n - 1) != items.p[size_t(n - 1)] ||
          list.GetAt(n / 2) != items.p[size_t(n / 2)])
        nWrong++;
    }
  });
  for (CItem* pItem : items.p) list.Add(pItem);
  bDone = true;
  // The reader uses the list and the items, so it must end before either is destroyed.
  reader.join();
  EXPECT_EQ(nWrong.load(), 0);
  EXPECT_EQ(list.GetSize(), kItems);
}

TEST(GLDataArrayTest, FreeSlotsComeBackMostRecentFirstAndDirectFillsAreNotHandedOutAgain) {
  Items items({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
  CGLDataArray list;
  for (int i = 0; i < 8; i++) list.Add(items.p[i]);
  // Freed in the order 3, 7, 5. Filling 7 directly takes it out of the middle, so Add returns 5,
  // then 3, and then appends at 8.
  for (int nSlot : {3, 7, 5}) list.SetAt(nSlot, nullptr);
  EXPECT_EQ(list.GetFreeSlotCount(), 3);
  list.SetAt(7, items.p[7]);  // filled directly: no longer free
  EXPECT_EQ(list.GetFreeSlotCount(), 2);
  EXPECT_EQ(list.Add(items.p[8]), 5);
  EXPECT_EQ(list.Add(items.p[9]), 3);
  EXPECT_EQ(list.Add(items.p[10]), 8);  // none free: appended
  EXPECT_EQ(list.GetFreeSlotCount(), 0);

  // Many slots freed and filled directly again leave nothing behind.
  for (int i = 0; i < 5000; i++) {
    // Each fill must withdraw the entry that the clearing made; otherwise stale entries would pile
    // up and Add could overwrite a filled slot.
    list.SetAt(2, nullptr);
    list.SetAt(2, items.p[2]);
  }
  EXPECT_EQ(list.GetFreeSlotCount(), 0);
  list.SetAt(4, nullptr);
  list.SetAt(6, nullptr);
  list.SetAt(4, items.p[4]);
  // Slot 4 was filled again, so 6 is the only free one. The same item may sit in two slots.
  EXPECT_EQ(list.Add(items.p[4]), 6);
  EXPECT_EQ(list.GetAt(6), items.p[4]);
  EXPECT_EQ(list.Add(items.p[6]), 9);

  // An insertion moves the free slots behind it.
  list.SetAt(1, nullptr);
  // Inserting at 0 shifts the empty slot from 1 to 2. If the free index were not moved along, Add
  // would write over items.p[0], which now sits in slot 1.
  ASSERT_TRUE(list.InsertAt(0, items.p[1]));
  EXPECT_EQ(list.GetAt(2), nullptr);
  EXPECT_EQ(list.Add(items.p[0]), 2);
  list.RemoveAll();
}

TEST(GLDataArrayTest, ClearingTheCurrentSlotMovesTheCurrentIndex) {
  Items items({8, 8, 8});
  struct Case {
    bool bFill0, bFill2;
    int nExpected;
  } cases[] = {{true, true, 2}, {true, false, 0}, {false, false, -1}};
  for (const auto& c : cases) {
    CGLDataArray list;
    list.SetAt(0, c.bFill0 ? items.p[0] : nullptr);
    list.SetAt(1, items.p[1]);
    list.SetAt(2, c.bFill2 ? items.p[2] : nullptr);
    list.SetCurrentIndex(1);
    list.SetAt(1, nullptr);
    EXPECT_EQ(list.GetCurrentIndex(), c.nExpected);
  }
}

TEST(GLDataArrayTest, RemoveAtWithoutSlotReuseCutsTheRunToTheEnd) {
  Items items({8, 8, 8});
  CGLDataArray list;
  list.UseEmptyList(FALSE);
  for (auto* item : items.p) list.Add(item);
  // The second argument is a count that may run past the end: from slot 1 just two elements exist,
  // and both go.
  list.RemoveAt(1, 5);
  EXPECT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list.GetTypeCount(8), 1);
  EXPECT_EQ(items.p[2]->GetRefCount(), 1);
}

TEST(GLDataArrayTest, MoveWithoutSlotReuse) {
  struct Case {
    int nFrom, nTo;
    std::vector<int> order;
  } cases[] = {{0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}};
  for (const auto& c : cases) {
    Items items({8, 8, 8});
    CGLDataArray list;
    list.UseEmptyList(FALSE);
    for (auto* item : items.p) list.Add(item);
    list.Move(c.nFrom, c.nTo);
    ASSERT_EQ(list.GetSize(), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(list.GetAt(i), items.p[c.order[i]]) << c.nFrom << "->" << c.nTo;
    // A move must neither gain nor lose a reference: one is the test's, one the list's.
    for (auto* item : items.p) EXPECT_EQ(item->GetRefCount(), 2);
    EXPECT_EQ(list.GetTypeCount(8), 3);
  }
}

TEST(GLDataArrayTest, FetchRunsOverTheRangeInEitherDirection) {
  Items items(std::vector<int>(10, 8));
  struct Case {
    int nFirst, nCount;
    std::vector<int> fetched;
  } cases[] = {{5, 2, {5, 6, 7}}, {5, -2, {3, 4, 5}}, {5, 0, {5}}, {8, 5, {8, 9}}, {-3, 4, {0, 1}}};
  for (const auto& c : cases) {
    CGLDataArray list;
    for (auto* item : items.p) {
      // The items are shared by all cases, so counts from the previous one have to be cleared.
      item->m_nFetched = 0;
      list.Add(item);
    }
    list.Fetch(c.nFirst, c.nCount);
    std::vector<int> fetched;
    for (int i = 0; i < 10; i++) {
      if (items.p[i]->m_nFetched) fetched.push_back(i);
    }
    EXPECT_EQ(fetched, c.fetched) << c.nFirst << "," << c.nCount;
  }
}

TEST(GLDataArrayTest, CopyKeepsSlotsAndCounts) {
  Items items({8, 5});
  CGLDataArray source;
  source.SetAt(0, items.p[0]);
  // Setting slot 2 directly leaves slot 1 empty. The copy must keep that gap for the size of 3 and
  // the type index of 2 to hold.
  source.SetAt(2, items.p[1]);
  CGLDataArray copy;
  copy.Copy(&source);
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy.GetAt(2), items.p[1]);
  EXPECT_EQ(copy.GetTypeCount(8), 1);
  EXPECT_EQ(copy.GetTypeCount(5), 1);
  EXPECT_EQ(copy.GetTypeIndex(5), 2);
  // One reference each for the test, the source and the copy.
  EXPECT_EQ(items.p[0]->GetRefCount(), 3);
}

TEST(GLDataArrayTest, RefreshFromAnElementReachesTheListsOwners) {
  struct COwner : CGLData {
    int Refresh(CGLData*, int nCode, int, CRect) override {
      m_nCode = nCode;
      return 0;
    }
    int m_nCode = 0;
  } owner;
  Items items({8});
  auto* pList = new CGLDataArray;
  pList->Attach(&owner);
  pList->Add(items.p[0]);
  // Makes the list an owner of the item, so that Notify travels from the item to the list and on
  // to the list's own owner.
  items.p[0]->Attach(pList);
  items.p[0]->Notify(0x8000000, -1);
  EXPECT_EQ(owner.m_nCode, 0x8000000);
  // The links are undone from the inside out: the item lets go of the list before the list gives
  // up the reference held for the owner, which is a stack object.
  items.p[0]->Release(pList);
  pList->Release(&owner);
}

}  // namespace
