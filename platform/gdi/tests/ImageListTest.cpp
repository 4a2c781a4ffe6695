// Image lists and icons: masks keep the background where the image is transparent.
#include "MemoryDc.h"
#include "gdi/ImageList.h"

#include <gtest/gtest.h>

namespace {

// Draws small masked images and an icon onto a green MemoryDc and reads the pixels back, so a
// pixel that is still green was left alone by the mask. Strip paints the source picture for the
// image list test, while the icon test builds its mask and colour bitmaps itself.
const COLORREF kMagenta = RGB(255, 0, 255);
const COLORREF kBlue = RGB(0, 0, 255);

// A strip of two 4x4 images: magenta with a blue 2x2 square in image 0, all blue in image 1.
HBITMAP Strip(HDC dc) {
  HBITMAP bmp = CreateCompatibleBitmap(dc, 8, 4);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(mem, x, y, x >= 4 || (x >= 1 && x < 3 && y >= 1 && y < 3) ? kBlue : kMagenta);
  // The bitmap must leave mem before it is used elsewhere, since a bitmap can be selected into
  // only one DC at a time; the caller deletes it.
  SelectObject(mem, old);
  DeleteDC(mem);
  return bmp;
}

TEST(ImageLists, MaskedImagesDrawTransparentlyOrOnTheirBackground) {
  MemoryDc m(12, 6, RGB(0, 255, 0));
  HIMAGELIST il = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 2);
  HBITMAP strip = Strip(m.dc());
  // The 8-pixel strip is cut at the list's width of 4, so one call adds two images and returns the
  // index of the first.
  EXPECT_EQ(0, ImageList_AddMasked(il, strip, kMagenta));
  EXPECT_EQ(2, ImageList_GetImageCount(il));
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(il, &cx, &cy));
  EXPECT_EQ(4, cx);

  ASSERT_TRUE(ImageList_Draw(il, 0, m.dc(), 1, 1, ILD_TRANSPARENT));
  EXPECT_EQ(RGB(0, 255, 0), m.At(1, 1)) << "masked colour leaves the destination";
  // Drawn at (1, 1), the image has its own pixel (1, 1), the first of the blue square, here.
  EXPECT_EQ(kBlue, m.At(2, 2));
  EXPECT_EQ(4, m.Count(kBlue));

  ImageList_SetBkColor(il, RGB(9, 9, 9));
  ImageList_Draw(il, 0, m.dc(), 6, 1, ILD_NORMAL);
  EXPECT_EQ(RGB(9, 9, 9), m.At(6, 1)) << "a background colour fills the masked pixels";

  EXPECT_FALSE(ImageList_Draw(il, 5, m.dc(), 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(1, ImageList_GetImageCount(il));
  // Index -1 removes all images that remain.
  EXPECT_TRUE(ImageList_Remove(il, -1));
  EXPECT_EQ(0, ImageList_GetImageCount(il));
  DeleteObject(strip);
  ImageList_Destroy(il);
}

TEST(Icons, AndMaskThenColour) {
  MemoryDc m(8, 8, RGB(0, 255, 0));
  HBITMAP color = CreateCompatibleBitmap(m.dc(), 4, 4);
  // Rows are padded to 16 bits, hence two bytes each: 0xF0 is 1111 and 0x90 is 1001, where a set
  // bit keeps the destination.
  const BYTE maskBits[8] = {0xF0, 0, 0x90, 0, 0x90, 0, 0xF0, 0};  // transparent border, opaque 2x2 centre
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, maskBits);
  {
    HDC mem = CreateCompatibleDC(m.dc());
    HGDIOBJ old = SelectObject(mem, color);
    RECT all{0, 0, 4, 4};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The colour under the transparent border must be black, because icon colour is combined by
    // XOR with what the mask keeps.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT centre{1, 1, 3, 3};
    FillRect(mem, &centre, red);
    DeleteObject(red);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(nullptr, icon);
  ASSERT_TRUE(DrawIcon(m.dc(), 2, 2, icon));
  EXPECT_EQ(RGB(0, 255, 0), m.At(2, 2));
  EXPECT_EQ(RGB(255, 0, 0), m.At(3, 3));
  EXPECT_EQ(4, m.Count(RGB(255, 0, 0)));
  ICONINFO back{};
  ASSERT_TRUE(GetIconInfo(icon, &back));
  BITMAP bm{};
  GetObject(back.hbmColor, sizeof(bm), &bm);
  EXPECT_EQ(4, bm.bmWidth);
  // GetIconInfo hands out bitmaps of its own, which the caller deletes apart from the icon's.
  DeleteObject(back.hbmColor);
  DeleteObject(back.hbmMask);
  DestroyIcon(icon);
  DeleteObject(mask);
  DeleteObject(color);
}

}  // namespace
