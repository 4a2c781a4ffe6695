/*
 * Settles the run's folders and log file before a log exists, so problems are gathered in
 * m_arrEnvironmentNotes and written out later. SetupEnvironment comes first: it makes the program
 * folder current and publishes the folders as environment variables. GetLogFileName reads those
 * variables back, climbing a table of parent folders where one is unset. KeepPreviousLog then
 * copies the old log under the name found, and LogEnvironmentNotes runs once the log handlers
 * stand.
 */
#include "QmViewerApp.h"

#include "kernel/Environment.h"
#include "kernel/FileSystem.h"
#include "kernel/Module.h"
#include "kernel/Path.h"
#include "kernel/UserFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char kLogName[] = "Polyscope.log";
constexpr char kDirectoryTable[] = "res/directories.plist";
// Used when the table file cannot be opened. The root entry has no second "=", so it parses to an
// empty parent and ends the walk in GetLogFileName.
const char* const kBuiltInTable[] = {
    "QOR_ROOT_PATH={ }",
    "QOR_SITE_PATH={local=site;parent=QOR_ROOT_PATH}",
    "QOR_LOG_PATH={local=log;parent=QOR_SITE_PATH}",
};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The table's entries: one a line, blanks around a line ignored, ending at
// the first empty line or the end of the file.
std::vector<std::string> ReadDirectoryTable() {
  std::ifstream file(qor::kernel::ResolvePath(kDirectoryTable));
  if (!file) return {std::begin(kBuiltInTable), std::end(kBuiltInTable)};
  std::vector<std::string> entries;
  for (std::string line; std::getline(file, line);) {
    line = Trimmed(line);
    if (line.empty()) break;
    entries.push_back(line);
  }
  return entries;
}

// The variable's value, or empty when it is missing or empty.
std::string EnvironmentValue(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return pszValue ? std::string(pszValue) : std::string();
}

std::string TemporaryFolder() {
  const std::string strTmp = EnvironmentValue("TMPDIR");
  return strTmp.empty() ? std::string("/tmp") : strTmp;
}

}  // namespace

// Formats twice: the first pass measures, the second writes into a string of that length. The
// first uses up its argument list, so it works on a copy. A format error leaves the value empty.
BOOL PutEnvironmentValue(const char* pszName, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  va_copy(copy, args);
  const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string strValue(nLength > 0 ? size_t(nLength) : 0u, '\0');
  if (nLength > 0) std::vsnprintf(strValue.data(), strValue.size() + 1, pszFormat, args);
  va_end(args);
  return SetEnvironmentVariable(pszName, strValue.c_str());
}

CQmViewerApp::CQmViewerApp() : CWinApp("QmViewer") {}

CQmViewerApp::~CQmViewerApp() = default;

// An empty base returns without a note, because the step that failed to find the base has already
// noted why.
std::string CQmViewerApp::PrivateSubfolder(const std::string& strBase, const char* pszName) {
  if (strBase.empty()) return {};
  std::string strWhy;
  std::string strFolder = qor::kernel::MakePrivateFolder(strBase + "/" + pszName, &strWhy);
  if (strFolder.empty()) {
    CString strNote;
    strNote.Format("Refused folder %s: %s", pszName, strWhy.c_str());
    m_arrEnvironmentNotes.push_back(strNote);
  }
  return strFolder;
}

// Adopts the user's runtime folder only if both QOR_TEMP and QOR_LOG can be made in it, so the two
// stay together. If even mkdtemp fails, m_strRuntimeFolder stays empty, and a later call tries
// again and adds another note.
std::string CQmViewerApp::RuntimeFolder() {
  if (!m_strRuntimeFolder.empty()) return m_strRuntimeFolder;
  std::string strWhy;
  const std::string strUser = qor::kernel::UserRuntimeFolder(&strWhy);
  if (!strUser.empty()) {
    const bool bTemp = !qor::kernel::MakePrivateFolder(strUser + "/QOR_TEMP", &strWhy).empty();
    if (bTemp && !qor::kernel::MakePrivateFolder(strUser + "/QOR_LOG", &strWhy).empty()) {
      m_strRuntimeFolder = strUser;
      return m_strRuntimeFolder;
    }
  }
  std::string strPattern = TemporaryFolder() + "/qor-" + std::to_string(unsigned(::getuid())) + "-XXXXXX";
  CString strNote;
  // mkdtemp replaces the six X in strPattern itself, so the string then holds the real path.
  if (::mkdtemp(strPattern.data())) {
    m_strRuntimeFolder = strPattern;
    strNote.Format("Runtime folder refused (%s): temporary files and log in %s", strWhy.c_str(), strPattern.c_str());
  } else {
    strNote.Format("Runtime folder refused (%s), and no private folder could be made in %s", strWhy.c_str(),
                   TemporaryFolder().c_str());
  }
  m_arrEnvironmentNotes.push_back(strNote);
  return m_strRuntimeFolder;
}

void CQmViewerApp::SetupEnvironment() {
  const std::string strProgram = qor::kernel::ProgramFolder();
  SetCurrentDirectory(strProgram.c_str());

  std::string strWhy;
  const std::string strConfig = qor::kernel::UserConfigFolder(&strWhy);
  if (strConfig.empty()) {
    CString strNote;
    strNote.Format("No user configuration folder (%s): no user configuration is loaded or saved", strWhy.c_str());
    m_arrEnvironmentNotes.push_back(strNote);
  }
  std::string strUserConfig = PrivateSubfolder(strConfig, "QOR_USER_CONFIG");
  std::string strUserData = PrivateSubfolder(strConfig, "QOR_USER_DATA");
  // Both or neither: a user layer without its data folder is not used.
  if (strUserConfig.empty() || strUserData.empty()) {
    strUserConfig.clear();
    strUserData.clear();
  }
  const std::string strRuntime = RuntimeFolder();
  const std::string strTemp = PrivateSubfolder(strRuntime, "QOR_TEMP");
  const std::string strLog = PrivateSubfolder(strRuntime, "QOR_LOG");

  for (const char* pszName :
       {"QOR_ROOT_PATH", "QOR_SITE_CONFIG_PATH", "QOR_SITE_DATA_PATH", "QOR_SYS_CONFIG_PATH", "QOR_SYS_DATA_PATH"})
    PutEnvironmentValue(pszName, "%s", strProgram.c_str());
  // Empty values are written too, so that a setting inherited from the parent process does not
  // remain in force.
  PutEnvironmentValue("QOR_USER_CONFIG_PATH", "%s", strUserConfig.c_str());
  PutEnvironmentValue("QOR_USER_DATA_PATH", "%s", strUserData.c_str());
  PutEnvironmentValue("QOR_TEMP_PATH", "%s", strTemp.c_str());
  PutEnvironmentValue("QOR_LOG_PATH", "%s", strLog.c_str());
}

// Goes by the separators' positions; the words local and parent are not checked. In
// "QOR_LOG_PATH={local=log;parent=QOR_SITE_PATH}" the first "=" ends the name, the second "=" and
// ";" enclose "log", the third "=" and "}" enclose "QOR_SITE_PATH". Only the name is trimmed.
void CQmViewerApp::ParseDirectoryEntry(const char* pszEntry, CString& strName, CString& strLocal,
                                       CString& strParent) {
  const std::string strEntry = pszEntry ? pszEntry : "";
  strName.Empty();
  strLocal.Empty();
  strParent.Empty();
  const size_t nFirst = strEntry.find('=');
  if (nFirst == std::string::npos) return;
  strName = Trimmed(strEntry.substr(0, nFirst)).c_str();
  const size_t nSecond = strEntry.find('=', nFirst + 1);
  if (nSecond == std::string::npos) return;
  const size_t nSemicolon = strEntry.find(';', nSecond + 1);
  if (nSemicolon == std::string::npos) return;
  strLocal = strEntry.substr(nSecond + 1, nSemicolon - nSecond - 1).c_str();
  const size_t nThird = strEntry.find('=', nSemicolon + 1);
  if (nThird == std::string::npos) return;
  const size_t nBrace = strEntry.find('}', nThird + 1);
  if (nBrace == std::string::npos) return;
  strParent = strEntry.substr(nThird + 1, nBrace - nThird - 1).c_str();
}

// Climbs from QOR_LOG_PATH to its parents until a variable has a value. With the built-in table
// and only QOR_ROOT_PATH set, to /opt/q, strRelative grows from "log/" to "site/log/" and the name
// becomes /opt/q/site/log/Polyscope.log.
BOOL CQmViewerApp::GetLogFileName(CString& strName) {
  const std::vector<std::string> arrEntries = ReadDirectoryTable();
  std::string strSought = "QOR_LOG_PATH";
  std::string strRelative;
  // At most one step per entry: a walk that takes more has met a cycle.
  for (size_t nStep = 0;; ++nStep) {
    const std::string strFolder = EnvironmentValue(strSought.c_str());
    if (!strFolder.empty()) {
      strName = (strFolder + "/" + strRelative + kLogName).c_str();
      return TRUE;
    }
    // Tested after the lookup, so the parent reached by the last step still gets its chance: three
    // entries allow four lookups.
    if (nStep == arrEntries.size()) break;
    CString strEntryName, strLocal, strParent;
    bool bFound = false;
    for (const std::string& strEntry : arrEntries) {
      ParseDirectoryEntry(strEntry.c_str(), strEntryName, strLocal, strParent);
      if (strEntryName.CompareNoCase(Trimmed(strSought).c_str()) == 0) {
        bFound = true;
        break;
      }
    }
    // The parser leaves blanks around the parent, and getenv needs the exact name.
    strParent = Trimmed(static_cast<const char*>(strParent)).c_str();
    if (!bFound || strParent.IsEmpty()) break;
    strRelative = std::string(static_cast<const char*>(strLocal)) + "/" + strRelative;
    strSought = static_cast<const char*>(strParent);
  }
  const std::string strLog = PrivateSubfolder(RuntimeFolder(), "QOR_LOG");
  strName = (strLog.empty() ? std::string(kLogName) : strLog + "/" + kLogName).c_str();
  CString strNote;
  strNote.Format("The directory table names no log folder: log file %s", static_cast<const char*>(strName));
  m_arrEnvironmentNotes.push_back(strNote);
  return FALSE;
}

// InitInstance calls this before it creates the log handlers over the same file, so the copy holds
// the previous run's text alone.
int CQmViewerApp::KeepPreviousLog(const char* pszLogFileName) {
  if (!pszLogFileName || !*pszLogFileName) return 0;
  const std::string strLog = qor::kernel::ResolvePath(pszLogFileName);
  std::ifstream source(strLog, std::ios::binary);
  if (!source) return 0;
  const std::string strCopy = strLog + "-";
  // O_NOFOLLOW makes the open fail if the copy's name is a symbolic link, instead of emptying the
  // link's target.
  const int fd = ::open(strCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  char block[65536];
  bool bWritten = true;
  // A short last read sets the stream's fail state, so the loop goes by gcount: 70000 bytes are
  // copied as 65536 and then 4464.
  while (bWritten && source.read(block, sizeof(block)).gcount() > 0) {
    const char* p = block;
    std::streamsize nLeft = source.gcount();
    while (nLeft > 0) {
      const ssize_t n = ::write(fd, p, size_t(nLeft));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        bWritten = false;
        break;
      }
      p += n;
      nLeft -= n;
    }
  }
  // close comes first in the condition, so the descriptor is released after a failed write too,
  // and an error from close counts as a failed copy.
  return ::close(fd) == 0 && bWritten ? 1 : 0;
}

void CQmViewerApp::LogEnvironmentNotes() const {
  for (const CString& strNote : m_arrEnvironmentNotes) {
    CErHandler::PrintTextEx("QmViewer", __LINE__, "");
    CErHandler::PrintText("%s", static_cast<const char*>(strNote));
  }
}
