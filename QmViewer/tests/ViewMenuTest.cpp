// The main window's menus under its toolbar buttons (print, send, launch),
// the job lists they lead to, the keys of PreTranslateMessage, and the small
// placement rules of the menus and the job lists.
#include "PrintServerFake.h"
#include "PrintJobsDlg.h"
#include "ShellTestSupport.h"

#include "GLCommand.h"
#include "GLMenu.h"
#include "TbControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shelltest::ShellFrameTest;

class ViewMenuTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    m_config.m_strMonitorInfo = "1280x1024";
    ShellFrameTest::SetUp();
    // Every menu is answered by the test: its items are noted and the
    // chosen one is m_nChoose (an index, -1 for none).
    m_pFrame->m_pfnShowMenu = [this](CGLMenu& menu, int x, int y) {
      m_items.clear();
      for (int i = 0; i < menu.GetCount(); i++) {
        CString strText;
        menu.GetText(i, strText);
        m_items.push_back({std::string(strText.GetString()), menu.GetItemCommand(i)});
      }
      m_shownAt = CPoint(x, y);
      m_nMenus++;
      return m_nChoose;
    };
    m_pFrame->m_pfnOpenInBox = [this](CRect) { m_nInBoxOpens++; };
    m_pFrame->m_pfnOpenFolderFinder = [this](CRect) { m_nFinderOpens++; };
  }
  void TearDown() override {
    CTbControl::SetConfig(nullptr, nullptr);
    ShellFrameTest::TearDown();
  }

  // The screen rectangle of the main bar's button with the command.
  CRect ButtonRect(UINT nID) {
    CTbControl* pBar = CTbControl::GetItem(0);
    CRect rect;
    const int nIndex = pBar ? int(pBar->SendMessage(TB_COMMANDTOINDEX, nID, 0)) : -1;
    if (nIndex < 0 || !pBar->SendMessage(TB_GETITEMRECT, WPARAM(nIndex), reinterpret_cast<LPARAM>(&rect)))
      return CRect();
    pBar->ClientToScreen(&rect);
    return rect;
  }
  // Puts the cursor on the main bar's first button (the In-Box button).
  CRect CursorOnButton() {
    const CRect rect = ButtonRect(32784);
    ::SetCursorPos(rect.CenterPoint().x, rect.CenterPoint().y);
    return rect;
  }
  BOOL Key(UINT nKey) {
    MSG msg{};
    msg.hwnd = m_pFrame->m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = nKey;
    return CWnd::WalkPreTranslateTree(m_pFrame->m_hWnd, &msg);
  }

  struct Item {
    std::string text;
    int nCommand;
  };
  std::vector<Item> m_items;
  CPoint m_shownAt{-1, -1};
  int m_nMenus = 0;
  int m_nChoose = -1;
  int m_nInBoxOpens = 0;
  int m_nFinderOpens = 0;
};

TEST_F(ViewMenuTest, PlacementRulesOfMenusAndJobLists) {
  const CRect monitor(1280, 0, 2560, 1024);
  // The menu's left edge: kept inside the monitor on both sides.
  const struct {
    int nLeft, nWidest, nExpected;
  } lefts[] = {{1300, 200, 1300}, {2500, 200, 2360}, {1200, 100, 1280}, {2360, 200, 2360}};
  for (const auto& row : lefts)
    EXPECT_EQ(CMainFrame::MenuLeft(row.nLeft, row.nWidest, monitor), row.nExpected) << row.nLeft;
  // No monitor under the cursor: the menu is not pushed off the screen.
  EXPECT_EQ(CMainFrame::MenuLeft(700, 200, CRect()), 700);
  // The job list's corner: the monitor's, a left of 0 becomes 1, the
  // button's lower left without a monitor.
  const CRect button(10, 20, 58, 68);
  EXPECT_EQ(CMainFrame::JobListPoint(monitor, button), CPoint(1280, 0));
  EXPECT_EQ(CMainFrame::JobListPoint(CRect(0, 0, 1280, 1024), button), CPoint(1, 0));
  EXPECT_EQ(CMainFrame::JobListPoint(CRect(), button), CPoint(10, 68));
  // Tool buttons and their engine codes.
  const struct {
    UINT nID;
    int nCode;
  } codes[] = {{1, GL_CMD_ZOOM}, {2, GL_CMD_ZOOM}, {3, GL_CMD_TILE}, {4, 0x20000}, {5, GL_CMD_ANNOTATE},
               {6, 0x70000},     {7, GL_CMD_LEVEL}, {8, GL_CMD_STACK}, {9, GL_CMD_GLASS}, {14, GL_CMD_LINK},
               {10, 0},          {50, 0}};
  for (const auto& row : codes) EXPECT_EQ(CMainFrame::ToolButtonCode(row.nID), row.nCode) << row.nID;
}

TEST_F(ViewMenuTest, MenusOpenBelowTheButtonAndPostTheJobLists) {
  const CRect button = CursorOnButton();
  ASSERT_FALSE(button.IsRectEmpty());
  // Print: no print window, so only the job list; top on the button's lower edge.
  m_nChoose = 0;
  m_pFrame->SendMessage(WM_COMMAND, 32787, 0);
  ASSERT_EQ(m_items.size(), 1u);
  EXPECT_EQ(m_items[0].text, "Examine Print Jobs ...");
  EXPECT_EQ(m_items[0].nCommand, 0xD0006);
  EXPECT_EQ(m_shownAt.y, button.bottom);
  // Without a monitor the menu stays at the button.
  EXPECT_EQ(m_shownAt.x, button.left);
  std::vector<MSG> queued = TakeQueued();
  auto posted = [&queued](UINT nMessage) {
    for (const MSG& msg : queued)
      if (msg.message == nMessage) return CPoint(int(msg.wParam), int(msg.lParam));
    return CPoint(-1, -1);
  };
  // The engine knows no monitor here: the job list opens at the button.
  EXPECT_EQ(posted(WM_SHOWPRINTJOBS), CPoint(button.left, button.bottom));
  // Send: string 263 and 200 pixels lower.
  m_pFrame->SendMessage(WM_COMMAND, 32789, 0);
  ASSERT_EQ(m_items.size(), 1u);
  EXPECT_EQ(m_items[0].text, "Examine Send Jobs ...");
  EXPECT_EQ(m_items[0].nCommand, 0xF0005);
  EXPECT_EQ(m_shownAt.y, button.bottom + 200);
  queued = TakeQueued();
  EXPECT_EQ(posted(WM_SHOWSENDJOBS), CPoint(button.left, button.bottom));
  // Nothing chosen: nothing posted.
  m_nChoose = -1;
  m_pFrame->SendMessage(WM_COMMAND, 32787, 0);
  queued = TakeQueued();
  EXPECT_EQ(posted(WM_SHOWPRINTJOBS), CPoint(-1, -1));
  // No button under the cursor: no menu.
  const int nMenus = m_nMenus;
  ::SetCursorPos(button.left, button.bottom + 400);
  m_pFrame->SendMessage(WM_COMMAND, 32787, 0);
  m_pFrame->SendMessage(WM_COMMAND, 32917, 0);
  EXPECT_EQ(m_nMenus, nMenus);
}

TEST_F(ViewMenuTest, LaunchMenuListsTheAllowedRecordsWithTheirIndex) {
  std::vector<CQmLaunchApp>& apps = const_cast<std::vector<CQmLaunchApp>&>(m_config.GetLaunchApps());
  const std::vector<std::pair<const char*, std::vector<const char*>>> records = {
      {"Never", {"none", "all"}}, {"Always", {"ALL"}}, {"Radiology", {"radiology"}}, {"Later", {"x", "all"}}};
  apps.clear();
  for (const auto& [pszText, roles] : records) {
    CQmLaunchApp app;
    app.strDescription = pszText;
    app.strLaunchPath = "/bin/true";
    for (const char* pszRole : roles) app.arrAllowedRoles.Add(pszRole);
    apps.push_back(app);
  }
  const CRect button = CursorOnButton();
  m_nChoose = 1;
  m_pFrame->SendMessage(WM_COMMAND, 32917, 0);
  apps.clear();
  ASSERT_EQ(m_items.size(), 2u);
  EXPECT_EQ(m_items[0].text, "Always");
  EXPECT_EQ(m_items[0].nCommand, 0x100001);
  EXPECT_EQ(m_items[1].text, "Later");
  EXPECT_EQ(m_items[1].nCommand, 0x100003);
  EXPECT_EQ(m_shownAt.y, button.bottom + 200);
}

TEST_F(ViewMenuTest, KeysAreConsumedInAndOutOfDiscMode) {
  // Disc mode: F3 minimises (the HTML in-box comes up), F4 is swallowed.
  EXPECT_TRUE(Key(VK_F4));
  EXPECT_EQ(m_nFinderOpens, 0);
  EXPECT_TRUE(Key(VK_F6));
  EXPECT_TRUE(Key(VK_ESCAPE));
  EXPECT_FALSE(Key('A'));
  EXPECT_TRUE(Key(VK_F3));
  EXPECT_TRUE(m_pFrame->IsIconic());
  EXPECT_EQ(m_nInBoxOpens, 0);
  m_pFrame->ShowWindow(SW_RESTORE);
  // Outside disc mode: F3 opens the in-box, F4 the folder finder; F7 closes
  // no patient when none is open, and the last patient gone brings the in-box.
  g_nDiscMode = 2;
  EXPECT_TRUE(Key(VK_F3));
  EXPECT_EQ(m_nInBoxOpens, 1);
  EXPECT_TRUE(Key(VK_F4));
  EXPECT_EQ(m_nFinderOpens, 1);
  EXPECT_TRUE(Key(VK_F7));
  EXPECT_EQ(m_nInBoxOpens, 1);
  AddPatient("Alpha", "Ann", 1);
  EXPECT_TRUE(Key(VK_F7));
  EXPECT_EQ(m_pFrame->m_patients.GetSize(), 0);
  EXPECT_EQ(m_nInBoxOpens, 2);
  m_pFrame->SendMessage(WM_COMMAND, 32814, 0);
  EXPECT_EQ(m_nFinderOpens, 2);
  m_pFrame->SendMessage(WM_COMMAND, 32784, 0);
  EXPECT_EQ(m_nInBoxOpens, 3);
}

// The job lists: the print server missing or failing as the viewer
// introduces itself shows nothing and answers 0; a working one runs the
// dialog at the point with the scale.
class JobListTest : public printtest::PrintServerTest {
 protected:
  void SetUp() override {
    PrintServerTest::SetUp();
    m_pFrame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_pFrame->Create());
    m_pFrame->m_pfnDoModal = [this](CDialog& dialog) {
      auto* pJobs = dynamic_cast<CPrintJobsDlg*>(&dialog);
      if (pJobs) m_placements.push_back({pJobs->m_rcPlacement, pJobs->m_fScale});
      return INT_PTR(IDCANCEL);
    };
  }
  void TearDown() override {
    m_pFrame.reset();
    PrintServerTest::TearDown();
  }
  struct Placement {
    CRect rect;
    float fScale;
  };
  std::vector<Placement> m_placements;
  std::unique_ptr<CMainFrame> m_pFrame;
};

TEST_F(JobListTest, PrintJobsNeedTheServerAndSurviveItsAutomationError) {
  m_printConnected = false;
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWPRINTJOBS, 5, 7), 0);
  // The server's introduction raises: caught, nothing shown.
  SetPrintToolSource([]() -> IPrintTool* { AfxThrowOleDispatchException(0, "RegisterClient failed"); });
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWPRINTJOBS, 5, 7), 0);
  EXPECT_TRUE(m_placements.empty());
  // Connected; the printer's name failing still shows the list.
  SetPrintToolSource([this] { return &m_printTool; });
  m_print->failAt = 5;
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWPRINTJOBS, 5, 7), 1);
  ASSERT_EQ(m_placements.size(), 1u);
  EXPECT_EQ(m_placements[0].rect.TopLeft(), CPoint(5, 7));
  EXPECT_FLOAT_EQ(m_placements[0].fScale, 1.4f);
}

TEST_F(JobListTest, SendJobsShowThemselvesModeless) {
  EXPECT_EQ(m_pFrame->SendMessage(WM_SHOWSENDJOBS, 5, 7), 1);
  HWND hJobs = ::FindWindow(nullptr, "Examine Send Jobs");
  ASSERT_TRUE(hJobs);
  EXPECT_TRUE(::IsWindowVisible(hJobs));
  // It deletes itself when its window goes.
  ::DestroyWindow(hJobs);
  EXPECT_FALSE(::FindWindow(nullptr, "Examine Send Jobs"));
}

}  // namespace
