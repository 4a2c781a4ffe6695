// The header window: remembered tags across files, the selected-tags view
// with sequence items down to a nesting level, and the caller watch of the
// server object.
#include "DICOMHeader.h"
#include "DICOMHeaderDlg.h"

#include "TagmillTestFiles.h"

#include "kernel/Process.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <string>

namespace {

// A file with a sequence of two items, each holding a nested sequence.
std::vector<uint8_t> NestedFile() {
  tmtest::DataSetBuilder inner, item1, item2, file;
  inner.Text(0x00081155, "UI", "1.2.9");
  item1.Text(0x00081150, "UI", "1.2.3").Sequence(0x00081199, {inner.Bytes()});
  item2.Text(0x00081150, "UI", "1.2.4");
  file.Text(0x00080060, "CS", "CT").Text(0x00100010, "PN", "Doe^Jane").Sequence(0x00081140,
                                                                                 {item1.Bytes(), item2.Bytes()});
  return tmtest::Part10("1.2.840.10008.1.2.1", file.Bytes());
}

class HeaderWindow : public testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir.Write("nested.dcm", NestedFile()).string();
    m_dialog = new DICOMHeaderDlg(nullptr, nullptr, nullptr);
    ASSERT_EQ(m_dialog->UpdateDialogContent(m_path.c_str()), 1);
  }
  void TearDown() override { delete DICOMHeaderDlg::sm_pMe; }

  // Selects every row of the full list whose description starts with text.
  void Select(const std::string& text) {
    CListCtrl& all = m_dialog->m_lstAll;
    for (int row = 0; row < all.GetItemCount(); ++row)
      if (std::string(static_cast<const char*>(all.GetItemText(row, 2))).rfind(text, 0) == 0)
        all.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  void ShowSelected() {
    m_dialog->CheckDlgButton(DICOMHeaderDlg::IDC_SHOW_SELECTED, BST_CHECKED);
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(DICOMHeaderDlg::IDC_SHOW_SELECTED, BN_CLICKED),
                          LPARAM(m_dialog->GetDlgItem(DICOMHeaderDlg::IDC_SHOW_SELECTED)->m_hWnd));
  }
  void Click(int id) {
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(m_dialog->GetDlgItem(id)->m_hWnd));
  }
  int SelectedRows() { return m_dialog->m_lstSelected.GetItemCount(); }
  std::string Caption() {
    CString text;
    m_dialog->GetWindowText(text);
    return static_cast<const char*>(text);
  }

  tmtest::TempDir m_dir;
  std::string m_path;
  DICOMHeaderDlg* m_dialog = nullptr;
};

TEST_F(HeaderWindow, TheChosenTagsShowDownToTheLevelAndSurviveANewFile) {
  EXPECT_EQ(Caption(), "DICOM file '" + m_path + "'");
  // Nothing chosen: the selected view is empty.
  ShowSelected();
  EXPECT_EQ(m_dialog->m_nShowSelected, 1);
  EXPECT_EQ(SelectedRows(), 0);
  Click(IDOK);  // hides only
  EXPECT_TRUE(IsWindow(m_dialog->m_hWnd));

  // Back to all tags; choose the begin lines, the modality and the referenced uids.
  m_dialog->CheckDlgButton(DICOMHeaderDlg::IDC_SHOW_SELECTED, BST_UNCHECKED);
  Click(DICOMHeaderDlg::IDC_SHOW_SELECTED);
  EXPECT_EQ(m_dialog->m_nShowSelected, 0);
  Select("BEGIN Object");
  Select("Modality");
  Select("Referenced SOP Instance UID");
  ShowSelected();
  // Level 0 after switching: the top object's begin line and the modality.
  EXPECT_EQ(m_dialog->m_nLevel, 0);
  m_dialog->SelectLevelNObjects(0);
  const int top = SelectedRows();
  EXPECT_EQ(top, 2);
  // Each level adds the chosen lines of the items one level down (the two
  // items' begin lines, then the nested item's begin line and uid); ">"
  // stops at 3.
  std::vector<int> counts;
  for (int i = 0; i < 4; ++i) {
    Click(DICOMHeaderDlg::IDC_LEVEL_PLUS);
    counts.push_back(SelectedRows());
  }
  EXPECT_EQ(m_dialog->m_nLevel, 3);
  EXPECT_EQ(counts, (std::vector<int>{4, 6, 6, 6}));
  Click(DICOMHeaderDlg::IDC_LEVEL_MINUS);
  EXPECT_EQ(m_dialog->m_nLevel, 2);

  // The chosen descriptions are remembered for the next file.
  tmtest::DataSetBuilder other;
  other.Text(0x00080060, "CS", "MR").Text(0x00100010, "PN", "Roe^Rob");
  const auto second = m_dir.Write("other.dcm", tmtest::Part10("1.2.840.10008.1.2.1", other.Bytes()));
  ASSERT_EQ(m_dialog->UpdateDialogContent(second.c_str()), 1);
  bool modality = false;
  for (int row = 0; row < SelectedRows(); ++row)
    modality |= m_dialog->m_lstSelected.GetItemText(row, 3) == CString("MR");
  EXPECT_TRUE(modality);
}

TEST_F(HeaderWindow, AFileThatDoesNotOpenLeavesEmptyListsUnderItsName) {
  const auto junk = m_dir.Write("junk.dcm", std::vector<uint8_t>(64, 1));
  ASSERT_EQ(m_dialog->UpdateDialogContent(junk.c_str()), 1);
  EXPECT_EQ(Caption(), "DICOM file '" + junk.string() + "'");
  EXPECT_EQ(m_dialog->m_lstAll.GetItemCount(), 0);
  EXPECT_EQ(SelectedRows(), 0);
}

int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// The watch of a living caller ends with its object, before the object goes.
TEST(HeaderServerObject, TheCallerWatchEndsWithItsObject) {
  DWORD pid = 0;
  HANDLE sleeper = qor::kernel::StartProcess({"/bin/sleep", "30"}, nullptr, &pid);
  ASSERT_NE(sleeper, nullptr);
  IDICOMHeader* header = nullptr;
  ASSERT_EQ(CDICOMHeader::Create(IID_IDICOMHeader, reinterpret_cast<void**>(&header)), S_OK);
  // Our own process: nothing to watch.
  EXPECT_EQ(header->InitializeOutOfProcServer(LONG(getpid())), S_OK);
  const int before = ThreadCount();
  EXPECT_EQ(header->InitializeOutOfProcServer(LONG(pid)), S_OK);
  const int watching = ThreadCount();
  EXPECT_GT(watching, before);
  EXPECT_EQ(header->InitializeOutOfProcServer(LONG(pid)), S_OK);  // no second watch
  EXPECT_EQ(ThreadCount(), watching);
  ASSERT_NE(DICOMHeaderDlg::sm_pMe, nullptr);
  header->Release();
  // The watch has returned; its thread leaves the process right after.
  for (int i = 0; i < 200 && ThreadCount() != before; ++i) usleep(5000);
  EXPECT_EQ(ThreadCount(), before);
  // Without a window the window object went with the object.
  EXPECT_EQ(DICOMHeaderDlg::sm_pMe, nullptr);
  DICOMHeaderDlg::SetServesOtherProcess(false);
  TerminateProcess(sleeper, 0);
  CloseHandle(sleeper);
}

}  // namespace
