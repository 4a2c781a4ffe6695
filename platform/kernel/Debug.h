// Debugger presence and debugger output.
#pragma once

#include "base/Types.h"

// True while a debugger (any tracer) is attached to the process.
BOOL IsDebuggerPresent();
// Sends text to the attached debugger (standard error); without one the text goes nowhere.
void OutputDebugString(LPCSTR lpOutputString);
