// Initialisation files: "[section]" lines followed by "key=value" lines.
// Section and key names compare without regard to case; blanks around names
// and values are dropped, and a value enclosed in double or single quotes
// loses them. Lines starting with ';' are comments.
#pragma once

#include "base/Types.h"

// Copies the key's value (or the default when the file, the section or the
// key is missing) into the buffer, cut to nSize - 1 characters; answers the
// number of characters copied.
DWORD GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize,
                              LPCSTR lpFileName);
