/*
 * Reads the caller's process id from the command line and prepares the folders and variables the
 * program runs with. SetupEnvironment works out each folder first and publishes the results as
 * variables afterwards, so the returned struct and the environment hold the same paths. A refused
 * folder travels through both as empty text, not as an error.
 */
#include "InboxEnvironment.h"

#include "kernel/Environment.h"
#include "kernel/FileSystem.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/UserFolders.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxValue = 511;
constexpr char kCallerSwitch[] = "CallerProcessID=";

// The private subfolder of the base, or empty when the base is missing or
// the subfolder is refused.
std::string PrivateSubfolder(const std::string& strBase, const char* pszName) {
  // Without this check an empty base would give a path such as "/QOR_LOG", directly under the
  // root.
  if (strBase.empty()) return {};
  return qor::kernel::MakePrivateFolder(strBase + "/" + pszName);
}

}  // namespace

void SetProcessEnvironmentVariable(const char* pszName, const char* pszFormat, ...) {
  char szValue[kMaxValue + 1] = {};
  va_list args;
  va_start(args, pszFormat);
  // Longer text is cut to fit, and the terminating zero is always written.
  std::vsnprintf(szValue, sizeof szValue, pszFormat, args);
  va_end(args);
  SetEnvironmentVariable(pszName, szValue);
}

DWORD ParseCallerProcessID(const char* pszCommandLine) {
  if (!pszCommandLine) return 0;
  const char* pszFound = std::strstr(pszCommandLine, kCallerSwitch);
  if (!pszFound) return 0;
  // Reading stops at the first non-digit: "CallerProcessID=1234 /x" gives 1234. With no digits the
  // result is 0, the same as for a missing switch.
  return DWORD(std::atoi(pszFound + std::strlen(kCallerSwitch)));
}

DWORD GetCallerProcessID() { return ParseCallerProcessID(GetCommandLine()); }

namespace qor::inbox {

std::string EnvironmentText(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return pszValue ? std::string(pszValue) : std::string();
}

InboxFolders SetupEnvironment() {
  InboxFolders folders;
  folders.strProgram = qor::kernel::ProgramFolder();
  SetCurrentDirectory(folders.strProgram.c_str());
  folders.strUserConfig = PrivateSubfolder(qor::kernel::UserConfigFolder(), "QOR_USER_CONFIG");
  folders.strLog = PrivateSubfolder(qor::kernel::UserRuntimeFolder(), "QOR_LOG");
  SetProcessEnvironmentVariable("QOR_ROOT_PATH", "%s", folders.strProgram.c_str());
  SetProcessEnvironmentVariable("QOR_USER_CONFIG_PATH", "%s", folders.strUserConfig.c_str());
  SetProcessEnvironmentVariable("QOR_LOG_PATH", "%s", folders.strLog.c_str());
  return folders;
}

}  // namespace qor::inbox
