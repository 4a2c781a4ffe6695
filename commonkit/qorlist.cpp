// A small ring list of opaque item pointers with a current position.
#include "qorlist.h"

#include <cstdlib>
#include <new>

namespace {

// Holds opaque pointers in a doubly linked ring closed by a sentinel node whose item is null.
// Adding, stepping and fetching by place move a current position kept in the list, and relative
// adds, removals and steps start from it. A list has to be created before items go in and emptied
// before it can be disposed of. The nodes belong to the list, while the items stay the caller's to
// free.
ll_compare_t g_compare = nullptr;

// qsort passes the addresses of two array slots, so one dereference yields the item pointers that
// the caller's compare function expects.
int compareItems(const void* a, const void* b) {
  return g_compare(*static_cast<void* const*>(a), *static_cast<void* const*>(b));
}

bool isEmpty(const ll_list_t* list) { return !list || !list->sentinel || list->sentinel->next == list->sentinel; }

}  // namespace

extern "C" {

void ll_init(void) {}
void ll_term(void) {}

int ll_create_list(ll_list_t* list) {
  if (!list) return -1;
  auto* s = static_cast<ll_node_t*>(std::malloc(sizeof(ll_node_t)));
  if (!s) {
    // A failed create leaves a null sentinel, which makes later adds, gets and removals refuse the
    // list.
    list->sentinel = list->current = nullptr;
    list->count = -1;
    return -1;
  }
  s->item = nullptr;
  s->next = s->prev = s;
  list->sentinel = list->current = s;
  list->count = 0;
  return 0;
}

int ll_add_item(ll_list_t* list, int position, void* item) {
  if (!list || !list->sentinel || !item || position < 0 || position > 3) return -1;
  auto* n = static_cast<ll_node_t*>(std::malloc(sizeof(ll_node_t)));
  if (!n) return -1;
  n->item = item;
  ll_node_t* before = nullptr;  // the node the new one follows
  switch (position) {
    case LL_ADD_HEAD: before = list->sentinel; break;
    case LL_ADD_TAIL: before = list->sentinel->prev; break;
    // While current is the sentinel, as in a new list, "after" adds at the head and "before" adds
    // at the tail.
    case LL_ADD_AFTER: before = list->current; break;
    case LL_ADD_BEFORE: before = list->current->prev; break;
  }
  n->prev = before;
  n->next = before->next;
  before->next->prev = n;
  before->next = n;
  list->current = n;
  ++list->count;
  return 0;
}

void* ll_delete_item(ll_list_t* list, int position) {
  if (isEmpty(list)) return nullptr;
  ll_node_t* s = list->sentinel;
  ll_node_t* n = nullptr;
  switch (position) {
    case LL_DEL_HEAD: n = s->next; break;
    case LL_DEL_TAIL: n = s->prev; break;
    case LL_DEL_NEXT: n = list->current->next; break;
    case LL_DEL_PREV: n = list->current->prev; break;
    case LL_DEL_CURR: n = list->current; break;
    default: return nullptr;
  }
  // Stepping next from the tail or back from the head reaches the sentinel, which must never be
  // removed.
  if (n == s) return nullptr;
  // Removing the current node moves current to its successor, or to its predecessor at the tail.
  // When the last item goes, that predecessor is the sentinel.
  if (n == list->current) list->current = (n->next == s) ? n->prev : n->next;
  n->prev->next = n->next;
  n->next->prev = n->prev;
  void* item = n->item;
  std::free(n);
  --list->count;
  return item;
}

// Stepping past the tail lands on the sentinel and returns its null item; the call after that
// starts again at the head.
void* ll_get_next_item(ll_list_t* list) {
  if (isEmpty(list)) return nullptr;
  list->current = list->current->next;
  return list->current->item;
}

void* ll_get_prev_item(ll_list_t* list) {
  if (isEmpty(list)) return nullptr;
  list->current = list->current->prev;
  return list->current->item;
}

void* ll_get_curr_item(ll_list_t* list) { return isEmpty(list) ? nullptr : list->current->item; }

void* ll_get_head_item(ll_list_t* list) {
  if (isEmpty(list)) return nullptr;
  list->current = list->sentinel->next;
  return list->current->item;
}

void* ll_get_tail_item(ll_list_t* list) {
  if (isEmpty(list)) return nullptr;
  list->current = list->sentinel->prev;
  return list->current->item;
}

void* ll_get_nth_item(ll_list_t* list, int index) {
  if (isEmpty(list) || index < 0 || index >= list->count) return nullptr;
  ll_node_t* n = list->sentinel->next;
  for (int i = 0; i < index; ++i) n = n->next;
  list->current = n;
  return n->item;
}

int ll_num_of_items(ll_list_t* list) { return list ? static_cast<int>(list->count) : 0; }

ll_list_t* ll_sort(ll_list_t* list, ll_compare_t compare) {
  if (!list || !list->sentinel) return nullptr;
  if (list->count < 2) return list;
  if (!compare) return nullptr;
  auto count = static_cast<size_t>(list->count);
  auto** items = static_cast<void**>(std::malloc(count * sizeof(void*)));
  if (!items) return nullptr;
  size_t i = 0;
  // The item pointers are sorted in an array and written back into the same nodes. Links and
  // current stay put, so current keeps its place but may now hold another item.
  for (ll_node_t* n = list->sentinel->next; n != list->sentinel && i < count; n = n->next) items[i++] = n->item;
  g_compare = compare;
  std::qsort(items, i, sizeof(void*), compareItems);
  g_compare = nullptr;
  i = 0;
  for (ll_node_t* n = list->sentinel->next; n != list->sentinel && i < count; n = n->next) n->item = items[i++];
  std::free(items);
  return list;
}

int ll_dispose_list(ll_list_t* list) {
  if (!list || !list->sentinel) return 0;
  // A list that still has items is refused, since freeing the sentinel alone would leak the nodes.
  if (!isEmpty(list)) return -1;
  std::free(list->sentinel);
  list->sentinel = list->current = nullptr;
  list->count = 0;
  return 0;
}

}  // extern "C"
