// Series strips: paging and the page buttons' counts in rows and columns,
// the button faces by orientation, thumbnail labels read back by pixels,
// a thumbnail click reaching the owner by the thumbnail's window also past
// 256 series, and strips too small to hold anything.
#include "SeriesStrip.h"
#include "SeriesTestStudies.h"
#include "QmViewerResources.h"

#include "GLBitmap.h"
#include "GLIcon.h"
#include "framework/WinApp.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using seriestest::MakeStudy;

// Records the commands its strips post to it.
class Owner : public CWnd {
 public:
  std::vector<std::pair<WPARAM, LPARAM>> m_commands;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    m_commands.emplace_back(wParam, lParam);
    return TRUE;
  }
};

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
}

class SeriesStripTest : public ::testing::Test {
 protected:
  SeriesStripTest() {
    QmViewerResourceHandle();
    m_owner.CreateEx(0, AfxRegisterWndClass(0), "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 800, nullptr, nullptr);
  }
  ~SeriesStripTest() override {
    m_pStrip.reset();
    if (m_owner.m_hWnd) m_owner.DestroyWindow();
    for (CFxStudy* pStudy : m_studies) pStudy->Release();
  }
  CSeriesStrip& NewStrip(CRect rect, int nFlags) {
    m_pStrip = std::make_unique<CSeriesStrip>();
    EXPECT_TRUE(m_pStrip->Create(rect, &m_owner, nFlags));
    m_pStrip->SetOwner(&m_owner);
    m_pStrip->MoveTo(rect);
    return *m_pStrip;
  }
  CFxStudy* Study(int nSeries, int nEdge = 16) {
    m_studies.push_back(MakeStudy(nSeries, nEdge));
    return m_studies.back();
  }
  // The strip's client size for a window of that size (its dialog frame taken off).
  CSize ClientFor(CSize size) {
    CRect window, client;
    m_pStrip->GetWindowRect(&window);
    m_pStrip->GetClientRect(&client);
    return CSize(size.cx - (window.Width() - client.Width()), size.cy - (window.Height() - client.Height()));
  }

  // Studies released without a loader cannot save their series: the
  // boxes that say so are answered here.
  qor::kernel::MessageBoxScript m_boxes;
  CWinApp m_app;
  Owner m_owner;
  std::unique_ptr<CSeriesStrip> m_pStrip;
  std::vector<CFxStudy*> m_studies;
};

// Thumbnails follow each other from three button sizes (72) in, one pixel
// apart, until the next would pass the length less one button size (24).
TEST_F(SeriesStripTest, PagingShowsWhatFitsAndCountsTheHiddenOnes) {
  struct Case {
    CSize size;  // client size
    int nSeries, nFirst;
    int nShown, nBefore, nAfter;
  } const cases[] = {
      // A row 60 high: thumbnails 60 square at 72, 133, ..., 499 (559 <= 570).
      {{594, 60}, 10, 0, 8, 0, 2},
      {{594, 60}, 10, 1, 8, 1, 1},
      {{594, 60}, 10, 9, 1, 9, 0},
      {{594, 60}, 5, 0, 5, 0, 0},
      // The same as a column.
      {{60, 594}, 10, 0, 8, 0, 2},
      // Just room for one more: 560 + 60 = 620 <= 644 - 24.
      {{644, 60}, 10, 0, 9, 0, 1},
      // Too short for a single thumbnail: 72 + 60 > 150 - 24.
      {{150, 60}, 3, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.cx << "x" << c.size.cy << " first " << c.nFirst);
    CSeriesStrip& strip = NewStrip(CRect(0, 0, 100, 100), CSeriesStrip::FLAG_STUDY_BUTTONS);
    const CSize border = CSize(100, 100) - ClientFor(CSize(100, 100));
    const CRect area(10, 10, 10 + c.size.cx + border.cx, 10 + c.size.cy + border.cy);
    strip.MoveTo(area);
    strip.Fill(Study(c.nSeries), nullptr);
    for (int i = 0; i < c.nFirst; i++) strip.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STRIP_NEXT_PAGE, BN_CLICKED));
    ASSERT_EQ(strip.GetThumbnailCount(), c.nSeries);
    int nShown = 0;
    for (int i = 0; i < c.nSeries; i++) {
      CGLIcon* pIcon = strip.GetThumbnail(i);
      if (!pIcon->IsWindowVisible()) continue;
      nShown++;
      CRect rect;
      pIcon->GetWindowRect(&rect);
      m_pStrip->ScreenToClient(&rect);
      const int nAlong = c.size.cx > c.size.cy ? rect.left : rect.top;
      EXPECT_EQ(nAlong, 72 + (i - c.nFirst) * 61) << i;
      EXPECT_EQ(rect.Width(), 60);
    }
    EXPECT_EQ(nShown, c.nShown);
    EXPECT_EQ(strip.GetHiddenBefore(), c.nBefore);
    EXPECT_EQ(strip.GetHiddenAfter(), c.nAfter);
    EXPECT_EQ(strip.GetPrevPageButton().GetCaption(), CString(std::to_string(c.nBefore).c_str()));
    EXPECT_EQ(strip.GetNextPageButton().GetCaption(), CString(std::to_string(c.nAfter).c_str()));
    EXPECT_EQ(bool(strip.GetPrevPageButton().IsWindowEnabled()), c.nBefore > 0);
    EXPECT_EQ(bool(strip.GetNextPageButton().IsWindowEnabled()), c.nAfter > 0);
  }
}

TEST_F(SeriesStripTest, PageStepsStopAtBothEnds) {
  CSeriesStrip& strip = NewStrip(CRect(0, 0, 400, 66), 0);
  strip.Fill(Study(3), nullptr);
  strip.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STRIP_PREV_PAGE, BN_CLICKED));
  EXPECT_EQ(strip.GetFirstShown(), 0);
  for (int i = 0; i < 5; i++) strip.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STRIP_NEXT_PAGE, BN_CLICKED));
  EXPECT_EQ(strip.GetFirstShown(), 2);
}

// In a column the study buttons point left and right and the page buttons
// up and down; in a row the other way round. Buttons sit where the
// orientation puts them.
TEST_F(SeriesStripTest, FacesAndPlacesFollowTheOrientation) {
  struct Case {
    CRect area;
    UINT prevStudy, nextStudy, prevPage, nextPage;
  } const cases[] = {{CRect(0, 0, 86, 600), 327, 328, 329, 330}, {CRect(0, 0, 600, 86), 329, 330, 327, 328}};
  for (const Case& c : cases) {
    CSeriesStrip& strip = NewStrip(c.area, CSeriesStrip::FLAG_STAR | CSeriesStrip::FLAG_CLOSE |
                                               CSeriesStrip::FLAG_STUDY_BUTTONS);
    EXPECT_EQ(strip.GetPrevStudyButton().GetBitmapID(), c.prevStudy);
    EXPECT_EQ(strip.GetNextStudyButton().GetBitmapID(), c.nextStudy);
    EXPECT_EQ(strip.GetPrevPageButton().GetBitmapID(), c.prevPage);
    EXPECT_EQ(strip.GetNextPageButton().GetBitmapID(), c.nextPage);
    EXPECT_EQ(strip.GetCloseButton().GetBitmapID(), 158u);
    CRect client;
    strip.GetClientRect(&client);
    auto where = [&strip](CWnd& button) {
      CRect rect;
      button.GetWindowRect(&rect);
      strip.ScreenToClient(&rect);
      return rect.TopLeft();
    };
    const bool bColumn = c.area.Height() > c.area.Width();
    EXPECT_EQ(where(strip.GetCloseButton()), CPoint(client.right - 24, 0));
    EXPECT_EQ(where(strip.GetStarButton()), CPoint(client.right - 72, 0));
    EXPECT_EQ(where(strip.GetPrevStudyButton()), bColumn ? CPoint(0, 24) : CPoint(0, 0));
    EXPECT_EQ(where(strip.GetNextStudyButton()), bColumn ? CPoint(client.right - 24, 24) : CPoint(0, client.bottom - 24));
    EXPECT_EQ(where(strip.GetNextPageButton()),
              bColumn ? CPoint((client.Width() - 24) / 2, client.bottom - 24)
                      : CPoint(client.right - 24, (client.Height() - 24) / 2));
  }
}

// The series the frame shows is labelled large in white at (10, 8), the
// others small in grey at (4, 4); a series without image gets a thumbnail
// without a picture.
TEST_F(SeriesStripTest, ThumbnailLabelsMarkTheSeriesTheFrameShows) {
  CSeriesStrip& strip = NewStrip(CRect(0, 0, 700, 156), 0);
  CFxStudy* pStudy = Study(3, 64);
  auto* pBare = new CFxSeries(pStudy);
  pBare->SetHeader("S3");
  pStudy->GetSeries()->Add(pBare);
  seriestest::ShowingFrame frame;
  frame.m_shown.insert(pStudy->GetSeries(1));
  strip.Fill(pStudy, &frame);
  ASSERT_EQ(strip.GetThumbnailCount(), 4);
  EXPECT_EQ(strip.GetLabel(), "A");
  EXPECT_EQ(strip.GetThumbnail(3)->GetBitmap(), nullptr);
  EXPECT_EQ(strip.GetThumbnail(3)->GetRegion(), pBare);

  struct Counts {
    int nWhite = 0, nGrey = 0;
    CRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};  // of the label's pixels
  };
  auto count = [](CGLBitmap* pBitmap) {
    Counts counts;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, pBitmap->GetHandle());
    BITMAP info{};
    ::GetObject(pBitmap->GetHandle(), sizeof(info), &info);
    for (int y = 0; y < info.bmHeight; y++)
      for (int x = 0; x < info.bmWidth; x++) {
        const COLORREF c = ::GetPixel(dc, x, y) & 0xFFFFFF;
        const bool bWhite = c == RGB(255, 255, 255), bGrey = c == RGB(0xC8, 0xC8, 0xC8);
        counts.nWhite += bWhite;
        counts.nGrey += bGrey;
        if (bWhite || bGrey) counts.box |= CRect(x, y, x + 1, y + 1);
      }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return counts;
  };
  std::vector<Counts> labels;
  for (int i = 0; i < 3; i++) {
    CGLBitmap* pBitmap = strip.GetThumbnail(i)->GetBitmap();
    ASSERT_NE(pBitmap, nullptr) << i;
    EXPECT_EQ(strip.GetThumbnail(i)->GetRegion(), pStudy->GetSeries(i));
    EXPECT_EQ(strip.GetThumbnail(i)->GetText(), CString("Series ") + CString(std::to_string(i).c_str()));
    labels.push_back(count(pBitmap));
  }
  EXPECT_GT(labels[1].nWhite, 20);
  EXPECT_EQ(labels[1].nGrey, 0);
  EXPECT_GE(labels[1].box.left, 10);
  EXPECT_GE(labels[1].box.top, 8);
  for (int i : {0, 2}) {
    EXPECT_GT(labels[i].nGrey, 5) << i;
    EXPECT_EQ(labels[i].nWhite, 0) << i;
    EXPECT_GE(labels[i].box.left, 4) << i;
    EXPECT_LT(labels[i].box.left, labels[1].box.left) << i;
    EXPECT_LT(labels[i].box.top, labels[1].box.top) << i;
    // The small label is smaller than the large one.
    EXPECT_LT(labels[i].box.Height(), labels[1].box.Height()) << i;
  }
}

// Thumbnail 280 of 300 shows series 280, and its click reaches the owner as
// 0x8000 | 280 with the strip as the sender, found by the thumbnail's window.
TEST_F(SeriesStripTest, AClickOnThumbnail280OfThreeHundredNamesSeries280) {
  CSeriesStrip& strip = NewStrip(CRect(0, 0, 600, 66), 0);
  CFxStudy* pStudy = Study(300, 4);
  strip.Fill(pStudy, nullptr);
  ASSERT_EQ(strip.GetThumbnailCount(), 300);
  CGLIcon* pIcon = strip.GetThumbnail(280);
  EXPECT_EQ(pIcon->GetRegion(), pStudy->GetSeries(280));
  EXPECT_EQ(strip.FindThumbnail(pIcon->m_hWnd), 280);
  strip.SendMessage(WM_COMMAND, MAKEWPARAM(UINT(pIcon->GetDlgCtrlID()) & 0xFFFF, BN_CLICKED),
                    reinterpret_cast<LPARAM>(pIcon->m_hWnd));
  Pump();
  ASSERT_EQ(m_owner.m_commands.size(), 1u);
  EXPECT_EQ(LOWORD(m_owner.m_commands[0].first), 0x8000 | 280);
  EXPECT_EQ(m_owner.m_commands[0].second, reinterpret_cast<LPARAM>(strip.m_hWnd));
  // A command from a window that is no thumbnail is not one.
  strip.SendMessage(WM_COMMAND, MAKEWPARAM(280, BN_CLICKED), reinterpret_cast<LPARAM>(m_owner.m_hWnd));
  Pump();
  EXPECT_EQ(m_owner.m_commands.size(), 1u);
}

TEST_F(SeriesStripTest, EmptyAndTinyStripsLayOutNothing) {
  for (CRect area : {CRect(0, 0, 0, 0), CRect(5, 5, 9, 9), CRect(0, 0, 30, 30)}) {
    CSeriesStrip& strip = NewStrip(area, CSeriesStrip::FLAG_STUDY_BUTTONS | CSeriesStrip::FLAG_CLOSE);
    strip.Fill(Study(4), nullptr);
    for (int i = 0; i < strip.GetThumbnailCount(); i++) EXPECT_FALSE(strip.GetThumbnail(i)->IsWindowVisible());
    strip.UpdateWindow();
  }
  // Filling with nothing empties the strip and disables its buttons.
  CSeriesStrip& strip = NewStrip(CRect(0, 0, 600, 66), CSeriesStrip::FLAG_STUDY_BUTTONS);
  strip.Fill(Study(12), nullptr);
  EXPECT_FALSE(strip.IsEmpty());
  EXPECT_TRUE(strip.GetNextPageButton().IsWindowEnabled());
  strip.Fill(nullptr, nullptr);
  EXPECT_TRUE(strip.IsEmpty());
  EXPECT_EQ(strip.GetThumbnailCount(), 0);
  EXPECT_EQ(strip.GetLabel(), "");
  EXPECT_FALSE(strip.GetNextPageButton().IsWindowEnabled());
  EXPECT_FALSE(strip.ShowSeries(0));
}

}  // namespace
