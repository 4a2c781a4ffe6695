// The panel-grid picker, driven by injected mouse and keys while its modal
// loop runs: the sweep and its text, cancelling in its several ways, the
// place above a low anchor, and the outline of the caller's layout.
#include "LayoutPickerDlg.h"
#include "QmViewerResources.h"

#include "GLConfig.h"
#include "kernel/MessageBox.h"
#include "ui/Headless.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qor::ui::MouseButton;

constexpr COLORREF kDark = RGB(0x20, 0x40, 0x80), kLight = RGB(0xE0, 0xC0, 0xA0), kBack = RGB(0, 0, 0x60);

class ColourConfig : public CGLConfig {
 public:
  ColourConfig() {
    m_clrToolDark = kDark;
    m_clrToolLight = kLight;
    m_clrToolBkgrnd = kBack;
  }
};

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // As the modal loop does: the dialog sees its keys first.
    if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// Runs the test's step once the modal picker is up.
class Picker : public CLayoutPickerDlg {
 public:
  std::function<void(Picker&)> step;
  std::vector<std::string> texts;  // the text after each recorded step

  CString Text() const {
    CString s;
    if (m_pText) m_pText->GetWindowText(s);
    return s;
  }
  // The screen point in the middle of the cell (1-based).
  CPoint CellCentre(int column, int row) {
    CPoint p(m_cxGap + (column - 1) * (m_cxGap + m_cxCell) + m_cxCell / 2,
             m_cyGap + (row - 1) * (m_cyGap + m_cyCell) + m_cyCell / 2);
    ClientToScreen(&p);
    return p;
  }
  void Key(UINT vk) {
    qor::ui::InjectKey(vk, true);
    qor::ui::InjectKey(vk, false);
    Pump();
    texts.push_back(std::string(Text()));
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) PostMessage(WM_APP + 3);
    if (message == WM_APP + 3) {
      if (step) step(*this);
      return 0;
    }
    return CLayoutPickerDlg::WindowProc(message, wParam, lParam);
  }
};

class ToolWindowPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QmViewerResourceHandle();
    m_pPrevious = CGLConfig::Set(&m_config);
  }
  void TearDown() override { CGLConfig::Set(m_pPrevious); }
  ColourConfig m_config;
  CGLConfig* m_pPrevious = nullptr;
  // Answers every box, also one another test posted to this thread earlier.
  qor::kernel::MessageBoxScript m_boxes;
};

TEST_F(ToolWindowPickerTest, SweepToTheLastCellPicksTheWholeGrid) {
  Picker picker;
  picker.m_nMaxCols = 5;
  picker.m_nMaxRows = 5;
  picker.m_rcAnchor = CRect(100, 100, 150, 130);
  CString during;
  picker.step = [&](Picker& p) {
    EXPECT_EQ(p.m_hWnd, ::GetCapture());
    for (int i = 1; i <= 5; i++) qor::ui::InjectMouseMove(p.CellCentre(i, i));
    Pump();
    during = p.Text();
    qor::ui::InjectMouseButton(p.CellCentre(5, 5), MouseButton::Left, true);
    qor::ui::InjectMouseButton(p.CellCentre(5, 5), MouseButton::Left, false);
  };
  EXPECT_EQ(IDOK, picker.DoModal());
  EXPECT_STREQ("5 x 5 Panels", during);
  EXPECT_EQ(5, picker.m_nCols);
  EXPECT_EQ(5, picker.m_nRows);
}

TEST_F(ToolWindowPickerTest, WaysOfCancelling) {
  struct Case {
    const char* name;
    std::function<void(Picker&)> act;
  };
  const Case cases[] = {
      {"release outside after moving out",
       [](Picker& p) {
         qor::ui::InjectMouseMove(p.CellCentre(2, 2));
         const CPoint outside = p.CellCentre(2, 2) + CSize(400, 300);
         qor::ui::InjectMouseMove(outside);
         Pump();
         EXPECT_STREQ("Cancel", p.Text());
         qor::ui::InjectMouseButton(outside, MouseButton::Left, true);
         qor::ui::InjectMouseButton(outside, MouseButton::Left, false);
       }},
      {"escape", [](Picker& p) {
         qor::ui::InjectMouseMove(p.CellCentre(2, 1));
         p.Key(VK_ESCAPE);
       }},
      {"enter with nothing picked", [](Picker& p) { p.Key(VK_RETURN); }},
      {"alt", [](Picker& p) {
         qor::ui::InjectMouseMove(p.CellCentre(2, 2));
         p.Key(VK_MENU);
       }},
      {"a message box takes the capture", [](Picker& p) {
         qor::ui::InjectMouseMove(p.CellCentre(2, 2));
         Pump();
         ::MessageBox(p.m_hWnd, "interrupt", "box", MB_OK);  // the fixture's script answers
       }},
      {"another window takes the capture", [](Picker& p) {
         qor::ui::InjectMouseMove(p.CellCentre(2, 2));
         Pump();
         CWnd other;
         ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
         other.SetCapture();
         ::ReleaseCapture();
         other.DestroyWindow();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picker picker;
    picker.m_nMaxCols = 4;
    picker.m_nMaxRows = 4;
    picker.step = c.act;
    EXPECT_EQ(IDCANCEL, picker.DoModal());
    EXPECT_EQ(nullptr, ::GetCapture());
  }
}

TEST_F(ToolWindowPickerTest, ArrowKeysGrowAndShrinkThePick) {
  Picker picker;
  picker.m_nMaxCols = 3;
  picker.m_nMaxRows = 2;
  picker.step = [](Picker& p) {
    p.Key(VK_RIGHT);  // 0 x 0 -> 1 x 1
    p.Key(VK_LEFT);   // 0 x 1
    p.Key(VK_DOWN);   // 1 x 2
    p.Key(VK_DOWN);   // rows stay at the maximum 2
    p.Key(VK_RIGHT);  // 2 x 2
    p.Key(VK_RIGHT);  // 3 x 2
    p.Key(VK_RIGHT);  // columns stay at 3
    p.Key('A');       // swallowed
    p.Key(VK_UP);     // 3 x 1
    p.Key(VK_RETURN);
  };
  EXPECT_EQ(IDOK, picker.DoModal());
  const std::vector<std::string> expected = {"1 x 1 Panels", "Cancel",       "1 x 2 Panels", "1 x 2 Panels",
                                             "2 x 2 Panels", "3 x 2 Panels", "3 x 2 Panels", "3 x 2 Panels",
                                             "3 x 1 Panels"};
  picker.texts.pop_back();  // after Enter the window is gone
  EXPECT_EQ(expected, picker.texts);
  EXPECT_EQ(3, picker.m_nCols);
  EXPECT_EQ(1, picker.m_nRows);
}

TEST_F(ToolWindowPickerTest, OpensUnderItsAnchorOrAboveALowOne) {
  const int cyFull = ::GetSystemMetrics(SM_CYFULLSCREEN);
  struct Case {
    CRect anchor;
    bool bAbove;
  };
  const Case cases[] = {{CRect(40, 100, 90, 130), false}, {CRect(40, cyFull - 60, 90, cyFull - 20), true}};
  for (const auto& c : cases) {
    Picker picker;
    picker.m_rcAnchor = c.anchor;
    CRect shown;
    picker.step = [&](Picker& p) {
      p.GetWindowRect(&shown);
      p.Key(VK_ESCAPE);
    };
    picker.DoModal();
    EXPECT_EQ(c.anchor.left, shown.left);
    if (c.bAbove) EXPECT_EQ(c.anchor.top, shown.bottom);
    else EXPECT_EQ(c.anchor.bottom, shown.top);
    // Three cells of 25 and four gaps of 1 wide, plus the frame.
    EXPECT_EQ(3 * 26 + 1 + 2 * ::GetSystemMetrics(SM_CXDLGFRAME), shown.Width());
  }
}

TEST_F(ToolWindowPickerTest, OutlinesTheCurrentLayoutInTheMixedColour) {
  Picker picker;
  picker.m_nMaxCols = 4;
  picker.m_nMaxRows = 4;
  picker.m_nCurCols = 2;
  picker.m_nCurRows = 3;
  qor::display::Image image;
  CPoint origin;
  picker.step = [&](Picker& p) {
    p.UpdateWindow();
    image = qor::ui::CaptureWindow(p.m_hWnd);
    CRect window, client;
    p.GetWindowRect(&window);
    p.GetClientRect(&client);
    p.ClientToScreen(&client);
    origin = client.TopLeft() - CSize(window.left, window.top);
    p.Key(VK_ESCAPE);
  };
  picker.DoModal();
  ASSERT_GT(image.width, 0);
  auto rgb = [&](int x, int y) {
    const uint32_t v = image.At(origin.x + x, origin.y + y);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  };
  const COLORREF mixed = COLORREF((DWORD(kDark) + DWORD(kLight)) >> 1);
  // The right edge of the 2 x 3 outline, in the gap after the second column,
  // and its bottom edge after the third row.
  const int xEdge = 1 + 2 * 26, yEdge = 1 + 3 * 26;
  EXPECT_EQ(mixed, rgb(xEdge, 10));
  EXPECT_EQ(mixed, rgb(10, yEdge));
  // A cell outside it keeps its fill; a cell's border is dark.
  EXPECT_EQ(RGB(0x60, 0x60, 0x60), rgb(1 + 3 * 26 + 12, 12));
  EXPECT_EQ(kDark, rgb(1 + 3 * 26, 1 + 3 * 26 + 12));
}

}  // namespace
