// Reading and writing the configuration files of a CCfList.
#include "CfList.h"

#include "CfScan.h"
#include "ErHandler.h"
#include "kernel/FileSystem.h"
#include "kernel/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lines longer than this are read as several lines.
constexpr int kLinePiece = 16384;

bool Balanced(const std::string& strValue, char cOpen, char cClose) {
  int nDepth = 0;
  for (char c : strValue) {
    if (c == cOpen) ++nDepth;
    else if (c == cClose && --nDepth < 0) return false;
  }
  return nDepth == 0;
}

// The value between delimiters that read it back as it is: braces when its
// braces nest, else the first other delimiter the value allows.
std::string Delimited(const std::string& strValue) {
  if (Balanced(strValue, '{', '}')) return "{" + strValue + "}";
  if (strValue.find('"') == std::string::npos) return "\"" + strValue + "\"";
  if (strValue.find('\'') == std::string::npos) return "'" + strValue + "'";
  if (Balanced(strValue, '(', ')')) return "(" + strValue + ")";
  if (Balanced(strValue, '[', ']')) return "[" + strValue + "]";
  return "{" + strValue + "}";
}

bool WriteAll(int fd, const std::string& strText) {
  size_t nDone = 0;
  while (nDone < strText.size()) {
    const ssize_t nWritten = ::write(fd, strText.data() + nDone, strText.size() - nDone);
    if (nWritten < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    nDone += static_cast<size_t>(nWritten);
  }
  return true;
}

// Writes the text to a new file beside the target and renames it over the
// target once it is complete on disc, so that a failed write leaves the old
// file as it was.
bool ReplaceFile(const std::string& strTarget, const std::string& strText) {
  std::string strTemp = strTarget + ".XXXXXX";
  const int fd = ::mkstemp(strTemp.data());
  if (fd < 0) return false;
  bool bOk = WriteAll(fd, strText) && ::fsync(fd) == 0;
  // New files get the usual permissions rather than mkstemp's private ones.
  const mode_t nMask = ::umask(0);
  ::umask(nMask);
  ::fchmod(fd, 0666 & ~nMask);
  bOk = (::close(fd) == 0) && bOk;
  if (bOk) bOk = ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
  if (!bOk) ::unlink(strTemp.c_str());
  return bOk;
}

}  // namespace

int CCfList::LoadFile(LPCSTR pszPath, int nMode) {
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
  std::vector<char> arrLine(kLinePiece + 1);
  while (std::fgets(arrLine.data(), kLinePiece + 1, file.get())) ParseLine(arrLine.data());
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
  if (nLevel < 0 || nLevel >= m_arrLevelPaths.GetSize() || m_arrLevelPaths[nLevel].IsEmpty()) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText(
        "ERROR, CCfList::SaveFile function was called with an invalid parameter, can't save the configuration "
        "variables");
    return 0;
  }
  CCfList listSave;
  listSave.SetDuplicate(TRUE);
  for (int i = 0; i < GetSize(); ++i) {
    const CCfItem* pItem = GetAt(i);
    if (pItem->GetLevel() != nLevel && !pItem->IsChanged()) continue;
    bool bDeleted = false;
    for (int j = 0; m_pDeleted && j < m_pDeleted->GetSize() && !bDeleted; ++j) {
      const CCfItem* pGone = m_pDeleted->GetAt(j);
      bDeleted = pGone->GetNode() == pItem->GetNode() && pGone->GetEntry() == pItem->GetEntry();
    }
    if (bDeleted) continue;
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
  return nResult;
}

int CCfList::FlushFile(LPCSTR pszPath) {
  std::string strText;
  for (int i = 0; i < GetSize(); ++i) {
    const CCfItem* pItem = GetAt(i);
    strText += pItem->GetNode().str();
    strText += '`';
    strText += pItem->GetEntry().str();
    strText += '=';
    strText += Delimited(pItem->GetValue().str());
    strText += '\n';
  }
  const DWORD dwAttributes = GetFileAttributes(pszPath);
  const bool bReadOnly = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY);
  if (!bReadOnly && ReplaceFile(qor::kernel::ResolvePath(pszPath ? pszPath : ""), strText)) {
    CErHandler::PrintTextEx("CfList", __LINE__, "");
    CErHandler::PrintText("Successfully saved config file %s", pszPath);
    return 1;
  }
  CErHandler::PrintTextEx("CfList", __LINE__, "");
  CErHandler::PrintText("Failed to save config file %s%s", pszPath ? pszPath : "",
                        bReadOnly ? " because the file exists and is read only" : "");
  return 0;
}
