// The settings store: keys with sub-keys and named values, reached through
// the registry calls the system makes (menu font metrics, COM registrations).
//
// Storage. One text file per user, "settings.reg" in the folder named by
// QOR_SETTINGS_DIR, else "$XDG_CONFIG_HOME/qor", else "$HOME/.config/qor";
// with none of them set every call fails with ERROR_PATH_NOT_FOUND. The
// file's first line carries a generation number that every save raises;
// then each key is a line "[ROOT\path\of\key]" followed by its values, one
// a line:
//   "Name"=sz:"text"   "Name"=dword:0000002a   "Name"=hex:01,02,ff
// (@ names the default value; `\` and `"` in quoted texts are escaped with
// `\`, line ends as \n and \r). Every change rewrites the whole file in one
// step (ReplaceFileContents); a lock file ("settings.lock", flock) makes each
// read or change one step against other processes, and the file is read
// again under that lock whenever another process saved it since. A file
// with lines that cannot be read (also keys nested deeper than 512 levels)
// is kept aside as "settings.reg.broken" before the first rewrite, so
// nothing in it is lost.
//
// The predefined roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_USERS are separate trees, all kept in this one
// per-user file: machine-wide settings and class registrations are private
// to the user. Names of keys and values compare without regard to ASCII
// case and keep the spelling they were created with. Key handles are
// kernel handles: RegCloseKey and CloseHandle both close them.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"
#include "kernel/FileSystem.h"

typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Every function returns ERROR_SUCCESS or an error code: ERROR_FILE_NOT_FOUND
// for a missing key or value, ERROR_INVALID_HANDLE for a bad key handle,
// ERROR_KEY_DELETED for a handle whose key was deleted, ERROR_MORE_DATA when
// a buffer is too small (with the size needed), ERROR_NO_MORE_ITEMS at the
// end of an enumeration, ERROR_ACCESS_DENIED when the file cannot be written.
LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                    LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
// A null lpData asks for the type and size only. REG_SZ data is given with
// its terminator, which the size counts.
LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData);
LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey);
// Deletes a key with all its sub-keys and values.
LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey);
// The name of the sub-key at dwIndex, in order of names without regard to
// case. *lpcchName: in, the buffer's size; out, the name's length.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                  LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime);
LONG RegCloseKey(HKEY hKey);

#define RegOpenKeyExA RegOpenKeyEx
#define RegCreateKeyExA RegCreateKeyEx
#define RegQueryValueExA RegQueryValueEx
#define RegSetValueExA RegSetValueEx
#define RegDeleteValueA RegDeleteValue
#define RegDeleteKeyA RegDeleteKey
#define RegDeleteTreeA RegDeleteTree
#define RegEnumKeyExA RegEnumKeyEx
