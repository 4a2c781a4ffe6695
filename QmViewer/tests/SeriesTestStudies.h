// Studies built in memory for the tests of the series views: series of
// small 16-bit images with their labels and texts, and frames that say
// which series they show.
#pragma once

#include "FxFrame.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLImage.h"

#include <cstdlib>
#include <set>

namespace seriestest {

// A 16-bit image of edge x edge pixels, all of the value.
inline CGLImage* MakeImage(int nEdge, short nValue) {
  auto* pImage = new CGLImage;
  pImage->SetSize(nEdge, nEdge, 16);
  auto* pPixels = new CGLBuffer;
  pPixels->SetSize(nEdge, nEdge, 16);
  const int nSize = pPixels->GetSize();
  auto* pData = static_cast<short*>(std::calloc(size_t(nSize), 1));
  for (int i = 0; i < nSize / 2; i++) pData[i] = nValue;
  pPixels->SetData(pData, UINT(nSize), 1, FALSE);
  pPixels->SetMinValue(0);
  pPixels->SetMaxValue(4095);
  pImage->AddBuffer(pPixels);
  return pImage;
}

// A study (referenced once: the caller releases it) of nSeries series, each
// labelled "S<i>" with the text "Series <i>" and one image of the edge
// (none when the edge is 0); modality and label of the study as given.
inline CFxStudy* MakeStudy(int nSeries, int nEdge = 16, const char* pszModality = "CT", const char* pszLabel = "A") {
  auto* pStudy = new CFxStudy;
  pStudy->Attach();
  auto* pInfo = new CFxStudyInfo;
  pInfo->SetModality(pszModality);
  pStudy->SetInfo(pInfo);
  pStudy->SetHeader(pszLabel);
  for (int i = 0; i < nSeries; i++) {
    auto* pSeries = new CFxSeries(pStudy);
    pSeries->SetInfo(new CFxSeriesInfo);
    CString strText;
    strText.Format("S%d", i);
    pSeries->SetHeader(strText);
    strText.Format("Series %d", i);
    pSeries->SetText(strText);
    if (nEdge > 0) pSeries->AddImage(MakeImage(nEdge, short(100 * i)));
    pStudy->GetSeries()->Add(pSeries);
  }
  return pStudy;
}

// A frame (never made a window) that shows the series it is told.
class ShowingFrame : public CFxFrame {
 public:
  ShowingFrame() : CFxFrame(nullptr) {}
  CGLSeries* GetSeries(CGLSeries* pSeries) override { return m_shown.count(pSeries) ? pSeries : nullptr; }
  using CFxFrame::GetSeries;
  std::set<CGLSeries*> m_shown;
};

}  // namespace seriestest
