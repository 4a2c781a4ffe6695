// The process-wide trace: standard error redirected into a trace file in the
// log folder, one tagged line per message, messages below a threshold
// dropped, the file capped by moving it to a backup ("-" appended) and
// starting a new generation. A program may hand every line to a logger of its
// own instead. Permanent logs are plain text files capped the same way.
#ifndef BASALT_QORTRACE_H
#define BASALT_QORTRACE_H

#include <stdarg.h>
#include <stdio.h>

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Trace levels: a message is written when its level is at least the
// threshold; tr_NONE as a threshold writes nothing.
enum { tr_LOW = 100, tr_MID = 101, tr_HIGH = 102, tr_APP = 103, tr_NONE = 104 };

// Inform levels of errors: who must act.
enum { tr_INFORM_LOG = 200, tr_INFORM_PROGRAMMER = 201, tr_INFORM_USER = 202 };

// Codes passed to an external logger with each line.
enum {
  tr_LOGGER_MESSAGE = 400,  // messages, traces, pointer traces, memory dumps
  tr_LOGGER_WARNING = 401,
  tr_LOGGER_ERROR = 402
};

// Memory dump formats of tr_mem.
enum {
  tr_FORMAT_HEX = 300,
  tr_FORMAT_ASCII = 301,  // hex with the row's letters
  tr_FORMAT_DECIMAL = 302
};

// tr_init results.
#define tr_ERR_CLOSE_FAILED (-4996)
#define tr_ERR_NO_FILE_MANAGER (-4997)
#define tr_ERR_SETUP_FAILED (-4998)

// The process exit status when standard error cannot be reopened on the trace file.
#define tr_EXIT_REOPEN_FAILED 102

typedef int (*tr_logger_t)(const char* line, int code);
typedef void (*tr_error_handler_t)(int inform, const char* title, const char* module, const char* message);

// Set-up and settings.
BASALT_API int tr_init(const char* name);
BASALT_API int tr_init_with_call_back(tr_logger_t logger);
BASALT_API int tr_term(void);
BASALT_API void tr_set_trace_file_size(unsigned int bytes);
BASALT_API tr_error_handler_t tr_set_error_handler(tr_error_handler_t handler);
BASALT_API void tr_ignore_traces_below_level(int level);
BASALT_API void tr_ignore_warnings_below_level(int level);
BASALT_API void tr_ignore_traces_below_level_quietly(int level);
BASALT_API void tr_ignore_warnings_below_level_quietly(int level);
BASALT_API unsigned char tr_set_message_tag_display(unsigned char show);
BASALT_API int tr_set_time_log_interval(int interval);
BASALT_API int tr_level_from_string(const char* text);
BASALT_API const char* tr_level_to_string(int level);
BASALT_API const char* tr_trace_file_name(void);
BASALT_API int tr_current_trace_level(void);
BASALT_API int tr_current_warning_level(void);
BASALT_API unsigned int tr_max_file_size(void);

// Writing. Every writer takes the caller's source file and line.
BASALT_API void tr_msg(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
BASALT_API void tr_trace(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
BASALT_API void tr_warning(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
BASALT_API void tr_error(const char* file, int line, int inform, const char* title, const char* module,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));
BASALT_API void tr_error_va(const char* file, int line, int inform, const char* title, const char* module,
                            const char* forwardFormat, va_list forwardArgs, const char* format, ...)
    __attribute__((format(printf, 8, 9)));
BASALT_API void tr_sys_error(const char* file, int line, int systemError, int inform, const char* title,
                             const char* module, const char* format, ...) __attribute__((format(printf, 7, 8)));
BASALT_API void tr_tracep(const char* file, int line, int level, const void* pointer, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
BASALT_API void tr_mem(const char* file, int line, int level, const void* address, unsigned long count, int dumpFormat,
                       const char* format, ...) __attribute__((format(printf, 7, 8)));
BASALT_API void tr_time_stamp(void);

// A permanent log.
typedef struct tr_log_s {
  FILE* fp;
  unsigned char time_stamp;
  unsigned int line_count;
  unsigned int cap;
  char path[256];
} tr_log_t;

BASALT_API tr_log_t* tr_open_log(const char* path, unsigned int cap);
BASALT_API void tr_log(tr_log_t* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
BASALT_API void tr_log_with_linefeed(tr_log_t* handle, unsigned char lineEnd, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
BASALT_API void tr_log_va_with_linefeed(tr_log_t* handle, unsigned char lineEnd, const char* format, va_list args);
BASALT_API void tr_log_enable_time_stamp(tr_log_t* handle);
BASALT_API void tr_log_disable_time_stamp(tr_log_t* handle);
BASALT_API int tr_flush_log(tr_log_t* handle);
BASALT_API int tr_close_log(tr_log_t* handle);

// The trace-level menu entry: its text ("Trace (tr_LOW)"), a choice of the
// level (-1 for Quit) and the menu action that sets both thresholds.
BASALT_API char* tr_menu_format_trace_entry(void);
BASALT_API int tr_choose_trace_level(const char* prompt, int defaultLevel);
BASALT_API int tr_menu_choose_trace_level(void* data1, void* data2);

#ifdef __cplusplus
}
#endif

#endif
