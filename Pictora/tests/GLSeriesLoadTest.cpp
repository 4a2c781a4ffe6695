// A series that the loader fills while it is shown: a loader thread appends
// images (and tells the list's owners, as the study does) while the UI
// thread pages, lays the grid out and reads the page, and the window's own
// thread draws the cells. The image and cell lists move their storage many
// times as they grow; between its commands the UI thread reads the newest
// images and cells, as a viewer that follows the load does, without the
// series' lock: a list read without its own lock reads moved storage.
#include "GLCaption.h"
#include "GLCommand.h"
#include "GLDisplayTestSupport.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using seriestest::MakeImage;

constexpr int kLayoutChanged = 0x8000000;

TEST(GLSeriesLoadTest, LoaderAppendsWhileTheUserPagesLaysOutAndDraws) {
  celltest::ScopedRegistry registry;
  displaytest::DisplayConfig config(3);
  displaytest::ScopedMonitors monitors;
  gltest::TestApp app;
  displaytest::TopWindow top(0, 0, 640, 480);
  auto* pWindow = new displaytest::ThreadWindow;
  pWindow->SetOwned(TRUE);
  ASSERT_TRUE(pWindow->Create(&top, CRect()));
  auto* pSeries = new CGLSeries(pWindow);
  pSeries->Attach();
  pSeries->SetHeader("CT");
  pSeries->Create(0, 0, nullptr);
  pSeries->AddImage(MakeImage(100, 8, 8));
  pWindow->SetRegion(pSeries);
  pSeries->Enable(TRUE);
  pSeries->SetRect(CRect(0, 0, 640, 480), CSize(0, 0));
  pSeries->SetLayout(2, 2);
  pWindow->StartDrawThread();
  CGLCaption* pCaption = pSeries->GetCaption();
  ASSERT_NE(pCaption, nullptr);

  constexpr int kImages = 3000;
  std::atomic<bool> bLoading{true};
  std::thread loader([&] {
    for (int i = 1; i < kImages; i++) {
      pSeries->AddImage(MakeImage(100 + i % 3000, 2, 2));
      pSeries->GetImages()->Notify(kLayoutChanged, i);
    }
    bLoading = false;
  });
  int nRound = 0;
  while (bLoading) {
    switch (nRound++ % 6) {
      case 0: pSeries->Execute(GL_CMD_NEXT_PAGE, 0, CPoint(0, 0), 0); break;
      case 1: pSeries->SetPage(pSeries->GetArrayImageSize() - 1, -1); break;
      case 2: pSeries->SetLayout(1 + nRound % 3, 1 + nRound % 4); break;
      case 3: pSeries->SetImageIndex(nRound % kImages, 1); break;
      case 4: pSeries->Execute(GL_CMD_PREVIOUS_PAGE, 0, CPoint(0, 0), 0); break;
      default: pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0)); break;
    }
    ASSERT_GE(pSeries->GetArrayImageSize(), 1);
    // The newest image and its cell, as the viewer shows the slice just
    // loaded, until the next one comes (the messages the loader sends meanwhile
    // are taken as they come).
    MSG msg;
    const int nSeen = pSeries->GetImages()->GetSize();
    while (bLoading && pSeries->GetImages()->GetSize() == nSeen) {
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
      ASSERT_NE(pSeries->GetImage(nSeen - 1), nullptr);
      pSeries->GetToken(nSeen - 1);
      // The caption's items follow the list, and its range lies within them.
      const int nItems = pCaption->GetItemCount();
      ASSERT_LE(nItems, pSeries->GetImages()->GetSize());
      ASSERT_LE(pCaption->GetRangeLast(), nItems);
    }
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  }
  loader.join();

  // Everything appended is counted and mapped, and the page lies within it.
  EXPECT_EQ(pSeries->GetArrayImageSize(), kImages);
  EXPECT_EQ(pSeries->GetTokens()->GetSize(), kImages);
  pSeries->SetPage(kImages - 1, -1);
  EXPECT_LE(pSeries->GetLastToken(), kImages - 1);
  EXPECT_GE(pSeries->GetFirstToken(), 0);
  EXPECT_EQ(pCaption->GetItemCount(), kImages);

  pWindow->SetRegion(nullptr);
  top.DestroyWindow();
  delete pWindow;
  pSeries->Release();
}

// A cell that counts how often it is placed.
class PlacedToken : public CGLToken {
 public:
  using CGLToken::CGLToken;
  CRect SetRect(CRect rect, CSize size) override {
    m_nPlaced++;
    return CGLToken::SetRect(rect, size);
  }
  int m_nPlaced = 0;
};

// An image appended to a long shown series (as the loader does: the list
// grows, then its owners hear of it) falls off the page: no cell is placed
// again, the caption's items before it keep their states (item 0 carries a
// state the series would not give it again), and the new image is counted,
// mapped and given its caption item.
TEST(GLSeriesLoadTest, AnAppendOffThePageTouchesOnlyTheNewCell) {
  for (const int nImages : {500, 8000}) {
    SCOPED_TRACE(nImages);
    seriestest::SeriesWorld world(CRect(0, 0, 640, 480), {CRect(0, 0, 640, 480)});
    CGLSeries* s = world.m_pSeries;
    s->Create(0, 0, nullptr);
    CGLCaption* pCaption = s->GetCaption();
    ASSERT_NE(pCaption, nullptr);
    std::vector<PlacedToken*> cells;
    for (int i = 0; i < nImages; i++) {
      cells.push_back(new PlacedToken(world.m_pWindow));
      s->AddToken(cells.back(), nullptr);
    }
    auto* pImages = new CGLImageArray;
    for (int i = 0; i < nImages; i++) pImages->AddImage(MakeImage(100 + i % 1000, 4, 4));
    s->SetImages(pImages, TRUE);
    s->SetRect(CRect(0, 0, 640, 480), CSize(0, 0));
    s->SetLayout(2, 2);
    ASSERT_EQ(s->GetLastToken(), 3);
    ASSERT_EQ(pCaption->GetItemCount(), nImages);
    pCaption->SetItemStatusFlagged(0, TRUE);
    for (PlacedToken* pCell : cells) pCell->m_nPlaced = 0;

    s->AddImage(MakeImage(7, 4, 4));
    s->GetImages()->Notify(kLayoutChanged, nImages);

    int nPlaced = 0;
    for (PlacedToken* pCell : cells) nPlaced += pCell->m_nPlaced;
    EXPECT_EQ(nPlaced, 0);
    EXPECT_EQ(pCaption->GetItemStatus(0) & 1, 1);
    EXPECT_EQ(pCaption->GetItemCount(), nImages + 1);
    EXPECT_EQ(pCaption->GetItemStatus(nImages), 0);
    EXPECT_EQ(s->GetArrayImageSize(), nImages + 1);
    EXPECT_EQ(s->GetTokens()->GetSize(), nImages + 1);
    EXPECT_EQ(world.Shown(nImages), world.Image(nImages));
    EXPECT_FALSE(world.Token(nImages)->IsEnabled());
    EXPECT_EQ(s->GetFirstToken(), 0);
    EXPECT_EQ(s->GetLastToken(), 3);
  }
}

}  // namespace
