// Flat buttons: the face from the system-coloured bitmap with its caption,
// the embossed disabled face read back by pixels, the faceless button of a
// missing bitmap, and the hot tracking of a flat button.
#include "FlatButton.h"
#include "QmViewerResources.h"

#include "framework/DC.h"
#include "framework/WinApp.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Calls the function for every pixel of the bitmap.
void ForEachPixel(HBITMAP hBitmap, const std::function<void(int, int, COLORREF)>& visit) {
  BITMAP info{};
  ASSERT_TRUE(::GetObject(hBitmap, sizeof(info), &info));
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, hBitmap);
  for (int y = 0; y < info.bmHeight; y++)
    for (int x = 0; x < info.bmWidth; x++) visit(x, y, ::GetPixel(dc, x, y) & 0xFFFFFF);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
}

class FlatButtonTest : public ::testing::Test {
 protected:
  FlatButtonTest() {
    QmViewerResourceHandle();
    m_parent.CreateEx(0, AfxRegisterWndClass(0), "Parent", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr);
  }
  ~FlatButtonTest() override {
    if (m_parent.m_hWnd) m_parent.DestroyWindow();
  }
  CWinApp m_app;
  CWnd m_parent;
};

TEST_F(FlatButtonTest, FaceTakesSystemColoursAndDisabledFaceIsEmbossed) {
  CFlatButton button;
  ASSERT_TRUE(button.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 24, 24), &m_parent, 1242, 327, TRUE));
  ASSERT_NE(button.GetFace().m_hObject, nullptr);
  ASSERT_NE(button.GetDisabledFace().m_hObject, nullptr);

  const COLORREF text = ::GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF, face = ::GetSysColor(COLOR_BTNFACE) & 0xFFFFFF;
  const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF, dark = ::GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF;
  ASSERT_NE(light, dark);
  // The arrow's strokes, in the button text colour on the button face.
  bool stroke[24][24] = {};
  int nStrokes = 0;
  ForEachPixel(button.GetFace(), [&](int x, int y, COLORREF c) {
    EXPECT_TRUE(c == text || c == face) << x << "," << y;
    stroke[y][x] = c == text;
    nStrokes += c == text;
  });
  EXPECT_GT(nStrokes, 10);
  // Disabled: the strokes in the shadow colour, their copy one pixel down
  // and right in the highlight colour where no stroke covers it, the rest
  // the button face.
  ForEachPixel(button.GetDisabledFace(), [&](int x, int y, COLORREF c) {
    const bool bShifted = x > 0 && y > 0 && stroke[y - 1][x - 1];
    const COLORREF expected = stroke[y][x] ? dark : (bShifted ? light : face);
    EXPECT_EQ(c, expected) << x << "," << y;
  });
}

TEST_F(FlatButtonTest, CaptionIsDrawnIntoTheFaceInItsColourAndRectangle) {
  CFlatButton button;
  ASSERT_TRUE(button.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 24, 24), &m_parent, 1243, 330, FALSE));
  const CRect rectText(0, 9, 24, 24);
  button.SetTextRect(&rectText, int(RGB(255, 0, 0)));
  button.SetText("12");
  EXPECT_EQ(button.GetCaption(), "12");
  int nInside = 0, nOutside = 0;
  ForEachPixel(button.GetFace(), [&](int x, int y, COLORREF c) {
    if (int(GetRValue(c)) - int(GetGValue(c)) < 60) return;  // not reddish (text is smoothed)
    (rectText.PtInRect(CPoint(x, y)) ? nInside : nOutside)++;
  });
  EXPECT_GT(nInside, 5);
  EXPECT_EQ(nOutside, 0);
}

TEST_F(FlatButtonTest, MissingBitmapLeavesAFacelessButtonThatStillDraws) {
  CFlatButton button;
  ASSERT_TRUE(button.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 24, 24), &m_parent, 1240, 9999, FALSE));
  EXPECT_EQ(button.UpdateBitmap(), 0);
  EXPECT_EQ(button.GetFace().m_hObject, nullptr);
  EXPECT_EQ(button.GetDisabledFace().m_hObject, nullptr);
  button.SetText("3");  // rebuilds nothing, keeps the caption
  EXPECT_EQ(button.GetCaption(), "3");
  button.EnableWindow(FALSE);
  button.UpdateWindow();
}

TEST_F(FlatButtonTest, FlatButtonIsHotWhileTheMouseIsOverIt) {
  CFlatButton flat, plain;
  ASSERT_TRUE(flat.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 24, 24), &m_parent, 1, 327, TRUE));
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(30, 0, 54, 24), &m_parent, 2, 327, FALSE));
  flat.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  plain.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(flat.IsHot());
  EXPECT_FALSE(plain.IsHot());
  flat.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(flat.IsHot());
}

}  // namespace
