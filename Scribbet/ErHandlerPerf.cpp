/*
 * Runs the statistics log around a count of live objects. The first constructor names the stream's
 * file and writes the opening header, entries reach that stream through PrintText and
 * AppendStrings, and the destructor that brings the count to zero writes the closing header. An
 * exit hook marks the log as abnormally terminated when objects are still counted. Text building
 * and map lookup are shared helpers working on this class's own statics.
 */
#include "ErHandlerPerf.h"

#include "ErShared.h"
#include "ScribbetPlatform.h"

#include <cstdlib>
#include <string>

using namespace qor::scribbet;

CErStream CErHandlerPerf::m_Stream;
std::recursive_mutex CErHandlerPerf::m_CriticalSection;
BOOL CErHandlerPerf::m_Started = FALSE;
LONG CErHandlerPerf::m_RefCount = 0;
LONG CErHandlerPerf::m_ExcCount = 0;
LPTOP_LEVEL_EXCEPTION_FILTER CErHandlerPerf::m_PreviousFilter = nullptr;
std::vector<CSymbolTypePerf> CErHandlerPerf::m_SymbolMap;
BOOL CErHandlerPerf::m_MapLoaded = FALSE;
BOOL CErHandlerPerf::m_SymLoaded = FALSE;
BOOL CErHandlerPerf::m_SymExists = FALSE;
int CErHandlerPerf::m_MaxCount = 5;

// The name is derived on a copy of the path: from its last dot on, a part of
// three or more characters (dot included) becomes "_Stat.log"; a shorter one
// stays; a name without any extension gets "_Stat.log" appended.
CErHandlerPerf::CErHandlerPerf(LPCSTR pszText, LPCSTR pszPath) {
  {
    std::lock_guard lock(m_CriticalSection);
    if (!m_Started && m_Stream.GetFileName().IsEmpty()) {
      // Exit handlers run in reverse order of registration, and a static object's destructor is
      // registered after its constructor ends, so a static first object is already counted down
      // when the hook looks.
      std::atexit(&CErHandlerPerf::ExitHook);
      m_Started = TRUE;
      std::string strLog = pszPath ? std::string(pszPath) : ProgramFileName();
      // With "run.exe" the dot is at 3 and 7 - 3 = 4, giving "run_Stat.log"; "run.c" has 5 - 3 = 2
      // and keeps its name.
      const size_t nDot = ExtensionDot(strLog);
      if (nDot == std::string::npos) strLog += "_Stat.log";
      else if (strLog.size() - nDot >= 3) strLog.replace(nDot, std::string::npos, "_Stat.log");
      m_Stream.SetFileName(strLog.c_str());
      m_Stream.Header("Open error handler");
    }
  }
  if (pszText) PrintText("%s", pszText);
  std::lock_guard lock(m_CriticalSection);
  ++m_RefCount;
}

CErHandlerPerf::~CErHandlerPerf() {
  std::lock_guard lock(m_CriticalSection);
  if (--m_RefCount > 0) return;
  m_RefCount = 0;
  int nLine = 0;
  PrintText("%s", HeapCheckText(nLine));
  m_Stream.Header("Close error handler");
}

void CErHandlerPerf::ExitHook() {
  bool bAlive = false;
  {
    std::lock_guard lock(m_CriticalSection);
    bAlive = m_RefCount > 0;
  }
  if (bAlive) Abort();
}

void CErHandlerPerf::PrintText(LPCSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const std::string strMessage = FormatMessageText(pszFormat, args);
  va_end(args);
  char szPrefix[32];
  std::snprintf(szPrefix, sizeof szPrefix, "\n%04X: ", static_cast<unsigned>(GetCurrentThreadId()));
  m_Stream.Add((szPrefix + strMessage).c_str());
}

void CErHandlerPerf::AppendStrings(const LPCSTR* pTexts, size_t nCount) {
  size_t nMissing = 0;
  const std::string strJoined = JoinTexts(pTexts, nCount, nMissing);
  // The texts "a", null, "b" first log one error entry with the count 3 and "a"; then "ab" is
  // appended.
  for (size_t i = 0; i < nMissing; ++i)
    PrintText("ERROR composing message string(s) %d: %s ", static_cast<int>(nCount), pTexts[0] ? pTexts[0] : "");
  m_Stream.Add(strJoined.c_str());
}

void CErHandlerPerf::PrintMessage(LPCSTR pszFile, int nLine, LPCSTR pszText) {
  PrintMessageTo<CErHandlerPerf>(pszFile, nLine, pszText);
}

void CErHandlerPerf::PrintProcessInfo() { PrintProcessInfoTo(m_Stream); }

CString CErHandlerPerf::GetErrorMessage(DWORD dwCode) { return CErHandler::GetErrorMessage(dwCode); }

int CErHandlerPerf::LoadMapFile(LPCSTR pszPath) {
  std::lock_guard lock(m_CriticalSection);
  return LoadMapInto(pszPath, m_SymbolMap, m_MapLoaded);
}

LPCSTR CErHandlerPerf::FindMapSymbol(DWORD dwSection, DWORD_PTR dwOffset, DWORD_PTR& dwDisplacement) {
  std::lock_guard lock(m_CriticalSection);
  // The returned name points into m_SymbolMap and stays usable after the lock is released, since
  // LoadMapFile fills that vector at most once.
  return FindMapSymbolIn(m_SymbolMap, dwSection, dwOffset, dwDisplacement);
}

void CErHandlerPerf::Abort() {
  m_Stream.Flush();
  m_Stream.Header("Abnormal termination");
  m_Stream.Flush();
}
