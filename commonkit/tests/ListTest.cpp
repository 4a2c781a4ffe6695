// Ring list: stepping over the sentinel, deletes of the current item, sort.
#include <gtest/gtest.h>

#include <cstring>

#include "qorlist.h"

namespace {

// The tests compare addresses, so each item is one named array used throughout.
char a[] = "a", b[] = "b", c[] = "c", x[] = "x";

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ll_create_list(&list), 0);
    for (char* item : {a, b, c}) ASSERT_EQ(ll_add_item(&list, LL_ADD_TAIL, item), 0);
  }
  void TearDown() override {
    // Disposing refuses a list that still has items, so it is emptied first; the loop ends when
    // the delete returns null.
    while (ll_delete_item(&list, LL_DEL_HEAD)) {}
    EXPECT_EQ(ll_dispose_list(&list), 0);
    EXPECT_EQ(list.sentinel, nullptr);
  }
  ll_list_t list{};
};

TEST_F(ListTest, RingSteppingOverTheSentinel) {
  EXPECT_EQ(ll_get_head_item(&list), a);
  EXPECT_EQ(ll_get_next_item(&list), b);
  EXPECT_EQ(ll_get_next_item(&list), c);
  EXPECT_EQ(ll_get_next_item(&list), nullptr);  // the sentinel
  EXPECT_EQ(ll_get_curr_item(&list), nullptr);
  // The sentinel is a real stop in the ring: one step from c lands on it and gives null, the next
  // goes on to the head. Stepping back passes it in the same way.
  EXPECT_EQ(ll_get_next_item(&list), a);
  EXPECT_EQ(ll_get_prev_item(&list), nullptr);
  EXPECT_EQ(ll_get_prev_item(&list), c);

  ASSERT_EQ(ll_add_item(&list, LL_ADD_HEAD, x), 0);
  // Adding makes the new item the current one.
  EXPECT_EQ(ll_get_curr_item(&list), x);
  EXPECT_EQ(ll_get_nth_item(&list, 0), x);
  EXPECT_EQ(ll_get_nth_item(&list, 3), c);
  EXPECT_EQ(ll_get_nth_item(&list, 4), nullptr);  // out of range: current stays
  EXPECT_EQ(ll_get_curr_item(&list), c);
  EXPECT_EQ(ll_num_of_items(&list), 4);
  // A null item is refused, as is an unknown position, and neither changes the count.
  EXPECT_EQ(ll_add_item(&list, LL_ADD_TAIL, nullptr), -1);
  EXPECT_EQ(ll_add_item(&list, 9, x), -1);
  EXPECT_EQ(ll_num_of_items(&list), 4);
}

TEST_F(ListTest, DeletesMoveTheCurrentItem) {
  EXPECT_EQ(ll_get_tail_item(&list), c);
  // Nothing is removed here, so c is still current for the next delete.
  EXPECT_EQ(ll_delete_item(&list, LL_DEL_NEXT), nullptr);  // after the last: the sentinel
  EXPECT_EQ(ll_delete_item(&list, LL_DEL_CURR), c);        // the last: the one before becomes current
  EXPECT_EQ(ll_get_curr_item(&list), b);
  EXPECT_EQ(ll_get_head_item(&list), a);
  EXPECT_EQ(ll_delete_item(&list, LL_DEL_CURR), a);  // not the last: the next becomes current
  EXPECT_EQ(ll_get_curr_item(&list), b);
  EXPECT_EQ(ll_delete_item(&list, 7), nullptr);
  EXPECT_EQ(ll_num_of_items(&list), 1);
  EXPECT_EQ(ll_dispose_list(&list), -1);  // items left: nothing freed
  EXPECT_NE(list.sentinel, nullptr);
}

TEST_F(ListTest, SortWritesItemsBackInOrder) {
  ll_list_t reversed{};
  ASSERT_EQ(ll_create_list(&reversed), 0);
  // Each item goes in at the head, so the list starts as b, a, c.
  for (char* item : {c, a, b}) ll_add_item(&reversed, LL_ADD_HEAD, item);
  // The comparison gets the items themselves, not pointers to them as with qsort.
  auto byText = [](const void* l, const void* r) {
    return std::strcmp(static_cast<const char*>(l), static_cast<const char*>(r));
  };
  EXPECT_EQ(ll_sort(&reversed, byText), &reversed);
  EXPECT_EQ(ll_get_head_item(&reversed), a);
  EXPECT_EQ(ll_get_next_item(&reversed), b);
  EXPECT_EQ(ll_get_next_item(&reversed), c);
  // Stepping back after going forward checks the links in both directions.
  EXPECT_EQ(ll_get_prev_item(&reversed), b);
  while (ll_delete_item(&reversed, LL_DEL_TAIL)) {}
  EXPECT_EQ(ll_dispose_list(&reversed), 0);
  EXPECT_EQ(ll_sort(nullptr, byText), nullptr);
}

}  // namespace
