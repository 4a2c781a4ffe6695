// Folders: the study they hold and their text.
#include "FxFolder.h"
#include "FxStudyFixture.h"
#include "FxTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FxFolderTest, HoldsItsStudyAndNamesItAfterTheRecord) {
  bool bDestroyed = false;
  auto* pStudy = new fxtest::Tracked<CFxStudy>(&bDestroyed);
  CFxStudyInfo* pInfo = fxtest::MakeStudyInfo(3);
  pInfo->SetProcedure(" Head ");
  pInfo->SetDescription("routine");
  pStudy->SetInfo(pInfo);
  {
    CFxFolder folder(pStudy, nullptr);
    EXPECT_EQ(pStudy->GetRefCount(), 1);
    EXPECT_EQ(folder.GetText(), "05-Mar-2024 02:30PM MR Head routine");
    CFxStudy* pTaken = folder.TakeStudy();
    EXPECT_EQ(pTaken, pStudy);
    EXPECT_EQ(pStudy->GetRefCount(), 2);
    pTaken->Release();
    // The folder is among the study's owners and lets its notices be.
    ASSERT_NE(pStudy->GetOwners(), nullptr);
    EXPECT_EQ(pStudy->GetOwners()->Search(&folder), 0);
    EXPECT_EQ(folder.Refresh(pStudy, 1, 0, CRect()), 0);

    // A reported study shows its diagnoses; one without a record its text.
    pInfo->SetStatus(CFxStudyInfo::STATUS_REPORTED);
    CStringArray arrDiagnoses;
    arrDiagnoses.Add("normal");
    pInfo->SetDiagnoses(arrDiagnoses);
    folder.SetStudy(pStudy);
    EXPECT_EQ(folder.GetText(), "05-Mar-2024 02:30PM MR Head normal");
    EXPECT_EQ(pStudy->GetRefCount(), 1);
    auto* pBare = new CFxStudy;
    folder.SetStudy(pBare);
    EXPECT_TRUE(bDestroyed);
    EXPECT_EQ(folder.GetText(), pBare->GetText());
    EXPECT_EQ(folder.GetStudy(), pBare);
    folder.SetStudy(nullptr);
    EXPECT_EQ(folder.TakeStudy(), nullptr);
  }
}

}  // namespace
