// The link window without a patient's studies: the choice falls back to the
// same study, and the cross-study switch only writes its configuration entry.
#include "QmLinkDlg.h"
#include "QmViewerResources.h"

#include "FxConfig.h"

#include <gtest/gtest.h>

namespace {

class QmLinkDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { QmViewerResourceHandle(); }
  // Removes the entry the switch writes, so its state does not carry over into another test.
  void TearDown() override { CFxConfig::Get()->DeleteNode("System`Link", -1); }
};

TEST_F(QmLinkDlgTest, WithoutTwoStudiesEveryChoiceLinksWithinTheStudy) {
  CQmLinkDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, nullptr, 0));
  // All three codes, with the cross-study flag off and on, must end in the same function, 0xe0002.
  for (int nCode : {0xe0001, 0xe0002, 0xe0000}) {
    for (BOOL bCross : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << std::hex << nCode << " cross " << bCross);
      dlg.m_bCrossStudy = bCross;
      // The call gets a copy, so it cannot change nCode, which the second pass of the inner loop
      // still needs.
      int nInvoked = nCode;
      EXPECT_TRUE(dlg.InvokeToolKit(nInvoked, nullptr, nullptr));
      EXPECT_TRUE(dlg.m_bSameStudy);
      EXPECT_FALSE(dlg.m_bDifferentStudies);
      EXPECT_EQ(0xe0002, dlg.GetProcessMode());  // the link function
      EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(dlg.m_hWnd, 1208));
    }
  }
}

TEST_F(QmLinkDlgTest, CrossStudySwitchWritesItsEntry) {
  CQmLinkDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, nullptr, 0));
  for (BOOL bOn : {TRUE, FALSE}) {
    ::CheckDlgButton(dlg.m_hWnd, 1210, bOn ? BST_CHECKED : BST_UNCHECKED);
    // CheckDlgButton changes the box without notifying the dialog, so the click is sent by hand,
    // after the new state is in place for the handler to read.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1210, BN_CLICKED), 0);
    EXPECT_EQ(bOn ? "1" : "0", std::string(CFxConfig::Get()->GetValue("System`Link", "CrossStudy", "missing")));
    EXPECT_EQ(bOn, dlg.m_bCrossStudy);
  }
}

}  // namespace
