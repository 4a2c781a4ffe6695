// CErHandlerPerf: the statistics log, a second log of the same design as the
// diagnostic log with its own stream and lock, for timing lines. Its file
// lies beside the diagnostic log: the given path (or the program's file
// name) with "_Stat.log" in place of its extension.
#pragma once

#include "ErStream.h"
#include "base/String.h"

#include <mutex>

class CErHandlerPerf {
 public:
  explicit CErHandlerPerf(LPCSTR pszText = nullptr, LPCSTR pszPath = nullptr);
  ~CErHandlerPerf();
  CErHandlerPerf(const CErHandlerPerf&) = delete;
  CErHandlerPerf& operator=(const CErHandlerPerf&) = delete;

  // "\n%04X: " (thread id) and the formatted message (at most 1023 characters).
  static void PrintText(LPCSTR pszFormat, ...) __attribute__((format(printf, 1, 2)));

  static CErStream& GetStream() { return m_Stream; }
  static void Idle() { m_Stream.Idle(); }
  static void Abort();
  static void Lock() { m_CriticalSection.lock(); }
  static void Unlock() { m_CriticalSection.unlock(); }

  static CErStream m_Stream;
  static std::recursive_mutex m_CriticalSection;
  static BOOL m_Started;
  static LONG m_RefCount;

 private:
  static void ExitHook();
};
