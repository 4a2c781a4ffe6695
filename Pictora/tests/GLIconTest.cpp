#include "GLBitmap.h"
#include "GLControlTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLMenu.h"
#include "GLRegion.h"
#include "GLTestSupport.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using controltest::Pump;
using displaytest::PixelAt;
using displaytest::TopWindow;

namespace {

constexpr COLORREF kGrey = RGB(80, 80, 80);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A 24-bit bitmap of one grey.
CGLBitmap* GreyBitmap(int cx, int cy) {
  auto* pBitmap = new CGLBitmap;
  pBitmap->Attach();
  HDC hScreen = ::GetDC(nullptr);
  pBitmap->Create(CDC::FromHandle(hScreen), CRect(0, 0, cx, cy), 24, 0);
  ::ReleaseDC(nullptr, hScreen);
  pBitmap->FillChar(80);
  return pBitmap;
}

// A drop target of its own class: answers WM_DRAGREGION with s_nMode and
// WM_DROPREGION with 7, and records the regions it was handed.
struct DropTarget {
  static inline int s_nMode = 2;
  static inline std::vector<std::pair<UINT, LPARAM>> s_calls;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DRAGREGION || msg == WM_DROPREGION || msg == WM_PULLREGION) {
      s_calls.emplace_back(msg, msg == WM_PULLREGION ? LPARAM(wParam) : lParam);
      return msg == WM_DRAGREGION ? s_nMode : 7;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  explicit DropTarget(CRect rect) {
    s_calls.clear();
    m_wnd.m_hWnd = controltest::CreateClassWindow("IconDropTarget", &Proc, rect);
    CGLGlobal::Get()->RegisterDropTarget(&m_wnd);
  }
  ~DropTarget() {
    CGLGlobal::Get()->RemoveDropTarget(&m_wnd);
    if (::IsWindow(m_wnd.m_hWnd)) ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  CWnd m_wnd;
};

class GLIconTest : public ::testing::Test {
 protected:
  drawtest::TestConfig m_config;
  controltest::ScopedClock m_clock;
  gltest::TestApp m_app;
};

}  // namespace

// What an icon paints: its bitmap, the caption at the bottom centre, a "+"
// or an "X" for the draw mode, the image moved by the shift while pressed,
// and the desktop colour without a bitmap.
TEST_F(GLIconTest, PaintsBitmapCaptionAndDropMark) {
  TopWindow top(0, 0, 300, 200);
  struct Case {
    const char* pszCaption;
    int nMode;
    bool bPressed;
    std::vector<CPoint> white;  // pixels of the 40x40 icon that are white
    std::vector<CPoint> grey;   // and those that show the bitmap
  };
  const Case cases[] = {
      {"", 0, false, {}, {CPoint(0, 0), CPoint(20, 20), CPoint(20, 38), CPoint(39, 39)}},
      {"", 2, false, {CPoint(20, 0), CPoint(20, 39), CPoint(0, 20), CPoint(39, 20)}, {CPoint(5, 5), CPoint(35, 35)}},
      {"", 0x12, false, {CPoint(20, 0), CPoint(0, 20)}, {CPoint(5, 5)}},
      {"", 3, false, {CPoint(0, 0), CPoint(39, 39), CPoint(39, 0), CPoint(0, 39), CPoint(20, 20)}, {CPoint(20, 2)}},
      {"", 1, false, {}, {CPoint(20, 20), CPoint(0, 0)}},
      {"", 0, true, {}, {CPoint(2, 2), CPoint(39, 39)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nMode) + (c.bPressed ? " pressed" : ""));
    CGLBitmap* pBitmap = GreyBitmap(40, 40);
    CGLIcon icon;
    ASSERT_TRUE(icon.CreateIcon(pBitmap, c.pszCaption, &top));
    pBitmap->Release();
    icon.SetDrawMode(c.nMode);
    if (c.bPressed) icon.SetState(TRUE);
    icon.UpdateWindow();
    const qor::display::Image image = qor::ui::CaptureWindow(icon.m_hWnd);
    ASSERT_EQ(image.width, 40);
    for (CPoint p : c.white) EXPECT_EQ(PixelAt(image, p.x, p.y), kWhite) << displaytest::Str(p);
    for (CPoint p : c.grey) EXPECT_EQ(PixelAt(image, p.x, p.y), kGrey) << displaytest::Str(p);
    if (c.bPressed) { EXPECT_EQ(PixelAt(image, 0, 0), ::GetSysColor(COLOR_BTNFACE)); }
  }
}

TEST_F(GLIconTest, CaptionIsCentredAtTheBottomOrStartsAtTheLeftEdge) {
  TopWindow top(0, 0, 300, 200);
  for (const char* pszCaption : {"ab", "a caption far wider than the icon"}) {
    SCOPED_TRACE(pszCaption);
    CGLBitmap* pBitmap = GreyBitmap(60, 40);
    CGLIcon icon;
    ASSERT_TRUE(icon.CreateIcon(pBitmap, pszCaption, &top));
    pBitmap->Release();
    icon.UpdateWindow();
    const qor::display::Image image = qor::ui::CaptureWindow(icon.m_hWnd);
    int nLeft = 60, nRight = -1, nTop = 40;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 60; x++)
        if (GetRValue(PixelAt(image, x, y)) > 160) {  // text is smoothed: any light pixel
          nLeft = std::min(nLeft, x);
          nRight = std::max(nRight, x);
          nTop = std::min(nTop, y);
        }
    ASSERT_GE(nRight, 0) << "no caption drawn";
    EXPECT_GT(nTop, 20);  // in the lower half
    if (std::string(pszCaption) == "ab") {
      EXPECT_LE(std::abs((nLeft + nRight) - 59), 4);
    } else {
      EXPECT_LE(nLeft, 1);
    }
  }
}

TEST_F(GLIconTest, WithoutBitmapTheDesktopColourIsPainted) {
  TopWindow top(0, 0, 300, 200);
  CGLIcon icon;
  ASSERT_TRUE(icon.CreateIcon(nullptr, "x", &top));
  icon.MoveWindow(10, 10, 30, 30);
  icon.UpdateWindow();
  const qor::display::Image image = qor::ui::CaptureWindow(icon.m_hWnd);
  ASSERT_EQ(image.width, 30);
  EXPECT_EQ(PixelAt(image, 15, 15), ::GetSysColor(COLOR_DESKTOP));
}

// A floating icon dragged over a drop target shows what the target answers,
// follows the cursor and drops its region there; released over no target it
// drops on the main window; a target destroyed meanwhile is passed over.
TEST_F(GLIconTest, ADraggedIconAsksTheTargetAndDropsThere) {
  DropTarget target(CRect(500, 100, 700, 300));
  auto* pRegion = new CGLRegion;
  pRegion->Attach();
  CGLBitmap* pBitmap = GreyBitmap(40, 40);
  CGLIcon icon(pBitmap);
  pBitmap->Release();
  icon.SetRegion(pRegion);
  ASSERT_TRUE(icon.CreateIcon(nullptr, "", nullptr));
  EXPECT_TRUE(icon.GetExStyle() & WS_EX_TOPMOST);
  EXPECT_EQ(pRegion->GetRefCount(), 2);

  const CPoint start(600, 200), next(620, 210);
  qor::ui::InjectMouseMove(start);
  icon.StartDrag(nullptr, start);
  qor::ui::InjectMouseButton(start, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseMove(next);
  EXPECT_EQ(icon.Drag(-1), 1);
  EXPECT_EQ(icon.GetDrawMode(), 2);
  Pump();  // the step may end on a move the window system made up
  CRect window;
  icon.GetWindowRect(&window);
  EXPECT_GEOM(window.CenterPoint(), next);  // followed the cursor
  const qor::display::Image image = qor::ui::CaptureWindow(icon.m_hWnd);
  EXPECT_EQ(PixelAt(image, 20, 2), kWhite);  // the "+"

  DropTarget::s_nMode = 3;
  qor::ui::InjectMouseMove(start);
  EXPECT_EQ(icon.Drag(-1), 1);
  EXPECT_EQ(icon.GetDrawMode(), 3);
  DropTarget::s_nMode = 2;

  qor::ui::InjectMouseButton(start, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(icon.Drag(-1), 0);  // the drag is over
  EXPECT_EQ(icon.GetDragResult(), 7);
  EXPECT_EQ(icon.GetDragTarget(), &target.m_wnd);
  EXPECT_EQ(::GetCapture(), nullptr);
  const std::vector<std::pair<UINT, LPARAM>> expected{{WM_DRAGREGION, reinterpret_cast<LPARAM>(pRegion)},
                                                      {WM_DRAGREGION, reinterpret_cast<LPARAM>(pRegion)},
                                                      {WM_DROPREGION, reinterpret_cast<LPARAM>(pRegion)}};
  EXPECT_EQ(DropTarget::s_calls, expected);

  // Again, with the target destroyed during the drag and the release elsewhere.
  gltest::MessageLog::Get().Take();
  icon.StartDrag(nullptr, start);
  qor::ui::InjectMouseButton(start, qor::ui::MouseButton::Left, true);
  ::DestroyWindow(target.m_wnd.m_hWnd);
  qor::ui::InjectMouseMove(CPoint(900, 700));
  EXPECT_EQ(icon.Drag(-1), 1);
  EXPECT_EQ(icon.GetDrawMode(), -1);  // nobody answered
  qor::ui::InjectMouseButton(CPoint(900, 700), qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(icon.GetDragTarget(), m_app.MainWnd());
  bool bDroppedOnMain = false;
  for (const auto& message : gltest::MessageLog::Get().Take())
    if (message.hWnd == m_app.MainWnd()->m_hWnd && message.nMessage == WM_DROPREGION && message.wParam == 1)
      bDroppedOnMain = true;
  EXPECT_TRUE(bDroppedOnMain);
  EXPECT_EQ(::GetCapture(), nullptr);

  icon.DestroyWindow();
  EXPECT_EQ(pRegion->GetRefCount(), 2);  // the icon holds it until it goes
  pRegion->Release();
}

// A quit during a drag ends it, gives the capture up and is posted again.
TEST_F(GLIconTest, AQuitEndsTheDragLoop) {
  CGLBitmap* pBitmap = GreyBitmap(20, 20);
  CGLIcon icon(pBitmap);
  pBitmap->Release();
  ASSERT_TRUE(icon.CreateIcon(nullptr, "", nullptr));
  icon.StartDrag(nullptr, CPoint(300, 300));
  EXPECT_EQ(::GetCapture(), icon.m_hWnd);
  ::PostQuitMessage(4);
  EXPECT_EQ(icon.Drag(-1), 0);
  EXPECT_EQ(::GetCapture(), nullptr);
  MSG msg{};
  ASSERT_TRUE(::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(4));
}

// Leaving a child icon with the left button down asks the parent to pull
// it out; the icon owns its menu.
TEST_F(GLIconTest, AChildIconLeftWithTheButtonDownAsksItsParentToPull) {
  DropTarget parent(CRect(100, 100, 400, 300));
  CGLBitmap* pBitmap = GreyBitmap(40, 40);
  CGLIcon icon;
  ASSERT_TRUE(icon.CreateIcon(pBitmap, "", &parent.m_wnd));
  pBitmap->Release();
  icon.SetMenu(new CGLMenu);
  icon.SetMenu(new CGLMenu);  // the first one is deleted (the sanitizer sees a leak otherwise)

  // Each message is handled before the next goes in: the press captures the mouse.
  for (CPoint p : {CPoint(120, 120), CPoint(125, 125), CPoint(200, 200)}) {
    if (p == CPoint(120, 120)) qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, true);
    else qor::ui::InjectMouseMove(p);  // inside: nothing; outside with the button down: the pull
    Pump();
  }
  ASSERT_EQ(DropTarget::s_calls.size(), 1u);
  EXPECT_EQ(DropTarget::s_calls[0].first, UINT(WM_PULLREGION));
  EXPECT_EQ(DropTarget::s_calls[0].second, reinterpret_cast<LPARAM>(&icon));
  qor::ui::InjectMouseButton(CPoint(200, 200), qor::ui::MouseButton::Left, false);
  Pump();
}
