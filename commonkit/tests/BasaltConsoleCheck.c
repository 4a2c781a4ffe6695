/* Console check of the utility kit through its public C headers: reads its
 * options, plays answers back from a file while recording them, runs a menu
 * with a choice and a number inside, then a yes/no question. */
#include <stdio.h>

#include "Basalt.h"

static int pickColour(void* data1, void* data2) {
  (void)data1;
  (void)data2;
  /* The letters of "rgb" stand in the order of the three labels. A zero key is printed as '-', so
     a choice without a result still leaves a line to compare. */
  int key = choose_from_args("Colour", 'g', "rgb", "red", "green", "blue");
  printf("colour key %c\n", key ? key : '-');
  return 0;
}

static int readNumber(void* data1, void* data2) {
  (void)data2;
  /* The entry was added with the address of an int in main, so this cast holds as long as that
     registration passes an int. */
  int* target = (int*)data1;
  printf("Number");
  if (input_int(target)) printf("number %d\n", *target);
  return 0;
}

int main(int argc, char** argv) {
  char* playback = NULL;
  char* record = NULL;
  int columns = 1;
  unsigned char verbose = 0;
  qoropt_p options = qoropt_init(argc, argv);
  qoropt_spec_t p = {'p', qoropt_STRING, &playback};
  qoropt_spec_t r = {'r', qoropt_STRING, &record};
  qoropt_spec_t c = {'c', qoropt_INT, &columns};
  qoropt_spec_t v = {'v', qoropt_BOOL, &verbose};
  /* The specs travel by value without a count, so this zero spec marks where the list ends and
     must stay last. */
  qoropt_spec_t end = {0, 0, NULL};
  if (qoropt_extract(options, p, r, c, v, end) != 0) {
    qoropt_term(options);
    return 2;
  }
  const char* title = qoropt_first_arg(options);
  printf("%s: playback %s, record %s, columns %d, verbose %s\n", qoropt_program(), playback ? playback : "-",
         record ? record : "-", columns, qorstr_from_bool(verbose));

  /* Both are switched on before the first prompt, so the menu's own answers are covered as well as
     the later questions. */
  if (record) input_record_to_file(record);
  if (playback) input_playback_from_file(playback);

  int number = 0;
  menu_t* menu = menu_init(title ? title : "Console check", "q");
  menu_set_columns(menu, columns);
  menu_add_entry(menu, "a", "Say hello", NULL, NULL, 0, NULL, 0);
  menu_add_entry(menu, "c", "Choose a colour", pickColour, NULL, 0, NULL, 0);
  menu_add_entry(menu, "n", "Enter a number", readNumber, &number, 0, NULL, 0);
  /* The 3 travels in the pointer value itself and is not an address; it is the number handed to
     menu_return for ending the menu. */
  menu_add_entry(menu, "q", "Quit", menu_return, (void*)(long)3, 0, NULL, 0);
  int result = menu_run(menu);
  printf("menu ended with %d\n", result);
  menu_term(menu);

  unsigned char sure = choose_bool("Keep the results?");
  printf("kept: %s\n", qorstr_from_bool(sure));

  char line[160];
  printf("Last word");
  input(line);
  printf("last answer \"%s\"\n", line);
  qoropt_term(options);
  return 0;
}
