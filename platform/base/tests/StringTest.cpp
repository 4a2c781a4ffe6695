/*
 * Checks CString's text operations, with most attention to arguments at or beyond the limits: null
 * pointers, positions outside the text, and empty search texts. Many operations change the string
 * in place and return a count, a length or the string itself, so several tests run as a chain in
 * which each step starts from the last one's result. Loading from resources goes through a
 * process-wide hook, which its test sets and clears.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/String.h"

namespace {

TEST(CStringTest, NullPointersGiveEmptyText) {
  // The cast picks the character-pointer overload, which a bare nullptr might leave ambiguous.
  CString a(static_cast<const char*>(nullptr));
  EXPECT_TRUE(a.IsEmpty());
  CString b("x");
  b = static_cast<const char*>(nullptr);
  EXPECT_EQ(0, b.GetLength());
  b += static_cast<const char*>(nullptr);
  EXPECT_STREQ("", b);
  // A null search text acts as an empty one, which is found at the start.
  EXPECT_EQ(0, b.Find(static_cast<const char*>(nullptr)));
}

TEST(CStringTest, FormatAndAppendFormat) {
  CString s;
  // The ten-letter name is padded to 20 places, 42 to four, and 0x1a becomes 001A.
  s.Format("%20s(%4d) %04X: ", "GLData.cpp", 42, 0x1a);
  EXPECT_STREQ("          GLData.cpp(  42) 001A: ", s);
  s.AppendFormat("%.2f ms", 1.5);
  EXPECT_EQ(CString("          GLData.cpp(  42) 001A: 1.50 ms"), s);
  // Formatting a text with a copy of itself as argument.
  CString t("abc");
  // Both arguments point into t's own buffer, so the result must be complete before that buffer is
  // replaced.
  t.Format("%s-%s", t.GetString(), t.GetString());
  EXPECT_STREQ("abc-abc", t);
  // Long output is not cut.
  CString big;
  // One letter and 500 zero-padded digits make 501 characters.
  big.Format("%s%0500d", "x", 7);
  EXPECT_EQ(501, big.GetLength());
}

TEST(CStringTest, ExtractionClampsOutOfRangeArguments) {
  const CString s("Hello");
  // A negative start becomes 0 while the count stays whole, so (-2, 3) gives "Hel". A count beyond
  // the end is cut, and a negative one gives nothing.
  struct Case {
    int first, count;
    const char* want;
  } cases[] = {
      {0, 5, "Hello"}, {1, 3, "ell"}, {3, 10, "lo"}, {5, 1, ""}, {9, 2, ""}, {-2, 3, "Hel"}, {2, -1, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.want, s.Mid(c.first, c.count)) << c.first << "," << c.count;
  EXPECT_STREQ("llo", s.Mid(2));
  EXPECT_STREQ("", s.Mid(7));
  EXPECT_STREQ("Hello", s.Left(99));
  EXPECT_STREQ("", s.Left(-1));
  EXPECT_STREQ("lo", s.Right(2));
  EXPECT_STREQ("Hello", s.Right(99));
  EXPECT_STREQ("", s.Right(-3));
}

TEST(CStringTest, Find) {
  const CString s("a.b.c");
  EXPECT_EQ(1, s.Find('.'));
  EXPECT_EQ(3, s.Find('.', 2));
  EXPECT_EQ(-1, s.Find('.', 5));
  EXPECT_EQ(-1, s.Find('.', 100));
  EXPECT_EQ(2, s.Find("b.c"));
  EXPECT_EQ(-1, s.Find("b", 6));
  // An empty text is found at the starting position, even when that is the very end.
  EXPECT_EQ(5, s.Find("", 5));
  EXPECT_EQ(0, s.Find('a', -4));
  EXPECT_EQ(3, s.ReverseFind('.'));
  EXPECT_EQ(-1, s.ReverseFind('x'));
  // The earliest position in the text wins, not the first character of the set: '.' at 1 comes
  // before 'c' at 4.
  EXPECT_EQ(1, s.FindOneOf("xc."));
  EXPECT_EQ(-1, s.FindOneOf(""));
}

TEST(CStringTest, ReplaceRemoveInsertDelete) {
  CString s("one two one");
  // An empty search text would match at every position, so it replaces nothing.
  EXPECT_EQ(0, s.Replace("", "x"));
  EXPECT_STREQ("one two one", s);
  EXPECT_EQ(2, s.Replace("one", "three"));
  EXPECT_STREQ("three two three", s);
  EXPECT_EQ(2, s.Replace("three", ""));
  EXPECT_STREQ(" two ", s);
  EXPECT_EQ(0, s.Replace("absent", "x"));
  CString aa("aaa");
  // The first two letters become "a" and the search goes on after them, where a single "a" is
  // left.
  EXPECT_EQ(1, aa.Replace("aa", "a"));  // no rescanning of replaced text
  EXPECT_STREQ("aa", aa);
  EXPECT_EQ(2, s.Replace(' ', '_'));
  EXPECT_STREQ("_two_", s);
  EXPECT_EQ(2, s.Remove('_'));
  // Insert and Delete return the new length. Positions beyond the end append or delete nothing,
  // and too large a count is cut.
  EXPECT_EQ(4, s.Insert(0, 'X'));
  EXPECT_EQ(6, s.Insert(99, "YZ"));
  EXPECT_STREQ("XtwoYZ", s);
  EXPECT_EQ(4, s.Delete(1, 2));
  EXPECT_STREQ("XoYZ", s);
  EXPECT_EQ(4, s.Delete(10, 1));
  EXPECT_EQ(2, s.Delete(2, 100));
  EXPECT_STREQ("Xo", s);
}

TEST(CStringTest, TrimWithAndWithoutSets) {
  CString s("  \t text \r\n");
  EXPECT_STREQ("text", s.Trim());
  CString q("\"(value)\"");
  EXPECT_STREQ("value", q.Trim("\"()"));
  CString z("000120");
  EXPECT_STREQ("120", z.TrimLeft('0'));
  // Works on the "120" left by the line above, since trimming changes z itself.
  EXPECT_STREQ("12", z.TrimRight('0'));
  CString all("xxxx");
  EXPECT_STREQ("", all.TrimRight("x"));
  CString keep(" a ");
  // An empty set trims nothing. It does not fall back to white space.
  EXPECT_STREQ(" a ", keep.Trim(""));
}

TEST(CStringTest, BufferAccess) {
  CString s("abc");
  // Room for at least ten characters, with the present text kept. Writing through p leaves the
  // stored length stale until ReleaseBuffer.
  char* p = s.GetBuffer(10);
  EXPECT_STREQ("abc", p);
  std::strcpy(p, "hello");
  s.ReleaseBuffer();
  EXPECT_EQ(5, s.GetLength());
  EXPECT_STREQ("hello", s);
  p = s.GetBuffer(0);
  p[2] = '\0';
  // -1 measures up to the terminator, so the zero written at index 2 cuts the text to "he".
  s.ReleaseBuffer(-1);
  EXPECT_STREQ("he", s);
  p = s.GetBufferSetLength(4);
  std::memcpy(p, "wxyz", 4);
  // memcpy wrote no terminator, so the length is given outright and the fourth letter is dropped.
  s.ReleaseBuffer(3);
  EXPECT_STREQ("wxy", s);
}

TEST(CStringTest, CaseSpansTokensAndComparison) {
  CString s("MixEd 1");
  // The Make functions change their object, so each works on a copy of s.
  EXPECT_STREQ("MIXED 1", CString(s).MakeUpper());
  EXPECT_STREQ("mixed 1", CString(s).MakeLower());
  EXPECT_STREQ("1 dExiM", CString(s).MakeReverse());
  // Bytes above 127 are left alone whatever the locale.
  EXPECT_STREQ("\xe9T\xc9", CString("\xe9t\xc9").MakeUpper());
  EXPECT_STREQ("123", CString("123abc").SpanIncluding("0123456789"));
  EXPECT_STREQ("key", CString("key=value").SpanExcluding("=;"));

  const CString list(",,a, b,,c");
  std::vector<std::string> tokens;
  int pos = 0;
  // pos carries the place between calls and turns -1 once no token is left. Leading and doubled
  // commas yield no empty tokens, while the space before b stays.
  for (CString t = list.Tokenize(",", pos); pos != -1; t = list.Tokenize(",", pos)) tokens.push_back(t.str());
  EXPECT_EQ((std::vector<std::string>{"a", " b", "c"}), tokens);

  EXPECT_EQ(0, CString("abc").CompareNoCase("ABC"));
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  EXPECT_GT(CString("b").CompareNoCase("A"), 0);
  EXPECT_TRUE(CString("abc") == "abc");
  EXPECT_TRUE("abd" > CString("abc"));
  EXPECT_TRUE(CString("a") != CString("b"));
  EXPECT_STREQ("x-y!", "x" + CString("-") + 'y' + "!");
  EXPECT_EQ('b', CString("abc")[1]);
  EXPECT_EQ('c', CString("abc")[size_t{2}]);
}

// Stands in for a string table that knows only id 7.
bool TestStrings(UINT id, CString& text) {
  if (id != 7) return false;
  text = "seven";
  return true;
}

TEST(CStringTest, LoadStringUsesTheResourceHook) {
  CString s("old");
  // With no hook set, the load fails and also clears the old text.
  EXPECT_FALSE(s.LoadString(7));
  EXPECT_TRUE(s.IsEmpty());
  qor::base::SetStringResourceHook(TestStrings);
  EXPECT_TRUE(s.LoadString(7));
  EXPECT_STREQ("seven", s);
  EXPECT_FALSE(s.LoadString(8));
  qor::base::SetStringResourceHook(nullptr);
}

}  // namespace
