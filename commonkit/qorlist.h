// A small ring list of opaque item pointers with a current position.
#ifndef BASALT_QORLIST_H
#define BASALT_QORLIST_H

#include <stdint.h>

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ll_node_s {
  void* item;
  struct ll_node_s* next;
  struct ll_node_s* prev;
} ll_node_t;

// The caller's list record: the sentinel node, the current node, the count.
typedef struct ll_list_s {
  ll_node_t* sentinel;
  ll_node_t* current;
  intptr_t count;
} ll_list_t;

// Positions for adding.
enum { LL_ADD_HEAD = 0, LL_ADD_TAIL = 1, LL_ADD_AFTER = 2, LL_ADD_BEFORE = 3 };
// Positions for removing.
enum { LL_DEL_HEAD = 0, LL_DEL_TAIL = 1, LL_DEL_NEXT = 2, LL_DEL_PREV = 3, LL_DEL_CURR = 4 };

typedef int (*ll_compare_t)(const void* a, const void* b);

BASALT_API void ll_init(void);
BASALT_API void ll_term(void);
BASALT_API int ll_create_list(ll_list_t* list);
BASALT_API int ll_add_item(ll_list_t* list, int position, void* item);
BASALT_API void* ll_delete_item(ll_list_t* list, int position);
BASALT_API void* ll_get_next_item(ll_list_t* list);
BASALT_API void* ll_get_prev_item(ll_list_t* list);
BASALT_API void* ll_get_curr_item(ll_list_t* list);
BASALT_API void* ll_get_head_item(ll_list_t* list);
BASALT_API void* ll_get_tail_item(ll_list_t* list);
BASALT_API void* ll_get_nth_item(ll_list_t* list, int index);
BASALT_API int ll_num_of_items(ll_list_t* list);
BASALT_API ll_list_t* ll_sort(ll_list_t* list, ll_compare_t compare);
BASALT_API int ll_dispose_list(ll_list_t* list);

#ifdef __cplusplus
}
#endif

#endif
