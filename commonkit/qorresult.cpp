// Result records and their chains.
#include "qorresult.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/BFString.h"
#include "qorstr.h"
#include "qortrace.h"

namespace {

// Builds heap records of errors, warnings and traces, links each to its cause, and logs, prints or
// frees them. The formatting constructors go through make, which fills the fields, and created,
// which adds the text and logs at once if trace in place is on. Each record carries the function
// that logs it, so qor_result_log needs no test of its kind. A record owns its cause, so a chain
// is released through its outermost record.
bool ourTraceInPlace = false;

// The description goes through "%s" because it is finished text: a percent sign in it must not be
// read as a conversion.
void logError(qor_result_t* r) {
  tr_error(r->filename, r->line, r->inform, r->title, r->module, "%s", r->description ? r->description : "");
}
void logWarning(qor_result_t* r) {
  tr_warning(r->filename, r->line, r->level, "%s", r->description ? r->description : "");
}
void logTrace(qor_result_t* r) { tr_trace(r->filename, r->line, r->level, "%s", r->description ? r->description : ""); }

// Leaves the description null for the caller to fill. The title is copied, but the file and module
// pointers are kept as they are and must outlive the record, as string literals do. If the
// allocation fails the result is null and the cause still belongs to the caller.
qor_result_t* make(const char* file, int line, const time_t* when, int level, int inform, const char* title,
                   const char* module, int code, qor_result_t* cause, qor_result_log_t log) {
  auto* r = static_cast<qor_result_t*>(std::calloc(1, sizeof(qor_result_t)));
  if (!r) {
    // Saved first, because later calls may change errno before it is printed.
    int error = errno;
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "Allocation Error", "Basalt",
             "Failed to calloc() %d bytes fro qor_result_t structure.  errno=%d %s.",
             static_cast<int>(sizeof(qor_result_t)), error, std::strerror(error));
    return nullptr;
  }
  r->filename = file ? file : "<unknown file>";
  r->line = line;
  // Without a given time the record is stamped with the present one.
  r->time = when ? *when : time(nullptr);
  r->level = level;
  r->inform = inform;
  r->title = title ? qorstr_dup(title) : nullptr;
  r->module = module ? module : "<unknown module>";
  r->code = code;
  r->cause = cause;
  r->log_function = log;
  return r;
}

// The description formatted with the platform's formatting ("%@" included).
char* describe(const char* format, va_list args) {
  // A pool of its own takes the temporary objects of the formatting. The returned copy is made
  // before the pool ends, so it does not depend on it and is released with free.
  BFAutoreleasePool pool;
  BFString* text = BFString::WithFormatList(format ? format : "", args);
  return qorstr_dup(text ? text->text().c_str() : "");
}

qor_result_t* created(qor_result_t* r, const char* format, va_list args) {
  if (!r) return nullptr;
  r->description = describe(format, args);
  // Must follow the description, which the log functions read.
  if (ourTraceInPlace) qor_result_log(r);
  return r;
}

}  // namespace

qor_result_t* qor_result_create(const char* file, int line, int code, qor_result_t* cause, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // This short form fixes the title, module and inform value; qor_result_error lets the caller
  // choose them.
  qor_result_t* r =
      created(make(file, line, nullptr, 0, tr_INFORM_LOG, "Generic Error", "UnknownModule", code, cause, &logError),
              format, args);
  va_end(args);
  return r;
}

qor_result_t* qor_result_error(const char* file, int line, int inform, const char* title, const char* module, int code,
                               qor_result_t* cause, const char* format, ...) {
  va_list args;
  va_start(args, format);
  qor_result_t* r = created(make(file, line, nullptr, 0, inform, title, module, code, cause, &logError), format, args);
  va_end(args);
  return r;
}

qor_result_t* qor_result_warning(const char* file, int line, int level, int code, qor_result_t* cause,
                                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  qor_result_t* r =
      created(make(file, line, nullptr, level, 0, nullptr, nullptr, code, cause, &logWarning), format, args);
  va_end(args);
  return r;
}

qor_result_t* qor_result_trace(const char* file, int line, int level, int code, qor_result_t* cause, const char* format,
                               ...) {
  va_list args;
  va_start(args, format);
  qor_result_t* r =
      created(make(file, line, nullptr, level, 0, nullptr, nullptr, code, cause, &logTrace), format, args);
  va_end(args);
  return r;
}

qor_result_t* qor_result_new(const char* file, int line, const time_t* when, int level, int inform, const char* title,
                             const char* module, int code, qor_result_t* cause, const char* description) {
  // With no log function, a later qor_result_log on this record does nothing either.
  qor_result_t* r = make(file, line, when, level, inform, title, module, code, cause, nullptr);
  if (r && description) r->description = qorstr_dup(description);
  return r;
}

unsigned char qor_result_enable_trace_in_place(unsigned char on) {
  // The earlier setting is returned so that a caller can switch the mode for a while and then put
  // it back.
  unsigned char before = ourTraceInPlace ? 1 : 0;
  ourTraceInPlace = on != 0;
  return before;
}

unsigned char qor_result_get_trace_in_place(void) { return ourTraceInPlace ? 1 : 0; }

void qor_result_log(qor_result_t* result) {
  if (result && result->log_function) result->log_function(result);
}

void qor_result_free(qor_result_t* result) {
  while (result) {
    // Read before the record is freed. Since the whole chain goes, a cause must not be shared by
    // two records or used after its outer record was freed. The file and module names are left
    // alone because they were never copied.
    qor_result_t* cause = result->cause;
    std::free(result->description);
    std::free(result->title);
    std::free(result);
    result = cause;
  }
}

// These accessors accept null and then give null or 0. The strings are the record's own pointers,
// so the title and description end with qor_result_free.
const char* qor_result_filename(const qor_result_t* r) { return r ? r->filename : nullptr; }
int qor_result_line(const qor_result_t* r) { return r ? r->line : 0; }
time_t qor_result_time(const qor_result_t* r) { return r ? r->time : 0; }
// Points into the record, so the time can be changed through it while the record lives.
time_t* qor_result_timep(qor_result_t* r) { return r ? &r->time : nullptr; }
int qor_result_level(const qor_result_t* r) { return r ? r->level : 0; }
int qor_result_inform(const qor_result_t* r) { return r ? r->inform : 0; }
const char* qor_result_title(const qor_result_t* r) { return r ? r->title : nullptr; }
const char* qor_result_module(const qor_result_t* r) { return r ? r->module : nullptr; }
int qor_result_code(const qor_result_t* r) { return r ? r->code : 0; }
qor_result_t* qor_result_cause(const qor_result_t* r) { return r ? r->cause : nullptr; }
const char* qor_result_desc(const qor_result_t* r) { return r ? r->description : nullptr; }

namespace {

// A null record is shown as time 0, and a time that cannot be converted gives an empty text.
std::string timeText(const qor_result_t* r) {
  struct tm local = {};
  char text[64] = "";
  time_t when = r ? r->time : 0;
  if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "%Y-%b-%d %H:%M:%S", &local);
  return text;
}

// Tabs separate the position, the code and the description, as in "disk.c:42", "7", "read failed".
std::string recordLine(const qor_result_t* r) {
  return std::string(r->filename ? r->filename : "") + ":" + std::to_string(r->line) + "\t" + std::to_string(r->code) +
         "\t" + (r->description ? r->description : "");
}

}  // namespace

// Unlike qor_result_stack_string, this gives a text for a null record too.
const char* qor_result_time_string(const qor_result_t* result) {
  return BFString::WithText(timeText(result))->lossyCString();
}

const char* qor_result_stack_string(const qor_result_t* result) {
  if (!result) return nullptr;
  // Only the outermost record's time is shown; the lines of its causes carry none.
  std::string text = "Created on " + timeText(result) + "\n";
  for (const qor_result_t* r = result; r; r = r->cause) text += recordLine(r) + "\n";
  return BFString::WithText(text)->lossyCString();
}

void qor_result_print_stack(FILE* stream, const qor_result_t* result) {
  if (!result) return;
  // A null result was already dismissed silently, so this message appears only when there was
  // something to print.
  if (!stream) {
    // Cuts the directories from the source path; a path without a slash is printed whole.
    const char* file = std::strrchr(__FILE__, '/');
    std::fprintf(stderr, "Invalid file pointer passed in File: %s Line: %d\n", file ? file + 1 : __FILE__, __LINE__);
    return;
  }
  for (const qor_result_t* r = result; r; r = r->cause) std::fprintf(stream, "%s\n", recordLine(r).c_str());
}
