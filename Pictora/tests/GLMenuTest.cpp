#include "GLBitmap.h"
#include "GLControlTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLMenu.h"
#include "GLTestSupport.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using controltest::Pump;
using controltest::ScopedClock;
using controltest::ScopedSettings;
using displaytest::PixelAt;

namespace {

// A "MenuFont" record: 100 bytes, the face name in UTF-16 from byte 28.
std::vector<BYTE> FontRecord(const std::u16string& strFace, size_t nSize = 100) {
  std::vector<BYTE> record(nSize, 0);
  record[0] = 0xF5;  // some height and weight before the name
  record[16] = 0x90;
  for (size_t i = 0; i < strFace.size() && 28 + 2 * i + 1 < nSize; i++) {
    record[28 + 2 * i] = BYTE(strFace[i] & 0xFF);
    record[28 + 2 * i + 1] = BYTE(strFace[i] >> 8);
  }
  return record;
}

// A menu on the test's main window, with its own settings store and clock.
class GLMenuTest : public ::testing::Test {
 protected:
  drawtest::TestConfig m_config;
  ScopedSettings m_settings;
  ScopedClock m_clock;
  gltest::TestApp m_app;

  // A created menu with the given lines (commands 100, 101, ...).
  void Fill(CGLMenu& menu, const std::vector<const char*>& lines) {
    ASSERT_TRUE(menu.Create(nullptr, CRect(0, 0, 10, 10)));
    for (size_t i = 0; i < lines.size(); i++)
      EXPECT_EQ(menu.AddItem(lines[i], int(100 + i), static_cast<HBITMAP>(nullptr)), int(i));
  }
  static CPoint LineCentre(CGLMenu& menu, int nLine) {
    CRect item;
    menu.GetItemRect(nLine, &item);
    menu.ClientToScreen(&item);
    return item.CenterPoint();
  }
};

}  // namespace

// The face name is read as UTF-16 up to a zero unit or byte 100; the size
// from "MenuHeight"; anything missing or unreadable gives the default font.
TEST_F(GLMenuTest, MenuFontFollowsTheDesktopSettings) {
  const std::u16string strLong(40, u'W');  // runs past byte 100
  struct Case {
    const char* pszHeight;   // null: no "MenuHeight"
    std::vector<BYTE> font;  // empty: no "MenuFont"
    DWORD nFontType;
    int nSize;
    const char* pszFace;
  };
  const std::vector<BYTE> broken = [] {
    auto record = FontRecord(u"Ab");
    record[30] = 0x00;  // a low surrogate without its high one
    record[31] = 0xDC;
    return record;
  }();
  const Case cases[] = {
      {"-270", FontRecord(u"Tahoma"), REG_BINARY, 116, "Tahoma"},
      {"270", FontRecord(u"Zo\u00eb Sans \u65b9"), REG_BINARY, 116, "Zo\xc3\xab Sans \xe6\x96\xb9"},
      {"-18", FontRecord(strLong), REG_BINARY, 26, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"},
      {nullptr, FontRecord(u"Arial"), REG_BINARY, 0, "Arial"},
      {"-270", {}, REG_BINARY, 0, ""},
      {"twelve", FontRecord(u"Arial"), REG_BINARY, 0, "Arial"},
      {"-270", FontRecord(u"Arial", 20), REG_BINARY, 0, ""},
      {"-270", broken, REG_BINARY, 0, ""},
      {"-270", FontRecord(u"Arial"), REG_SZ, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszHeight ? c.pszHeight : "(no height)");
    ScopedSettings::SetMetric("MenuHeight", REG_SZ, c.pszHeight, c.pszHeight ? DWORD(strlen(c.pszHeight) + 1) : 0);
    ScopedSettings::SetMetric("MenuFont", c.nFontType, c.font.empty() ? nullptr : c.font.data(), DWORD(c.font.size()));
    CString strFace;
    EXPECT_EQ(CGLMenu::ReadMenuFont(strFace), c.nSize);
    EXPECT_STREQ(strFace, c.pszFace);
    // Every case gives the menu a font to draw with.
    CGLMenu menu;
    EXPECT_NE(menu.GetMenuFont()->m_hObject, nullptr);
  }
}

// Lines, their data and the selection as the getters report them.
TEST_F(GLMenuTest, LinesKeepTheirDataAndTheBitmapsTheirReferences) {
  CGLMenu empty;
  ASSERT_TRUE(empty.Create(nullptr, CRect(0, 0, 10, 10)));
  EXPECT_EQ(empty.GetMenuItem(0), nullptr);
  EXPECT_EQ(empty.GetItemCommand(-1), -1);
  EXPECT_EQ(empty.SetItemCommand(5, 0), 0);
  EXPECT_EQ(empty.SetNextItem(0), 0);
  EXPECT_EQ(empty.GetParent(), nullptr);
  EXPECT_TRUE(empty.GetExStyle() & WS_EX_TOPMOST);
  EXPECT_FALSE(empty.IsWindowVisible());

  auto* pBitmap = new CGLBitmap;
  pBitmap->Attach();
  {
    CGLMenu menu;
    Fill(menu, {"Zoom", "Pan"});
    EXPECT_EQ(menu.AddItem("Level", 7, pBitmap), 2);
    EXPECT_EQ(pBitmap->GetRefCount(), 2);
    EXPECT_EQ(menu.GetItemCommand(1), 101);
    EXPECT_EQ(menu.GetItemCommand(-1), -1);  // nothing selected
    EXPECT_EQ(menu.GetItemBitmap(-1), nullptr);
    EXPECT_EQ(menu.GetItemIntValue(-1), 0);
    EXPECT_EQ(menu.GetMenuItem(-1), menu.GetMenuItem(2));  // the last line
    EXPECT_EQ(menu.GetMenuItem(9), menu.GetMenuItem(2));
    EXPECT_EQ(menu.SetItemIntValue(42, -1), 1);
    EXPECT_EQ(menu.GetItemIntValue(2), 42);
    menu.SetCurSel(2);
    EXPECT_EQ(menu.GetItemCommand(-1), 7);
    EXPECT_EQ(menu.GetItemBitmap(-1), pBitmap);
    EXPECT_EQ(menu.GetMenuItem(2)->GetBitmapHandle(), pBitmap->GetHandle());

    CGLMenuItem copy(*menu.GetMenuItem(2));
    EXPECT_EQ(pBitmap->GetRefCount(), 3);
    EXPECT_EQ(copy.GetCommand(), 7);
  }
  EXPECT_EQ(pBitmap->GetRefCount(), 1);  // the menu and the copy let go
  pBitmap->Release();
}

TEST_F(GLMenuTest, SetNextItemMovesAgainstTheStepAndClearsOffEitherEnd) {
  CGLMenu menu;
  Fill(menu, {"a", "b", "c"});
  struct Case {
    int nFrom, nStep, nResult, nTo;
  };
  const Case cases[] = {{-1, 0, 1, 2}, {-1, 3, 1, 2}, {-1, -1, 1, 0}, {1, 1, 1, 0},
                        {1, -1, 1, 2}, {0, 1, 0, -1}, {2, -1, 0, -1}, {2, 5, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nFrom) + " by " + std::to_string(c.nStep));
    menu.SetCurSel(c.nFrom);
    EXPECT_EQ(menu.SetNextItem(c.nStep), c.nResult);
    EXPECT_EQ(menu.GetCurSel(), c.nTo);
  }
}

// The menu moves up to end at its monitor's bottom and, with a limit, left
// of it rather than past the monitor's right; a point on no monitor takes
// the last one examined.
TEST_F(GLMenuTest, OpenKeepsTheMenuOnItsMonitor) {
  displaytest::ScopedMonitors monitors({CRect(0, 0, 1280, 1024), CRect(1280, 0, 2560, 768)});
  CGLMenu menu;
  Fill(menu, {"Zoom", "Window and level", "Magnifier", "Rotate"});
  struct Case {
    CPoint point;
    int nLimit;
    int nLeft;    // -1: the point's x
    int nBottom;  // -1: below the point by the menu's height
  };
  const Case cases[] = {
      {CPoint(100, 100), 0, -1, -1},    {CPoint(100, 1020), 0, -1, 1024},     {CPoint(1300, 760), 0, -1, 768},
      {CPoint(5000, 5000), 0, -1, 768}, {CPoint(2550, 100), 2400, -2400, -1}, {CPoint(2550, 100), 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(displaytest::Str(c.point));
    ASSERT_EQ(menu.Open(c.point, c.nLimit), 1);
    EXPECT_TRUE(menu.IsWindowVisible());
    CRect window, client;
    menu.GetWindowRect(&window);
    menu.GetClientRect(&client);
    EXPECT_EQ(client.Height(), 4 * menu.GetMaxItemHeight());
    EXPECT_EQ(window.Width(), menu.GetMaxItemWidth() + 4);
    if (c.nLeft == -1) {
      EXPECT_EQ(window.left, c.point.x);
    } else {
      EXPECT_EQ(window.right, -c.nLeft);
    }
    if (c.nBottom == -1) {
      EXPECT_EQ(window.top, c.point.y);
    } else {
      EXPECT_EQ(window.bottom, c.nBottom);
    }
    menu.Close();
    EXPECT_FALSE(menu.IsWindowVisible());
  }
}

// The release of the click that opened the menu (within 0.25 s) does not
// close it; a later one does, and a press ends it at once.
TEST_F(GLMenuTest, TheOpeningClicksReleaseIsIgnored) {
  CGLMenu menu;
  Fill(menu, {"Zoom", "Pan", "Level"});
  menu.Open(CPoint(300, 200), 0);
  const CPoint second = LineCentre(menu, 1);
  UINT nFlags = 0;

  ScopedClock::Now() = 100.2;
  qor::ui::InjectMouseButton(second, qor::ui::MouseButton::Right, false);
  qor::ui::InjectMouseMove(second);
  EXPECT_EQ(menu.Track(nFlags), 1);
  EXPECT_EQ(menu.GetCurSel(), 1);  // the move selected the line under it

  ScopedClock::Now() = 100.3;
  qor::ui::InjectMouseButton(second, qor::ui::MouseButton::Right, false);
  EXPECT_EQ(menu.Track(nFlags), 0);
  EXPECT_EQ(nFlags & MK_RBUTTON, UINT(MK_RBUTTON));
  EXPECT_EQ(menu.GetItemCommand(-1), 101);

  // A press outside the menu ends it with nothing chosen.
  menu.Open(CPoint(300, 200), 0);
  menu.SetCapture();
  qor::ui::InjectMouseButton(CPoint(10, 10), qor::ui::MouseButton::Left, true);
  EXPECT_EQ(menu.Track(nFlags), 0);
  EXPECT_EQ(menu.GetCurSel(), -1);
  EXPECT_EQ(::GetCapture(), nullptr);
  Pump();
}

// Show runs its own loop: the cursor picks a line, a click ends it. A quit
// during the loop ends it too and is posted again; nothing stays captured.
TEST_F(GLMenuTest, ShowRunsUntilAClickOrAQuit) {
  CGLMenu menu;
  Fill(menu, {"Zoom", "Pan", "Level"});
  menu.Open(CPoint(300, 200), 0);  // places the lines where the test points
  const CPoint third = LineCentre(menu, 2);
  qor::ui::InjectMouseMove(third);
  qor::ui::InjectMouseButton(third, qor::ui::MouseButton::Left, true);
  UINT nFlags = 0;
  EXPECT_EQ(menu.Show(nFlags, 300, 200), 2);
  EXPECT_EQ(nFlags & MK_LBUTTON, UINT(MK_LBUTTON));
  EXPECT_FALSE(menu.IsWindowVisible());
  EXPECT_EQ(::GetCapture(), nullptr);
  Pump();

  ::PostQuitMessage(3);
  EXPECT_EQ(menu.Show(nFlags, -1, -1), -1);
  EXPECT_EQ(::GetCapture(), nullptr);
  MSG msg{};
  ASSERT_TRUE(::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(3));
}

// A selected line is drawn in the highlight colours with its bitmap
// inverted; the others in the menu colours. The menu draws itself, as its
// creation parent (the main window) leaves the drawing to it.
TEST_F(GLMenuTest, LinesAreDrawnInTheMenuAndHighlightColours) {
  CGLMenu menu;
  Fill(menu, {"Zoom", "Pan"});
  CDC screen;
  screen.Attach(::GetDC(nullptr));
  auto* pBitmap = new CGLBitmap;
  pBitmap->Attach();
  pBitmap->Create(&screen, CRect(0, 0, 8, 8), 24, 0);
  pBitmap->DrawBar(&screen, CRect(0, 0, 8, 8), RGB(200, 0, 0));
  ::ReleaseDC(nullptr, screen.Detach());
  menu.SetItemBitmap(pBitmap, 0);
  menu.SetItemBitmap(pBitmap, 1);
  pBitmap->Release();
  menu.Open(CPoint(300, 200), 0);
  menu.SetCurSel(1);
  menu.UpdateWindow();

  const qor::display::Image image = qor::ui::CaptureWindow(menu.m_hWnd);
  CRect window, first, second;
  menu.GetWindowRect(&window);
  menu.GetItemRect(0, &first);
  menu.GetItemRect(1, &second);
  menu.ClientToScreen(&first);
  menu.ClientToScreen(&second);
  first.OffsetRect(-window.left, -window.top);
  second.OffsetRect(-window.left, -window.top);
  const int nSquare = first.Height();
  EXPECT_EQ(PixelAt(image, first.left + 1, first.top + 1), RGB(200, 0, 0));
  EXPECT_EQ(PixelAt(image, first.right - 2, first.bottom - 2), ::GetSysColor(COLOR_MENU));
  const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(PixelAt(image, second.left + nSquare / 2, second.top + nSquare / 2),
            RGB(GetRValue(highlight) ^ 200, GetGValue(highlight), GetBValue(highlight)));
  EXPECT_EQ(PixelAt(image, second.right - 2, second.bottom - 2), highlight);
}
