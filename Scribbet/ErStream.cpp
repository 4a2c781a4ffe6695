/*
 * Collects log lines in memory under a recursive mutex and appends them to a named file, one write
 * per flush. Add, Idle and the destructor all lead to Flush, while Print and Header build a text
 * and pass it to Add. An atomic count kept beside the list lets Add and Flush test the fill level
 * before they take the lock.
 */
#include "ErStream.h"

#include "ScribbetPlatform.h"

#include <cstdio>
#include <cstdlib>

CErStream::CErStream() = default;

// Flush answers 0 only when six opens failed without an error code, so only that case is retried
// here, until the counted waits exceed the flush interval.
CErStream::~CErStream() {
  if (m_strFileName.empty()) return;
  DWORD dwSlept = 0;
  while (!Flush() && dwSlept <= m_dwInterval) {
    Sleep(10);
    dwSlept += 10;
  }
}

void CErStream::SetFileName(LPCSTR pszName) {
  std::lock_guard lock(m_Lock);
  m_strFileName = pszName ? pszName : "";
  if (m_strFileName.empty()) return;
  HANDLE hFile = CreateFile(m_strFileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
}

CString CErStream::GetFileName() const {
  std::lock_guard lock(m_Lock);
  return CString(m_strFileName.c_str());
}

int CErStream::Add(LPCSTR pszText) {
  if (!pszText) pszText = "";
  if (IsDebuggerPresent()) OutputDebugString(pszText);
  // The test comes before the append, so the newest line stays buffered: with a maximum of 1, the
  // second add writes the first line and then stores its own.
  if (static_cast<long long>(m_nLines.load()) >= m_nMaxSize.load()) Flush();
  std::lock_guard lock(m_Lock);
  m_arrLines.emplace_back(pszText);
  m_nLines = m_arrLines.size();
  return static_cast<int>(m_arrLines.size() - 1);
}

void CErStream::Print(LPCSTR pszFormat, ...) {
  char szBuffer[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szBuffer, sizeof szBuffer, pszFormat ? pszFormat : "", args);
  va_end(args);
  Add(szBuffer);
}

void CErStream::Header(LPCSTR pszText) {
  std::string strLine = "\n========================";
  strLine += pszText ? pszText : "";
  strLine += "========================\n";
  Add(strLine.c_str());
}

int CErStream::Flush() {
  if (m_nLines.load() == 0) return 1;
  std::lock_guard lock(m_Lock);
  if (m_arrLines.empty()) return 1;
  // Without a name there is nowhere to write yet: keep the lines for the
  // flush after the log has been named.
  if (m_strFileName.empty()) return 1;
  for (int nAttempt = 1;; ++nAttempt) {
    // Cleared so that the code read after a failed open belongs to this attempt; a nonzero code
    // ends the loop.
    SetLastError(0);
    HANDLE hFile = CreateFile(m_strFileName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) {
      std::string strAll;
      for (const std::string& strLine : m_arrLines) strAll += strLine;
      // OPEN_ALWAYS keeps the old contents and starts at offset 0, so without this move a batch
      // would overwrite earlier ones.
      SetFilePointer(hFile, 0, nullptr, FILE_END);
      DWORD dwWritten = 0;
      WriteFile(hFile, strAll.data(), static_cast<DWORD>(strAll.size()), &dwWritten, nullptr);
      m_arrLines.clear();
      m_nLines = 0;
      CloseHandle(hFile);
      return 1;
    }
    // Held elsewhere, missing folder, no right: the lines wait for the next flush.
    if (GetLastError() != 0) return 1;
    if (nAttempt >= 6) return 0;
    Sleep(10);
  }
}

void CErStream::Idle() {
  const Clock pfnClock = m_pfnClock.load();
  const long long llNow = pfnClock ? pfnClock() : GetTickCount();
  const long long llLast = m_dwLastFlush.load();
  // The absolute difference also triggers a flush after the tick count has wrapped to a small
  // value.
  if (std::llabs(llNow - llLast) > std::llabs(static_cast<long long>(m_dwInterval))) {
    m_dwLastFlush = static_cast<DWORD>(llNow);
    Flush();
  }
}

int CErStream::Lock(DWORD) {
  m_Lock.lock();
  return 1;
}

void CErStream::Unlock() { m_Lock.unlock(); }
