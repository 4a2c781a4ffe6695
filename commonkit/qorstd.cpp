// Kit start-up and end, the caller's autorelease pools, output helpers, the
// kit's bundle and the file-manager error handler.
#include "qorstd.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "QORStdHandler.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFString.h"
#include "qorstr.h"
#include "qortrace.h"

namespace {

// Keeps the kit's process-wide state in one struct and builds small services around it. Both init
// functions go through start, which creates the standard autorelease pool once, and qorstd_term
// deletes it. The file-manager handler logs each error as a warning at the source position it was
// made with, and keeps the error text in the same state for QORStdHandler_last_error_cString.
struct StartState {
  bool initialized = false;
  BFAutoreleasePool* standardPool = nullptr;
  unsigned int errorMode = 0;
  bool windowsNative = false;
  char* lastError = nullptr;
};

StartState& state() {
  // Built on the first call, so it is ready even for code that runs during static initialization.
  static StartState s;
  return s;
}

int start(bool recordErrorMode) {
  StartState& s = state();
  // The first call of either kind decides: qorstd_init after qorstd_gui_init leaves the error mode
  // at 0.
  if (s.initialized) return 0;
  s.standardPool = new BFAutoreleasePool;
  // Only recorded: nothing here shows error boxes.
  if (recordErrorMode) s.errorMode = QORSTD_ERROR_MODE;
  s.initialized = true;
  return 0;
}

const char* textFor(BFDictionary* info, const char* key) {
  // A missing key and a value that is not a string both give null.
  auto* value = info ? dynamic_cast<BFString*>(info->objectForKey(key)) : nullptr;
  return value ? value->lossyCString() : nullptr;
}

}  // namespace

int qorstd_init(void) { return start(true); }

int qorstd_gui_init(void) { return start(false); }

int qorstd_term(void) {
  StartState& s = state();
  if (s.initialized && s.standardPool) {
    delete s.standardPool;
    // Cleared so that a second call does not delete the pool again.
    s.standardPool = nullptr;
  }
  return 0;
}

unsigned int qorstd_error_mode(void) { return state().errorMode; }

void qorstd_set_windows_native(void) { state().windowsNative = true; }

unsigned char qorstd_is_windows_native(void) { return state().windowsNative ? 1 : 0; }

void* qorstd_create_autorel_pool(void) { return new BFAutoreleasePool; }

// The pointer must come from qorstd_create_autorel_pool, because the cast cannot check it.
void qorstd_destroy_autorel_pool(void* pool) { delete static_cast<BFAutoreleasePool*>(pool); }

int qorstd_flush(void) { return std::fflush(stdout); }

int qorstd_printf(const char* format, ...) {
  if (!format) return 0;
  va_list args;
  va_start(args, format);
  int written = std::vprintf(format, args);
  va_end(args);
  return written;
}

const char* QORStdHandler_last_error_cString(void) { return state().lastError; }

const BFBundle* QORCommonBundle(void) { return &BFBundle::KitBundle(); }

QORStdHandler* QORStdHandler::handlerWithFile(const char* file, int line, const char* operation) {
  return BFAutoreleased(new QORStdHandler(file, line, operation));
}

bool QORStdHandler::shouldProceedAfterError(BFFileManager*, BFDictionary* info) {
  const char* path = textFor(info, "Path");
  const char* error = textFor(info, "Error");
  const char* toPath = textFor(info, "ToPath");
  StartState& s = state();
  // Frees the previous text, so a pointer from QORStdHandler_last_error_cString lasts only until
  // the next error; copy it to keep it.
  std::free(s.lastError);
  s.lastError = qorstr_dup(error);
  // Only operations with a destination supply "ToPath", and its presence picks the longer message.
  if (toPath)
    tr_warning(m_sourceFile, m_sourceLine, tr_LOW,
               "NSFileNamanger failed to %s.  {Error=\"%s\" Path=\"%s\" ToPath=\"%s\"}.", m_operation,
               error ? error : "", path ? path : "", toPath);
  else
    tr_warning(m_sourceFile, m_sourceLine, tr_LOW, "NSFileManager failed to %s.  {Error=\"%s\" Path=\"%s\"}.",
               m_operation, error ? error : "", path ? path : "");
  return false;
}
