// The system-colour bitmap loader and the icon geometry of managed bars.
#include "RibbonryFixture.h"

namespace rtest {
namespace {

// Checks how key colours in a loaded bitmap turn into system colours, which damaged resources are
// refused, and how a bar's stretch value sets its icon and button sizes. The loader tests register
// their resources first and read single pixels back through PixelOf; the geometry tests ask a
// built bar for its bitmap and compare the sizes.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  const COLORREF c = ::GetPixel(dc, x, y);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return c;
}

TEST(SysColorBitmap, FourBitKeyColoursTakeTheSystemColours) {
  RegisterHostResources();
  HBITMAP bitmap = QorLoadSysColorBitmap(kBitmap);
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  ::GetObject(bitmap, sizeof bm, &bm);
  // 23 square images of 48 pixels side by side: 23 * 48 = 1104.
  EXPECT_EQ(bm.bmWidth, 1104);
  EXPECT_EQ(bm.bmHeight, 48);
  EXPECT_EQ(PixelOf(bitmap, 10, 0), ::GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF) << "cyan";
  EXPECT_EQ(PixelOf(bitmap, 10, 47), ::GetSysColor(COLOR_BTNFACE) & 0xFFFFFF) << "magenta";
  // One step away from the key colour is enough to be left alone; the match is exact.
  EXPECT_EQ(PixelOf(bitmap, 10, 1), RGB(0, 254, 255)) << "nearly cyan keeps its colour";
  ::DeleteObject(bitmap);
}

// Key colours are replaced in the colour table, so cyan and magenta pixels of a 24 bit bitmap come
// through unchanged.
TEST(SysColorBitmap, TwentyFourBitsHaveNoTableToChange) {
  RegisterHostResources();
  HBITMAP bitmap = QorLoadSysColorBitmap(500);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(PixelOf(bitmap, 3, 0), RGB(0, 255, 255));
  EXPECT_EQ(PixelOf(bitmap, 3, 15), RGB(255, 0, 255));
  ::DeleteObject(bitmap);
}

TEST(SysColorBitmap, MalformedOrMissingGivesNull) {
  std::vector<BYTE> good = PackedDib(8, 16, 4, 16);
  qor::framework::ModuleResources res;
  res.packedBitmaps[901] = std::vector<BYTE>(good.begin(), good.begin() + 20);                 // half a header
  // The header takes 40 bytes and the 256 table entries 1024, so just 16 bytes of pixels remain.
  res.packedBitmaps[902] = std::vector<BYTE>(good.begin(), good.begin() + 40 + 4 * 256 + 16);  // rows cut short
  std::vector<BYTE> colours = good;
  reinterpret_cast<BITMAPINFOHEADER*>(colours.data())->biClrUsed = 300;  // beyond 8 bits
  res.packedBitmaps[903] = colours;
  std::vector<BYTE> sixteen = good;
  reinterpret_cast<BITMAPINFOHEADER*>(sixteen.data())->biBitCount = 16;
  res.packedBitmaps[904] = sixteen;
  res.packedBitmaps[905] = good;
  qor::framework::RegisterModuleResources("RibbonryBadBitmaps", std::move(res));
  // 906 was never registered and stands for the missing resource.
  for (UINT id : {901u, 902u, 903u, 904u, 906u}) EXPECT_EQ(QorLoadSysColorBitmap(id), nullptr) << id;
  // The undamaged source loads, which shows that the refusals come from the changes made to the
  // copies.
  HBITMAP fine = QorLoadSysColorBitmap(905);
  EXPECT_NE(fine, nullptr);
  ::DeleteObject(fine);
}

class IconGeometryTest : public ToolbarTest {};

// The icon size is 48 divided by the stretch, cut to a whole number: 48 / 2.25 = 21.3 gives 21,
// and 23 images make 483. The button adds 7 to the width and 6 to the height, here 28 x 27.
TEST_F(IconGeometryTest, StretchDividesTheBitmapHeight) {
  CHostBar* bar = BuildMain();
  const struct {
    float stretch;
    int icon, width;
  } cases[] = {{1.0f, 48, 1104}, {2.25f, 21, 483}, {0.5f, 96, 2208}};
  for (const auto& c : cases) {
    HBITMAP bitmap = bar->GetBitmap(c.stretch);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ::GetObject(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.width) << c.stretch;
    EXPECT_EQ(bm.bmHeight, c.icon) << c.stretch;
    ::DeleteObject(bitmap);
    CSize button, image;
    bar->GetSizes(button, image);
    EXPECT_EQ(image, CSize(c.icon, c.icon));
    EXPECT_EQ(button, CSize(c.icon + 7, c.icon + 6));
    // GetBitmap also sets the stretch value that the bar reports.
    EXPECT_FLOAT_EQ(bar->GetStretchValue(), c.stretch);
  }
}

TEST_F(IconGeometryTest, MissingHostBitmapKeepsWellAndStretch) {
  class CNoBitmapBar : public CHostBar {
   public:
    UINT GetBitmapID() override { return 999; }
  };
  BuildMain();
  auto* bar = new CNoBitmapBar;
  ASSERT_TRUE(CTbControl::CreateToolControl(bar, &m_frame, CBRS_ALIGN_ANY, -1));
  EXPECT_EQ(bar->GetBitmap(2.0f), nullptr);
  // Without a bitmap the size change has no effect, so the stretch stays at 1.
  bar->ChangeToolBarSize(2.0f);
  EXPECT_FLOAT_EQ(bar->GetStretchValue(), 1.0f);
}

}  // namespace
}  // namespace rtest
