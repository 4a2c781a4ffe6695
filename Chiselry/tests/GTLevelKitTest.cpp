// The window and level kit on CT_small: the table's movement, the mouse
// directions, panning, presets in display units, the commands and the pad.
#include "GTLevelKit.h"

#include "GLLUT.h"
#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using controltest::Pump;
using kittest::Owner;
using kittest::Scene;

namespace {

CGLLUT* MakeTable(double dLow, double dHigh) {
  auto* pTable = new CGLLUT;
  pTable->Attach();
  pTable->SetRange(dLow, dHigh);
  return pTable;
}

// A scene of CT_small images in one panel with a level kit bound to the cell.
class GTLevelKitTest : public kittest::TwoCellKitTest<CGTLevelKit> {
 protected:
  void SetUp() override { MakeScene(CRect(10, 10, 268, 140), 0x30000); }
  // The cell's own table, before the kit gives it a working one.
  void BeforeAttach() override {
    m_pOriginal = m_pCell->GetBuffer(4, -1);
    ASSERT_NE(m_pOriginal, nullptr);
  }
  CGLBuffer* Table(CGLToken* pCell) { return pCell->GetBuffer(4, -1); }

  CGLBuffer* m_pOriginal = nullptr;
};

}  // namespace

// The range moves by hundredths of twice the span enlarged by 10; it may
// narrow to zero width, never turn over, and an inverted table stays so.
TEST(GTLevelKitTableTest, ChangeLUTMovesTheRangeWithoutTurningItOver) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double dMin, dMax, dLow, dHigh, a, b, dNewMin, dNewMax;
  };
  const Case cases[] = {
      {100, 200, 0, 990, -1, 1, 80, 220},     // span 1000: widened by 40
      {100, 200, 0, 990, 1, 1, 120, 220},     // level up by 20
      {100, 200, 0, 990, 0, -5, 100, 100},    // narrowed to zero width
      {100, 200, 0, 990, 0, -6, 100, 200},    // would turn over: left alone
      {200, 100, 0, 990, -1, 1, 180, 120},    // inverted table narrows, stays inverted
      {200, 100, 0, 990, -3, 3, 200, 100},    // would turn the inverted table back: left alone
      {100, 200, 990, 0, -1, 1, 120, 180},    // a span below zero is enlarged by -10
      {100, 200, 0, 990, nan, 1, 100, 200},   // not a number: left alone
      {100, 200, 5, 5, -1, 1, 99.8, 200.2}};  // a span of 0 still moves by 10
  for (const Case& c : cases) {
    CGLLUT* pTable = MakeTable(c.dMin, c.dMax);
    CGTLevelKit::ChangeLUT(pTable, c.dLow, c.dHigh, c.a, c.b);
    EXPECT_NEAR(pTable->GetMinValue(), c.dNewMin, 1e-9) << c.dMin << " " << c.a << " " << c.b;
    EXPECT_NEAR(pTable->GetMaxValue(), c.dNewMax, 1e-9) << c.dMin << " " << c.a << " " << c.b;
    pTable->Release();
  }
  CGTLevelKit::ChangeLUT(nullptr, 0, 1, 1, 1);  // nothing without a table
}

// The window direction picks the window's axis; the level takes the other.
TEST(GTLevelKitTableTest, TheDirectionsChooseTheAxes) {
  struct Case {
    const char* pszWindow;
    const char* pszLevel;
    double w, l;
  };
  // A step of (2, 3).
  const Case cases[] = {{"RIGHT", "DOWN", 2, 3},  {"RIGHT", "UP", 2, -3},  {"UP", "LEFT", -3, -2},
                        {"UP", "RIGHT", -3, 2},   {"DOWN", "LEFT", 3, -2}, {"DOWN", "UP", 3, 2},
                        {"LEFT", "DOWN", -2, 3},  {"LEFT", "UP", -2, -3}};
  for (const Case& c : cases) {
    double w = 0, l = 0;
    CGTLevelKit::Directions(c.pszWindow, c.pszLevel, 2.0, 3.0, w, l);
    EXPECT_EQ(w, c.w) << c.pszWindow << "/" << c.pszLevel;
    EXPECT_EQ(l, c.l) << c.pszWindow << "/" << c.pszLevel;
  }
}

// The kit gives the cell a working copy of its table; presets set that copy
// in display units (Hounsfield here) and GetValue answers in them.
TEST_F(GTLevelKitTest, PresetsSetTheWorkingTableInDisplayUnits) {
  CGLLUT* pWork = m_kit->GetWorkingTable();
  ASSERT_NE(pWork, nullptr);
  EXPECT_EQ(Table(m_pCell), pWork);
  EXPECT_NE(pWork, m_pOriginal);

  m_kit->SetValue(CGLVector(0, -160, 240), 4, nullptr);
  EXPECT_EQ(pWork->GetMinValue(), 864.0);
  EXPECT_EQ(pWork->GetMaxValue(), 1264.0);
  CGLVector value;
  m_kit->GetValue(value, 0, nullptr);
  EXPECT_EQ(value.x, 255.0);
  EXPECT_EQ(value.y, -160.0);
  EXPECT_EQ(value.z, 240.0);

  CGLBuffer* pPixels = m_pCell->GetBuffer(1, -1);
  CGLBuffer* pHist = m_pCell->GetBuffer(5, -1);
  ASSERT_NE(pHist, nullptr);
  struct Case {
    int nKind;
    double dMin, dMax;
  };
  const Case cases[] = {{1, pPixels->GetMinValue(), pPixels->GetMaxValue()},
                        {2, pHist->GetMinValue(), pHist->GetMaxValue()},
                        {3, pHist->GetMaxValue(), pHist->GetMinValue()},  // inverts the table before
                        {0x104, 0 + 1024, 100 + 1024}};                   // only the low byte counts
  for (const Case& c : cases) {
    m_kit->SetValue(CGLVector(9, 0, 100), c.nKind, nullptr);
    EXPECT_EQ(pWork->GetMinValue(), c.dMin) << c.nKind;
    EXPECT_EQ(pWork->GetMaxValue(), c.dMax) << c.nKind;
  }
  // Not a number: the table stays.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  m_kit->SetValue(CGLVector(0, nan, 240), 4, nullptr);
  EXPECT_EQ(pWork->GetMinValue(), 1024.0);
  // Without cell: (255, 0, 0).
  CGTLevelKit unbound;
  unbound.GetValue(value, 0, nullptr);
  EXPECT_EQ(value.y, 0.0);
  EXPECT_EQ(value.z, 0.0);
}

// A plain drag 100 px right widens by 0.04 x (range + 10), 100 px up raises
// both ends by 0.02 x (range + 10); Ctrl pans by a fifth of the step
// (4 px: none, 5 px: one), the wheel changes nothing.
TEST_F(GTLevelKitTest, DragStepsMoveTheTableOrPanTheCell) {
  CGLLUT* pWork = m_kit->GetWorkingTable();
  m_kit->SetValue(CGLVector(0, -160, 240), 4, nullptr);
  CGLBuffer* pHist = m_pCell->GetBuffer(5, -1);
  const double dSpan = pHist->GetMaxValue() - pHist->GetMinValue() + 10.0;
  int nMode = m_kit->GetProcessMode();
  CPoint point(0, 0);
  ASSERT_EQ(m_kit->ProcessData(nMode, m_pCell, point, 100, 0, 0), 1);
  EXPECT_NEAR(pWork->GetMinValue(), 864 - 0.02 * dSpan, 1e-6);
  EXPECT_NEAR(pWork->GetMaxValue(), 1264 + 0.02 * dSpan, 1e-6);
  m_kit->SetValue(CGLVector(0, -160, 240), 4, nullptr);
  ASSERT_EQ(m_kit->ProcessData(nMode, m_pCell, point, 0, -100, 0), 1);
  EXPECT_NEAR(pWork->GetMinValue(), 864 + 0.02 * dSpan, 1e-6);
  EXPECT_NEAR(pWork->GetMaxValue(), 1264 + 0.02 * dSpan, 1e-6);

  m_pCell->SetZoom(3.0, 0);
  m_pCell->Center(64, 64);
  struct Case {
    double dx;
    int nMoved;
  };
  for (const Case& c : {Case{4, 0}, Case{5, 1}, Case{-5, -1}}) {
    const CPoint before = m_pCell->GetShift();
    ASSERT_EQ(m_kit->ProcessData(nMode, m_pCell, point, c.dx, 0, MK_CONTROL), 1);
    EXPECT_EQ(m_pCell->GetShift().x - before.x, c.nMoved) << c.dx;
  }
  const double dMin = pWork->GetMinValue();
  ASSERT_EQ(m_kit->ProcessData(nMode, m_pCell, point, 0, -120, 0x1000), 1);
  EXPECT_EQ(pWork->GetMinValue(), dMin);
  // No pixels or no cell: the drag ends.
  CGLToken empty(m_scene->Panel());
  EXPECT_EQ(m_kit->ProcessData(nMode, &empty, point, 1, 1, 0), 0);
  EXPECT_EQ(m_kit->ProcessData(nMode, nullptr, point, 1, 1, 0), 0);
}

// Apply to series gives every cell the working range; restore gives the cell
// and the window's series the cell's own table back.
TEST_F(GTLevelKitTest, CommandsApplyToTheSeriesAndRestore) {
  CGLLUT* pWork = m_kit->GetWorkingTable();
  ASSERT_NE(Table(Other()), nullptr);
  m_kit->SetValue(CGLVector(0, -160, 240), 4, nullptr);
  EXPECT_NE(Table(Other())->GetMinValue(), 864.0) << "the other cell waits for the command";
  EXPECT_EQ(m_kit->Execute(CGTLevelKit::CMD_APPLY_SERIES, 0), 0);
  EXPECT_EQ(Table(Other())->GetMinValue(), 864.0);
  EXPECT_EQ(Table(Other())->GetMaxValue(), 1264.0);

  // A Ctrl step changed the view: the series takes zoom and shift.
  m_pCell->SetZoom(2.0, 0);
  int nMode = m_kit->GetProcessMode();
  CPoint point;
  m_kit->ProcessData(nMode, m_pCell, point, 50, 50, MK_CONTROL);
  EXPECT_EQ(m_kit->Execute(CGTLevelKit::CMD_APPLY_SERIES, 0), 0);
  EXPECT_EQ(Other()->GetZoom(), m_pCell->GetZoom());
  EXPECT_EQ(Other()->GetShift(), m_pCell->GetShift());

  const double dOriginalMin = m_pOriginal->GetMinValue();
  EXPECT_EQ(m_kit->Execute(CGTLevelKit::CMD_RESTORE, 0), 0);
  EXPECT_EQ(Table(m_pCell), m_pOriginal);
  EXPECT_EQ(Table(m_pCell)->GetMinValue(), dOriginalMin);
  EXPECT_EQ(m_kit->Execute(CGTLevelKit::CMD_APPLY_CELL, 0), 0);
  EXPECT_EQ(Table(m_pCell), m_pOriginal) << "nothing changed since the drag began";
  m_kit->SetChanged();
  m_kit->Execute(CGTLevelKit::CMD_APPLY_CELL, 0);
  EXPECT_EQ(Table(m_pCell), pWork);

  // Restore needs a cell and its window.
  CGTLevelKit unbound;
  EXPECT_EQ(unbound.Execute(CGTLevelKit::CMD_RESTORE, 0), -1);
  CGLToken* pLoose = new CGLToken(nullptr);
  pLoose->Attach();
  CGTLevelKit loose;
  nMode = 0x30000;
  loose.Attach(nMode, pLoose);
  EXPECT_EQ(loose.Execute(CGTLevelKit::CMD_RESTORE, 0), -1);
  loose.Release(nMode, nullptr);
  pLoose->Release();
}

// The pad: the histogram in the output colour rising from the bottom row,
// the table's curve in the light colour from bottom left to top right over
// the background; a palette range of 0 draws no curve, a pad without size
// nothing, and neither reads outside the histogram or the table.
TEST_F(GTLevelKitTest, ThePadShowsHistogramAndCurve) {
  m_kit->SetValue(CGLVector(0, -160, 240), 4, nullptr);
  CRect client;
  m_kit->GetClientRect(&client);
  ASSERT_EQ(client.Size(), CSize(256, 128));
  struct Picture {
    int nBottomOutput = 0, nTopLight = 0, nBottomLight = 0, nBackground = 0;
  };
  auto draw = [&](CGTLevelKit& kit, int w, int h) {
    Picture picture;
    CClientDC screen(nullptr);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap target;
    target.CreateCompatibleBitmap(&screen, std::max(w, 1), std::max(h, 1));
    CBitmap* pOld = dc.SelectObject(&target);
    dc.FillSolidRect(0, 0, std::max(w, 1), std::max(h, 1), RGB(1, 2, 3));
    kit.Draw(&dc);
    for (int x = 0; x < w; x++) {
      picture.nBottomOutput += dc.GetPixel(x, h - 1) == kittest::kToolOutput;
      for (int y = 0; y < h; y++) {
        const COLORREF c = dc.GetPixel(x, y);
        picture.nBackground += c == kittest::kToolBkgrnd;
        picture.nTopLight += c == kittest::kToolLight && y < h / 4;
        picture.nBottomLight += c == kittest::kToolLight && y >= h * 3 / 4;
      }
    }
    dc.SelectObject(pOld);
    return picture;
  };
  Picture shown = draw(*m_kit, 256, 128);
  EXPECT_GT(shown.nBottomOutput, 10);
  EXPECT_GT(shown.nTopLight, 0);
  EXPECT_GT(shown.nBottomLight, 0);
  EXPECT_GT(shown.nBackground, 256 * 128 / 4);

  m_scene->m_config.SetPaletteRange(10, 0);
  shown = draw(*m_kit, 256, 128);
  EXPECT_GT(shown.nBottomOutput, 10);
  EXPECT_EQ(shown.nTopLight + shown.nBottomLight, 0);
  m_scene->m_config.SetPaletteRange(10, 236);

  // A kit window without client area.
  CGTLevelKit flat;
  ASSERT_TRUE(flat.Create(m_owner->Ptr(), CRect(0, 0, 2, 2)));
  int nMode = 0x30000;
  flat.Attach(nMode, Other());
  shown = draw(flat, 4, 4);
  EXPECT_EQ(shown.nBackground, 0);
  flat.Release(nMode, nullptr);
}
