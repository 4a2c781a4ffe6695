// The inbox's environment: the caller's process id from the command line,
// the folders it works in, and the variables it sets for itself and for
// everything it loads or starts.
#pragma once

#include "base/Types.h"

#include <string>

// Formats the value (at most 511 characters) and sets the variable in the
// process environment, which the C run-time's getenv reads too.
void SetProcessEnvironmentVariable(const char* pszName, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

// The decimal number right after "CallerProcessID=" anywhere in the text,
// else 0.
DWORD ParseCallerProcessID(const char* pszCommandLine);
// The same for the program's own command line.
DWORD GetCallerProcessID();

namespace qor::inbox {

// What SetupEnvironment set; a folder that was refused is empty.
struct InboxFolders {
  std::string strProgram;
  std::string strUserConfig;
  std::string strLog;
};

// Makes the program folder the current folder and sets QOR_ROOT_PATH to it;
// QOR_USER_CONFIG_PATH to "QOR_USER_CONFIG" in the user's configuration
// folder and QOR_LOG_PATH to "QOR_LOG" in the user's runtime folder, each
// made private (0700) and refused, leaving the variable empty, when it is a
// link, another user's or open to others. Values already set are replaced.
InboxFolders SetupEnvironment();

// The text of the variable, or empty.
std::string EnvironmentText(const char* pszName);

}  // namespace qor::inbox
