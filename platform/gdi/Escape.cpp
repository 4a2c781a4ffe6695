/*
 * Routes driver escapes to one process-wide handler that can be swapped at run time, with a mutex
 * guarding both the swap and the lookup.
 */
#include "gdi/Escape.h"

#include <mutex>

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

qor::gdi::EscapeHandler& Handler() {
  static qor::gdi::EscapeHandler handler;
  return handler;
}

}  // namespace

int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  qor::gdi::EscapeHandler handler;
  {
    std::lock_guard guard(HandlerLock());
    // Copied under the lock but called outside it, so a handler may itself call SetEscapeHandler
    // without deadlocking.
    handler = Handler();
  }
  return handler ? handler(hdc, iEscape, cjInput, lpInData, cjOutput, lpOutData) : 0;
}

namespace qor::gdi {

EscapeHandler SetEscapeHandler(EscapeHandler handler) {
  std::lock_guard guard(HandlerLock());
  EscapeHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace qor::gdi
