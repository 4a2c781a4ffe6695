/*
 * Turns the images of a frame or study into the lists that print and send jobs read. The public
 * functions all lead to Count, which picks a walk by kind: over the study's images, the panels
 * with a selection, or the selected cells. Each walk returns its own count and hands the images to
 * a CItemSink, which fills one of two file-wide lists or, when only counting, none. The lists keep
 * their items until the next count for the same job, so the getters are to be used before that.
 */
#include "PrintItem.h"

#include "FxFrame.h"
#include "FxImageInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "GLFrame.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLLUT.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLTokenArray.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Tests the integer part only: 0.4 and -0.9 become 1.0, while 1.5 stays as it is.
double NotZero(double dValue) { return std::trunc(dValue) == 0.0 ? 1.0 : dValue; }

}  // namespace

// For bounds 100 and 300 with slope 2 and intercept -1000, the width is 2 x 200 = 400 and the
// centre 2 x 200 - 1000 = -600. With slope 0 the same bounds give width 200 and centre 200.
void CPrintItem::SetWindow(double dLower, double dUpper, bool bHasBuffer, double dSlope, double dIntercept) {
  m_dSlope = bHasBuffer ? dSlope : 0.0;
  m_dIntercept = bHasBuffer ? dIntercept : 0.0;
  const double middle = (dUpper + dLower) * 0.5;
  if (m_dSlope != 0.0) {
    // The absolute value keeps the width positive when a negative slope inverts the scale.
    m_dWindowWidth = std::fabs(m_dSlope) * (dUpper - dLower);
    m_dWindowCenter = m_dSlope * middle + m_dIntercept;
  } else {
    m_dWindowWidth = dUpper - dLower;
    m_dWindowCenter = m_dSlope * m_dIntercept + middle;
  }
  m_dWindowWidth = NotZero(m_dWindowWidth);
  m_dWindowCenter = NotZero(m_dWindowCenter);
}

// ---------------------------------------------------------------------------
// The item lists

namespace {

// The lists own their items; a pointer handed out by a getter dies when the next count clears the
// list.
std::vector<std::unique_ptr<CPrintItem>> g_printItems;
std::vector<std::unique_ptr<CSendItem>> g_sendItems;

// Either bit alone marks a cell as selected.
constexpr int kSelectedMask = 0x2000 | 0x4000;

bool IsSelected(CGLToken* pCell) { return pCell && (pCell->GetFrameMode() & kSelectedMask) != 0; }

CGLImage* ImageAt(CGLDataArray* pImages, int nIndex) { return dynamic_cast<CGLImage*>(pImages->GetAt(nIndex)); }

CGLSeries* SeriesOf(CGLPanel* pPanel) { return pPanel ? pPanel->GetSeries(-1) : nullptr; }

// Every cell of the panel's series, in list order.
template <class F>
void ForEachCell(CGLPanel* pPanel, F f) {
  CGLSeries* pSeries = SeriesOf(pPanel);
  CGLTokenArray* pCells = pSeries ? pSeries->GetTokens() : nullptr;
  for (int i = 0; pCells && i < pCells->GetSize(); i++)
    if (CGLToken* pCell = pCells->GetToken(i)) f(pCell);
}

// Every image of every series of the study.
template <class F>
void ForEachStudyImage(CFxStudy* pStudy, F f) {
  for (int s = 0; pStudy && s < pStudy->GetSeriesCount(); s++) {
    CFxSeries* pSeries = pStudy->GetSeries(s);
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    for (int i = 0; pImages && i < pImages->GetSize(); i++)
      if (CGLImage* pImage = ImageAt(pImages, i)) f(pImage);
  }
}

// Where the items of one count go: one of the two lists, or none when only
// counting.
class CItemSink {
 public:
  // The list is emptied even when nothing will be collected, so a count-only call also discards
  // items gathered earlier. The other job's list is left alone.
  CItemSink(bool bPrint, bool bCollect) : m_bPrint(bPrint), m_bCollect(bCollect) {
    if (bPrint) g_printItems.clear();
    else g_sendItems.clear();
  }

  void Add(CGLImage* pImage, CGLToken* pCell) {
    // The walks count before calling this, so an image skipped here is still in their result and
    // the list can be shorter than the count.
    if (!m_bCollect || !pImage) return;
    auto* pInfo = dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1));
    CFxSeriesInfo* pSeriesInfo = pInfo ? pInfo->GetSeriesInfo() : nullptr;
    if (!pSeriesInfo) return;
    if (!m_bPrint) {
      auto pItem = std::make_unique<CSendItem>();
      pItem->m_strFilePath = pInfo->GetFileName();
      pItem->m_nBagID = pSeriesInfo->GetBagID();
      g_sendItems.push_back(std::move(pItem));
      return;
    }
    auto pItem = std::make_unique<CPrintItem>();
    pItem->m_strFilePath = pInfo->GetFileName();
    pItem->m_nBagID = pSeriesInfo->GetBagID();
    // Without a cell or lookup table SetWindow is not called, and width and centre stay 0.0, a
    // value SetWindow itself does not leave.
    if (CGLLUT* pLUT = pCell ? pCell->GetLUT() : nullptr) {
      CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
      pItem->SetWindow(pLUT->GetMinValue(), pLUT->GetMaxValue(), pPixels != nullptr,
                       pPixels ? pPixels->GetSlope() : 0.0, pPixels ? pPixels->GetIntercept() : 0.0);
    }
    g_printItems.push_back(std::move(pItem));
  }

 private:
  bool m_bPrint;
  bool m_bCollect;
};

int CountStudy(CGLFrame* pFrame, CFxStudy* pStudy, CItemSink& sink, bool bFlaggedOnly) {
  int nCount = 0;
  ForEachStudyImage(pStudy, [&](CGLImage* pImage) {
    if (bFlaggedOnly && !pImage->IsFlagged()) return;
    nCount++;
    // An image that no panel shows gets a null cell, and so an item without a window.
    sink.Add(pImage, FindFrameTokenOfImage(pImage, pFrame));
  });
  return nCount;
}

// Counts panels, not images: two panels with a selection, holding series of 20 and 30 images,
// return 2 but can add 50 items.
int CountSeries(CGLFrame* pFrame, CItemSink& sink) {
  int nCount = 0;
  for (int p = 0; p < pFrame->GetPanelCount(); p++) {
    CGLPanel* pPanel = pFrame->GetPanel(p);
    CGLToken* pSelected = nullptr;
    ForEachCell(pPanel, [&](CGLToken* pCell) {
      // Keeps the first selected cell; its window later serves images that have no cell of their
      // own.
      if (!pSelected && IsSelected(pCell)) pSelected = pCell;
    });
    if (!pSelected) continue;
    nCount++;
    // SeriesOf cannot be null here, because pSelected came from that series' cells.
    CGLImageArray* pImages = SeriesOf(pPanel)->GetImages();
    for (int i = 0; pImages && i < pImages->GetSize(); i++) {
      CGLImage* pImage = ImageAt(pImages, i);
      if (!pImage) continue;
      CGLToken* pCell = FindTokenOfImage(pImage, pPanel);
      sink.Add(pImage, pCell ? pCell : pSelected);
    }
  }
  return nCount;
}

// Works by cell, so an image shown in two selected cells is counted and added twice.
int CountCells(CGLFrame* pFrame, CItemSink& sink) {
  int nCount = 0;
  for (int p = 0; p < pFrame->GetPanelCount(); p++)
    ForEachCell(pFrame->GetPanel(p), [&](CGLToken* pCell) {
      if (!IsSelected(pCell)) return;
      nCount++;
      sink.Add(pCell->GetImage(0), pCell);
    });
  return nCount;
}

int Count(CGLFrame* pFrame, CFxStudy* pStudy, int nKind, bool bPrint, BOOL bCollect) {
  // Built before the null check, so that a call without a frame still empties the list and leaves
  // no items of an earlier job.
  CItemSink sink(bPrint, bCollect != FALSE);
  if (!pFrame) return 0;
  switch (nKind) {
    case kItemsSelectedSeries: return CountSeries(pFrame, sink);
    case kItemsStudy: return CountStudy(pFrame, pStudy, sink, false);
    case kItemsFlaggedImages: return CountStudy(pFrame, pStudy, sink, true);
    default: return CountCells(pFrame, sink);
  }
}

CFxStudy* StudyOf(CFxFrame* pFrame) { return pFrame ? pFrame->GetStudy() : nullptr; }

}  // namespace

CGLToken* FindTokenOfImage(CGLImage* pImage, CGLPanel* pPanel) {
  CGLToken* pFound = nullptr;
  // A null image must stop here, or it would match the first cell whose GetImage(0) is null.
  if (!pImage) return nullptr;
  ForEachCell(pPanel, [&](CGLToken* pCell) {
    // ForEachCell cannot be stopped early, so the test on pFound makes the first match win.
    if (!pFound && pCell->GetImage(0) == pImage) pFound = pCell;
  });
  return pFound;
}

CGLToken* FindFrameTokenOfImage(CGLImage* pImage, CGLFrame* pFrame) {
  for (int p = 0; pFrame && p < pFrame->GetPanelCount(); p++)
    if (CGLToken* pCell = FindTokenOfImage(pImage, pFrame->GetPanel(p))) return pCell;
  return nullptr;
}

int CollectPrintItems(CGLFrame* pFrame, CFxStudy* pStudy, int nKind, BOOL bCollect) {
  return Count(pFrame, pStudy, nKind, true, bCollect);
}
int CollectSendItems(CGLFrame* pFrame, CFxStudy* pStudy, int nKind, BOOL bCollect) {
  return Count(pFrame, pStudy, nKind, false, bCollect);
}

int CollectPrintItems(CFxFrame* pFrame, int nKind, BOOL bCollect) {
  // The study is the frame's own; without one, the study and flagged kinds count 0, while the
  // selection kinds still work from the panels.
  return Count(pFrame, StudyOf(pFrame), nKind, true, bCollect);
}
int CountStudyImages(CFxFrame* pFrame, BOOL bCollect) { return CollectPrintItems(pFrame, kItemsStudy, bCollect); }
int CountSelectedSeries(CFxFrame* pFrame, BOOL bCollect) {
  return CollectPrintItems(pFrame, kItemsSelectedSeries, bCollect);
}
int CountSelectedImages(CFxFrame* pFrame, BOOL bCollect) {
  return CollectPrintItems(pFrame, kItemsSelectedImages, bCollect);
}
int CountFlaggedImages(CFxFrame* pFrame, BOOL bCollect) {
  return CollectPrintItems(pFrame, kItemsFlaggedImages, bCollect);
}
// The number of items collected, which is 0 after a count-only call whatever that call returned.
int GetPrintItemCount() { return int(g_printItems.size()); }
CPrintItem* GetPrintItem(int nIndex) {
  // An index out of range gives null; otherwise the list keeps ownership and the caller must not
  // delete the item.
  return nIndex >= 0 && nIndex < GetPrintItemCount() ? g_printItems[size_t(nIndex)].get() : nullptr;
}

int CollectSendItems(CFxFrame* pFrame, int nKind, BOOL bCollect) {
  // Fills the send list only, so a print list collected before remains usable.
  return Count(pFrame, StudyOf(pFrame), nKind, false, bCollect);
}
int CountStudyImagesForSend(CFxFrame* pFrame, BOOL bCollect) { return CollectSendItems(pFrame, kItemsStudy, bCollect); }
int CountSelectedSeriesForSend(CFxFrame* pFrame, BOOL bCollect) {
  return CollectSendItems(pFrame, kItemsSelectedSeries, bCollect);
}
int CountSelectedImagesForSend(CFxFrame* pFrame, BOOL bCollect) {
  return CollectSendItems(pFrame, kItemsSelectedImages, bCollect);
}
int CountFlaggedImagesForSend(CFxFrame* pFrame, BOOL bCollect) {
  return CollectSendItems(pFrame, kItemsFlaggedImages, bCollect);
}
int GetSendItemCount() { return int(g_sendItems.size()); }
CSendItem* GetSendItem(int nIndex) {
  return nIndex >= 0 && nIndex < GetSendItemCount() ? g_sendItems[size_t(nIndex)].get() : nullptr;
}
