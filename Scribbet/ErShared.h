// Helpers shared by the diagnostic log and the statistics log.
#pragma once

#include "base/Types.h"

#include <cstdarg>
#include <string>

namespace qor::scribbet {

// The program's own file name.
std::string ProgramFileName();

// Position of the dot that starts the extension of the last path component
// (after the last '\' or '/'), or npos when that component has none.
size_t ExtensionDot(const std::string& strPath);

// printf into at most 1023 characters.
std::string FormatMessageText(const char* pszFormat, va_list args);

// "\n%20s(%4d) %04X: " for a source file (its name after the last folder
// separator; empty when null), a line and the calling thread.
std::string EntryPrefix(const char* pszFile, int nLine);

// The closing line about the heap, with the line number it is logged under.
const char* HeapCheckText(int& nLine);

// True when every byte of the range lies in writable memory.
bool IsWritableMemory(const void* pData, size_t nSize);

// Return addresses for "[%p>%p] ": where the caller of the frame at pFrame
// was called from. Null when the frame chain cannot be read.
void* OuterReturnAddress(void* pFrame);

}  // namespace qor::scribbet
