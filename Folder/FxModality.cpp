/*
 * Maps modality codes to type numbers and back through one replaceable table shared by the
 * process. Each lookup copies the table's pointer and size together under the mutex, then reads
 * the rows without it, so installed rows must outlive their readers. The current descriptor is a
 * separate atomic pointer that the mutex does not cover.
 */
#include "FxModality.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

const FxModalityDescType kBuiltInTable[] = {
    {0, "UN", "Unknown"},
    {1, "CR", "Computed radiography"},
    {2, "CT", "Computed tomography"},
    {3, "MR", "Magnetic resonance"},
    {4, "NM", "Nuclear medicine"},
    {5, "US", "Ultrasound"},
    {6, "SC", "Secondary capture"},
};

struct DescTable {
  const FxModalityDescType* pRows;
  int nSize;
};

// The rows belong to whoever installed them; readers copy the pair under
// the lock.
std::mutex g_tableMutex;
DescTable g_table{kBuiltInTable, static_cast<int>(sizeof(kBuiltInTable) / sizeof(kBuiltInTable[0]))};

DescTable Current() {
  std::lock_guard lock(g_tableMutex);
  return g_table;
}

CFxModality g_DefaultModality;
std::atomic<CFxModality*> g_pCurrent{&g_DefaultModality};

}  // namespace

int CFxModality::GetType() const { return m_nType; }

int CFxModality::SetType(const char* pszCode) {
  m_nType = 0;
  m_nType = GetType(pszCode);
  return m_nType;
}

int CFxModality::SetType(int nType) { return m_nType = nType; }

const char* CFxModality::GetTag() const {
  const DescTable table = Current();
  if (table.nSize <= 0) return "";
  if (m_nType < 0 || m_nType >= table.nSize) return table.pRows[0].szCode;
  // Indexes by position, while GetType(pszCode) answers the row's nType, so a code survives the
  // round trip only when both agree: "MR" gives 3, and row 3 gives "MR".
  return table.pRows[m_nType].szCode;
}

int CFxModality::GetType(const char* pszCode) {
  if (!pszCode) return 0;
  const DescTable table = Current();
  for (int i = 0; i < table.nSize; i++) {
    if (std::strcmp(table.pRows[i].szCode, pszCode) == 0) return table.pRows[i].nType;
  }
  return 0;
}

void CFxModality::SetDescTable(const FxModalityDescType* pTable, int nSize) {
  // With size 0 neither GetTag nor the search in GetType touches the rows, so the pointer may be
  // null.
  if (!pTable || nSize < 0) nSize = 0;
  std::lock_guard lock(g_tableMutex);
  g_table = DescTable{pTable, nSize};
}

const FxModalityDescType* CFxModality::GetDescTable() { return Current().pRows; }
int CFxModality::GetDescSize() { return Current().nSize; }

CFxModality* CFxModality::Get() { return g_pCurrent.load(); }

CFxModality* CFxModality::Set(CFxModality* pModality) {
  return g_pCurrent.exchange(pModality ? pModality : &g_DefaultModality);
}
