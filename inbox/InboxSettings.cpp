/*
 * Converts the study list's column layout to settings text and back, and moves that text to and
 * from disc. On the way in, ReadSettingsFile folds CR LF to LF and CInboxColumnTable::Build parses
 * the column lines into slots, falling back to the built-in columns when parsing fails. On the way
 * out, FormatSettingsText makes the text and WriteSettingsFile expands its line feeds before
 * replacing the file. The Quick Start mark travels in the same text but is found by a plain
 * search, apart from the column parser.
 */
#include "InboxSettings.h"

#include "kernel/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace qor::inbox {
namespace {

struct DefaultColumn {
  const char* pszTitle;
  int nChars;
};

// Position is the slot index, so inserting an entry shifts the later columns. Widths are in
// characters; a zero width still creates the column.
const DefaultColumn kDefaultColumns[] = {
    {"Id", 0},          {"Reporting", 0},   {"Reports", 3},     {"Patient Name", 18},
    {"Patient ID", 10}, {"Date", 17},       {"Description", 20}, {"Status", 11},
    {"Accession", 11},  {"Modality", 9},    {"Procedures", 20}, {"Images", 8},
    {"Series", 8},      {"Facility", 0},    {"Source", 0},      {"Location", 0},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A decimal number with an optional sign after any blanks, as "%d" reads it.
bool ReadNumber(const char*& p, const char* pEnd, int& nValue) {
  while (p < pEnd && IsBlank(*p)) ++p;
  const char* pStart = p;
  bool bNegative = false;
  if (p < pEnd && (*p == '+' || *p == '-')) bNegative = *p++ == '-';
  const char* pDigits = p;
  long long nRead = 0;
  while (p < pEnd && std::isdigit(static_cast<unsigned char>(*p))) {
    // Past this bound digits are consumed but not added, so a long number cannot overflow and
    // still lands in the clamp below.
    if (nRead < 1000000000000LL) nRead = nRead * 10 + (*p - '0');
    ++p;
  }
  if (p == pDigits) {
    p = pStart;
    return false;
  }
  if (bNegative) nRead = -nRead;
  // Clamps to the int range: 3000000000 becomes 2147483647.
  nValue = nRead > 0x7fffffff ? 0x7fffffff : nRead < -0x7fffffffLL - 1 ? int(-0x7fffffffLL - 1) : int(nRead);
  return true;
}

// Any run of blanks, then at least one blank or quote, then more of them:
// what ' %*[ "] ' matches.
bool SkipBlanksAndQuotes(const char*& p, const char* pEnd) {
  while (p < pEnd && IsBlank(*p)) ++p;
  // The loop above has taken all blanks, so in effect a quote must stand here: a line with an
  // unquoted title is refused.
  if (p == pEnd || (*p != ' ' && *p != '"')) return false;
  while (p < pEnd && (*p == ' ' || *p == '"' || IsBlank(*p))) ++p;
  return true;
}

// One column line (up to pEnd, its line feed): index, blanks and quotes,
// title up to the next quote (at most the longest title), blanks and
// quotes, width.
bool ParseColumnLine(const char* p, const char* pEnd, InboxColumn& column) {
  if (!ReadNumber(p, pEnd, column.nIndex)) return false;
  if (!SkipBlanksAndQuotes(p, pEnd)) return false;
  const char* pTitle = p;
  while (p < pEnd && *p != '"' && size_t(p - pTitle) < CInboxColumnTable::kMaxTitle) ++p;
  if (p == pTitle) return false;
  column.strTitle.assign(pTitle, p);
  // A title cut at the limit is normally followed by more title text instead of a quote, so the
  // line is refused, not shortened.
  if (!SkipBlanksAndQuotes(p, pEnd)) return false;
  // Whatever follows the width, such as the blank and carriage return of a saved line, is ignored.
  return ReadNumber(p, pEnd, column.nWidth);
}

}  // namespace

void CInboxColumnTable::Clear() {
  for (auto& slot : m_slots) slot.reset();
}

void CInboxColumnTable::SetDefaults() {
  Clear();
  int nIndex = 0;
  for (const DefaultColumn& column : kDefaultColumns) {
    // With an average width of 10, "Patient Name" gets 18 * 10 = 180.
    m_slots[size_t(nIndex)] =
        std::make_unique<InboxColumn>(InboxColumn{nIndex, column.pszTitle, column.nChars * m_nAveCharWidth});
    ++nIndex;
  }
}

bool CInboxColumnTable::Read(const char* pszSettings) {
  if (!pszSettings) return false;
  const char* pLine = pszSettings;
  // Points at the terminating zero, the end of the text.
  const char* pText = pszSettings + std::strlen(pszSettings);
  int nRead = 0;
  while (pLine < pText) {
    // A blank line (nothing before its line feed but a carriage return, or
    // nothing at all in a file whose lines end in LF alone) ends the columns.
    if (pLine[0] == '\n' || (pLine[0] == '\r' && pLine + 1 < pText && pLine[1] == '\n')) break;
    const char* pFeed = static_cast<const char*>(std::memchr(pLine, '\n', size_t(pText - pLine)));
    const char* pEnd = pFeed ? pFeed : pText;
    InboxColumn column;
    // Lines already stored stay in their slots on failure; Build clears them through SetDefaults.
    if (!ParseColumnLine(pLine, pEnd, column) || column.nIndex < 0 || column.nIndex >= kSlots) return false;
    m_slots[size_t(column.nIndex)] = std::make_unique<InboxColumn>(std::move(column));
    ++nRead;
    if (!pFeed) break;
    pLine = pFeed + 1;
  }
  // A text that begins with a blank line has no columns and so leads to the defaults.
  return nRead > 0;
}

void CInboxColumnTable::Build(const char* pszSettings) {
  // Read fills only the slots it meets, so columns of an earlier build must go first.
  Clear();
  if (!Read(pszSettings)) SetDefaults();
}

const InboxColumn* CInboxColumnTable::Slot(int nIndex) const {
  return nIndex >= 0 && nIndex < kSlots ? m_slots[size_t(nIndex)].get() : nullptr;
}

int CInboxColumnTable::Count() const {
  int nCount = 0;
  for (const auto& slot : m_slots) nCount += slot ? 1 : 0;
  return nCount;
}

std::string FormatSettingsText(const std::vector<SavedColumn>& columns, bool bSuppressQuickStart) {
  std::string strText;
  int nIndex = 0;
  for (const SavedColumn& column : columns) {
    // The index is the position in the vector, giving lines such as 3 "Patient Name" 180.
    strText += std::to_string(nIndex++) + " \"" + column.strTitle + "\" " + std::to_string(column.nWidth) + " \r\n";
  }
  // The leading blank line is what stops Read before it reaches the mark.
  if (bSuppressQuickStart) strText += "\r\n\r\nQuickHelp=0\r\n";
  return strText;
}

std::string TextModeBytes(const std::string& strText) {
  std::string strBytes;
  strBytes.reserve(strText.size() + strText.size() / 8);
  for (char c : strText) {
    if (c == '\n') strBytes += '\r';
    strBytes += c;
  }
  return strBytes;
}

std::string TextModeText(const std::string& strBytes) {
  std::string strText;
  strText.reserve(strBytes.size());
  for (size_t i = 0; i < strBytes.size(); ++i) {
    // Drops only a CR directly before LF: CR CR LF becomes CR LF, and a lone CR stays.
    if (strBytes[i] == '\r' && i + 1 < strBytes.size() && strBytes[i + 1] == '\n') continue;
    strText += strBytes[i];
  }
  return strText;
}

bool WriteSettingsFile(const std::string& strFolder, const std::string& strText) {
  // Refusing empty text leaves an existing file untouched.
  if (strFolder.empty() || strText.empty()) return false;
  return qor::kernel::ReplaceFileContents(strFolder + "/" + kSettingsFileName, TextModeBytes(strText)) == 0;
}

std::optional<std::string> ReadSettingsFile(const std::string& strFolder) {
  if (strFolder.empty()) return std::nullopt;
  const std::string strPath = strFolder + "/" + kSettingsFileName;
  // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test then
  // rejects.
  const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string strBytes;
  struct stat info {};
  bool bGood = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxSettingsFile;
  if (bGood) {
    char buffer[4096];
    for (;;) {
      const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
      if (nRead < 0) bGood = false;
      if (nRead <= 0) break;
      strBytes.append(buffer, size_t(nRead));
      // Checked again while reading, because the file may grow after fstat.
      if (strBytes.size() > kMaxSettingsFile) {
        bGood = false;
        break;
      }
    }
  }
  ::close(fd);
  // A zero byte would end the text early once it is handled as a C string.
  if (!bGood || strBytes.find('\0') != std::string::npos) return std::nullopt;
  return TextModeText(strBytes);
}

bool SuppressesQuickStart(const std::string& strText) { return strText.find("QuickHelp=0") != std::string::npos; }

}  // namespace qor::inbox
