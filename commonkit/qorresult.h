// Result records: one failure, warning or trace event with where and when it
// happened, how serious it is and the record that caused it, so that records
// form a chain from the outermost failure down to its first cause.
#ifndef BASALT_QORRESULT_H
#define BASALT_QORRESULT_H

#include <stdio.h>
#include <time.h>

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

struct qor_result_s;
typedef void (*qor_result_log_t)(struct qor_result_s* result);

typedef struct qor_result_s {
  const char* filename;  // not copied
  int line;
  time_t time;
  int level;
  int inform;
  char* title;         // owned
  const char* module;  // not copied
  int code;
  char* description;           // owned
  struct qor_result_s* cause;  // owned
  qor_result_log_t log_function;
} qor_result_t;

// Formats take the printf conversions and "%@" for an object's description.
BASALT_API qor_result_t* qor_result_create(const char* file, int line, int code, qor_result_t* cause,
                                           const char* format, ...);
BASALT_API qor_result_t* qor_result_error(const char* file, int line, int inform, const char* title, const char* module,
                                          int code, qor_result_t* cause, const char* format, ...);
BASALT_API qor_result_t* qor_result_warning(const char* file, int line, int level, int code, qor_result_t* cause,
                                            const char* format, ...);
BASALT_API qor_result_t* qor_result_trace(const char* file, int line, int level, int code, qor_result_t* cause,
                                          const char* format, ...);
// Copies the description as it is and writes nothing.
BASALT_API qor_result_t* qor_result_new(const char* file, int line, const time_t* when, int level, int inform,
                                        const char* title, const char* module, int code, qor_result_t* cause,
                                        const char* description);

BASALT_API unsigned char qor_result_enable_trace_in_place(unsigned char on);
BASALT_API unsigned char qor_result_get_trace_in_place(void);

BASALT_API void qor_result_log(qor_result_t* result);
// Frees the record with its whole cause chain.
BASALT_API void qor_result_free(qor_result_t* result);

BASALT_API const char* qor_result_filename(const qor_result_t* result);
BASALT_API int qor_result_line(const qor_result_t* result);
BASALT_API time_t qor_result_time(const qor_result_t* result);
BASALT_API time_t* qor_result_timep(qor_result_t* result);
BASALT_API int qor_result_level(const qor_result_t* result);
BASALT_API int qor_result_inform(const qor_result_t* result);
BASALT_API const char* qor_result_title(const qor_result_t* result);
BASALT_API const char* qor_result_module(const qor_result_t* result);
BASALT_API int qor_result_code(const qor_result_t* result);
BASALT_API qor_result_t* qor_result_cause(const qor_result_t* result);
BASALT_API const char* qor_result_desc(const qor_result_t* result);

// Texts owned by the caller's current autorelease pool.
BASALT_API const char* qor_result_time_string(const qor_result_t* result);
BASALT_API const char* qor_result_stack_string(const qor_result_t* result);
// One line per record of the chain, outermost first.
BASALT_API void qor_result_print_stack(FILE* stream, const qor_result_t* result);

#ifdef __cplusplus
}
#endif

#endif
