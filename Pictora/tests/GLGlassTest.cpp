// The magnifying glass over an image cell: attaching, placing, the source
// it shows, and its pipeline.
#include "GLGlass.h"

#include "GLCellTestSupport.h"
#include "GLFilter.h"

#include <gtest/gtest.h>

namespace {

using celltest::MakeImage;
using celltest::MakeLUT;
using displaytest::Str;

// A cell of 400 x 400 (no rim) showing a 200 x 200 image, with a table.
struct Owner {
  celltest::ScopedRegistry registry;
  displaytest::DisplayConfig config{0};
  CGLToken* pToken = new CGLToken;
  CGLImage* pImage;
  CGLLUT* pLUT = MakeLUT(0, 1000);
  explicit Owner(int nBits = 16) : pImage(MakeImage(200, 200, nBits, [](int x, int y) { return (x + y) % 256; })) {
    pToken->Attach();
    pToken->SetImage(pImage, nullptr);
    pToken->SetLUT(pLUT, nullptr);
    pToken->SetRect(CRect(0, 0, 400, 400), CSize(0, 0));
  }
  ~Owner() {
    pToken->Close();
    pToken->Release();
    pImage->Release();
    pLUT->Release();
  }
};

// A glass attached to the owner, with a source of cx x cy.
CGLGlass* NewGlass(Owner& owner, int cx, int cy) {
  auto* pGlass = new CGLGlass;
  pGlass->Attach();
  pGlass->SetOwner(owner.pToken);
  pGlass->SetOrgRect(CRect(0, 0, cx, cy));
  return pGlass;
}

void Detach(CGLGlass* pGlass) {
  pGlass->SetOwner(nullptr);
  pGlass->Release();
}

// Counts the buffers it is given and passes them on unchanged.
class CountingFilter : public CGLFilter {
 public:
  CountingFilter() : CGLFilter(CGLFilter::CONVOLVE) {}
  int Process(CGLBuffer*&, CRect&, CRect&, int, int*) override {
    m_nCalls++;
    return 0;
  }
  int m_nCalls = 0;
};

TEST(GLGlassTest, AttachingCopiesTheTableAndTakesSubRegionZero) {
  Owner owner;
  auto* pGlass = new CGLGlass;
  pGlass->Attach();
  EXPECT_EQ(pGlass->GetText(), "Magic glass");
  EXPECT_EQ(pGlass->GetToolMask(), 0);
  EXPECT_EQ(pGlass->GetFilterFactor(), 0.0);
  pGlass->SetFilterFactor(0.5);
  EXPECT_EQ(pGlass->GetFilterFactor(), 0.5);
  pGlass->SetOwner(owner.pToken);
  EXPECT_EQ(owner.pToken->GetRegion(0), pGlass);
  EXPECT_EQ(pGlass->GetOwner(), owner.pToken);
  EXPECT_EQ(pGlass->GetBuffer(8, -1), owner.pImage);
  ASSERT_NE(pGlass->GetLUT(), nullptr);
  EXPECT_NE(pGlass->GetLUT(), owner.pLUT);  // its own copy
  EXPECT_EQ(pGlass->GetLUT()->GetMaxValue(), owner.pLUT->GetMaxValue());
  // Stretch mode 4, overlay mode 0, output mode 0x10.
  EXPECT_EQ(pGlass->GetDrawMode() & 0xFFF, 0x14);
  // A new image of the owner reaches the glass; the table is not copied again.
  CGLLUT* pCopy = pGlass->GetLUT();
  CGLImage* pNext = MakeImage(200, 200, 16, [](int, int) { return 7; });
  owner.pToken->SetImage(pNext, nullptr);
  EXPECT_EQ(pGlass->GetBuffer(8, -1), pNext);
  EXPECT_EQ(pGlass->GetLUT(), pCopy);
  // Detaching gives sub-region 0 back.
  pGlass->SetOwner(nullptr);
  EXPECT_EQ(owner.pToken->GetRegion(0), nullptr);
  // Destroying an attached glass does too.
  pGlass->SetOwner(owner.pToken);
  EXPECT_EQ(owner.pToken->GetRegion(0), pGlass);
  pGlass->Release();  // the owner's list still holds it
  EXPECT_EQ(owner.pToken->GetRegion(0), pGlass);
  delete pGlass;
  EXPECT_EQ(owner.pToken->GetRegion(0), nullptr);
  owner.pToken->SetImage(owner.pImage, nullptr);
  pNext->Release();
}

TEST(GLGlassTest, SetPosKeepsTheGlassInsideTheFiltersRim) {
  Owner owner;
  CGLGlass* pGlass = NewGlass(owner, 50, 50);
  pGlass->SetRect(CRect(0, 0, 100, 100), CSize(0, 0));
  struct Case {
    CPoint at;
    const char* pszRect;
  };
  // The sharpening filter's rim takes 3 columns and 2 rows off the far
  // sides of the owner's output (0, 0, 400, 400).
  const Case cases[] = {
      {{350, -20}, "(297, 0, 397, 100)"}, {{-500, 390}, "(0, 298, 100, 398)"}, {{150, 120}, "(150, 120, 250, 220)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(pGlass->SetPos(c.at.x, c.at.y), 1);
    EXPECT_EQ(Str(pGlass->GetRect()), c.pszRect);
    EXPECT_EQ(Str(pGlass->GetOutRect()), c.pszRect);
    EXPECT_EQ(Str(pGlass->GetRgnRect()), c.pszRect);
  }
  EXPECT_FALSE(pGlass->IsStretchValid());
  Detach(pGlass);
}

TEST(GLGlassTest, SourceFollowsTheOwnersShownPartAndStaysSquare) {
  Owner owner;
  // The whole image is shown: a glass in the middle of the output shows the
  // middle of the image; the source takes the smaller side (a square).
  CGLGlass* pGlass = NewGlass(owner, 60, 50);
  pGlass->SetRect(CRect(150, 150, 250, 250), CSize(0, 0));
  // kx = (200 - 60) / (400 - 100), ky = (200 - 50) / 300.
  EXPECT_EQ(Str(pGlass->GetOrgRect()), "(70, 75, 120, 125)");
  EXPECT_EQ(CGLConfig::Get().GetGlassFactor(), 25);  // 100 x 100 / 400
  // Zoomed and panned: the owner shows (100, 100) .. (200, 200).
  owner.pToken->SetOrgRect(CRect(100, 100, 200, 200));
  pGlass->SetOrgRect(CRect(0, 0, 25, 25));
  pGlass->SetRect(CRect(150, 150, 250, 250), CSize(0, 0));
  const CRect org = pGlass->GetOrgRect();
  EXPECT_EQ(Str(org), "(137, 137, 162, 162)");
  EXPECT_LE(std::abs(org.CenterPoint().x - 150), 1);
  // A glass as wide as the owner's output: no division by zero, the source
  // stays at the start of the shown part on that axis.
  pGlass->SetRect(CRect(0, 150, 400, 250), CSize(0, 0));
  EXPECT_EQ(Str(pGlass->GetOrgRect()), "(100, 137, 125, 162)");
  pGlass->SetRect(CRect(0, 0, 400, 400), CSize(0, 0));
  EXPECT_EQ(Str(pGlass->GetOrgRect()), "(100, 100, 125, 125)");
  // A source past the image is pushed back inside it.
  owner.pToken->SetOrgRect(CRect(150, 150, 250, 250));
  pGlass->SetOrgRect(CRect(0, 0, 80, 80));
  pGlass->SetRect(CRect(300, 300, 400, 400), CSize(0, 0));
  EXPECT_EQ(Str(pGlass->GetOrgRect()), "(120, 120, 200, 200)");
  Detach(pGlass);
}

TEST(GLGlassTest, WithoutOwnerTheSourceStaysAndOnlyTheGeometryMoves) {
  displaytest::DisplayConfig config(0);
  auto* pGlass = new CGLGlass;
  pGlass->Attach();
  pGlass->SetOrgRect(CRect(5, 6, 45, 46));
  EXPECT_EQ(Str(pGlass->SetRect(CRect(10, 20, 110, 120), CSize(0, 0))), "(10, 20, 110, 120)");
  EXPECT_EQ(Str(pGlass->GetOrgRect()), "(5, 6, 45, 46)");
  EXPECT_EQ(Str(pGlass->GetOutRect()), "(10, 20, 110, 120)");
  EXPECT_EQ(pGlass->SetPos(300, 300), 1);
  EXPECT_EQ(Str(pGlass->GetRect()), "(10, 20, 110, 120)");
  pGlass->Release();
}

TEST(GLGlassTest, PipelineFiltersGreyDataOnlyAndLeavesTheMappingToTheMonitor) {
  for (int nBits : {16, 24}) {
    Owner owner(nBits);
    CGLGlass* pGlass = NewGlass(owner, 50, 50);
    pGlass->SetRect(CRect(100, 100, 200, 200), CSize(0, 0));
    auto* pFilter = new CountingFilter;
    pGlass->SetFilter(pFilter);
    drawtest::Canvas canvas(8, 8, RGB(0, 0, 0));
    CGLRgnBox box = pGlass->CopyRgnBox();
    CRect org = box.m_rectOrg;
    CRect out = box.m_rectOut;
    CGLBuffer* pBuffer = nullptr;
    CGLBuffer* pTable = nullptr;
    int nFlags = 0;
    EXPECT_EQ(pGlass->Pipeline(&canvas.dc, org, out, pBuffer, pTable, nFlags, nullptr), 1);
    EXPECT_EQ(pFilter->m_nCalls, nBits == 24 ? 0 : 1) << nBits;
    // The stretched buffer (no bitmap) and the glass's own table go on.
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(pBuffer, pGlass->GetOutput());
    EXPECT_EQ(pBuffer->GetWidth(), 100);
    EXPECT_EQ(pBuffer->GetBitsPerUnit(), nBits);
    EXPECT_EQ(pGlass->GetBitmap(), nullptr);
    EXPECT_EQ(pTable, pGlass->GetBuffer(4, -1));
    EXPECT_EQ(owner.pImage->IsViewed(), 0);
    pBuffer->Release();
    if (pTable) pTable->Release();
    Detach(pGlass);
  }
}

}  // namespace
