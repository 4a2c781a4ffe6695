/*
 * Turns text into lists of image records and back. A record is six fields split by '|', read and
 * dumped in the same order. A list comes either from its own named block, which also carries an
 * error code and description, or from the bracketed entries of an images.fix text. The latter fill
 * only file name and series key, so setDirectoryName has to follow before GetLongFileName can give
 * a full path.
 */
#include "Ledgerly/QorBIImageInfo.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

CString& CQorBIImageInfo::Dump(CString& sText) {
  DumpValue(m_sDirectory, sText);
  DumpValue(m_sFileName, sText);
  DumpValue(m_sSeriesKey, sText);
  DumpValue(m_sLoadFlag, sText);
  DumpValue(m_sField5, sText);
  return DumpValue(m_saField6, sText);
}

// Fields are known by position alone, so this order must stay the same as in Dump. Each call
// returns where the next field starts, and pszEnd bounds them all.
LPCTSTR CQorBIImageInfo::CreateIndirect(LPCTSTR pszText, LPCTSTR pszEnd) {
  LPCTSTR p = ParseValue(m_sDirectory, pszText, '|', pszEnd);
  p = ParseValue(m_sFileName, p, '|', pszEnd);
  p = ParseValue(m_sSeriesKey, p, '|', pszEnd);
  p = ParseValue(m_sLoadFlag, p, '|', pszEnd);
  p = ParseValue(m_sField5, p, '|', pszEnd);
  return ParseValue(m_saField6, p, '|', pszEnd);
}

CString& CQorBIImageInfo::GetLongFileName(CString& sPath) const {
  sPath.Format("%s\\%s", static_cast<LPCTSTR>(m_sDirectory), static_cast<LPCTSTR>(m_sFileName));
  return sPath;
}

CString& CQorBIImageInfoArray::Dump(CString& sText) {
  // Entries are written only while the error code is 0; otherwise the block holds just the code
  // and its description.
  if (m_nErrorCode == 0) return DumpBlock(sText, "", "");
  DumpBeginBlock(GetObjectName(), sText, "");
  DumpVariable("ERROR_CODE", m_nErrorCode, sText);
  DumpVariable("ERROR_DESCRIPTION", m_sErrorDescription, sText);
  return DumpEndBlock(GetObjectName(), sText, "");
}

LPCTSTR CQorBIImageInfoArray::CreateIndirect(LPCTSTR pszText) {
  if (!pszText) return nullptr;
  // The error is set before parsing, so a text with no matching block, or a block without fields,
  // leaves the list marked invalid. A null text returns earlier and changes nothing.
  m_nErrorCode = 1;
  m_sErrorDescription = "INVALID OBJECT";
  LPCTSTR pFields, pEnd;
  if (!Parse_FindBlock(GetObjectName(), pszText, pFields, pEnd)) return pszText;
  CString sName;
  if (!pFields) return ParseEndBlock(sName, pszText);
  // The preset error is withdrawn before the block's own error variables are read; doing it
  // afterwards would wipe out what they carry.
  m_nErrorCode = 0;
  m_sErrorDescription.Empty();
  LPCTSTR p = ParseVariable("ERROR_CODE", m_nErrorCode, pFields, ';', pEnd);
  p = ParseVariable("ERROR_DESCRIPTION", m_sErrorDescription, p, ';', pEnd);
  return ReadEntries(p, pEnd);
}

void CQorBIImageInfoArray::setDirectoryName(LPCTSTR pszDirectory) {
  // Reaches only the entries already in the list, so call it after reading them.
  for (int i = 0; i < GetSize(); ++i) GetAt(i)->m_sDirectory = pszDirectory;
}

namespace {

// Reads the tokens of an images.fix entry as the pattern
// "%d + %d %s %s %d %d %d %d %s %d %s" would. A word keeps at most
// kMaxWord characters; the rest of a longer word is passed over.
class CFixEntryScanner {
 public:
  static constexpr size_t kMaxWord = 255;

  // Keeps a bare pointer, so the text must end in a null character and outlive the scanner.
  explicit CFixEntryScanner(const char* p) : m_p(p) {}

  // Checks and skips a number without keeping its value. The position moves past sign and digits
  // only on success: "12abc" leaves "abc", while a lone "+" is left for Literal.
  bool Number() {
    SkipSpace();
    const char* q = m_p;
    if (*q == '+' || *q == '-') ++q;
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
    m_p = q;
    return true;
  }
  bool Literal(char c) {
    SkipSpace();
    if (*m_p != c) return false;
    ++m_p;
    return true;
  }
  bool Word(std::string& word) {
    SkipSpace();
    if (!*m_p) return false;
    const char* start = m_p;
    while (*m_p && !std::isspace(static_cast<unsigned char>(*m_p))) ++m_p;
    word.assign(start, std::min(static_cast<size_t>(m_p - start), kMaxWord));
    return true;
  }

 private:
  void SkipSpace() {
    while (std::isspace(static_cast<unsigned char>(*m_p))) ++m_p;
  }
  const char* m_p;
};

}  // namespace

LPCTSTR CQorBIImageInfoArray::CreateIndirectFromImagesFix(LPCTSTR pszText) {
  if (!pszText) return nullptr;
  // Works on a copy because separators and quotes are blanked out, which lets the scanner split on
  // white space alone.
  std::string copy(pszText);
  for (char& c : copy)
    if (c == '|' || c == '"') c = ' ';

  size_t pos = 0;
  for (;;) {
    size_t open = copy.find('[', pos);
    if (open == std::string::npos) break;
    CFixEntryScanner scan(copy.c_str() + open + 1);
    // A bracket not followed by a number ends the whole reading, not just this entry; records
    // added so far stay.
    if (!scan.Number()) break;
    // Tokens: number, "+", number, extension, base name, four numbers,
    // series key, number, word. A token the scan does not reach stays empty.
    std::string extension, baseName, seriesKey, last;
    (void)(scan.Literal('+') && scan.Number() && scan.Word(extension) && scan.Word(baseName) && scan.Number() &&
           scan.Number() && scan.Number() && scan.Number() && scan.Word(seriesKey) && scan.Number() && scan.Word(last));
    // "[1 + 2 dcm IM000001 3 4 5 6 K1 7 x" gives the file name "IM000001.dcm" and the series key
    // "K1". The extension comes before the base name in the text.
    auto* pImage = new CQorBIImageInfo;
    pImage->m_sFileName = CString(baseName + "." + extension);
    pImage->m_sSeriesKey = CString(seriesKey);
    Add(pImage);
    // Moves just past this bracket, not past the scanned tokens, so the next search finds the
    // following '['.
    pos = open + 1;
  }
  return pszText;
}
