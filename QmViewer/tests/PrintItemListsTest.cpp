// The print and send item lists counted and collected from a frame whose
// panels show series of a study built in memory: selected cells, selected
// series, the whole study and its flagged images, and each print item's
// window taken from the cell that shows the image.
#include "PrintItem.h"

#include "FxMRInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLFrame.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLTokenArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ImageSpec {
  std::string file;
  bool pixels = true;
  double slope = 1.0;
  double intercept = 0.0;
  bool info = true;
  bool flagged = false;
};

// A study of series whose images carry their file and their series' BagID,
// and a frame (no windows) with one panel per shown series.
class ItemWorld {
 public:
  ItemWorld() : m_pStudy(new CFxStudy), m_pFrame(std::make_unique<CGLFrame>(nullptr, 0)) {
    m_pStudy->Attach();
    m_pStudy->SetInfo(new CFxStudyInfo);
  }
  ~ItemWorld() {
    m_pFrame.reset();
    m_pStudy->Release();
  }
  ItemWorld(const ItemWorld&) = delete;
  ItemWorld& operator=(const ItemWorld&) = delete;

  CFxSeries* AddSeries(int nBagID, const std::vector<ImageSpec>& images) {
    auto* pSeries = new CFxSeries(m_pStudy);
    auto* pRecord = new CFxSeriesInfo;
    pRecord->SetBagID(nBagID);
    pSeries->SetInfo(pRecord);
    for (const ImageSpec& spec : images) pSeries->AddImage(MakeImage(spec, pRecord));
    m_pStudy->GetSeries()->Add(pSeries);
    return pSeries;
  }

  CGLPanel* Show(CGLSeries* pSeries) {
    auto* pPanel = new CGLPanel(m_pFrame.get(), 0, 0);
    m_pFrame->SetPanel(pPanel);
    pPanel->SetSeries(pSeries);
    return pPanel;
  }

  // The series' own cell of its n-th image, given a table of the range (none
  // when lower > upper) and the frame mode.
  static CGLToken* Cell(CGLSeries* pSeries, int nImage, int nMode, double dLower = 0, double dUpper = -1) {
    CGLToken* pCell = pSeries->GetTokens()->GetToken(nImage);
    if (!pCell) return nullptr;
    CGLLUT* pLUT = nullptr;
    if (dLower <= dUpper) {
      pLUT = new CGLLUT;
      pLUT->SetRange(dLower, dUpper);
    }
    pCell->SetLUT(pLUT, nullptr);
    pCell->SetFrameMode(nMode);
    return pCell;
  }

  CGLFrame* Frame() const { return m_pFrame.get(); }
  CFxStudy* Study() const { return m_pStudy; }

 private:
  static CGLImage* MakeImage(const ImageSpec& spec, CFxSeriesInfo* pRecord) {
    auto* pImage = new CGLImage;
    if (spec.pixels) {
      auto* pPixels = new CGLBuffer;
      pPixels->SetSlope(spec.slope);
      pPixels->SetIntercept(spec.intercept);
      pImage->AddBuffer(pPixels);
    }
    if (spec.info) {
      auto* pInfo = new CFxMRInfo;
      pInfo->SetFileName(spec.file.c_str());
      pInfo->SetSeriesInfo(pRecord);
      pImage->AddBuffer(pInfo);
    }
    pImage->SetFlagged(spec.flagged);
    return pImage;
  }

  CFxStudy* m_pStudy;
  std::unique_ptr<CGLFrame> m_pFrame;
};

std::vector<std::string> PrintFiles() {
  std::vector<std::string> files;
  for (int i = 0; i < GetPrintItemCount(); i++) files.emplace_back(GetPrintItem(i)->m_strFilePath);
  return files;
}

std::vector<std::string> SendFiles() {
  std::vector<std::string> files;
  for (int i = 0; i < GetSendItemCount(); i++) files.emplace_back(GetSendItem(i)->m_strFilePath);
  return files;
}

TEST(PrintItemListsTest, SelectedCellsGiveTheirImagesWithTheWindowOfTheirTable) {
  struct Cell {
    const char* name;
    int mode;
    ImageSpec image;
    double lower, upper;  // lower > upper: no table
    bool item;
    double width, centre, slope, intercept;
  } cells[] = {
      {"rescaled", 0x4000, {"a", true, 2, -1000}, 1000, 1500, true, 1000, 1500, 2, -1000},
      {"CT units", 0x2000, {"b", true, 1, -1024}, 0, 400, true, 400, -824, 1, -1024},
      {"no pixel buffer", 0x4000, {"c", false}, 100, 300, true, 200, 200, 0, 0},
      {"equal bounds", 0x6000, {"d", true, 1, 0}, 0, 0, true, 1.0, 1.0, 1, 0},
      {"no table", 0x4000, {"e", true, 3, 7}, 0, -1, true, 0, 0, 0, 0},
      {"not selected", 0x1000, {"f"}, 0, 100, false, 0, 0, 0, 0},
      {"no information", 0x4000, {"g", true, 1, 0, false}, 0, 100, false, 0, 0, 0, 0},
  };
  ItemWorld world;
  std::vector<ImageSpec> images;
  for (const Cell& c : cells) images.push_back(c.image);
  CFxSeries* pSeries = world.AddSeries(17, images);
  world.Show(pSeries);
  ASSERT_EQ(pSeries->GetTokens()->GetSize(), int(std::size(cells)));
  for (size_t i = 0; i < std::size(cells); i++) {
    CGLToken* pCell = ItemWorld::Cell(pSeries, int(i), cells[i].mode, cells[i].lower, cells[i].upper);
    ASSERT_EQ(pCell->GetImage(0), pSeries->GetImage(int(i)));
  }

  // Every selected cell counts, also one whose image adds no item.
  EXPECT_EQ(CollectPrintItems(world.Frame(), world.Study(), kItemsSelectedImages, TRUE), 6);
  EXPECT_EQ(PrintFiles(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  int nItem = 0;
  for (const Cell& c : cells) {
    if (!c.item) continue;
    SCOPED_TRACE(c.name);
    const CPrintItem* pItem = GetPrintItem(nItem++);
    EXPECT_EQ(pItem->m_nBagID, 17);
    EXPECT_DOUBLE_EQ(pItem->m_dWindowWidth, c.width);
    EXPECT_DOUBLE_EQ(pItem->m_dWindowCenter, c.centre);
    EXPECT_DOUBLE_EQ(pItem->m_dSlope, c.slope);
    EXPECT_DOUBLE_EQ(pItem->m_dIntercept, c.intercept);
  }
  EXPECT_EQ(GetPrintItem(5), nullptr);
  EXPECT_EQ(GetPrintItem(-1), nullptr);

  EXPECT_EQ(CollectSendItems(world.Frame(), world.Study(), 99, TRUE), 6);  // any other kind: selected images
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(GetSendItem(0)->m_nBagID, 17);
  // Counting alone empties the list.
  EXPECT_EQ(CollectSendItems(world.Frame(), world.Study(), kItemsSelectedImages, FALSE), 6);
  EXPECT_EQ(GetSendItemCount(), 0);
  EXPECT_EQ(GetPrintItemCount(), 5);  // the other list stays
}

TEST(PrintItemListsTest, SeriesStudyAndFlaggedCountsFindTheCellThatShowsEachImage) {
  ItemWorld world;
  CFxSeries* pShown = world.AddSeries(1, {{"s1-0", true, 1, 0, true, true}, {"s1-1"}, {"s1-2"}});
  CFxSeries* pOther = world.AddSeries(2, {{"s2-0"}, {"s2-1"}});
  world.AddSeries(3, {{"s3-0", true, 1, 0, true, true}});  // shown by no panel
  CGLPanel* pPanel = world.Show(pShown);
  world.Show(pOther);
  CGLToken* pFirst = ItemWorld::Cell(pShown, 0, 0, 0, 100);
  CGLToken* pSelected = ItemWorld::Cell(pShown, 1, 0x4000, 200, 600);
  // The third cell shows the second image too, so no cell shows the third.
  ItemWorld::Cell(pShown, 2, 0, 0, 1)->SetImage(pShown->GetImage(1), nullptr);
  ItemWorld::Cell(pOther, 0, 0, 0, 50);
  CGLToken* pUnselected = ItemWorld::Cell(pOther, 1, 0, 10, 30);

  EXPECT_EQ(FindTokenOfImage(pShown->GetImage(1), pPanel), pSelected);
  EXPECT_EQ(FindTokenOfImage(pShown->GetImage(2), pPanel), nullptr);
  EXPECT_EQ(FindTokenOfImage(pOther->GetImage(1), pPanel), nullptr);
  EXPECT_EQ(FindFrameTokenOfImage(pOther->GetImage(1), world.Frame()), pUnselected);
  EXPECT_EQ(FindFrameTokenOfImage(pShown->GetImage(0), world.Frame()), pFirst);
  EXPECT_EQ(FindFrameTokenOfImage(pShown->GetImage(0), nullptr), nullptr);

  // One panel holds a selected cell: all its series' images, each with the
  // window of the cell showing it, else of the selected cell.
  EXPECT_EQ(CollectPrintItems(world.Frame(), world.Study(), kItemsSelectedSeries, TRUE), 1);
  ASSERT_EQ(PrintFiles(), (std::vector<std::string>{"s1-0", "s1-1", "s1-2"}));
  const double widths[] = {100, 400, 400};
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(GetPrintItem(i)->m_dWindowWidth, widths[i]) << i;

  // The study: every image of every series; an image no cell shows gets no
  // window.
  EXPECT_EQ(CollectPrintItems(world.Frame(), world.Study(), kItemsStudy, TRUE), 6);
  ASSERT_EQ(PrintFiles(), (std::vector<std::string>{"s1-0", "s1-1", "s1-2", "s2-0", "s2-1", "s3-0"}));
  EXPECT_DOUBLE_EQ(GetPrintItem(2)->m_dWindowWidth, 0);  // the selected cell stands in for series only
  EXPECT_DOUBLE_EQ(GetPrintItem(4)->m_dWindowWidth, 20);
  EXPECT_DOUBLE_EQ(GetPrintItem(5)->m_dWindowWidth, 0);
  EXPECT_EQ(GetPrintItem(5)->m_nBagID, 3);

  EXPECT_EQ(CollectSendItems(world.Frame(), world.Study(), kItemsFlaggedImages, TRUE), 2);
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"s1-0", "s3-0"}));

  // Nothing selected: no series, no images.
  pSelected->SetFrameMode(0);
  EXPECT_EQ(CollectSendItems(world.Frame(), world.Study(), kItemsSelectedSeries, TRUE), 0);
  EXPECT_EQ(GetSendItemCount(), 0);
}

TEST(PrintItemListsTest, WithoutAFrameEveryCountIsZeroAndEmptiesItsList) {
  ItemWorld world;
  CFxSeries* pSeries = world.AddSeries(1, {{"x"}});
  world.Show(pSeries);
  ItemWorld::Cell(pSeries, 0, 0x4000);
  ASSERT_EQ(CollectPrintItems(world.Frame(), world.Study(), kItemsStudy, TRUE), 1);
  ASSERT_EQ(CollectSendItems(world.Frame(), world.Study(), kItemsStudy, TRUE), 1);
  using Count = int (*)(CFxFrame*, BOOL);
  for (Count count : {Count(CountStudyImages), Count(CountSelectedSeries), Count(CountSelectedImages),
                      Count(CountFlaggedImages), Count(CountStudyImagesForSend), Count(CountSelectedSeriesForSend),
                      Count(CountSelectedImagesForSend), Count(CountFlaggedImagesForSend)})
    EXPECT_EQ(count(nullptr, TRUE), 0);
  EXPECT_EQ(GetPrintItemCount(), 0);
  EXPECT_EQ(GetSendItemCount(), 0);
}

}  // namespace
