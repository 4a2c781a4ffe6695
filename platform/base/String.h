// CString: the 8-bit text class with value semantics used throughout the
// system. Positions and lengths are ints; out-of-range positions are clamped
// the way callers expect (Mid past the end gives an empty text, Find from past
// the end finds nothing). Case mapping is ASCII only, so results never depend
// on the process locale.
#pragma once

#include <concepts>
#include <cstdarg>
#include <string>
#include <string_view>

#include "base/Types.h"

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(const char* psz) : m_str(psz ? psz : "") {}  // NOLINT: implicit as in the framework
  CString(const char* pch, int nLength);
  CString(char ch, int nRepeat = 1);
  explicit CString(std::string s) : m_str(std::move(s)) {}
  explicit CString(std::string_view s) : m_str(s) {}

  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* psz);
  CString& operator=(char ch);

  // Length and access.
  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  char GetAt(int nIndex) const { return m_str[static_cast<size_t>(nIndex)]; }
  void SetAt(int nIndex, char ch) { m_str[static_cast<size_t>(nIndex)] = ch; }
  template <std::integral I>
  char operator[](I nIndex) const {
    return m_str[static_cast<size_t>(nIndex)];
  }
  operator LPCTSTR() const { return m_str.c_str(); }  // NOLINT: implicit as in the framework
  const char* GetString() const { return m_str.c_str(); }
  const std::string& str() const { return m_str; }

  // Concatenation.
  CString& operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
  }
  CString& operator+=(const char* psz) {
    if (psz) m_str += psz;
    return *this;
  }
  CString& operator+=(char ch) {
    m_str += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend CString operator+(const CString& a, char b);
  friend CString operator+(char a, const CString& b);

  // Comparison: Compare is strcmp-like, CompareNoCase folds ASCII letters,
  // Collate follows the C library's collation.
  int Compare(const char* psz) const;
  int CompareNoCase(const char* psz) const;
  int Collate(const char* psz) const;
  int CollateNoCase(const char* psz) const;

  // Extraction; every count and position is clamped to the text.
  CString Mid(int nFirst) const;
  CString Mid(int nFirst, int nCount) const;
  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString SpanIncluding(const char* pszCharSet) const;
  CString SpanExcluding(const char* pszCharSet) const;
  // Next token after iStart, skipping leading delimiters; when none is left
  // iStart becomes -1 and the result is empty.
  CString Tokenize(const char* pszTokens, int& iStart) const;

  // Changes in place.
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(char chTarget);
  CString& Trim(const char* pszTargets);
  CString& TrimLeft();
  CString& TrimLeft(char chTarget);
  CString& TrimLeft(const char* pszTargets);
  CString& TrimRight();
  CString& TrimRight(char chTarget);
  CString& TrimRight(const char* pszTargets);
  int Replace(char chOld, char chNew);
  int Replace(const char* pszOld, const char* pszNew);
  int Remove(char chRemove);
  int Insert(int nIndex, char ch);
  int Insert(int nIndex, const char* psz);
  int Delete(int nIndex, int nCount = 1);

  // Searching; -1 when not found.
  int Find(char ch, int nStart = 0) const;
  int Find(const char* pszSub, int nStart = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* pszCharSet) const;

  // printf formatting.
  void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));
  void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormatV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));

  // Direct buffer access. GetBuffer(n) makes room for at least n characters
  // (the text kept, the rest zero-filled); ReleaseBuffer(n) sets the length to
  // n, or to the length up to the first zero byte when n is -1.
  char* GetBuffer(int nMinBufLength = 0);
  char* GetBufferSetLength(int nNewLength);
  void ReleaseBuffer(int nNewLength = -1);
  void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength); }
  void Preallocate(int nLength) { m_str.reserve(static_cast<size_t>(nLength > 0 ? nLength : 0)); }

  // Text from the string table of the current resources (see
  // qor::base::SetStringResourceHook); FALSE and an empty text when absent.
  BOOL LoadString(UINT nID);

 private:
  std::string m_str;
};

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<(const CString& a, const char* b);
bool operator<(const char* a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator>(const CString& a, const char* b);
bool operator>(const char* a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator<=(const CString& a, const char* b);
bool operator<=(const char* a, const CString& b);
bool operator>=(const CString& a, const CString& b);
bool operator>=(const CString& a, const char* b);
bool operator>=(const char* a, const CString& b);

template <>
struct std::hash<CString> {
  size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};

namespace qor::base {
// Serves CString::LoadString: fills the text of string id and answers true,
// or answers false when there is none. The resource layer installs it; with
// no hook every id is absent.
using StringResourceHook = bool (*)(UINT nID, CString& text);
void SetStringResourceHook(StringResourceHook hook);
}  // namespace qor::base
