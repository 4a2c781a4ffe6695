/*
 * Builds a 32 by 32 monochrome cursor from an AND plane and an XOR plane, reads it back through
 * GetIconInfo and checks pixels of its colour and mask bitmaps. Last it checks that a zero width
 * or a null AND plane gives no cursor.
 */
#include "ui/Input.h"

#include "gdi/Gdi.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(CursorTest, MonochromeCursorFromItsPlanes) {
  std::array<BYTE, 32 * 4> andPlane, xorPlane{};
  andPlane.fill(0xFF);
  // The top bit is the leftmost pixel: 0x3F is 00111111, so x 0 and 1 are clear in the mask.
  andPlane[0] = 0x3F;  // (0,0) and (1,0) drawn
  xorPlane[0] = 0x40;  // (1,0) white
  HCURSOR cursor = CreateCursor(nullptr, 4, 2, 32, 32, andPlane.data(), xorPlane.data());
  ASSERT_NE(cursor, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 4u);
  EXPECT_EQ(info.yHotspot, 2u);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, info.hbmColor);
  EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0) & 0xFFFFFF, RGB(255, 255, 255));
  SelectObject(dc, info.hbmMask);
  EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, RGB(0, 0, 0)) << "drawn";
  EXPECT_EQ(GetPixel(dc, 5, 0) & 0xFFFFFF, RGB(255, 255, 255)) << "transparent";
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_TRUE(DestroyCursor(cursor));
  EXPECT_EQ(CreateCursor(nullptr, 0, 0, 0, 32, andPlane.data(), xorPlane.data()), nullptr);
  EXPECT_EQ(CreateCursor(nullptr, 0, 0, 32, 32, nullptr, xorPlane.data()), nullptr);
}

}  // namespace
