// The annotation window's automatic spine labels: the next label in each
// direction, the ends of the list with their beeps, and the direction that
// the first and last labels force.
#include "QmAnnotateDlg.h"
#include "QmViewerResources.h"

#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lets the cases name labels by their text; a label that is not in the table gives -1.
int IndexOf(const char* pszLabel) {
  for (int i = 0; i < CQmAnnotateDlg::LABEL_COUNT; i++)
    if (std::string(CQmAnnotateDlg::s_aLabels[i]) == pszLabel) return i;
  return -1;
}

class QmAnnotateDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { QmViewerResourceHandle(); }
  // The next label, the direction and the apply-to-all flag are static members of the dialog, so
  // they outlive each dialog object. Without this reset a test would start from whatever the one
  // before it left.
  void TearDown() override {
    CQmAnnotateDlg::s_nNextLabel = 0;
    CQmAnnotateDlg::s_bNumberUp = TRUE;
    CQmAnnotateDlg::s_bApplyToAll = FALSE;
  }
};

TEST_F(QmAnnotateDlgTest, NextLabelWalksTheListAndBeepsAtItsEnds) {
  // An empty string in a row is a call made beyond the end, and each such call costs one beep:
  // "L5" going up gives L5, L6 and then two empty labels with two beeps. The T12 and L1 rows cross
  // from one spine region to the next in both directions without a beep.
  const struct {
    const char* start;
    BOOL up;
    std::vector<std::string> labels;
    size_t beeps;
  } cases[] = {
      {"L5", TRUE, {"L5", "L6", "", ""}, 2},
      {"L6", TRUE, {"L6", ""}, 1},
      {"C2", FALSE, {"C2", "C1", ""}, 1},
      {"C1", FALSE, {"C1", ""}, 1},
      {"T12", TRUE, {"T12", "L1"}, 0},
      {"L1", FALSE, {"L1", "T12"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.up ? " up" : " down"));
    qor::kernel::MessageBoxScript script;
    // The statics are the dialog's input, so they are set before it is built. The first NextLabel
    // returns the start label itself, not its neighbour.
    CQmAnnotateDlg::s_nNextLabel = IndexOf(c.start);
    CQmAnnotateDlg::s_bNumberUp = c.up;
    CQmAnnotateDlg dlg;
    EXPECT_EQ(IndexOf(c.start), dlg.ResetLabel());
    std::vector<std::string> labels;
    for (size_t i = 0; i < c.labels.size(); i++) labels.push_back(std::string(dlg.NextLabel()));
    EXPECT_EQ(c.labels, labels);
    EXPECT_EQ(c.beeps, script.Beeps().size());
  }
}

TEST_F(QmAnnotateDlgTest, ChoosingTheFirstOrLastLabelForcesTheDirection) {
  CQmAnnotateDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, nullptr, 0));
  HWND list = ::GetDlgItem(dlg.m_hWnd, 1246);
  const struct {
    const char* label;
    BOOL upBefore;
    BOOL upAfter;
  } cases[] = {{"L6", TRUE, FALSE}, {"C1", FALSE, TRUE}, {"T5", FALSE, FALSE}, {"T5", TRUE, TRUE}};
  // The last label leaves only the way down and the first only the way up; T5 in the middle keeps
  // the direction it had.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the static changes here, not the radio buttons. In the first T5 row button 1244 is
    // still checked from C1, so the check below proves that the handler updates it.
    CQmAnnotateDlg::s_bNumberUp = c.upBefore;
    ::SendMessage(list, CB_SETCURSEL, WPARAM(IndexOf(c.label)), 0);
    // CB_SETCURSEL does not notify the parent window, so the selection change is sent by hand.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1246, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(c.upAfter, CQmAnnotateDlg::s_bNumberUp);
    EXPECT_EQ(IndexOf(c.label), CQmAnnotateDlg::s_nNextLabel);
    EXPECT_EQ(c.upAfter ? BST_CHECKED : BST_UNCHECKED, ::IsDlgButtonChecked(dlg.m_hWnd, 1244));
  }
  // "Down" with the first label chosen is turned back up.
  ::SendMessage(list, CB_SETCURSEL, 0, 0);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1246, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1245, BN_CLICKED), 0);
  EXPECT_TRUE(CQmAnnotateDlg::s_bNumberUp);
}

TEST_F(QmAnnotateDlgTest, ToolMenuCodesChooseTheirTools) {
  CQmAnnotateDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, nullptr, 0));
  const struct {
    int code;
    int tool;
    const char* info;
    bool scaleShown;
  } cases[] = {{0xc0000, 1, "Distance", false}, {0xc0007, 7, "Calibrate", true},     {0xc000c, 12, "Text auto numbering", false},
               {0xc000b, 1, "Distance", false}, {0xc000d, 13, "Point Attenuation", false}};
  // The low part of a code is not always the tool: 0xc0000 and 0xc000b both end as tool 1, and
  // GetProcessMode then reports 0xc0001 for them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    int nCode = c.code;
    EXPECT_TRUE(dlg.InvokeToolKit(nCode, nullptr, nullptr));
    EXPECT_EQ(c.tool, dlg.m_nTool);
    EXPECT_EQ(0xc0000 | c.tool, dlg.GetProcessMode());
    EXPECT_STREQ(c.info, dlg.m_strInfo);
    // IsWindowVisible is also false when a parent is hidden, so the control's own WS_VISIBLE bit
    // counts as shown too.
    EXPECT_EQ(c.scaleShown, ::IsWindowVisible(::GetDlgItem(dlg.m_hWnd, 1052)) != FALSE ||
                                (::GetWindowLong(::GetDlgItem(dlg.m_hWnd, 1052), GWL_STYLE) & WS_VISIBLE) != 0);
    EXPECT_EQ(c.tool == 12, (::GetWindowLong(::GetDlgItem(dlg.m_hWnd, 1246), GWL_STYLE) & WS_VISIBLE) != 0);
  }
}

}  // namespace
