// The start's splash window: placed by the screen's size, sized to its
// picture, and painting the picture.
#include "SplashDlg.h"
#include "QmViewerResources.h"

#include "framework/WinApp.h"
#include "ui/Headless.h"
#include "ui/System.h"

#include <gtest/gtest.h>

namespace {

TEST(SplashDlg, PlacedAFifthDownAndAScoreInOnEveryScreen) {
  const struct {
    CSize screen;
    CPoint place;
  } table[] = {{{1280, 1024}, {64, 204}}, {{3000, 999}, {150, 199}}, {{19, 4}, {0, 0}}, {{0, 0}, {0, 0}}};
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.screen.cx << "x" << row.screen.cy);
    EXPECT_EQ(CSplashDlg::Placement(row.screen), row.place);
  }
}

TEST(SplashDlg, ShowsItsPictureWhereItIsPlaced) {
  QmViewerResourceHandle();
  CWinApp app;

  CSplashDlg splash;
  ASSERT_TRUE(splash.Create(IDD_SPLASH));
  EXPECT_TRUE(splash.IsWindowVisible());
  EXPECT_EQ(splash.GetStyle() & WS_CAPTION, 0u);
  BITMAP info{};
  ASSERT_TRUE(splash.m_bitmap.GetBitmap(&info));
  CRect rect;
  splash.GetWindowRect(&rect);
  const CPoint place =
      CSplashDlg::Placement(CSize(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN)));
  EXPECT_EQ(rect, CRect(place, CSize(info.bmWidth, info.bmHeight)));

  // The picture on the window: its light rim and the slate inside.
  splash.UpdateWindow();
  const qor::display::Image image = qor::ui::CaptureWindow(splash.m_hWnd);
  ASSERT_EQ(image.width, info.bmWidth);
  ASSERT_EQ(image.height, info.bmHeight);
  EXPECT_EQ(image.At(1, 1) & 0xFFFFFF, 0xE6E6E6u);
  EXPECT_EQ(image.At(info.bmWidth - 20, info.bmHeight / 2) & 0xFFFFFF, 0x203040u);
  splash.DestroyWindow();
}

}  // namespace
