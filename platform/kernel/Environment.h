// The process environment.
//
// One write serves both the process environment and the C run-time's copy
// (they are the same on this system): getenv sees a value set here at once,
// and programs started afterwards inherit it. The functions here serialise
// among themselves; a thread that calls setenv directly while another reads
// is outside that guard.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"

// Copies the value of the variable into the buffer. Returns its length
// without the terminator, the size needed with the terminator when the
// buffer is too small (nothing copied), or 0 with ERROR_ENVVAR_NOT_FOUND
// when the variable is not set.
DWORD GetEnvironmentVariable(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// Sets the variable, or removes it when lpValue is null. Names that are
// empty or hold "=" fail with ERROR_INVALID_PARAMETER.
BOOL SetEnvironmentVariable(LPCSTR lpName, LPCSTR lpValue);

#define GetEnvironmentVariableA GetEnvironmentVariable
#define SetEnvironmentVariableA SetEnvironmentVariable
