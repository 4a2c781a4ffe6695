// Point fonts and mapped bitmaps of the framework.
#include "framework/Afx.h"
#include "framework/Resources.h"

#include <gtest/gtest.h>

namespace {

// The GDI layer's contexts (and the screen) have 96 pixels per inch.
TEST(PointFontTest, HeightIsTheRoundedPixelHeightForTheContextsResolution) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  ASSERT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
  struct Case {
    int nTenths;
    int nHeight;
  };
  // Tenths of a point x 96 / 720, rounded to the nearest pixel.
  for (const Case& c : {Case{90, -12}, Case{100, -13}, Case{80, -11}, Case{75, -10}, Case{200, -27}, Case{0, 0}}) {
    EXPECT_EQ(CFont::PointFontHeight(c.nTenths, &dc), c.nHeight) << c.nTenths;
    EXPECT_EQ(CFont::PointFontHeight(c.nTenths, nullptr), c.nHeight) << c.nTenths;
  }
  CFont font;
  ASSERT_TRUE(font.CreatePointFont(120, "Arial", &dc));
  LOGFONT lf{};
  font.GetLogFont(&lf);
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  // Selected, it gives text of about that height.
  CFont* pOld = dc.SelectObject(&font);
  TEXTMETRIC tm{};
  ::GetTextMetrics(dc.m_hDC, &tm);
  EXPECT_GE(tm.tmHeight, 14);
  EXPECT_LE(tm.tmHeight, 22);
  dc.SelectObject(pOld);
}

TEST(PointFontTest, MappedBitmapSubstitutesTheMappedColoursOnly) {
  qor::framework::ModuleResources resources;
  qor::framework::ResourceImage image;
  image.width = 3;
  image.height = 1;
  image.pixels = {0xFF00FFFFu, 0xFFFF00FFu, 0xFF102030u};  // cyan, magenta, other
  resources.bitmaps[77] = image;
  const HINSTANCE hModule = qor::framework::RegisterModuleResources("PointFontTestModule", resources);
  COLORMAP map[2] = {{RGB(0, 255, 255), RGB(1, 2, 3)}, {RGB(255, 0, 255), RGB(4, 5, 6)}};
  const HBITMAP hMapped = ::CreateMappedBitmap(hModule, 77, 0, map, 2);
  ASSERT_NE(hMapped, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  const HGDIOBJ hOld = ::SelectObject(dc.m_hDC, hMapped);
  EXPECT_EQ(::GetPixel(dc.m_hDC, 0, 0), RGB(1, 2, 3));
  EXPECT_EQ(::GetPixel(dc.m_hDC, 1, 0), RGB(4, 5, 6));
  EXPECT_EQ(::GetPixel(dc.m_hDC, 2, 0), RGB(0x10, 0x20, 0x30));
  ::SelectObject(dc.m_hDC, hOld);
  ::DeleteObject(hMapped);
  EXPECT_EQ(::CreateMappedBitmap(hModule, 78, 0, map, 2), nullptr);
}

}  // namespace
