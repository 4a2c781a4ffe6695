// Boxed console menus, choices among keys and yes/no questions.
#ifndef BASALT_QORMENU_H
#define BASALT_QORMENU_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares a C-callable interface for boxed console menus and for prompts answered by a key. A
// menu_t heads a chain of menu_node_t links, each pointing to a menu_entry_t that pairs a choice
// and a label with a callback and its two data pointers. The menu functions apart from menu_init
// and menu_init_with_table work on a menu_t that the caller passes in, except for the hidden
// switch, the help text and the ready-made action. The choose functions take no menu and can be
// called by themselves.
typedef int (*menu_action_t)(void* data1, void* data2);

// A menu entry; an entry table ends with an entry whose choice is null.
typedef struct menu_entry_s {
  // No count goes with a table, so the null choice needs an element of its own: three choices take
  // an array of four.
  char* choice;
  char* label;
  menu_action_t action;
  // Both pointers are untyped, so the action has to know what they point to and cast them itself.
  void* data1;
  void* data2;
} menu_entry_t;

typedef struct menu_node_s {
  // Ownership is noted in the node, because menu_entry_t has no field for it.
  unsigned char owns_entry;
  unsigned char owns_label;
  // These match the size1 and size2 parameters of the add functions; an entry table has no place
  // to give them.
  int size1;
  int size2;
  menu_entry_t* entry;
  // Links run forward only, so finding the node before a given one means walking from the start of
  // the chain.
  struct menu_node_s* next;
} menu_node_t;

typedef struct menu_s {
  menu_node_t* pre_action;
  menu_node_t* post_action;
  menu_node_t* selected;
  menu_node_t* last;
  menu_node_t* first;
  char* quit_choice;
  // Used as a C string, each of these arrays holds at most 78 characters and the terminating null.
  char top_line[79];
  char bottom_line[79];
  int columns;
  int choice_width;
} menu_t;

BASALT_API menu_t* menu_init(const char* title, const char* quitChoice);
BASALT_API menu_t* menu_init_with_table(const char* title, const char* quitChoice, menu_entry_t* table);
BASALT_API menu_t* menu_add_table(menu_t* menu, menu_entry_t* table);
BASALT_API menu_entry_t* menu_add_entry(menu_t* menu, const char* choice, const char* label, menu_action_t action,
                                        void* data1, int size1, void* data2, int size2);
BASALT_API menu_entry_t* menu_add_dynamic_entry(menu_t* menu, const char* choice, const char* label,
                                                menu_action_t action, void* data1, int size1, void* data2, int size2);
BASALT_API menu_entry_t* menu_add_entry_before_choice(menu_t* menu, const char* existing, const char* choice,
                                                      const char* label, menu_action_t action, void* data1, int size1,
                                                      void* data2, int size2);
BASALT_API menu_entry_t* menu_add_entry_after_choice(menu_t* menu, const char* existing, const char* choice,
                                                     const char* label, menu_action_t action, void* data1, int size1,
                                                     void* data2, int size2);
BASALT_API int menu_remove_entry(menu_t* menu, menu_entry_t* entry);
BASALT_API int menu_remove_choice(menu_t* menu, const char* choice);
BASALT_API menu_entry_t* menu_entry_with_choice(menu_t* menu, const char* choice);
BASALT_API const char* menu_set_quit_choice(menu_t* menu, const char* choice);
BASALT_API const char* menu_get_quit_choice(menu_t* menu);
BASALT_API void menu_set_pre_action(menu_t* menu, menu_action_t action, void* data1, int size1, void* data2, int size2);
BASALT_API void menu_set_post_action(menu_t* menu, menu_action_t action, void* data1, int size1, void* data2,
                                     int size2);
BASALT_API int menu_set_columns(menu_t* menu, int count);
BASALT_API unsigned char menu_set_hidden(unsigned char hidden);
BASALT_API int menu_run(menu_t* menu);
BASALT_API menu_entry_t* menu_selected_entry(menu_t* menu);
// An action that answers its first data pointer as the menu's result.
BASALT_API int menu_return(void* value, void* unused);
BASALT_API void menu_term(menu_t* menu);
BASALT_API void menu_directives_help(void);

BASALT_API int choose_from_array(const char* prompt, int defaultValue, const char* keys, const char* const* texts,
                                 int count);
// One text per key follows the keys.
BASALT_API int choose_from_args(const char* prompt, int defaultKey, const char* keys, ...);
// Per key a text and an int value follow the keys.
BASALT_API int choose_from_enum(const char* prompt, int defaultValue, const char* keys, ...);
BASALT_API unsigned char choose_bool(const char* question);
BASALT_API unsigned char choose_opt_bool(unsigned char* out, const char* question);
BASALT_API unsigned char choose_proceed(const char* question);
BASALT_API int chosen_index(int key, const char* keys);
BASALT_API void choose_directives_help(void);

#ifdef __cplusplus
}
#endif

#endif
