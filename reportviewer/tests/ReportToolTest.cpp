// The report tool's object and its report window, in this process, over the
// small sample disc: its methods by slot and by dispatch id, the report list
// of a patient, the find dialog, the answer cache, the age, and the watcher.
#include "QorReportTool.h"
#include "ReportViewerDlg.h"
#include "VerdictaModule.h"

#include "../../platform/desktop/tests/BusFixture.h"
#include "../../tools/tests/SmallDiscSupport.h"
#include "ReportTestSupport.h"
#include "controls/CommCtrl.h"
#include "kernel/Process.h"
#include "ui/Message.h"
#include "ui/System.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using reporttest::ItemText;
using reporttest::Text;
namespace fs = std::filesystem;

// The small sample disc, written once for this program.
const fs::path& SmallDisc() { return qor::test::SmallSampleDisc(qor::test::BusTempFolder()); }

// Handles what is already queued and returns once the queue is empty, without waiting for more.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Starting after row -1 searches from the first row; the result is -1 when no row is selected.
int SelectedRow(HWND list) { return int(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

// As a click does: the row alone selected.
void SelectRow(HWND list, int row) {
  // Row -1 addresses all rows, and the mask with a state of 0 clears the selected bit. Clearing
  // first makes even a row that was already selected change its state, so the window is notified
  // again.
  LVITEM none{};
  none.stateMask = LVIS_SELECTED;
  SendMessage(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&none));
  LVITEM item{};
  item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// Gives each test one tool object over the small disc. The session and the server state belong to
// the process, not to the object, so SetUp puts both back to a known start before the object is
// made.
class ReportTool : public testing::Test {
 protected:
  void SetUp() override {
    CQorBackendAbstraction::setSession(SmallDisc().c_str(), nullptr, nullptr);
    SReportServerState& state = ReportServerState();
    // The answer cache outlives the tool objects. Without this reset, a count taken in an earlier
    // test could answer HasReport in the next one.
    state.m_nCachedStudyID = state.m_nCachedPatientID = state.m_nCachedReportCount = 0;
    ASSERT_EQ(CQorReportTool::Create(IID_IQorReportTool, reinterpret_cast<void**>(&m_tool)), S_OK);
  }
  void TearDown() override {
    // A test that releases the tool itself sets m_tool to null, so the reference is not given back
    // twice here.
    if (m_tool) m_tool->Release();
    Pump();
  }

  // Null in two cases: no report window object exists, or the object exists but its window has not
  // been made yet.
  HWND Window() const {
    CReportViewerDlg* dialog = ReportServerState().m_pReportDlg;
    return dialog ? dialog->m_hWnd : nullptr;
  }
  HWND Item(int id) const { return GetDlgItem(Window(), id); }

  IQorReportTool* m_tool = nullptr;
};

// Calls each method through the interface pointer. The out values are preset to 7, so a method
// that answers S_OK without writing its result is noticed. True is -1, the automation boolean.
TEST_F(ReportTool, AnswersEveryMethodByItsSlot) {
  BOOL flag = 7;
  LONG value = 7;
  EXPECT_EQ(m_tool->CanFind(&flag), S_OK);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(m_tool->CanView(&flag), S_OK);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(m_tool->CanEdit(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  // S_FALSE is a success code, so the out value is still written, as 0. A caller that tests with
  // SUCCEEDED cannot tell this answer from S_OK.
  EXPECT_EQ(m_tool->EditReport(1001, &value), S_FALSE);
  EXPECT_EQ(value, 0);
  value = 7;
  EXPECT_EQ(m_tool->CloseReport(1001, &value), S_FALSE);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(m_tool->LoadReportControl(nullptr, &flag), S_OK);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(m_tool->MoveWindow(0, 0, 100, 200, 640, 480, &value), S_OK);
  // The call gives left, top, width and height, while the state keeps edges: 100 + 640 = 740 and
  // 200 + 480 = 680.
  EXPECT_EQ(ReportServerState().m_rcReport, CRect(100, 200, 740, 680));
  EXPECT_EQ(m_tool->HideWindow(0, &value), S_OK);

  // Every out pointer left null.
  const std::pair<const char*, HRESULT> nulls[] = {
      {"CanFind", m_tool->CanFind(nullptr)},
      {"CanView", m_tool->CanView(nullptr)},
      {"CanEdit", m_tool->CanEdit(nullptr)},
      {"FindReport", m_tool->FindReport(nullptr)},
      {"ViewReport", m_tool->ViewReport(1001, nullptr)},
      {"EditReport", m_tool->EditReport(1001, nullptr)},
      {"HasReport", m_tool->HasReport(1001, nullptr)},
      {"CloseReport", m_tool->CloseReport(1001, nullptr)},
      {"MoveWindow", m_tool->MoveWindow(0, 0, 1, 2, 3, 4, nullptr)},
      {"HideWindow", m_tool->HideWindow(0, nullptr)},
      {"InitializeServer", m_tool->InitializeServer(1, nullptr)},
      {"LoadReportControl", m_tool->LoadReportControl(nullptr, nullptr)},
  };
  // All twelve calls ran while the table was built. Had MoveWindow stored its 1, 2, 3, 4 before
  // refusing the null pointer, the rectangle checked next would be (1, 2, 4, 6).
  for (const auto& [name, hr] : nulls) EXPECT_EQ(hr, E_POINTER) << name;
  // The null-pointer calls changed nothing.
  EXPECT_EQ(ReportServerState().m_rcReport, CRect(100, 200, 740, 680));
  // The window is made on first use, and neither the calls that succeeded above nor the refused
  // ViewReport and FindReport count as a use.
  EXPECT_EQ(Window(), nullptr) << "a refused call made the window";

  ISupportErrorInfo* info = nullptr;
  ASSERT_EQ(m_tool->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IQorReportTool), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  // QueryInterface added a reference; without this release the object would outlive the test and
  // keep the shared window object alive for the next one.
  info->Release();
}

TEST_F(ReportTool, AnswersByDispatchIdAsBySlot) {
  struct Case {
    DISPID id;
    std::vector<LONG> args;
    HRESULT hr;
    VARTYPE vt;
    LONG value;
  };
  // Each row gives the dispatch id, the arguments in their declared order, and the expected
  // HRESULT, result type and value. S_FALSE must come through Invoke unchanged for ids 6 and 8. Id
  // 7 is asked for two patients, so both a true and a false boolean are seen.
  const Case cases[] = {
      {1, {}, S_OK, VT_BOOL, -1},          {2, {}, S_OK, VT_BOOL, -1},
      {3, {}, S_OK, VT_BOOL, 0},           {6, {1001}, S_FALSE, VT_I4, 0},
      {7, {1001}, S_OK, VT_BOOL, -1},      {7, {1004}, S_OK, VT_BOOL, 0},
      {8, {1001}, S_FALSE, VT_I4, 0},      {9, {0, 0, 100, 200, 640, 480}, S_OK, VT_I4, 0},
      {10, {0}, S_OK, VT_I4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Arguments go in reverse order.
    std::vector<VARIANT> args(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) {
      VariantInit(&args[i]);
      args[i].vt = VT_I4;
      // For id 9 this puts 480 in args[0], 640 in args[1] and the two leading zeros in the last
      // places. The rectangle checked after the loop comes out right only if Invoke turns them
      // round again.
      args[i].lVal = c.args[c.args.size() - 1 - i];
    }
    DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(m_tool->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), c.hr);
    EXPECT_EQ(result.vt, c.vt);
    // boolVal is 16 bits wide, so a true result has to be read from it and widened to give -1; its
    // bits read through lVal would not.
    EXPECT_EQ(c.vt == VT_BOOL ? LONG(result.boolVal) : result.lVal, c.value);
  }
  EXPECT_EQ(ReportServerState().m_rcReport, CRect(100, 200, 740, 680));
}

// A copy of patient A's and C's studies under the name, without the files
// that the filter refuses (DICOM files are never copied).
template <typename Keep>
fs::path CopyOfDisc(const char* name, Keep keep) {
  const fs::path copy = fs::path(qor::test::BusTempFolder()) / name;
  // An existing copy is returned as it is, without asking the filter. Each name must therefore
  // stand for one filter, or a test would get the files chosen by another.
  if (fs::exists(copy)) return copy;
  for (const char* study : {"CT1001", "MR1002", "US1004"}) {
    fs::create_directories(copy / study);
    for (const auto& entry : fs::directory_iterator(SmallDisc() / study))
      if (entry.path().extension() != ".dcm" && keep(entry.path().filename().string()))
        fs::copy_file(entry.path(), copy / study / entry.path().filename());
  }
  return copy;
}

// The disc whose studies have no report records.
fs::path DiscWithoutReports() {
  // The studies themselves stay in this copy and can still be opened; what is gone is the list of
  // their reports.
  return CopyOfDisc("unreported", [](const std::string& file) { return file != "ReportInfo.txt"; });
}

TEST_F(ReportTool, ShowsTheWindowOnTheReportRectangleAndHidesIt) {
  LONG value = 0;
  ASSERT_EQ(m_tool->MoveWindow(0, 0, 100, 200, 640, 480, &value), S_OK);
  ASSERT_EQ(m_tool->ViewReport(1001, &value), S_OK);
  RECT shown{};
  GetWindowRect(Window(), &shown);
  // The rectangle runs from 100 to 740, so its middle is 420. Comparing middles leaves the window
  // free to have a width other than the rectangle's 640.
  EXPECT_EQ((shown.left + shown.right) / 2, 420);
  EXPECT_TRUE(IsWindowVisible(Window()));
  // Two ways to hide, the method and the Close button. After both, the window must still exist and
  // come back on the next ViewReport, although study 1002 belongs to the patient already listed.
  for (const auto& hide : {std::function<void()>([&] { EXPECT_EQ(m_tool->HideWindow(0, &value), S_OK); }),
                           std::function<void()>([&] {
                             SendMessage(Window(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(GetDlgItem(Window(), IDCANCEL)));
                           })}) {
    hide();
    EXPECT_FALSE(IsWindowVisible(Window()));
    ASSERT_EQ(m_tool->ViewReport(1002, &value), S_OK);
    EXPECT_TRUE(IsWindowVisible(Window()));
  }
  // Moved off the rectangle, it comes back on the next show.
  SetWindowPos(Window(), nullptr, 1000, 900, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Hidden first, so that the following ViewReport has to show the window again; the place is
  // checked after that show.
  EXPECT_EQ(m_tool->HideWindow(0, &value), S_OK);
  ASSERT_EQ(m_tool->ViewReport(1001, &value), S_OK);
  RECT again{};
  GetWindowRect(Window(), &again);
  EXPECT_EQ((again.left + again.right) / 2, 420);
}

// Follows the one-patient answer cache by swapping the disc under it: an answer that disagrees
// with the current disc must have come from the cache.
TEST_F(ReportTool, HasReportCountsOncePerPatient) {
  BOOL has = 0;
  EXPECT_EQ(m_tool->HasReport(1001, &has), S_OK);
  EXPECT_EQ(has, -1) << "an automation boolean, not the count";
  // Now the patient's studies have no reports: the patient's second study
  // is answered from the count already taken.
  CQorBackendAbstraction::setSession(DiscWithoutReports().c_str(), nullptr, nullptr);
  // Set back to 0 so that the -1 expected next must have been written by this call.
  has = 0;
  EXPECT_EQ(m_tool->HasReport(1002, &has), S_OK);
  EXPECT_EQ(has, -1);
  // Another patient is counted, and the first patient again after it.
  EXPECT_EQ(m_tool->HasReport(1004, &has), S_OK);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(m_tool->HasReport(1001, &has), S_OK);
  // Patient A's count was displaced by the other patient's, so it is taken again, now from the
  // disc without reports.
  EXPECT_EQ(has, 0);
  // The cache now holds a count of 0 for patient A. Asking for 1004 in between displaces it; asked
  // directly, 1002 would still be answered from that 0 although the disc with reports is back.
  CQorBackendAbstraction::setSession(SmallDisc().c_str(), nullptr, nullptr);
  EXPECT_EQ(m_tool->HasReport(1004, &has), S_OK);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(m_tool->HasReport(1002, &has), S_OK);
  EXPECT_EQ(has, -1);
}

// Checks a whole view: header fields, row order, selected row, the details and text of each
// report, and then a second view of the same patient.
TEST_F(ReportTool, ViewReportListsAllReportsOfThePatientByStudyDate) {
  LONG value = 7;
  ASSERT_EQ(m_tool->ViewReport(1001, &value), S_OK);
  EXPECT_EQ(value, 0);
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(IsWindowVisible(Window()));
  EXPECT_EQ(Text(Window()), "QOR Report");
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_PATIENT_NAME)), "Vesper, Anna Maria");
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_PATIENT_ID)), "SD-000501");
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_GENDER)), "F");
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_BIRTH_DATE)), "28-Sep-1961 00:00");

  const HWND list = Item(CReportViewerDlg::IDC_REPORT_LIST);
  ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
  // Ordered by study date: the MR of 2019 before both CT reports of 2023.
  EXPECT_EQ(ItemText(list, 0, CReportViewerDlg::COL_REPORT_DESCRIPTION), "MR brain");
  // The study date is shown with a month name and the time, the report date below as plain
  // numbers, 17-01-2023. The two columns use different formats.
  EXPECT_EQ(ItemText(list, 0, CReportViewerDlg::COL_STUDY_DATE), "03-Jun-2019 08:45");
  EXPECT_EQ(ItemText(list, 1, CReportViewerDlg::COL_STUDY_DATE), "17-Jan-2023 14:05");
  EXPECT_EQ(ItemText(list, 2, CReportViewerDlg::COL_STUDY_DATE), "17-Jan-2023 14:05");
  EXPECT_EQ(ItemText(list, 1, CReportViewerDlg::COL_REPORT_DATE), "17-01-2023");
  // The asked study's row is selected and shown.
  const int row = SelectedRow(list);
  // Both reports of study 1001 carry the same study date, so their order between themselves is
  // left open: row 1 and row 2 are both accepted.
  ASSERT_GE(row, 1);
  // stoi stops at the first character that is not a digit, so blanks after the id in the cell do
  // no harm.
  EXPECT_EQ(std::stoi(ItemText(list, row, CReportViewerDlg::COL_STUDY_ID)), 1001);
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_DESCRIPTION)),
            ItemText(list, row, CReportViewerDlg::COL_REPORT_DESCRIPTION));
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_STUDY_DESCRIPTION)), "CT CHEST ABDOMEN PELVIS WITH CONTRAST");
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_AUTHOR)), "Dr. Helga Marsden");

  // Each report's text: the RTF ones formatted, the plain one as it stands.
  for (int i = 0; i < 3; ++i) {
    SelectRow(list, i);
    Pump();
    const std::string description = ItemText(list, i, CReportViewerDlg::COL_REPORT_DESCRIPTION);
    SCOPED_TRACE(description);
    EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_DESCRIPTION)), description);
    const std::string text = Text(Item(CReportViewerDlg::IDC_REPORT_TEXT));
    // The control returns its plain text. RTF that was read as formatting leaves no backslashes or
    // braces there, while RTF put in as it stands would show them.
    if (description == "CT addendum") {
      EXPECT_EQ(text.find("\\"), std::string::npos) << text;
      EXPECT_EQ(text.find("{"), std::string::npos) << text;
      EXPECT_NE(text.find("ADDENDUM"), std::string::npos) << text;
      EXPECT_NE(text.find("no interval change."), std::string::npos) << text;
    } else if (description == "MR brain") {
      EXPECT_EQ(text.find("\\b"), std::string::npos) << text;
      EXPECT_NE(text.find("Impression: Normal examination."), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Impression: No acute abnormality."), std::string::npos) << text;
    }
  }

  // The same patient again: the list stays, the asked study's row is selected.
  ASSERT_EQ(m_tool->ViewReport(1002, &value), S_OK);
  ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
  // Study 1002 is the MR of 2019, the earliest date and so row 0.
  EXPECT_EQ(SelectedRow(list), 0);
}

TEST_F(ReportTool, StudiesWithoutReportsGiveTheMessage) {
  LONG value = 7;
  // A patient without reports, then an id no study has (the window's
  // patient was forgotten with the message).
  for (const LONG id : {1004, 99999}) {
    SCOPED_TRACE(id);
    // Finding no reports is not an error: the call answers S_OK with 0, the list is emptied, and
    // the message takes the place of the report's description.
    ASSERT_EQ(m_tool->ViewReport(id, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(SendMessage(Item(CReportViewerDlg::IDC_REPORT_LIST), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_DESCRIPTION)),
              "No reports were found for StudyID: " + std::to_string(id));
  }
  // And a patient with reports after them.
  ASSERT_EQ(m_tool->ViewReport(1002, &value), S_OK);
  // The list has to be filled anew here; one kept from the message would still have no rows.
  EXPECT_EQ(SendMessage(Item(CReportViewerDlg::IDC_REPORT_LIST), LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_DESCRIPTION)), "MR brain");
}

// The report's record is still on this disc but its file is not. The other CT report and the MR
// must stay, which makes two rows out of three.
TEST_F(ReportTool, AMissingReportFileDropsOnlyItsRow) {
  CQorBackendAbstraction::setSession(
      CopyOfDisc("lost-report", [](const std::string& file) { return file != "Report2.rtf"; }).c_str(), nullptr,
      nullptr);
  LONG value = 0;
  ASSERT_EQ(m_tool->ViewReport(1001, &value), S_OK);
  const HWND list = Item(CReportViewerDlg::IDC_REPORT_LIST);
  ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2);
  for (int row = 0; row < 2; ++row)
    EXPECT_NE(ItemText(list, row, CReportViewerDlg::COL_REPORT_DESCRIPTION), "CT addendum");
}

// Patient A's list: the MR of 3 June 2019, then both CT reports of 17
// January 2023.
class ReportWindow : public ReportTool {
 protected:
  // The base goes first because it makes the tool used here. Tests therefore begin with patient A
  // listed in ascending date order and a row of study 1001 selected.
  void SetUp() override {
    ReportTool::SetUp();
    LONG value = 0;
    ASSERT_EQ(m_tool->ViewReport(1001, &value), S_OK);
    m_dialog = ReportServerState().m_pReportDlg;
    ASSERT_NE(m_dialog, nullptr);
    m_list = Item(CReportViewerDlg::IDC_REPORT_LIST);
    ASSERT_EQ(SendMessage(m_list, LVM_GETITEMCOUNT, 0, 0), 3);
  }

  // A row of its own, holding the report text, selected.
  void ShowText(const std::string& text) {
    CListCtrl& list = m_dialog->m_lstReports;
    const int row = list.InsertItem(list.GetItemCount(), "01-Jan-2024 00:00");
    // The window takes the report text from this column when the row becomes selected, so the cell
    // must be filled before SelectRow.
    list.SetItemText(row, CReportViewerDlg::COL_INTERPRETATION, text.c_str());
    SelectRow(m_list, row);
  }

  // Sends the parent the notification a list view gives for a click on a column header. iItem is
  // -1 because a header belongs to no row; the column is in iSubItem.
  void ClickColumn(int column) {
    NMLISTVIEW click{};
    click.hdr.hwndFrom = m_list;
    click.hdr.idFrom = CReportViewerDlg::IDC_REPORT_LIST;
    click.hdr.code = UINT(LVN_COLUMNCLICK);
    click.iItem = -1;
    click.iSubItem = column;
    SendMessage(Window(), WM_NOTIFY, CReportViewerDlg::IDC_REPORT_LIST, reinterpret_cast<LPARAM>(&click));
  }

  std::vector<std::string> Column(int column) const {
    std::vector<std::string> texts;
    for (int row = 0; row < int(SendMessage(m_list, LVM_GETITEMCOUNT, 0, 0)); ++row)
      texts.push_back(ItemText(m_list, row, column));
    return texts;
  }

  // Borrowed from the server state, which deletes the dialog with the last live object. It must
  // not be used after the tool is released.
  CReportViewerDlg* m_dialog = nullptr;
  HWND m_list = nullptr;
};

TEST_F(ReportWindow, AStudyWithoutRowsSelectsTheRowBeforeItsDate) {
  // A fourth row, of a study of 2024.
  CListCtrl& list = m_dialog->m_lstReports;
  // 2024 is later than the other three dates, so adding the row at index 3 keeps the list in date
  // order.
  const int added = list.InsertItem(3, "05-Feb-2024 10:00");
  list.SetItemText(added, CReportViewerDlg::COL_REPORT_DATE, "06-02-2024");
  list.SetItemText(added, CReportViewerDlg::COL_STUDY_ID, "7777    ");
  struct Case {
    COleDateTime exam;
    int row;
  };
  // The expected row is the last one dated strictly before the exam. When no row is earlier, or
  // all rows are, it is row 0.
  const Case cases[] = {
      {COleDateTime(2021, 4, 1, 0, 0, 0), 0},    // between the MR and the CTs: the MR
      {COleDateTime(2023, 1, 17, 14, 5, 0), 0},  // on the CTs' date: the row before them
      {COleDateTime(2023, 6, 1, 0, 0, 0), 2},    // between the CTs and 2024: the last CT
      {COleDateTime(2024, 2, 5, 10, 0, 0), 2},
      {COleDateTime(2018, 1, 1, 0, 0, 0), 0},    // before every row: the first
      {COleDateTime(2025, 1, 1, 0, 0, 0), 0},    // after every row: the first as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exam.Format("%Y-%m-%d"));
    // No case expects row 1, so a SelectStudyRow that left the selection alone would be noticed
    // every time.
    SelectRow(m_list, 1);
    m_dialog->m_dtReference = c.exam;
    // No row has the id 4242, so the choice falls to the exam date just put in m_dtReference.
    m_dialog->SelectStudyRow(4242);
    EXPECT_EQ(SelectedRow(m_list), c.row);
  }
  // A study with rows: its last row.
  EXPECT_EQ(Column(CReportViewerDlg::COL_STUDY_DATE).back(), "05-Feb-2024 10:00");
  m_dialog->SelectStudyRow(1002);
  EXPECT_EQ(SelectedRow(m_list), 0);
  m_dialog->SelectStudyRow(7777);
  EXPECT_EQ(SelectedRow(m_list), 3);
}

// Clicks Accession, which must leave order and direction alone, then Study Date twice, which must
// turn the order round and back.
TEST_F(ReportWindow, OnlyTheStudyDateHeaderSorts) {
  const std::vector<std::string> ascending = Column(CReportViewerDlg::COL_REPORT_DESCRIPTION);
  ASSERT_EQ(ascending[0], "MR brain");
  ClickColumn(CReportViewerDlg::COL_ACCESSION);
  EXPECT_EQ(Column(CReportViewerDlg::COL_REPORT_DESCRIPTION), ascending);
  EXPECT_EQ(m_dialog->m_nSortAscending, 1);
  ClickColumn(CReportViewerDlg::COL_STUDY_DATE);
  EXPECT_EQ(m_dialog->m_nSortAscending, 0);
  // The MR's place alone is checked, since the two CT reports share one date and a sort by date
  // does not settle their order.
  EXPECT_EQ(Column(CReportViewerDlg::COL_REPORT_DESCRIPTION).back(), "MR brain");
  ClickColumn(CReportViewerDlg::COL_STUDY_DATE);
  EXPECT_EQ(Column(CReportViewerDlg::COL_REPORT_DESCRIPTION).front(), "MR brain");
}

TEST_F(ReportWindow, ShowsRtfFormattedWhateverItsCaseAndOtherTextAsItStands) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // In turn: the RTF mark is recognised in capitals, picture and object groups leave no text
  // behind, and the mark counts at the start of the text but not in the middle.
  const Case cases[] = {
      {"{\\RTF1\\ansi {\\b Loud} header\\par}", "Loud header"},
      {"{\\rtf1 Before{\\pict\\pngblip 89504e47}{\\object\\objemb x} after\\par}", "Before after"},
      {"Plain {\\rtf1 in the middle}", "Plain {\\rtf1 in the middle}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShowText(c.text);
    // The closing \par can leave a line break at the end of the control's text, so trailing breaks
    // are dropped before comparing.
    std::string shown = Text(Item(CReportViewerDlg::IDC_REPORT_TEXT));
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(ReportWindow, GrowsWithItsTextUpToNineTenthsOfTheWorkAreaThenScrolls) {
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // A tenth is rounded down and then taken off. For a height of 1085 that gives 1085 - 108 = 977,
  // while 1085 * 9 / 10 would give 976, and the height is compared exactly below.
  const LONG limit = (work.bottom - work.top) - (work.bottom - work.top) / 10;
  auto height = [&] {
    RECT r{};
    GetWindowRect(Window(), &r);
    return r.bottom - r.top;
  };
  // Read from the control at each call, because the window switches the style on and off with the
  // length of the text.
  auto scrolls = [&] { return (GetWindowLong(Item(CReportViewerDlg::IDC_REPORT_TEXT), GWL_STYLE) & WS_VSCROLL) != 0; };

  ShowText("one line");
  const LONG small = height();
  EXPECT_FALSE(scrolls());
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "line " + std::to_string(i) + "\r\n";
  ShowText(lines);
  const LONG ten = height();
  EXPECT_GT(ten, small);
  EXPECT_FALSE(scrolls());
  for (int i = 10; i < 400; ++i) lines += "line " + std::to_string(i) + "\r\n";
  ShowText(lines);
  EXPECT_EQ(height(), limit);
  EXPECT_TRUE(scrolls());
  // The long rows are still in the list, but the size follows the selected text: the window must
  // return to exactly its first height and lose the scroll bar.
  ShowText("one line");
  EXPECT_EQ(height(), small);
  EXPECT_FALSE(scrolls());
}

// The find dialog is driven from a timer of the modal loop: the patient id
// and accession typed, then "View" (or "Cancel") pressed.
struct SFindInput {
  const char* patientId;  // null: "Cancel" pressed
  const char* accession;
  // Both flags start at the value the test rejects, so a callback that never reached the dialog
  // does not pass unnoticed. Assigning {patientId, accession} to g_find restores these defaults
  // for each case.
  bool viewEnabledBefore = true;
  bool viewEnabledAfter = false;
} g_find;

// Runs from the dialog's own message loop, since FindReport does not return while the dialog is
// open. As long as the dialog is not found it returns and leaves the timer running for another
// try.
void CALLBACK TypeIntoFindDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindow(nullptr, "Find Report");
  if (!dialog) return;
  // Stopped before anything is pressed, so that one timer drives one dialog and does not fire into
  // the next case.
  KillTimer(nullptr, id);
  const HWND view = GetDlgItem(dialog, IDOK);
  // Joined with "or" here and with "and" after typing: at first neither control may be enabled,
  // afterwards both must be.
  g_find.viewEnabledBefore = IsWindowEnabled(view) || IsWindowEnabled(GetDlgItem(dialog, 201));
  if (!g_find.patientId) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return;
  }
  SetDlgItemText(dialog, 238, g_find.patientId);
  // Sent by hand so that the dialog's handler for changed text runs before the enabled states are
  // read.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(238, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 238)));
  g_find.viewEnabledAfter = IsWindowEnabled(view) && IsWindowEnabled(GetDlgItem(dialog, 201));
  SetDlgItemText(dialog, 201, g_find.accession);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(view));
}

// A typed -1001 is taken as study 1001 and answered with S_OK. Cancelling and searching by patient
// both answer S_FALSE, whether or not reports were found, so the window's content has to be
// checked as well.
TEST_F(ReportTool, FindReportViewsAStudyOrFindsAPatient) {
  struct Case {
    const char* patientId;
    const char* accession;
    HRESULT hr;
    int rows;
    const char* description;  // null: a report of the study is selected
    int study;
  };
  // In order: each starts from the window the one before left.
  const Case cases[] = {
      {"-1001", "", S_OK, 3, nullptr, 1001},
      {nullptr, "", S_FALSE, 3, nullptr, 1001},
      {"SD-999999", "", S_FALSE, 0, "No reports were found for Patient ID: SD-999999", 0},
      {"SD-999999", "ACC1", S_FALSE, 0, "No reports were found for Patient ID: SD-999999, Accession: ACC1", 0},
      {"SD-000501", "ACC1002", S_FALSE, 3, nullptr, 1002},
      {"SD-000501", "ACC1001", S_FALSE, 3, nullptr, 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patientId ? std::string(c.patientId) + " " + c.accession : "cancelled");
    g_find = {c.patientId, c.accession};
    // Must be set before FindReport, which blocks in its modal loop until the callback presses a
    // button.
    SetTimer(nullptr, 0, 10, TypeIntoFindDialog);
    LONG value = 7;
    EXPECT_EQ(m_tool->FindReport(&value), c.hr);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(g_find.viewEnabledBefore) << "View and Accession wait for a patient id";
    if (c.patientId) {
      EXPECT_TRUE(g_find.viewEnabledAfter);
    }
    ASSERT_NE(Window(), nullptr);
    const HWND list = Item(CReportViewerDlg::IDC_REPORT_LIST);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), c.rows);
    if (c.description) {
      EXPECT_EQ(Text(Item(CReportViewerDlg::IDC_DESCRIPTION)), c.description);
    } else {
      // After a cancel this is still the row of the case before. In the last two cases the patient
      // stays the same and the accession alone moves the selection from study 1002 to 1001.
      EXPECT_EQ(std::stoi(ItemText(list, SelectedRow(list), CReportViewerDlg::COL_STUDY_ID)), c.study);
    }
  }
}

TEST(ReportAge, IsWholeYearsToToday) {
  struct Case {
    COleDateTime birth, today;
    int years;
  };
  // A year counts once its birthday is reached, and the time of day does not matter. From 28
  // September 1961 to 27 September 2024 the years differ by 63, but the birthday is a day away, so
  // the age is 62. Someone born on 29 February turns a year older on 1 March in a common year.
  const Case cases[] = {
      {COleDateTime(2024, 5, 21, 0, 0, 0), COleDateTime(2024, 5, 21, 9, 30, 0), 0},   // born today
      {COleDateTime(2024, 5, 20, 0, 0, 0), COleDateTime(2024, 5, 21, 0, 0, 0), 0},    // born yesterday
      {COleDateTime(2023, 5, 21, 0, 0, 0), COleDateTime(2024, 5, 21, 0, 0, 0), 1},    // a year ago today
      {COleDateTime(2023, 5, 22, 0, 0, 0), COleDateTime(2024, 5, 21, 0, 0, 0), 0},    // a year ago tomorrow
      {COleDateTime(2000, 2, 29, 0, 0, 0), COleDateTime(2025, 2, 28, 0, 0, 0), 24},   // 29 February
      {COleDateTime(2000, 2, 29, 0, 0, 0), COleDateTime(2025, 3, 1, 0, 0, 0), 25},
      {COleDateTime(2000, 2, 29, 0, 0, 0), COleDateTime(2024, 2, 29, 0, 0, 0), 24},
      {COleDateTime(1961, 9, 28, 0, 0, 0), COleDateTime(2024, 9, 27, 0, 0, 0), 62},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CReportViewerDlg::AgeInYears(c.birth, c.today), c.years)
        << c.birth.Format("%Y-%m-%d") << " to " << c.today.Format("%Y-%m-%d");
}

// A process that lives until it is killed: the parent the tool watches.
HANDLE StartParent(DWORD& pid) {
  // The caller owns the handle and must close it. A process that is not killed ends by itself
  // after 600 seconds.
  return qor::kernel::StartProcess({"/bin/sleep", "600"}, nullptr, &pid);
}

TEST_F(ReportTool, WatcherOfAKilledParentLeavesTheLockCountAtZero) {
  DWORD pid = 0;
  HANDLE parent = StartParent(pid);
  ASSERT_NE(parent, nullptr);
  // The one lock is held by the tool that SetUp made.
  EXPECT_EQ(VerdictaModule().GetLockCount(), 1);
  BOOL started = 0;
  ASSERT_EQ(m_tool->InitializeServer(LONG(pid), &started), S_OK);
  EXPECT_EQ(started, -1);
  // A second call starts nothing and leaves the answer as it was.
  BOOL again = 5;
  EXPECT_EQ(m_tool->InitializeServer(LONG(pid), &again), S_OK);
  // 5 is neither boolean value, so finding it unchanged shows that the second call wrote nothing.
  EXPECT_EQ(again, 5);
  EXPECT_EQ(CQorReportTool::RunningWatchers(), 1);

  TerminateProcess(parent, 9);
  WaitForSingleObject(parent, 10000);
  CloseHandle(parent);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop handles no messages, so the drop to 0 has to come from another thread. It is polled
  // because that thread needs some time to notice the end of the process.
  while (VerdictaModule().GetLockCount() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(VerdictaModule().GetLockCount(), 0) << "two drops from one lock stop at 0";
  // The object's own unlock comes now, after the watcher has already brought the count to 0; the
  // count must stay there and not go to -1.
  m_tool->Release();
  m_tool = nullptr;
  EXPECT_EQ(VerdictaModule().GetLockCount(), 0);
}

TEST_F(ReportTool, WatcherEndsWithItsObject) {
  DWORD pid = 0;
  HANDLE parent = StartParent(pid);
  ASSERT_NE(parent, nullptr);
  BOOL started = 0;
  ASSERT_EQ(m_tool->InitializeServer(LONG(pid), &started), S_OK);
  EXPECT_EQ(started, -1);
  EXPECT_EQ(CQorReportTool::RunningWatchers(), 1);
  m_tool->Release();
  m_tool = nullptr;
  // Ended by the release, while the parent still lives.
  EXPECT_EQ(CQorReportTool::RunningWatchers(), 0);
  EXPECT_EQ(VerdictaModule().GetLockCount(), 0);
  // Nothing else ends this process, so the test kills it and closes its handle.
  TerminateProcess(parent, 9);
  WaitForSingleObject(parent, 10000);
  CloseHandle(parent);
}

TEST_F(ReportTool, ObjectsShareOneWindowThatGoesWithTheLast) {
  IQorReportTool* second = nullptr;
  ASSERT_EQ(CQorReportTool::Create(IID_IQorReportTool, reinterpret_cast<void**>(&second)), S_OK);
  LONG value = 0;
  ASSERT_EQ(second->ViewReport(1003, &value), S_OK);
  // The handle is kept because Window() gives null once the dialog object is gone, and IsWindow
  // below needs the old value.
  const HWND window = Window();
  ASSERT_NE(window, nullptr);
  second->Release();
  // The first object still has it.
  EXPECT_TRUE(IsWindow(window));
  ASSERT_EQ(m_tool->ViewReport(1001, &value), S_OK);
  EXPECT_EQ(Window(), window);
  m_tool->Release();
  m_tool = nullptr;
  // The last release must destroy the window, not just hide it, and clear the shared pointer so
  // that a later object makes a new one.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ReportServerState().m_pReportDlg, nullptr);
}

}  // namespace
