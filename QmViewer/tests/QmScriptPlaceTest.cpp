// The display script's keys of a panel's settings for a series and study,
// and turn states of a display.
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLImage.h"
#include "GLSeries.h"
#include "QmScript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A display of one 16-bit image, referenced once.
CGLSeries* MakeDisplay() {
  auto* pImage = new CGLImage;
  pImage->SetSize(8, 4, 16);
  auto* pPixels = new CGLBuffer;
  pPixels->SetSize(8, 4, 16);
  const int nSize = pPixels->GetSize();
  // The byte count is read back from the buffer after SetSize, so the allocation and the length
  // passed with it agree. calloc makes every pixel zero; the turn tests look only at the state,
  // not at the pixels.
  pPixels->SetData(std::calloc(static_cast<size_t>(nSize), 1), static_cast<UINT>(nSize), 1, FALSE);
  pImage->AddBuffer(pPixels);
  auto* pDisplay = new CGLSeries;
  // This is the reference the caller gives back with Release.
  pDisplay->Attach();
  pDisplay->AddImage(pImage);
  return pDisplay;
}

// Gives -1 when the display has no buffer, which no expected state from 0 to 7 can match, so a
// missing image fails the comparison.
int TurnStateOf(CGLSeries* pDisplay) {
  CGLBuffer* pImage = pDisplay->GetBuffer(0, -1);
  return pImage ? pImage->GetTurnState() : -1;
}

// Runs all 64 pairs, each on a fresh display so that no turn carries over from the pair before.
// From 3 to 5 must end at 5, from 3 to 0 stays at 3.
TEST(QmScriptTurn, EveryStateIsReachedFromEveryOther) {
  CQmScript script;
  for (int nFrom = 0; nFrom < 8; ++nFrom) {
    for (int nTo = 0; nTo < 8; ++nTo) {
      SCOPED_TRACE(testing::Message() << nFrom << " to " << nTo);
      CGLSeries* pDisplay = MakeDisplay();
      script.SetTurnState(pDisplay, nFrom);
      ASSERT_EQ(TurnStateOf(pDisplay), nFrom);
      script.SetTurnState(pDisplay, nTo);
      // State 0 asks for nothing: the display keeps its turn.
      EXPECT_EQ(TurnStateOf(pDisplay), nTo == 0 ? nFrom : nTo);
      pDisplay->Release();
    }
  }
  // A null display must be tolerated; there is no result to check, only that the call returns.
  script.SetTurnState(nullptr, 3);
}

TEST(QmScriptKeys, SeriesAndStudyKeys) {
  auto* pStudy = new CFxStudy;
  pStudy->Attach();
  auto* pStudyInfo = new CFxStudyInfo;
  pStudyInfo->SetModality("CT");
  pStudyInfo->SetProcedure("HEAD ");
  pStudyInfo->SetVendorModel("Scanner X");
  pStudy->SetInfo(pStudyInfo);
  CFxFolder folder(pStudy, nullptr);
  CFxFrame* pFrame = folder.CreateFrame(0);
  CQmScript script;
  int nError = 0;

  CString strKey = "Panel`P`Entry`1`01`Series";
  // The study argument is null, so modality and procedure have to come by way of the frame. "HEAD
  // " loses its trailing blank in the key.
  EXPECT_TRUE(script.AppendStudyKey(nError, nullptr, pFrame, nullptr, &strKey));
  EXPECT_EQ(strKey, "Panel`P`Entry`1`01`Series`CT`HEAD");
  // Without a frame the call fails, even though a study is given.
  EXPECT_FALSE(script.AppendStudyKey(nError, nullptr, nullptr, pStudy, &strKey));

  auto* pSeries = new CFxSeries(pStudy);
  pSeries->Attach();
  auto* pInfo = new CFxSeriesInfo;
  pInfo->SetDescription("Lung  ");
  pInfo->SetSubsequenceNo("2");
  pInfo->SetDescriptionInstanceNo(1);
  pSeries->SetInfoPtr(pInfo);
  strKey = "N";
  EXPECT_TRUE(script.AppendSeriesKey(nError, nullptr, pFrame, pSeries, &strKey));
  // The scanner model comes first, then the qualified description, each after a backtick.
  EXPECT_EQ(strKey, "N`Scanner X`" + pInfo->GetQualifiedDescription());
  EXPECT_FALSE(script.AppendSeriesKey(nError, nullptr, nullptr, pSeries, &strKey));

  // Neither a scanner model nor a description: the key stays.
  pStudyInfo->SetVendorModel("");
  pInfo->SetDescription("");
  strKey = "N";
  CFxSeriesInfo* pBare = new CFxSeriesInfo;
  pSeries->SetInfoPtr(pBare);
  EXPECT_TRUE(script.AppendSeriesKey(nError, nullptr, pFrame, pSeries, &strKey));
  EXPECT_EQ(strKey, "N");
  pSeries->Release();
  pStudy->Release();
}

}  // namespace
