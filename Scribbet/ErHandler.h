// CErHandler: the process-wide diagnostic log and crash report.
//
// Every library appends to the log through the static operations; an entry is
// the pair PrintTextEx (source file, line, "") and PrintText (message).
// The log opens with the first CErHandler object of the process and closes
// with the destruction of the last one; the objects hold nothing else.
// While the log is open, CErHandler::UnhandledExceptionFilter is the
// process's crash filter: it writes an exception report (code, module and
// offset, call stack named from the linker map, registers) into the log and
// lets the user end the process.
#pragma once

#include "ErShared.h"
#include "ErStream.h"
#include "base/String.h"
#include "kernel/Exception.h"

#include <mutex>
#include <vector>

// One symbol of a linker map: segment number (from 1), offset within the
// segment, and the symbol's name as the linker wrote it.
struct CSymbolType {
  DWORD m_dwSection = 0;
  DWORD_PTR m_dwOffset = 0;
  CString m_strName;
};

class CErHandler {
 public:
  // Opens the log on first use (see ErHandler.cpp for the file names) and
  // counts one more reference. A non-null text is logged as an entry. When
  // the path's extension has three or more characters, the path buffer is
  // left holding the linker map's name (extension "map").
  explicit CErHandler(LPCSTR pszText = nullptr, LPSTR pszPath = nullptr);
  ~CErHandler();
  CErHandler(const CErHandler&) = delete;
  CErHandler& operator=(const CErHandler&) = delete;

  // Entry prefix "\n%20s(%4d) %04X: " (file name after its folder, line,
  // thread id), then the formatted message.
  static void PrintTextEx(LPCSTR pszFile, int nLine, LPCSTR pszFormat, ...);
  // The formatted message alone (at most 1023 characters).
  static void PrintText(LPCSTR pszFormat, ...) __attribute__((format(printf, 1, 2)));
  // "[%p>%p] " (where the caller was called from, the return into the caller)
  // followed by the formatted message.
  static void PrintLine(LPCSTR pszFormat, ...) __attribute__((format(printf, 1, 2)));
  static void PrintLineEx(LPCSTR pszFile, int nLine, LPCSTR pszFormat, ...);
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
  static void ShowMessage(LPCSTR pszText);
  // 0 when the bytes can be read (written); otherwise an entry names the
  // pointer and the caller, and the result is 1.
  static int CheckBadReadPtr(const void* pData, size_t nSize, LPCSTR pszFile, int nLine);
  static int CheckBadWritePtr(void* pData, size_t nSize, LPCSTR pszFile, int nLine);

  static CErStream& GetStream() { return m_Stream; }
  static void Idle() { m_Stream.Idle(); }
  // Flush, "Abnormal termination" section, flush.
  static void Abort();
  static void Lock() { m_CriticalSection.lock(); }
  static void Unlock() { m_CriticalSection.unlock(); }

  // Crash report.
  static LONG UnhandledExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo);
  static void PrintExceptionReport(EXCEPTION_POINTERS* pExceptionInfo);
  static void PrintCallStack(const CONTEXT* pContext);
  // Call stack text of a context; null: the calling thread at this point.
  static CString GetCallStack(const CONTEXT* pContext);
  // Logs the call stack of another thread, read while it is suspended.
  static void PrintThreadInfo(HANDLE hThread);
  static void PrintRegisters(const CONTEXT* pContext);
  static LPCSTR GetExceptionString(DWORD dwCode);
  // Module file name, segment number (from 1) and offset of an address; 0
  // when no module holds it.
  static int GetLogicalAddress(const void* pAddress, LPSTR pszModule, DWORD dwSize, DWORD& dwSection,
                               DWORD_PTR& dwOffset);
  // Reads the program's linker map once per process; returns m_MapLoaded.
  static int LoadMapFile(LPCSTR pszPath);
  // Name of the program's symbol that holds the segment offset, or null.
  static LPCSTR FindMapSymbol(DWORD dwSection, DWORD_PTR dwOffset, DWORD_PTR& dwDisplacement);
  // Parameter list "(type, ...)" decoded from a mangled name; empty when the
  // name carries none.
  static CString GetParam(LPCSTR pszName);

  static CErStream m_Stream;
  static std::recursive_mutex m_CriticalSection;
  static BOOL m_Started;
  static LONG m_RefCount;
  static LONG m_ExcCount;
  static LPTOP_LEVEL_EXCEPTION_FILTER m_PreviousFilter;
  static std::vector<CSymbolType> m_SymbolMap;
  static BOOL m_MapLoaded;
  static int m_MaxCount;
  // Called with 0 just before a forced termination when set.
  static void (*m_pfnProcessCleanup)(int);

 private:
  static void AppendStrings(const LPCSTR* pTexts, size_t nCount);
  static void ExitHook();
  static int TerminateOnCancel();
};
