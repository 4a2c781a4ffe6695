// Stacks: the page of cells, its filling and layout, the caption's numbers,
// token-info restore, window values and names.
#include "GLStackTestSupport.h"

#include "GLCaption.h"
#include "GLLUT.h"
#include "GLTokenInfo.h"

#include <gtest/gtest.h>

using namespace stacktest;

namespace {

// Checks how a stack spreads its list of images over a grid of cells and what follows from that:
// page starts, cell rectangles, caption numbers, window tables and names. Each test holds its
// stack in a StackHolder, whose Fill hands over the images first, then the rectangle, then the
// layout. Tests then move the image index or change the layout, and read the cells back through
// Cell and Shown, where -1 means that the cell shows no listed image. InfoObject stands in for
// stored cell settings and has to be set before Fill, because the layout reads it.
class GLStackTest : public ::testing::Test {
 protected:
  void SetUp() override { CGLGlobal::Get()->Init(); }
  // A member, so the configuration is already built when SetUp calls Init.
  StackConfig m_config;
};

// An information object that answers a token-info list (or none).
class InfoObject : public CGLData {
 public:
  explicit InfoObject(bool bHasList = true) : m_bHasList(bHasList) {}
  // Null here means that there is no list at all, which the stack must accept as well as an empty
  // one.
  TGLArray<CTokenInfo>* GetTokenInfo() override { return m_bHasList ? &m_list : nullptr; }
  // Records are matched to cells by position: the first one added belongs to cell 0, the next to
  // cell 1.
  void AddRecord(int nZoom, int nLeft, int nTop, CGLLUT* pTable) {
    auto* pRecord = new CTokenInfo;
    pRecord->m_nZoom = nZoom;
    pRecord->m_nLeft = nLeft;
    pRecord->m_nTop = nTop;
    pRecord->SetData(pTable);
    m_list.Add(pRecord);
  }
  ~InfoObject() override { m_list.RemoveAll(); }

 private:
  bool m_bHasList;
  TGLArray<CTokenInfo> m_list;
};

// Unit values equal the slice number k, and the slices lie 5 mm apart from z = 0.
std::vector<CGLImage*> Axial(int n) {
  return Slices(n, [](int k) { return AxialSlice(k); });
}

TEST_F(GLStackTest, RunTimeClassTypeAndToolMask) {
  StackHolder stack(new CGLStack);
  EXPECT_STREQ(stack->GetRuntimeClass()->m_lpszClassName, "CGLStack");
  EXPECT_STREQ(stack->GetRuntimeClass()->m_pBaseClass->m_lpszClassName, "CGLSeries");
  EXPECT_EQ(stack->GetType() & 0xFFFF, 12);
  EXPECT_TRUE(stack->GetToolMask() & 0x40);
  ASSERT_NE(stack->GetStackSync(), nullptr);
  EXPECT_EQ(stack->GetStackSync()->GetOwner(), stack.Get());
  // Creation by run-time class yields an unreferenced object, so the Attach and Release below are
  // what free it.
  CObject* pMade = RUNTIME_CLASS(CGLStack)->CreateObject();
  ASSERT_NE(dynamic_cast<CGLStack*>(pMade), nullptr);
  static_cast<CGLStack*>(pMade)->Attach();
  static_cast<CGLStack*>(pMade)->Release();
}

TEST_F(GLStackTest, PageFillShowsConsecutiveImagesAndKeepsTheIndex) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(10), 2, 2);
  ASSERT_EQ(stack->GetTokens()->GetSize(), 4);
  // Index 6 lies on the page that starts at 6 - 6 % 4 = 4, so the cells show images 4 to 7 while
  // the index itself stays 6.
  stack->SetImages(6, 1);
  EXPECT_EQ(stack->GetImageIndex(), 6);
  for (int t = 0; t < 4; t++) {
    EXPECT_EQ(stack.Shown(t), 4 + t) << t;
    EXPECT_EQ(stack.Cell(t)->GetNumber(), 4 + t) << t;
    EXPECT_EQ(stack.Cell(t)->GetSync(), stack->GetSync()) << t;
    EXPECT_EQ(stack.Cell(t)->GetOwner(), stack.Get()) << t;
  }
  // Past the last image the cells show nothing.
  StackHolder nine(new CGLStack);
  nine.Fill(Axial(9), 2, 2);
  // Image 8 starts the third page and is the last of nine, which leaves three cells empty.
  nine->SetImages(8, 1);
  EXPECT_EQ(nine.Shown(0), 8);
  for (int t = 1; t < 4; t++) EXPECT_EQ(nine.Shown(t), -1) << t;
}

TEST_F(GLStackTest, TokenLookUpAndTokenIndex) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(10), 2, 2);
  // An image index is folded onto the page: 5 % 4 = 1.
  EXPECT_EQ(stack->GetToken(5), stack.Cell(1));
  EXPECT_EQ(stack->GetImageStep(), 4);
  EXPECT_EQ(stack->GetTokenStep(), 2);
  EXPECT_EQ(stack->SetTokenIndex(3), 3);
  EXPECT_EQ(stack->SetTokenIndex(7), 3);  // past the last token: unchanged
  EXPECT_EQ(stack->GetTokenIndex(), 3);
  stack->SetImageIndex(6, 0);
  // With -1 the cell is derived from the image index, so the SetImageIndex call has to come first.
  EXPECT_EQ(stack->SetTokenIndex(-1), 2);  // 6 modulo 4
  EXPECT_EQ(stack->GetToken(-1), stack.Cell(2));
}

TEST_F(GLStackTest, LayoutCutsCountsAndCentresTheGrid) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(40), 1, 1, CRect(0, 0, 800, 300));
  // Three rows of a 300 high rectangle are 100 each; the twelve columns asked for are cut to
  // eight, 800 / 8 = 100 wide.
  stack->SetLayout(12, 3);
  EXPECT_EQ(stack->GetColCount(), 8);
  EXPECT_EQ(stack->GetRowCount(), 3);
  ASSERT_EQ(stack->GetTokens()->GetSize(), 24);
  EXPECT_GEOM(stack.Cell(0)->GetRgnRect(), CRect(0, 0, 100, 100));
  // Cells run row by row: 9 = 1 * 8 + 1 is row 1, column 1, and 23 = 2 * 8 + 7 is the last cell.
  EXPECT_GEOM(stack.Cell(9)->GetRgnRect(), CRect(100, 100, 200, 200));
  EXPECT_GEOM(stack.Cell(23)->GetRgnRect(), CRect(700, 200, 800, 300));
  EXPECT_EQ(stack->GetLastToken(), 23);

  // Back to 1.5 x 1: two cells, each 1 / 1.5 of the width, the second past
  // the output rectangle; the surplus cells are hidden and disabled.
  stack->SetLayout(1.5, 1);
  // 800 / 1.5 is cut to 533, so the second cell spans 533 to 1066.
  const int w = static_cast<int>(800 / 1.5);
  EXPECT_GEOM(stack.Cell(0)->GetRgnRect(), CRect(0, 0, w, 300));
  EXPECT_GEOM(stack.Cell(1)->GetRgnRect(), CRect(w, 0, 2 * w, 300));
  EXPECT_GT(stack.Cell(1)->GetRgnRect().right, 800);
  EXPECT_TRUE(stack.Cell(1)->IsEnabled());
  EXPECT_TRUE(stack.Cell(2)->GetRgnRect().IsRectEmpty());
  EXPECT_FALSE(stack.Cell(2)->IsEnabled());
  // The shared synchroniser follows the stack, not the last hidden cell.
  EXPECT_TRUE(stack->GetSync()->IsEnabled());
  EXPECT_EQ(stack.Shown(2), -1);

  // A smaller grid in a wide rectangle is centred.
  stack->SetRect(CRect(0, 0, 800, 300), CSize(0, 0));
  stack->SetLayout(2, 1);
  // Two cells of 400 fill the width exactly, so the left offset is 0.
  EXPECT_GEOM(stack.Cell(0)->GetRgnRect(), CRect(0, 0, 400, 300));
}

TEST_F(GLStackTest, TokenInfoRestoresZoomTableAndShiftOfItsCells) {
  auto* pInfo = new InfoObject;
  // The test's own reference keeps the records readable after the stack in the inner block is
  // gone.
  pInfo->Attach();
  auto* pSaved = new CGLLUT;
  double dLow = 100;
  double dHigh = 900;
  pSaved->SetRange(dLow, dHigh);
  pInfo->AddRecord(2, 3, 4, pSaved);
  // A record without a table still restores the zoom of cell 1.
  pInfo->AddRecord(3, 5, 6, nullptr);
  {
    StackHolder stack(new CGLStack);
    stack->SetInfoPtr(pInfo);
    stack.Fill(Slices(8, [](int k) { return AxialSlice(k, 0, 5, 256); }), 2, 2, CRect(0, 0, 512, 512));
    ASSERT_EQ(stack->GetTokens()->GetSize(), 4);
    // Cell 0: a copy of the saved table (the record keeps its own).
    auto* pTable = stack.Cell(0)->GetLUT();
    ASSERT_NE(pTable, nullptr);
    EXPECT_NE(pTable, pSaved);
    EXPECT_EQ(pTable->GetMinValue(), 100);
    EXPECT_EQ(pTable->GetMaxValue(), 900);
    // Only the record refers to the saved table; a cell sharing it would raise the count.
    EXPECT_EQ(pSaved->GetRefCount(), 1);
    EXPECT_EQ(stack.Cell(0)->GetZoom(), 2);
    EXPECT_EQ(stack.Cell(1)->GetZoom(), 3);
    EXPECT_NE(stack.Cell(0)->GetShift(), CPoint(0, 0));
    // Cells 2 and 3 have no record and keep a zero shift.
    EXPECT_EQ(stack.Cell(2)->GetShift(), CPoint(0, 0));
    EXPECT_EQ(stack.Cell(3)->GetShift(), CPoint(0, 0));
    // The page filling gives every cell its image.
    for (int t = 0; t < 4; t++) EXPECT_EQ(stack.Shown(t), t) << t;
  }
  // Without a list (or without info object) the layout treats it as empty.
  auto* pNoList = new InfoObject(false);
  pNoList->Attach();
  {
    StackHolder stack(new CGLStack);
    stack->SetInfoPtr(pNoList);
    stack.Fill(Axial(8), 2, 2);
    EXPECT_EQ(stack->GetTokens()->GetSize(), 4);
    EXPECT_EQ(stack.Shown(3), 3);
  }
  pNoList->Release();
  pInfo->Release();
}

TEST_F(GLStackTest, NamesCarryHeaderAndCutMode) {
  StackHolder stack(new CGLStack);
  stack->SetName("CT");
  EXPECT_EQ(stack->GetName(), CString("CT"));
  // The header is appended as it stands, so its leading space separates it from the name.
  stack->SetHeader(" 3");
  stack->SetDrawMode(CGLStack::CUT_ROWS);
  EXPECT_EQ(stack->GetName(), CString("CT 3S"));
  stack->SetDrawMode(CGLStack::CUT_COLUMNS);
  EXPECT_EQ(stack->GetName(), CString("CT 3L"));
  // With both cut bits set, the row cut decides the letter.
  stack->SetDrawMode(CGLStack::CUT_COLUMNS | CGLStack::CUT_ROWS);
  EXPECT_EQ(stack->GetName(), CString("CT 3S"));
}

TEST_F(GLStackTest, CaptionCountsItemsOfThePage) {
  StackHolder stack(new CGLStack);
  stack->ChangeFrameMode(0, 0x20000);
  stack->Create(0, 0, nullptr);
  ASSERT_NE(stack->GetCaption(), nullptr);
  stack.Fill(Axial(10), 2, 2);
  stack.Image(5)->SetAsViewed();
  stack.Image(6)->SetFlagged(1);
  stack->SetImageIndex(6, 0);
  // The current item is the page start plus the cell: 4 + 1 = 5.
  stack->SetTokenIndex(1);
  CGLCaption* pCaption = stack->GetCaption();
  EXPECT_EQ(pCaption->GetItemCount(), 10);
  EXPECT_EQ(pCaption->GetRangeFirst(), 4);
  EXPECT_EQ(pCaption->GetRangeLast(), 7);
  EXPECT_EQ(pCaption->GetItemIndexFirst(), 5);
  EXPECT_EQ(pCaption->GetItemStatus(5), 2);
  EXPECT_EQ(pCaption->GetItemStatus(6), 1);
}

TEST_F(GLStackTest, NewWindowValuesComeFromTheMiddleOfTheStack) {
  StackHolder stack(new CGLStack);
  // Image k has the range 10k to 100k + 50, so the numbers in a cell's table tell which image they
  // came from.
  stack.Fill(Slices(10,
                    [](int k) {
                      CGLImage* pImage = AxialSlice(k);
                      double dLow = 10 * k;
                      double dHigh = 100 * k + 50;
                      pImage->SetRange(dLow, dHigh);
                      return pImage;
                    }),
             2, 1);
  // A table of its own on image 6: cell 1 takes it as it is.
  auto* pOwn = new CGLLUT;
  double dLow = 1;
  double dHigh = 2;
  pOwn->SetRange(dLow, dHigh);
  stack.Image(6)->AddBuffer(pOwn);
  // The middle of ten images is 5, so cell 0 takes 50 to 550 from image 5 and cell 1 turns to
  // image 6, although the cells still show images 0 and 1.
  stack->Refresh(nullptr, 0x1000000, -1, CRect(0, 0, 0, 0));
  // Cell 0 keeps its table with the range of image 5.
  ASSERT_NE(stack.Cell(0)->GetLUT(), nullptr);
  EXPECT_EQ(stack.Cell(0)->GetLUT()->GetMinValue(), 50);
  EXPECT_EQ(stack.Cell(0)->GetLUT()->GetMaxValue(), 550);
  // Comparing pointers proves that the image's own table is shared, not copied.
  EXPECT_EQ(stack.Cell(1)->GetLUT(), pOwn);
  EXPECT_EQ(stack.Shown(0), 0);  // the images stay
}

TEST_F(GLStackTest, DestroyedStackLeavesItsCellsWithoutSynchroniser) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(4), 2, 1);
  CGLToken* pCell = stack.Cell(0);
  // This extra reference lets the cell outlive its stack, so that it can be examined after Drop.
  pCell->Attach();
  stack.Drop();
  EXPECT_EQ(pCell->GetSync(), nullptr);
  pCell->Enable(TRUE);  // would touch the synchroniser
  pCell->Release();
}

}  // namespace
