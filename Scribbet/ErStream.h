// CErStream: the buffered text stream behind a log file.
//
// Lines are kept in memory exactly as they were added and written to the file
// in batches: when an add finds the maximum line count buffered, at a timed
// flush from idle processing, and when the stream is destroyed. The file is
// opened for every flush and closed again, so that it can be read or copied
// between flushes; a file that cannot be opened keeps the lines in memory
// for the next flush.
#pragma once

#include "base/String.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CErStream {
 public:
  CErStream();
  ~CErStream();
  CErStream(const CErStream&) = delete;
  CErStream& operator=(const CErStream&) = delete;

  // Names the log file and creates it empty.
  void SetFileName(LPCSTR pszName);
  CString GetFileName() const;
  void SetMaxSize(int nCount) { m_nMaxSize = nCount; }

  // Appends one line as it stands; returns the index it was stored at.
  int Add(LPCSTR pszText);
  // Formats into at most 1023 characters and adds the result.
  void Print(LPCSTR pszFormat, ...) __attribute__((format(printf, 2, 3)));
  // Adds the section line "\n=====...%s=====...\n".
  void Header(LPCSTR pszText);

  // Writes the buffered lines to the file. Returns 1 when they were written
  // or stay buffered because the file is held elsewhere; 0 when the file
  // could not be opened after six attempts.
  int Flush();
  // Flushes when more than the flush interval (5000 ms) passed since the
  // last timed flush.
  void Idle();
  // The millisecond clock Idle reads (the system's tick count by default);
  // null puts the default back.
  using Clock = DWORD (*)();
  void SetClock(Clock pfnClock) { m_pfnClock = pfnClock; }

  int Lock(DWORD dwTimeout = INFINITE);
  void Unlock();

  // Number of lines buffered before an add writes them (1 unless a caller sets it).
  std::atomic<int> m_nMaxSize{1};

 private:
  mutable std::recursive_mutex m_Lock;
  std::vector<std::string> m_arrLines;
  std::atomic<size_t> m_nLines{0};
  std::string m_strFileName;
  DWORD m_dwInterval = 5000;
  std::atomic<DWORD> m_dwLastFlush{0};
  std::atomic<Clock> m_pfnClock{nullptr};
};
