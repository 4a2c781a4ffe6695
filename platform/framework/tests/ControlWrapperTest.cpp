/*
 * Creates list, menu, tool tip, file dialog and check list wrappers, changes them through their
 * methods and reads the state back. The fixture gives each test its own visible popup, from which
 * the controls and dialogs hang. Answers for a modal file dialog are scripted before it opens,
 * while mouse clicks are injected and then pumped by the test itself. The check list sits inside a
 * small dialog, so its notifications pass through a message map and are recorded there.
 */
#include "framework/Afx.h"

#include "ui/Headless.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ControlWrapperTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use m_parent
  // without checking it.
  void SetUp() override {
    ASSERT_TRUE(m_parent.CreateEx(0, nullptr, "parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
  }
  CWnd m_parent;
};

}  // namespace

TEST_F(ControlWrapperTest, ListCtrlTextDataAndColumnsRoundTrip) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &m_parent, 10));
  EXPECT_EQ(list.InsertColumn(0, "Name", LVCFMT_LEFT, 120), 0);
  // The last argument ties the column to subitem 1, the one that SetItemText and GetItemText
  // address below.
  EXPECT_EQ(list.InsertColumn(1, "Date", LVCFMT_RIGHT, 80, 1), 1);
  EXPECT_EQ(list.GetColumnWidth(0), 120);
  LVCOLUMN column{};
  // The mask selects what GetColumn fills in; without LVCF_FMT, fmt would stay zero.
  column.mask = LVCF_FMT;
  ASSERT_TRUE(list.GetColumn(1, &column));
  EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);

  EXPECT_EQ(list.InsertItem(0, "first"), 0);
  EXPECT_EQ(list.InsertItem(1, "second"), 1);
  // A text longer than the first buffer the wrapper tries.
  const std::string longText(700, 'x');
  ASSERT_TRUE(list.SetItemText(1, 1, longText.c_str()));
  EXPECT_EQ(list.GetItemText(1, 1), longText.c_str());
  EXPECT_EQ(list.GetItemText(0, 0), "first");
  // Only item 1 was given a text for the second column, so item 0 reads back empty there.
  EXPECT_EQ(list.GetItemText(0, 1), "");

  ASSERT_TRUE(list.SetItemData(1, 0xBEEF));
  EXPECT_EQ(list.GetItemData(1), DWORD_PTR(0xBEEF));
  EXPECT_EQ(list.GetItemData(5), DWORD_PTR(0));  // no such item

  EXPECT_GT(list.GetStringWidth("Procedure types"), list.GetStringWidth("Date"));
  EXPECT_EQ(list.GetStringWidth(""), 0);

  // The second LVIS_SELECTED is the mask: that bit alone changes, and the focus state is left as
  // it was.
  ASSERT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  // Starting at -1 puts the search in front of item 0, so the first item is considered too.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
}

TEST_F(ControlWrapperTest, TemporaryMenusWrapWithoutOwning) {
  CMenu popup;
  ASSERT_TRUE(popup.CreatePopupMenu());
  ASSERT_TRUE(popup.AppendMenu(MF_STRING, 40, "&Open"));
  CMenu sub;
  ASSERT_TRUE(sub.CreatePopupMenu());
  ASSERT_TRUE(sub.AppendMenu(MF_STRING, 41, "Recent"));
  // Detach gives the handle up to the popup, which destroys it along with itself. If sub kept it,
  // its destructor would destroy the menu a second time.
  ASSERT_TRUE(popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), "More"));

  CString text;
  // The result is the length of the text with its ampersand: "&Open" gives 5. An unknown id gives
  // 0 and also empties the string.
  EXPECT_EQ(popup.GetMenuString(40, text, MF_BYCOMMAND), 5);
  EXPECT_EQ(text, "&Open");
  EXPECT_EQ(popup.GetMenuString(99, text, MF_BYCOMMAND), 0);
  EXPECT_EQ(text, "");

  CMenu* more = popup.GetSubMenu(1);
  ASSERT_NE(more, nullptr);
  // While the temporary wrapper exists, looking up its handle returns the same object.
  EXPECT_EQ(more, CMenu::FromHandle(more->m_hMenu));
  EXPECT_EQ(more->GetMenuItemID(0), 41u);
  // Copied now because the cleanup below deletes the object that more points to; after it only the
  // handle may be used.
  const HMENU handle = more->m_hMenu;
  // Idle time frees the wrapper, not the menu.
  qor::framework::DeleteTemporaryObjects();
  EXPECT_TRUE(IsMenu(handle));
  EXPECT_EQ(CMenu::FromHandle(handle)->GetMenuItemCount(), 1u);

  // Kept aside so that the handle can still be tested after DestroyMenu.
  const HMENU owned = popup.m_hMenu;
  popup.DestroyMenu();
  EXPECT_FALSE(IsMenu(owned));
  qor::framework::DeleteTemporaryObjects();
}

TEST_F(ControlWrapperTest, ToolTipToolsCarryTheirTexts) {
  CToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&m_parent));
  CWnd child;
  ASSERT_TRUE(child.Create(nullptr, "child", WS_VISIBLE, CRect(10, 10, 60, 40), &m_parent, 12));
  // A tool is known by its window together with its id. With a rectangle it covers a part of that
  // window, without one the whole window.
  ASSERT_TRUE(tip.AddTool(&m_parent, "Whole strip", CRect(0, 0, 100, 20), 1));
  ASSERT_TRUE(tip.AddTool(&child, "The child"));
  EXPECT_EQ(tip.GetToolCount(), 2);
  CString text;
  tip.GetText(text, &m_parent, 1);
  EXPECT_EQ(text, "Whole strip");
  tip.UpdateTipText("Changed", &child);
  tip.GetText(text, &child);
  EXPECT_EQ(text, "Changed");
  tip.DelTool(&m_parent, 1);
  EXPECT_EQ(tip.GetToolCount(), 1);
}

TEST_F(ControlWrapperTest, FileDialogPassesItsRequestAndSplitsTheAnswer) {
  // The answers are used up in order: the first DoModal gets the path, the second the cancel.
  qor::controls::FileDialogScript script;
  script.Choose("/discs/study/Report.Final.pdf");
  script.Cancel();
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Reports|*.pdf|All|*.*||",
                     &m_parent);
  dialog.m_ofn.lpstrTitle = "Destination Directory";
  dialog.m_ofn.lpstrInitialDir = "/discs";
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), "/discs/study/Report.Final.pdf");
  EXPECT_EQ(dialog.GetFileName(), "Report.Final.pdf");
  // Title and extension part at the last dot, so "Report.Final.pdf" gives "Report.Final" and
  // "pdf".
  EXPECT_EQ(dialog.GetFileTitle(), "Report.Final");
  EXPECT_EQ(dialog.GetFileExt(), "pdf");

  CFileDialog lone(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "*.*", &m_parent);
  EXPECT_EQ(lone.DoModal(), IDCANCEL);
  EXPECT_EQ(lone.GetPathName(), "");

  const auto shown = script.Shown();
  // A cancelled dialog is recorded as well, hence two entries.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Destination Directory");
  EXPECT_EQ(shown[0].initialFolder, "/discs");
  EXPECT_EQ(shown[0].owner, m_parent.m_hWnd);
  EXPECT_EQ(shown[0].filters, (std::vector<std::string>{"Reports", "*.pdf", "All", "*.*"}));
  // A filter without a bar has no separate description, so the pattern serves as both.
  EXPECT_EQ(shown[1].filters, (std::vector<std::string>{"*.*", "*.*"}));
}

namespace {

constexpr int kCheckList = 300;

class CCheckListDialog : public CDialog {
 public:
  CCheckListBox m_list;
  std::vector<int> m_changes;  // the check of the caret item at each notification

  // Attaches m_list to the list box made from the template, so it exists as a control only once
  // the dialog has been initialised.
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kCheckList, m_list); }
  void OnCheckChange() { m_changes.push_back(m_list.GetCheck(m_list.GetCaretIndex())); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCheckListDialog, CDialog)
ON_CONTROL(CLBN_CHKCHANGE, kCheckList, OnCheckChange)
END_MESSAGE_MAP()

}  // namespace

TEST_F(ControlWrapperTest, CheckListBoxKeepsChecksWithTheirItemsAndTogglesByMouseAndSpace) {
  qor::framework::DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  t.cx = 150;
  t.cy = 100;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  // LBS_SORT makes later insertions move earlier items, which the test relies on; LBS_NOTIFY lets
  // changes reach the dialog.
  t.items = {{"ListBox", kCheckList, "", 5, 5, 100, 80,
              WS_VISIBLE | WS_TABSTOP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_SORT | LBS_NOTIFY}};
  CCheckListDialog dialog;
  ASSERT_TRUE(dialog.CreateIndirect(t, &m_parent));
  ASSERT_NE(dialog.m_list.m_hWnd, nullptr);
  CCheckListBox& list = dialog.m_list;
  list.SetCheckStyle(BS_AUTOCHECKBOX);

  // "b" lands at 0, then "a" sorts in front and takes 0, pushing "b" to 1. "0" sorts before both
  // letters, so "b" ends at 2.
  EXPECT_EQ(list.AddString("b"), 0);
  EXPECT_EQ(list.AddString("a"), 0);
  list.SetCheck(1, 1);  // "b"
  list.SetItemData(1, 77);
  EXPECT_EQ(list.AddString("0"), 0);
  EXPECT_EQ(list.GetCheck(2), 1);  // "b" moved, its check with it
  EXPECT_EQ(list.GetItemData(2), DWORD_PTR(77));
  EXPECT_EQ(list.GetCheck(0), 0);
  EXPECT_EQ(list.GetCheck(9), LB_ERR);

  // A click on the box of "a" checks it and tells the dialog; a click on its text does not.
  RECT item{};
  ASSERT_NE(list.GetItemRect(1, &item), LB_ERR);
  // Five pixels from the left edge falls on the check box, sixty on the text beside it.
  POINT box{item.left + 5, (item.top + item.bottom) / 2}, label{item.left + 60, box.y};
  list.ClientToScreen(&box);
  list.ClientToScreen(&label);
  // Injected input only waits in the queue, so the loop dispatches until it is empty; otherwise
  // the checks below would read the old state.
  auto click = [](POINT at) {
    qor::ui::InjectMouseButton(at, qor::ui::MouseButton::Left, true, 1000);
    qor::ui::InjectMouseButton(at, qor::ui::MouseButton::Left, false, 1010);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  };
  click(box);
  EXPECT_EQ(list.GetCheck(1), 1);
  click(label);
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(dialog.m_changes, std::vector<int>{1});

  // The space bar toggles the caret item; a disabled item keeps its check.
  list.SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(list.GetCheck(1), 0);
  list.Enable(1, FALSE);
  list.SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(list.GetCheck(1), 0);
  EXPECT_EQ(dialog.m_changes, (std::vector<int>{1, 0}));

  // The program's own checks only with BS_CHECKBOX.
  list.Enable(1, TRUE);
  list.SetCheckStyle(BS_CHECKBOX);
  list.SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(list.GetCheck(1), 0);

  // Deleting an item takes its check away; the rest keep theirs.
  EXPECT_EQ(list.DeleteString(0), 2);
  EXPECT_EQ(list.GetCheck(1), 1);  // "b"
  list.ResetContent();
  EXPECT_EQ(list.GetCheck(0), LB_ERR);

  // Drawn by the object: the box frame of a new item is black on white.
  list.AddString("x");
  // Painting is forced here, because the capture below must already contain the new item.
  list.UpdateWindow();
  dialog.UpdateWindow();
  ASSERT_NE(list.GetItemRect(0, &item), LB_ERR);
  POINT frameAt{item.left + 2, (item.top + item.bottom) / 2};
  list.ClientToScreen(&frameAt);
  RECT window{};
  dialog.GetWindowRect(&window);
  const qor::display::Image image = qor::ui::CaptureWindow(dialog.m_hWnd);
  ASSERT_GT(image.width, 0);
  // The capture starts at the window's corner, so screen points are shifted by it. Three pixels
  // further right lies inside the frame. The mask drops the top byte of the pixel.
  EXPECT_EQ(image.At(frameAt.x - window.left, frameAt.y - window.top) & 0xFFFFFF, 0u);
  EXPECT_EQ(image.At(frameAt.x - window.left + 3, frameAt.y - window.top) & 0xFFFFFF, 0xFFFFFFu);
}
