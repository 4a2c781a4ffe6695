// Helpers shared by the diagnostic log and the statistics log.
#pragma once

#include "base/Types.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class CErStream;
struct CSymbolType;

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

// Blocks known to be readable and writable: memory the imaging engine made
// or mapped for a buffer is recorded when it is made and dropped before it
// is freed. The pointer checks pass a range that lies wholly inside a live
// block without asking the system; any other range is checked as before.
void AddCheckedBlock(const void* pData, size_t nSize);
void RemoveCheckedBlock(const void* pData);
bool InCheckedBlock(const void* pData, size_t nSize);

// Return addresses for "[%p>%p] ": where the caller of the frame at pFrame
// was called from. Null when the frame chain cannot be read.
void* OuterReturnAddress(void* pFrame);

// The texts of a PrintString call as an array.
template <class... Texts>
std::array<LPCSTR, sizeof...(Texts)> TextArray(const Texts&... texts) {
  return {static_cast<LPCSTR>(texts)...};
}

// The texts joined as they stand; nMissing counts the null ones, which are
// left out.
std::string JoinTexts(const LPCSTR* pTexts, size_t nCount, size_t& nMissing);

// PrintMessage of a log: "%s, line %d. %s\n" through its PrintString.
template <class Log>
void PrintMessageTo(LPCSTR pszFile, int nLine, LPCSTR pszText) {
  char szLine[32];
  std::snprintf(szLine, sizeof szLine, ", line %d. ", nLine);
  Log::PrintString(pszFile ? pszFile : "", szLine, pszText ? pszText : "", "\n");
}

// "Process %08X. Thread %08X.\n" of the calling thread.
void PrintProcessInfoTo(CErStream& stream);

// Reads "SSSS:OOOOOOOO name" lines of a linker map, each segment's symbols
// in address order; false when the file cannot be opened.
bool ReadMapFile(const char* pszPath, std::vector<CSymbolType>& arrSymbols);

// A log's LoadMapFile: reads the map once (the caller holds the log's
// lock); answers whether a map is loaded.
BOOL LoadMapInto(LPCSTR pszPath, std::vector<CSymbolType>& arrSymbols, BOOL& bLoaded);

// The symbol that holds a segment offset, or null.
const CSymbolType* FindSymbol(const std::vector<CSymbolType>& arrSymbols, DWORD dwSection, DWORD_PTR dwOffset);

// A log's FindMapSymbol: the symbol's name and the displacement into it.
LPCSTR FindMapSymbolIn(const std::vector<CSymbolType>& arrSymbols, DWORD dwSection, DWORD_PTR dwOffset,
                       DWORD_PTR& dwDisplacement);

}  // namespace qor::scribbet
