// Character and string helpers over the 8-bit Western code page.
#include "qorstr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Classifies, converts and compares 8-bit characters and strings without asking the process
// locale. Codes below 128 are handled by arithmetic, codes from 128 up by one table that is built
// on first use and only read afterwards. The character functions sit on that table, and the
// case-changing and loose-comparing string functions sit on the character functions. Loose
// comparison upper-cases a character, turns it into a sort order and treats code 223 as a double
// S.
enum : unsigned char { kNotLetter = 0, kLower = 1, kUpper = 3 };

struct CharInfo {
  const char* replacement = "_";
  unsigned char cls = kNotLetter;
  // Code of the same letter in the other case; 0 when there is no partner, as for 170, 186 and
  // 223.
  unsigned char other = 0;
};

struct CharTable {
  CharInfo info[128];

  // Takes codes 128 to 255 only; the index is not checked.
  CharInfo& at(int code) { return info[code - 128]; }
  // Changes the text alone, so these codes keep the class of a non-letter.
  void other(int from, int to, const char* text) {
    for (int c = from; c <= to; ++c) at(c).replacement = text;
  }
  // Upper-case letters from..to pair with the lower-case letters lowFrom..
  void pair(int from, int to, int lowFrom, const char* upperText, const char* lowerText) {
    for (int c = from; c <= to; ++c) {
      // With 192 to 197 against 224, code 194 is 2 past the start and pairs with 226; each entry
      // then names the other.
      int low = lowFrom + (c - from);
      at(c) = {upperText, kUpper, static_cast<unsigned char>(low)};
      at(low) = {lowerText, kLower, static_cast<unsigned char>(c)};
    }
  }

  CharTable() {
    other(128, 129, "-");
    other(130, 130, "'");
    other(131, 131, "_");
    other(132, 132, "\"");
    other(133, 133, "...");
    other(134, 137, "_");
    other(139, 139, "<");
    other(141, 144, "-");
    other(145, 146, "'");
    other(147, 148, "\"");
    other(149, 149, "*");
    other(150, 151, "-");
    other(152, 152, "_");
    other(153, 153, "TM");
    other(155, 155, ">");
    other(157, 158, "-");
    other(160, 160, " ");
    other(161, 165, "_");
    other(166, 166, "|");
    other(167, 169, "_");
    other(171, 171, "<<");
    other(172, 172, "_");
    other(173, 173, "-");
    other(174, 176, "_");
    other(177, 177, "+-");
    other(178, 178, "2");
    other(179, 179, "3");
    other(180, 182, "_");
    other(183, 183, ".");
    other(184, 184, "_");
    other(185, 185, "1");
    other(187, 187, ">>");
    other(188, 188, "1/4");
    other(189, 189, "1/2");
    other(190, 190, "3/4");
    other(191, 191, "?");
    other(215, 215, "x");
    other(247, 247, "/");

    pair(138, 138, 154, "S", "s");
    pair(140, 140, 156, "OE", "oe");
    pair(159, 159, 255, "Y", "y");
    // A lower-case letter without a partner: upper-casing falls back on the first character of the
    // text and gives a plain A.
    at(170) = {"a", kLower, 0};
    at(186) = {"o", kLower, 0};
    pair(192, 197, 224, "A", "a");
    pair(198, 198, 230, "AE", "ae");
    pair(199, 199, 231, "C", "c");
    pair(200, 203, 232, "E", "e");
    pair(204, 207, 236, "I", "i");
    pair(208, 208, 240, "TH", "TH");
    pair(209, 209, 241, "N", "n");
    pair(210, 214, 242, "O", "o");
    pair(216, 216, 248, "O", "o");
    pair(217, 220, 249, "U", "u");
    pair(221, 221, 253, "Y", "y");
    pair(222, 222, 254, "th", "th");
    // One character that stands for two: qorchar_to_upper gives a single S, while looseCompare
    // matches it with SS.
    at(223) = {"ss", kLower, 0};
  }
};

const CharTable& table() {
  static const CharTable t;
  return t;
}

// Callers test for codes below 128 first, as those would index before the table.
const CharInfo& info(unsigned char c) { return table().info[c - 128]; }

// The C locale's classes, whatever locale the process runs in.
bool cIsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool cIsCntrl(unsigned char c) { return c < 32 || c == 127; }
bool cIsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char cUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
unsigned char cLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

unsigned char upperKey(unsigned char c) { return static_cast<unsigned char>(qorchar_to_upper(c)); }
// Accent and case vanish here: 233 becomes 201, whose text starts with E, so it gets 69, the same
// as a plain e.
int sortKey(unsigned char c) { return qorchar_sort_order(upperKey(c)); }

// Loose comparison over at most `limit` characters of a (negative: all).
int looseCompare(const char* a, const char* b, int mode, long limit) {
  auto pa = reinterpret_cast<const unsigned char*>(a);
  auto pb = reinterpret_cast<const unsigned char*>(b);
  // Mode 1 steps over spaces and punctuation on both sides, also before the end test, so "a-b "
  // equals "AB".
  auto skip = [mode](const unsigned char*& p) {
    if (mode == 1)
      while (*p && (qorchar_is_space(*p) || qorchar_is_punct(*p))) ++p;
  };
  long steps = 0;
  for (;;) {
    // A step is one matched pair, not one byte: skipped characters are free and 223 against SS
    // counts once. Reaching the limit means equal.
    if (limit >= 0 && steps >= limit) return 0;
    skip(pa);
    skip(pb);
    if (!*pa || !*pb) break;
    ++steps;
    if (*pa == 223 || *pb == 223) {
      if (*pa == 223 && *pb == 223) {
        ++pa, ++pb;
        continue;
      }
      bool sharpOnLeft = *pa == 223;
      // A reference, so that moving past SS advances the right one of the two strings.
      const unsigned char*& other = sharpOnLeft ? pb : pa;
      if (cUpper(other[0]) == 'S') {
        // Reading the second character is allowed because the first is an S and thus not the
        // terminator.
        if (cUpper(other[1]) == 'S') {
          other += 2;
          sharpOnLeft ? ++pa : ++pb;
          continue;
        }
        // A lone S sorts before 223, whichever side it is on.
        return sharpOnLeft ? 1 : -1;
      }
    }
    // 223 against anything but an S arrives here and sorts as a plain S.
    int d = sortKey(*pa) - sortKey(*pb);
    if (d != 0) return d;
    ++pa, ++pb;
  }
  // One string ended first with all before it equal, so the longer one is greater.
  if (*pa) return 1;
  if (*pb) return -1;
  return 0;
}

}  // namespace

extern "C" {

unsigned char qorchar_is_ascii(unsigned char c) { return c < 128; }

unsigned char qorchar_is_alpha(unsigned char c) { return c < 128 ? cIsAlpha(c) : info(c).cls != kNotLetter; }

unsigned char qorchar_is_upper(unsigned char c) { return c < 128 ? (c >= 'A' && c <= 'Z') : info(c).cls == kUpper; }

unsigned char qorchar_is_lower(unsigned char c) { return c < 128 ? (c >= 'a' && c <= 'z') : info(c).cls == kLower; }

unsigned char qorchar_is_alnum(unsigned char c) { return cIsDigit(c) || qorchar_is_alpha(c); }

// Whatever is neither alphanumeric nor control counts, so the space and code 160 are punctuation
// too.
unsigned char qorchar_is_punct(unsigned char c) { return !qorchar_is_alnum(c) && !cIsCntrl(c); }

unsigned char qorchar_is_space(unsigned char c) { return cIsSpace(c) || c == 160; }

unsigned char qorchar_is_print(unsigned char c) {
  if (c < 128) return c >= 32 && c < 127;
  return !(c == 128 || c == 129 || (c >= 141 && c <= 144) || c == 157 || c == 158);
}

unsigned char qorchar_to_upper(unsigned char c) {
  if (c < 128) return cUpper(c);
  const CharInfo& i = info(c);
  if (i.cls != kLower) return c;
  // Without a partner the text decides: 186 gives O and 223 gives S.
  return i.other ? i.other : cUpper(static_cast<unsigned char>(i.replacement[0]));
}

unsigned char qorchar_to_lower(unsigned char c) {
  if (c < 128) return cLower(c);
  const CharInfo& i = info(c);
  if (i.cls != kUpper) return c;
  return i.other ? i.other : cLower(static_cast<unsigned char>(i.replacement[0]));
}

int qorchar_sort_order(unsigned char c) {
  if (c < 128) return c;
  const CharInfo& i = info(c);
  if (i.cls != kNotLetter) return static_cast<unsigned char>(i.replacement[0]);
  // Symbols keep their code as a signed value and so sort before ASCII: 169 gives -87.
  return static_cast<signed char>(c);
}

const char* qorchar_to_ascii(unsigned char c) {
  // Shared by all calls for ASCII characters: the next such call overwrites the text, so use or
  // copy it first.
  static char single[2];
  if (c >= 128) return info(c).replacement;
  single[0] = static_cast<char>(c);
  single[1] = 0;
  return single;
}

char* qorstr_to_ascii(char* out, const char* text, int size) {
  if (!out) return out;
  int n = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(text); p && *p && n < size; ++p) {
    // The limit is tested for each output character, so a replacement may be cut: code 188 with
    // two places left gives "1/".
    for (const char* r = qorchar_to_ascii(*p); *r && n < size; ++r) out[n++] = *r;
  }
  out[n] = 0;
  return out;
}

unsigned char qorstr_is_ascii(const char* text) {
  for (auto p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
    if (*p >= 128) return 0;
  return 1;
}

// The copy comes from strdup, so the caller releases it with free.
char* qorstr_dup(const char* text) { return text ? strdup(text) : nullptr; }

char* qorstr_cpy(char* out, const char* text, int size) {
  if (!out) return nullptr;
  int n = 0;
  // The count is tested before the character is read, so a source of exactly size characters needs
  // no terminator.
  while (text && n < size && text[n]) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
  return out;
}

char* qorstr_cat(char* out, const char* text, int size) {
  if (!out || !text) return out;
  // The size limits the whole result, not the added part: "abc" plus "xyz" with size 5 gives
  // "abcxy".
  int n = static_cast<int>(std::strlen(out));
  while (n < size && *text) out[n++] = *text++;
  out[n] = 0;
  return out;
}

int qorstr_len(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

namespace {
// Ranks a null string like an empty one. When both strings are present, decided is false and the
// caller has to compare them.
int nullOrder(const char* a, const char* b, bool* decided) {
  *decided = true;
  if (!a && !b) return 0;
  if (!a) return *b ? -1 : 0;
  if (!b) return *a ? 1 : 0;
  *decided = false;
  return 0;
}
}  // namespace

int qorstr_cmp(const char* a, const char* b) {
  bool decided;
  int r = nullOrder(a, b, &decided);
  return decided ? r : std::strcmp(a, b);
}

int qorstr_ncmp(const char* a, const char* b, int count) {
  bool decided;
  int r = nullOrder(a, b, &decided);
  return decided ? r : std::strncmp(a, b, count < 0 ? 0 : static_cast<size_t>(count));
}

unsigned char qorstr_equ(const char* a, const char* b) { return qorstr_cmp(a, b) == 0; }

int qorstr_icmp(const char* a, const char* b) { return qorstr_loose_cmp(a, b, 0); }

int qorstr_nicmp(const char* a, const char* b, int count) {
  if (a == b) return 0;
  // Here null sorts before any string, even an empty one, unlike in qorstr_ncmp.
  if (!a) return -1;
  if (!b) return 1;
  return looseCompare(a, b, 0, count < 0 ? 0 : count);
}

int qorstr_loose_cmp(const char* a, const char* b, int mode) {
  if (a == b) return 0;
  bool decided;
  int r = nullOrder(a, b, &decided);
  return decided ? r : looseCompare(a, b, mode, -1);
}

char* qorstr_lwr(char* text) {
  for (char* p = text; p && *p; ++p) *p = static_cast<char>(qorchar_to_lower(static_cast<unsigned char>(*p)));
  return text;
}

char* qorstr_upr(char* text) {
  // In place the length cannot grow, so 223 becomes one S; qorstr_xupr writes two.
  for (char* p = text; p && *p; ++p) *p = static_cast<char>(qorchar_to_upper(static_cast<unsigned char>(*p)));
  return text;
}

char* qorstr_xlwr(char* out, const char* text, int size) {
  qorstr_cpy(out, text, size);
  return qorstr_lwr(out);
}

char* qorstr_xupr(char* out, const char* text, int size) {
  if (!out) return out;
  int n = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(text); p && *p && n < size; ++p) {
    if (*p == 223) {
      out[n++] = 'S';
      // With a single place left only the first S is written.
      if (n < size) out[n++] = 'S';
    } else {
      out[n++] = static_cast<char>(qorchar_to_upper(*p));
    }
  }
  out[n] = 0;
  return out;
}

const char* qorstr_from_bool(unsigned char value) { return value ? "YES" : "NO"; }

// Matches whole words in any letter case. The result tells whether the text was known; the value
// goes to out, which stays untouched otherwise.
unsigned char qorstr_to_bool(const char* text, unsigned char* out) {
  static const char* const kFalse[] = {"FALSE", "F", "NO", "N", "OFF", "DISABLE", "0"};
  static const char* const kTrue[] = {"TRUE", "T", "YES", "Y", "ON", "ENABLE", "1"};
  if (!text) return 0;
  for (const char* w : kFalse)
    if (qorstr_icmp(text, w) == 0) {
      if (out) *out = 0;
      return 1;
    }
  for (const char* w : kTrue)
    if (qorstr_icmp(text, w) == 0) {
      if (out) *out = 1;
      return 1;
    }
  return 0;
}

char* qorstr_set(char* text, char c) {
  for (char* p = text; p && *p; ++p) *p = c;
  return text;
}

int qorstr_fill(char* buffer, char c, int count) {
  if (!buffer || count < 0) return 0;
  std::memset(buffer, c, static_cast<size_t>(count));
  // The terminator makes it count + 1 bytes written in all.
  buffer[count] = 0;
  return count;
}

char* qorstr_pad(char* buffer, int width) {
  if (!buffer || width < 0) return buffer;
  int n = static_cast<int>(std::strlen(buffer));
  while (n < width) buffer[n++] = ' ';
  // Longer text is cut here as well: width 4 turns "abcdef" into "abcd", while "ab" gets two
  // spaces.
  buffer[width] = 0;
  return buffer;
}

char* qorstr_trim(char* text) {
  if (!text) return text;
  // Only the space character is removed; tabs and code 160 stay.
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = 0;
  return text;
}

char* qorstr_firstchar(char* text) {
  for (char* p = text; p && *p; ++p)
    if (!qorchar_is_space(static_cast<unsigned char>(*p))) return p;
  return nullptr;
}

char* qorstr_lastchar(char* text) {
  if (!text) return nullptr;
  for (size_t n = std::strlen(text); n > 0; --n)
    if (!qorchar_is_space(static_cast<unsigned char>(text[n - 1]))) return text + n - 1;
  return nullptr;
}

char* qorstr_leftjust(char* text) {
  char* first = qorstr_firstchar(text);
  if (!first || first == text) return text;
  size_t len = std::strlen(text);
  size_t keep = std::strlen(first);
  // The ranges may overlap, hence memmove. The freed end is filled with spaces, so the length
  // stays as it was.
  std::memmove(text, first, keep);
  std::memset(text + keep, ' ', len - keep);
  return text;
}

char* qorstr_rightjust(char* text) {
  char* first = qorstr_firstchar(text);
  if (!first) return text;
  char* last = qorstr_lastchar(text);
  size_t len = std::strlen(text);
  size_t keep = static_cast<size_t>(last - first) + 1;
  // The text moves before the blanks are written, as these may cover its old place: " ab  "
  // becomes "   ab".
  std::memmove(text + len - keep, first, keep);
  std::memset(text, ' ', len - keep);
  return text;
}

char* qorstr_normalize(char* text) {
  if (!text) return text;
  // Control characters are dropped, not replaced, so a tab between a and b leaves "ab". The write
  // pointer never passes the read pointer.
  char* w = text;
  for (char* r = text; *r; ++r)
    if (!cIsCntrl(static_cast<unsigned char>(*r))) *w++ = *r;
  *w = 0;
  // Tabs and line feeds are gone by now, so only spaces and code 160 are trimmed.
  char* first = qorstr_firstchar(text);
  if (!first) {
    *text = 0;
    return text;
  }
  char* last = qorstr_lastchar(text);
  size_t keep = static_cast<size_t>(last - first) + 1;
  std::memmove(text, first, keep);
  text[keep] = 0;
  return text;
}

char* qorstr_strip(char* text) {
  if (!text) return text;
  char* w = text;
  for (char* r = text; *r; ++r) {
    auto c = static_cast<unsigned char>(*r);
    // Inner spaces go as well, unlike in qorstr_normalize.
    if (!cIsCntrl(c) && !qorchar_is_space(c)) *w++ = *r;
  }
  *w = 0;
  return text;
}

unsigned char qorstr_has_white_space(const char* text) {
  for (auto p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
    if (qorchar_is_space(*p)) return 1;
  return 0;
}

// Not the inverse of qorstr_has_white_space: both give 0 for null or empty text.
unsigned char qorstr_has_non_white_space(const char* text) {
  for (auto p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
    if (!qorchar_is_space(*p)) return 1;
  return 0;
}

}  // extern "C"
