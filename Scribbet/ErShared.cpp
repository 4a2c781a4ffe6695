/*
 * Holds the free functions behind the diagnostic and statistics logs: building entry text, testing
 * memory ranges, and turning linker maps into symbol lookups. Map data flows from ReadMapFile,
 * which sorts it, through LoadMapInto into the caller's vector, where FindSymbol searches it by
 * bisection and so depends on that order. The register of checked blocks has its own lock; the
 * symbol vectors have none here, so their callers do the locking.
 */
#include "ErShared.h"

#include "ErHandler.h"
#include "ErStream.h"
#include "ScribbetPlatform.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>

namespace qor::scribbet {

std::string ProgramFileName() {
  char szPath[MAX_PATH * 4] = {};
  GetModuleFileName(nullptr, szPath, sizeof szPath);
  return szPath;
}

size_t ExtensionDot(const std::string& strPath) {
  const size_t nDot = strPath.rfind('.');
  if (nDot == std::string::npos) return nDot;
  // A dot inside a folder name is no extension: "a.b/run" has its dot at 1 and its separator at 3,
  // so the result is npos.
  const size_t nSep = strPath.find_last_of("\\/");
  if (nSep != std::string::npos && nSep > nDot) return std::string::npos;
  return nDot;
}

std::string FormatMessageText(const char* pszFormat, va_list args) {
  // The terminator takes one of the 1024 bytes, so longer messages are cut at 1023 characters. The
  // caller keeps ownership of args and ends it.
  char szBuffer[1024];
  std::vsnprintf(szBuffer, sizeof szBuffer, pszFormat ? pszFormat : "", args);
  return szBuffer;
}

std::string EntryPrefix(const char* pszFile, int nLine) {
  const char* pszName = "";
  if (pszFile) {
    pszName = pszFile;
    for (const char* p = pszFile; *p; ++p)
      if (*p == '\\' || *p == '/') pszName = p + 1;
  }
  const int nLength = std::snprintf(nullptr, 0, "\n%20s(%4d) %04X: ", pszName, nLine, 0u) + 16;
  std::string strPrefix(static_cast<size_t>(nLength), '\0');
  strPrefix.resize(static_cast<size_t>(std::snprintf(strPrefix.data(), strPrefix.size(), "\n%20s(%4d) %04X: ", pszName,
                                                     nLine, static_cast<unsigned>(GetCurrentThreadId()))));
  return strPrefix;
}

const char* HeapCheckText(int& nLine) {
  // The C library offers no consistency check of a running heap, so the
  // closing line says that none was made.
  nLine = 105;
  return "Heap check is not available on this platform";
}

// True only when every byte of the range lies in writable mappings. An empty range passes even for
// a null pointer, and a range that wraps around the address space fails, as does any other when
// the mappings cannot be read.
bool IsWritableMemory(const void* pData, size_t nSize) {
  if (nSize == 0) return true;
  if (!pData) return false;
  uintptr_t uStart = reinterpret_cast<uintptr_t>(pData);
  const uintptr_t uEnd = uStart + nSize;
  if (uEnd < uStart) return false;
  std::ifstream maps("/proc/self/maps");
  std::string strLine;
  // The mappings are listed in address order; walk them until the range is covered.
  while (uStart < uEnd && std::getline(maps, strLine)) {
    unsigned long long ullLow = 0, ullHigh = 0;
    char szPerms[8] = {};
    if (std::sscanf(strLine.c_str(), "%llx-%llx %7s", &ullLow, &ullHigh, szPerms) != 3) continue;
    if (ullHigh <= uStart) continue;
    // A gap before uStart or a mapping without write permission ends the test. For 0x1800 to
    // 0x2800 over writable mappings 0x1000-0x2000 and 0x2000-0x3000, uStart moves to 0x2000, then
    // to 0x3000, and the range is covered.
    if (ullLow > uStart || szPerms[1] != 'w') return false;
    uStart = static_cast<uintptr_t>(ullHigh);
  }
  return uStart >= uEnd;
}

namespace {

struct CheckedBlocks {
  std::shared_mutex lock;
  std::map<uintptr_t, uintptr_t> blocks;  // start to end
};

CheckedBlocks& Blocks() {
  static CheckedBlocks* pBlocks = new CheckedBlocks;  // lives to the end: buffers go at exit
  return *pBlocks;
}

}  // namespace

// Adding a start address again replaces its end. Null, empty and wrapping ranges are ignored, so
// each stored end lies above its start.
void AddCheckedBlock(const void* pData, size_t nSize) {
  const auto uStart = reinterpret_cast<uintptr_t>(pData);
  if (!pData || nSize == 0 || uStart + nSize < uStart) return;
  std::unique_lock guard(Blocks().lock);
  Blocks().blocks[uStart] = uStart + nSize;
}

void RemoveCheckedBlock(const void* pData) {
  if (!pData) return;
  std::unique_lock guard(Blocks().lock);
  Blocks().blocks.erase(reinterpret_cast<uintptr_t>(pData));
}

bool InCheckedBlock(const void* pData, size_t nSize) {
  const auto uStart = reinterpret_cast<uintptr_t>(pData);
  if (!pData || uStart + nSize < uStart) return false;
  std::shared_lock guard(Blocks().lock);
  const auto& blocks = Blocks().blocks;
  // The candidate is the last block starting at or below uStart, just before the upper bound. With
  // a block from 100 to 150, 30 bytes at 120 fit and 31 do not; a range spanning two adjoining
  // blocks is not found.
  auto it = blocks.upper_bound(uStart);
  if (it == blocks.begin()) return false;
  --it;
  return uStart + nSize <= it->second;
}

// Follows the frame pointer chain one step: a frame's first word is the caller's frame, and the
// word above that frame's own first word is its return address. Both are tested before they are
// read, and null means the chain could not be followed.
void* OuterReturnAddress(void* pFrame) {
  void** ppFrame = static_cast<void**>(pFrame);
  if (!pFrame || !qor::kernel::IsReadableMemory(ppFrame, sizeof(void*))) return nullptr;
  void** ppCaller = static_cast<void**>(*ppFrame);
  if (!ppCaller || !qor::kernel::IsReadableMemory(ppCaller, 2 * sizeof(void*))) return nullptr;
  return ppCaller[1];
}

namespace {

// The cast matters because isxdigit is undefined for negative char values.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Reads "SSSS:OOOOOOOO name" lines; other lines, and lines whose name is a
// decimal number (segment lengths), are skipped. False when the file cannot
// be opened.
bool ReadMapFile(const char* pszPath, std::vector<CSymbolType>& arrSymbols) {
  std::ifstream file(qor::kernel::ResolvePath(pszPath ? pszPath : ""));
  if (!file) return false;
  std::string strLine;
  while (std::getline(file, strLine)) {
    const char* p = strLine.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const char* pSection = p;
    while (IsHexDigit(*p)) ++p;
    if (p == pSection || *p != ':') continue;
    const char* pOffset = ++p;
    while (IsHexDigit(*p)) ++p;
    if (p == pOffset || *p != ' ') continue;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::isdigit(static_cast<unsigned char>(*p))) continue;
    const char* pName = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    if (p == pName) continue;
    // A line "0001:00000010 main" becomes segment 1, offset 16 and "main"; both numbers are
    // hexadecimal and anything after the name is dropped.
    CSymbolType symbol;
    symbol.m_dwSection = static_cast<DWORD>(std::strtoul(pSection, nullptr, 16));
    symbol.m_dwOffset = static_cast<DWORD_PTR>(std::strtoull(pOffset, nullptr, 16));
    symbol.m_strName = CString(pName, static_cast<int>(p - pName));
    arrSymbols.push_back(std::move(symbol));
  }
  // Lookups want each segment's symbols in address order.
  std::stable_sort(arrSymbols.begin(), arrSymbols.end(), [](const CSymbolType& a, const CSymbolType& b) {
    return a.m_dwSection != b.m_dwSection ? a.m_dwSection < b.m_dwSection : a.m_dwOffset < b.m_dwOffset;
  });
  return true;
}

// The symbol that holds a segment offset: the last one of that segment at or
// below it. An offset past the segment's last symbol has none, since the map
// does not tell where that symbol ends.
const CSymbolType* FindSymbol(const std::vector<CSymbolType>& arrSymbols, DWORD dwSection, DWORD_PTR dwOffset) {
  auto it =
      std::lower_bound(arrSymbols.begin(), arrSymbols.end(), std::make_pair(dwSection, dwOffset),
                       [](const CSymbolType& s, const std::pair<DWORD, DWORD_PTR>& key) {
                         return s.m_dwSection != key.first ? s.m_dwSection < key.first : s.m_dwOffset < key.second;
                       });
  // With symbols at 0x10 and 0x40, offset 0x2C gives the first and 0x40 the second, while 0x08 and
  // 0x50 give none.
  if (it == arrSymbols.end() || it->m_dwSection != dwSection) return nullptr;
  if (it->m_dwOffset == dwOffset) return &*it;
  if (it == arrSymbols.begin() || std::prev(it)->m_dwSection != dwSection) return nullptr;
  return &*std::prev(it);
}

BOOL LoadMapInto(LPCSTR pszPath, std::vector<CSymbolType>& arrSymbols, BOOL& bLoaded) {
  if (bLoaded) return bLoaded;
  // Reading into a local vector leaves arrSymbols untouched when the file cannot be opened, and
  // bLoaded stays false so a later call can try again. A file that opens but holds no symbols
  // still counts as loaded.
  std::vector<CSymbolType> arrRead;
  if (ReadMapFile(pszPath, arrRead)) {
    arrSymbols = std::move(arrRead);
    bLoaded = TRUE;
  }
  return bLoaded;
}

// dwDisplacement is written only when a symbol is found. The returned name belongs to arrSymbols
// and must not be used after that vector changes.
LPCSTR FindMapSymbolIn(const std::vector<CSymbolType>& arrSymbols, DWORD dwSection, DWORD_PTR dwOffset,
                       DWORD_PTR& dwDisplacement) {
  const CSymbolType* pSymbol = FindSymbol(arrSymbols, dwSection, dwOffset);
  if (!pSymbol) return nullptr;
  dwDisplacement = dwOffset - pSymbol->m_dwOffset;
  return pSymbol->m_strName;
}

std::string JoinTexts(const LPCSTR* pTexts, size_t nCount, size_t& nMissing) {
  std::string strJoined;
  nMissing = 0;
  for (size_t i = 0; i < nCount; ++i) {
    // Null texts are counted instead of appended, so the caller can report them.
    if (pTexts[i]) strJoined += pTexts[i];
    else ++nMissing;
  }
  return strJoined;
}

void PrintProcessInfoTo(CErStream& stream) {
  stream.Print("Process %08X. Thread %08X.\n", static_cast<unsigned>(GetCurrentProcessId()),
               static_cast<unsigned>(GetCurrentThreadId()));
}

}  // namespace qor::scribbet
