// Caption bars: geometry, hit tests, item states, and what they put on
// screen, read back from the headless desktop.
#include "GLCaption.h"

#include "ErHandler.h"
#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

using displaytest::PixelAt;
using displaytest::ScopedMonitors;
using displaytest::TopWindow;

// Colour expected of grid lines and of the outlines around marked items.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Can be switched to throw from the range colour getter, which lets a test raise an exception in
// the middle of a bar's drawing. The other colour getters keep working, so expectations can still
// read them while m_bThrow is set.
class CaptionConfig : public displaytest::DisplayConfig {
 public:
  COLORREF GetCaptionRangeColor() override {
    if (m_bThrow) throw std::runtime_error("range colour");
    return DisplayConfig::GetCaptionRangeColor();
  }
  bool m_bThrow = false;
};

// An engine window filling a white top-level window at (0, 0).
struct Screen {
  // Members are built in this order and destroyed in reverse: the monitors exist before both
  // windows and outlive them.
  ScopedMonitors monitors;
  TopWindow top;
  CGLWindow window;
  explicit Screen(int cx = 900, int cy = 200) : top(0, 0, cx, cy) {
    window.SetOwned(TRUE);
    window.Create(&top, CRect());
  }
  // Runs before the members are destroyed, so the top-level window goes while the engine window
  // object still exists.
  ~Screen() { top.DestroyWindow(); }
  qor::display::Image Capture() { return qor::ui::CaptureWindow(top.m_hWnd); }
};

// A top bar laid out for a series of cx x 500, with n items.
CGLCaption* NewBar(int cx, int nItems) {
  // The reference taken by Attach passes to the caller, who ends with Release. No frame mode is
  // set, so the bar lies along the top, and Adjust gives it the rectangle (0, 0, cx, 32).
  auto* pBar = new CGLCaption;
  pBar->Attach();
  CRect rim(0, 0, 0, 0);
  pBar->Adjust(rim, CPoint(cx, 500));
  pBar->SetItemCount(nItems);
  return pBar;
}

// The pixel of a GDI bitmap.
COLORREF PictureAt(HBITMAP hBitmap, int x, int y) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  // A bitmap can be selected into one DC at a time. The old object is therefore put back before
  // the DC goes, which leaves the caption's picture free for its own next use.
  const HGDIOBJ hOld = ::SelectObject(dc.m_hDC, hBitmap);
  const COLORREF colour = ::GetPixel(dc.m_hDC, x, y);
  ::SelectObject(dc.m_hDC, hOld);
  return colour;
}

TEST(GLCaptionTest, TopBarOfTenItemsMatchesItsLayout) {
  CaptionConfig config;
  Screen screen;
  // The cells share 800 - 192 = 608 pixels. 608 / 10 would be 60, but a cell is no longer than the
  // bar is thick, so each gets 32 and the last one ends at 192 + 320 = 512.
  CGLCaption* pBar = NewBar(800, 10);
  EXPECT_EQ(displaytest::Str(pBar->GetRect()), "(0, 0, 800, 32)");
  pBar->SetItemStatusViewed(3);
  pBar->SetItemStatusFlagged(5, TRUE);
  // Both ends belong to the range: it covers x 416 (192 + 7 x 32) up to 480 (192 + 9 x 32).
  pBar->SetItemRange(7, 8);
  pBar->SetItemIndex(1, 1);
  // Taken before drawing, as the reference for the row just below the bar.
  const qor::display::Image before = screen.Capture();
  pBar->DrawScroller(&screen.window);
  const qor::display::Image image = screen.Capture();
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  CGLConfig& cfg = CGLConfig::Get();
  // Header (0 .. 94) and link (96 .. 190) cells, the column between them and
  // after the link cell in the plain cell colour.
  EXPECT_EQ(PixelAt(image, 5, 5), face);
  EXPECT_EQ(PixelAt(image, 100, 5), face);
  EXPECT_EQ(PixelAt(image, 95, 16), cfg.GetCaptionCountColor());
  EXPECT_EQ(PixelAt(image, 191, 16), cfg.GetCaptionCountColor());
  // The 35 x 12 link picture at (126, 10), its colours mapped.
  const HBITMAP hPicture = pBar->GetLinkPicture();
  ASSERT_NE(hPicture, nullptr);
  // Counts pixels in the text colour. Without this, a blank picture would pass the comparison,
  // since screen and bitmap would still agree.
  int nText = 0;
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 35; x++) {
      const COLORREF shown = PixelAt(image, 126 + x, 10 + y);
      EXPECT_EQ(shown, PictureAt(hPicture, x, y)) << x << ", " << y;
      EXPECT_NE(shown, RGB(255, 0, 255));
      nText += shown == ::GetSysColor(COLOR_BTNTEXT);
    }
  EXPECT_GT(nText, 20);
  // The columns on either side of the picture. It is centred in the 95 pixel link cell: 96 + (95 -
  // 35) / 2 = 126, so it ends at 160.
  EXPECT_EQ(PixelAt(image, 125, 15), face);
  EXPECT_EQ(PixelAt(image, 161, 15), face);
  // Cells of 32 pixels from x 192 with their grid lines; the line at 512
  // lies under the background that starts there.
  for (int i = 0; i < 10; i++) EXPECT_EQ(PixelAt(image, 192 + 32 * i, 20), kBlack) << i;
  EXPECT_EQ(PixelAt(image, 200, 16), cfg.GetCaptionCountColor());
  // Sample points lie inside their cells: (300 - 192) / 32 gives 3, 365 gives 5, 240 gives 1 and
  // 430 gives 7.
  EXPECT_EQ(PixelAt(image, 300, 16), cfg.GetCaptionViewedColor());   // item 3
  EXPECT_EQ(PixelAt(image, 365, 16), cfg.GetCaptionFlaggedColor());  // item 5
  EXPECT_EQ(PixelAt(image, 240, 16), cfg.GetCaptionIndexColor());    // item 1
  EXPECT_EQ(PixelAt(image, 430, 16), cfg.GetCaptionRangeColor());    // items 7 .. 8
  EXPECT_EQ(PixelAt(image, 480, 16), kBlack);                        // the range's right edge
  for (int x : {512, 600, 799}) EXPECT_EQ(PixelAt(image, x, 16), pBar->GetBkColor()) << x;
  EXPECT_EQ(PixelAt(image, 400, 32), PixelAt(before, 400, 32));  // nothing below the bar
  pBar->Release();
}

TEST(GLCaptionTest, HitTestsOfButtonsAndItems) {
  CaptionConfig config;
  ScopedMonitors monitors;
  CGLCaption* pBar = NewBar(800, 10);
  struct Case {
    CPoint pt;
    int nButton;
    int nItem;
  };
  // A point is on a button or in the cell area, and the other query returns -1. Column 95, drawn
  // as a separator, still counts as the header. The index is not limited to the item count: x 700
  // gives (700 - 192) / 32 = 15 with ten items, so a caller has to compare it with the count.
  const Case cases[] = {{{95, 5}, 1, -1},  {{96, 5}, 2, -1},   {{192, 5}, -1, 0},
                        {{300, 5}, -1, 3}, {{700, 5}, -1, 15}, {{100, 5}, 2, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(pBar->GetButtonID(c.pt), c.nButton) << c.pt.x;
    EXPECT_EQ(pBar->GetItemIndex(c.pt), c.nItem) << c.pt.x;
  }
  // Without items there are no cells, and a point in the cell area gives -1 as well.
  pBar->SetItemCount(0);
  EXPECT_EQ(pBar->GetItemIndex(CPoint(300, 5)), -1);
  pBar->Release();
}

TEST(GLCaptionTest, FractionalCellsAreDrawnWithoutGridAndHitInWholePixels) {
  CaptionConfig config;
  Screen screen;
  // 692 - 192 = 500 pixels for 200 items makes a cell of 2.5 pixels.
  CGLCaption* pBar = NewBar(692, 200);
  pBar->SetItemIndex(0, 0);  // no current-item mark
  pBar->SetItemStatusFlagged(10, TRUE);
  pBar->DrawScroller(&screen.window);
  const qor::display::Image image = screen.Capture();
  // Item 10 starts at 192 + trunc(10 x 2.5) = 217 and is outlined to 219.
  EXPECT_EQ(PixelAt(image, 217, 16), kBlack);
  // Item 11 would start at 192 + trunc(27.5) = 219, which leaves one column of colour between the
  // two outline columns.
  EXPECT_EQ(PixelAt(image, 218, 16), CGLConfig::Get().GetCaptionFlaggedColor());
  EXPECT_EQ(PixelAt(image, 219, 16), kBlack);
  // No grid line where whole-pixel cells would have one.
  for (int x : {200, 204, 230, 400, 690})
    EXPECT_EQ(PixelAt(image, x, 16), CGLConfig::Get().GetCaptionCountColor()) << x;
  // Hit testing uses the cell size cut to whole pixels: (242 - 192) / 2 = 25, not 50 / 2.5 = 20.
  EXPECT_EQ(pBar->GetItemIndex(CPoint(242, 5)), 25);
  pBar->Release();
}

TEST(GLCaptionTest, ItemStatesRangesAndLinkPictures) {
  CaptionConfig config;
  CGLCaption* pBar = NewBar(800, 100);
  // Limits are clamped to 0 and to the item count itself, so the last value may be 100 although
  // the items end at 99.
  pBar->SetItemRange(-5, 500);
  EXPECT_EQ(pBar->GetRangeFirst(), 0);
  EXPECT_EQ(pBar->GetRangeLast(), 100);
  // A first value above the last is pulled down to it; the two are not swapped.
  pBar->SetItemRange(50, 20);
  EXPECT_EQ(pBar->GetRangeFirst(), 20);
  EXPECT_EQ(pBar->GetRangeLast(), 20);
  pBar->SetItemStatusFlagged(4, TRUE);
  pBar->SetItemStatusViewed(4);
  pBar->SetItemStatusViewed(5);
  pBar->SetItemStatusFlagged(100, TRUE);  // outside: ignored
  pBar->SetItemStatusViewed(-1);
  // The status is a set of bits, 1 for flagged and 2 for viewed. Clearing the flag leaves the
  // viewed bit alone.
  EXPECT_EQ(pBar->GetItemStatus(4), 3);
  EXPECT_EQ(pBar->GetItemStatus(5), 2);
  pBar->SetItemStatusFlagged(4, FALSE);
  EXPECT_EQ(pBar->GetItemStatus(4), 2);
  pBar->SetItemCount(100);  // the same count still clears every mark
  EXPECT_EQ(pBar->GetItemStatus(4), 0);
  EXPECT_EQ(pBar->GetItemStatus(5), 0);

  // A point font in tenths of a point, owned by the caption.
  pBar->SetFont(90, "Arial");
  ASSERT_NE(pBar->GetFont(), nullptr);
  LOGFONT lf{};
  pBar->GetFont()->GetLogFont(&lf);
  // 9 points at 96 dpi are 9 x 96 / 72 = 12 pixels; the negative sign asks for character height
  // instead of cell height.
  EXPECT_EQ(lf.lfHeight, -12);

  EXPECT_EQ(pBar->GetLinkPictureLoads(), 1);
  // Off: the pairs are apart in the middle column; on: the chain is closed there.
  auto middleColumn = [&] {
    // Column 17 is the centre of the 35 columns, 0 to 34.
    int n = 0;
    for (int y = 0; y < 12; y++) n += PictureAt(pBar->GetLinkPicture(), 17, y) == ::GetSysColor(COLOR_BTNTEXT);
    return n;
  };
  EXPECT_EQ(middleColumn(), 0);
  pBar->SetLink(TRUE);
  // Repeating the current state must not load the picture again, hence two loads and not three.
  pBar->SetLink(TRUE);
  EXPECT_EQ(pBar->GetLinkPictureLoads(), 2);
  EXPECT_EQ(pBar->GetLink(), TRUE);
  EXPECT_GT(middleColumn(), 0);
  pBar->Release();
}

TEST(GLCaptionTest, LinkButtonIsSunkenOnlyWhileLinkedAndEnabled) {
  CaptionConfig config;
  Screen screen;
  CGLCaption* pBar = NewBar(800, 4);
  // Disabling wins over linking. One bar runs through the cases in order, so the last also shows
  // that a redraw replaces the sunken edge with a raised one.
  struct Case {
    int bLink, bDisable;
    bool bSunken;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{1, 1, false}}) {
    pBar->SetLink(c.bLink);
    pBar->SetDisableLink(c.bDisable);
    pBar->DrawScroller(&screen.window);
    const qor::display::Image image = screen.Capture();
    // A raised edge starts like the header's; a sunken one does not.
    EXPECT_EQ(PixelAt(image, 96, 0) != PixelAt(image, 0, 0), c.bSunken) << c.bLink << c.bDisable;
    // The same comparison at the bottom right corners of the two cells, again relative to the
    // header so that no edge colour is spelled out.
    EXPECT_EQ(PixelAt(image, 190, 31) != PixelAt(image, 94, 31), c.bSunken) << c.bLink << c.bDisable;
  }
  pBar->Release();
}

TEST(GLCaptionTest, WithoutSideBitNothingIsReservedOrCopied) {
  CaptionConfig config;
  Screen screen;
  auto* pBar = new CGLCaption;
  pBar->Attach();
  // Clears the side the bar would otherwise take; Adjust then leaves the rim as it was.
  pBar->SetFrameMode(0);
  CRect rim(1, 2, 3, 4);
  EXPECT_EQ(pBar->Adjust(rim, CPoint(800, 500)), 1);
  EXPECT_EQ(displaytest::Str(rim), "(1, 2, 3, 4)");
  // Adjust assigned no place here, so the bar gets a real rectangle by hand. An empty one could
  // otherwise explain why nothing is drawn.
  pBar->SetRect(CRect(0, 0, 800, 32), CSize(0, 0));
  pBar->SetItemCount(5);
  const qor::display::Image before = screen.Capture();
  pBar->DrawScroller(&screen.window);
  pBar->DrawScroller(nullptr);
  // With a side set, this point would be item 3.
  EXPECT_EQ(pBar->GetItemIndex(CPoint(300, 5)), -1);
  const qor::display::Image image = screen.Capture();
  for (int x : {5, 100, 300, 700}) EXPECT_EQ(PixelAt(image, x, 16), PixelAt(before, x, 16)) << x;
  // Guards the loop above: had the window already shown the button colour, a drawn header could go
  // unnoticed.
  EXPECT_NE(PixelAt(before, 5, 5), ::GetSysColor(COLOR_BTNFACE));
  pBar->Release();
}

TEST(GLCaptionTest, ColumnBarsTakeTheirSideAndRunAlongY) {
  CaptionConfig config;
  Screen screen(900, 600);
  // 0x10 puts the bar on the left and 0x40 on the right; the matching side of the rim grows by the
  // bar's width of 32.
  for (int nSide : {0x10, 0x40}) {
    auto* pBar = new CGLCaption;
    pBar->Attach();
    pBar->SetFrameMode(nSide);
    CRect rim(0, 0, 0, 0);
    pBar->Adjust(rim, CPoint(800, 500));
    const int x0 = nSide == 0x10 ? 0 : 800 - 32;
    EXPECT_EQ(displaytest::Str(pBar->GetRect()), displaytest::Str(CRect(x0, 0, x0 + 32, 500)));
    EXPECT_EQ(displaytest::Str(rim), nSide == 0x10 ? "(32, 0, 0, 0)" : "(0, 0, 32, 0)");
    // Buttons of 16 stacked, cells along y from 32: (500 - 32) / 10 at most
    // the bar's width.
    pBar->SetItemCount(10);
    EXPECT_EQ(pBar->GetButtonID(CPoint(x0 + 5, 15)), 1);
    EXPECT_EQ(pBar->GetButtonID(CPoint(x0 + 5, 16)), 2);
    EXPECT_EQ(pBar->GetItemIndex(CPoint(x0 + 5, 32 + 3 * 32 + 4)), 3);
    pBar->SetItemStatusFlagged(3, TRUE);
    pBar->DrawScroller(&screen.window);
    const qor::display::Image image = screen.Capture();
    EXPECT_EQ(PixelAt(image, x0 + 16, 32 + 3 * 32 + 16), CGLConfig::Get().GetCaptionFlaggedColor());
    // The ten cells end at y 32 + 320 = 352, so y 372 is plain background.
    EXPECT_EQ(PixelAt(image, x0 + 16, 32 + 32 * 10 + 20), pBar->GetBkColor());
    EXPECT_EQ(PixelAt(image, x0 + 16, 32 + 2 * 32), kBlack);  // a grid line across the bar
    pBar->Release();
  }
}

TEST(GLCaptionTest, ExceptionWhileDrawingCellsIsLoggedAndTheBarStillShown) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("glcaption_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string strPath = (dir / "caption.exe").string();
  std::vector<char> path(strPath.begin(), strPath.end());
  // The characters were copied without a terminator; the added zeros supply it.
  path.resize(path.size() + 16, '\0');
  {
    // Declared first in this block, so the log outlives the bar and the windows, and is gone
    // before the directory is removed.
    CErHandler log(nullptr, path.data());
    CaptionConfig config;
    Screen screen;
    CGLCaption* pBar = NewBar(800, 10);
    // Set after the layout, so that the exception comes from DrawScroller. No range is set: the
    // colour is asked for regardless.
    config.m_bThrow = true;
    pBar->DrawScroller(&screen.window);
    const qor::display::Image image = screen.Capture();
    // The header and the plain cells reach the screen although drawing was cut short.
    EXPECT_EQ(PixelAt(image, 5, 5), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelAt(image, 300, 16), CGLConfig::Get().GetCaptionCountColor());
    // The file is read through a second stream, which sees buffered text once it has been flushed.
    CErHandler::GetStream().Flush();
    std::ifstream file(CErHandler::GetStream().GetFileName().GetString());
    std::stringstream text;
    text << file.rdbuf();
    // Matched literally, number included, so a change to the logged text has to be repeated here.
    EXPECT_NE(text.str().find("GLCaption( 569)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("ERROR in CGLCaption::DrawScroller. !exception\n"), std::string::npos);
    pBar->Release();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
