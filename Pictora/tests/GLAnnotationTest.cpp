/*
 * Exercises the mark list of a CGLAnnotation: adding, finding, taking, removing, replacing and
 * drawing marks. The fixture holds one reference on the annotation, and NewMark gives the test its
 * own reference on each mark, so the expected counts tell the test's share from the list's.
 * AddMark takes a further reference, while RemoveMark and SetMarks(nullptr) give it back. TakeMark
 * returns a counted pointer that the caller must release.
 */
#include "GLAnnotation.h"

#include "GLDrawTestSupport.h"
#include "GLMark.h"
#include "GLMarkArray.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using drawtest::Canvas;
using drawtest::TestConfig;

// A mark that the test holds a reference on.
CGLMark* NewMark(std::pair<double, double> a, std::pair<double, double> b) {
  auto* pMark = new CGLMark;
  // This reference is separate from the one AddMark takes, so a mark stays readable after the list
  // drops it; the caller must Release it.
  pMark->Attach();
  pMark->SetLineWidth(1);
  pMark->SetCount(2);
  pMark->SetPoint(0, a.first, a.second, 0);
  pMark->SetPoint(1, b.first, b.second, 0);
  return pMark;
}

// m_config is declared before the annotation, so it exists when the annotation is built and
// outlives the Release in the destructor body.
class GLAnnotationTest : public ::testing::Test {
 protected:
  GLAnnotationTest() { m_pAnnotation->Attach(); }
  ~GLAnnotationTest() override { m_pAnnotation->Release(); }

  TestConfig m_config;
  CGLAnnotation* m_pAnnotation = new CGLAnnotation;
};

TEST_F(GLAnnotationTest, WithoutMarksEverythingIsNeutral) {
  EXPECT_EQ(m_pAnnotation->CGLData::GetType() & 0xFFFF, 13);
  EXPECT_EQ(m_pAnnotation->GetMarks(), nullptr);
  EXPECT_EQ(m_pAnnotation->TakeMark(0), nullptr);
  EXPECT_EQ(m_pAnnotation->FindMark(nullptr), 0);
  // Must be harmless while no list exists.
  m_pAnnotation->RemoveMark(0);
  Canvas canvas(20, 20, RGB(1, 2, 3));
  m_pAnnotation->Draw(&canvas.dc, nullptr, CRect(0, 0, 20, 20), CRect(0, 0, 20, 20), nullptr, 0, nullptr);
  EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 400);
}

TEST_F(GLAnnotationTest, RemovedSlotStaysEmptyUntilTheNextMark) {
  CGLMark* pFirst = NewMark({0, 0}, {1, 1});
  CGLMark* pSecond = NewMark({2, 2}, {3, 3});
  CGLMark* pThird = NewMark({4, 4}, {5, 5});
  EXPECT_EQ(m_pAnnotation->AddMark(pFirst), 0);
  EXPECT_EQ(m_pAnnotation->AddMark(pSecond), 1);
  // One reference from NewMark and one from the list.
  EXPECT_EQ(pSecond->GetRefCount(), 2);

  m_pAnnotation->RemoveMark(0);
  // FindMark answers found or not found, not a slot number: a mark in slot 0 gives 1 in the tests
  // below.
  EXPECT_EQ(m_pAnnotation->FindMark(pFirst), 0);
  EXPECT_EQ(m_pAnnotation->FindMark(pSecond), 1);
  EXPECT_EQ(pFirst->GetRefCount(), 1);  // the list gave its reference back
  // AddMark returns the slot, and the freed slot 0 is filled before the list grows to slot 2.
  EXPECT_EQ(m_pAnnotation->AddMark(pThird), 0);

  for (CGLMark* p : {pFirst, pSecond, pThird}) p->Release();
}

TEST_F(GLAnnotationTest, TakenMarkOutlivesItsRemoval) {
  CGLMark* pMark = NewMark({0, 0}, {1, 1});
  m_pAnnotation->AddMark(pMark);
  pMark->Release();  // the list holds the only reference now

  CGLMark* pTaken = m_pAnnotation->TakeMark(0);
  ASSERT_EQ(pTaken, pMark);
  m_pAnnotation->RemoveMark(0);
  // TakeMark raised the count to 2 and the removal took one off.
  EXPECT_EQ(pTaken->GetRefCount(), 1);
  EXPECT_EQ(pTaken->GetPoint(1, 0), CPoint(1, 1));
  EXPECT_EQ(m_pAnnotation->TakeMark(0), nullptr);  // an empty slot
  EXPECT_EQ(m_pAnnotation->TakeMark(5), nullptr);
  pTaken->Release();
}

TEST_F(GLAnnotationTest, FindMarkLeavesTheAnnotationUnlocked) {
  CGLMark* pMark = NewMark({0, 0}, {1, 1});
  m_pAnnotation->AddMark(pMark);
  EXPECT_EQ(m_pAnnotation->FindMark(pMark), 1);
  // Tried from a second thread, since a re-entrant lock would let its own thread in again and hide
  // a lock left behind.
  auto locked = std::async(std::launch::async, [this] {
    const BOOL bLocked = m_pAnnotation->Lock(0);
    if (bLocked) m_pAnnotation->Unlock();
    return bLocked;
  });
  EXPECT_TRUE(locked.get());
  pMark->Release();
}

TEST_F(GLAnnotationTest, SetMarksWithItsOwnListKeepsIt) {
  CGLMark* pMark = NewMark({0, 0}, {1, 1});
  m_pAnnotation->AddMark(pMark);
  CGLMarkArray* pMarks = m_pAnnotation->GetMarks();
  ASSERT_NE(pMarks, nullptr);
  EXPECT_EQ(pMarks->GetRefCount(), 1);
  // Releasing the old list before attaching the new one would destroy it here, as its count is 1.
  m_pAnnotation->SetMarks(pMarks);
  EXPECT_EQ(m_pAnnotation->GetMarks(), pMarks);
  EXPECT_EQ(pMarks->GetRefCount(), 1);
  EXPECT_EQ(m_pAnnotation->FindMark(pMark), 1);

  m_pAnnotation->SetMarks(nullptr);
  EXPECT_EQ(m_pAnnotation->GetMarks(), nullptr);
  EXPECT_EQ(pMark->GetRefCount(), 1);  // the list went and gave its reference back
  pMark->Release();
}

TEST_F(GLAnnotationTest, DrawsEveryMarkUnlessTheModeErases) {
  CGLMark* pLeft = NewMark({10, 10}, {10, 40});
  CGLMark* pRight = NewMark({40, 10}, {40, 40});
  m_pAnnotation->AddMark(pLeft);
  m_pAnnotation->AddMark(pRight);
  m_pAnnotation->SetEditAnnot(1);
  const CRect view(0, 0, 50, 50);

  Canvas erased(50, 50, RGB(128, 128, 128));
  m_pAnnotation->Draw(&erased.dc, nullptr, view, view, nullptr, 0x10000, nullptr);
  // Mode 0x10000 draws nothing, so all 50 x 50 pixels keep the ground colour.
  EXPECT_EQ(erased.Count(RGB(128, 128, 128)), 2500);

  Canvas drawn(50, 50, RGB(128, 128, 128));
  m_pAnnotation->Draw(&drawn.dc, nullptr, view, view, nullptr, 0, nullptr);
  EXPECT_EQ(drawn.At(10, 25), RGB(255, 255, 255));
  EXPECT_EQ(drawn.At(40, 25), RGB(255, 255, 255));
  pLeft->Release();
  pRight->Release();
}

}  // namespace
