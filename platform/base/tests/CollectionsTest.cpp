/*
 * Checks the array, typed pointer list and map containers through small scenarios whose expected
 * contents are written out after the edits. The cases concentrate on edges: ranges past the end,
 * elements inserted from the same array, and entries removed during iteration. Each test builds
 * its own containers, so the order in which the tests run does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Collections.h"

namespace {

TEST(CArrayTest, InsertRemoveAndGrow) {
  CUIntArray a;
  a.SetSize(2);
  EXPECT_EQ(0u, a[1]);  // grown elements are zero
  a[0] = 5;
  EXPECT_EQ(2, a.Add(7));
  a.InsertAt(1, 9, 2);  // 5 9 9 0 7
  a.RemoveAt(2);        // 5 9 0 7
  a.SetAtGrow(5, 1);    // 5 9 0 7 0 1
  EXPECT_EQ(5, a.GetUpperBound());
  EXPECT_EQ((std::vector<UINT>{5, 9, 0, 7, 0, 1}), std::vector<UINT>(a.begin(), a.end()));
  // Only indexes 4 and 5 exist, so four elements remain. The insertion at 6 then adds zeros at 4
  // and 5 before placing the 3.
  a.RemoveAt(4, 10);  // clamped
  a.InsertAt(6, 3u);  // past the end grows first
  EXPECT_EQ((std::vector<UINT>{5, 9, 0, 7, 0, 0, 3}), std::vector<UINT>(a.begin(), a.end()));
  // The answer is the old size, which is the index of the first appended element.
  EXPECT_EQ(7, a.Append(a));  // appending itself doubles it
  EXPECT_EQ(14, a.GetSize());
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_THROW(a.GetAt(0), std::out_of_range);
}

TEST(CArrayTest, InsertingAnElementOfTheSameArray) {
  CStringArray s;
  s.Add("first");
  s.Add("second");
  // The source lies in the array being shifted, so the insertion must hold on to its value before
  // moving elements.
  s.InsertAt(0, s[1]);
  EXPECT_STREQ("second", s[0]);
  EXPECT_STREQ("first", s[1]);
  CStringArray copy;
  copy.Copy(s);
  // Inserts the whole of s, three elements into three, so index 1 now holds the first element of
  // s.
  copy.InsertAt(1, &s);
  EXPECT_EQ(6, copy.GetSize());
  EXPECT_STREQ("second", copy[1]);
}

struct Item {
  int value;
};

TEST(CTypedPtrListTest, IterationAndRemovalWhileIterating) {
  Item items[4] = {{1}, {2}, {3}, {4}};
  CTypedPtrList<CPtrList, Item*> list;
  for (auto& i : items) list.AddTail(&i);
  list.AddHead(list.RemoveTail());  // 4 1 2 3
  std::vector<int> seen;
  for (POSITION pos = list.GetHeadPosition(); pos;) {
    // GetNext moves pos on before the removal, so only the saved position becomes invalid.
    const POSITION here = pos;
    Item* item = list.GetNext(pos);
    seen.push_back(item->value);
    if (item->value % 2 == 0) list.RemoveAt(here);
  }
  EXPECT_EQ((std::vector<int>{4, 1, 2, 3}), seen);
  ASSERT_EQ(2, list.GetCount());
  EXPECT_EQ(1, list.GetHead()->value);
  EXPECT_EQ(3, list.GetTail()->value);
  list.InsertAfter(list.GetHeadPosition(), &items[1]);
  // A null position inserts at the head, giving 4 1 2 3; the backward walk below confirms the
  // links in the other direction.
  list.InsertBefore(nullptr, &items[3]);
  std::vector<int> order;
  for (POSITION pos = list.GetTailPosition(); pos;) order.push_back(list.GetPrev(pos)->value);
  EXPECT_EQ((std::vector<int>{3, 2, 1, 4}), order);
  EXPECT_EQ(list.FindIndex(2), list.Find(&items[1]));
  // The search begins after the given position, so the item at that position is not found again.
  EXPECT_EQ(nullptr, list.Find(&items[1], list.FindIndex(2)));
  EXPECT_EQ(nullptr, list.FindIndex(4));
}

// Overwriting a value keeps the key's place, whereas removing and adding it again moves it to the
// end.
TEST(CMapTest, IterationFollowsFirstInsertion) {
  CMapStringToString m;
  m.SetAt("zeta", "1");
  m.SetAt("alpha", "2");
  m["mid"] = "3";
  m.SetAt("zeta", "4");  // keeps its place
  EXPECT_TRUE(m.RemoveKey("alpha"));
  EXPECT_FALSE(m.RemoveKey("alpha"));
  m.SetAt("alpha", "5");  // back at the end
  std::vector<std::string> seen;
  CString key, value;
  for (POSITION pos = m.GetStartPosition(); pos;) {
    m.GetNextAssoc(pos, key, value);
    seen.push_back((key + "=" + value).str());
    m.RemoveKey(key);  // removing the current entry keeps pos usable
  }
  EXPECT_EQ((std::vector<std::string>{"zeta=4", "mid=3", "alpha=5"}), seen);
  EXPECT_TRUE(m.IsEmpty());
}

TEST(CMapTest, LookupByPointerAndWord) {
  int a = 0, b = 0;
  CMapPtrToPtr p;
  p.SetAt(&a, &b);
  void* found = nullptr;
  EXPECT_TRUE(p.Lookup(&a, found));
  EXPECT_EQ(&b, found);
  EXPECT_FALSE(p.Lookup(&b, found));
  CMapWordToPtr w;
  // Indexing with an absent key creates the entry that is then assigned.
  w[7] = &a;
  EXPECT_TRUE(w.Lookup(7, found));
  EXPECT_EQ(&a, found);
  CMapStringToPtr s;
  s.SetAt("Key", &a);
  EXPECT_FALSE(s.Lookup("key", found));  // keys are case-sensitive
  CMapStringToPtr copy(s);
  EXPECT_TRUE(copy.Lookup("Key", found));
}

}  // namespace
