// The series: index and page rules, layout on registry monitors, image
// order, operations passed to the cells, commands and the messages to the
// main window, linking, and how refreshes reach the draw queue.
#include "GL3DSnapshotInfo.h"
#include "GLBrand.h"
#include "GLCaption.h"
#include "GLLUT.h"
#include "GLLink.h"
#include "GLMark.h"
#include "GLOrder.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using seriestest::MakeImage;
using seriestest::SeriesWorld;

const CRect kTwoMonitors(0, 0, 1280, 480);

std::string Rect(CGLRegion* pRegion) { return pRegion ? displaytest::Str(pRegion->GetRgnRect()) : "none"; }

// ---------------------------------------------------------------------------
// Index rules

TEST(GLSeriesTest, ChangeIndexRoundsToTheStep) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  struct Case {
    double a, b, c;
    int nStep;
    double dExpected;
  };
  const double dNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {5, -1, 1, 3, 6},  // 4 is not a multiple of 3: up to 6
      {7, 1, 1, 3, 6},   // 8: down to 6
      {6, -1, 0, 3, 6},  // already on the step
      {7, 0, 0, 0, 7},   // step 0 counts as 1
      {7, 0, 0, -4, 7},  // so does a negative step
      {dNaN, 1, 1, 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(s->ChangeIndex(c.a, c.b, c.c, c.nStep), c.dExpected) << c.a << " " << c.nStep;
}

TEST(GLSeriesTest, NewSeriesPageAndTokenLookUp) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  // Nothing set yet: first image 0, last image the visible count (at least
  // 1) less the image step (0 before any layout).
  EXPECT_EQ(s->GetFirstToken(), 0);
  EXPECT_EQ(s->GetLastToken(), -1);
  EXPECT_EQ(s->GetFirstImage(), 0);
  EXPECT_EQ(s->GetLastImage(), 1);
  EXPECT_EQ(s->GetToken(-1), nullptr);
  EXPECT_EQ(s->GetToken(3), nullptr);
  EXPECT_EQ(s->GetRegion(3), s);
  // With a step of 0 the rounding divides by 1.
  EXPECT_EQ(s->SetFirstImage(5), 5);
  EXPECT_EQ(s->SetLastImage(3.7), 3);
  EXPECT_EQ(s->GetType(), 11);
  EXPECT_EQ(s->GetText(), CString("Series"));
  EXPECT_EQ(s->GetTimeout(), 100u);
  EXPECT_TRUE(s->GetFrameMode() & 0x20000);
  EXPECT_EQ(s->GetToolMask() & 0x160, 0x160);
  EXPECT_EQ(s->GetSortMode(), 5);
  EXPECT_EQ(s->GetDrawMode(), 0);
  auto* pCreated = dynamic_cast<CGLSeries*>(RUNTIME_CLASS(CGLSeries)->CreateObject());
  ASSERT_NE(pCreated, nullptr);
  EXPECT_EQ(pCreated->GetWindow(), nullptr);
  pCreated->Attach();
  pCreated->Release();

  world.AddImages(5);
  ASSERT_EQ(s->GetTokens()->GetSize(), 5);
  EXPECT_EQ(s->GetToken(7), world.Token(2));  // modulo the count
  EXPECT_EQ(s->GetToken(-1), world.Token(0));
  // Token i shows image i.
  for (int i = 0; i < 5; i++) EXPECT_EQ(world.Shown(i), world.Image(i)) << i;
  // 5 is not an image: the index stays.
  s->SetTokenIndex(3);
  EXPECT_EQ(s->SetTokenIndex(5), 5);
  EXPECT_EQ(s->GetTokenIndex(), 3);
  EXPECT_EQ(s->GetToken(-1), world.Token(3));
}

TEST(GLSeriesTest, FirstAndLastImageRules) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  world.AddImages(10);
  s->SetFirstImage(4);
  EXPECT_EQ(s->GetFirstImage(), 4);
  // 0 never moves the first image.
  EXPECT_EQ(s->SetLastImage(0), 0);
  EXPECT_EQ(s->GetFirstImage(), 4);
  EXPECT_EQ(s->SetFirstImage(-3), 0);
  EXPECT_EQ(s->GetFirstImage(), 0);
  EXPECT_EQ(s->SetFirstImage(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(s->SetLastToken(1e300), s->GetTokens()->GetSize() - 1);
  EXPECT_EQ(s->SetLastToken(-7), 0);
}

TEST(GLSeriesTest, SetImageIndexMovesThePageByRows) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(12);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(3, 2);
  ASSERT_EQ(s->GetLastToken(), 5);
  // 7 lies in the row that starts at 6.
  EXPECT_EQ(s->SetImageIndex(7, 0), 6);
  EXPECT_EQ(s->GetImageIndex(), 7);
  EXPECT_EQ(s->GetFirstImage(), 6);
  EXPECT_EQ(s->GetFirstToken(), 6);
  EXPECT_EQ(s->GetLastToken(), 11);
  EXPECT_EQ(s->GetLastImage(), 9);
  EXPECT_EQ(Rect(world.Token(6)), "(0, 0, 426, 240)");
  EXPECT_EQ(Rect(world.Token(0)), "(0, 0, 0, 0)");
  EXPECT_FALSE(world.Token(0)->IsEnabled());
  // Past the end: the last image, the last page start that fills the grid.
  EXPECT_EQ(s->SetImageIndex(1e12, 0), 9);
  EXPECT_EQ(s->GetImageIndex(), 11);
  EXPECT_EQ(s->GetFirstToken(), 6);
  EXPECT_EQ(s->SetImageIndex(-5, 0), 0);
  EXPECT_EQ(s->SetImageIndex(std::numeric_limits<double>::quiet_NaN(), 0), 0);
  EXPECT_EQ(s->GetImageIndex(), 0);
}

// ---------------------------------------------------------------------------
// Layout

TEST(GLSeriesTest, FourColumnsOverTwoMonitorsTakeTwoEach) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  world.AddImages(8);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(4, 2);
  EXPECT_EQ(s->GetColCount(), 4);
  EXPECT_EQ(s->GetRowCount(), 2);
  EXPECT_EQ(s->GetTokenRange(), 8);
  // Each monitor a block of 2 x 2, the second starting at the top again
  // with the next tokens.
  const char* expected[] = {"(0, 0, 320, 240)",     "(320, 0, 640, 240)",   "(0, 240, 320, 480)",
                            "(320, 240, 640, 480)", "(640, 0, 960, 240)",   "(960, 0, 1280, 240)",
                            "(640, 240, 960, 480)", "(960, 240, 1280, 480)"};
  for (int i = 0; i < 8; i++) EXPECT_EQ(Rect(world.Token(i)), expected[i]) << i;
  // The clip region is the union of the cells.
  CRect bounds;
  s->GetClipRgn()->GetRgnBox(&bounds);
  EXPECT_GEOM(bounds, CRect(0, 0, 1280, 480));

  // One column over two monitors: the cell fills the first monitor.
  s->SetLayout(1, 1);
  EXPECT_EQ(Rect(world.Token(0)), "(0, 0, 640, 480)");
  EXPECT_EQ(Rect(world.Token(1)), "(0, 0, 0, 0)");
  // Both counts must be non-zero to change the grid.
  s->SetLayout(3, 0);
  EXPECT_EQ(s->GetColCount(), 1);
  // Counts are stored clamped: 8 columns per monitor, 8 rows.
  s->SetLayout(20, 12);
  EXPECT_EQ(s->GetColCount(), 16);
  EXPECT_EQ(s->GetRowCount(), 8);
}

TEST(GLSeriesTest, ScaleAndResetLayout) {
  {
    SeriesWorld world;
    CGLSeries* s = world.m_pSeries;
    world.AddImages(4);
    s->SetRect(kTwoMonitors, CSize(0, 0));
    // Both raised to 128 pixels: 10 x 4 cells of 1280 x 480.
    for (int nScale : {100, 0}) {
      EXPECT_EQ(s->SetScale(nScale), 128) << nScale;
      EXPECT_EQ(s->GetColCount(), 10) << nScale;
      EXPECT_EQ(s->GetRowCount(), 4) << nScale;
      EXPECT_EQ(s->GetScale(), 128);
    }
    // A 100-pixel-high output lowers the scale to 100.
    s->SetRect(CRect(0, 0, 1280, 100), CSize(0, 0));
    EXPECT_EQ(s->SetScale(100), 100);
    // An empty rectangle lays out again in the current one.
    s->SetRect(CRect(), CSize(0, 0));
    EXPECT_EQ(s->GetRgnRect(), CRect(0, 0, 1280, 100));
  }
  SeriesWorld world(CRect(0, 0, 1024, 768), {CRect(0, 0, 1024, 768)});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(4);
  s->SetRect(CRect(0, 0, 1024, 768), CSize(0, 0));
  EXPECT_EQ(s->GetScale(), 768);
  s->ResetLayout();
  EXPECT_EQ(s->GetColCount(), 1);
  EXPECT_EQ(s->GetRowCount(), 1);
  EXPECT_EQ(s->GetSavedColCount(), 1);
  EXPECT_EQ(s->GetSavedRowCount(), 1);
  EXPECT_EQ(Rect(world.Token(0)), "(0, 0, 1024, 768)");
  s->SaveLayout(2, 2);
  s->ResetLayout();
  EXPECT_EQ(s->GetColCount(), 2);
}

TEST(GLSeriesTest, BadGeometryPlacesNothing) {
  // A series whose screen rectangle meets no listed monitor.
  SeriesWorld world(kTwoMonitors, {CRect(3000, 0, 3640, 480)});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(3);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(2, 2);
  EXPECT_EQ(Rect(world.Token(0)), "(0, 0, 0, 0)");
  EXPECT_EQ(s->GetColCount(), 2);
  // Offsets past the rectangle, NaN counts, an empty rectangle.
  s->SetColOffset(5000);
  s->SetLayout(std::numeric_limits<double>::quiet_NaN(), 1);
  EXPECT_EQ(s->GetColCount(), 2);
  s->Shift(0, 9000);
  s->SetRect(CRect(5, 5, 5, 5), CSize(0, 0));
  EXPECT_GE(s->GetScale(), INT_MIN);
  // An image without pixel data is mapped, laid out and refreshed.
  s->SetColOffset(0);
  s->SetRowOffset(0);
  s->AddImage(new CGLImage);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  EXPECT_EQ(world.Shown(3), world.Image(3));
  EXPECT_EQ(s->Refresh(nullptr, 0x8000000, 3, CRect(0, 0, 0, 0)), 1);
  // A series without window, images or tokens.
  auto* pLone = new CGLSeries;
  pLone->Attach();
  pLone->SetLayout(2, 2);
  pLone->SetRect(CRect(0, 0, 100, 100), CSize(0, 0));
  EXPECT_EQ(pLone->Redraw(-1, CRect()), 0);
  EXPECT_EQ(pLone->Execute(0x1180000, 0, CPoint(), 0), 1);
  EXPECT_EQ(pLone->Execute(0x10D0000, 1, CPoint(), 0), 0);
  EXPECT_EQ(pLone->SetImages(-1, 0), 1);
  EXPECT_EQ(pLone->GetImage(-1), nullptr);
  pLone->Release();
}

TEST(GLSeriesTest, CopySharesTheImagesAndToolBarAndSnapshotRecord) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  world.AddImages(3);
  s->SetHeader("MR 4");
  s->SetName("series 4");
  s->SetFlag(0x10);
  auto* pCopy = new CGLSeries(world.m_pWindow);
  pCopy->Attach();
  pCopy->Copy(s);
  pCopy->Copy(nullptr);
  EXPECT_EQ(pCopy->GetImages(), s->GetImages());
  EXPECT_EQ(pCopy->GetTokens()->GetSize(), 3);
  EXPECT_EQ(pCopy->GetHeader(), CString("MR 4"));
  EXPECT_EQ(pCopy->GetName(), CString("series 4"));
  EXPECT_EQ(pCopy->GetFlag(), 0x100010);
  // The snapshot record and its buffer go with the series.
  auto* pSnapshot = new CGL3DSnapshotInfo;
  pSnapshot->m_pBuffer = static_cast<int16_t*>(std::malloc(64));
  pCopy->Set3DSnapshotInfo(pSnapshot);
  EXPECT_EQ(pCopy->Get3DSnapshotInfo(), pSnapshot);
  pCopy->Release();

  // The tool bar: tile and 0x50000 by the mask, then the current cell's.
  celltest::RecordingBar bar;
  int nItem = 0;
  UINT nFlags = 0;
  EXPECT_EQ(s->CreateToolBar(nItem, &bar, CPoint(0, 0), nFlags), 1);
  ASSERT_GE(bar.m_arrCalls.size(), 3u);
  EXPECT_EQ(bar.m_arrCalls[0], std::make_pair(0x80000, 1));
  EXPECT_EQ(bar.m_arrCalls[1], std::make_pair(0x50000, 1));
  s->SetToolMask(s->GetToolMask() & ~0x120);
  EXPECT_EQ(s->IsToolActive(0x80000), 0);
  EXPECT_EQ(s->IsToolActive(0x50000), 0);
}

// ---------------------------------------------------------------------------
// Image order

void AddBrand(CGLImage* pImage, CGLVector origin, int nNumber) {
  auto* pBrand = new CGLBrand;
  pBrand->SetSortOrigin(origin);
  pBrand->SetSortNumber(nNumber);
  pImage->AddBuffer(pBrand);
}

std::vector<int> Values(SeriesWorld& world) {
  std::vector<int> values;
  for (int i = 0; i < world.m_pSeries->GetImages()->GetSize(); i++)
    values.push_back(*static_cast<const uint16_t*>(world.Image(i)->GetBuffer(1, -1)->GetDataPtr()));
  return values;
}

TEST(GLSeriesTest, SortingTogglesAndBreaksTiesBySortNumber) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  // Values name the images; positions along z, two pairs at equal places.
  struct Placed {
    int nValue;
    double z;
    int nNumber;
  };
  const Placed placed[] = {{1, 2, 0}, {2, 0, 5}, {3, 1, 9}, {4, 0, 3}, {5, 2, 1}};
  for (const Placed& p : placed) {
    CGLImage* pImage = MakeImage(p.nValue);
    AddBrand(pImage, CGLVector(0, 0, p.z), p.nNumber);
    s->AddImage(pImage);
  }
  s->Arrange(-1, FALSE, 0);  // a new series sorts ascending
  EXPECT_EQ(s->GetSortMode(), 10);
  EXPECT_EQ(Values(world), (std::vector<int>{4, 2, 3, 1, 5}));
  s->Arrange(-1, FALSE, 1);
  EXPECT_EQ(s->GetSortMode(), 15);
  EXPECT_EQ(Values(world), (std::vector<int>{5, 1, 3, 2, 4}));
  // Relayout clears the cells' images; mapping again restores i to i.
  s->Arrange(-1, TRUE, 1);
  EXPECT_EQ(s->GetSortMode(), 10);
  EXPECT_EQ(world.Shown(0), nullptr);
  s->SetImages(-1, TRUE);
  EXPECT_EQ(world.Shown(0), world.Image(0));
  // An order object decides instead of the sort.
  auto* pOrder = new CGLOrder;
  s->SetOrder(pOrder, 0);
  s->Arrange(-1, FALSE, 1);
  EXPECT_EQ(s->GetSortMode(), 10);
  CGLOrder* pTaken = s->TakeOrder();
  EXPECT_EQ(pTaken, pOrder);
  EXPECT_EQ(pOrder->GetRefCount(), 2);
  pTaken->Release();
}

TEST(GLSeriesTest, OnlyFlaggedImagesInFrontAndTheLinkStateKept) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  s->Create(0, 0, nullptr);
  ASSERT_NE(s->GetCaption(), nullptr);
  world.AddImages(4, 1, 1);  // values 1 to 4
  world.Image(1)->SetFlagged(1);
  world.Image(3)->SetFlagged(1);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  // Linked with a partner; the caption shows it.
  auto* pPartner = new CGLSeries;
  pPartner->Attach();
  s->Link(nullptr, pPartner, 0x20, CGLVector(), nullptr);
  s->Link(nullptr, s, 0x101, CGLVector(), nullptr);
  ASSERT_TRUE(s->GetCaption()->GetLink());
  ASSERT_TRUE(s->GetLink()->IsEnabled());

  s->SetImageIndex(2, 0);
  s->SetDisplayOnlyFlagged(1);
  EXPECT_EQ(Values(world), (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(s->GetImageIndex(), 0);
  EXPECT_EQ(s->GetArrayImageSize(), 2);
  EXPECT_FALSE(s->GetLink()->IsEnabled());
  EXPECT_TRUE(s->GetCaption()->GetLink());  // left alone while only flagged ones show
  EXPECT_EQ(world.Shown(0), world.Image(0));

  s->SetDisplayOnlyFlagged(0);
  EXPECT_EQ(s->GetArrayImageSize(), 4);
  EXPECT_TRUE(s->GetLink()->IsEnabled());  // linked again
  EXPECT_TRUE(s->GetCaption()->GetLink());
  for (int i = 0; i < 4; i++) EXPECT_FALSE(world.Image(i)->IsNotFlaggedAndIsDisplayFlaggedMode()) << i;
  pPartner->Release();
}

TEST(GLSeriesTest, ArrangeFlaggedKeepsRelativeOrder) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  world.AddImages(4, 1, 1);
  const int hidden[] = {1, 0, 1, 0};
  for (int i = 0; i < 4; i++) world.Image(i)->SetDisplayFlaggedMode(hidden[i]);
  s->SetImageIndex(3, 0);
  s->ArrangeFlagged();
  EXPECT_EQ(Values(world), (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(s->GetImageIndex(), 0);
}

// ---------------------------------------------------------------------------
// Operations passed to the cells

// A cell that counts rotations.
class CountingToken : public CGLToken {
 public:
  using CGLToken::CGLToken;
  int Rotate(int nMode, CGLVector v) override {
    m_nRotated++;
    return CGLToken::Rotate(nMode, v);
  }
  int m_nRotated = 0;
};

TEST(GLSeriesTest, SelectionRuleFansOutTablesZoomShiftAndRotation) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  std::vector<CountingToken*> cells;
  for (int i = 0; i < 4; i++) {
    cells.push_back(new CountingToken(world.m_pWindow));
    s->AddToken(cells.back(), nullptr);
  }
  world.AddImages(4);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(2, 2);
  ASSERT_EQ(world.Token(2), cells[2]);

  // The current cell not selected: every cell.
  auto* pTable = new CGLLUT;
  pTable->Attach();
  s->SetBuffer(pTable);
  for (int i = 0; i < 4; i++) EXPECT_EQ(cells[i]->GetBuffer(4, -1), pTable) << i;
  s->SetProcessFlag(s->GetProcessFlag() | 0x2);
  s->Rotate(1, CGLVector());
  for (int i = 0; i < 4; i++) EXPECT_EQ(cells[i]->m_nRotated, 1) << i;

  // Cells 1 and 2 selected, 1 current: only those two.
  cells[1]->ChangeFrameMode(0, 0x2000);
  cells[2]->ChangeFrameMode(0, 0x2000);
  s->SetTokenIndex(1);
  EXPECT_EQ(s->GetSelCount(), 2);
  auto* pOther = new CGLLUT;
  pOther->Attach();
  s->SetBuffer(pOther);
  s->SetZoom(2.0, 0);
  s->Rotate(1, CGLVector());
  s->SetShift(CPoint(0, 12));  // only a zoomed picture can move
  for (int i = 0; i < 4; i++) {
    const bool bSelected = i == 1 || i == 2;
    EXPECT_EQ(cells[i]->GetBuffer(4, -1), bSelected ? pOther : pTable) << i;
    EXPECT_EQ(cells[i]->GetZoom() == 2.0, bSelected) << i;
    EXPECT_EQ(cells[i]->GetShift().y, bSelected ? 12 : 0) << i;
    EXPECT_EQ(cells[i]->m_nRotated, bSelected ? 2 : 1) << i;
  }
  // A buffer that is not a table goes to the current cell only; without
  // process-flag bit 1 only the current cell turns.
  s->SetProcessFlag(s->GetProcessFlag() & ~0x2);
  s->Rotate(1, CGLVector());
  EXPECT_EQ(cells[1]->m_nRotated, 3);
  EXPECT_EQ(cells[2]->m_nRotated, 2);
  // Zoom reaches every cell.
  s->Zoom(0.5);
  EXPECT_GT(cells[0]->GetZoom(), 1.0);
  pTable->Release();
  pOther->Release();
}

// ---------------------------------------------------------------------------
// Commands

TEST(GLSeriesTest, ZoomToggleSavesAndRestoresTheGrid) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  world.AddImages(6);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(3, 2);
  s->SetTokenIndex(4);
  EXPECT_EQ(s->Execute(0x10000, 0, CPoint(0, 0), 0), 1);
  EXPECT_EQ(s->GetColCount(), 1);
  EXPECT_EQ(s->GetRowCount(), 1);
  EXPECT_EQ(s->GetSavedColCount(), 3);
  EXPECT_EQ(s->GetImageIndex(), 4);
  EXPECT_EQ(s->GetFirstToken(), 4);
  EXPECT_EQ(Rect(world.Token(4)), "(0, 0, 640, 480)");  // on the first monitor
  EXPECT_EQ(s->Execute(0x10000, 0, CPoint(0, 0), 0), 1);
  EXPECT_EQ(s->GetColCount(), 3);
  EXPECT_EQ(s->GetRowCount(), 2);
  // Unknown commands; the second table without tokens.
  EXPECT_EQ(s->Execute(0x7770000, 0, CPoint(0, 0), 0), 0);
}

TEST(GLSeriesTest, PagingAndToolsThatApply) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(12);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(2, 2);
  EXPECT_EQ(s->IsToolActive(0x1190000), 0);
  EXPECT_EQ(s->IsToolActive(0x1180000), 1);
  EXPECT_EQ(s->IsToolActive(0x1410000), 1);
  EXPECT_EQ(s->IsToolActive(0x80000), 1);
  EXPECT_EQ(s->IsToolActive(0x11C0000), 1);
  s->Execute(0x1180000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetFirstImage(), 4);
  EXPECT_EQ(s->GetFirstToken(), 4);
  EXPECT_EQ(world.Token(4)->GetRgnRect().TopLeft(), CPoint(0, 0));
  EXPECT_EQ(s->IsToolActive(0x1190000), 1);
  s->Execute(0x1180000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetFirstImage(), 8);
  EXPECT_EQ(s->IsToolActive(0x1180000), 0);
  s->Execute(0x1190000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetFirstImage(), 4);
  // Rows, first and last image.
  s->Execute(0x1160000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetFirstImage(), 6);
  s->Execute(0x1040000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetImageIndex(), 11);
  s->Execute(0x1030000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetFirstImage(), 0);
  // Select all, then the wheel pages.
  s->Execute(0x10B0000, 1, CPoint(0, 0), 0);
  EXPECT_EQ(s->GetSelCount(), 4);
  s->Create(0, 0, nullptr);
  UINT nFlags = 0x1000;
  int nFunction = 0;
  s->SelectData(nFunction, nullptr, CPoint(10, 100), 0, -120, nFlags);
  EXPECT_EQ(s->GetFirstImage(), 4);

  SeriesWorld single(kTwoMonitors, {kTwoMonitors});
  single.AddImages(1);
  EXPECT_EQ(single.m_pSeries->IsToolActive(0x1410000), 0);
}

TEST(GLSeriesTest, WheelZoomKeepsTheImagePointUnderTheCursor) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  s->Create(0, 0, nullptr);
  s->AddImage(MakeImage(500, 512, 512));
  s->SetRect(CRect(0, 0, 448, 480), CSize(0, 0));  // a square cell under the caption
  CGLToken* pCell = world.Token(0);
  const CRect out = pCell->GetOutRect();
  const CPoint point(out.left + out.Width() / 4, out.top + out.Height() / 3);
  CPoint before = point;
  pCell->OutToOrg(before);
  UINT nFlags = 0x1008;
  int nFunction = 0;
  EXPECT_EQ(s->SelectData(nFunction, nullptr, point, 0, -120, nFlags), 0);
  EXPECT_GT(pCell->GetZoom(), 1.0);
  CPoint after = point;
  pCell->OutToOrg(after);
  EXPECT_NEAR(after.x, before.x, 2);
  EXPECT_NEAR(after.y, before.y, 2);
}

TEST(GLSeriesTest, CaptionClicks) {
  gltest::TestApp app;
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  s->Create(0, 0, nullptr);
  world.AddImages(12);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(4, 2);
  CGLCaption* pCaption = s->GetCaption();
  ASSERT_EQ(pCaption->GetRect().Height(), 32);
  ASSERT_EQ(world.Token(0)->GetRgnRect().top, 32);
  // 1280 - 192 pixels for 12 items: cells of 32 pixels from x = 192.
  const CPoint item9(192 + 9 * 32 + 5, 10);
  EXPECT_EQ(s->Execute(0x10E0000, 0, item9, 0), 1);
  EXPECT_EQ(s->GetImageIndex(), 9);
  EXPECT_EQ(s->GetTokenIndex(), 9);
  EXPECT_EQ(CGLGlobal::Get()->GetActiveRegion(), world.Token(9));
  // The page starting at 8 would end in a row without tokens: it starts at 4.
  EXPECT_EQ(s->GetFirstToken(), 4);

  // Past the last item: nothing changes but the activation.
  s->Execute(0x10E0000, 0, CPoint(192 + 20 * 32 + 5, 10), 0);
  EXPECT_EQ(s->GetImageIndex(), 9);
  EXPECT_EQ(CGLGlobal::Get()->GetActiveRegion(), world.Token(9));

  // The link button toggles the link state.
  EXPECT_FALSE(pCaption->GetLink());
  s->Execute(0x10E0000, 0, CPoint(100, 10), 0);
  EXPECT_TRUE(pCaption->GetLink());
  s->Execute(0x10E0000, 0, CPoint(100, 10), 0);
  EXPECT_FALSE(pCaption->GetLink());

  // The header button asks the main window for the series chooser.
  gltest::MessageLog::Get().Take();
  s->Execute(0x10E0000, 0, CPoint(20, 10), 0);
  const auto messages = gltest::MessageLog::Get().Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].nMessage, 0x41Eu);
  EXPECT_EQ(messages[0].wParam, reinterpret_cast<WPARAM>(s));
  // The cursor over the caption.
  EXPECT_EQ(s->SetCursor(CPoint(20, 10)), 1);
  EXPECT_EQ(s->SetCursor(CPoint(20, 100)), 0);
}

TEST(GLSeriesTest, CaptionShowsImageStatesPageAndCurrentItem) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  s->SetHeader("before the bar");
  s->Create(0, 0, nullptr);
  CGLCaption* pCaption = s->GetCaption();
  EXPECT_EQ(pCaption->GetHeader(), CString("before the bar"));
  s->SetHeader("CT 2");
  EXPECT_EQ(pCaption->GetHeader(), CString("CT 2"));
  world.AddImages(6);
  world.Image(1)->SetFlagged(1);
  world.Image(2)->SetAsViewed();
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(2, 1);
  s->SetTokenIndex(1);
  EXPECT_EQ(pCaption->GetItemCount(), 6);
  EXPECT_EQ(pCaption->GetItemStatus(0), 0);
  EXPECT_EQ(pCaption->GetItemStatus(1), 1);
  EXPECT_EQ(pCaption->GetItemStatus(2), 2);
  EXPECT_EQ(pCaption->GetRangeFirst(), 0);
  EXPECT_EQ(pCaption->GetRangeLast(), 1);
  EXPECT_EQ(pCaption->GetItemIndexFirst(), 1);
  // A new caption bar takes the place of the old one and its margin.
  s->SetCaption(new CGLCaption);
  EXPECT_NE(s->GetCaption(), pCaption);
  EXPECT_EQ(world.Token(0)->GetRgnRect().top, 32);
  s->SetCaption(nullptr);
  EXPECT_EQ(world.Token(0)->GetRgnRect().top, 0);
}

TEST(GLSeriesTest, MessagesReachTheMainWindowBeforeExecuteReturns) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  world.AddImages(2);
  // Without a main window nothing is sent and the command is still done.
  EXPECT_EQ(s->Execute(0x1470000, 0, CPoint(0, 0), 0), 1);

  gltest::TestApp app;
  gltest::MessageLog::Get().Take();
  struct Case {
    int nCommand;
    UINT nMessage;
    WPARAM wParam;
  };
  const Case cases[] = {
      {0x1460000, 0x402, reinterpret_cast<WPARAM>(world.Image(0))},
      {0x1470000, 0x403, reinterpret_cast<WPARAM>(world.Token(0))},
      {0x1490000, 0x406, reinterpret_cast<WPARAM>(world.Image(0))},
      {0x14A0000, 0x40A, reinterpret_cast<WPARAM>(world.Token(0))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s->Execute(c.nCommand, 0, CPoint(0, 0), 0), 1);
    const auto messages = gltest::MessageLog::Get().Take();  // no pumping: sent, not posted
    ASSERT_EQ(messages.size(), 1u) << std::hex << c.nCommand;
    EXPECT_EQ(messages[0].nMessage, c.nMessage);
    EXPECT_EQ(messages[0].wParam, c.wParam);
  }
  // A cell without image sends nothing for the image messages.
  world.Token(0)->SetImage(nullptr, nullptr);
  EXPECT_EQ(s->Execute(0x1460000, 0, CPoint(0, 0), 0), 1);
  EXPECT_TRUE(gltest::MessageLog::Get().Take().empty());
}

// ---------------------------------------------------------------------------
// Linking

// A series that records the link calls it receives from partners.
class RecordingSeries : public CGLSeries {
 public:
  using CGLSeries::CGLSeries;
  int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) override {
    if (pOther && pOther != this) m_arrReceived.push_back({pOther, nMode});
    return CGLSeries::Link(pList, pOther, nMode, v, pszName);
  }
  std::vector<std::pair<CGLRegion*, int>> m_arrReceived;
};

TEST(GLSeriesTest, LinkReachesEachPartnerOnce) {
  std::vector<RecordingSeries*> group;
  for (int i = 0; i < 3; i++) {
    group.push_back(new RecordingSeries);
    group.back()->Attach();
  }
  RecordingSeries* a = group[0];
  a->Link(nullptr, group[1], 0x20, CGLVector(), nullptr);
  a->Link(nullptr, group[2], 0x20, CGLVector(), nullptr);
  a->Link(nullptr, group[1], 0x20, CGLVector(), nullptr);  // listed once
  group[1]->Link(nullptr, a, 0x20, CGLVector(), nullptr);
  auto clear = [&group] {
    for (RecordingSeries* p : group) p->m_arrReceived.clear();
  };
  clear();

  EXPECT_EQ(a->Link(nullptr, nullptr, 4, CGLVector(), nullptr), 1);
  EXPECT_TRUE(a->m_arrReceived.empty());
  for (int i : {1, 2}) {
    ASSERT_EQ(group[i]->m_arrReceived.size(), 1u) << i;
    EXPECT_EQ(group[i]->m_arrReceived[0].first, a);
    EXPECT_EQ(group[i]->m_arrReceived[0].second, 4);
  }
  clear();
  // Already visited: nothing passes.
  auto* pVisited = new CGLDataArray;
  pVisited->Attach();
  pVisited->Add(a);
  a->Link(pVisited, nullptr, 4, CGLVector(), nullptr);
  EXPECT_TRUE(group[1]->m_arrReceived.empty());
  EXPECT_EQ(pVisited->GetSize(), 1);
  pVisited->RemoveAll();
  // A disabled link passes what the series starts without a list only.
  a->GetLink()->Enable(FALSE);
  a->Link(pVisited, nullptr, 4, CGLVector(), nullptr);
  EXPECT_TRUE(group[1]->m_arrReceived.empty());
  a->Link(nullptr, nullptr, 4, CGLVector(), nullptr);
  EXPECT_EQ(group[1]->m_arrReceived.size(), 1u);
  EXPECT_EQ(pVisited->GetSize(), 0);
  pVisited->Release();
  for (RecordingSeries* p : group) p->Release();
}

TEST(GLSeriesTest, UnlinkingFlagsOwnedMarksAndTheCaption) {
  SeriesWorld world;
  CGLSeries* s = world.m_pSeries;
  s->Create(0, 0, nullptr);
  world.AddImages(2);
  auto* pPartner = new RecordingSeries;
  pPartner->Attach();
  s->Link(nullptr, pPartner, 0x20, CGLVector(), nullptr);
  s->Link(nullptr, s, 0x101, CGLVector(), nullptr);
  EXPECT_TRUE(s->GetCaption()->GetLink());
  pPartner->m_arrReceived.clear();

  auto* pOwned = new CGLMark;
  pOwned->SetOwner(pPartner);
  auto* pLoose = new CGLMark;
  world.Token(1)->AddMark(pOwned);
  world.Token(1)->AddMark(pLoose);
  s->Link(nullptr, s, 0x201, CGLVector(), nullptr);
  EXPECT_TRUE(pOwned->GetFlag() & 0x10000);
  EXPECT_FALSE(pLoose->GetFlag() & 0x10000);
  EXPECT_FALSE(s->GetCaption()->GetLink());
  EXPECT_FALSE(s->GetLink()->IsEnabled());
  // The group heard the plain unlink notice.
  ASSERT_EQ(pPartner->m_arrReceived.size(), 1u);
  EXPECT_EQ(pPartner->m_arrReceived[0].second, 0x10);
  // Linking again: modes 2 then 8.
  pPartner->m_arrReceived.clear();
  s->Link(nullptr, s, 0x101, CGLVector(), nullptr);
  ASSERT_EQ(pPartner->m_arrReceived.size(), 2u);
  EXPECT_EQ(pPartner->m_arrReceived[0].second, 2);
  EXPECT_EQ(pPartner->m_arrReceived[1].second, 8);
  pPartner->Release();
}

// ---------------------------------------------------------------------------
// Refresh and drawing

TEST(GLSeriesTest, RefreshQueuesTheVisibleCells) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(6);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(2, 2);
  world.TakeQueue();

  EXPECT_EQ(s->Redraw(-1, CRect()), 4);
  auto entries = world.TakeQueue();
  for (int i = 0; i < 4; i++) EXPECT_EQ(world.Queued(world.Token(i), 0, entries), 1) << i;
  EXPECT_EQ(world.Queued(world.Token(4), 0, entries), 0);
  EXPECT_EQ(world.Queued(s, 0, entries), 1);
  // Only the cells that meet the rectangle; Refresh -1 is Redraw.
  EXPECT_EQ(s->Redraw(-1, world.Token(3)->GetRgnRect()), 1);
  world.TakeQueue();
  EXPECT_EQ(s->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0)), 4);
  world.TakeQueue();

  // Images added behind the series' back: 0x8000000 maps them first.
  for (int i = 0; i < 2; i++) s->GetImages()->AddImage(MakeImage(7000 + i));
  s->Refresh(nullptr, 0x8000000, -1, CRect(0, 0, 0, 0));
  EXPECT_EQ(s->GetTokens()->GetSize(), 8);
  EXPECT_EQ(world.Shown(7), world.Image(7));
  entries = world.TakeQueue();
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(world.Queued(world.Token(i), 0x100, entries), 1) << i;
    EXPECT_EQ(world.Queued(world.Token(i), 0x8000, entries), 0) << i;
  }
  // An index off the page.
  s->Refresh(nullptr, 0x8000000, 6, CRect(0, 0, 0, 0));
  entries = world.TakeQueue();
  for (int i = 0; i < 4; i++) EXPECT_EQ(world.Queued(world.Token(i), 0x8000, entries), 1) << i;
  // 0x100: the visible cells with these flags, and the series.
  s->Refresh(nullptr, 0x100, -1, CRect(0, 0, 0, 0));
  entries = world.TakeQueue();
  EXPECT_EQ(world.Queued(world.Token(0), 0x100, entries), 1);
  EXPECT_EQ(world.Queued(world.Token(5), 0x100, entries), 0);
  EXPECT_EQ(world.Queued(s, 0x100, entries), 1);

  // A destroyed window: nothing queued.
  world.m_top.DestroyWindow();
  EXPECT_EQ(s->Redraw(-1, CRect()), 0);
}

// Appending visits only the new cell: the cells already mapped keep their
// images, the page stays unless the new cell lies on it, and whatever clears
// the cells or changes what they need (relayout, a new list, a new draw mode)
// makes the next mapping visit every cell again.
TEST(GLSeriesTest, AppendingMapsTheNewCellAndRemappingFollowsChanges) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(3);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  s->SetLayout(2, 2);
  ASSERT_EQ(s->GetFirstToken(), 0);
  CGLImage* pFirst = world.Shown(0);

  // Onto the page: the fourth cell appears and shows its image.
  world.AddImages(1, 400);
  EXPECT_EQ(s->GetTokens()->GetSize(), 4);
  EXPECT_EQ(world.Shown(3), world.Image(3));
  EXPECT_EQ(s->GetLastToken(), 3);
  world.TakeQueue();
  s->Refresh(nullptr, 0x8000000, -1, CRect(0, 0, 0, 0));
  EXPECT_EQ(world.Queued(world.Token(3), 0x100, world.TakeQueue()), 1);

  // Off the page: the page and its cells stay as they were.
  const CRect cell = world.Token(0)->GetRgnRect();
  world.AddImages(2, 500);
  EXPECT_EQ(s->GetFirstToken(), 0);
  EXPECT_EQ(s->GetLastToken(), 3);
  EXPECT_EQ(world.Token(0)->GetRgnRect(), cell);
  EXPECT_EQ(world.Shown(0), pFirst);
  for (int i = 0; i < 6; i++) EXPECT_EQ(world.Shown(i), world.Image(i)) << i;

  // A new draw mode reaches every cell, not only the new ones.
  const int nMode = s->GetDrawMode() ^ 0x100;
  s->SetDrawMode(nMode);
  s->SetImages(-1, TRUE);
  for (int i = 0; i < 6; i++) EXPECT_EQ(world.Token(i)->GetDrawMode(), nMode) << i;

  // A relayout that sorts and clears the cells: mapping again restores cell
  // i to image i everywhere.
  s->Arrange(-1, TRUE, 1);
  EXPECT_EQ(world.Shown(5), nullptr);
  s->SetImages(-1, TRUE);
  for (int i = 0; i < 6; i++) EXPECT_EQ(world.Shown(i), world.Image(i)) << i;

  // A shorter list: the surplus cells are emptied and lose their index.
  auto* pShort = new CGLImageArray;
  pShort->AddImage(MakeImage(900));
  s->SetImages(pShort, TRUE);
  for (int i = 1; i < 6; i++) {
    EXPECT_EQ(world.Shown(i), nullptr) << i;
    EXPECT_EQ(world.Token(i)->GetIndex(), -1) << i;
  }
}

TEST(GLSeriesTest, DrawOnALockedSeriesQueuesAFullRefresh) {
  SeriesWorld world(kTwoMonitors, {kTwoMonitors});
  CGLSeries* s = world.m_pSeries;
  world.AddImages(4);
  s->SetRect(kTwoMonitors, CSize(0, 0));
  world.TakeQueue();
  CGLRgnBox box = s->CopyRgnBox();
  box.m_nFlags = 0x2000;
  std::mutex mutex;
  std::condition_variable changed;
  bool bLocked = false;
  bool bRelease = false;
  std::thread holder([&] {
    s->Lock();
    {
      std::lock_guard lock(mutex);
      bLocked = true;
    }
    changed.notify_all();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return bRelease; });
    s->Unlock();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return bLocked; });
  }
  EXPECT_EQ(s->Draw(nullptr, box, nullptr), 0);
  EXPECT_TRUE(world.TakeQueue().empty());
  {
    std::lock_guard lock(mutex);
    bRelease = true;
  }
  changed.notify_all();
  holder.join();
  // The holder queued the full drawing as it let go.
  const auto entries = world.TakeQueue();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, s);
  EXPECT_EQ(entries[0].second & 0xFFFF, 0xFFFF);
  EXPECT_EQ(s->Draw(nullptr, box, nullptr), 1);
}

}  // namespace
