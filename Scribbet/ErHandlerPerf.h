// CErHandlerPerf: the statistics log, a second log of the same design as the
// diagnostic log with its own stream and lock, for timing lines. Its file
// lies beside the diagnostic log: the given path (or the program's file
// name) with "_Stat.log" in place of its extension.
#pragma once

#include "ErHandler.h"
#include "ErShared.h"
#include "ErStream.h"
#include "base/String.h"

#include <mutex>
#include <vector>

// A symbol of the statistics log's map: the same record as CSymbolType.
typedef CSymbolType CSymbolTypePerf;

class CErHandlerPerf {
 public:
  explicit CErHandlerPerf(LPCSTR pszText = nullptr, LPCSTR pszPath = nullptr);
  ~CErHandlerPerf();
  CErHandlerPerf(const CErHandlerPerf&) = delete;
  CErHandlerPerf& operator=(const CErHandlerPerf&) = delete;

  // "\n%04X: " (thread id) and the formatted message (at most 1023 characters).
  static void PrintText(LPCSTR pszFormat, ...) __attribute__((format(printf, 1, 2)));

  // Appends any number of texts joined as they stand; nothing is formatted.
  template <class... Texts>
  static void PrintString(const Texts&... texts) {
    static_assert(sizeof...(Texts) > 0, "PrintString needs at least one text");
    const auto arrTexts = qor::scribbet::TextArray(texts...);
    AppendStrings(arrTexts.data(), arrTexts.size());
  }
  // "%s, line %d. %s\n" through PrintString.
  static void PrintMessage(LPCSTR pszFile, int nLine, LPCSTR pszText);
  static void PrintProcessInfo();
  static CString GetErrorMessage(DWORD dwCode);
  // Nothing loads a map into the statistics log by itself; a map loaded
  // here names the symbols of its lookups (once per process).
  static int LoadMapFile(LPCSTR pszPath);
  static LPCSTR FindMapSymbol(DWORD dwSection, DWORD_PTR dwOffset, DWORD_PTR& dwDisplacement);

  static CErStream& GetStream() { return m_Stream; }
  static void Idle() { m_Stream.Idle(); }
  static void Abort();
  static void Lock() { m_CriticalSection.lock(); }
  static void Unlock() { m_CriticalSection.unlock(); }

  static CErStream m_Stream;
  static std::recursive_mutex m_CriticalSection;
  static BOOL m_Started;
  static LONG m_RefCount;
  static LONG m_ExcCount;
  // No crash filter is installed for the statistics log: stays null.
  static LPTOP_LEVEL_EXCEPTION_FILTER m_PreviousFilter;
  static std::vector<CSymbolTypePerf> m_SymbolMap;
  static BOOL m_MapLoaded;
  static BOOL m_SymLoaded;
  static BOOL m_SymExists;
  static int m_MaxCount;

 private:
  static void AppendStrings(const LPCSTR* pTexts, size_t nCount);
  static void ExitHook();
};
