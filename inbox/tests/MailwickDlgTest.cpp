// The main dialog in this process, headless, on the small sample disc: the
// list, its order and columns, the saved settings, the expert panel's keys,
// reports, export and the folder chooser.
#include "MailwickDlg.h"
#include "InboxEnvironment.h"
#include "InboxResources.h"
#include "InboxTestSupport.h"
#include "QuickStartDlg.h"
#include "CallerWatch.h"

#include "controls/CommDlg.h"
#include "controls/Menu.h"
#include "framework/WinApp.h"

#include <set>

namespace {

using qor::test::InboxScratch;
using qor::test::SampleDisc;
using qor::test::StandInViewer;
namespace inbox = qor::inbox;

// The dialog with the caller the test names.
class CTestMailwickDlg : public CMailwickDlg {
 public:
  // The process id the dialog takes for its caller; 0 stands for no caller. Open sets it before
  // Create, so that it already holds while the window is being made.
  DWORD m_dwCaller = 0;

 protected:
  DWORD CallerID() const override { return m_dwCaller; }
};

// Holds one dialog at a time and drives it with the messages a user's actions would cause. Click
// and Notify pump the queue before they return, so a test can read the result through Column or
// ItemText straight away.
class MailwickDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These flags are static and outlive a dialog. Without the reset, a test that suppresses the
    // Quick Start would change what the next one sees.
    CQuickStartDlg::s_bSuppressed = FALSE;
    CQuickStartDlg::s_bDontShowAgain = FALSE;
    // A caller the test kills must not end the test program.
    inbox::SetProcessEnd([](UINT) {});
    // The disc is made once and shared by the whole test program, so tests must not change it.
    // Those that need other contents copy studies into a scratch folder first.
    m_disc = SampleDisc();
  }
  void TearDown() override {
    // The window goes before its object. The handle is checked because a test may have destroyed
    // the window itself or never have opened a dialog.
    if (m_dialog && m_dialog->m_hWnd) m_dialog->DestroyWindow();
    m_dialog.reset();
    // Drains what the closed dialog left in the queue, so it does not arrive during the next test.
    // Pump copes with the empty pointer.
    Pump();
  }

  // Makes the dialog on the folder and lets it fill its list.
  CTestMailwickDlg& Open(const std::filesystem::path& folder, DWORD caller = 0) {
    m_dialog = std::make_unique<CTestMailwickDlg>();
    m_dialog->m_dwCaller = caller;
    EXPECT_TRUE(m_dialog->Create(inbox::IDD_MAILWICK_DIALOG, nullptr));
    // The folder has to be in the box before the first Pump, as the list is filled from it by the
    // time Open returns.
    m_dialog->SetDlgItemText(inbox::IDC_STUDY_FOLDER, folder.string().c_str());
    m_dialog->ShowWindow(SW_SHOW);
    Pump();
    return *m_dialog;
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The dialog sees each message first, as in the framework's own loop, and a message it takes
      // is not dispatched. Pointer and handle are tested on every round because a handled message
      // may close the window.
      if (m_dialog && m_dialog->m_hWnd && m_dialog->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  void Click(UINT id) {
    HWND button = ::GetDlgItem(m_dialog->m_hWnd, int(id));
    // Sends the notification a button gives its parent, so the handler runs without mouse input
    // and has finished when SendMessage returns. The Pump after it deals with whatever the handler
    // posted.
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    Pump();
  }
  void Notify(UINT code, int item, int subItem) {
    // One structure serves clicks, double clicks and header clicks, since NMLISTVIEW begins with
    // the same header, item and subitem fields. For LVN_COLUMNCLICK the item is -1 and the column
    // goes in iSubItem.
    NMITEMACTIVATE note{};
    note.hdr.hwndFrom = m_dialog->GetStudyList().m_hWnd;
    note.hdr.idFrom = inbox::IDC_STUDY_LIST;
    note.hdr.code = code;
    note.iItem = item;
    note.iSubItem = subItem;
    m_dialog->SendMessage(WM_NOTIFY, inbox::IDC_STUDY_LIST, reinterpret_cast<LPARAM>(&note));
    Pump();
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    CListCtrl& list = m_dialog->GetStudyList();
    for (int row = 0; row < list.GetItemCount(); ++row)
      texts.push_back(static_cast<const char*>(list.GetItemText(row, column)));
    return texts;
  }
  // Rows move with the sort order, so tests look a study up by the id in column 0 instead of
  // assuming a row. Gives -1 when the id is not listed; check that before using the result as an
  // index.
  int RowOf(const std::string& id) {
    const auto ids = Column(0);
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return int(i);
    return -1;
  }
  std::string ItemText(UINT id) {
    CString text;
    m_dialog->GetDlgItemText(int(id), text);
    return static_cast<const char*>(text);
  }
  std::filesystem::path SettingsFile() const {
    // Built from the same folder variable on each call. Tests that depend on default widths or an
    // unsuppressed Quick Start delete this file first, and those that write it delete it at the
    // end.
    return std::filesystem::path(inbox::EnvironmentText("QOR_USER_CONFIG_PATH")) / "Trayhold.user";
  }
  // A study folder holding one study of the disc.
  std::filesystem::path OneStudyFolder() {
    const auto folder = InboxScratch() / "one";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // A copy with a single study makes the dialog treat the folder as a lone study, which it opens
    // at once.
    std::filesystem::copy(m_disc / "CT1001", folder / "CT1001", std::filesystem::copy_options::recursive);
    return folder;
  }

  std::filesystem::path m_disc;
  std::unique_ptr<CTestMailwickDlg> m_dialog;
};

TEST_F(MailwickDlgTest, FillsOneRowPerStudyOfTheDiscWithItsTexts) {
  // Saved widths would replace the default table, and the width checks below expect the defaults.
  std::filesystem::remove(SettingsFile());
  auto& dialog = Open(m_disc);
  ASSERT_EQ(dialog.GetStudyList().GetItemCount(), 4);
  const auto ids = Column(0);
  // Compared as a set, because the order of the rows is a matter for the sorting test.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
            (std::set<std::string>{"1001", "1002", "1003", "1004"}));
  const int ct = RowOf("1001");
  ASSERT_GE(ct, 0);
  // A null entry is not compared: column 3 is checked below by its last name only, and the
  // description in column 6 is left open.
  const char* expected[] = {"1001", "FINALIZED", "2", nullptr, "SD-000501", "17-Jan-2023 02:05 PM", nullptr,
                            "REPORTED", "ACC1001", "CT", "CT CHEST ABDOMEN PELVIS W CONTRAST; ", "45", "5"};
  for (int column = 0; column < 13; ++column) {
    if (expected[column]) {
      EXPECT_EQ(Column(column)[size_t(ct)], expected[column]) << "column " << column;
    }
  }
  EXPECT_EQ(Column(3)[size_t(ct)].rfind("Vesper, ", 0), 0u);
  ASSERT_GE(RowOf("1004"), 0);
  EXPECT_EQ(Column(7)[size_t(RowOf("1004"))], "PERFORMED");
  // Several patients: their name and id are shown at the table's widths.
  const int w = dialog.AveCharWidth();
  EXPECT_EQ(dialog.GetStudyList().GetColumnWidth(3), 18 * w);
  EXPECT_EQ(dialog.GetStudyList().GetColumnWidth(4), 10 * w);
  // Row 0 is selected and its study's texts are shown.
  EXPECT_EQ(ItemText(inbox::IDC_STUDY_ID), Column(0)[0]);
  EXPECT_NE(ItemText(inbox::IDC_PATIENT_INFO).find("BEGIN_PATIENT_INFO"), std::string::npos);
  EXPECT_NE(ItemText(inbox::IDC_STUDY_INFO).find("BEGIN_STUDY_INFO"), std::string::npos);
  EXPECT_EQ(ItemText(inbox::IDC_CAPTION_FIRST), "Open the study of patient:");

  Notify(NM_CLICK, ct, 0);
  EXPECT_EQ(ItemText(inbox::IDC_STUDY_ID), "1001");
  EXPECT_EQ(ItemText(inbox::IDC_CAPTION_PATIENT).rfind("Vesper, ", 0), 0u);
  EXPECT_NE(ItemText(inbox::IDC_CAPTION_PATIENT).find("  ID:SD-000501"), std::string::npos);
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, int(inbox::IDC_VIEW_REPORTS))));
}

// The header item's format and image.
std::pair<int, int> HeaderImage(CMailwickDlg& dialog, int column) {
  HDITEM item{};
  // The mask asks for both fields, because the image index means something only when the format
  // carries HDF_IMAGE.
  item.mask = HDI_FORMAT | HDI_IMAGE;
  ::SendMessage(dialog.ListHeader(), HDM_GETITEM, WPARAM(column), reinterpret_cast<LPARAM>(&item));
  // Without the image flag the index is reported as -1, so leftover values in iImage cannot make
  // two columns without an arrow look different.
  return {item.fmt & (HDF_IMAGE | HDF_BITMAP_ON_RIGHT), (item.fmt & HDF_IMAGE) ? item.iImage : -1};
}

TEST_F(MailwickDlgTest, HeaderClicksSortByTheColumnAndTheSameColumnTwiceReverses) {
  Open(m_disc);
  const int arrowRight = HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  const auto ascending = HeaderImage(*m_dialog, 3);
  EXPECT_EQ(ascending.first, arrowRight) << "the first sort column shows its arrow";
  // The sort starts on column 3, so this first click on column 0 changes the column and stays
  // ascending. Only the second click on the same column turns the direction round.
  Notify(LVN_COLUMNCLICK, -1, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1001", "1002", "1003", "1004"}));
  EXPECT_EQ(HeaderImage(*m_dialog, 3).first, 0) << "the old column loses its arrow";
  EXPECT_EQ(HeaderImage(*m_dialog, 0), ascending);
  Notify(LVN_COLUMNCLICK, -1, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1004", "1003", "1002", "1001"}));
  // Direction 0 means descending, the same meaning it has for CompareStudies.
  EXPECT_EQ(m_dialog->GetSortDirection(), 0);
  EXPECT_EQ(HeaderImage(*m_dialog, 0).first, arrowRight);
  EXPECT_NE(HeaderImage(*m_dialog, 0).second, ascending.second) << "the descending arrow";
  Notify(LVN_COLUMNCLICK, -1, 9);  // another column keeps the direction
  EXPECT_EQ(Column(9), (std::vector<std::string>{"US", "MR", "CT", "CR"}));
  EXPECT_EQ(m_dialog->GetSortColumn(), 9);
  // The direction is still descending from the second click on column 0, so the study with the
  // largest image count comes first.
  Notify(LVN_COLUMNCLICK, -1, 11);
  EXPECT_EQ(Column(11).front(), "45");
}

TEST_F(MailwickDlgTest, ALoneStudyOpensAtOnceAndItsHiddenPatientColumnsAreSavedAndKeptAtWidthZero) {
  // The viewer has to run before the dialog opens, since its process id is passed as the caller
  // and the lone study is sent to it during Open.
  StandInViewer viewer((InboxScratch() / "lone.log").string());
  auto& dialog = Open(OneStudyFolder(), viewer.Pid());
  ASSERT_EQ(dialog.GetStudyList().GetItemCount(), 1);
  // The marker is posted after the dialog's own messages, so once it is logged they have arrived
  // too. Lines leaves the marker out, and the two lines that remain belong to one open: the copied
  // data, then the open request.
  const auto lines = viewer.LinesAfterMarker();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("copydata 0 ", 0), 0u);
  // The log writes control characters as percent codes, so %0D%0A is the CR LF that ends the
  // entry. Matching it too keeps 1001 from matching a longer id.
  EXPECT_NE(lines[0].find("StudyPrivateID=1001%0D%0A"), std::string::npos);
  EXPECT_EQ(lines[1], "open 1001 0");
  // A double click on no row asks for study 0.
  Notify(NM_DBLCLK, -1, 0);
  const auto more = viewer.LinesAfterMarker();
  ASSERT_EQ(more.size(), 4u);
  EXPECT_NE(more[2].find("StudyPrivateID=0%0D%0A"), std::string::npos) << more[2];
  // The Quick Start comes up again, owned by the dialog and above the viewer.
  CQuickStartDlg& quickStart = CQuickStartDlg::Modeless();
  ASSERT_NE(quickStart.m_hWnd, nullptr);
  EXPECT_EQ(::GetWindow(quickStart.m_hWnd, GW_OWNER), dialog.m_hWnd);
  EXPECT_TRUE(::GetWindowLong(quickStart.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

  EXPECT_EQ(dialog.GetStudyList().GetColumnWidth(3), 0);
  EXPECT_EQ(dialog.GetStudyList().GetColumnWidth(4), 0);
  ASSERT_EQ(dialog.SaveUserSettings(), 1);
  const std::string bytes = qor::test::ReadBytes(SettingsFile());
  // Both patient columns were hidden because there is just one patient, and that zero width is
  // what gets saved. This is why the next dialog keeps them hidden even with four studies.
  EXPECT_NE(bytes.find("3 \"Patient Name\" 0 \r\r\n4 \"Patient ID\" 0 \r\r\n"), std::string::npos) << bytes;
  viewer.Kill();
  // Destroys the window while its object still exists; the next Open replaces the object in
  // m_dialog.
  m_dialog->DestroyWindow();

  auto& again = Open(m_disc);
  ASSERT_EQ(again.GetStudyList().GetItemCount(), 4);
  EXPECT_EQ(again.GetStudyList().GetColumnWidth(3), 0) << "kept at width 0 for several patients";
  EXPECT_EQ(again.GetStudyList().GetColumnWidth(5), 17 * again.AveCharWidth());
  std::filesystem::remove(SettingsFile());
}

TEST_F(MailwickDlgTest, ClosingWithoutCallerSavesAndTheSuppressionIsKept) {
  std::filesystem::remove(SettingsFile());
  auto& dialog = Open(m_disc);
  // Set after Open, because opening may take the flag from the settings file. CanExit then saves
  // the value that stands at closing time.
  CQuickStartDlg::s_bSuppressed = TRUE;
  EXPECT_TRUE(dialog.CanExit());
  const std::string bytes = qor::test::ReadBytes(SettingsFile());
  const std::string end = "15 \"Location\" 0 \r\r\n\r\r\n\r\r\nQuickHelp=0\r\r\n";
  ASSERT_GE(bytes.size(), end.size());
  EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end) << bytes;
  m_dialog->DestroyWindow();
  // Cleared so that a TRUE after the next Open can only have been read back from the file.
  CQuickStartDlg::s_bSuppressed = FALSE;
  Open(m_disc);
  EXPECT_TRUE(CQuickStartDlg::s_bSuppressed);
  EXPECT_EQ(CQuickStartDlg::Modeless().m_hWnd, nullptr) << "no Quick Start while suppressed";
  std::filesystem::remove(SettingsFile());
}

TEST_F(MailwickDlgTest, KeypadPairsWithin300MsToggleTheExpertPanel) {
  auto& dialog = Open(m_disc);
  CRect collapsed;
  dialog.GetWindowRect(&collapsed);
  // The times go straight into MSG.time, so the gaps are exact and the test need not sleep. The
  // 'A' at 10002 does not restart the count: 10300 is measured from 10001, giving 299 ms. The next
  // gap, 10600 - 10300 = 300, is just too long.
  struct Key {
    WPARAM key;
    DWORD time;
    bool shown;  // afterwards
  } keys[] = {
      {VK_ADD, 10000, false},       // the first key-up only starts the count
      {VK_ADD, 10001, true},        // 1 ms later: opens
      {'A', 10002, true},           // other keys do not count
      {VK_SUBTRACT, 10300, false},  // 299 ms after the last + or -: closes
      {VK_ADD, 10600, false},       // 300 ms: nothing
      {VK_ADD, 10600, false},       // 0 ms: nothing
  };
  for (const Key& key : keys) {
    // Handed directly to PreTranslateMessage, since a message fetched from the queue would carry
    // its real time instead of the chosen one.
    MSG msg{dialog.m_hWnd, WM_KEYUP, key.key, 0, key.time, {0, 0}};
    EXPECT_TRUE(dialog.PreTranslateMessage(&msg)) << "every key-up is taken";
    EXPECT_EQ(dialog.IsExpertPanelShown(), key.shown) << key.time;
    EXPECT_EQ(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, int(inbox::IDC_EXPORT))) != FALSE, key.shown);
    CRect now;
    dialog.GetWindowRect(&now);
    // The panel and the window's height must change together: taller than at the start while
    // shown, back to the first height or less when closed.
    EXPECT_EQ(now.Height() > collapsed.Height(), key.shown) << key.time;
  }
}

TEST_F(MailwickDlgTest, ReportsOfTheCtStudyFillTheBoxWithTwoBlocksFromTheStudySource) {
  Open(m_disc);
  // The button works from the id box and not from the selected row, so writing the id here is
  // enough to choose the study.
  m_dialog->SetDlgItemText(inbox::IDC_STUDY_ID, "1001");
  Click(inbox::IDC_VIEW_REPORTS);
  const std::string text = ItemText(inbox::IDC_FILE_INFO);
  const std::string report1 = qor::test::ReadBytes(m_disc / "CT1001" / "Report1.txt");
  const std::string open1 = "\r\n>>>>>>>>>> CT chest abdomen pelvis|Dr. Helga Marsden|";
  ASSERT_EQ(text.rfind(open1, 0), 0u) << text.substr(0, 200);
  const size_t close1 = text.find(" >>>>>>>>>>\r\n");
  ASSERT_NE(close1, std::string::npos);
  // The closing mark is 13 characters long: a space, ten arrows, CR and LF. The report file's
  // bytes must follow it unchanged.
  EXPECT_EQ(text.compare(close1 + 13, report1.size(), report1), 0);
  const size_t open2 = text.find("\r\n>>>>>>>>>> CT addendum|", close1);
  ASSERT_NE(open2, std::string::npos);
  EXPECT_NE(text.find(" >>>>>>>>>>\r\n", open2), std::string::npos);
  // The search starts one past the second heading, so it would find only a third block.
  EXPECT_EQ(text.find("\r\n>>>>>>>>>> ", open2 + 1), std::string::npos) << "two blocks";

  // A study without reports leaves the box as it was.
  m_dialog->SetDlgItemText(inbox::IDC_FILE_INFO, "as it was");
  m_dialog->SetDlgItemText(inbox::IDC_STUDY_ID, "1004");
  Click(inbox::IDC_VIEW_REPORTS);
  EXPECT_EQ(ItemText(inbox::IDC_FILE_INFO), "as it was");
}

TEST_F(MailwickDlgTest, ExportCopiesEveryDicomFileAndACancelledChooserEmptiesTheFolder) {
  Open(m_disc);
  const auto target = InboxScratch() / "export";
  std::filesystem::remove_all(target);
  std::filesystem::create_directories(target);
  m_dialog->SetDlgItemText(inbox::IDC_STUDY_FOLDER, target.string().c_str());
  // SetDlgItemText changes the box alone; UpdateData(TRUE) carries the text into the dialog's
  // member. The list was filled from the disc before, so the box now names the destination and no
  // longer the source.
  m_dialog->UpdateData(TRUE);
  m_dialog->SetDlgItemText(inbox::IDC_STUDY_ID, "1001");
  Click(inbox::IDC_EXPORT);
  // Counts files directly in the folder by extension and does not descend, so text files copied
  // along do not disturb the number.
  auto count = [](const std::filesystem::path& folder) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      n += entry.path().extension() == ".dcm" ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(std::filesystem::exists(target / "CT1001"));
  EXPECT_EQ(count(target / "CT1001"), count(m_disc / "CT1001"));
  // The fixed number backs up the comparison above, which two empty folders would also pass.
  EXPECT_EQ(count(target / "CT1001"), 45);

  // The script must exist before the click, because it answers the chooser that Browse opens;
  // otherwise the modal chooser would wait for a user.
  qor::controls::FileDialogScript script;
  script.Cancel();
  Click(inbox::IDC_BROWSE);
  const auto shown = script.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Destination Directory");
  EXPECT_EQ(shown[0].initialFolder, target.string());
  // Cancelling does not keep the old folder: both the box and the member behind it end up empty,
  // so the two cannot disagree.
  EXPECT_EQ(ItemText(inbox::IDC_STUDY_FOLDER), "");
  EXPECT_TRUE(m_dialog->GetStudyFolder().IsEmpty());
}

TEST_F(MailwickDlgTest, TheQuickStartCheckBoxDecidesTheSuppressionThatIsSaved) {
  std::filesystem::remove(SettingsFile());
  auto& dialog = Open(m_disc);
  CQuickStartDlg& quickStart = CQuickStartDlg::Modeless();
  ASSERT_NE(quickStart.m_hWnd, nullptr) << "shown at start while not suppressed";
  char text[1024] = {};
  ::GetDlgItemText(quickStart.m_hWnd, int(inbox::IDC_QUICKSTART_TEXT), text, sizeof text);
  EXPECT_EQ(std::string(text), CQuickStartDlg::kHintText);
  HWND box = ::GetDlgItem(quickStart.m_hWnd, int(inbox::IDC_DONT_SHOW_AGAIN));
  // The round ends on checked, so the save below has a suppression to write. CheckDlgButton sets
  // the mark without notifying the parent, hence the BN_CLICKED sent by hand after it.
  for (UINT check : {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}) {
    ::CheckDlgButton(quickStart.m_hWnd, int(inbox::IDC_DONT_SHOW_AGAIN), check);
    quickStart.SendMessage(WM_COMMAND, MAKEWPARAM(inbox::IDC_DONT_SHOW_AGAIN, BN_CLICKED),
                           reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(CQuickStartDlg::s_bSuppressed, check == BST_CHECKED);
  }
  ASSERT_EQ(dialog.SaveUserSettings(), 1);
  EXPECT_NE(qor::test::ReadBytes(SettingsFile()).find("QuickHelp=0"), std::string::npos);
  quickStart.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(quickStart.m_hWnd, nullptr) << "OK closes the window";
  std::filesystem::remove(SettingsFile());
}

TEST_F(MailwickDlgTest, GetFileInfoFillsTheThreeRecordBoxesOfTheStudyInTheIdBox) {
  Open(m_disc);
  Notify(NM_CLICK, RowOf("1002"), 0);
  EXPECT_EQ(ItemText(inbox::IDC_FILE_INFO), "") << "a row click leaves the image list out";
  Click(inbox::IDC_GET_FILE_INFO);
  EXPECT_NE(ItemText(inbox::IDC_FILE_INFO).find("BEGIN_IMAGE_INFO_ARRAY"), std::string::npos);
  EXPECT_NE(ItemText(inbox::IDC_STUDY_INFO).find("PrivateID=1002;"), std::string::npos);
  EXPECT_NE(ItemText(inbox::IDC_PATIENT_INFO).find("BEGIN_PATIENT_INFO"), std::string::npos);
}

TEST_F(MailwickDlgTest, UnparsableRecordsGiveARowOfEmptyValues) {
  const auto folder = InboxScratch() / "damaged";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The studies are copied because the shared disc must stay intact. US1004 keeps its record files
  // and loses only the sense of its baginfo.txt, so each kind of damage is seen in a row of its
  // own.
  std::filesystem::copy(m_disc / "CT1001", folder / "CT1001", std::filesystem::copy_options::recursive);
  std::filesystem::copy(m_disc / "US1004", folder / "US1004", std::filesystem::copy_options::recursive);
  for (const char* name : {"StudyInfo.txt", "PatientInfo.txt", "ImageInfo.txt", "ReportInfo.txt"})
    std::ofstream(folder / "CT1001" / name, std::ios::binary) << std::string("BEGIN_STUDY_INFO\n\0\xff=;;|", 16);
  std::ofstream(folder / "US1004" / "baginfo.txt", std::ios::binary) << "\xff\xfe garbage";
  Open(folder);
  ASSERT_EQ(m_dialog->GetStudyList().GetItemCount(), 2);
  const int damaged = RowOf("0");
  ASSERT_GE(damaged, 0);
  // Numbers become 0, statuses UNKNOWN and texts empty. The name shows a comma and two spaces
  // because the separators between last, first and middle name are written even when the parts are
  // missing.
  const char* expected[] = {"0", "UNKNOWN", "0", ",  ", "", "", "", "UNKNOWN", "", "", "", "0", "0", "", "", ""};
  for (int column = 0; column < 16; ++column)
    EXPECT_EQ(Column(column)[size_t(damaged)], expected[column]) << "column " << column;
  // With exactly two rows, 0 and 1, the other one is 1 - damaged. Its modality is still read
  // although its baginfo.txt is garbage.
  EXPECT_EQ(Column(9)[size_t(1 - damaged)], "US");
}

std::string g_quickStartCaption;
void CALLBACK CloseQuickStart(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND quickStart = FindWindow(nullptr, "Quick Start Instructions");
  // Returning without killing the timer makes it try again on the next tick, until the modal
  // window is there. The modeless Quick Start is passed over so that it cannot be closed by
  // mistake.
  if (!quickStart || quickStart == CQuickStartDlg::Modeless().m_hWnd) return;
  // Stopped before OK is sent, so a further tick cannot run this again while the window closes.
  KillTimer(nullptr, timer);
  g_quickStartCaption = "shown";
  ::SendMessage(quickStart, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(MailwickDlgTest, TheSystemMenuItemShowsTheQuickStartModally) {
  CQuickStartDlg::s_bSuppressed = TRUE;  // no modeless one to mistake for it
  std::filesystem::remove(SettingsFile());
  auto& dialog = Open(m_disc);
  char text[64] = {};
  ::GetMenuString(::GetSystemMenu(dialog.m_hWnd, FALSE), inbox::IDM_QUICKSTART, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&Quick Start Instructions ...");
  g_quickStartCaption.clear();
  // Started before the menu command, because SendMessage does not return until the modal window is
  // closed. A timer without a window posts to the thread's queue, and the modal loop dispatches it
  // to the callback.
  SetTimer(nullptr, 0, 10, CloseQuickStart);
  dialog.SendMessage(WM_SYSCOMMAND, inbox::IDM_QUICKSTART | 0x3, 0);  // the low four bits are masked
  EXPECT_EQ(g_quickStartCaption, "shown");
}

// Reads the modal details window's text and closes it, from a timer of the
// modal loop.
std::string g_detailsText;
void CALLBACK CloseDetails(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND details = FindWindow(nullptr, "Study details");
  if (!details) return;
  KillTimer(nullptr, timer);
  // The text must be read before OK is sent, as the control goes away with the window.
  char text[8192] = {};
  ::GetDlgItemText(details, int(inbox::IDC_DETAILS_TEXT), text, sizeof text);
  g_detailsText = text;
  ::SendMessage(details, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(MailwickDlgTest, ShowDetailsShowsThePatientAndStudyTextsModally) {
  Open(m_disc);
  m_dialog->SetDlgItemText(inbox::IDC_STUDY_ID, "1004");
  g_detailsText.clear();
  SetTimer(nullptr, 0, 10, CloseDetails);
  Click(inbox::IDC_SHOW_DETAILS);
  // The position of the study block proves the order, patient text first. The id is then searched
  // from here on, so a match in the patient text does not count.
  const size_t study = g_detailsText.find("\r\nBEGIN_STUDY_INFO");
  ASSERT_NE(study, std::string::npos) << g_detailsText;
  EXPECT_EQ(g_detailsText.rfind("BEGIN_PATIENT_INFO", 0), 0u);
  EXPECT_NE(g_detailsText.find("PrivateID=1004;", study), std::string::npos);
}

}  // namespace
