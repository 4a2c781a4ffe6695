// Boxed console menus, choices among keys and yes/no questions.
#include "qormenu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QorInputInternal.h"
#include "qorinput.h"
#include "qorstr.h"

namespace {

using basalt::kLineSize;
using basalt::kPromptSize;

// Runs boxed text menus and single-key questions on the console. A menu is a singly linked chain
// of entries behind an empty head node. Its run loop shows the box, reads an answer, handles
// directives or finds the entry, then runs that entry's action between optional pre and post
// actions, until a result is non-zero or the quit choice is taken. The choose functions gather
// keys and texts into a temporary list and share one question loop, while the yes/no functions
// share another. The hidden flag and the fallback quit entry are common to all menus.
constexpr int kBoxInside = 74;
// Two less than the inside of the box, which leaves room for the space on each side of the title.
constexpr int kMaxTitle = 72;
// One more than the inside of the box, because a row's 75 characters include its leading bar.
constexpr int kRowWidth = 75;
constexpr int kMaxKeys = 255;

bool g_hidden = false;
// Returned when the quit choice is typed but no entry carries it. It has no action, so quitting
// through it gives result 0.
menu_entry_t g_quitEntry = {nullptr, const_cast<char*>("Quit (missing quit entry)"), nullptr, nullptr, nullptr};

// Null becomes an empty heap string, so the result can be passed to free like any other copy.
char* copyText(const char* text) { return strdup(text ? text : ""); }

// With a size of zero or less the pointer itself is kept and still belongs to the caller. freeNode
// relies on the same size test to decide what to free.
void* copyData(void* data, int size) {
  if (size <= 0 || !data) return data;
  void* copy = std::malloc(static_cast<size_t>(size));
  if (copy) std::memcpy(copy, data, static_cast<size_t>(size));
  return copy;
}

// Builds a node that owns its entry. The choice is copied, the label only if copyLabel is set, and
// each data block only if its size is positive. The ownership flags and sizes recorded here are
// what freeNode goes by later.
menu_node_t* newNode(const char* choice, const char* label, bool copyLabel, menu_action_t action, void* data1,
                     int size1, void* data2, int size2) {
  auto* node = static_cast<menu_node_t*>(std::calloc(1, sizeof(menu_node_t)));
  auto* entry = static_cast<menu_entry_t*>(std::calloc(1, sizeof(menu_entry_t)));
  if (!node || !entry) {
    std::free(node);
    std::free(entry);
    return nullptr;
  }
  node->owns_entry = 1;
  node->owns_label = copyLabel;
  node->size1 = size1 > 0 ? size1 : 0;
  node->size2 = size2 > 0 ? size2 : 0;
  entry->choice = copyText(choice);
  // An uncopied label stays the caller's pointer, so it must outlive the entry, and changes to its
  // text show up the next time the menu is drawn.
  entry->label = copyLabel ? copyText(label) : const_cast<char*>(label ? label : "");
  entry->action = action;
  entry->data1 = copyData(data1, size1);
  entry->data2 = copyData(data2, size2);
  node->entry = entry;
  return node;
}

void freeNode(menu_node_t* node) {
  if (!node) return;
  // Nodes made from a caller's table have owns_entry at zero, and the head node has no entry, so
  // for these only the node itself is freed.
  if (node->owns_entry && node->entry) {
    std::free(node->entry->choice);
    if (node->owns_label) std::free(node->entry->label);
    if (node->size1 > 0) std::free(node->entry->data1);
    if (node->size2 > 0) std::free(node->entry->data2);
    std::free(node->entry);
  }
  std::free(node);
}

// Needs no case for an empty menu, because last then points at the head node.
void appendNode(menu_t* menu, menu_node_t* node) {
  menu->last->next = node;
  menu->last = node;
}

// The width only grows; removing an entry does not narrow the column again.
void widen(menu_t* menu, const char* choice) { menu->choice_width = std::max(menu->choice_width, qorstr_len(choice)); }

void buildBox(menu_t* menu, const char* title) {
  std::string t = std::string(title ? title : "").substr(0, kMaxTitle);
  std::string inside;
  if (t.empty()) {
    inside.assign(kBoxInside, '-');
  } else {
    int length = static_cast<int>(t.size());
    // The dashes and the two spaces around the title must fill 74 characters. A title of 5 gives
    // left = 69 / 2 - 1 = 33 and right = 34, and 33 + 1 + 5 + 1 + 34 = 74. An odd length puts the
    // extra dash on the right.
    int left = (kBoxInside - length) / 2 - 1;
    int right = left + (length % 2);
    inside = std::string(left, '-') + " " + t + " " + std::string(right, '-');
  }
  std::snprintf(menu->top_line, sizeof menu->top_line, "  +%s+", inside.c_str());
  std::snprintf(menu->bottom_line, sizeof menu->bottom_line, "  +%s+", std::string(kBoxInside, '-').c_str());
}

std::vector<menu_entry_t*> entries(const menu_t* menu) {
  std::vector<menu_entry_t*> list;
  for (menu_node_t* n = menu->first->next; n; n = n->next) list.push_back(n->entry);
  return list;
}

// Cuts or pads the text to exactly the given width; `right` puts the padding in front.
std::string fit(const char* text, int width, bool right) {
  std::string s = std::string(text ? text : "").substr(0, static_cast<size_t>(std::max(width, 0)));
  std::string pad(static_cast<size_t>(std::max(width, 0)) - s.size(), ' ');
  return right ? pad + s : s + pad;
}

void display(const menu_t* menu) {
  std::printf("\n%s\n", menu->top_line);
  std::vector<menu_entry_t*> list = entries(menu);
  int n = static_cast<int>(list.size());
  int cw = menu->choice_width;
  int columns = menu->columns;
  // A count of 0 means automatic: as many columns as the longest label allows, where the 3 covers
  // the bar, the dot and a space. With a longest label of 10 and a choice width of 2, 75 / 15
  // gives 5 columns.
  if (columns <= 0) {
    int longest = 0;
    for (auto* e : list) longest = std::max(longest, qorstr_len(e->label));
    columns = std::max(1, kRowWidth / (longest + cw + 3));
    if (columns > 1 && n > 0) {
      // Drops columns that would stay empty. Six entries in 5 columns need 2 rows, and 2 rows need
      // only 3 columns. The check for n > 0 keeps rows from being zero in the division.
      int rows = (n + columns - 1) / columns;
      columns = (n + rows - 1) / rows;
    }
  }
  int rows = (n + columns - 1) / columns;
  // Shares out what is left after the fixed parts of each cell. With 4 columns and a choice width
  // of 2 this is (75 - 20) / 4 = 13, and the 3 characters lost to rounding are added as padding
  // below.
  int lw = std::max(0, (kRowWidth - (cw + 3) * columns) / columns);
  for (int r = 0; r < rows; ++r) {
    std::string line = "  ";
    for (int c = 0; c < columns; ++c) {
      // Entries run down each column before moving right, so the last cells may have no entry and
      // are drawn blank.
      int index = c * rows + r;
      const menu_entry_t* e = index < n ? list[static_cast<size_t>(index)] : nullptr;
      const char* choice = e ? e->choice : "";
      bool mark = e && choice && *choice;
      line += "|" + fit(choice, cw, true) + (mark ? "." : " ") + " " + fit(e ? e->label : "", lw, false);
    }
    int pad = kRowWidth - (lw + cw + 3) * columns;
    if (pad > 0) line.append(static_cast<size_t>(pad), ' ');
    std::printf("%s|\n", line.c_str());
  }
  std::printf("%s\n", menu->bottom_line);
}

// Reads one answer with `text` put before the program's prompt.
unsigned char ask(const char* text, char* buffer) {
  // Keeps its own copy of the prompt, so that it can be put back after the combined one has been
  // used.
  std::string saved = input_get_prompt();
  input_set_prompt((std::string(text) + saved).substr(0, kPromptSize).c_str());
  unsigned char r = input(buffer);
  input_set_prompt(saved.c_str());
  return r;
}

void setColumns(menu_t* menu, const char* answer) {
  // Skips the four characters of "!col", which the caller has already matched. Both "!col 3" and
  // "!col3" give 3.
  const char* p = answer + 4;
  while (*p && qorchar_is_space(static_cast<unsigned char>(*p))) ++p;
  int count = -1;
  if (*p) {
    if (std::sscanf(p, "%d", &count) != 1) {
      std::printf("-- Invalid column count \"%s\" specified. --\n", p);
      count = -1;
    } else if (count < 0) {
      std::printf("-- Invalid column count %d specified. --\n", count);
    }
  } else {
    std::printf("-- Invalid column count %d specified. --\n", count);
  }
  // Asks until the count is zero or more. Blank input is allowed only for this read, so that an
  // empty line can mean "leave it as it is", and both the blank setting and the prompt are
  // restored before any return.
  while (count < 0) {
    std::string saved = input_get_prompt();
    input_set_prompt((std::string("Enter column count") + saved).substr(0, kPromptSize).c_str());
    unsigned char before = input_allow_blank(1);
    int value = 0;
    unsigned char got = input_int(&value);
    input_allow_blank(before);
    input_set_prompt(saved.c_str());
    if (!got) {
      std::printf("-- Column count left unchanged at %d. --\n", menu->columns);
      return;
    }
    count = value;
    if (count < 0) std::printf("-- Invalid column count %d specified. --\n", count);
  }
  menu->columns = count;
  std::printf("-- Temporarily setting column count for this menu to %d. --\n", count);
}

// The selected entry, null at end of input or "!quit"; `quit` tells the quit entry.
menu_entry_t* getSelection(menu_t* menu, menu_node_t** node) {
  *node = nullptr;
  bool show = true;
  int failures = 0;
  char answer[kLineSize];
  for (;;) {
    // The menu is drawn on entry, after a directive that asks for it and after every fourth failed
    // answer, unless menus are hidden.
    if (show && !g_hidden) display(menu);
    show = false;
    ask("Enter selection", answer);
    // Tested before the answer is looked at, so that the end of input leaves the menu and is not
    // counted as an empty selection.
    if (basalt::InputHitEnd()) return nullptr;
    bool failed = false;
    if (!answer[0]) {
      std::printf("Invalid empty selection.  ");
      failed = true;
    } else if (std::strcmp(answer, "!quit") == 0) {
      // Directives are matched before the entries, so an entry whose choice is "?" or starts with
      // "!col" cannot be selected.
      std::printf("\n-- Terminating current menu because of !quit directive. --\n\n");
      return nullptr;
    } else if (std::strncmp(answer, "!col", 4) == 0) {
      setColumns(menu, answer);
      show = true;
    } else if (std::strcmp(answer, "!show") == 0 || std::strcmp(answer, "?") == 0) {
      show = true;
    } else if (std::strcmp(answer, "!hide") == 0) {
      // The flag is shared, so hiding one menu hides the others too, including menus run from an
      // action.
      g_hidden = !g_hidden;
      show = !g_hidden;
    } else {
      for (menu_node_t* n = menu->first->next; n; n = n->next)
        if (std::strcmp(n->entry->choice, answer) == 0) {
          *node = n;
          return n->entry;
        }
      // Reached only when no entry matched. An entry that carries the quit choice is therefore
      // preferred, and its own label and action are used.
      if (std::strcmp(answer, menu->quit_choice) == 0) {
        g_quitEntry.choice = menu->quit_choice;
        return &g_quitEntry;
      }
      std::printf("Invalid selection: \"%s\".  ", answer);
      failed = true;
    }
    if (failed && ++failures == 4) {
      failures = 0;
      show = true;
    }
  }
}

// A missing node or action counts as result 0, which lets the menu go on.
int runAction(const menu_node_t* node) {
  const menu_entry_t* e = node ? node->entry : nullptr;
  return (e && e->action) ? e->action(e->data1, e->data2) : 0;
}

// Runs one selection and returns the result for menu_run, where 0 means ask again. `quit` is
// needed as well because the quit choice ends the menu even when its action returns 0.
int act(menu_t* menu, menu_entry_t* entry, menu_node_t* node, bool* quit) {
  *quit = false;
  if (!entry) {
    menu->selected = nullptr;
    return 1;
  }
  std::printf("Selected %s - %s\n", entry->choice, entry->label);
  // Quitting skips the pre and post actions; only the quit entry's own action runs.
  if (std::strcmp(entry->choice, menu->quit_choice) == 0) {
    *quit = true;
    menu->selected = nullptr;
    return entry->action ? entry->action(entry->data1, entry->data2) : 0;
  }
  // Set before the actions run, so that they can call menu_selected_entry to find out what was
  // picked.
  menu->selected = node;
  int pre = 0;
  if (menu->pre_action) {
    pre = runAction(menu->pre_action);
    // A pre action that returns 7 ends the menu at once with 7, and neither the entry's action nor
    // the post action runs.
    if (pre == 7) return 7;
  }
  int own = 0;
  // Bit 1 of the pre result skips the entry's action and bit 2 skips the post action. A result of
  // 3 skips both and returns 0, so the menu asks again.
  if (!(pre & 1) && entry->action) own = entry->action(entry->data1, entry->data2);
  int post = 0;
  if (pre >= 0 && !(pre & 2) && menu->post_action) post = runAction(menu->post_action);
  // A pre result above 3 wins over the others: 4 runs both actions and still ends the menu with 4.
  // Otherwise a non-zero post result hides the entry's own.
  if (pre > 3) return pre;
  return post != 0 ? post : own;
}

menu_entry_t* insertNear(menu_t* menu, const char* existing, bool after, const char* choice, const char* label,
                         menu_action_t action, void* data1, int size1, void* data2, int size2) {
  if (!menu || !existing) return nullptr;
  // The links only go forward, so the walk keeps the previous node at hand for inserting before a
  // match. Only the first entry with the existing choice is used; without a match nothing is
  // created and null is returned.
  for (menu_node_t* prev = menu->first; prev->next; prev = prev->next) {
    menu_node_t* n = prev->next;
    if (std::strcmp(n->entry->choice, existing) != 0) continue;
    menu_node_t* node = newNode(choice, label, true, action, data1, size1, data2, size2);
    if (!node) return nullptr;
    menu_node_t* before = after ? n : prev;
    node->next = before->next;
    before->next = node;
    // Keeps last correct when the new node goes in at the end, since appendNode links from it.
    if (menu->last == before) menu->last = node;
    return node->entry;
  }
  return nullptr;
}

void setSideAction(menu_node_t** slot, menu_action_t action, void* data1, int size1, void* data2, int size2) {
  // The old action and its copied data are released first; passing a null action just clears the
  // slot.
  freeNode(*slot);
  *slot = action ? newNode("", "", true, action, data1, size1, data2, size2) : nullptr;
}

// ---- choices ----

struct Choice {
  char key;
  std::string text;
};

std::string keyList(const std::vector<Choice>& choices, int defaultIndex) {
  std::string list;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i) list += ", ";
    // The default key stands in brackets, as in "a, [b], c". An index of -1 marks none.
    if (static_cast<int>(i) == defaultIndex) list += std::string("[") + choices[i].key + "]";
    else list += choices[i].key;
  }
  return list;
}

void showChoices(const char* prompt, const std::vector<Choice>& choices, const std::string& keys) {
  std::string p = prompt ? prompt : "";
  int n = static_cast<int>(choices.size());
  if (n > 8) {
    std::printf("%s\n", p.c_str());
    int longest = 0;
    for (const auto& c : choices) longest = std::max(longest, static_cast<int>(c.text.size()));
    // A cell takes the longest text plus 7 characters, and the 8 keeps a full row under 80. With a
    // longest text of 12, 80 / 20 gives 4 columns, so 10 choices fill 3 rows, running down each
    // column.
    int columns = std::max(1, 80 / (longest + 8));
    int rows = (n + columns - 1) / columns;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        int index = c * rows + r;
        if (index < n)
          std::printf("    %c. %-*s", choices[static_cast<size_t>(index)].key, longest,
                      choices[static_cast<size_t>(index)].text.c_str());
      }
      std::printf("\n");
    }
    std::printf("Enter choice (%s)", keys.c_str());
    return;
  }
  // The first choice shares the prompt's line, and the following ones are indented by the prompt's
  // length to line up under it.
  int indent = static_cast<int>(p.size());
  std::printf("%s", p.c_str());
  for (int i = 0; i < n; ++i) {
    if (i == 0) std::printf("  %c. %s\n", choices[0].key, choices[0].text.c_str());
    else
      std::printf("%*s  %c. %s\n", indent, "", choices[static_cast<size_t>(i)].key,
                  choices[static_cast<size_t>(i)].text.c_str());
  }
  // The fixed text around the keys takes 17 characters, so a sum of 58 fills 75 columns. Anything
  // longer starts at the left margin instead.
  if (indent + static_cast<int>(keys.size()) <= 58) std::printf("%*s  Enter choice (%s)", indent, "", keys.c_str());
  else std::printf("Enter choice (%s)", keys.c_str());
}

// The index of the chosen entry, or -1 for "!quit" and end of input.
int choose(const char* prompt, const std::vector<Choice>& choices, int defaultIndex) {
  std::string keys = keyList(choices, defaultIndex);
  showChoices(prompt, choices, keys);
  int failures = 0;
  char answer[kLineSize];
  for (;;) {
    input(answer);
    if (basalt::InputHitEnd() || std::strcmp(answer, "!quit") == 0) return -1;
    if (!answer[0]) {
      // An empty answer picks the default if there is one, and otherwise counts as a failed try.
      if (defaultIndex >= 0) return defaultIndex;
      std::printf("There is no default value.");
    } else {
      // Only the first character counts and case matters, so "bx" picks b but "B" does not. If a
      // key occurs twice, the first one wins.
      for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].key == answer[0]) return static_cast<int>(i);
      std::printf("Invalid choice '%c'.", answer[0]);
    }
    // The fourth failure in a row shows the whole list again; the ones before it only ask for
    // another answer.
    if (++failures == 4) {
      failures = 0;
      std::printf("\nPlease enter one of these characters only: %s\n", keys.c_str());
      showChoices(prompt, choices, keys);
    } else {
      std::printf("  Choose again");
    }
  }
}

std::string givenKeys(const char* keys) { return std::string(keys ? keys : "").substr(0, kMaxKeys); }

// Zero and negative keys mean "no key" and give -1, which the callers pass on as "no default".
int keyIndex(const std::string& keys, int key) {
  if (key <= 0) return -1;
  size_t at = keys.find(static_cast<char>(key));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// 1 for Y, 0 for N, -1 at end of input, -2 for an empty answer when `allowEmpty`.
int yesNo(const char* question, bool allowEmpty) {
  char answer[kLineSize];
  for (;;) {
    std::printf("%s (Y/N)", question ? question : "Do you wish to proceed");
    // An empty answer that is not allowed repeats only the read, while a wrong letter goes back to
    // the outer loop and prints the question again.
    for (;;) {
      input(answer);
      if (basalt::InputHitEnd()) {
        std::printf("Aborting due to <EOF>...\n");
        return -1;
      }
      if (answer[0] || allowEmpty) break;
      std::printf("input: Empty input not accepted here.\n");
    }
    if (!answer[0]) return -2;
    // Only the first letter is looked at, in either case, so "yes" counts as Y.
    char c = static_cast<char>(qorchar_to_upper(static_cast<unsigned char>(answer[0])));
    if (c == 'Y') return 1;
    if (c == 'N') return 0;
    std::printf("Please enter 'Y' or 'N' only.\n");
  }
}

}  // namespace

extern "C" {

menu_t* menu_init(const char* title, const char* quitChoice) {
  auto* menu = static_cast<menu_t*>(std::calloc(1, sizeof(menu_t)));
  // The empty head node lets appending, inserting and removing work without a special case for the
  // first entry. The zeroed menu starts with no selection and no pre or post action.
  auto* head = static_cast<menu_node_t*>(std::calloc(1, sizeof(menu_node_t)));
  if (!menu || !head) {
    std::free(menu);
    std::free(head);
    return nullptr;
  }
  menu->first = menu->last = head;
  menu->quit_choice = copyText(quitChoice);
  menu->columns = 1;
  menu->choice_width = 2;
  buildBox(menu, title);
  return menu;
}

// If the menu cannot be created, menu_add_table receives null and hands it back.
menu_t* menu_init_with_table(const char* title, const char* quitChoice, menu_entry_t* table) {
  return menu_add_table(menu_init(title, quitChoice), table);
}

// The table ends at the first entry with a null choice. Its entries are linked, not copied, so the
// table must stay valid as long as the menu uses it.
menu_t* menu_add_table(menu_t* menu, menu_entry_t* table) {
  if (!menu) return menu;
  for (menu_entry_t* e = table; e && e->choice; ++e) {
    auto* node = static_cast<menu_node_t*>(std::calloc(1, sizeof(menu_node_t)));
    // If memory runs out, the entries added so far stay in the menu.
    if (!node) break;
    node->entry = e;
    appendNode(menu, node);
    widen(menu, e->choice);
  }
  return menu;
}

// Copies the choice and the label, and the data blocks that have a positive size. The returned
// entry belongs to the menu and can be given to menu_remove_entry.
menu_entry_t* menu_add_entry(menu_t* menu, const char* choice, const char* label, menu_action_t action, void* data1,
                             int size1, void* data2, int size2) {
  if (!menu) return nullptr;
  menu_node_t* node = newNode(choice, label, true, action, data1, size1, data2, size2);
  if (!node) return nullptr;
  appendNode(menu, node);
  widen(menu, choice);
  return node->entry;
}

// Works like menu_add_entry but keeps the caller's label pointer, so the text can change between
// displays.
menu_entry_t* menu_add_dynamic_entry(menu_t* menu, const char* choice, const char* label, menu_action_t action,
                                     void* data1, int size1, void* data2, int size2) {
  if (!menu) return nullptr;
  menu_node_t* node = newNode(choice, label, false, action, data1, size1, data2, size2);
  if (!node) return nullptr;
  appendNode(menu, node);
  widen(menu, choice);
  return node->entry;
}

menu_entry_t* menu_add_entry_before_choice(menu_t* menu, const char* existing, const char* choice, const char* label,
                                           menu_action_t action, void* data1, int size1, void* data2, int size2) {
  return insertNear(menu, existing, false, choice, label, action, data1, size1, data2, size2);
}

menu_entry_t* menu_add_entry_after_choice(menu_t* menu, const char* existing, const char* choice, const char* label,
                                          menu_action_t action, void* data1, int size1, void* data2, int size2) {
  return insertNear(menu, existing, true, choice, label, action, data1, size1, data2, size2);
}

int menu_remove_entry(menu_t* menu, menu_entry_t* entry) {
  if (!menu || !entry) return 0;
  for (menu_node_t* prev = menu->first; prev->next; prev = prev->next) {
    menu_node_t* n = prev->next;
    // Matches by address, not by choice, so an entry that shares its choice with another can still
    // be removed on its own.
    if (n->entry != entry) continue;
    prev->next = n->next;
    // last and selected must be moved off the node before it is freed, or they would point at
    // released memory.
    if (menu->last == n) menu->last = prev;
    if (menu->selected == n) menu->selected = nullptr;
    freeNode(n);
    return 1;
  }
  return 0;
}

// An unknown choice gives a null entry, for which menu_remove_entry returns 0.
int menu_remove_choice(menu_t* menu, const char* choice) {
  return menu_remove_entry(menu, menu_entry_with_choice(menu, choice));
}

menu_entry_t* menu_entry_with_choice(menu_t* menu, const char* choice) {
  if (!menu || !choice) return nullptr;
  for (menu_node_t* n = menu->first->next; n; n = n->next)
    if (std::strcmp(n->entry->choice, choice) == 0) return n->entry;
  return nullptr;
}

const char* menu_set_quit_choice(menu_t* menu, const char* choice) {
  if (!menu) return nullptr;
  // Pointers obtained earlier from menu_get_quit_choice stop being valid here.
  std::free(menu->quit_choice);
  menu->quit_choice = copyText(choice);
  return menu->quit_choice;
}

const char* menu_get_quit_choice(menu_t* menu) { return menu ? menu->quit_choice : nullptr; }

void menu_set_pre_action(menu_t* menu, menu_action_t action, void* data1, int size1, void* data2, int size2) {
  if (menu) setSideAction(&menu->pre_action, action, data1, size1, data2, size2);
}

void menu_set_post_action(menu_t* menu, menu_action_t action, void* data1, int size1, void* data2, int size2) {
  if (menu) setSideAction(&menu->post_action, action, data1, size1, data2, size2);
}

// Zero selects automatic columns. A negative count is ignored, yet the count passed in is returned
// either way.
int menu_set_columns(menu_t* menu, int count) {
  if (menu && count >= 0) menu->columns = count;
  return count;
}

// Returns the earlier setting, so that a caller can put it back afterwards.
unsigned char menu_set_hidden(unsigned char hidden) {
  bool before = g_hidden;
  g_hidden = hidden != 0;
  return before;
}

int menu_run(menu_t* menu) {
  if (!menu) return 1;
  for (;;) {
    menu_node_t* node = nullptr;
    menu_entry_t* entry = getSelection(menu, &node);
    bool quit = false;
    int result = act(menu, entry, node, &quit);
    // Ends on the quit choice or on the first non-zero result. The end of input and "!quit" arrive
    // as result 1 from act, the same value a null menu gives.
    if (quit || result != 0) return result;
  }
}

menu_entry_t* menu_selected_entry(menu_t* menu) { return (menu && menu->selected) ? menu->selected->entry : nullptr; }

// Meant as an entry's action, with the wanted result stored in the data1 pointer itself. Pass size
// 0 so that it is not taken for an address to copy from: a value of 5 then makes menu_run return
// 5, unless a pre or post action overrides it.
int menu_return(void* value, void*) { return static_cast<int>(reinterpret_cast<intptr_t>(value)); }

void menu_term(menu_t* menu) {
  if (!menu) return;
  freeNode(menu->pre_action);
  freeNode(menu->post_action);
  for (menu_node_t* n = menu->first; n;) {
    // The link is read before the node that holds it is freed.
    menu_node_t* next = n->next;
    freeNode(n);
    n = next;
  }
  std::free(menu->quit_choice);
  std::free(menu);
}

void menu_directives_help(void) {
  std::printf(
      "MENU DIRECTIVES\n"
      "    These directives will only be recognized when a menu is prompting the\n"
      "    user for a selection.\n\n"
      "    !quit   Leaves the current menu without a selection.\n\n"
      "    !hide   Stops showing menus before their prompt; type it again to show\n"
      "            them once more.\n\n"
      "    !show or ?\n"
      "            Shows the current menu.\n\n"
      "    !col [<columnCount>]\n"
      "            Sets the number of columns of the current menu (0 for automatic).\n\n");
}

int choose_from_array(const char* prompt, int defaultValue, const char* keys, const char* const* texts, int count) {
  static const char kAutoKeys[] = "123456789abcdefghijklmnopqrstuvwxyz";
  std::string k = keys ? givenKeys(keys) : std::string(kAutoKeys);
  // There cannot be more choices than keys. With the 35 automatic keys, a count of 40 shows only
  // the first 35.
  int n = std::min(std::max(count, 0), static_cast<int>(k.size()));
  std::vector<Choice> choices;
  for (int i = 0; i < n; ++i) choices.push_back({k[static_cast<size_t>(i)], texts && texts[i] ? texts[i] : ""});
  // With given keys, the default and the result are key characters. Without them both are
  // positions from 1, so a default of 2 becomes index 1 and picking the third choice returns 3. A
  // default outside the shown choices means none.
  int defaultIndex = keys ? keyIndex(k.substr(0, static_cast<size_t>(n)), defaultValue)
                          : (defaultValue >= 1 && defaultValue <= n ? defaultValue - 1 : -1);
  int chosen = choose(prompt, choices, defaultIndex);
  if (chosen < 0) return 0;
  return keys ? static_cast<unsigned char>(choices[static_cast<size_t>(chosen)].key) : chosen + 1;
}

int choose_from_args(const char* prompt, int defaultKey, const char* keys, ...) {
  std::string k = givenKeys(keys);
  std::vector<Choice> choices;
  va_list ap;
  va_start(ap, keys);
  // The caller must pass exactly one text for each key, in key order.
  for (char key : k) {
    const char* text = va_arg(ap, const char*);
    choices.push_back({key, text ? text : ""});
  }
  va_end(ap);
  int chosen = choose(prompt, choices, keyIndex(k, defaultKey));
  return chosen < 0 ? 0 : static_cast<unsigned char>(choices[static_cast<size_t>(chosen)].key);
}

int choose_from_enum(const char* prompt, int defaultValue, const char* keys, ...) {
  std::string k = givenKeys(keys);
  std::vector<Choice> choices;
  std::vector<int> values;
  int defaultIndex = -1;
  va_list ap;
  va_start(ap, keys);
  for (char key : k) {
    // Each key takes two arguments, a text and then an int value; another count or order would
    // misread the argument list.
    const char* text = va_arg(ap, const char*);
    int value = va_arg(ap, int);
    // If several choices share the default value, the first one becomes the default.
    if (value == defaultValue && defaultIndex < 0) defaultIndex = static_cast<int>(values.size());
    choices.push_back({key, text ? text : ""});
    values.push_back(value);
  }
  va_end(ap);
  int chosen = choose(prompt, choices, defaultIndex);
  // "!quit" and the end of input return 0, so a choice whose value is 0 gives the same result.
  return chosen < 0 ? 0 : values[static_cast<size_t>(chosen)];
}

// The end of input counts as no.
unsigned char choose_bool(const char* question) { return yesNo(question, false) == 1; }

unsigned char choose_opt_bool(unsigned char* out, const char* question) {
  // Blank input is allowed just for this question, since an empty line is a valid way to give no
  // answer.
  unsigned char before = input_allow_blank(1);
  int r = yesNo(question, true);
  input_allow_blank(before);
  // Covers both the empty answer and the end of input; `out` is then left untouched.
  if (r < 0) return 0;
  if (out) *out = static_cast<unsigned char>(r);
  return 1;
}

unsigned char choose_proceed(const char* question) {
  int r = yesNo(question, false);
  if (r == 1) {
    std::printf("Proceeding...\n");
    return 1;
  }
  // At the end of input yesNo has already printed its own message, so nothing is added here.
  if (r == 0) std::printf("Aborting...\n");
  return 0;
}

// Turns a chosen key back into its position: 'c' in "abc" gives 2. Key 0, which the choose
// functions return when nothing was picked, gives -1, and a key that is not in the list gives -2.
int chosen_index(int key, const char* keys) {
  if (key == 0) return -1;
  int at = keyIndex(givenKeys(keys), key);
  return at < 0 ? -2 : at;
}

void choose_directives_help(void) {
  std::printf(
      "CHOOSE DIRECTIVES\n    These directives are available when a choose function is active.\n\n    !quit   "
      "Terminates the current choose_ function.\n\n");
}

}  // extern "C"
