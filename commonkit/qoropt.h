// Command-line option parser: a table-driven interface and a getopt-style loop.
#ifndef BASALT_QOROPT_H
#define BASALT_QOROPT_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares two ways to read a command line: a handle that takes a table of option specifications
// and then steps through the arguments, and a loop call that works with three exported globals. A
// specification pairs an option letter with a type code and an untyped storage pointer, and the
// two function typedefs give the shape that storage takes for callback options. The functions have
// C linkage, so C and C++ callers can both use them.
typedef enum qoropt_type_e {
  qoropt_BOOL = 101,
  qoropt_STRING = 102,
  qoropt_INT = 103,
  qoropt_LONG = 104,
  qoropt_UINT = 105,
  qoropt_ULONG = 106,
  qoropt_FLOAT = 107,
  qoropt_FUNC0 = 108,
  qoropt_FUNC1 = 109,
  qoropt_OPT_INT = 110,
  qoropt_OPT_LONG = 111,
  qoropt_OPT_UINT = 112,
  qoropt_OPT_ULONG = 113,
  qoropt_OPT_FLOAT = 114,
  qoropt_OPT_STRING = 115,
  qoropt_OPT_FUNCT1 = 116
} qoropt_type_e;

typedef struct qoropt_spec_s {
  char letter;
  int type;
  // A void pointer accepts any object pointer without a compiler check, so a type code that
  // disagrees with the real object goes unnoticed at build time.
  void* storage;
} qoropt_spec_t;

typedef struct qoropt_s {
  int error_count;
  int first_index;
  int index;
  int num_specs;
  qoropt_spec_t* specv;
  int argc;
  char** argv;
} qoropt_t, *qoropt_p;

// Storage of qoropt_FUNC0 and of qoropt_FUNC1 / qoropt_OPT_FUNCT1 options.
typedef int (*qoropt_func0_t)(qoropt_p handle, char letter);
typedef unsigned char (*qoropt_func1_t)(qoropt_p handle, char letter, const char* argument);

BASALT_API qoropt_p qoropt_init(int argc, char** argv);
// Specifications follow the handle by value, ended by one whose letter is 0.
BASALT_API int qoropt_extract(qoropt_p handle, ...);
BASALT_API int qoropt_error_count(qoropt_p handle);
BASALT_API int qoropt_reset(qoropt_p handle);
BASALT_API int qoropt_remaining_count(qoropt_p handle);
BASALT_API int qoropt_curr_index(qoropt_p handle);
BASALT_API char* qoropt_first_arg(qoropt_p handle);
BASALT_API char* qoropt_next_arg(qoropt_p handle);
BASALT_API char* qoropt_prev_arg(qoropt_p handle);
BASALT_API char* qoropt_curr_arg(qoropt_p handle);
BASALT_API int qoropt_term(qoropt_p handle);
BASALT_API void qoropt_debug(qoropt_p handle);

BASALT_API int qoropt_get(int argc, char** argv, const char* options);
// These three are single variables for the whole process, so two loops running at the same time
// would share them.
BASALT_API extern char* qoropt_arg;
BASALT_API extern int qoropt_ind;
BASALT_API extern int qoropt_opt;

BASALT_API const char* qoropt_program(void);
BASALT_API unsigned char qoropt_is_int(const char* text);
BASALT_API unsigned char qoropt_is_unsigned(const char* text);
BASALT_API unsigned char qoropt_is_float(const char* text);
BASALT_API void i_extract_program(const char* argv0);
BASALT_API void i_report_error(int number, char letter, const char* text, const char* typeWord);

#ifdef __cplusplus
}
#endif

#endif
