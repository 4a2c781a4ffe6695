// Small text helpers shared by the record readers (not exported).
#pragma once

#include <cstring>
#include <string_view>

namespace ledgerly {

// Searches a zero-terminated text from p for `what`; with an end bound, the
// match must lie wholly before it. nullptr when absent.
inline const char* FindIn(const char* p, const char* pEnd, std::string_view what) {
  if (!p) return nullptr;
  if (!pEnd) return std::strstr(p, std::string(what).c_str());
  if (pEnd < p || static_cast<size_t>(pEnd - p) < what.size()) return nullptr;
  const void* hit = memmem(p, static_cast<size_t>(pEnd - p), what.data(), what.size());
  return static_cast<const char*>(hit);
}

inline const char* FindChar(const char* p, const char* pEnd, char c) {
  if (!p) return nullptr;
  if (!pEnd) return std::strchr(p, c);
  if (pEnd <= p) return nullptr;
  return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(pEnd - p)));
}

// Number of the English month name or abbreviation (any case), 0 when the
// word names no month.
int EnglishMonth(std::string_view word);

// Whole number of the text's leading characters, as the C conversion reads
// them (blanks, sign, digits), clamped to the int range; 0 without digits.
int LeadingInt(const char* p, const char* pEnd);

}  // namespace ledgerly
