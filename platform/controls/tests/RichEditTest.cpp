// RTF reading and the rich-text view.
#include "ControlsTestSupport.h"

#include "controls/RichEdit.h"
#include "ui/Headless.h"
#include "ui/Paint.h"

#include <cstring>

namespace qor::controls::test {
namespace {

// Checks rich text at two levels: ParseRtf, which turns RTF source into a list of formatted runs,
// and the RICHEDIT_CLASS window, which is driven by messages. The parser tests join the runs to
// compare plain text and look up single runs to check their formatting. The view tests set text
// directly or stream it in through ReadPiece, which takes its data and progress from a Source
// passed as the cookie, then check text, errors, drawn pixels, scrolling and searching.
std::string Joined(const std::vector<RichRun>& runs) {
  std::string text;
  for (const RichRun& r : runs) text += r.text;
  return text;
}

// Returns the first run that contains the text, so the search string must be chosen to fit the
// wanted run only. The pointer goes into the caller's vector and is valid only while that vector
// lives unchanged.
const RichRun* RunWith(const std::vector<RichRun>& runs, const std::string& text) {
  for (const RichRun& r : runs)
    if (r.text.find(text) != std::string::npos) return &r;
  return nullptr;
}

TEST(Rtf, NestedGroupsScopeTheirFormatting) {
  const auto runs = ParseRtf(R"({\rtf1\ansi{\b bold {\i both} bold}plain\par {\ul under\ul0 line}})");
  EXPECT_EQ(Joined(runs), "bold both boldplain\nunderline");
  ASSERT_NE(RunWith(runs, "both"), nullptr);
  EXPECT_TRUE(RunWith(runs, "both")->bold);
  EXPECT_TRUE(RunWith(runs, "both")->italic);
  // The leading space picks the run after the italic group; in the first run the space comes after
  // the word.
  EXPECT_TRUE(RunWith(runs, " bold")->bold);
  EXPECT_FALSE(RunWith(runs, " bold")->italic);
  EXPECT_FALSE(RunWith(runs, "plain")->bold);
  EXPECT_TRUE(RunWith(runs, "under")->underline);
  EXPECT_FALSE(RunWith(runs, "line")->underline);
}

TEST(Rtf, EscapesAndSpecialCharacters) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {R"({\rtf1 caf\'e9})", "caf\xC3\xA9"},                 // code page 1252 to UTF-8
      {R"({\rtf1 \'80 5})", "\xE2\x82\xAC 5"},               // the euro sign of 1252
      {R"({\rtf1 \u8364?uro})", "\xE2\x82\xACuro"},          // the fallback '?' is skipped
      {R"({\rtf1\uc2 \u-3913\'3f\'3f!})", "\xEF\x82\xB7!"},  // negative values, two fallbacks
      {R"({\rtf1 a\\b\{c\}})", "a\\b{c}"},
      {R"({\rtf1 one\line two\tab three\par four})", "one\vtwo\tthree\nfour"},
      {R"({\rtf1 x\~y})", "x\xC2\xA0y"},
      // Characters past U+FFFF come as a pair of halves; a half alone is U+FFFD.
      {R"({\rtf1 \u-10179?\u-8704?!})", "\xF0\x9F\x98\x80!"},
      {R"({\rtf1 \u55357?x})", "\xEF\xBF\xBDx"},
      {R"({\rtf1 \u56832?x})", "\xEF\xBF\xBDx"},
      {R"({\rtf1 \u55357?\u55357?\u56832?})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Joined(ParseRtf(c.rtf)), c.text) << c.rtf;
}

TEST(Rtf, UnknownWordsIgnoredAndPicturesAndObjectsSkipped) {
  // One space after a control word is its delimiter and not text, so \fs20 followed by two spaces
  // yields the single space before "end".
  const auto runs = ParseRtf(
      R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\fmodern Courier New;}})"
      R"({\colortbl ;\red255\green0\blue0;}{\*\generator Some Writer;}{\info{\author someone}})"
      R"(\viewkind4\uc1\pard\lang1033\f0\fs20 Before )"
      R"({\pict\wmetafile8\picw100\pich100 0100090000035a00000000003100000000000000}middle )"
      R"({\object\objemb{\*\objclass Package}{\*\objdata 01050000020000000800}{\result {\pict\pngblip 89504e47}}})"
      R"({\*\unknowndestination hidden text}\madeupword42 after )"
      R"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}} )"
      R"(\cf1\f1\fs36 red\cf0\f0\fs20  end})");
  EXPECT_EQ(Joined(runs), "Before middle after shown red end");
  const RichRun* red = RunWith(runs, "red");
  ASSERT_NE(red, nullptr);
  // The colour table opens with an empty entry 0, so \cf1 means the red one. \fs counts half
  // points, so 36 is 18 points.
  EXPECT_EQ(red->colour, RGB(255, 0, 0));
  EXPECT_EQ(red->face, "Courier New");
  EXPECT_EQ(red->halfPoints, 36);
  EXPECT_EQ(RunWith(runs, "Before")->face, "Arial");
  EXPECT_EQ(RunWith(runs, " end")->colour, 0xFFFFFFFFu);  // \cf0: the default colour
}

TEST(Rtf, BrokenInputKeepsWhatItCan) {
  const char* cases[] = {
      R"({\rtf1 unclosed {\b group)",
      R"({\rtf1 too many}}} closers})",
      R"({\rtf1 cut \')",
      R"({\rtf1 \'zz bad hex})",
      R"({\rtf1 \fs99999999999999999999 big \u999999999999?numbers})",
      R"({\rtf1 \bin99999 binary)",
      R"(\)",
      "",
  };
  // Three inputs are recognised by a word in them and have their text checked; the others need
  // only be parsed to an end.
  for (const char* rtf : cases) {
    const auto runs = ParseRtf(rtf);
    const std::string text = Joined(runs);
    if (std::strstr(rtf, "unclosed")) { EXPECT_EQ(text, "unclosed group"); }
    if (std::strstr(rtf, "closers")) { EXPECT_NE(text.find("too many"), std::string::npos); }
    if (std::strstr(rtf, "numbers")) { EXPECT_NE(text.find("numbers"), std::string::npos); }
  }
  // Deep nesting is only deep.
  std::string deep = "{\\rtf1 ";
  // None of these 20000 groups is closed, and a parser that called itself for each would need as
  // many stack frames. The space after each \b is a delimiter, so only x remains.
  for (int i = 0; i < 20000; ++i) deep += "{\\b ";
  deep += "x";
  EXPECT_EQ(Joined(ParseRtf(deep)), "x");
}

// Hands out a text in pieces of a few bytes.
struct Source {
  std::string data;
  size_t at = 0;
  size_t piece = 7;
  DWORD failAfter = 0;  // calls before an error (0: never)
  DWORD calls = 0;
};
DWORD CALLBACK ReadPiece(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* got) {
  auto* source = reinterpret_cast<Source*>(cookie);
  // With failAfter at 0 the count is skipped. With 2, the first two calls deliver data and the
  // third returns 5, which the control reports in dwError.
  if (source->failAfter && ++source->calls > source->failAfter) return 5;
  // The piece size, the buffer and the remaining data each limit the copy. Once the data is used
  // up n is 0, and a successful call that delivers nothing ends the stream.
  const size_t n = std::min({source->piece, size_t(cb), source->data.size() - source->at});
  std::memcpy(buffer, source->data.data() + source->at, n);
  source->at += n;
  *got = LONG(n);
  return 0;
}

std::string TextOf(HWND hwnd) {
  // One extra byte holds the terminator that GetWindowText writes; the second resize cuts it off
  // again.
  std::string text(size_t(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(size_t(GetWindowText(hwnd, text.data(), int(text.size()))));
  return text;
}

TEST(RichEdit, StreamsRtfAndPlainTextInPieces) {
  ParentWindow parent;
  HWND view = parent.Child(RICHEDIT_CLASS, "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 10, 10, 300, 100, 204);
  Source rtf{R"({\rtf1{\b Line} one\par Line two})"};
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&rtf), 0, ReadPiece};
  // The result counts bytes read from the source, markup included, not characters shown.
  EXPECT_EQ(SendMessage(view, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream)), LRESULT(rtf.data.size()));
  EXPECT_EQ(stream.dwError, 0u);
  EXPECT_EQ(TextOf(view), "Line one\r\nLine two");
  EXPECT_EQ(SendMessage(view, EM_GETLINECOUNT, 0, 0), 2);

  // As plain text the same bytes stand as they are.
  Source plain{R"({\rtf1 not read})"};
  stream = EDITSTREAM{reinterpret_cast<DWORD_PTR>(&plain), 0, ReadPiece};
  SendMessage(view, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
  EXPECT_EQ(TextOf(view), R"({\rtf1 not read})");

  // A reader error stops the stream; what came before it is shown.
  Source failing{"first part and never the rest"};
  failing.failAfter = 2;
  stream = EDITSTREAM{reinterpret_cast<DWORD_PTR>(&failing), 0, ReadPiece};
  SendMessage(view, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
  EXPECT_EQ(stream.dwError, 5u);
  EXPECT_EQ(TextOf(view), "first part and");  // two pieces of seven

  // Setting the text takes RTF when it begins so, in any case.
  SetWindowText(view, R"({\RTF1 {\i shown} formatted})");
  EXPECT_EQ(TextOf(view), "shown formatted");
}

TEST(RichEdit, DrawsColouredTextAndScrollsLongReports) {
  ParentWindow parent;
  HWND view = parent.Child(RICHEDIT_CLASS, "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 10, 10, 300, 100, 204);
  SetWindowText(view, R"({\rtf1{\colortbl ;\red255\green0\blue0;}\cf1\b\fs40 RED})");
  UpdateWindow(view);
  const auto image = qor::ui::CaptureWindow(view);
  int red = 0;
  // Pixels hold red in the high colour byte, unlike COLORREF. Only pure red counts, so blended
  // glyph edges are left out.
  for (uint32_t p : image.pixels) red += (p & 0xFFFFFF) == 0xFF0000u;
  EXPECT_GT(red, 20);

  std::string report = "{\\rtf1 ";
  for (int i = 0; i < 60; ++i) report += "Finding " + std::to_string(i) + "\\par ";
  report += "Impression two}";
  SetWindowText(view, report.c_str());
  EXPECT_EQ(SendMessage(view, EM_GETLINECOUNT, 0, 0), 61);
  EXPECT_EQ(SendMessage(view, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessage(view, EM_LINESCROLL, 0, 10);
  EXPECT_EQ(SendMessage(view, EM_GETFIRSTVISIBLELINE, 0, 0), 10);
  SendMessage(view, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_GT(SendMessage(view, EM_GETFIRSTVISIBLELINE, 0, 0), 50);
  EXPECT_GT(GetScrollPos(view, SB_VERT), 0);

  // Finding text selects nothing by itself; selecting a find scrolls it into view.
  FINDTEXTEX find{{0, -1}, "finding 3", {0, 0}};
  const LRESULT at = SendMessage(view, EM_FINDTEXTEX, FR_DOWN, reinterpret_cast<LPARAM>(&find));
  // Three lines of 9 characters plus CR LF give 33.
  EXPECT_EQ(at, LRESULT(std::string("Finding 0\r\nFinding 1\r\nFinding 2\r\n").size()));
  // Copied now because the failed search below overwrites chrgText with -1.
  const CHARRANGE found = find.chrgText;
  EXPECT_EQ(found.cpMax - found.cpMin, 9);
  EXPECT_EQ(SendMessage(view, EM_FINDTEXTEX, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&find)), -1);
  EXPECT_EQ(find.chrgText.cpMin, -1);
  SendMessage(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&found));
  EXPECT_LE(SendMessage(view, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  CHARRANGE sel{};
  SendMessage(view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(sel.cpMin, LONG(at));
  EXPECT_EQ(sel.cpMax, LONG(at + 9));
}

}  // namespace
}  // namespace qor::controls::test
