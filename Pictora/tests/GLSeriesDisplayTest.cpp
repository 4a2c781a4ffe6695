// A series of twelve 16-bit images on two headless monitors side by side,
// drawn by its window's own thread: a 4 x 2 grid, two columns per monitor,
// driven through its commands (paging, a caption click, a new table on the
// selected cells, the single-cell toggle), checked on the screenshot.
#include "GLCaption.h"
#include "GLCellTestSupport.h"
#include "GLConfig.h"
#include "GLDisplayTestSupport.h"
#include "GLLUT.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

using celltest::Entry;
using displaytest::DrawnToken;
using displaytest::HeadlessMonitors;
using displaytest::PixelAt;

COLORREF Grey(int g) { return RGB(g, g, g); }

// A series that counts its own finished drawing passes (its margin).
class DrawnSeries : public CGLSeries {
 public:
  using CGLSeries::CGLSeries;
  void EndDraw() override {
    m_nDrawn++;
    CGLSeries::EndDraw();
  }
  std::atomic<int> m_nDrawn{0};
};
int Value(int nImage) { return 300 + 300 * nImage; }

// How often each cell has finished drawing so far.
std::vector<int> DrawCounts(const std::vector<DrawnToken*>& cells) {
  std::vector<int> counts;
  for (DrawnToken* p : cells) counts.push_back(p->m_nDrawn);
  return counts;
}

// Waits until the cells from the first to the last of range() (asked again
// on every look) were drawn since the counts before, the windows have
// nothing left to paint and the draw thread's round is over.
void WaitCellsDrawn(const std::vector<DrawnToken*>& cells, const std::vector<int>& before,
                    const std::function<std::pair<int, int>()>& range, const displaytest::TopWindow& top,
                    displaytest::ThreadWindow* pWindow) {
  ASSERT_TRUE(displaytest::PumpUntil([&] {
    const auto [nFirst, nLast] = range();
    for (int i = nFirst; i <= nLast; i++)
      if (cells[i]->m_nDrawn <= before[i] || !cells[i]->IsBitmapValid()) return false;
    return true;
  }));
  ASSERT_TRUE(displaytest::PumpUntil([&] {
    return !::GetUpdateRect(top.m_hWnd, nullptr, FALSE) && !::GetUpdateRect(pWindow->m_hWnd, nullptr, FALSE);
  }));
  pWindow->LockDrawQueue();
  pWindow->Unlock();
}

TEST(GLSeriesDisplayTest, GridOnTwoMonitorsFollowsPagingClicksTablesAndTheToggle) {
  HeadlessMonitors twoMonitors("640x480,640x480");
  ASSERT_EQ(::GetSystemMetrics(SM_CMONITORS), 2);
  celltest::ScopedRegistry registry;
  displaytest::DisplayConfig config(3);
  displaytest::ScopedMonitors monitors;
  gltest::TestApp app;

  displaytest::TopWindow top(0, 0, 1280, 480);
  auto* pWindow = new displaytest::ThreadWindow;
  pWindow->SetOwned(TRUE);
  ASSERT_TRUE(pWindow->Create(&top, CRect()));
  auto* pSeries = new DrawnSeries(pWindow);
  pSeries->Attach();
  pSeries->SetHeader("CT 1");
  pSeries->Create(0, 0, nullptr);
  std::vector<DrawnToken*> cells;
  for (int i = 0; i < 12; i++) {
    cells.push_back(new DrawnToken(pWindow));
    pSeries->AddToken(cells.back(), nullptr);
  }
  for (int i = 0; i < 12; i++) pSeries->AddImage(seriestest::MakeImage(Value(i)));
  pWindow->SetRegion(pSeries);
  pSeries->Enable(TRUE);
  pSeries->SetRect(CRect(0, 0, 1280, 480), CSize(0, 0));
  pSeries->SetLayout(4, 2);
  pWindow->StartDrawThread();

  // Waits until the cells of the page were drawn after the call, the
  // window has nothing left to paint and the thread's round is over.
  auto page = [&] {
    return std::pair{static_cast<int>(pSeries->GetFirstToken()), static_cast<int>(pSeries->GetLastToken())};
  };
  auto waitDrawn = [&](const std::vector<int>& before) { WaitCellsDrawn(cells, before, page, top, pWindow); };
  auto counts = [&] { return DrawCounts(cells); };
  // Cell i shows image nImage through table pTable.
  auto expectCell = [&](const qor::display::Image& desktop, int nCell, int nImage, CGLLUT* pTable) {
    const CPoint centre = cells[nCell]->GetOutRect().CenterPoint();
    EXPECT_EQ(PixelAt(desktop, centre.x, centre.y), Grey(Entry(pTable, Value(nImage))))
        << "cell " << nCell << " image " << nImage;
  };
  auto table = [&](int i) { return cells[i]->GetLUT(); };
  // The caption: the page's items in the range colour, the current item.
  CGLConfig& cfg = CGLConfig::Get();
  auto itemColour = [&](const qor::display::Image& desktop, int nItem) {
    return PixelAt(desktop, 192 + 32 * nItem + 16, 16);
  };
  auto expectCaption = [&](const qor::display::Image& desktop, int nFirst, int nLast, int nCurrent) {
    for (int i = 0; i < 12; i++) {
      const COLORREF c = itemColour(desktop, i);
      if (i == nCurrent) EXPECT_EQ(c, cfg.GetCaptionIndexColor()) << i;
      else if (i >= nFirst && i <= nLast) EXPECT_EQ(c, cfg.GetCaptionRangeColor()) << i;
      else EXPECT_NE(c, cfg.GetCaptionRangeColor()) << i;
    }
  };

  std::vector<int> before = counts();
  pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  waitDrawn(before);
  // Two columns per monitor, the second block with the next tokens.
  EXPECT_EQ(displaytest::Str(cells[0]->GetRgnRect()), "(0, 32, 320, 256)");
  EXPECT_EQ(displaytest::Str(cells[4]->GetRgnRect()), "(640, 32, 960, 256)");
  EXPECT_EQ(displaytest::Str(cells[7]->GetRgnRect()), "(960, 256, 1280, 480)");
  qor::display::Image desktop = qor::ui::CaptureDesktop();
  for (int i = 0; i < 8; i++) expectCell(desktop, i, i, table(i));
  expectCaption(desktop, 0, 7, 0);

  // The next page: 8 would leave the last row empty, so 4 to 11.
  before = counts();
  EXPECT_EQ(pSeries->Execute(0x1180000, 0, CPoint(0, 0), 0), 1);
  waitDrawn(before);
  EXPECT_EQ(pSeries->GetFirstToken(), 4);
  desktop = qor::ui::CaptureDesktop();
  for (int i = 4; i < 12; i++) expectCell(desktop, i, i, table(i));
  EXPECT_EQ(displaytest::Str(cells[6]->GetRgnRect()), "(0, 256, 320, 480)");
  EXPECT_EQ(displaytest::Str(cells[8]->GetRgnRect()), "(640, 32, 960, 256)");
  expectCaption(desktop, 4, 11, 0);

  // A click on caption item 2: back to the first page, cell 2 current.
  before = counts();
  EXPECT_EQ(pSeries->Execute(0x10E0000, 0, CPoint(192 + 2 * 32 + 5, 10), 0), 1);
  waitDrawn(before);
  EXPECT_EQ(pSeries->GetImageIndex(), 2);
  EXPECT_EQ(CGLGlobal::Get()->GetActiveRegion(), cells[2]);
  desktop = qor::ui::CaptureDesktop();
  for (int i = 0; i < 8; i++) expectCell(desktop, i, i, table(i));
  expectCaption(desktop, 0, 7, 2);

  // Cells 1 and 5 selected (5 current) get a new table; the others keep theirs.
  for (int nCell : {1, 5}) {
    const CPoint centre = cells[nCell]->GetOutRect().CenterPoint();
    EXPECT_EQ(pSeries->Execute(0xB0000, 1, centre, 0), 1);
  }
  ASSERT_EQ(pSeries->GetSelCount(), 2);
  CGLLUT* pNew = celltest::MakeLUT(1000, 2000);
  pSeries->SetBuffer(pNew);
  before = counts();
  pSeries->Refresh(nullptr, 0x100, -1, CRect(0, 0, 0, 0));
  waitDrawn(before);
  desktop = qor::ui::CaptureDesktop();
  for (int i = 0; i < 8; i++) {
    const bool bNew = i == 1 || i == 5;
    EXPECT_EQ(table(i) == pNew, bNew) << i;
    expectCell(desktop, i, i, table(i));
  }
  EXPECT_NE(Entry(pNew, Value(5)), Entry(cells[0]->GetLUT(), Value(5)));

  // The single-cell toggle: cell 5 alone, on the first monitor. The
  // series' own pass (its margin over the cells that went) is waited for
  // first: locking the queue ends a running round and drops what it has
  // not drawn yet.
  before = counts();
  const int nSeriesBefore = pSeries->m_nDrawn;
  EXPECT_EQ(pSeries->Execute(0x10000, 0, CPoint(0, 0), 0), 1);
  ASSERT_TRUE(displaytest::PumpUntil([&] { return pSeries->m_nDrawn > nSeriesBefore; }));
  waitDrawn(before);
  EXPECT_EQ(displaytest::Str(cells[5]->GetRgnRect()), "(0, 32, 640, 480)");
  desktop = qor::ui::CaptureDesktop();
  expectCell(desktop, 5, 5, pNew);
  expectCaption(desktop, 5, 5, 5);
  // The second monitor shows no cell any more: the series' margin there.
  EXPECT_EQ(PixelAt(desktop, 960, 250), RGB(0, 0, 0));
  EXPECT_EQ(PixelAt(desktop, 700, 400), RGB(0, 0, 0));
  for (int i = 0; i < 12; i++) {
    if (i != 5) { EXPECT_TRUE(cells[i]->GetRgnRect().IsRectEmpty()) << i; }
  }

  top.DestroyWindow();  // terminates the engine window and its thread
  delete pWindow;
  pNew->Release();
  pSeries->Release();
}

// Ramps of signed units across zero and of unsigned units across the middle
// of the range, two cells a page, drawn with the viewer's smooth stretch:
// every picture rises from its table's bottom to its top column by column,
// each grey within those of the units around its place. A unit weighed with
// the wrong sign wraps round to the other end of the range and shows as a
// jump to black or white.
TEST(GLSeriesDisplayTest, RampsOfSignedAndUnsignedUnitsRiseSmoothlyAcrossTheirCells) {
  HeadlessMonitors monitor("640x480");
  celltest::ScopedRegistry registry;
  displaytest::DisplayConfig config(3);
  displaytest::ScopedMonitors monitors;
  gltest::TestApp app;

  struct Ramp {
    const char* what;
    int nFrom, nTo;
    bool bSigned;
  };
  const Ramp ramps[] = {{"signed across zero", -1000, 1000, true},
                        {"unsigned across the middle of the range", 30000, 36000, false},
                        {"signed, all below zero", -2000, -100, true},
                        {"unsigned, low", 0, 4000, false}};
  constexpr int kSide = 32;
  displaytest::TopWindow top(0, 0, 640, 360);
  auto* pWindow = new displaytest::ThreadWindow;
  pWindow->SetOwned(TRUE);
  ASSERT_TRUE(pWindow->Create(&top, CRect()));
  auto* pSeries = new DrawnSeries(pWindow);
  pSeries->Attach();
  pSeries->Create(0, 0, nullptr);
  pSeries->SetDrawMode(4);
  std::vector<DrawnToken*> cells;
  for (size_t i = 0; i < std::size(ramps); i++) {
    cells.push_back(new DrawnToken(pWindow));
    pSeries->AddToken(cells.back(), nullptr);
  }
  for (const Ramp& r : ramps) pSeries->AddImage(seriestest::MakeRampImage(r.nFrom, r.nTo, r.bSigned, kSide, kSide));
  pWindow->SetRegion(pSeries);
  pSeries->Enable(TRUE);
  pSeries->SetRect(CRect(0, 0, 640, 360), CSize(0, 0));
  pSeries->SetLayout(2, 1);
  pWindow->StartDrawThread();

  // The counts are taken before the step that draws the page: the drawing
  // thread may be done with it before the step returns.
  auto checkPage = [&](int nFirst, const std::vector<int>& before) {
    auto pair = [&] { return std::pair{nFirst, nFirst + 1}; };
    WaitCellsDrawn(cells, before, pair, top, pWindow);
    if (::testing::Test::HasFatalFailure()) return;
    const qor::display::Image desktop = qor::ui::CaptureDesktop();
    for (int i = nFirst; i < nFirst + 2; i++) {
      const Ramp& r = ramps[i];
      SCOPED_TRACE(r.what);
      ASSERT_EQ(cells[i]->GetImage(-1), pSeries->GetImage(i));
      CGLLUT* pTable = cells[i]->GetLUT();
      ASSERT_NE(pTable, nullptr);
      const CRect out = cells[i]->GetOutRect();
      ASSERT_GT(out.Width(), 2 * kSide);
      const int y = out.CenterPoint().y;
      std::string strWhat;
      EXPECT_EQ(seriestest::RampRowFaults(desktop, out, y, kSide, r.nFrom, r.nTo, pTable, &strWhat), 0) << strWhat;
      // From the bottom of the table to its top.
      EXPECT_LE(GetRValue(PixelAt(desktop, out.left, y)), Entry(pTable, r.nFrom) + 10);
      EXPECT_GE(GetRValue(PixelAt(desktop, out.right - 1, y)), Entry(pTable, r.nTo) - 10);
    }
  };
  std::vector<int> before = DrawCounts(cells);
  pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  checkPage(0, before);
  before = DrawCounts(cells);
  EXPECT_EQ(pSeries->Execute(0x1180000, 0, CPoint(0, 0), 0), 1);
  checkPage(2, before);

  top.DestroyWindow();
  delete pWindow;
  pSeries->Release();
}

}  // namespace
