/*
 * Keeps one error log for the whole process. The first CErHandler object names the log, loads the
 * symbol map and installs the unhandled-exception filter; the last one to go checks the heap, puts
 * the earlier filter back and writes the closing header. Objects share this static state and are
 * counted under one mutex. The print methods format their text, some with a file-and-line or
 * return-address prefix, and hand it to the shared stream, which the pointer checks and the exit
 * hook also report to.
 */
#include "ErHandler.h"

#include "ErShared.h"
#include "ScribbetPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qor::scribbet;

CErStream CErHandler::m_Stream;
// Recursive, so a thread that holds it in the constructor or destructor may take it again in what
// it calls from there.
std::recursive_mutex CErHandler::m_CriticalSection;
BOOL CErHandler::m_Started = FALSE;
LONG CErHandler::m_RefCount = 0;
LONG CErHandler::m_ExcCount = 0;
LPTOP_LEVEL_EXCEPTION_FILTER CErHandler::m_PreviousFilter = nullptr;
std::vector<CSymbolType> CErHandler::m_SymbolMap;
BOOL CErHandler::m_MapLoaded = FALSE;
int CErHandler::m_MaxCount = 5;
void (*CErHandler::m_pfnProcessCleanup)(int) = nullptr;

// The file names of the log: the given path (or the program's file name)
// with its extension replaced by "log" and by "map". An extension of fewer
// than three characters stays as it is; a name without any extension gets
// ".log" and ".map" appended. Only a replacement that fits in place is
// written back into the caller's buffer.
CErHandler::CErHandler(LPCSTR pszText, LPSTR pszPath) {
  {
    std::lock_guard lock(m_CriticalSection);
    // Setup runs once: m_Started, or a log name already set on the stream, makes later objects
    // skip it.
    if (!m_Started && m_Stream.GetFileName().IsEmpty()) {
      std::atexit(&CErHandler::ExitHook);
      m_Started = TRUE;

      const std::string strBase = pszPath ? std::string(pszPath) : ProgramFileName();
      const size_t nDot = ExtensionDot(strBase);
      std::string strLog = strBase, strMap = strBase;
      bool bInPlace = false;
      if (nDot == std::string::npos) {
        strLog += ".log";
        strMap += ".map";
      } else if (strBase.size() - nDot - 1 >= 3) {
        // For example, server.exe has three characters after its dot, so it gives server.log and
        // server.map.
        strLog = strBase.substr(0, nDot + 1) + "log";
        strMap = strBase.substr(0, nDot + 1) + "map";
        bInPlace = true;
      }
      m_Stream.SetFileName(strLog.c_str());
      // Writes three letters and the terminator, which fit because the old extension had at least
      // three. The caller's buffer must be writable and names the map afterwards.
      if (bInPlace && pszPath) std::snprintf(pszPath + nDot + 1, 4, "%s", "map");

      // The map beside the log names the program's functions; when there is
      // none (the log lies in a folder of its own), the one the build wrote
      // beside the program is used.
      if (!LoadMapFile(strMap.c_str())) {
        std::string strProgramMap = ProgramFileName();
        const size_t nProgramDot = ExtensionDot(strProgramMap);
        if (nProgramDot != std::string::npos) strProgramMap.erase(nProgramDot);
        LoadMapFile((strProgramMap + ".map").c_str());
      }
      m_Stream.Header("Open error handler");
      m_PreviousFilter = SetUnhandledExceptionFilter(&CErHandler::UnhandledExceptionFilter);
    }
  }
  if (pszText) {
    PrintTextEx("ErHandler", 86, "");
    PrintString(pszText);
  }
  std::lock_guard lock(m_CriticalSection);
  ++m_RefCount;
}

CErHandler::~CErHandler() {
  std::lock_guard lock(m_CriticalSection);
  // Only the last object goes on to the closing steps.
  if (--m_RefCount > 0) return;
  m_RefCount = 0;
  int nLine = 0;
  const char* pszHeap = HeapCheckText(nLine);
  PrintTextEx("ErHandler", nLine, "");
  PrintString(pszHeap);
  if (m_PreviousFilter) {
    SetUnhandledExceptionFilter(m_PreviousFilter);
    m_PreviousFilter = nullptr;
  }
  m_Stream.Header("Close error handler");
  if (m_ExcCount > 0) {
    const CString strText =
        CString("Application raised unhandled exception(s).\nCheck log file for details.\n") + m_Stream.GetFileName();
    ShowMessage(strText);
  }
}

// Runs at process exit. A handler object still counted then was not destroyed, as when exit is
// called while main's local object is alive. The lock is released before Abort writes.
void CErHandler::ExitHook() {
  bool bAlive = false;
  {
    std::lock_guard lock(m_CriticalSection);
    bAlive = m_RefCount > 0;
  }
  if (bAlive) Abort();
}

void CErHandler::PrintTextEx(LPCSTR pszFile, int nLine, LPCSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const std::string strMessage = FormatMessageText(pszFormat, args);
  va_end(args);
  // Prefix and message are joined first, so they reach the stream as one entry.
  m_Stream.Add((EntryPrefix(pszFile, nLine) + strMessage).c_str());
}

void CErHandler::PrintText(LPCSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const std::string strMessage = FormatMessageText(pszFormat, args);
  va_end(args);
  m_Stream.Add(strMessage.c_str());
}

namespace {

std::string TracePrefix(void* pOuter, void* pInner) {
  char szTrace[64];
  std::snprintf(szTrace, sizeof szTrace, "[%p>%p] ", pOuter, pInner);
  return szTrace;
}

}  // namespace

// Must not be inlined: both return addresses are worked out from this function's own frame, and
// would otherwise belong to another caller.
__attribute__((noinline)) void CErHandler::PrintLine(LPCSTR pszFormat, ...) {
  const std::string strTrace = TracePrefix(OuterReturnAddress(__builtin_frame_address(0)), __builtin_return_address(0));
  va_list args;
  va_start(args, pszFormat);
  const std::string strMessage = FormatMessageText(pszFormat, args);
  va_end(args);
  m_Stream.Add((strTrace + strMessage).c_str());
}

__attribute__((noinline)) void CErHandler::PrintLineEx(LPCSTR pszFile, int nLine, LPCSTR pszFormat, ...) {
  const std::string strTrace = TracePrefix(OuterReturnAddress(__builtin_frame_address(0)), __builtin_return_address(0));
  va_list args;
  va_start(args, pszFormat);
  const std::string strMessage = FormatMessageText(pszFormat, args);
  va_end(args);
  m_Stream.Add((EntryPrefix(pszFile, nLine) + strTrace + strMessage).c_str());
}

// JoinTexts counts the texts it could not use; each gives an error line, and these lines come
// before the joined text.
void CErHandler::AppendStrings(const LPCSTR* pTexts, size_t nCount) {
  size_t nMissing = 0;
  const std::string strJoined = JoinTexts(pTexts, nCount, nMissing);
  for (size_t i = 0; i < nMissing; ++i)
    PrintLine("ERROR composing message string(s) %d: %s ", static_cast<int>(nCount), pTexts[0] ? pTexts[0] : "");
  m_Stream.Add(strJoined.c_str());
}

void CErHandler::PrintMessage(LPCSTR pszFile, int nLine, LPCSTR pszText) {
  PrintMessageTo<CErHandler>(pszFile, nLine, pszText);
}

void CErHandler::PrintProcessInfo() { PrintProcessInfoTo(m_Stream); }

CString CErHandler::GetErrorMessage(DWORD dwCode) { return CString(qor::kernel::SystemErrorText(dwCode).c_str()); }

void CErHandler::ShowMessage(LPCSTR pszText) { MessageBox(nullptr, pszText, nullptr, MB_OK); }

// Returns 1 for a bad pointer after logging it, 0 otherwise. An empty range passes even when the
// pointer is null.
int CErHandler::CheckBadReadPtr(const void* pData, size_t nSize, LPCSTR pszFile, int nLine) {
  if (nSize == 0 || (pData && (qor::scribbet::InCheckedBlock(pData, nSize) ||
                                qor::kernel::IsReadableMemory(pData, nSize))))
    return 0;
  PrintTextEx("ErHandler", 1274, "");
  PrintText("Invalid source buffer pointer  %08lX %d bytes \n%s %d",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pData)), static_cast<int>(nSize),
            pszFile ? pszFile : "", nLine);
  return 1;
}

int CErHandler::CheckBadWritePtr(void* pData, size_t nSize, LPCSTR pszFile, int nLine) {
  if (nSize == 0 || qor::scribbet::InCheckedBlock(pData, nSize) || IsWritableMemory(pData, nSize)) return 0;
  PrintTextEx("ErHandler", 1284, "");
  PrintText("Invalid destination buffer pointer %08lX %d bytes \n%s %d",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pData)), static_cast<int>(nSize),
            pszFile ? pszFile : "", nLine);
  return 1;
}

// Only writes to the log and does not end the process. The first flush gets earlier entries out
// before the termination header is added.
void CErHandler::Abort() {
  m_Stream.Flush();
  m_Stream.Header("Abnormal termination");
  m_Stream.Flush();
}
