/*
 * Builds, compares, cuts, edits, searches and formats byte text held in one std::string member.
 * Null pointer arguments mostly pass through Safe and count as empty text, while positions and
 * counts are clamped before they reach the standard library. The short forms delegate: Left and
 * Right go through Mid, Format through FormatV to AppendFormatV, and the relational operators to
 * Compare. Editing through GetBuffer needs a ReleaseBuffer call afterwards to settle the length
 * again. The one piece of shared state is the string-resource hook, which must be installed before
 * LoadString can find anything.
 */
#include "base/String.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Atomic, so the hook may be replaced on one thread while LoadString reads it on another.
std::atomic<qor::base::StringResourceHook> g_stringHook{nullptr};

// Bytes outside a-z pass through unchanged, including those of 0x80 and above, so multi-byte
// sequences are not altered by case mapping.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reduces the C library's results, of which only the sign is specified, to exactly -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }

const char* Safe(const char* psz) { return psz ? psz : ""; }

}  // namespace

namespace qor::base {
// Passing null removes the hook, after which LoadString answers FALSE for any id.
void SetStringResourceHook(StringResourceHook hook) { g_stringHook.store(hook); }
}  // namespace qor::base

// Takes exactly nLength bytes without looking for a terminator, so zero bytes inside are kept and
// the caller must guarantee that many readable bytes. A null pointer or a length of zero or less
// gives an empty text.
CString::CString(const char* pch, int nLength) {
  if (pch && nLength > 0) m_str.assign(pch, static_cast<size_t>(nLength));
}

CString::CString(char ch, int nRepeat) {
  if (nRepeat > 0) m_str.assign(static_cast<size_t>(nRepeat), ch);
}

CString& CString::operator=(const char* psz) {
  // The source may point into this text (s = s.GetString() + 2).
  m_str = std::string(Safe(psz));
  return *this;
}

CString& CString::operator=(char ch) {
  m_str.assign(1, ch);
  return *this;
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
CString operator+(const CString& a, const char* b) { return CString(a.m_str + Safe(b)); }
CString operator+(const char* a, const CString& b) { return CString(Safe(a) + b.m_str); }
CString operator+(const CString& a, char b) { return CString(a.m_str + b); }
CString operator+(char a, const CString& b) { return CString(std::string(1, a) + b.m_str); }

// Stops at the first zero byte on either side, so text stored behind an embedded zero does not
// influence the result.
int CString::Compare(const char* psz) const { return Sign(std::strcmp(m_str.c_str(), Safe(psz))); }

// Folds both sides to lower case and compares as unsigned bytes, so bytes from 0x80 up sort after
// ASCII. For "a" and "B" it compares 'a' with 'b' and answers -1.
int CString::CompareNoCase(const char* psz) const {
  const char* a = m_str.c_str();
  const char* b = Safe(psz);
  for (;; ++a, ++b) {
    const auto ca = static_cast<unsigned char>(AsciiLower(*a));
    const auto cb = static_cast<unsigned char>(AsciiLower(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CString::Collate(const char* psz) const { return Sign(std::strcoll(m_str.c_str(), Safe(psz))); }

// Lower-cases copies, leaving this text untouched, and then lets Collate order them by the current
// locale.
int CString::CollateNoCase(const char* psz) const {
  CString a(*this), b(psz);
  a.MakeLower();
  b.MakeLower();
  return a.Collate(b);
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

// The start is clamped first because the limit for the count depends on it. With "hello", Mid(3,
// 10) limits the count to 5 - 3 = 2 and gives "lo". A negative start becomes 0 without shortening
// the count, so Mid(-2, 3) gives "hel".
CString CString::Mid(int nFirst, int nCount) const {
  const int len = GetLength();
  nFirst = std::clamp(nFirst, 0, len);
  nCount = std::clamp(nCount, 0, len - nFirst);
  return CString(m_str.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

CString CString::Left(int nCount) const { return Mid(0, nCount); }

CString CString::Right(int nCount) const {
  // Clamping before the subtraction keeps the start index between 0 and the length.
  nCount = std::clamp(nCount, 0, GetLength());
  return Mid(GetLength() - nCount, nCount);
}

CString CString::SpanIncluding(const char* pszCharSet) const {
  const size_t n = std::strspn(m_str.c_str(), Safe(pszCharSet));
  return CString(m_str.substr(0, n));
}

// A null or empty set stops nothing, so the result is the text up to its first zero byte;
// SpanIncluding gives an empty text in that case.
CString CString::SpanExcluding(const char* pszCharSet) const {
  const size_t n = std::strcspn(m_str.c_str(), Safe(pszCharSet));
  return CString(m_str.substr(0, n));
}

// Call repeatedly with the same iStart, beginning at 0, until it becomes -1. For "a,,b" with ","
// the first call gives "a" and sets iStart to 2; the second skips the comma at 2, gives "b" and
// sets 4, the length; the third sets -1. An empty result with iStart at -1 marks the end.
CString CString::Tokenize(const char* pszTokens, int& iStart) const {
  if (iStart < 0 || iStart >= GetLength()) {
    iStart = -1;
    return CString();
  }
  const std::string_view delims(Safe(pszTokens));
  size_t begin = static_cast<size_t>(iStart);
  if (!delims.empty()) {
    begin = m_str.find_first_not_of(delims, begin);
    // Only delimiters remained, so trailing ones produce no empty token.
    if (begin == std::string::npos) {
      iStart = -1;
      return CString();
    }
  }
  // Without delimiters the whole remainder is a single token.
  size_t end = delims.empty() ? m_str.size() : m_str.find_first_of(delims, begin);
  if (end == std::string::npos) end = m_str.size();
  // The next search starts after the delimiter that ended this token.
  iStart = static_cast<int>(end == m_str.size() ? end : end + 1);
  return CString(m_str.substr(begin, end - begin));
}

CString& CString::MakeUpper() {
  std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiUpper);
  return *this;
}

CString& CString::MakeLower() {
  std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiLower);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_str.begin(), m_str.end());
  return *this;
}

// The right end goes first, so the erase at the front has fewer characters to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char chTarget) { return TrimRight(chTarget).TrimLeft(chTarget); }
CString& CString::Trim(const char* pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

CString& CString::TrimLeft() {
  const auto it = std::find_if_not(m_str.begin(), m_str.end(), IsSpace);
  m_str.erase(m_str.begin(), it);
  return *this;
}

CString& CString::TrimLeft(char chTarget) {
  const size_t n = m_str.find_first_not_of(chTarget);
  // When the text consists only of chTarget, n is npos and the erase empties it.
  m_str.erase(0, n);
  return *this;
}

CString& CString::TrimLeft(const char* pszTargets) {
  const std::string_view set(Safe(pszTargets));
  if (set.empty()) return *this;
  m_str.erase(0, m_str.find_first_not_of(set));
  return *this;
}

CString& CString::TrimRight() {
  while (!m_str.empty() && IsSpace(m_str.back())) m_str.pop_back();
  return *this;
}

CString& CString::TrimRight(char chTarget) {
  while (!m_str.empty() && m_str.back() == chTarget) m_str.pop_back();
  return *this;
}

CString& CString::TrimRight(const char* pszTargets) {
  const std::string_view set(Safe(pszTargets));
  if (set.empty()) return *this;
  const size_t last = m_str.find_last_not_of(set);
  // last is the final character to keep, hence the + 1; npos means none is kept and the text is
  // cleared from 0.
  m_str.erase(last == std::string::npos ? 0 : last + 1);
  return *this;
}

int CString::Replace(char chOld, char chNew) {
  int count = 0;
  for (char& c : m_str) {
    if (c == chOld) {
      c = chNew;
      ++count;
    }
  }
  return count;
}

// Matches are taken left to right without overlap, and inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba" and answers 1. The result is built aside, so both
// arguments may point into this text. An empty pszOld changes nothing, which also keeps the loop
// from matching forever without advancing.
int CString::Replace(const char* pszOld, const char* pszNew) {
  const std::string_view from(Safe(pszOld));
  if (from.empty()) return 0;
  const std::string_view to(Safe(pszNew));
  std::string out;
  int count = 0;
  size_t pos = 0;
  for (size_t hit; (hit = m_str.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(m_str, pos, hit - pos);
    out.append(to);
    ++count;
  }
  if (count) {
    out.append(m_str, pos);
    m_str = std::move(out);
  }
  return count;
}

int CString::Remove(char chRemove) {
  // std::remove only moves the kept characters forward; the distance from its result to the end is
  // the number dropped, and must be taken before the erase invalidates the iterators.
  const auto it = std::remove(m_str.begin(), m_str.end(), chRemove);
  const int count = static_cast<int>(m_str.end() - it);
  m_str.erase(it, m_str.end());
  return count;
}

int CString::Insert(int nIndex, char ch) {
  nIndex = std::clamp(nIndex, 0, GetLength());
  m_str.insert(static_cast<size_t>(nIndex), 1, ch);
  return GetLength();
}

int CString::Insert(int nIndex, const char* psz) {
  nIndex = std::clamp(nIndex, 0, GetLength());
  m_str.insert(static_cast<size_t>(nIndex), std::string(Safe(psz)));
  return GetLength();
}

// A negative index becomes 0 with the count unchanged. Answers the resulting length, also when
// nothing was deleted.
int CString::Delete(int nIndex, int nCount) {
  nIndex = std::max(nIndex, 0);
  if (nIndex < GetLength() && nCount > 0) {
    nCount = std::min(nCount, GetLength() - nIndex);
    m_str.erase(static_cast<size_t>(nIndex), static_cast<size_t>(nCount));
  }
  return GetLength();
}

int CString::Find(char ch, int nStart) const {
  if (nStart < 0) nStart = 0;
  if (nStart >= GetLength()) return -1;
  const size_t pos = m_str.find(ch, static_cast<size_t>(nStart));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* pszSub, int nStart) const {
  if (nStart < 0) nStart = 0;
  // Unlike the single-character search, a start equal to the length is accepted, because an empty
  // or null pszSub matches there and yields nStart.
  if (nStart > GetLength()) return -1;
  const size_t pos = m_str.find(Safe(pszSub), static_cast<size_t>(nStart));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const {
  const size_t pos = m_str.rfind(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* pszCharSet) const {
  const std::string_view set(Safe(pszCharSet));
  if (set.empty()) return -1;
  const size_t pos = m_str.find_first_of(set);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

void CString::Format(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
}

void CString::FormatV(const char* pszFormat, va_list args) {
  // Arguments may point into this text, so build the result aside.
  CString out;
  // A null format appends nothing, so the text ends up empty.
  out.AppendFormatV(pszFormat, args);
  m_str = std::move(out.m_str);
}

void CString::AppendFormat(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AppendFormatV(pszFormat, args);
  va_end(args);
}

// Formats twice: the first pass only measures, the second writes. The measuring pass uses up its
// argument list, so it works on a copy. For "%d" with 42, n is 2, the piece gets 3 bytes for the
// terminator and is then cut back to 2. The text stays as it was when formatting fails or yields
// nothing.
void CString::AppendFormatV(const char* pszFormat, va_list args) {
  if (!pszFormat) return;
  va_list probe;
  va_copy(probe, args);
  const int n = std::vsnprintf(nullptr, 0, pszFormat, probe);
  va_end(probe);
  if (n <= 0) return;
  std::string piece(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(piece.data(), piece.size(), pszFormat, args);
  piece.resize(static_cast<size_t>(n));
  m_str += piece;
}

// Growing changes GetLength at once: GetBuffer(10) on "abc" reports 10 until ReleaseBuffer is
// called. The pointer belongs to this text and may dangle after a later change of its size.
char* CString::GetBuffer(int nMinBufLength) {
  if (nMinBufLength > GetLength()) m_str.resize(static_cast<size_t>(nMinBufLength), '\0');
  return m_str.data();
}

char* CString::GetBufferSetLength(int nNewLength) {
  m_str.resize(static_cast<size_t>(std::max(nNewLength, 0)), '\0');
  return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
  if (nNewLength < 0) nNewLength = static_cast<int>(strnlen(m_str.c_str(), m_str.size()));
  // Can only shorten; a length beyond the current one is reduced to it.
  m_str.resize(static_cast<size_t>(std::min(nNewLength, GetLength())));
}

BOOL CString::LoadString(UINT nID) {
  // Emptied first, so both failure exits leave an empty text.
  Empty();
  const auto hook = g_stringHook.load();
  if (!hook) return FALSE;
  // The hook fills a local, so whatever it wrote before answering false is discarded.
  CString text;
  if (!hook(nID, text)) return FALSE;
  *this = std::move(text);
  return TRUE;
}

// Compares full lengths, including bytes after an embedded zero; the overloads taking a plain
// pointer stop at the first zero.
bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
// The operands are swapped for Compare, so the test is mirrored: a < b holds when b compares
// greater than a.
bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const CString& b) { return b.Compare(a) < 0; }
bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const CString& b) { return b.Compare(a) >= 0; }
bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const CString& b) { return b.Compare(a) <= 0; }
