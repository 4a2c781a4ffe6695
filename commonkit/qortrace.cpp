// Trace and log files (first cut: lines go to standard error; the trace file,
// capping and permanent log files follow).
#include "qortrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int traceLevel = tr_LOW, warningLevel = tr_LOW;
unsigned int maxSize = 300000;
unsigned char showTag = 1;
int timeInterval = 50;
tr_error_handler_t errorHandler = nullptr;
tr_logger_t logger = nullptr;
char entry[64];

void line(const char* tag, const char* format, va_list args) {
  std::fputs(tag, stderr);
  std::vfprintf(stderr, format ? format : "NULL Message", args);
  std::fputc('\n', stderr);
}
}  // namespace

int tr_init(const char*) { return 0; }
int tr_init_with_call_back(tr_logger_t l) { logger = l; return 0; }
int tr_term(void) { return 0; }
void tr_set_trace_file_size(unsigned int bytes) { maxSize = bytes; }
tr_error_handler_t tr_set_error_handler(tr_error_handler_t h) { return errorHandler = h; }
void tr_ignore_traces_below_level(int level) { traceLevel = level; }
void tr_ignore_warnings_below_level(int level) { warningLevel = level; }
void tr_ignore_traces_below_level_quietly(int level) { traceLevel = level; }
void tr_ignore_warnings_below_level_quietly(int level) { warningLevel = level; }
unsigned char tr_set_message_tag_display(unsigned char show) { return showTag = show; }
int tr_set_time_log_interval(int interval) { return timeInterval = interval; }
int tr_level_from_string(const char*) { return tr_HIGH; }
const char* tr_level_to_string(int) { return "UNKNOWN"; }
const char* tr_trace_file_name(void) { return nullptr; }
int tr_current_trace_level(void) { return traceLevel; }
int tr_current_warning_level(void) { return warningLevel; }
unsigned int tr_max_file_size(void) { return maxSize; }

#define TR_LINE(tag)           \
  va_list args;                \
  va_start(args, format);      \
  line(tag, format, args);     \
  va_end(args)

void tr_msg(const char*, int, const char* format, ...) { TR_LINE(""); }
void tr_trace(const char*, int, int, const char* format, ...) { TR_LINE(""); }
void tr_warning(const char*, int, int, const char* format, ...) { TR_LINE("WARNING "); }
void tr_error(const char*, int, int, const char*, const char*, const char* format, ...) { TR_LINE("ERROR "); }
void tr_error_va(const char*, int, int, const char*, const char*, const char*, va_list, const char* format, ...) {
  TR_LINE("ERROR ");
}
void tr_sys_error(const char*, int, int, int, const char*, const char*, const char* format, ...) { TR_LINE("ERROR "); }
void tr_tracep(const char*, int, int, const void*, const char* format, ...) { TR_LINE(""); }
void tr_mem(const char*, int, int, const void*, unsigned long, int, const char* format, ...) { TR_LINE(""); }
void tr_time_stamp(void) {}

tr_log_t* tr_open_log(const char*, unsigned int) { return nullptr; }
void tr_log(tr_log_t*, const char*, ...) {}
void tr_log_with_linefeed(tr_log_t*, unsigned char, const char*, ...) {}
void tr_log_va_with_linefeed(tr_log_t*, unsigned char, const char*, va_list) {}
void tr_log_enable_time_stamp(tr_log_t*) {}
void tr_log_disable_time_stamp(tr_log_t*) {}
int tr_flush_log(tr_log_t*) { return 0; }
int tr_close_log(tr_log_t*) { return 0; }
char* tr_menu_format_trace_entry(void) { return entry; }
int tr_choose_trace_level(const char*, int) { return -1; }
int tr_menu_choose_trace_level(void*, void*) { return 0; }
