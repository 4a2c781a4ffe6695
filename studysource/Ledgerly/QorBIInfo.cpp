/*
 * Turns typed values into record text and back. Writing picks a text form for the value and
 * appends it as a named line or a positional value. Reading first locates the value's slice in the
 * caller's text, then converts that slice, and returns the position from which the next read can
 * go on. Nothing is kept between calls: for positional values the caller's order of reads alone
 * decides which value is which. Parse_FindBlock supplies the bounds that keep named lookups inside
 * one block.
 */
#include "Ledgerly/QorBIInfo.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Ledgerly/RecordText.h"

namespace ledgerly {

// Returns 1 to 12, or 0 for a word that is no month. Case is ignored, and prefixes other than the
// three-letter one are refused: "MAR" gives 3, "Marc" gives 0.
int EnglishMonth(std::string_view word) {
  static const char* const kNames[12] = {"january", "february", "march",     "april",   "may",      "june",
                                         "july",    "august",   "september", "october", "november", "december"};
  if (word.size() < 3) return 0;
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 12; ++i) {
    std::string_view name(kNames[i]);
    // The three-letter abbreviation or the whole name (also "Sept").
    if (lower.size() <= name.size() && name.substr(0, lower.size()) == lower &&
        (lower.size() == 3 || lower.size() == name.size() || (i == 8 && lower == "sept")))
      return i + 1;
  }
  return 0;
}

int LeadingInt(const char* p, const char* pEnd) {
  if (!p) return 0;
  // strtoll knows no end bound, so the slice is copied to get a terminating zero at pEnd.
  std::string digits = pEnd ? std::string(p, static_cast<size_t>(pEnd - p)) : std::string(p);
  errno = 0;
  long long v = std::strtoll(digits.c_str(), nullptr, 10);
  // Values outside the int range are clamped instead of wrapped: "3000000000" gives 2147483647.
  // Text without leading digits gives 0, and "12abc" gives 12.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace ledgerly

using ledgerly::FindChar;
using ledgerly::FindIn;

namespace {

// A blank is deliberately not in this set, so blanks at the start of a positional value or list
// element stay part of it.
bool IsLineSpace(char c) { return c == '\t' || c == '\r' || c == '\n'; }

// Locates a named field's value: [pValue, pTerm) and the position after the
// terminator. False when the name, "=" or terminator is missing.
bool LocateVariable(LPCTSTR pszName, LPCTSTR pszText, char cTerminator, LPCTSTR pszEnd, std::string_view equals,
                    LPCTSTR& pValue, LPCTSTR& pTerm) {
  if (!pszText || !pszName || !*pszName) return false;
  // This is a plain substring search, so the first place where the name's letters occur wins, even
  // inside a longer field name.
  LPCTSTR pName = FindIn(pszText, pszEnd, pszName);
  if (!pName) return false;
  LPCTSTR pEq = FindIn(pName + std::strlen(pszName), pszEnd, equals);
  if (!pEq) return false;
  pValue = pEq + equals.size();
  // The quoted form searches for " = ", which already covers the blank, so only the plain form
  // skips one here.
  if (equals == "=" && *pValue == ' ') ++pValue;
  pTerm = FindChar(pValue, pszEnd, cTerminator);
  return pTerm != nullptr;
}

// Splits a list value: each element runs to the next ","; an element not
// followed by "," is not read. Calls add(element) for each.
template <class Add>
void SplitList(LPCTSTR p, LPCTSTR pEnd, Add add) {
  // Line breaks and tabs before an element are dropped, so a list may be wrapped over lines:
  // "A,\r\nB," gives "A" and "B", while "A,B" gives only "A".
  while (p < pEnd) {
    while (p < pEnd && IsLineSpace(*p)) ++p;
    LPCTSTR pComma = FindChar(p, pEnd, ',');
    if (!pComma) break;
    add(CString(p, static_cast<int>(pComma - p)));
    p = pComma + 1;
  }
}

// Adds to what the array already holds. Empty elements are dropped: "A,,B," adds two texts.
void AppendTextList(CStringArray& sa, LPCTSTR p, LPCTSTR pEnd) {
  SplitList(p, pEnd, [&](const CString& s) {
    if (!s.IsEmpty()) sa.Add(s);
  });
}

// Unlike the text list, an empty element is kept, as 0, so later numbers hold their index: "1,,3,"
// adds 1, 0 and 3.
void AppendIntList(CQorBIIntArray& an, LPCTSTR p, LPCTSTR pEnd) {
  SplitList(p, pEnd, [&](const CString& s) { an.Add(ledgerly::LeadingInt(s, nullptr)); });
}

// The comma after the last element is required, because SplitList reads an element only when a
// comma follows it.
CString ListText(const CStringArray& sa) {
  CString s;
  for (INT_PTR i = 0; i < sa.GetSize(); ++i) {
    s += sa.GetAt(i);
    s += ',';
  }
  return s;
}

CString ListText(const CQorBIIntArray& an) {
  CString s;
  for (INT_PTR i = 0; i < an.GetSize(); ++i) s.AppendFormat("%d,", an.GetAt(i));
  return s;
}

// A date that is not valid gives an empty text, and a null format means date with time.
CString DateText(const COleDateTime& dt, LPCTSTR pszFormat) {
  if (dt.GetStatus() != COleDateTime::valid) return CString();
  return dt.Format(pszFormat ? pszFormat : QORBI_DATETIME_FORMAT);
}

// Writes the line unconditionally; leaving out empty values is decided by the DumpVariable
// overloads before they call this.
CString& AppendNamed(LPCTSTR pszName, const CString& sValue, CString& sText) {
  sText += pszName;
  sText += '=';
  sText += sValue;
  sText += ";\r\n";
  return sText;
}

CString& AppendPositional(const CString& sValue, CString& sText) {
  sText += sValue;
  sText += '|';
  return sText;
}

// Positional value [pValue, pSep) after skipping tab, CR and LF.
bool LocateValue(LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd, LPCTSTR& pValue, LPCTSTR& pSep) {
  // No name is searched here: the value starts at the given position, so "\r\n12|" yields "12".
  // Both outputs are usable only when the result is true.
  if (!pszText) return false;
  LPCTSTR p = pszText;
  while ((!pszEnd || p < pszEnd) && IsLineSpace(*p)) ++p;
  pSep = FindChar(p, pszEnd, cSeparator);
  if (!pSep) return false;
  pValue = p;
  return true;
}

}  // namespace

// ---- writing -------------------------------------------------------------

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, const CString& sValue, CString& sText) {
  // Leaving the line out loses nothing, since reading a missing field also gives an empty text.
  if (sValue.IsEmpty()) return sText;
  return AppendNamed(pszName, sValue, sText);
}

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, LPCTSTR pszValue, CString& sText) {
  return DumpVariable(pszName, CString(pszValue), sText);
}

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, int nValue, CString& sText) {
  CString s;
  s.Format("%d", nValue);
  // Goes straight to AppendNamed, so zero is written as "Name=0;" and not left out.
  return AppendNamed(pszName, s, sText);
}

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, char cValue, CString& sText) {
  if (cValue == '\0') return sText;
  return AppendNamed(pszName, CString(cValue), sText);
}

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, const COleDateTime& dtValue, CString& sText, LPCTSTR pszFormat) {
  if (dtValue.GetStatus() != COleDateTime::valid) return sText;
  return AppendNamed(pszName, DateText(dtValue, pszFormat), sText);
}

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, const CStringArray& saValue, CString& sText) {
  // The test is on the number of elements, not on their text.
  if (saValue.GetSize() == 0) return sText;
  return AppendNamed(pszName, ListText(saValue), sText);
}

CString& CQorBIInfo::DumpVariable(LPCTSTR pszName, const CQorBIIntArray& anValue, CString& sText) {
  if (anValue.GetSize() == 0) return sText;
  return AppendNamed(pszName, ListText(anValue), sText);
}

CString& CQorBIInfo::DumpValue(const CString& sValue, CString& sText) { return AppendPositional(sValue, sText); }

CString& CQorBIInfo::DumpValue(LPCTSTR pszValue, CString& sText) { return AppendPositional(CString(pszValue), sText); }

CString& CQorBIInfo::DumpValue(int nValue, CString& sText) {
  sText.AppendFormat("%d|", nValue);
  return sText;
}

CString& CQorBIInfo::DumpValue(char cValue, CString& sText) {
  // A zero character cannot stand in the text: it is written as an empty value.
  return AppendPositional(cValue ? CString(cValue) : CString(), sText);
}

CString& CQorBIInfo::DumpValue(const COleDateTime& dtValue, CString& sText, LPCTSTR pszFormat) {
  // An invalid date still writes its "|", because a dropped separator would shift the values after
  // it by one place.
  return AppendPositional(DateText(dtValue, pszFormat), sText);
}

CString& CQorBIInfo::DumpValue(const CStringArray& saValue, CString& sText) {
  return AppendPositional(ListText(saValue), sText);
}

CString& CQorBIInfo::DumpValue(const CQorBIIntArray& anValue, CString& sText) {
  return AppendPositional(ListText(anValue), sText);
}

// ---- reading -------------------------------------------------------------

LPCTSTR CQorBIInfo::ParseVariable(LPCTSTR pszName, CString& sValue, LPCTSTR pszText, char cTerminator, LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pTerm;
  if (!LocateVariable(pszName, pszText, cTerminator, pszEnd, "=", pValue, pTerm)) {
    // Clears what the caller's string held, so a reused record does not keep a value from an
    // earlier text.
    sValue.Empty();
    return pszText;
  }
  sValue = CString(pValue, static_cast<int>(pTerm - pValue));
  // A found field moves the position by at least one character, even with an empty value, so
  // getting pszText back means the field is missing.
  return pTerm + 1;
}

LPCTSTR CQorBIInfo::ParseVariable(LPCTSTR pszName, int& nValue, LPCTSTR pszText, char cTerminator, LPCTSTR pszEnd) {
  CString s;
  LPCTSTR p = ParseVariable(pszName, s, pszText, cTerminator, pszEnd);
  // p is null only for a null text, and then nValue keeps its value. A missing field leaves s
  // empty and so sets 0.
  if (p) nValue = ledgerly::LeadingInt(s, nullptr);
  return p;
}

LPCTSTR CQorBIInfo::ParseVariable(LPCTSTR pszName, char& cValue, LPCTSTR pszText, char cTerminator, LPCTSTR pszEnd) {
  CString s;
  LPCTSTR p = ParseVariable(pszName, s, pszText, cTerminator, pszEnd);
  // Only the first character counts. A missing or empty field leaves cValue as it was, so the
  // caller's default survives.
  if (!s.IsEmpty()) cValue = s.GetAt(0);
  return p;
}

LPCTSTR CQorBIInfo::ParseVariable(LPCTSTR pszName, COleDateTime& dtValue, LPCTSTR pszText, char cTerminator,
                                  LPCTSTR pszEnd) {
  CString s;
  LPCTSTR p = ParseVariable(pszName, s, pszText, cTerminator, pszEnd);
  if (p) dtValue = ParseDateText(s);
  return p;
}

LPCTSTR CQorBIInfo::ParseVariable(LPCTSTR pszName, CStringArray& saValue, LPCTSTR pszText, char cTerminator,
                                  LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pTerm;
  if (!LocateVariable(pszName, pszText, cTerminator, pszEnd, "=", pValue, pTerm)) return pszText;
  // The elements are appended, so a caller that reuses a list must empty it first or the old
  // entries remain.
  AppendTextList(saValue, pValue, pTerm);
  return pTerm + 1;
}

LPCTSTR CQorBIInfo::ParseVariable(LPCTSTR pszName, CQorBIIntArray& anValue, LPCTSTR pszText, char cTerminator,
                                  LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pTerm;
  if (!LocateVariable(pszName, pszText, cTerminator, pszEnd, "=", pValue, pTerm)) return pszText;
  AppendIntList(anValue, pValue, pTerm);
  return pTerm + 1;
}

LPCTSTR CQorBIInfo::ParseValue(CString& sValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pSep;
  if (!LocateValue(pszText, cSeparator, pszEnd, pValue, pSep)) {
    // The position does not move either, so in an entry that is cut short the reads that follow
    // with the same separator and bound also find nothing.
    sValue.Empty();
    return pszText;
  }
  sValue = CString(pValue, static_cast<int>(pSep - pValue));
  // An empty value still consumes its separator: "|x|" gives an empty text and then "x".
  return pSep + 1;
}

LPCTSTR CQorBIInfo::ParseValue(int& nValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd) {
  CString s;
  LPCTSTR p = ParseValue(s, pszText, cSeparator, pszEnd);
  if (p) nValue = ledgerly::LeadingInt(s, nullptr);
  return p;
}

LPCTSTR CQorBIInfo::ParseValue(COleDateTime& dtValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd) {
  CString s;
  LPCTSTR p = ParseValue(s, pszText, cSeparator, pszEnd);
  if (p) dtValue = ParseDateText(s);
  return p;
}

LPCTSTR CQorBIInfo::ParseValue(CStringArray& saValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pSep;
  if (!LocateValue(pszText, cSeparator, pszEnd, pValue, pSep)) return pszText;
  AppendTextList(saValue, pValue, pSep);
  return pSep + 1;
}

LPCTSTR CQorBIInfo::ParseValue(CQorBIIntArray& anValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pSep;
  if (!LocateValue(pszText, cSeparator, pszEnd, pValue, pSep)) return pszText;
  AppendIntList(anValue, pValue, pSep);
  return pSep + 1;
}

LPCTSTR CQorBIInfo::ParseQuotedVariable(LPCTSTR pszName, CString& sValue, LPCTSTR pszText, char cTerminator,
                                        LPCTSTR pszEnd) {
  if (!pszText) return nullptr;
  LPCTSTR pValue, pTerm;
  if (!LocateVariable(pszName, pszText, cTerminator, pszEnd, " = ", pValue, pTerm)) {
    sValue.Empty();
    return pszText;
  }
  LPCTSTR pStop = pTerm;
  // The two quotes are removed independently. For a value that is a single quote, the first step
  // brings pValue up to pStop and the second test then fails, so the length is 0 and not negative.
  if (pValue < pStop && *pValue == '"') ++pValue;
  if (pStop > pValue && pStop[-1] == '"') --pStop;
  sValue = CString(pValue, static_cast<int>(pStop - pValue));
  return pTerm + 1;
}

// ---- dates ---------------------------------------------------------------

namespace {

// Reads forward through a zero-terminated text. The terminating zero matches none of the tests, so
// the cursor stops there. A failed read does not move it back.
struct TextCursor {
  const char* p;
  void SkipBlanks() {
    while (*p == ' ' || *p == '\t') ++p;
  }
  bool Number(int& n, int maxDigits) {
    const char* start = p;
    n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && p - start < maxDigits) n = n * 10 + (*p++ - '0');
    // Fails when a digit is left over: "12345" with at most 4 digits is refused instead of being
    // read as 1234. The small limits also keep n from overflowing.
    return p != start && !std::isdigit(static_cast<unsigned char>(*p));
  }
  bool Word(std::string& w) {
    const char* start = p;
    while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
    w.assign(start, static_cast<size_t>(p - start));
    return !w.empty();
  }
  bool Char(char c) {
    if (*p != c) return false;
    ++p;
    return true;
  }
};

// "YYYY Mon DD" with an optional " HH:MM" or " HH:MM:SS"; true when the
// whole text (but trailing blanks) is read.
bool ParseRecordDate(const char* psz, COleDateTime& dt) {
  TextCursor c{psz};
  int y, d, h = 0, mi = 0, s = 0;
  std::string month;
  c.SkipBlanks();
  if (!c.Number(y, 4)) return false;
  c.SkipBlanks();
  if (!c.Word(month)) return false;
  int m = ledgerly::EnglishMonth(month);
  if (m == 0) return false;
  c.SkipBlanks();
  if (!c.Number(d, 2)) return false;
  c.SkipBlanks();
  // Without a time part the hour, minute and second stay 0, which means midnight.
  if (*c.p) {
    if (!c.Number(h, 2) || !c.Char(':') || !c.Number(mi, 2)) return false;
    // Seconds are optional, but a second colon demands them: "14:30" and "14:30:05" are read,
    // "14:30:" is refused.
    if (c.Char(':') && !c.Number(s, 2)) return false;
    c.SkipBlanks();
    if (*c.p) return false;
  }
  // The parts have only been checked for their form so far; SetDateTime refuses impossible ones
  // such as day 30 of February, and 0 is its success result.
  return dt.SetDateTime(y, m, d, h, mi, s) == 0;
}

}  // namespace

COleDateTime CQorBIInfo::ParseDateText(const CString& sValue) {
  COleDateTime dt;
  if (!sValue.IsEmpty()) {
    // The record's own form is tried first, so its English month names are read the same way under
    // any locale.
    if (ParseRecordDate(sValue, dt)) return dt;
    if (dt.ParseDateTime(sValue) && dt.GetStatus() == COleDateTime::valid) return dt;
  }
  // Needed because an empty text skips both attempts, which would leave dt with its initial
  // status.
  dt.SetStatus(COleDateTime::invalid);
  return dt;
}

BOOL CQorBIInfo::Parse_FindBlock(LPCTSTR pszName, LPCTSTR pszText, LPCTSTR& pszFields, LPCTSTR& pszEnd) {
  // Both outputs are cleared first, so they are null whenever FALSE is returned.
  pszFields = nullptr;
  pszEnd = nullptr;
  LPCTSTR pBegin = Parse_FindBeginBlockTag(pszName, pszText);
  LPCTSTR pEnd = Parse_FindEndBlockTag(pszName, pszText);
  if (!pBegin || !pEnd || pEnd <= pBegin) return FALSE;
  CString sName;
  LPCTSTR pFields = ParseBeginBlock(sName, pBegin);
  // ParseBeginBlock returns the position it was given when the line lacks CR LF. Since pBegin is
  // the tag itself, an equal result means an unreadable line. TRUE can therefore come with a null
  // pszFields, which callers must test before reading fields.
  pszFields = (pFields == pBegin) ? nullptr : pFields;
  pszEnd = pEnd;
  // The end tag may lie inside the begin line only when the text is broken
  // ("BEGIN_X END_X" on one line): no field can be read then.
  if (pszFields && pszFields > pszEnd) pszFields = nullptr;
  return TRUE;
}
