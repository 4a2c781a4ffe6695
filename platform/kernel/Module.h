// Modules: the program and the shared libraries it loads by name.
//
// A module name as the system writes it ("Fetchling.dll", "Screenwise.DLL",
// "Verdicta") names the file <Name>.so in the program folder (the folder of
// the running program); case is ignored and a ".dll" ending dropped. Nothing
// else is ever searched: no system folders, no LD_LIBRARY_PATH. A name with a
// folder part is refused (ERROR_INVALID_NAME), a name with no such file in the
// program folder fails with ERROR_MOD_NOT_FOUND.
//
// An HMODULE is the dynamic loader's handle of the library; GetModuleHandle(NULL)
// names the program itself.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"

#include <string>

typedef INT_PTR (*FARPROC)();

HMODULE LoadLibrary(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// A module that is already loaded, without loading it; NULL gives the program.
HMODULE GetModuleHandle(LPCSTR lpModuleName);
// Full path of the module's file (NULL: the program). Returns the length
// copied; a buffer too small gets the path cut to nSize - 1 characters,
// the return value nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

namespace qor::kernel {

// Full path of the running program, and the folder that holds it (no trailing '/').
const std::string& ProgramPath();
std::string ProgramFolder();

// The file in the program folder that a module name stands for; empty when
// the name is refused or no such file exists (the error is set).
std::string ModuleFileForName(const char* name);

// The file that a library path as the system writes it stands for:
// "<folder>/<Name>[.dll]" (or "<Name>.so") names <folder>/<Name>.so, the folder resolved as the
// file functions do (`\` or `/`, case ignored) and the file's name matched
// without regard to case. Empty when there is no such regular file (the
// error is set).
std::string ModuleFileForPath(const char* path);
// Loads the library that a path names (see ModuleFileForPath); null when
// there is none or it does not load. LoadLibrary stays program-folder only.
HMODULE LoadModuleFromPath(const char* path);

}  // namespace qor::kernel
