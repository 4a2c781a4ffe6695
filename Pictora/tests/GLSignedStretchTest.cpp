// Signed 16-bit pictures (CT) through every resampling path: two's
// complement units are weighed as signed numbers, so that air next to soft
// tissue never wraps round into the top of the range (drawn white).
#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLLUT.h"
#include "GLPixelTestSupport.h"
#include "GLToken.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>

namespace {

using displaytest::PixelAt;

constexpr int kSide = 48;
constexpr int kPadding = -2000;  // outside the reconstruction circle
constexpr int kAir = -1000;
constexpr int kTissue = 40;
constexpr int kBone = 1500;
// The smooth stretch weighs two neighbours by 32767/32768 in all, twice: a
// flat area comes out a unit or two low, by how large its values are.
constexpr int kWeightLoss = 2;

// A CT slice: a body of soft tissue with a ring of bone, in air, inside the
// reconstruction circle.
int Slice(int x, int y) {
  const double r = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
  if (r >= 22) return kPadding;
  if (r >= 11) return kAir;
  if (r >= 8 || r < 6) return kTissue;
  return kBone;
}

int16_t Signed(const CGLBuffer& buffer, int x, int y) {
  int16_t v;
  std::memcpy(&v, const_cast<CGLBuffer&>(buffer).GetData(x, y), 2);
  return v;
}

uint16_t Unsigned(const CGLBuffer& buffer, int x, int y) {
  uint16_t v;
  std::memcpy(&v, const_cast<CGLBuffer&>(buffer).GetData(x, y), 2);
  return v;
}

// The slice stretched four times, once as signed units and once as the
// same values moved up by 32768 into unsigned units: the two agree unit by
// unit (but for the unit or two the smooth stretch's weights lose), and no
// signed result leaves the slice's own range.
TEST(GLSignedStretchTest, SignedUnitsResampleLikeTheUnsignedOnesMovedByHalfTheRange) {
  auto pSigned = gltest::MakeBuffer(kSide, kSide, 16, Slice);
  auto pUnsigned = gltest::MakeBuffer(kSide, kSide, 16, [](int x, int y) { return Slice(x, y) + 32768; });
  ASSERT_TRUE(pSigned->GetSigned());
  pUnsigned->SetSigned(0);
  const CRect source(0, 0, kSide, kSide);
  const CRect target(0, 0, 4 * kSide, 4 * kSide);
  struct Case {
    const char* pszName;
    int nMode;
    bool bDraft;  // through the stretch-then-table path (no table: a copy)
  };
  const Case cases[] = {
      {"smooth", 4, false},           {"smooth keeping the aspect", 0x24, false},
      {"nearest", 3, false},          {"nearest (mode 1)", 1, false},
      {"smooth in a draft", 4, true}, {"nearest in a draft", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    auto pOutSigned = gltest::MakeBuffer(target.Width(), target.Height(), 16);
    auto pOutUnsigned = gltest::MakeBuffer(target.Width(), target.Height(), 16);
    if (c.bDraft) {
      pSigned->Draft(pOutSigned.get(), nullptr, source, target, c.nMode, nullptr, nullptr);
      pUnsigned->Draft(pOutUnsigned.get(), nullptr, source, target, c.nMode, nullptr, nullptr);
    } else {
      pSigned->Stretch(pOutSigned.get(), source, target, c.nMode, nullptr);
      pUnsigned->Stretch(pOutUnsigned.get(), source, target, c.nMode, nullptr);
    }
    int nMismatches = 0;
    int nOutside = 0;
    for (int y = 0; y < target.Height(); y++)
      for (int x = 0; x < target.Width(); x++) {
        const int s = Signed(*pOutSigned, x, y);
        nMismatches += std::abs(s - (Unsigned(*pOutUnsigned, x, y) - 32768)) > kWeightLoss;
        nOutside += s < kPadding - kWeightLoss || s > kBone;
      }
    EXPECT_EQ(nMismatches, 0);
    EXPECT_EQ(nOutside, 0);
    // The middle of the body is soft tissue either way.
    EXPECT_NEAR(Signed(*pOutSigned, 2 * kSide, 2 * kSide), kTissue, kWeightLoss);
  }
}

// The slice in a shown cell with the viewer's smooth stretch, at W:400
// L:40: nothing outside the bone is drawn white (the air next to the body
// used to wrap into white), while the bone still is.
TEST(GLSignedStretchTest, ShownSignedSliceHasNoWhiteOutsideTheBone) {
  displaytest::HeadlessMonitors monitor("640x480");
  celltest::ScopedRegistry registry;
  celltest::CellConfig config(3);
  displaytest::ScopedMonitors monitors;
  displaytest::TopWindow top(0, 0, 420, 420);
  auto* pWindow = new displaytest::ThreadWindow;
  pWindow->SetOwned(TRUE);
  ASSERT_TRUE(pWindow->Create(&top, CRect()));
  auto* pTop = new CGLRegion(pWindow, CRect());
  pTop->Attach();
  auto* pToken = new displaytest::DrawnToken(pWindow);
  pToken->Attach();
  pToken->SetRect(CRect(10, 10, 10 + 8 * kSide + 6, 10 + 8 * kSide + 6), CSize(0, 0));
  CGLImage* pImage = celltest::MakeImage(kSide, kSide, 16, Slice);
  CGLLUT* pLUT = celltest::MakeLUT(40 - 200, 40 + 200);
  pToken->SetImage(pImage, nullptr);
  pToken->SetLUT(pLUT, nullptr);
  pToken->SetDrawMode(4);
  pTop->AddRegion(pToken);
  pWindow->SetRegion(pTop);
  pWindow->StartDrawThread();
  pToken->Refresh(nullptr, 0, -1, CRect());
  ASSERT_TRUE(displaytest::PumpUntil([&] { return pToken->m_nDrawn > 0 && pToken->IsBitmapValid(); }));
  ASSERT_TRUE(displaytest::PumpUntil(
      [&] { return !::GetUpdateRect(top.m_hWnd, nullptr, FALSE) && !::GetUpdateRect(pWindow->m_hWnd, nullptr, FALSE); }));
  pWindow->LockDrawQueue();
  pWindow->Unlock();

  const CRect out = pToken->GetOutRect();
  ASSERT_GT(out.Width(), 4 * kSide);
  const qor::display::Image desktop = qor::ui::CaptureDesktop();
  // The table's top grey: the window's upper end and above.
  const int nTop = celltest::Entry(pLUT, kBone);
  const COLORREF white = RGB(nTop, nTop, nTop);
  int nWhiteOutside = 0;
  int nWhiteBone = 0;
  for (int sy = out.top; sy < out.bottom; sy++)
    for (int sx = out.left; sx < out.right; sx++) {
      const double ix = (sx - out.left + 0.5) * kSide / out.Width();
      const double iy = (sy - out.top + 0.5) * kSide / out.Height();
      const double r = std::hypot(ix - kSide / 2.0, iy - kSide / 2.0);
      const bool bWhite = PixelAt(desktop, sx, sy) == white;
      if (r >= 9.5) nWhiteOutside += bWhite;
      if (r > 6.5 && r < 7.5) nWhiteBone += bWhite;
    }
  EXPECT_EQ(nWhiteOutside, 0);
  EXPECT_GT(nWhiteBone, 0);
  // Air is the table's bottom grey; soft tissue mid-grey (the smooth
  // stretch's weights lose a few units).
  const COLORREF air = PixelAt(desktop, out.left + out.Width() * 5 / kSide, out.top + out.Height() / 2);
  const int nAir = celltest::Entry(pLUT, kAir);
  EXPECT_EQ(air, RGB(nAir, nAir, nAir));
  const CPoint centre = out.CenterPoint();
  const int nTissue = GetRValue(PixelAt(desktop, centre.x, centre.y));
  EXPECT_GE(nTissue, celltest::Entry(pLUT, kTissue - kWeightLoss));
  EXPECT_LE(nTissue, celltest::Entry(pLUT, kTissue));

  top.DestroyWindow();
  delete pWindow;
  pToken->Close();
  pToken->Release();
  pTop->Release();
  pImage->Release();
  pLUT->Release();
}

}  // namespace
