/*
 * Turns raw bytes into UTF-8 text: DecodePageText drops a byte-order mark, keeps valid UTF-8 as it
 * is and otherwise converts byte by byte through the table and AppendUtf8.
 */
#include "PageText.h"

#include <cstdint>

namespace qor::page {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a byte undefined
// (those keep their C1 code point).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes suffice, as no caller passes more than 0x2122. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = uint8_t(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int n = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
      n = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // The last continuation byte must lie inside the text: E2 82 at the very end needs index 2 of
    // 2 bytes and fails.
    if (i + size_t(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      const auto t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the minimum of 0x80 for two bytes, and is refused.
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += size_t(n) + 1;
  }
  return true;
}

std::string DecodePageText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const auto b = uint8_t(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      const char32_t c = kCp1252High[b - 0x80];
      AppendUtf8(out, c ? c : char32_t(b));
    } else {
      // From 0xA0 up, Windows-1252 equals the Unicode code points: E9 becomes C3 A9.
      AppendUtf8(out, b);
    }
  }
  return out;
}

// Touches only A to Z, so multi-byte UTF-8 sequences survive and the locale has no influence.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace qor::page
