// Stack linking and cross-reference lines: join, leave and query, following
// slices and points, the lines of an axial and a coronal stack, and what a
// partner that goes or unlinks takes away.
#include "GLStackTestSupport.h"

#include "GLCaption.h"
#include "GLLink.h"

#include <gtest/gtest.h>

using namespace stacktest;

namespace {

class GLStackLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { CGLGlobal::Get()->Init(); }
  void TearDown() override { CGLGlobal::Get()->ActivateRegion(nullptr); }
  StackConfig m_config;
};

// Axial slice k of 32 x 32 pixels of 4 mm at z = 4k; units hold k.
CGLImage* Axial4(int k) {
  Plane plane;
  plane.origin = CGLVector(0, 0, 4.0 * k);
  plane.dSpacingX = plane.dSpacingY = 4;
  return MakeSlice(32, 32, plane, [k](int, int) { return static_cast<unsigned>(k); });
}

// Coronal slice k at y = 4k, from z = 128 down to 0, x from 0 to 128.
CGLImage* Coronal4(int k) { return CoronalSlice(k, 0, 4, 128); }

// A sagittal slice at x = 64 (a scout among axial slices).
CGLImage* Sagittal() {
  Plane plane;
  plane.origin = CGLVector(64, 0, 128);
  plane.row = CGLVector(0, 1, 0);
  plane.column = CGLVector(0, 0, -1);
  return MakeSlice(32, 32, plane, [](int, int) { return 7u; });
}

CGLImage* AxialAt(double z) {
  Plane plane;
  plane.origin = CGLVector(0, 0, z);
  return MakeSlice(8, 8, plane, [](int, int) { return 1u; });
}

std::vector<CGLImage*> AxialAt(const std::vector<double>& zs) {
  std::vector<CGLImage*> images;
  for (double z : zs) images.push_back(z < 0 ? Sagittal() : AxialAt(z));
  return images;
}

std::vector<double> Range(double z0, double dz, int n) {
  std::vector<double> zs;
  for (int k = 0; k < n; k++) zs.push_back(z0 + k * dz);
  return zs;
}

TEST_F(GLStackLinkTest, JoinLeaveAndQuery) {
  StackHolder a(new CGLStack);
  StackHolder b(new CGLStack);
  StackHolder c(new CGLStack);
  a->ChangeFrameMode(0, 0x20000);
  a->Create(0, 0, nullptr);
  EXPECT_EQ(a->Link(nullptr, a.Get(), 0x20, CGLVector(), nullptr), 0);
  EXPECT_EQ(a->GetLink(), nullptr);
  EXPECT_EQ(a->Link(nullptr, b.Get(), 0x20, CGLVector(), nullptr), 1);
  EXPECT_EQ(a->Link(nullptr, b.Get(), 0x20, CGLVector(), nullptr), 0);
  EXPECT_EQ(a->GetCaption()->GetLink(), 1);
  EXPECT_EQ(a->Link(nullptr, b.Get(), 0x80, CGLVector(), nullptr), 1);
  EXPECT_EQ(a->Link(nullptr, c.Get(), 0x80, CGLVector(), nullptr), 0);
  EXPECT_EQ(b->Link(nullptr, a.Get(), 0x80, CGLVector(), nullptr), 0);  // links are one-sided
  EXPECT_EQ(a->Link(nullptr, c.Get(), 0x40, CGLVector(), nullptr), 1);  // not a member: nothing released
  EXPECT_EQ(a->Link(nullptr, b.Get(), 0x80, CGLVector(), nullptr), 1);
  EXPECT_EQ(a->Link(nullptr, a.Get(), 0x40, CGLVector(), nullptr), 0);
  EXPECT_EQ(a->Link(nullptr, b.Get(), 0x40, CGLVector(), nullptr), 1);
  EXPECT_EQ(a->Link(nullptr, b.Get(), 0x80, CGLVector(), nullptr), 0);
  EXPECT_EQ(a->GetCaption()->GetLink(), 0);
  EXPECT_EQ(a->GetLink()->Search(a.Get()), 0);
}

TEST_F(GLStackLinkTest, FollowingSlicesTakesTheNearestLaterOnTies) {
  struct Case {
    const char* pszWhat;
    std::vector<double> b;  // z of B's images; a negative z stands for a scout
    int nExpected;
  };
  const Case cases[] = {
      {"tie between 38 and 42", Range(2, 4, 25), 10},
      {"exact slice", Range(0, 2, 50), 20},
      {"scout first is skipped", [] {
         auto zs = Range(0, 5, 20);
         zs.insert(zs.begin(), -1);
         return zs;
       }(),
       9},
      {"scout in the middle ends the search", [] {
         auto zs = Range(0, 5, 5);
         zs.push_back(-1);
         for (double z : Range(25, 5, 15)) zs.push_back(z);
         return zs;
       }(),
       4},
      {"no slice of that orientation", std::vector<double>(6, -1), 0},
  };
  for (const Case& c : cases) {
    StackHolder a(new CGLStack);
    StackHolder b(new CGLStack);
    a.Fill(AxialAt(Range(0, 5, 20)));
    b.Fill(AxialAt(c.b));
    LinkBothWays(a.Get(), b.Get());
    b->GetSync()->SetSpeed(10, FALSE);
    a->SetImageIndex(8, 0);  // z = 40
    EXPECT_EQ(b->GetImageIndex(), c.nExpected) << c.pszWhat;
    EXPECT_EQ(b.Shown(0), c.nExpected) << c.pszWhat;
    // Cine stops only when a slice was found.
    EXPECT_EQ(b->GetSync()->GetRate(), c.nExpected ? 0 : 10) << c.pszWhat;
    EXPECT_EQ(a->GetImageIndex(), 8) << c.pszWhat;
  }
}

TEST_F(GLStackLinkTest, WithoutTheFollowFlagNothingFollows) {
  StackHolder a(new CGLStack);
  StackHolder b(new CGLStack);
  a.Fill(AxialAt(Range(0, 5, 20)));
  b.Fill(AxialAt(Range(0, 5, 20)));
  LinkBothWays(a.Get(), b.Get());
  // B lacks the flag: a follow message does nothing.
  b->SetFlag(CGLStack::FLAG_LINES);
  a->SetImageIndex(8, 0);
  EXPECT_EQ(b->GetImageIndex(), 0);
  EXPECT_EQ(b->Link(nullptr, a.Get(), 0x8, CGLVector(), nullptr), 0);
  EXPECT_EQ(b->GetImageIndex(), 0);
  // A stack without the flag sends no follow.
  b->SetFlag(CGLStack::FLAG_FOLLOW | CGLStack::FLAG_LINES);
  a->SetFlag(CGLStack::FLAG_LINES);
  a->SetImageIndex(12, 0);
  EXPECT_EQ(b->GetImageIndex(), 0);
}

// An axial stack A and a coronal stack B linked both ways.
class LinkedPair : public GLStackLinkTest {
 protected:
  void SetUp() override {
    GLStackLinkTest::SetUp();
    m_config.SetMultiLink(1);
    a->SetName("AX");
    b->SetName("COR");
    a.Fill(Slices(32, Axial4));
    b.Fill(Slices(32, Coronal4));
    LinkBothWays(a.Get(), b.Get());
    b->SetImageIndex(10, 0);  // y = 40
    a->SetImageIndex(12, 0);  // z = 48
  }
  // The live cross-reference lines of from in a cell.
  static std::vector<CGLMark*> Lines(CGLToken* pCell, CGLRegion* pFrom) {
    std::vector<CGLMark*> lines;
    for (CGLMark* pMark : LiveMarks(pCell, CGLMark::TYPE_THIN))
      if (pMark->GetOwnerID() == pFrom->GetGlobalID() && pMark->GetOwnerStamp() == pFrom->GetCreateTimeStamp())
        lines.push_back(pMark);
    return lines;
  }
  StackHolder a{new CGLStack};
  StackHolder b{new CGLStack};
};

TEST_F(LinkedPair, EachDrawsTheOthersCurrentLine) {
  // B shows A's slice (z = 48) as a row at 128 - 48 = 80 mm, pixel 20.
  auto lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  CGLMark* pLine = lines[0];
  EXPECT_GEOM(pLine->GetRect(0, 0), CRect(0, 20, 33, 20));
  EXPECT_EQ(pLine->GetColor(), 0xFFFFFFu);
  EXPECT_EQ(pLine->GetState(), 1);
  EXPECT_EQ(pLine->GetText(), CString("AX"));
  EXPECT_EQ(pLine->GetStyle(0), 2);
  EXPECT_EQ(pLine->GetStyle(1), 0);
  EXPECT_EQ(pLine->GetStyle(2), 3);
  EXPECT_EQ(pLine->GetCount(), 2);
  EXPECT_GEOM(pLine->GetSpace(), b.Cell(0)->GetBufRect());
  // A shows B's slice (y = 40) as a row at pixel 10.
  lines = Lines(a.Cell(0), b.Get());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GEOM(lines[0]->GetRect(0, 0), CRect(0, 10, 33, 10));
  EXPECT_EQ(lines[0]->GetText(), CString("COR"));
  // Moving A moves its line in B; B stays where it is (other orientation).
  a->SetImageIndex(16, 0);
  EXPECT_EQ(b->GetImageIndex(), 10);
  lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GEOM(lines[0]->GetRect(0, 0), CRect(0, 16, 33, 16));
}

TEST_F(LinkedPair, AnUnchangedLineStaysUnlessForced) {
  CGLGlobal::Get()->ActivateRegion(a.Get());
  auto lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  CGLMark* pKept = lines[0];
  b->Link(nullptr, a.Get(), 0x1, CGLVector(), "AX");
  lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], pKept);
  b->Link(nullptr, a.Get(), 0x401, CGLVector(), "AX");
  lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0], pKept);
}

TEST_F(LinkedPair, AnInactivePartnersLinesGoWithoutMultiLink) {
  m_config.SetMultiLink(0);
  CGLGlobal::Get()->ActivateRegion(b.Get());
  b->Link(nullptr, a.Get(), 0x1, CGLVector(), "AX");
  EXPECT_TRUE(Lines(b.Cell(0), a.Get()).empty());
  // Forced, the line comes back.
  b->Link(nullptr, a.Get(), 0x401, CGLVector(), "AX");
  EXPECT_EQ(Lines(b.Cell(0), a.Get()).size(), 1u);
}

TEST_F(LinkedPair, ModeThreeAddsTheFirstAndLastSlices) {
  m_config.SetShowCrossRefLine(3);
  a->SetNumber(5);
  b->Link(nullptr, a.Get(), 0x401, CGLVector(), "AX");
  auto lines = Lines(b.Cell(0), a.Get());
  ASSERT_EQ(lines.size(), 3u);  // a stack has no displayed-image lines
  EXPECT_EQ(lines[0]->GetState(), 1);
  EXPECT_EQ(lines[1]->GetState(), 0);
  EXPECT_EQ(lines[2]->GetState(), 0);
  EXPECT_EQ(lines[0]->GetRect(0, 0).top, 20);
  EXPECT_EQ(lines[1]->GetRect(0, 0).top, 32);  // z = 0
  EXPECT_EQ(lines[2]->GetRect(0, 0).top, 1);   // z = 124
  EXPECT_EQ(lines[0]->GetIndex(), 5);
  EXPECT_EQ(lines[2]->GetIndex(), 7);
  // Mode 0 draws no lines at all.
  m_config.SetShowCrossRefLine(0);
  b->Link(nullptr, a.Get(), 0x401, CGLVector(), "AX");
  EXPECT_TRUE(Lines(b.Cell(0), a.Get()).empty());
}

TEST_F(LinkedPair, ParallelStacksDrawNoLines) {
  StackHolder c(new CGLStack);
  c.Fill(Slices(32, Axial4));
  LinkBothWays(a.Get(), c.Get());
  c->Link(nullptr, a.Get(), 0x401, CGLVector(), "AX");
  a->Link(nullptr, c.Get(), 0x401, CGLVector(), "C");
  EXPECT_TRUE(Lines(c.Cell(0), a.Get()).empty());
  EXPECT_TRUE(Lines(a.Cell(0), c.Get()).empty());
  // A's own line in B is untouched by C.
  EXPECT_EQ(Lines(b.Cell(0), a.Get()).size(), 1u);
}

TEST_F(LinkedPair, LinkOffAndOnKeepTheMembersAndRedrawTheLines) {
  b->Link(nullptr, b.Get(), 0x201, CGLVector(), nullptr);
  EXPECT_FALSE(b->GetLink()->IsEnabled());
  EXPECT_TRUE(Lines(b.Cell(0), a.Get()).empty());
  EXPECT_TRUE(Lines(a.Cell(0), b.Get()).empty());  // B sent remove-lines
  EXPECT_EQ(b->Link(nullptr, a.Get(), 0x80, CGLVector(), nullptr), 1);
  // Unlinked, B no longer follows A's messages it does not get.
  b->Link(nullptr, b.Get(), 0x101, CGLVector(), nullptr);
  EXPECT_TRUE(b->GetLink()->IsEnabled());
  EXPECT_EQ(Lines(b.Cell(0), a.Get()).size(), 1u);
}

TEST_F(LinkedPair, AStackThatGoesTakesItsLinesAway) {
  ASSERT_EQ(Lines(a.Cell(0), b.Get()).size(), 1u);
  const int nID = b->GetGlobalID();
  const LONGLONG nStamp = b->GetCreateTimeStamp();
  CGLStack* pGone = b.Get();
  b.Drop();
  int nLeft = 0;
  for (CGLMark* pMark : LiveMarks(a.Cell(0)))
    nLeft += pMark->GetOwnerID() == nID && pMark->GetOwnerStamp() == nStamp;
  EXPECT_EQ(nLeft, 0);
  EXPECT_EQ(a->GetLink()->Search(a.Get()), 0);
  EXPECT_LT(a->GetLink()->Search(pGone), 0);
  // A goes on alone.
  a->SetImageIndex(3, 0);
  EXPECT_EQ(a.Shown(0), 3);
}

TEST_F(LinkedPair, GroupsInACycleCarryEachMessageOnce) {
  StackHolder c(new CGLStack);
  c.Fill(Slices(32, Coronal4));
  LinkBothWays(b.Get(), c.Get());
  LinkBothWays(c.Get(), a.Get());
  a->SetImageIndex(20, 0);
  EXPECT_EQ(Lines(b.Cell(0), a.Get()).size(), 1u);
  EXPECT_EQ(Lines(c.Cell(0), a.Get()).size(), 1u);
  EXPECT_GEOM(Lines(c.Cell(0), a.Get())[0]->GetRect(0, 0), CRect(0, 12, 33, 12));
}

// The 3D cursor: a double click in the coronal stack, in a window, brings
// the axial stack to the slice through the point with the cross around it.
class PointInAWindow : public GLStackLinkTest {
 protected:
  PointInAWindow() : m_top(100, 50, 512, 256) {
    m_pWindow = new CGLWindow;
    m_pWindow->SetOwned(TRUE);
    m_pWindow->Create(&m_top, CRect());
    a.reset(new StackHolder(new CGLStack(m_pWindow)));
    b.reset(new StackHolder(new CGLStack(m_pWindow)));
  }
  ~PointInAWindow() override {
    a.reset();
    b.reset();
    if (m_top.m_hWnd) m_top.DestroyWindow();
    delete m_pWindow;
  }
  void SetUp() override {
    GLStackLinkTest::SetUp();
    m_config.SetMultiLink(1);
    (*a)->SetName("AX");
    (*b)->SetName("COR");
    a->Fill(Slices(32, Axial4), 1, 1, CRect(256, 0, 512, 256));
    b->Fill(Slices(32, Coronal4), 1, 1, CRect(0, 0, 256, 256));
    LinkBothWays(a->Get(), b->Get());
    (*b)->SetImageIndex(10, 0);  // y = 40
    (*a)->SetImageIndex(2, 0);
  }
  displaytest::TopWindow m_top;
  CGLWindow* m_pWindow;
  std::unique_ptr<StackHolder> a;
  std::unique_ptr<StackHolder> b;
};

TEST_F(PointInAWindow, DoubleClickShowsTheSliceWithTheCrossThenTheLineAgain) {
  // Pixel (10, 20) of B's slice: x = 40, z = 128 - 80 = 48, A's slice 12.
  const CRect cell = b->Cell(0)->GetRgnRect();
  ASSERT_EQ(cell.Width(), 256);
  (*b)->Execute(0x10F0000, 0, CPoint(10 * 8 + 4, 20 * 8 + 4), 0x1);
  EXPECT_EQ((*a)->GetImageIndex(), 12);
  EXPECT_EQ(a->Shown(0), 12);
  auto arms = LiveMarks(a->Cell(0), 1);
  ASSERT_EQ(arms.size(), 4u);
  const CRect expected[4] = {CRect(10, 30, 10, 20), CRect(10, -10, 10, 0), CRect(-10, 10, 0, 10),
                             CRect(30, 10, 20, 10)};
  for (int i = 0; i < 4; i++) EXPECT_GEOM(arms[i]->GetRect(0, 0), expected[i]);
  EXPECT_TRUE(LiveMarks(a->Cell(0), CGLMark::TYPE_THIN).empty());
  EXPECT_EQ(a->Image(12)->GetMarkerValue(), 0.0);  // the cursor is consumed
  // The next lines message draws the plain line again.
  (*a)->Link(nullptr, b->Get(), 0x1, CGLVector(), "COR");
  EXPECT_TRUE(LiveMarks(a->Cell(0), 1).empty());
  EXPECT_EQ(LiveMarks(a->Cell(0), CGLMark::TYPE_THIN).size(), 1u);
}

TEST_F(PointInAWindow, APointOnNoLineStillShowsThePage) {
  StackHolder c(new CGLStack(m_pWindow));
  c.Fill(Slices(8, Axial4), 1, 1, CRect(256, 0, 512, 256));
  LinkBothWays(a->Get(), c.Get());
  c->SetImageIndex(5, 0);
  // From an axial stack, no axial slice of C cuts the clicked plane.
  CPoint point(100, 100);
  ::ClientToScreen(m_pWindow->GetSafeHwnd(), &point);
  auto* pList = new CGLDataArray;
  pList->Attach();
  EXPECT_EQ(c->Link(pList, a->Get(), 0x404, CGLVector(point.x, point.y, 0), nullptr), 0);
  pList->Release();
  EXPECT_EQ(c->GetImageIndex(), 5);
  EXPECT_EQ(c.Shown(0), 5);
}

}  // namespace
