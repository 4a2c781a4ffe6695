/*
 * Writes, finds and steps over the lines that frame a record block. The begin and end operations
 * differ only in the tag they pass to the shared helpers, so both kinds of line keep one format.
 */
#include "Ledgerly/QorBIInfoBlock.h"

#include <cstring>

#include "Ledgerly/RecordText.h"

CString& CQorBIInfoBlock::Dump(CString& sText) { return sText; }

namespace {

CString& DumpTagLine(LPCTSTR pszTag, LPCTSTR pszName, CString& sText, LPCTSTR pszSuffix) {
  CString sName(pszName);
  // Searches compare case exactly, so a name must be passed to them in upper case to match what is
  // written here.
  sName.MakeUpper();
  sText += pszTag;
  sText += sName;
  // The blank is written even without a suffix; ParseTagLine ends the name at it.
  sText += ' ';
  if (pszSuffix) sText += pszSuffix;
  sText += "\r\n";
  return sText;
}

LPCTSTR FindTag(LPCTSTR pszTag, LPCTSTR pszName, LPCTSTR pszText) {
  if (!pszText || !pszName) return nullptr;
  std::string tag(pszTag);
  tag += pszName;
  return std::strstr(pszText, tag.c_str());
}

// Reads the line that holds the first occurrence of pszTag.
LPCTSTR ParseTagLine(LPCTSTR pszTag, CString& sName, LPCTSTR pszText) {
  if (!pszText) return nullptr;
  LPCTSTR pTag = std::strstr(pszText, pszTag);
  if (!pTag) {
    // Without a tag one line is skipped and sName stays unchanged.
    LPCTSTR pCrLf = std::strstr(pszText, "\r\n");
    return pCrLf ? pCrLf + 2 : pszText;
  }
  LPCTSTR pName = pTag + std::strlen(pszTag);
  size_t nName = std::strcspn(pName, " \r\n");
  sName = CString(pName, static_cast<int>(nName));
  LPCTSTR pLineEnd = std::strchr(pName, '\n');
  // The name has already been stored when a line without CR LF is turned down.
  if (!pLineEnd || pLineEnd == pName || pLineEnd[-1] != '\r') return pszText;
  return pLineEnd + 1;
}

}  // namespace

CString& CQorBIInfoBlock::DumpBeginBlock(LPCTSTR pszName, CString& sText, LPCTSTR pszSuffix) {
  return DumpTagLine("BEGIN_", pszName, sText, pszSuffix);
}

CString& CQorBIInfoBlock::DumpEndBlock(LPCTSTR pszName, CString& sText, LPCTSTR pszSuffix) {
  return DumpTagLine("END_", pszName, sText, pszSuffix);
}

LPCTSTR CQorBIInfoBlock::Parse_FindBeginBlockTag(LPCTSTR pszName, LPCTSTR pszText) {
  return FindTag("BEGIN_", pszName, pszText);
}

LPCTSTR CQorBIInfoBlock::Parse_FindEndBlockTag(LPCTSTR pszName, LPCTSTR pszText) {
  return FindTag("END_", pszName, pszText);
}

LPCTSTR CQorBIInfoBlock::ParseBeginBlock(CString& sName, LPCTSTR pszText) {
  return ParseTagLine("BEGIN_", sName, pszText);
}

LPCTSTR CQorBIInfoBlock::ParseEndBlock(CString& sName, LPCTSTR pszText) { return ParseTagLine("END_", sName, pszText); }
