// The customise page, its palette and its version line.
#include "RibbonryFixture.h"
#include "TbCustomizeToolBars.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace rtest {
namespace {

// Checks the customise page from its parts up to the whole sheet: the version line read from
// release-note files, the arithmetic of the palette grid, the page with its bar list, slider and
// palette, and the sheet that the library opens itself. The page works on the same bars that
// CTbControl manages, so tests change a control on the page and then look at the bar, or the other
// way round. Customise mode and the running-page flag are static and have to be cleared when the
// page ends.
class VersionLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes that run at the same time out of each other's files.
    m_dir = std::filesystem::temp_directory_path() / ("ribbonry-version-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before Line reads it. Binary mode keeps the line ends as given.
  void Write(const char* name, const std::string& text) { std::ofstream(m_dir / name, std::ios::binary) << text; }
  std::string Line() { return CTbCustomizeToolBars::VersionLine(m_dir.string().c_str()).GetString(); }
  std::filesystem::path m_dir;
};

constexpr char kProduct[] = "KavoTarsel (Version 3.1.10.0, Build 3.1.10.01)";

TEST_F(VersionLineTest, ProfileThenTextFile) {
  const std::string server = std::string(kProduct) + " Currently using server version 5.2 (Build 118).";
  EXPECT_EQ(CTbCustomizeToolBars::VersionLine(""), kProduct);
  EXPECT_EQ(Line(), kProduct) << "no files";
  Write("RelnoteCurrent.txt", "[Vondra]\nVersion=5.2\nBuildNo=118\n");
  EXPECT_EQ(Line(), server);
  // This has a version but no build number, so it does not count at all: the 7.0 never shows, and
  // the line comes from Relnote.txt.
  Write("RelnoteCurrent.txt", "[Vondra]\nVersion=7.0\n");
  Write("Relnote.txt", "Release notes [Server 5.2 Build118 ] more");
  EXPECT_EQ(Line(), server) << "Version without BuildNo: the text file decides";
  // The build number must follow the word directly. The next text has that but no brackets, and it
  // is not read either.
  Write("Relnote.txt", "Release notes [Server 5.2 Build 118] more");
  EXPECT_EQ(Line(), kProduct) << "a blank right after BUILD: no build";
  Write("Relnote.txt", "Release notes without brackets Build118 ");
  EXPECT_EQ(Line(), kProduct);
}

TEST(PaletteMetrics, MarginsDropAColumnOrARow) {
  // Each image takes 48 + 16 = 64 pixels. Across, 400 holds 6 with 16 left, a margin of 8. Down,
  // 200 holds 3 with a margin of 4, which is too little, so 2 rows stay and (200 - 128) / 2 = 36.
  // The 22 images need 4 rows of 6.
  CTbDrawMetrics m = CTbDrawMetrics::Compute(CSize(400, 200), CSize(48, 48), 22);
  EXPECT_EQ(m.columns, 6);
  EXPECT_EQ(m.xMargin, 8);
  EXPECT_EQ(m.visibleRows, 2) << "a y margin of 4 drops the third row";
  EXPECT_EQ(m.yMargin, 36);
  EXPECT_EQ(m.totalRows, 4);
  m = CTbDrawMetrics::Compute(CSize(390, 200), CSize(48, 48), 22);
  EXPECT_EQ(m.columns, 5) << "an x margin of 3 drops a column";
  // 22 images in rows of 5 fill four rows and leave 2 for a fifth.
  EXPECT_EQ(m.totalRows, 5);
  // One column would leave a margin of (70 - 64) / 2 = 3, so even that one is dropped. Callers
  // must expect 0 columns.
  m = CTbDrawMetrics::Compute(CSize(70, 200), CSize(48, 48), 22);
  EXPECT_EQ(m.columns, 0) << "too narrow for a column";
}

class CustomizePageTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    m_main = BuildMain();
    SetItems(m_main, {57665, 5});
    m_second = new CHostBar;
    ASSERT_TRUE(CTbControl::CreateToolControl(m_second, &m_frame, CBRS_ALIGN_ANY, -1));
    m_second->SetName("Second");
    m_page = CTbControl::CreateCustomizationPage(kBitmap, kToolBar, &m_frame);
    // Set as soon as the page object exists, before the sheet has a window.
    EXPECT_EQ(CTbControl::m_bRunningCustomizationPageFlag, 1);
    m_sheet.AddPage(m_page);
    ASSERT_TRUE(m_sheet.Create(&m_frame));
    m_page->OnReset();
    Pump();
  }
  void TearDown() override {
    // The sheet's window goes first, as it still uses the page. The test owns the page here and
    // deletes it before the mode is checked.
    m_sheet.DestroyWindow();
    delete m_page;
    EXPECT_FALSE(CToolBarEx::m_CustomizeMode) << "the page's end ends customising";
    ToolbarTest::TearDown();
  }
  std::string EntryText(int i) {
    CString text;
    m_page->m_listToolBars.GetText(i, text);
    return text.GetString();
  }
  CHostBar* m_main = nullptr;
  CHostBar* m_second = nullptr;
  CTbCustomizeToolBars* m_page = nullptr;
  CPropertySheet m_sheet{"Configuration"};
};

TEST_F(CustomizePageTest, ListsEveryBarAndKeepsTheLastVisible) {
  EXPECT_TRUE(CToolBarEx::m_CustomizeMode);
  ASSERT_EQ(m_page->m_listToolBars.GetCount(), 2);
  EXPECT_EQ(EntryText(0), "Main Toolbar");
  EXPECT_EQ(EntryText(1), "Second");
  EXPECT_EQ(m_page->m_listToolBars.GetItemDataPtr(1), m_second);
  // Slider positions are the stretch divided by 0.25, so the range 0.5 to 3.75 becomes 2 to 15.
  EXPECT_EQ(m_page->m_sliderSize.GetRangeMin(), 2);
  EXPECT_EQ(m_page->m_sliderSize.GetRangeMax(), 15);
  EXPECT_EQ(m_page->m_sliderSize.GetPos(), 4) << "stretch 1.0 over step 0.25";
  EXPECT_FALSE(m_page->GetDlgItem(IDC_TB_DELETE)->IsWindowEnabled()) << "the main bar is no user bar";
  EXPECT_EQ(m_page->m_wndButtons.GetButtonCount(), 22);

  m_frame.ShowControlBar(m_second, FALSE, FALSE);
  // SetCheck only changes the list. GetSelectedToolBar carries the checks over to the bars, and
  // here it sets the check again instead of hiding the last visible bar.
  m_page->m_listToolBars.SetCheck(0, 0);  // unchecking the only visible bar
  EXPECT_EQ(m_page->GetSelectedToolBar(FALSE), m_main);
  EXPECT_TRUE(m_main->GetStyle() & WS_VISIBLE);
  EXPECT_EQ(m_page->m_listToolBars.GetCheck(0), 1);
  m_page->m_listToolBars.SetCheck(1, 1);
  m_page->m_listToolBars.SetCurSel(1);
  m_page->GetSelectedToolBar(FALSE);
  EXPECT_TRUE(m_second->GetStyle() & WS_VISIBLE);
  // The second bar is visible by now, so the same step that was refused above hides the main bar.
  m_page->m_listToolBars.SetCurSel(0);
  m_page->m_listToolBars.SetCheck(0, 0);
  m_page->GetSelectedToolBar(FALSE);
  EXPECT_FALSE(m_main->GetStyle() & WS_VISIBLE) << "with two visible one may go";
}

TEST_F(CustomizePageTest, NewUpdateDelete) {
  // OnNew makes a floating user bar with the single button 57665 and selects it in the list, so
  // the steps below act on it.
  m_page->OnNew();
  ASSERT_EQ(CTbControl::GetCount(), 3);
  CTbControl* made = CTbControl::GetItem(2);
  EXPECT_TRUE(made->GetState(CTbControl::STATE_USER));
  EXPECT_EQ(Commands(made), std::vector<int>({57665}));
  EXPECT_TRUE(made->IsFloating());
  ASSERT_EQ(m_page->m_listToolBars.GetCount(), 3);
  EXPECT_EQ(m_page->m_listToolBars.GetCurSel(), 2);
  EXPECT_EQ(EntryText(2), "") << "no stored name yet";
  EXPECT_TRUE(m_page->GetDlgItem(IDC_TB_UPDATE)->IsWindowEnabled());

  m_page->m_editName.SetWindowText("Mine");
  m_page->OnUpdateName();
  EXPECT_EQ(EntryText(2), "Mine");
  EXPECT_EQ(made->GetName(), "Mine");
  // The entry has to keep its pointer to the bar when its text changes, as the page finds the bar
  // through it.
  EXPECT_EQ(m_page->m_listToolBars.GetItemDataPtr(2), made);

  m_page->m_sliderSize.SetPos(8);
  // SetPos sends no message, so the scroll message is sent by hand, with the slider's handle to
  // tell the page which control moved. Position 8 gives 8 * 0.25 = 2.0.
  m_page->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 8),
                      reinterpret_cast<LPARAM>(m_page->m_sliderSize.m_hWnd));
  EXPECT_FLOAT_EQ(made->GetStretchValue(), 2.0f);

  // Saved first, so that there is a stored node for OnDelete to remove.
  ASSERT_TRUE(CTbControl::SaveAll());
  EXPECT_NE(m_config.GetItem("System`ToolBar`2", "Name"), nullptr);
  m_page->OnDelete();
  EXPECT_EQ(CTbControl::GetCount(), 2);
  EXPECT_EQ(m_page->m_listToolBars.GetCount(), 2);
  EXPECT_EQ(m_config.GetItem("System`ToolBar`2", "Name"), nullptr) << "its node goes with it";

  m_page->m_listToolBars.SetCurSel(0);
  m_page->OnDelete();
  EXPECT_EQ(CTbControl::GetCount(), 2) << "only user bars are deleted";
}

TEST_F(CustomizePageTest, PaletteDropAddsAButton) {
  CTbButtonsControl& palette = m_page->m_wndButtons;
  palette.ScrollTo(0);
  Pump();
  CTbDrawMetrics m = palette.GetMetrics();
  // With more than two columns, index 2 lies in the first row, as the cell position below assumes.
  ASSERT_GT(m.columns, 2);
  // The cell of palette index 2 (command 7).
  CPoint cell(m.xMargin + 2 * (48 + 16) + 24, m.yMargin + 24);
  palette.ClientToScreen(&cell);
  // IndexAt takes client coordinates, so the point is worked out again: cell was already turned
  // into screen coordinates for the mouse.
  EXPECT_EQ(palette.IndexAt(CPoint(m.xMargin + 2 * 64 + 24, m.yMargin + 24)), 2);
  const CPoint drop = ButtonCenter(m_main, 1, 10);
  qor::ui::InjectMouseMove(cell);
  // The press alone selects the command and shows its prompt; the button is added only on release
  // over the bar.
  qor::ui::InjectMouseButton(cell, qor::ui::MouseButton::Left, true);
  Pump();
  EXPECT_EQ(palette.GetSelected(), 2);
  CString prompt;
  m_page->m_staticPrompt.GetWindowText(prompt);
  EXPECT_EQ(prompt, "Prompt 7");
  qor::ui::InjectMouseMove(drop);
  qor::ui::InjectMouseButton(drop, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(Commands(m_main), std::vector<int>({57665, 5, 7}));
  UINT id = 0, style = 0;
  int image = -1;
  m_main->GetButtonInfo(2, id, style, image);
  EXPECT_EQ(image, 2);
  EXPECT_FALSE(CToolBarEx::m_bDragging);
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

class CustomizeSheetTest : public ToolbarTest {};

TEST_F(CustomizeSheetTest, TheLibrarysSheetComesFromItsOwnResources) {
  BuildMain();
  const HINSTANCE before = AfxGetResourceHandle();
  CTbCustomizeDlg* sheet = CTbControl::Customize(kBitmap, kToolBar, &m_frame);
  ASSERT_NE(sheet, nullptr);
  // Customize changes the handle only while it creates the sheet. Left changed, the program's
  // later resource loads would look in the wrong module.
  EXPECT_EQ(AfxGetResourceHandle(), before) << "the resource handle is restored";
  CString caption;
  sheet->GetWindowText(caption);
  EXPECT_EQ(caption, "Customize");
  ASSERT_NE(sheet->m_pPage, nullptr);
  EXPECT_EQ(sheet->m_pPage->m_listToolBars.GetCount(), 1);
  EXPECT_EQ(sheet->m_pPage->m_wndButtons.GetButtonCount(), 22);
  EXPECT_TRUE(CToolBarEx::m_CustomizeMode);
  EXPECT_EQ(CTbControl::m_bRunningCustomizationPageFlag, 1);
  sheet->DestroyWindow();  // the sheet deletes itself and its page
  Pump();
  // Both flags fall with the sheet, without another call from the program.
  EXPECT_FALSE(CToolBarEx::m_CustomizeMode);
  EXPECT_EQ(CTbControl::m_bRunningCustomizationPageFlag, 0);
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

class PaletteScrollTest : public ToolbarTest {};

TEST_F(PaletteScrollTest, TwentyTwoImagesIn400By200ScrollOverThreeRows) {
  BuildMain();
  CTbButtonsControl palette;
  ASSERT_TRUE(palette.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 400, 200, m_frame.m_hWnd, nullptr));
  CRect client;
  palette.GetClientRect(&client);
  // The scroll bar takes its width from the client area: size the window so the client is 400 x 200.
  ASSERT_TRUE(palette.LoadButtons(kBitmap, kToolBar));
  // Measured after the images are loaded, since only then is the scroll bar there. What the client
  // area lacks is added to the window: a client width of 383 would make the window 417 wide.
  palette.GetClientRect(&client);
  palette.SetWindowPos(nullptr, 0, 0, 400 + (400 - client.Width()), 200 + (200 - client.Height()),
                       SWP_NOMOVE | SWP_NOZORDER);
  palette.GetClientRect(&client);
  ASSERT_EQ(client.Size(), CSize(400, 200));
  const CTbDrawMetrics m = palette.GetMetrics();
  EXPECT_EQ(m.columns, 6);
  EXPECT_EQ(m.visibleRows, 2);
  EXPECT_EQ(m.totalRows, 4);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(::GetScrollInfo(palette.m_hWnd, SB_VERT, &info));
  EXPECT_EQ(info.nMin, 0);
  // The last first row: 4 rows in all less 2 visible. ScrollTo(10) below is held at the same 2.
  EXPECT_EQ(info.nMax, 2);
  palette.ScrollTo(10);
  EXPECT_EQ(palette.GetFirstRow(), 2);
  palette.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(120))), 0);
  EXPECT_EQ(palette.GetFirstRow(), 1) << "away from the user: up";
  // Three notches down from row 1 would be row 4, so the position stops at 2.
  palette.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-360))), 0);
  EXPECT_EQ(palette.GetFirstRow(), 2) << "towards the user: down, to the last row";
  palette.SendMessage(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(palette.GetFirstRow(), 1);
  palette.SendMessage(WM_VSCROLL, SB_PAGEUP);
  EXPECT_EQ(palette.GetFirstRow(), 0);
  // Client point (82, 110) is column (82 - 8) / 64 = 1 and row (110 - 36) / 64 = 1, so 1 * 6 + 1 =
  // 7.
  EXPECT_EQ(palette.IndexAt(CPoint(8 + 64 + 10, 36 + 64 + 10)), 7);
  palette.ScrollTo(2);
  // With first row 2 this is row 3, column 4: 3 * 6 + 4 = 22, one past the last index 21.
  EXPECT_EQ(palette.IndexAt(CPoint(8 + 64 * 4 + 10, 36 + 64 + 10)), -1) << "beyond the 22 commands";
  palette.DestroyWindow();
}

}  // namespace
}  // namespace rtest
