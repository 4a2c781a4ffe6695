// What regions and engine windows put on screen, read back from the
// headless desktop.
#include "GLRegion.h"

#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"

#include <gtest/gtest.h>

namespace {

using displaytest::CountColour;
using displaytest::DisplayConfig;
using displaytest::kActive;
using displaytest::kNormal;
using displaytest::kSelect;
using displaytest::PictureRegion;
using displaytest::PixelAt;
using displaytest::ScopedMonitors;
using displaytest::TopWindow;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// An engine window filling a top-level window at (0, 0), on the listed monitors.
struct Screen {
  ScopedMonitors monitors;
  TopWindow top;
  CGLWindow window;
  explicit Screen(int cx = 640, int cy = 400) : top(0, 0, cx, cy) {
    window.SetOwned(TRUE);
    window.Create(&top, CRect());
    window.Clear(nullptr, CRect());
  }
  ~Screen() { top.DestroyWindow(); }
  qor::display::Image Capture() { return qor::ui::CaptureWindow(top.m_hWnd); }
};

PictureRegion* NewCell(CGLWindow* pWindow, CRect rect, BYTE nGrey) {
  auto* pCell = new PictureRegion(pWindow, rect, 100, 100, nGrey);
  pCell->Attach();
  return pCell;
}

TEST(GLRegionDrawTest, FramesFollowTheStateAndTheRimWidth) {
  for (int nRim : {1, 3}) {
    DisplayConfig config(nRim);
    Screen screen;
    struct State {
      int nFrameMode;
      COLORREF colour;
      bool bSolid;
    };
    const State states[] = {
        {0, kNormal, true}, {0x4000, kActive, true}, {0x2000, kSelect, false}, {0x6000, kActive, false}};
    std::vector<PictureRegion*> cells;
    for (int i = 0; i < 4; i++) {
      const CRect rect(10 + i * 150, 20, 10 + i * 150 + 140, 120);
      PictureRegion* pCell = NewCell(&screen.window, rect, 90);
      pCell->ChangeFrameMode(0x6000, states[i].nFrameMode);
      pCell->Draw(0x8000000);
      cells.push_back(pCell);
    }
    const qor::display::Image image = screen.Capture();
    for (int i = 0; i < 4; i++) {
      const CRect r = cells[i]->GetRgnRect();
      const State& s = states[i];
      const int nMid = (r.top + r.bottom) / 2;
      // The one-pixel outline is in the normal colour whatever the state.
      EXPECT_EQ(PixelAt(image, r.left, nMid), kNormal) << nRim << " " << i;
      EXPECT_EQ(PixelAt(image, r.right - 1, nMid), kNormal) << nRim << " " << i;
      EXPECT_EQ(PixelAt(image, (r.left + r.right) / 2, r.top), kNormal) << nRim << " " << i;
      EXPECT_EQ(PixelAt(image, (r.left + r.right) / 2, r.bottom - 1), kNormal) << nRim << " " << i;
      // Inner lines: rim - 1 on each side, in the state's colour and pen.
      const int nInner = nRim - 1;
      const CRect sides[] = {{r.left + 1, r.top + 1, r.left + 1 + nInner, r.bottom - 1},       // left
                             {r.right - 1 - nInner, r.top + 1, r.right - 1, r.bottom - 1},     // right
                             {r.left + 1, r.top + 1, r.right - 1, r.top + 1 + nInner},         // top
                             {r.left + 1, r.bottom - 1 - nInner, r.right - 1, r.bottom - 1}};  // bottom
      for (const CRect& side : sides) {
        const int nArea = side.Width() * side.Height();
        const int nCount = CountColour(image, s.colour, side);
        if (nInner == 0) EXPECT_EQ(nArea, 0);
        else if (s.bSolid) EXPECT_GE(nCount, nArea * 9 / 10) << nRim << " " << i;
        else EXPECT_TRUE(nCount > nArea / 5 && nCount < nArea * 9 / 10) << nRim << " " << i << " " << nCount;
      }
      // Inside the rim: black margin beside the square picture.
      const CRect out = cells[i]->GetOutRect();
      EXPECT_EQ(PixelAt(image, r.left + nRim, nMid), kBlack) << nRim << " " << i;
      EXPECT_EQ(CountColour(image, RGB(90, 90, 90), r), out.Width() * out.Height()) << nRim << " " << i;
    }
    for (PictureRegion* pCell : cells) pCell->Release();
  }
}

TEST(GLRegionDrawTest, UpdateRegionsDrawTheirPiecesOrOneBlitPastTen) {
  DisplayConfig config(0);
  for (int nPieces : {3, 11}) {
    Screen screen;
    PictureRegion* pCell = NewCell(&screen.window, CRect(0, 0, 200, 200), 160);
    pCell->m_bNewResult = false;  // the pipeline has nothing new: only the pieces are drawn
    pCell->SetValid(TRUE, TRUE, TRUE, TRUE);
    CRgn update;
    update.CreateRectRgn(0, 0, 0, 0);
    for (int i = 0; i < nPieces; i++) {
      CRgn piece;
      piece.CreateRectRgn(i * 15, i * 15, i * 15 + 5, i * 15 + 5);
      update.CombineRgn(&update, &piece, RGN_OR);
    }
    CGLRgnBox box = pCell->CopyRgnBox();
    box.m_nFlags = 0x2000;
    screen.monitors.Get(0)->TakeDrawn();
    pCell->Draw(&update, box, nullptr);
    const qor::display::Image image = screen.Capture();
    // Past ten pieces the whole output goes out in one blit, still clipped
    // to the pieces.
    const std::vector<CRect> drawn = screen.monitors.Get(0)->TakeDrawn();
    ASSERT_EQ(drawn.size(), nPieces > 10 ? 1u : size_t(nPieces));
    if (nPieces > 10) EXPECT_GEOM(drawn[0], CRect(0, 0, 200, 200));
    else EXPECT_GEOM(drawn[1], CRect(15, 15, 20, 20));
    EXPECT_EQ(CountColour(image, RGB(160, 160, 160), CRect(0, 0, 200, 200)), nPieces * 25) << nPieces;
    EXPECT_EQ(pCell->m_nPipelined.load(), 1);
    pCell->Release();
  }
}

TEST(GLRegionDrawTest, HiddenImageShowsTheBackgroundAndMissingPartsDrawNothing) {
  DisplayConfig config(2);
  Screen screen;
  PictureRegion* pCell = NewCell(&screen.window, CRect(10, 10, 110, 110), 200);
  pCell->m_pImage->SetDisplayFlaggedMode(1);
  pCell->Draw(0x8000000);
  qor::display::Image image = screen.Capture();
  EXPECT_EQ(CountColour(image, RGB(200, 200, 200), CRect(0, 0, 640, 400)), 0);
  EXPECT_EQ(PixelAt(image, 60, 60), kBlack);
  EXPECT_EQ(pCell->m_nPipelined.load(), 0);

  // No window, no extent, disabled: nothing is drawn and nothing breaks.
  pCell->m_pImage->SetDisplayFlaggedMode(0);
  pCell->Enable(FALSE);
  EXPECT_EQ(pCell->Draw(0x8000000), 0);
  pCell->Enable(TRUE);
  CGLRegion flat(&screen.window, CRect(50, 50, 50, 90));
  CGLRgnBox box = flat.CopyRgnBox();
  box.m_nFlags = 0x8000000;
  EXPECT_EQ(flat.Draw(nullptr, box, nullptr), 0);
  pCell->SetWindow(nullptr);
  EXPECT_EQ(pCell->Draw(0x8000000), 0);
  EXPECT_EQ(pCell->Clear(nullptr, nullptr), 0);
  pCell->Release();
}

// A picture narrower than its cell: only the margins beside it are cleared,
// never the part the picture covers.
TEST(GLRegionDrawTest, PictureCellClearsOnlyItsMargins) {
  DisplayConfig config(0);
  Screen screen;
  PictureRegion* pCell = NewCell(&screen.window, CRect(0, 0, 300, 100), 200);
  screen.monitors.Get(0)->TakeCleared();
  screen.monitors.Get(0)->TakeDrawn();
  pCell->Draw(0x8000000);
  const CRect out = pCell->CopyRgnBox().m_rectOut;
  ASSERT_EQ(out.Height(), 100);
  ASSERT_LT(out.Width(), 300);
  const std::vector<CRect> drawn = screen.monitors.Get(0)->TakeDrawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_GEOM(drawn[0], out);
  int nCleared = 0;
  for (const CRect& rect : screen.monitors.Get(0)->TakeCleared()) {
    CRect common;
    EXPECT_FALSE(common.IntersectRect(&rect, &out)) << rect.left << "," << rect.top << "," << rect.right;
    nCleared += rect.Width() * rect.Height();
  }
  EXPECT_EQ(nCleared, 300 * 100 - out.Width() * out.Height());
  const qor::display::Image image = screen.Capture();
  // The picture, under the frame's outline along the cell's top and bottom.
  EXPECT_EQ(CountColour(image, RGB(200, 200, 200), CRect(0, 0, 300, 100)), out.Width() * (out.Height() - 2));
  pCell->Release();
}

// An image that shrinks in its cell: what the old picture covered outside
// the new one is cleared, and the new picture is whole.
TEST(GLRegionDrawTest, ShrunkPictureLeavesItsOldPlaceCleared) {
  DisplayConfig config(0);
  Screen screen;
  PictureRegion* pCell = NewCell(&screen.window, CRect(0, 0, 300, 100), 200);
  pCell->Draw(0x8000000);
  const CRect before = pCell->CopyRgnBox().m_rectOut;
  auto* pNarrow = new CGLBuffer;
  pNarrow->SetSize(40, 100, 8);
  pCell->SetBuffer(pNarrow);
  pCell->Draw(0x8000000);
  const CRect after = pCell->CopyRgnBox().m_rectOut;
  ASSERT_LT(after.Width(), before.Width());
  ASSERT_TRUE(CRect().IntersectRect(&before, &after));
  const qor::display::Image image = screen.Capture();
  // The picture, under the frame's outline along the cell's top and bottom.
  EXPECT_EQ(CountColour(image, RGB(200, 200, 200), CRect(0, 0, 300, 100)), after.Width() * (after.Height() - 2));
  EXPECT_EQ(CountColour(image, RGB(200, 200, 200), after), after.Width() * (after.Height() - 2));
  for (int x : {before.left, after.left - 1, after.right, before.right - 1}) EXPECT_EQ(PixelAt(image, x, 50), kBlack) << x;
  pCell->Release();
}

// A cell whose image slot holds a buffer of another kind (a plain buffer
// or a bitmap, both smaller than an image).
template <class Wrong>
class WrongKindRegion : public PictureRegion {
 public:
  WrongKindRegion(CGLWindow* pWindow, CRect rect) : PictureRegion(pWindow, rect, 100, 100, 200) {
    m_pWrong = new Wrong;
    m_pWrong->Attach();
  }
  ~WrongKindRegion() override { m_pWrong->Release(); }
  CGLBuffer* GetBuffer(int nKind, int nIndex) override {
    return nKind == 8 ? m_pWrong : PictureRegion::GetBuffer(nKind, nIndex);
  }

 private:
  Wrong* m_pWrong;
};

// The picture step never reads a buffer of another kind as an image: the
// cell shows its background, its pipeline does not run and no marks are
// drawn over it.
template <class Wrong>
void ExpectWrongKindRefused(const char* pszKind) {
  SCOPED_TRACE(pszKind);
  DisplayConfig config(2);
  Screen screen;
  auto* pCell = new WrongKindRegion<Wrong>(&screen.window, CRect(10, 10, 110, 110));
  pCell->Attach();
  screen.monitors.Get(0)->TakeCleared();
  EXPECT_EQ(pCell->Draw(0x8000000), 1);
  EXPECT_TRUE(screen.monitors.Get(0)->TakeDrawn().empty());
  const std::vector<CRect> cleared = screen.monitors.Get(0)->TakeCleared();
  ASSERT_FALSE(cleared.empty());
  EXPECT_GEOM(cleared[0], pCell->CopyRgnBox().m_rectOut);
  const qor::display::Image image = screen.Capture();
  EXPECT_EQ(CountColour(image, RGB(200, 200, 200), CRect(0, 0, 640, 400)), 0);
  EXPECT_EQ(PixelAt(image, 60, 60), kBlack);
  EXPECT_EQ(pCell->m_nPipelined.load(), 0);
  CRgn update;
  update.CreateRectRgn(10, 10, 110, 110);
  int nFlags = 0x2000;
  CWindowDC dc(&screen.window);
  EXPECT_EQ(pCell->DrawMarker(&dc, &update, CRect(0, 0, 100, 100), CRect(10, 10, 110, 110), nFlags, nullptr), 0);
  pCell->Release();
}

TEST(GLRegionDrawTest, ImageSlotOfAnotherKindIsRefused) {
  ExpectWrongKindRefused<CGLBuffer>("buffer");
  ExpectWrongKindRefused<CGLBitmap>("bitmap");
}

TEST(GLRegionDrawTest, WindowWithoutRegionShowsItsAlternateCaptions) {
  DisplayConfig config;
  Screen screen;
  screen.window.AddAlternateCaption("Loading");
  screen.window.AddAlternateCaption("");
  screen.window.AddAlternateCaption("Series 2");
  CDC dc;
  dc.Attach(::GetDC(screen.window.m_hWnd));
  SIZE line{};
  ::GetTextExtentPoint32(dc.m_hDC, "Sample", 6, &line);
  screen.window.Draw(&dc, CRect());
  ::ReleaseDC(screen.window.m_hWnd, dc.Detach());
  ASSERT_GT(line.cy, 4);
  const qor::display::Image image = screen.Capture();
  EXPECT_GT(CountColour(image, kWhite, CRect(0, 0, 200, line.cy)), 10);
  EXPECT_EQ(CountColour(image, kWhite, CRect(0, line.cy + 1, 640, 2 * line.cy)), 0);
  EXPECT_GT(CountColour(image, kWhite, CRect(0, 2 * line.cy, 200, 3 * line.cy)), 10);
  // The shadow lies one pixel down and right of the white text.
  int nShadowed = 0;
  for (int y = 0; y < line.cy; y++)
    for (int x = 0; x < 200; x++)
      if (PixelAt(image, x, y) == kWhite && PixelAt(image, x + 1, y + 1) == kBlack) nShadowed++;
  EXPECT_GT(nShadowed, 0);
}

TEST(GLRegionDrawTest, ResizeClearsTheNewlyExposedStrips) {
  DisplayConfig config;
  ScopedMonitors monitors;
  TopWindow top(0, 0, 400, 300);
  CGLWindow window;
  window.SetOwned(TRUE);
  ASSERT_TRUE(window.Create(&top, CRect(0, 0, 200, 100)));
  // The top window paints its white background.
  ASSERT_TRUE(displaytest::PumpUntil([&top] { return !::GetUpdateRect(top.m_hWnd, nullptr, FALSE); }));
  qor::display::Image before = qor::ui::CaptureWindow(top.m_hWnd);
  ASSERT_EQ(PixelAt(before, 250, 50), kWhite);
  ASSERT_EQ(PixelAt(before, 50, 125), kWhite);
  window.SetWindowPos(nullptr, 0, 0, 300, 150, SWP_NOZORDER | SWP_NOMOVE);
  const qor::display::Image after = qor::ui::CaptureWindow(top.m_hWnd);
  EXPECT_EQ(CountColour(after, kBlack, CRect(200, 0, 300, 150)), 100 * 150);
  EXPECT_EQ(CountColour(after, kBlack, CRect(0, 100, 300, 150)), 300 * 50);
  EXPECT_EQ(PixelAt(after, 350, 50), kWhite);
  // Shrinking exposes nothing of the window: nothing is cleared.
  window.SetWindowPos(nullptr, 0, 0, 100, 50, SWP_NOZORDER | SWP_NOMOVE);
  top.DestroyWindow();
}

}  // namespace
