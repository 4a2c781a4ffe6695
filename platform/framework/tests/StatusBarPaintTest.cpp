// The status bar's pixels after its text changes once the frame is laid out.
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/FrameWnd.h"
#include "framework/StatusBar.h"
#include "framework/ToolBar.h"

#include "ui/Headless.h"
#include "ui/System.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT kButton = 601, kIndicator = 602;

void PumpAll() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

HINSTANCE PaintResources() {
  static HINSTANCE module = [] {
    qor::framework::ModuleResources res;
    res.strings[kIndicator] = "NUM";
    qor::framework::ResourceImage strip;
    strip.width = 16;
    strip.height = 15;
    strip.pixels.assign(16 * 15, 0xFF808080u);
    res.bitmaps[700] = strip;
    res.toolbars[700] = {16, 15, {kButton}};
    return qor::framework::RegisterModuleResources("StatusBarPaintTest", std::move(res));
  }();
  return module;
}

// A frame with a toolbar, a status bar of a separator and one indicator,
// and a report-mode list view as its pane.
class CListFrame : public CFrameWnd {
 public:
  CListFrame() { m_bAutoDelete = FALSE; }
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;
  CListCtrl m_wndList;

  // Laid out while hidden and shown afterwards, as a program's main frame
  // is, or laid out while shown.
  BOOL Build(bool showAfterLayout) {
    PaintResources();
    if (!Create(nullptr, "List", WS_OVERLAPPEDWINDOW | (showAfterLayout ? 0 : WS_VISIBLE), CRect(60, 60, 560, 420)))
      return FALSE;
    if (!m_wndToolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) || !m_wndToolBar.LoadToolBar(700))
      return FALSE;
    static const UINT indicators[] = {ID_SEPARATOR, kIndicator};
    if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 2)) return FALSE;
    if (!m_wndList.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 1, 1), this, AFX_IDW_PANE_FIRST))
      return FALSE;
    RecalcLayout();
    if (showAfterLayout) ShowWindow(SW_SHOW);
    return TRUE;
  }
};

// How many pixels of the window's area have the colour.
int CountColour(HWND hwnd, COLORREF colour) {
  const qor::display::Image image = qor::ui::CaptureWindow(hwnd);
  const uint32_t want = uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
  int n = 0;
  for (uint32_t p : image.pixels) n += (p & 0xFFFFFFu) == want;
  return n;
}

// How many pixels of the window's area are dark, as text is (smoothed text
// has few pixels of the exact text colour).
int CountDark(HWND hwnd) {
  const qor::display::Image image = qor::ui::CaptureWindow(hwnd);
  int n = 0;
  for (uint32_t p : image.pixels) n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 96;
  return n;
}

}  // namespace

// The text of a pane set after the frame is laid out: the bar is painted in
// the button face colour with its text, not left white (its parent, which
// does not clip its children, painted over it after the text change had
// painted it on its own).
TEST(StatusBarPaint, PaneTextSetAfterLayoutIsPainted) {
  for (bool showAfterLayout : {true, false}) {
    SCOPED_TRACE(showAfterLayout ? "shown after layout" : "shown at creation");
    CListFrame frame;
    ASSERT_TRUE(frame.Build(showAfterLayout));
    if (!showAfterLayout) PumpAll();
    frame.m_wndStatusBar.SetPaneText(0, "Reading the disc");
    PumpAll();
    CRect bar;
    frame.m_wndStatusBar.GetWindowRect(&bar);
    ASSERT_GT(bar.Width() * bar.Height(), 0);
    const int area = bar.Width() * bar.Height();
    EXPECT_GT(CountColour(frame.m_wndStatusBar.m_hWnd, GetSysColor(COLOR_BTNFACE)), area / 2);
    EXPECT_LT(CountColour(frame.m_wndStatusBar.m_hWnd, RGB(255, 255, 255)), area / 10);
    const int withText = CountDark(frame.m_wndStatusBar.m_hWnd);

    // A later change of the text alone is painted as well: the old text
    // goes, the indicator's stays.
    frame.m_wndStatusBar.SetPaneText(0, "");
    PumpAll();
    const int without = CountDark(frame.m_wndStatusBar.m_hWnd);
    EXPECT_GT(without, 0) << "the indicator's text";
    EXPECT_GT(withText, without + 60) << "the pane's text was drawn and is gone";
    frame.DestroyWindow();
  }
}
