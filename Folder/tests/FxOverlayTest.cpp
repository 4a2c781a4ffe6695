// The overlay that an image information draws into its cell, on memory DCs:
// the texts and where they go, the window text of the kinds, the symbol
// glyphs of a flagged cine image, orientation labels and the length ruler.
#include "FxCRInfo.h"
#include "FxCTInfo.h"
#include "FxImageInfo.h"
#include "FxTestSupport.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLToken.h"

#include "framework/DC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The background of a fresh MemoryDC. The tests compare pixels with it to show that nothing was
// drawn at a place.
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A memory DC over a grey bitmap.
class MemoryDC {
 public:
  // The bitmap has to be selected before the fill, because a new memory DC starts with a bitmap of
  // one pixel and the fill would be lost.
  MemoryDC(int cx, int cy) {
    m_dc.CreateCompatibleDC(nullptr);
    m_hBitmap = ::CreateCompatibleBitmap(nullptr, cx, cy);  // a colour bitmap
    m_hOld = ::SelectObject(m_dc.m_hDC, m_hBitmap);
    CRect rect(0, 0, cx, cy);
    m_dc.FillSolidRect(&rect, kGrey);
  }
  // The old bitmap goes back in first, since GDI does not delete a bitmap that is still selected
  // into a DC. The member m_dc is destroyed after this body, so its handle is still valid here.
  ~MemoryDC() {
    ::SelectObject(m_dc.m_hDC, m_hOld);
    ::DeleteObject(m_hBitmap);
  }
  // Lets a test write &dc wherever a CDC* is wanted. It also means that & does not give the
  // address of the MemoryDC itself.
  CDC* operator&() { return &m_dc; }
  COLORREF At(int x, int y) { return ::GetPixel(m_dc.m_hDC, x, y); }

 private:
  CDC m_dc;
  HBITMAP m_hBitmap = nullptr;
  HGDIOBJ m_hOld = nullptr;
};

struct Line {
  std::string strText;
  CPoint at;     // the point handed in
  CPoint after;  // the point after the line
};

// An information kind that records every text line it draws.
template <class BASE>
class Recording : public BASE {
 public:
  // Virtual, so the lines that the drawing code of the base class puts out arrive here too. A line
  // is recorded after the base call whether or not that call left any pixels, and a null text is
  // recorded as an empty one.
  void OutText(CDC* pDC, CRect rect, CPoint& point, const char* pszText) override {
    // The base call moves the point on through its reference, so the starting place has to be
    // copied first.
    const CPoint at = point;
    BASE::OutText(pDC, rect, point, pszText);
    m_arrLines.push_back({pszText ? pszText : "", at, point});
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> arr;
    for (const Line& line : m_arrLines) arr.push_back(line.strText);
    return arr;
  }
  // Returns the first line with exactly this text, or null. The pointer leads into m_arrLines and
  // may dangle once another line is recorded.
  const Line* Find(const std::string& str) const {
    for (const Line& line : m_arrLines)
      if (line.strText == str) return &line;
    return nullptr;
  }
  // Grows over all draws and is not emptied between them, so a test that draws twice finds the
  // lines of both.
  std::vector<Line> m_arrLines;
};

// A cell showing one image (with a pixel buffer of h rows unless told
// otherwise) whose brand is the information.
class Cell {
 public:
  // The row count matters only when a pixel buffer is made. The information must come from new:
  // the cell takes a reference with Attach and drops it in the destructor.
  Cell(CFxImageInfo* pInfo, double dSpaceY = 256.0, int nRows = 512, bool bPixels = true) : m_pInfo(pInfo) {
    m_pImage = new CGLImage;
    m_pImage->SetSpace(CGLVector(256.0, dSpaceY, 1.0));
    if (bPixels) {
      m_pPixels = new CGLBuffer;
      m_pPixels->SetSize(512, nRows, 16);
      m_pImage->AddBuffer(m_pPixels);
    }
    // This reference belongs to the cell. It keeps the recorded lines readable through the test's
    // own pointer for as long as the cell lives.
    pInfo->Attach();
    m_pImage->AddBuffer(pInfo);
    m_token.SetImage(m_pImage, nullptr);
    m_pTable = new CGLLUT;
    m_pTable->Attach();
  }
  // The token is emptied before the cell drops its references to the table and the information. A
  // test must not use its information pointer after this unless it holds a reference of its own.
  ~Cell() {
    m_token.SetImage(nullptr, nullptr);
    m_pTable->Release();
    m_pInfo->Release();
  }
  // Takes the two ends of the window, while the overlay prints width and centre: 1024 to 1424
  // gives a width of 400 around 1224.
  void SetWindow(double dLow, double dHigh) { m_pTable->SetRange(dLow, dHigh); }
  // The table is a parameter of its own, not always m_pTable, so that a test can draw with none.
  void Draw(CDC* pDC, CRect rectCell, CGLBuffer* pTable) {
    m_pInfo->Draw(pDC, CRect(0, 0, 512, 512), rectCell, pTable, &m_token, nullptr);
  }

  CFxImageInfo* m_pInfo;
  CGLImage* m_pImage = nullptr;
  CGLBuffer* m_pPixels = nullptr;
  CGLLUT* m_pTable = nullptr;
  CGLToken m_token;
};

class FxOverlayTest : public ::testing::Test {
 protected:
  // With a minimum of 128, the cell of 100 by 100 counts as small and gets the short texts, while
  // those of 512 get the full ones.
  FxOverlayTest() : m_current(&m_config) { m_config.SetOverlayMinSize(128); }
  // Returns the record without attaching it. The caller hands it to a Cell or calls Attach itself.
  template <class KIND>
  static Recording<KIND>* NewInfo() {
    auto* pInfo = new Recording<KIND>;
    pInfo->SetImageNumber(7);
    pInfo->SetAccession("ACC1");
    pInfo->SetValue(FX_SLOT_EXAM_DATE, "05-Mar-2024 02:30PM");
    pInfo->SetValue(FX_SLOT_EXAM_TIME, "02:30PM");
    pInfo->SetValue(FX_SLOT_SERIES_DESCRIPTION, "Axial T1");
    pInfo->SetValue(FX_SLOT_SERIES_NUMBER, "12");
    pInfo->GetModality().SetType("CT");
    // Each value spells out its slot number, so an expected text such as "v13" tells which slot
    // was drawn and at what point in the order.
    for (int n = 9; n <= 38; n++) pInfo->SetValue(n, ("v" + std::to_string(n)).c_str());
    return pInfo;
  }

  // Must stay ahead of m_current, which receives its address on construction and is destroyed
  // before it.
  fxtest::TestConfig m_config;
  fxtest::CurrentConfig m_current;
};

using Texts = std::vector<std::string>;

// Each row sets overlay mode, compression, pixel scale, window and cell size, then compares the
// whole list of texts, so a missing, extra or reordered line fails as well as a wrong one.
TEST_F(FxOverlayTest, TheTextsOfEachKindAndSetting) {
  const struct {
    const char* pszCase;
    bool bCT;  // else CR
    int nOverlay;
    int nLossy;     // compression factor when lossy, else 0
    double dSlope;  // of the pixel buffer
    double dLow, dHigh;
    CRect rectCell;
    Texts arrTexts;
  } cases[] = {
      {"CT overlay off, lossless", true, 0, 0, 1.0, 0, 0, CRect(0, 0, 512, 512), {}},
      {"CT overlay off, lossy", true, 0, 10, 1.0, 0, 0, CRect(0, 0, 512, 512), {"Lossy (10:1)"}},
      {"CR overlay off", false, 0, 0, 1.0, 1024, 1424, CRect(0, 0, 512, 512), {"W:400 L:200"}},
      {"CT slope 0",
       true,
       1,
       0,
       0.0,
       -160,
       240,
       CRect(0, 0, 512, 512),
       {" #7  ", "05-Mar-2024 02:30PM CT", "ACC1", "Axial T1", "Series 12", "W:400 L:40", "v13", "v12", "v11", "v10",
        "v9", "v20", "v21", "v24", "v28", "v16"}},
      {"CT in HU",
       true,
       1,
       10,
       1.0,
       1024,
       1424,
       CRect(0, 0, 512, 512),
       {" #7  ", "05-Mar-2024 02:30PM CT", "ACC1", "Lossy (10:1)", "Axial T1", "Series 12", "W:400 L:200 HU", "v13",
        "v12", "v11", "v10", "v9", "v20", "v21", "v24", "v28", "v16"}},
      {"CT small cell",
       true,
       1,
       10,
       1.0,
       1024,
       1424,
       CRect(0, 0, 100, 100),
       {" #7  ", "02:30PM CT Lossy (10:1)", "ACC1", " 12", "W:400 L:200 HU"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    m_config.m_nOverlayMode = c.nOverlay;
    // Just one of the two pointers is set. Both keep their full type because Texts() belongs to
    // Recording and cannot be reached through CFxImageInfo.
    Recording<CFxCTInfo>* pCT = c.bCT ? NewInfo<CFxCTInfo>() : nullptr;
    Recording<CFxCRInfo>* pCR = c.bCT ? nullptr : NewInfo<CFxCRInfo>();
    CFxImageInfo* pInfo = pCT ? static_cast<CFxImageInfo*>(pCT) : pCR;
    pInfo->SetLossyCompressed(c.nLossy != 0);
    pInfo->SetCompressionFactor(c.nLossy);
    Cell cell(pInfo);
    cell.m_pPixels->SetSlope(c.dSlope);
    // The level is printed in scaled units. The window 1024 to 1424 is centred on 1224, and 1224 -
    // 1024 gives the expected L:200. With slope 0 no offset is applied, so -160 to 240 prints its
    // plain centre, L:40.
    cell.m_pPixels->SetIntercept(c.dSlope != 0.0 ? -1024.0 : 0.0);
    cell.SetWindow(c.dLow, c.dHigh);
    MemoryDC dc(512, 512);
    cell.Draw(&dc, c.rectCell, cell.m_pTable);
    EXPECT_EQ(pCT ? pCT->Texts() : pCR->Texts(), c.arrTexts);
    // With the overlay off, the lossy mark is the only line and starts in the corner of the cell.
    // The one row that gets here is a CT row, so pCT is set.
    if (c.nOverlay == 0 && c.nLossy) {
      EXPECT_EQ(pCT->m_arrLines[0].at, CPoint(0, 0));
    }
  }
  // The window text is absent without a table; the CR text has no unit.
  m_config.m_nOverlayMode = 1;
  auto* pCR = NewInfo<CFxCRInfo>();
  // No pixel buffer this time, hence no intercept to add: the level stays at the plain centre,
  // 1224.
  Cell cr(pCR, 256.0, 512, false);
  cr.SetWindow(1024, 1424);
  MemoryDC dc(512, 512);
  cr.Draw(&dc, CRect(0, 0, 512, 512), nullptr);
  EXPECT_EQ(pCR->Find("W:400 L:1224"), nullptr);
  cr.Draw(&dc, CRect(0, 0, 512, 512), cr.m_pTable);
  // Find compares whole texts, so a unit behind the level would make this fail.
  EXPECT_NE(pCR->Find("W:400 L:1224"), nullptr);
  // A cell without an image draws nothing, whatever its kind.
  CGLToken empty;
  MemoryDC blank(512, 512);
  for (CFxImageInfo* pKind :
       {static_cast<CFxImageInfo*>(NewInfo<CFxCRInfo>()), static_cast<CFxImageInfo*>(NewInfo<CFxCTInfo>())}) {
    // No Cell holds these records, so the loop takes the reference itself, and the Release below
    // ends each record.
    pKind->Attach();
    pKind->Draw(&blank, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), cr.m_pTable, &empty, nullptr);
    // The token does hold an image here; it is the null DC that the call has to survive.
    pKind->Draw(nullptr, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), cr.m_pTable, &cr.m_token, nullptr);
    pKind->OutScale(&blank, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), &empty);
    pKind->Release();
  }
  // A sample of one column near the right edge, every fourth row.
  for (int y = 0; y < 512; y += 4) EXPECT_EQ(blank.At(500, y), kGrey);
}

TEST_F(FxOverlayTest, LinesStayInsideTheCellAndRunFromTheirEdge) {
  auto* pInfo = NewInfo<CFxImageInfo>();
  pInfo->Attach();
  MemoryDC dc(200, 200);
  const CRect rect(0, 0, 200, 200);
  // The height of one line in the font of the DC. The expected points are built from it, so they
  // hold for whatever font is selected.
  const int h = (&dc)->GetTextExtent("Xy", 2).cy;
  CPoint top(10, 0);
  pInfo->OutText(&dc, rect, top, "top");
  EXPECT_EQ(top, CPoint(10, h));  // downward from the top
  // A line starting at 200 would lie wholly below the cell. It is pulled up to 200 - h and the
  // point then moves up by another h, which gives 200 - 2h.
  CPoint bottom(10, 200);
  pInfo->OutText(&dc, rect, bottom, "bottom");
  EXPECT_EQ(bottom, CPoint(10, 200 - 2 * h));  // clamped, then upward
  CPoint skip(5, 40);
  pInfo->SkipLine(&dc, rect, skip, "");
  EXPECT_EQ(skip, CPoint(5, 40 + h));  // an empty text skips one line
  // Without a DC there is no height to measure, so the point must stay where the call before left
  // it.
  pInfo->SkipLine(nullptr, rect, skip, "x");
  EXPECT_EQ(skip, CPoint(5, 40 + h));
  // A line at the right edge is drawn against it, in white over its shadow.
  CPoint right(200, 100);
  // The x of the point stays at 200, so further lines can follow along the same edge.
  pInfo->OutText(&dc, rect, right, "WWWW");
  const int w = (&dc)->GetTextExtent("WWWW", 4).cx;
  EXPECT_EQ(right.x, 200);
  int nWhite = 0;
  for (int x = 200 - w - 2; x < 200; x++)
    for (int y = 100; y < 100 + h; y++) nWhite += dc.At(x, y) == kWhite;
  EXPECT_GT(nWhite, 0);
  // Two columns left of the strip counted above, where no white may show: the text takes no more
  // room than its measured width.
  for (int y = 0; y < 200; y++) EXPECT_NE(dc.At(200 - w - 4, y), kWhite);
  pInfo->Release();
}

TEST_F(FxOverlayTest, OrientationLabelsFollowTheTurnState) {
  m_config.m_nOverlayOrientationMode = 1;
  const CRect rect(0, 0, 400, 300);
  const CPoint right(400, 150), left(0, 150), top(200, 0), bottom(200, 300);
  // Indexed by turn state, with the place of the row label first and that of the column label
  // second. State 0 has RowL at the right and ColP at the bottom; state 1 has them at the bottom
  // and the left, a quarter turn clockwise; state 4 swaps the two places of state 0.
  const CPoint places[8][2] = {{right, bottom}, {bottom, left}, {top, right}, {left, top},
                               {bottom, right}, {left, bottom}, {right, top}, {top, left}};
  // Runs one past the eight states of the table to cover a state that has no labels.
  for (int nState = 0; nState < 9; nState++) {
    SCOPED_TRACE(nState);
    auto* pInfo = NewInfo<CFxImageInfo>();
    pInfo->SetRowDir("RowL");
    pInfo->SetColDir("ColP");
    Cell cell(pInfo);
    cell.m_pImage->SetTurnState(nState);
    MemoryDC dc(400, 300);
    cell.Draw(&dc, rect, nullptr);
    // State 8 has no row in places, so the loop must leave before the lookups below.
    if (nState == 8) {
      EXPECT_EQ(pInfo->Find("RowL"), nullptr);
      continue;
    }
    ASSERT_NE(pInfo->Find("RowL"), nullptr);
    EXPECT_EQ(pInfo->Find("RowL")->at, places[nState][0]);
    EXPECT_EQ(pInfo->Find("ColP")->at, places[nState][1]);
  }
  // A lateral cell shows its mark and no labels.
  auto* pInfo = NewInfo<CFxImageInfo>();
  pInfo->SetRowDir("RowL");
  Cell cell(pInfo);
  // The flag sits on the token and not on the image, so it marks this cell alone.
  cell.m_token.SetFlag(0x1000000);
  MemoryDC dc(400, 300);
  cell.Draw(&dc, rect, nullptr);
  EXPECT_EQ(pInfo->Texts()[0], "[LATERAL] ");
  EXPECT_EQ(pInfo->Find("RowL"), nullptr);
}

// The glyphs stand between the image number and the date, each in a place as wide as the number
// text. With W for that width, the number starts at 0, the glyphs at W + 1 and 2W + 2, and the
// date at 3W + 4.
TEST_F(FxOverlayTest, AFlaggedCineImageShowsBothGlyphs) {
  auto* pInfo = NewInfo<CFxImageInfo>();
  pInfo->SetCine(1);
  Cell cell(pInfo);
  cell.m_pImage->SetFlagged(1);
  MemoryDC dc(512, 512);
  cell.Draw(&dc, CRect(0, 0, 512, 512), nullptr);
  const int W = (&dc)->GetTextExtent(" #7  ", 5).cx;
  // Stops the test here if lines are missing, because entries 1 to 3 are read without a further
  // check.
  ASSERT_GE(pInfo->m_arrLines.size(), 4u);
  EXPECT_EQ(pInfo->m_arrLines[1].strText, "O");
  EXPECT_EQ(pInfo->m_arrLines[1].at, CPoint(W + 1, 0));
  EXPECT_EQ(pInfo->m_arrLines[2].strText, "\xB9");
  EXPECT_EQ(pInfo->m_arrLines[2].at, CPoint(2 * W + 2, 0));
  EXPECT_EQ(pInfo->m_arrLines[3].strText, "05-Mar-2024 02:30PM CT");
  EXPECT_EQ(pInfo->m_arrLines[3].at, CPoint(3 * W + 4, 0));
  // Each glyph leaves white pixels in its own place.
  auto whiteIn = [&](int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; x++)
      for (int y = 0; y < 30; y++) n += dc.At(x, y) == kWhite;
    return n;
  };
  EXPECT_GT(whiteIn(W + 1, 2 * W + 2), 0);
  EXPECT_GT(whiteIn(2 * W + 2, 3 * W + 3), 0);
}

TEST_F(FxOverlayTest, TheRuler) {
  m_config.m_nOverlayRulerMode = 1;
  // Puts the bar 20 pixels in from the right edge of the cell: at x = 492 in a cell 512 wide, the
  // column sampled when no ruler is expected.
  m_config.m_nOverlayRulerOffset = 20;
  const struct {
    const char* pszCase;
    double dSpace;  // the image's height in mm
    int nRows;      // of its pixel buffer
    CRect rectSrc, rectCell;
    const char* pszLabel;  // null: no ruler
    // Bar length in pixels, and the number of ticks with both ends counted. In the first row 256
    // mm over 512 pixels is 0.5 mm each, so 20 cm takes 400 pixels, with ticks at 0, 10 and 20 cm.
    // In the second, 20 mm over 400 pixels gives 200 for 10 mm, with a tick each millimetre.
    int nBar, nTicks;
  } cases[] = {
      {"20 cm", 256.0, 512, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), "20 cm", 400, 3},
      {"10 mm", 20.0, 512, CRect(0, 0, 512, 512), CRect(0, 0, 400, 400), "10 mm", 200, 11},
      // 10^(1 + log10 5) comes out a hair below 50: the bar is truncated.
      {"5 cm", 80.0, 512, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), "5 cm", 319, 6},
      {"no height", 0.0, 512, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), nullptr, 0, 0},
      {"no rows", 256.0, 0, CRect(0, 0, 512, 512), CRect(0, 0, 512, 512), nullptr, 0, 0},
      {"no source", 256.0, 512, CRect(0, 0, 512, 0), CRect(0, 0, 512, 512), nullptr, 0, 0},
      {"no cell", 256.0, 512, CRect(0, 0, 512, 512), CRect(0, 0, 512, 0), nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    auto* pInfo = NewInfo<CFxCTInfo>();
    Cell cell(pInfo, c.dSpace, c.nRows);
    MemoryDC dc(512, 512);
    pInfo->OutScale(&dc, c.rectSrc, c.rectCell, &cell.m_token);
    if (!c.pszLabel) {
      EXPECT_TRUE(pInfo->m_arrLines.empty());
      for (int y = 0; y < 512; y += 8) EXPECT_EQ(dc.At(492, y), kGrey);
      continue;
    }
    // Only the label passes through OutText. The bar and its ticks have to be checked by their
    // pixels.
    ASSERT_EQ(pInfo->m_arrLines.size(), 1u);
    const Line& label = pInfo->m_arrLines[0];
    EXPECT_EQ(label.strText, c.pszLabel);
    const int x = c.rectCell.right - 20;
    // The label takes the place where a centred bar would begin, (512 - 400) / 2 = 56 for the
    // first row, and the bar itself follows below the label.
    EXPECT_EQ(label.at, CPoint(x, (c.rectCell.Height() - c.nBar) / 2));
    const int y0 = label.after.y;
    // The bar, and each tick in white with its shadow below right.
    for (int y = y0; y < y0 + c.nBar; y += 5) EXPECT_EQ(dc.At(x, y), kWhite) << y;
    const int n = c.nTicks - 1;
    for (int j = 0; j <= n; j++) {
      // Multiplying before dividing keeps the last tick on the end of the bar. For 319 pixels and
      // 5 gaps the ticks fall at 0, 63, 127, 191, 255 and 319; dividing first would end at 315.
      const int y = y0 + j * c.nBar / n;
      EXPECT_EQ(dc.At(x + 3, y), kWhite) << j;
      EXPECT_EQ(dc.At(x + 4, y + 1), RGB(0, 0, 0)) << j;
    }
    // Halfway between the first two ticks the column beside the bar is still background, so the
    // ticks are separate marks.
    EXPECT_EQ(dc.At(x + 3, y0 + c.nBar / n / 2), kGrey);
    EXPECT_EQ(dc.At(x, y0 + c.nBar + 3), kGrey);
  }
}

}  // namespace
