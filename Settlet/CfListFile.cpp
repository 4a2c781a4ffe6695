// Reading and writing the configuration files of a CCfList.
#include "CfList.h"

#include "CfScan.h"
#include "ErHandler.h"
#include "kernel/AtomicFile.h"
#include "kernel/FileSystem.h"
#include "kernel/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The file is read in pieces of this size, each line whole from its pieces.
constexpr int kReadPiece = 16384;

// Reads the next whole line (its line feed dropped). A line longer than
// kMaxLine is passed over to its end and `bLong` set; false at the end.
bool ReadWholeLine(std::FILE* pFile, std::string& strLine, bool& bLong) {
  strLine.clear();
  bLong = false;
  char arrPiece[kReadPiece];
  bool bAny = false;
  while (std::fgets(arrPiece, sizeof arrPiece, pFile)) {
    bAny = true;
    const size_t nLength = std::strlen(arrPiece);
    const bool bEnd = nLength > 0 && arrPiece[nLength - 1] == '\n';
    if (!bLong) strLine.append(arrPiece, nLength - (bEnd ? 1 : 0));
    if (strLine.size() > static_cast<size_t>(CCfList::kMaxLine)) {
      bLong = true;
      strLine.clear();
    }
    if (bEnd) break;
  }
  return bAny;
}

bool Balanced(const std::string& strValue, char cOpen, char cClose) {
  int nDepth = 0;
  for (char c : strValue) {
    if (c == cOpen) ++nDepth;
    else if (c == cClose && --nDepth < 0) return false;
  }
  return nDepth == 0;
}

// The value between delimiters that read it back as it is: braces when its
// braces nest, else the first other delimiter the value allows; empty when
// no delimiter can hold it.
std::string Delimited(const std::string& strValue) {
  if (Balanced(strValue, '{', '}')) return "{" + strValue + "}";
  if (strValue.find('"') == std::string::npos) return "\"" + strValue + "\"";
  if (strValue.find('\'') == std::string::npos) return "'" + strValue + "'";
  if (Balanced(strValue, '(', ')')) return "(" + strValue + ")";
  if (Balanced(strValue, '[', ']')) return "[" + strValue + "]";
  return {};
}

bool IsEdgeBlank(char c) { return c == ' ' || c == '\t'; }

// True when the file format can hold the item's value: the loader drops
// blanks and tabs at its edges, a line ends at a line feed, it needs a
// delimiter that the value lets through, and it reads lines up to kMaxLine.
bool CanHold(const CCfItem* pItem) {
  const std::string& strValue = pItem->GetValue().str();
  if (strValue.find_first_of("\r\n") != std::string::npos) return false;
  // Node, backquote, entry, "=", two delimiters: the line the loader must take back.
  if (pItem->GetNode().str().size() + pItem->GetEntry().str().size() + strValue.size() + 4 >
      static_cast<size_t>(CCfList::kMaxLine))
    return false;
  if (!strValue.empty() && (IsEdgeBlank(strValue.front()) || IsEdgeBlank(strValue.back()))) return false;
  return !Delimited(strValue).empty();
}

// True when the item's value can be written; otherwise logs that `pszCaller`
// leaves it out: written, it would load back as another value or break the file.
bool Writable(const CCfItem* pItem, LPCSTR pszCaller) {
  if (CanHold(pItem)) return true;
  CErHandler::PrintTextEx("CfList", __LINE__, "");
  CErHandler::PrintText("ERROR, CCfList::%s can't write the value of %s, the config file cannot hold it", pszCaller,
                        static_cast<LPCSTR>(pItem->GetKey()));
  return false;
}

}  // namespace

int CCfList::LoadFile(LPCSTR pszPath, int nMode) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ++m_nLevel;
  if (nMode == 2) m_nUserLevel = m_nLevel;
  m_arrLevelPaths.SetAtGrow(m_nLevel, CString(pszPath));
  m_bLoading = TRUE;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(qor::kernel::ResolvePath(pszPath ? pszPath : "").c_str(), "r"), &std::fclose);
  if (!file) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText("Could not load config file %s", pszPath ? pszPath : "");
    m_bLoading = FALSE;
    return 0;
  }
  std::string strLine;
  bool bLong = false;
  while (ReadWholeLine(file.get(), strLine, bLong)) {
    if (bLong) {
      CErHandler::PrintTextEx("CfList", __LINE__, "");
      CErHandler::PrintText("Skipped a config line longer than %d characters in %s", kMaxLine, pszPath);
      continue;
    }
    ParseLine(strLine.data());
  }
  file.reset();

  CErHandler::PrintTextEx("CfList", __LINE__, "");
  CErHandler::PrintText("Load config file %s, user level %d", pszPath ? pszPath : "", m_nLevel);
  m_bLoading = FALSE;
  return 1;
}

void CCfList::ParseLine(char* pszLine) {
  char* pszCursor = pszLine;
  SkipSpace(pszCursor);
  if (*pszCursor == '/' || *pszCursor == '#') return;
  char* pszStart = pszCursor;
  if (!FindChar(pszCursor, '=')) return;
  char* pszName = ClipString(pszStart, pszCursor);  // node`entry, the cursor after "="
  char* pszQuote = pszName;
  if (!FindLastChar(pszQuote, '`')) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText("Invalid entry in config line %s", pszName);
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText("Invalid node in config line %s", pszName);
    return;
  }
  char* pszEntry = pszQuote + 1;
  char* pszNode = ClipString(pszName, pszQuote);
  SkipSpace(pszCursor);
  char* pszValue = FindMatch(pszCursor);
  if (!pszValue) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText("Invalid value in config line %s", pszNode);
    return;
  }
  pszValue = ClipString(pszValue, pszCursor);
  SetValue(pszNode, pszEntry, pszValue, FALSE);
}

int CCfList::SaveFile(int nLevel) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (nLevel < 0 || nLevel >= m_arrLevelPaths.GetSize() || m_arrLevelPaths[nLevel].IsEmpty()) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText(
        "ERROR, CCfList::SaveFile function was called with an invalid parameter, can't save the configuration "
        "variables");
    return 0;
  }
  CCfList listSave;
  listSave.SetDuplicate(TRUE);
  // The user's file is private to the user when the save creates it.
  listSave.m_nNewFileMode = nLevel == m_nUserLevel ? 0600 : 0666;
  bool bUnsaved = false;
  for (int i = 0; i < GetSize(); ++i) {
    const CCfItem* pItem = GetAt(i);
    if (pItem->GetLevel() != nLevel && !pItem->IsChanged()) continue;
    bool bDeleted = false;
    for (int j = 0; m_pDeleted && j < m_pDeleted->GetSize() && !bDeleted; ++j) {
      const CCfItem* pGone = m_pDeleted->GetAt(j);
      bDeleted = pGone->GetNode() == pItem->GetNode() && pGone->GetEntry() == pItem->GetEntry();
    }
    if (bDeleted) continue;
    if (!Writable(pItem, "SaveFile")) {
      bUnsaved = true;
      continue;
    }
    auto pCopy = std::make_unique<CCfItem>(*pItem);
    // The file lists items by node and then by entry.
    pCopy->SetKey(pItem->GetNode() + pItem->GetEntry());
    listSave.CObArray::Add(pCopy.release());
  }
  listSave.Sort();
  const int nResult = listSave.FlushFile(m_arrLevelPaths[nLevel]);
  listSave.RemoveAll(TRUE);
  // The deletions are done with only once they reached the file.
  if (nResult && m_pDeleted) m_pDeleted->RemoveAll(TRUE);
  return nResult && !bUnsaved ? 1 : 0;
}

int CCfList::FlushFile(LPCSTR pszPath) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::string strText;
  bool bUnsaved = false;
  for (int i = 0; i < GetSize(); ++i) {
    const CCfItem* pItem = GetAt(i);
    if (!Writable(pItem, "FlushFile")) {
      bUnsaved = true;
      continue;
    }
    strText += pItem->GetNode().str();
    strText += '`';
    strText += pItem->GetEntry().str();
    strText += '=';
    strText += Delimited(pItem->GetValue().str());
    strText += '\n';
  }
  const DWORD dwAttributes = GetFileAttributes(pszPath);
  const bool bReadOnly = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY);
  if (!bReadOnly && qor::kernel::ReplaceFileContents(qor::kernel::ResolvePath(pszPath ? pszPath : ""), strText,
                                                     static_cast<mode_t>(m_nNewFileMode)) == 0) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText("Successfully saved config file %s", pszPath);
    return bUnsaved ? 0 : 1;
  }
  CErHandler::PrintTextEx("CfList", __LINE__, "");
  CErHandler::PrintText("Failed to save config file %s%s", pszPath ? pszPath : "",
                        bReadOnly ? " because the file exists and is read only" : "");
  return 0;
}
