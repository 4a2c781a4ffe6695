// The zoom window's start mode from the configuration and its mode buttons.
#include "QmViewerResources.h"
#include "QmZoomDlg.h"

#include "FxConfig.h"
#include "GTToolKit.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

namespace {

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

class QmZoomDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { QmViewerResourceHandle(); }
  void TearDown() override { CFxConfig::Get()->DeleteNode("System`Tools`Zoom", -1); }
  // Answers every box, also one another test posted to this thread earlier.
  qor::kernel::MessageBoxScript m_boxes;
};

TEST_F(QmZoomDlgTest, StartsInTheConfiguredModeAndSwitchesByItsButtons) {
  const struct {
    const char* configured;
    int button;
    int mode;
  } cases[] = {{"1", 1006, 0x20000}, {"0", 1005, 0x10000}, {nullptr, 1005, 0x10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured ? c.configured : "none");
    CFxConfig::Get()->DeleteNode("System`Tools`Zoom", -1);
    if (c.configured) CFxConfig::Get()->SetValue("System`Tools`Zoom", "Default", c.configured, TRUE);
    CQmZoomDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr, nullptr, 0));
    Pump();
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(dlg.m_hWnd, c.button));
    EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(dlg.m_hWnd, c.button == 1005 ? 1006 : 1005));
    EXPECT_EQ(c.mode, dlg.GetProcessMode() & 0xFFFF0000);
    EXPECT_TRUE(dlg.m_bApplyAll);
  }
  // The other button takes over and keeps the kit's function.
  CQmZoomDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, nullptr, 0));
  Pump();
  dlg.GetToolKit()->SelectFunc(3);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), 0);
  EXPECT_EQ(0x20003, dlg.GetProcessMode());
  EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(dlg.m_hWnd, 1005));
}

}  // namespace
