// Character and string helpers: comparisons, ASCII folding, bounded copies and words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qorstr.h"

namespace {

// Feeds the text helpers single bytes above 127 as well as plain ASCII, null pointers and buffers
// filled to the brim. Only the sign of a comparison is promised, so this reduces 5 to 1 and -3 to
// -1 before the check. The size given to a bounded helper counts characters without the closing
// null, so a buffer needs one byte more. Where a replacement has several letters, the limit may
// cut it in the middle.
int sign(int v) { return (v > 0) - (v < 0); }

// Mode 0 compares every character after folding case and accents; mode 1 also leaves out blanks
// and punctuation, so "A-B C" equals "abc" there and is less than it in mode 0.
TEST(TextCompare, LooseAndCaseInsensitiveTable) {
  struct Case {
    const char* a;
    const char* b;
    int mode;
    int expected;  // sign of the result
  } cases[] = {
      {"M\xFCller", "MULLER", 0, 0},  // u with diaeresis folds to U
      {"Stra\xDF"
       "e",
       "STRASSE", 0, 0},  // sharp s equals SS
      {"Stra\xDF"
       "e",
       "STRASE", 0, 1},  // ... but is greater than a single S
      {"\xDF", "\xDF", 0, 0},
      {"A-B C", "abc", 1, 0},  // mode 1 skips blanks and punctuation
      {"A-B C", "abc", 0, -1},
      {"abc.", "abc", 1, 0},  // also at the end
      {"abc", "abd", 0, -1},
      {"abcd", "abc", 0, 1},
      {"\xC9t\xE9", "ETE", 0, 0},  // accented E both cases
      {nullptr, nullptr, 0, 0},
      {nullptr, "", 0, 0},
      {nullptr, "a", 0, -1},
      {"a", nullptr, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(sign(qorstr_loose_cmp(c.a, c.b, c.mode)), c.expected);
    // Swapping the arguments must turn the sign round, so each row also tests the opposite order.
    EXPECT_EQ(sign(qorstr_loose_cmp(c.b, c.a, c.mode)), -c.expected);
    // The case-insensitive comparison must agree with the loose one in mode 0.
    if (c.mode == 0) { EXPECT_EQ(sign(qorstr_icmp(c.a, c.b)), c.expected); }
  }
  // The first three letters match without regard to case; with a length of 4 the X and the y are
  // compared too.
  EXPECT_EQ(qorstr_nicmp("abcX", "ABCy", 3), 0);
  EXPECT_NE(qorstr_nicmp("abcX", "ABCy", 4), 0);
  EXPECT_LT(qorstr_nicmp(nullptr, "", 2), 0);  // a null is less than anything but null
  // Here a null equals an empty string, as in the table above, unlike in the length-limited
  // comparison.
  EXPECT_EQ(qorstr_cmp(nullptr, ""), 0);
  EXPECT_LT(qorstr_cmp(nullptr, "x"), 0);
  EXPECT_TRUE(qorstr_equ("x", "x"));
}

TEST(TextCharacters, ClassesCaseAndSortOrder) {
  // A signed char 0xE9 is the code 233.
  char e = static_cast<char>(0xE9);
  EXPECT_TRUE(qorchar_is_lower(e));
  EXPECT_EQ(qorchar_to_upper(e), 0xC9);
  EXPECT_EQ(qorchar_to_lower(0xC9), 0xE9);
  // A single character has room for one S only; the string version further down writes SS.
  EXPECT_EQ(qorchar_to_upper(0xDF), 'S');
  EXPECT_EQ(qorchar_to_upper(0xAA), 'A');
  EXPECT_EQ(qorchar_to_upper(0xBA), 'O');
  EXPECT_EQ(qorchar_to_upper(0xD7), 0xD7);  // multiplication sign: not a letter
  // A blank counts as punctuation but a tab does not.
  EXPECT_TRUE(qorchar_is_punct(' '));
  EXPECT_TRUE(qorchar_is_punct(0xD7));
  EXPECT_FALSE(qorchar_is_punct('\t'));
  EXPECT_TRUE(qorchar_is_space(0xA0));
  EXPECT_FALSE(qorchar_is_print(0x81));
  EXPECT_TRUE(qorchar_is_print(0xE9));
  EXPECT_EQ(qorchar_sort_order(0xC9), 'E');
  // A code without a letter to sort under keeps its value as a signed char: 0xD7 is 215, which
  // gives -41.
  EXPECT_EQ(qorchar_sort_order(0xD7), static_cast<signed char>(0xD7));
  EXPECT_STREQ(qorchar_to_ascii('q'), "q");
  // The result is a string because one character can need several, as the trademark sign does.
  EXPECT_STREQ(qorchar_to_ascii(0x99), "TM");
}

TEST(TextCopies, AsciiBoundedCopiesAndCase) {
  char out[32];
  // One byte can grow to three characters: 0xC6 becomes AE and 0xBC becomes 1/4.
  EXPECT_STREQ(qorstr_to_ascii(out, "x\xC6y\xBCz", 31), "xAEy1/4z");
  EXPECT_STREQ(qorstr_to_ascii(out, "\xC6\xC6", 3), "AEA");  // cut at the size, inside a replacement
  EXPECT_STREQ(qorstr_to_ascii(out, nullptr, 31), "");
  EXPECT_TRUE(qorstr_is_ascii(nullptr));
  EXPECT_FALSE(qorstr_is_ascii("a\xE9"));

  char nine[9];
  // Filled with marks first, so a missing null in the ninth byte would show. Eight characters are
  // copied and the null takes the last byte.
  std::memset(nine, '#', sizeof nine);
  qorstr_cpy(nine, "0123456789", 8);
  EXPECT_STREQ(nine, "01234567");
  // A null target gives null back; a null source gives an empty string.
  EXPECT_EQ(qorstr_cpy(nullptr, "x", 3), nullptr);
  EXPECT_STREQ(qorstr_cpy(out, nullptr, 5), "");

  char ten[11] = "0123456789";
  // The limit is the length of the whole result, not of the added part: ten characters are there
  // already, so nothing is added. Below, 8 are there and 2 of the 3 fit.
  qorstr_cat(ten, "abc", 10);
  EXPECT_STREQ(ten, "0123456789");
  char part[11] = "01234567";
  qorstr_cat(part, "abc", 10);
  EXPECT_STREQ(part, "01234567ab");

  // The literal is split because a hex escape takes in each hex digit that follows, and the e
  // would become part of it.
  EXPECT_STREQ(qorstr_xupr(out,
                           "stra\xDF"
                           "e",
                           31),
               "STRASSE");
  // Four letters would be needed, and the limit of 3 cuts the second pair.
  EXPECT_STREQ(qorstr_xupr(out, "\xDF\xDF", 3), "SSS");
  EXPECT_STREQ(qorstr_xlwr(out, "\xC9TE", 31), "\xE9te");
  char upper[] = "m\xFCller";
  EXPECT_STREQ(qorstr_upr(upper), "M\xDCLLER");

  char* dup = qorstr_dup("copy");
  EXPECT_STREQ(dup, "copy");
  // The copy belongs to the caller and is released with free.
  std::free(dup);
  EXPECT_EQ(qorstr_dup(nullptr), nullptr);
}

TEST(TextBool, KnownWordsOnly) {
  struct Case {
    const char* text;
    unsigned char known;
    unsigned char value;
  } cases[] = {{"off", 1, 0},    {"Disable", 1, 0}, {"0", 1, 0}, {"n", 1, 0},     {"YES", 1, 1},
               {"enable", 1, 1}, {"t", 1, 1},       {"1", 1, 1}, {"maybe", 0, 7}, {"", 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A value that is neither 0 nor 1, so the rows with unknown words show that the output is left
    // alone.
    unsigned char out = 7;
    EXPECT_EQ(qorstr_to_bool(c.text, &out), c.known);
    EXPECT_EQ(out, c.value);
  }
  EXPECT_STREQ(qorstr_from_bool(1), "YES");
  EXPECT_STREQ(qorstr_from_bool(0), "NO");
}

TEST(TextWhiteSpace, PadTrimJustifyNormalize) {
  char pad[16] = "abcdefghijkl";
  // Padding also shortens: 12 characters become 8.
  EXPECT_STREQ(qorstr_pad(pad, 8), "abcdefgh");
  char shortPad[16] = "ab";
  EXPECT_STREQ(qorstr_pad(shortPad, 5), "ab   ");
  char trim[] = "ab \t  ";
  // Only the blanks at the end go; the tab stops the trimming and stays.
  EXPECT_STREQ(qorstr_trim(trim), "ab \t");
  char left[] = "  ab ";
  // The length stays 5, as the leading blanks move to the end; right justification moves them the
  // other way.
  EXPECT_STREQ(qorstr_leftjust(left), "ab   ");
  char right[] = " ab  ";
  EXPECT_STREQ(qorstr_rightjust(right), "   ab");
  char normal[] = "\ta  b \n";
  // White space at both ends goes, tab and line feed included, but the two blanks inside stay.
  // Stripping, below, takes out the inner ones too.
  EXPECT_STREQ(qorstr_normalize(normal), "a  b");
  char strip[] = " a\tb c\n";
  EXPECT_STREQ(qorstr_strip(strip), "abc");
  char blank[] = "   ";
  // With nothing but blanks there is no first or last character to point to.
  EXPECT_EQ(qorstr_firstchar(blank), nullptr);
  EXPECT_EQ(qorstr_lastchar(blank), nullptr);
  // Five marks and the closing null; the return value is the count without the null.
  char fill[6];
  EXPECT_EQ(qorstr_fill(fill, '*', 5), 5);
  EXPECT_STREQ(fill, "*****");
  char set[] = "abc";
  EXPECT_STREQ(qorstr_set(set, '-'), "---");
  EXPECT_TRUE(qorstr_has_white_space("a b"));
  EXPECT_FALSE(qorstr_has_white_space(nullptr));
  EXPECT_FALSE(qorstr_has_non_white_space(" \t"));
}

}  // namespace
