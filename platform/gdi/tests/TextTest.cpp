// Fonts, measuring and text output.
#include "MemoryDc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks font metrics, text measuring and the text drawing calls, mostly through relations between
// results, since glyph widths depend on the font in use. A test selects a font, measures a string,
// draws it and compares the box of changed pixels with the measurement. Where no simple bound will
// do, a second rendering is the reference: threaded drawing is compared with drawing alone, and
// the ellipsis with a prefix found by plain search.
const COLORREF kWhite = RGB(255, 255, 255);

// A white bitmap with a font selected for its whole life. The members are initialised in
// declaration order, so the font exists before it is selected. The destructor body runs before the
// base is destroyed, so the DC is still there to take the old font back before the new one is
// deleted.
struct FontDc : MemoryDc {
  HFONT font;
  HGDIOBJ old;
  FontDc(int w, int h, int height = -13, const char* face = "MS Sans Serif", int weight = FW_NORMAL)
      : MemoryDc(w, h),
        font(CreateFont(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face)),
        old(SelectObject(dc(), font)) {}
  ~FontDc() {
    SelectObject(dc(), old);
    DeleteObject(font);
  }
  // The length passed is in bytes, not characters, so strings with multi-byte characters can be
  // measured too.
  SIZE Extent(const char* s) {
    SIZE sz{};
    GetTextExtentPoint32(dc(), s, int(std::strlen(s)), &sz);
    return sz;
  }
};

TEST(Fonts, ExtentsAndMetrics) {
  FontDc f(10, 10);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(f.dc(), &tm));
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GE(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmHeight - 13, tm.tmInternalLeading) << "a negative height is the character height";
  SIZE a = f.Extent("Axial"), b = f.Extent("Axial slice");
  EXPECT_GT(a.cx, 0);
  EXPECT_GT(b.cx, a.cx);
  EXPECT_EQ(tm.tmHeight, a.cy);
  EXPECT_EQ(0, f.Extent("").cx);

  // A positive height is the cell height.
  FontDc cell(10, 10, 20);
  GetTextMetrics(cell.dc(), &tm);
  // Allows one pixel of rounding when the font is scaled to the cell height.
  EXPECT_NEAR(20, tm.tmHeight, 1);

  // Bold and monospaced faces.
  FontDc bold(10, 10, -13, "Arial", FW_BOLD), mono(10, 10, -13, "Courier New");
  EXPECT_GT(bold.Extent("Series").cx, f.Extent("Series").cx);
  // The narrowest and widest letters must advance alike in a fixed-pitch face.
  EXPECT_EQ(mono.Extent("iiii").cx, mono.Extent("WWWW").cx);
}

// A width asked for with the height sets the characters' average width; the
// height stays as it is, and what is drawn stays inside what is measured.
TEST(Fonts, AWidthAskedForSetsTheAverageCharacterWidth) {
  struct Case {
    const char* face;
    int width;
  } cases[] = {{"Courier New", 6}, {"Courier New", 12}, {"Courier New", 30}, {"Courier New", -12}, {"Arial", 8}};
  const char* text = "ID: SD-000501";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.width));
    // Wide enough for the largest case: 13 characters at width 30 take about 390 pixels, starting
    // at x 5.
    MemoryDc m(400, 60);
    // Width 0 leaves the natural proportions, which gives the reference for the height check.
    HFONT natural = CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
    HFONT sized = CreateFont(-20, c.width, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
    HGDIOBJ old = SelectObject(m.dc(), natural);
    TEXTMETRIC tmNatural{}, tm{};
    GetTextMetrics(m.dc(), &tmNatural);
    SelectObject(m.dc(), sized);
    GetTextMetrics(m.dc(), &tm);
    EXPECT_NEAR(tm.tmAveCharWidth, std::abs(c.width), 1);
    EXPECT_EQ(tm.tmHeight, tmNatural.tmHeight);
    SIZE extent{};
    GetTextExtentPoint32(m.dc(), text, int(std::strlen(text)), &extent);
    // In a fixed-pitch face the extent is the character count times the width: 13 x 12 = 156, give
    // or take one pixel per character. In Arial the advances differ, so the average does not
    // predict the extent.
    if (std::string(c.face) == "Courier New")
      EXPECT_NEAR(extent.cx, int(std::strlen(text)) * std::abs(c.width), std::strlen(text));
    SetBkMode(m.dc(), TRANSPARENT);
    SetTextColor(m.dc(), RGB(0, 0, 0));
    TextOut(m.dc(), 5, 5, text, int(std::strlen(text)));
    const RECT box = m.BoxNot(kWhite);
    EXPECT_GE(box.left, 5);
    EXPECT_LE(box.right, 5 + extent.cx + 1);
    // At width 30 the ink must span more than about 195 pixels, so glyphs bunched up in a wide
    // extent would fail.
    EXPECT_GT(box.right - box.left, extent.cx / 2) << "the text is drawn at the asked width";
    // Both fonts must be out of the DC before they are deleted.
    SelectObject(m.dc(), old);
    DeleteObject(sized);
    DeleteObject(natural);
  }
}

TEST(Fonts, BytesDecodeAsUtf8OrElseWindows1252) {
  FontDc f(10, 10);
  // E9 opens a three-byte UTF-8 sequence but nothing follows it, so the second string is read as
  // 1252.
  EXPECT_EQ(f.Extent("Ren\xC3\xA9").cx, f.Extent("Ren\xE9").cx) << "UTF-8 e-acute and 1252 e-acute";
  EXPECT_EQ(f.Extent("\xE2\x82\xAC").cx, f.Extent("\x80").cx) << "the euro sign both ways";
  // The lone C3 at the end breaks the UTF-8 form, so the string must not measure as a single
  // e-acute.
  EXPECT_NE(f.Extent("\xC3\xA9").cx, f.Extent("\xC3\xA9\xC3").cx);
  // F5-FF start no UTF-8 character: 1252 "o-slash, degree, plus-minus" is three characters.
  EXPECT_EQ(f.Extent("\xC3\xB8\xC2\xB0\xC2\xB1").cx, f.Extent("\xF8\xB0\xB1").cx);
  // A9 lies in the continuation range 80-BF, so it is the FF that shows the right-hand string is
  // not UTF-8.
  EXPECT_EQ(f.Extent("\xC3\xBF\xC2\xA9\xC2\xA9").cx, f.Extent("\xFF\xA9\xA9").cx);
}

TEST(TextOutput, PixelsInTheTextColourInsideTheExtentOnly) {
  FontDc f(120, 40);
  SetBkMode(f.dc(), TRANSPARENT);
  SetTextColor(f.dc(), RGB(0, 0, 0));
  SIZE sz = f.Extent("Hello 123");
  ASSERT_TRUE(TextOut(f.dc(), 10, 8, "Hello 123", 9));
  RECT box = f.BoxNot(kWhite);
  EXPECT_GE(box.left, 10);
  EXPECT_GE(box.top, 8);
  EXPECT_LE(box.right, 10 + sz.cx);
  EXPECT_LE(box.bottom, 8 + sz.cy);
  // Smoothed edges give lighter greys, so only pixels darker than 96 count as solid strokes.
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) dark += GetRValue(f.At(x, y)) < 96;
  EXPECT_GT(dark, 40) << "text pixels near the text colour";
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      // Equal channels show that edges are smoothed in grey, with no colour fringes from subpixel
      // rendering.
      COLORREF c = f.At(x, y);
      EXPECT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << "only greys between black and white";
    }

  // Opaque mode fills exactly the text cell.
  f.Fill(kWhite);
  SetBkMode(f.dc(), OPAQUE);
  // A background other than white makes the whole cell show up in the box, even where no glyph has
  // ink.
  SetBkColor(f.dc(), RGB(0, 0, 255));
  TextOut(f.dc(), 10, 8, "Hello 123", 9);
  box = f.BoxNot(kWhite);
  EXPECT_EQ((RECT{10, 8, 10 + sz.cx, 8 + sz.cy}.right), box.right);
  EXPECT_EQ(10, box.left);
  EXPECT_EQ(8 + sz.cy, box.bottom);

  // Alignment: right-aligned text ends at x, baseline text sits above y.
  f.Fill(kWhite);
  SetBkMode(f.dc(), TRANSPARENT);
  SetTextAlign(f.dc(), TA_RIGHT | TA_BASELINE);
  TextOut(f.dc(), 100, 30, "Hello 123", 9);
  box = f.BoxNot(kWhite);
  EXPECT_LE(box.right, 100);
  EXPECT_GE(box.left, 100 - sz.cx);
  EXPECT_LE(box.bottom, 30 + 4);
  EXPECT_LE(box.bottom, 30 + sz.cy / 3) << "only descenders below the baseline";
}

// Drawing threads render their text side by side: each gets what it would
// alone, also while others fill the glyph cache with the same sizes.
TEST(TextOutput, ThreadsDrawingAtOnceGetWhatOneGetsAlone) {
  // Unused sizes mean the glyphs are not cached yet, so the threads have to fill the cache
  // themselves.
  const std::vector<int> heights{-27, -29, -31, -33, -35, -37};  // sizes no other test renders
  const char* text = "Sagittal 0123456789 W:400 L:40 \xC3\xA9\xC3\xB8";
  // Each call makes its own DC, bitmap and font, so concurrent calls share only what the drawing
  // layer itself shares. It returns the whole bitmap, row by row.
  auto draw = [&](int height) {
    FontDc f(420, 60, height, "Arial");
    SetBkMode(f.dc(), TRANSPARENT);
    SetTextColor(f.dc(), RGB(0, 0, 0));
    RECT rc{2, 2, 418, 58};
    DrawText(f.dc(), text, -1, &rc, DT_SINGLELINE | DT_NOPREFIX);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 420; ++x) pixels.push_back(f.At(x, y));
    return pixels;
  };
  constexpr int kThreads = 4;
  // One slot per thread, sized before the threads start, so each appends to its own vector and
  // needs no lock.
  std::vector<std::vector<std::vector<COLORREF>>> drawn(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // A starting gate: each thread counts itself in and waits for the other three, so that the
      // rendering really overlaps.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread starts one size further on: thread 0 with -27, thread 1 with -29. Different
      // sizes are thus rendered at once, and each thread still draws all six.
      for (size_t i = 0; i < heights.size(); ++i) drawn[t].push_back(draw(heights[(i + t) % heights.size()]));
    });
  // Joining comes before the reading of drawn and before the reference drawings, which must run
  // alone.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < heights.size(); ++i) {
      // Must use the same rotation as the threads, or images of different sizes would be compared.
      const int height = heights[(i + t) % heights.size()];
      const std::vector<COLORREF> alone = draw(height);
      // Two blank images would also be equal, so the reference must contain some ink.
      EXPECT_NE(std::count(alone.begin(), alone.end(), kWhite), std::ptrdiff_t(alone.size())) << height;
      EXPECT_TRUE(drawn[t][i] == alone) << "thread " << t << ", height " << height;
    }
}

TEST(TextOutput, ExtTextOutClipsAndFillsItsRectangle) {
  FontDc f(100, 30);
  RECT rc{5, 5, 25, 20};
  SetBkColor(f.dc(), RGB(0, 255, 0));
  // The text is meant to be wider than the 20-pixel rectangle, so a right edge of 25 shows the
  // clipping, and the green fill brings the box out to the full rectangle.
  ExtTextOut(f.dc(), 5, 5, ETO_OPAQUE | ETO_CLIPPED, &rc, "Wide text running out", 21, nullptr);
  RECT box = f.BoxNot(kWhite);
  EXPECT_EQ(5, box.left);
  EXPECT_EQ(25, box.right);
  EXPECT_EQ(20, box.bottom);
}

TEST(DrawTextLayout, CalcRectWrapsWordsAndMeasuresLines) {
  FontDc f(200, 200);
  TEXTMETRIC tm{};
  GetTextMetrics(f.dc(), &tm);
  const char* text = "one two three four five six seven eight";
  RECT single{0, 0, 1000, 0};
  // DT_CALCRECT only measures: it adjusts the rectangle and draws nothing.
  int h = DrawText(f.dc(), text, -1, &single, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(tm.tmHeight, h);
  EXPECT_EQ(f.Extent(text).cx, single.right);

  RECT narrow{0, 0, single.right / 3, 0};
  h = DrawText(f.dc(), text, -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
  // Two lines hold at most two thirds of the full width, too little for the text, so at least
  // three are needed.
  EXPECT_GE(h, 3 * tm.tmHeight);
  EXPECT_EQ(0, h % tm.tmHeight);
  EXPECT_EQ(h, narrow.bottom);
  EXPECT_LE(narrow.right, single.right / 3);

  RECT lines{0, 0, 1000, 0};
  // The carriage return and line feed count as one break; two breaks would give three lines.
  EXPECT_EQ(2 * tm.tmHeight, DrawText(f.dc(), "first\r\nsecond", -1, &lines, DT_CALCRECT));

  // A word wider than the rectangle stands alone on its line.
  RECT tiny{0, 0, 5, 0};
  EXPECT_EQ(2 * tm.tmHeight, DrawText(f.dc(), "long words", -1, &tiny, DT_CALCRECT | DT_WORDBREAK));

  RECT prefixed{0, 0, 1000, 0};
  DrawText(f.dc(), "&File", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
  // The ampersand marks the next letter for underlining and takes no width, unless DT_NOPREFIX
  // makes it an ordinary character.
  EXPECT_EQ(f.Extent("File").cx, prefixed.right);
  RECT literal{0, 0, 1000, 0};
  DrawText(f.dc(), "&File", -1, &literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(f.Extent("&File").cx, literal.right);
}

TEST(DrawTextLayout, AlignsAndClipsInsideTheRectangle) {
  FontDc f(200, 60);
  SetBkMode(f.dc(), TRANSPARENT);
  RECT rc{20, 10, 180, 50};
  DrawText(f.dc(), "Centre", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT box = f.BoxNot(kWhite);
  int midX = (box.left + box.right) / 2, midY = (box.top + box.bottom) / 2;
  // The rectangle's middle is (100, 30). The tolerance is there because the text cell is centred,
  // not the ink inside it.
  EXPECT_NEAR(100, midX, 3);
  EXPECT_NEAR(30, midY, 4);

  f.Fill(kWhite);
  RECT small{20, 10, 60, 50};
  DrawText(f.dc(), "A much longer caption than fits", -1, &small, DT_SINGLELINE | DT_END_ELLIPSIS);
  box = f.BoxNot(kWhite);
  EXPECT_LE(box.right, 60);
  EXPECT_GE(box.left, 20);

  f.Fill(kWhite);
  DrawText(f.dc(), "A much longer caption than fits", -1, &small, DT_SINGLELINE);
  EXPECT_LE(f.BoxNot(kWhite).right, 60) << "clipped to the rectangle";
}

TEST(DrawTextLayout, EllipsisKeepsTheLongestPrefixThatFitsWithTheDots) {
  // A text far longer than any of the widths, so the cut falls well before its end.
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Series " + std::to_string(i) + ", ";
  for (int width : {0, 30, 61, 150}) {
    FontDc cut(200, 30), expected(200, 30);
    SetBkMode(cut.dc(), TRANSPARENT);
    SetBkMode(expected.dc(), TRANSPARENT);
    RECT rc{0, 0, width, 30};
    DrawText(cut.dc(), text.c_str(), -1, &rc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The same found the slow way: characters taken while they and the dots fit.
    const int dots = cut.Extent("...").cx;
    // Counts how many characters fit beside the dots. The text is plain ASCII, so cutting at any
    // byte is a whole character. At width 0 nothing fits, k stays 0 and the clipping hides even
    // the dots.
    size_t k = 0;
    while (k < text.size() && cut.Extent(text.substr(0, k + 1).c_str()).cx + dots <= width) ++k;
    const std::string shown = text.substr(0, k) + "...";
    RECT wide{0, 0, width, 30};
    // Drawn in a rectangle of the same width, so that clipping affects both images alike.
    DrawText(expected.dc(), shown.c_str(), -1, &wide, DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(expected.BoxNot(kWhite).right, cut.BoxNot(kWhite).right) << width;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x) ASSERT_EQ(expected.At(x, y), cut.At(x, y)) << width << ": " << x << "," << y;
  }
}

TEST(SymbolFonts, MarksAreDrawnByTheLayer) {
  FontDc f(60, 40, 30, "Wingding");
  SetBkMode(f.dc(), TRANSPARENT);
  SetTextColor(f.dc(), RGB(255, 0, 0));
  TextOut(f.dc(), 2, 2, "O", 1);
  // Only pixels of exactly the text colour count, so smoothed edges do not help reach 50.
  EXPECT_GT(f.Count(RGB(255, 0, 0)), 50) << "the flag mark";
  TEXTMETRIC tm{};
  GetTextMetrics(f.dc(), &tm);
  EXPECT_EQ(SYMBOL_CHARSET, tm.tmCharSet);
}

}  // namespace
