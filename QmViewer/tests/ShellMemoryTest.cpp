// The memory report, the large-study check before a load and the archive
// retrieval notices of the main window.
#include "ShellTestSupport.h"

#include "LargeStudyDlg.h"

#include <algorithm>

using namespace shelltest;

namespace {

// Feeds the main window made-up memory figures and checks what it answers, asks and logs.
// SetMemory fills m_status, a hook in the frame hands that struct out when the window wants the
// memory state, and CheckSize or LogMemoryStatus sets the window to work. A ModalAnswer has to
// exist before a check that may ask, because the message is sent synchronously and the dialog runs
// inside it. PerfLines gives just the lines logged since its last call, so each step reads its
// own. The constants are 64-bit, which keeps sums such as 8 GB + 8 GB exact.
constexpr DWORDLONG kMB = 1024ull * 1024;
constexpr DWORDLONG kGB = 1024 * kMB;

class ShellMemoryTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    ShellFrameTest::SetUp();
    // The hook reads m_status through this at each call, so a later SetMemory takes effect without
    // installing it again.
    m_pFrame->m_pfnMemoryStatus = [this](MEMORYSTATUSEX& status) {
      status = m_status;
      return TRUE;
    };
  }
  void SetMemory(DWORDLONG nTotalPhys, DWORDLONG nAvailPhys, DWORDLONG nTotalPage, DWORDLONG nAvailPage) {
    m_status.ullTotalPhys = nTotalPhys;
    m_status.ullAvailPhys = nAvailPhys;
    m_status.ullTotalPageFile = nTotalPage;
    m_status.ullAvailPageFile = nAvailPage;
    // The same in each test: the report shows them as 2097152 Kb in total, 1048576 Kb free and
    // 1048576 Kb used.
    m_status.ullTotalVirtual = 2 * kGB;
    m_status.ullAvailVirtual = kGB;
  }
  // Gives back the window's verdict: TRUE lets the load go on, FALSE stops it. nBytes is the size
  // of the files before the overhead factor is applied.
  LRESULT CheckSize(int nFiles, long long nBytes) {
    return m_pFrame->SendMessage(WM_CHECKSTUDYSIZE, WPARAM(nFiles), LPARAM(nBytes));
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  MEMORYSTATUSEX m_status{};
};

}  // namespace

TEST_F(ShellMemoryTest, LargeStudyIsAskedAboutWithItsEstimatedSize) {
  // 1 GB of files, overhead 200 %: 2097152 KB estimated; 512 MB and 1 GB free.
  SetMemory(kGB, 512 * kMB, 2 * kGB, kGB);
  {
    ModalAnswer answer("QOR Vondra ZU", IDOK, IDC_LARGE_STUDY_TEXT);
    EXPECT_EQ(CheckSize(1200, 1024LL * 1024 * 1024), TRUE);
    EXPECT_EQ(answer.Shown(), 1);
    EXPECT_EQ(answer.OkText(), "Open it");
    // The size named is the estimate, 2097152 KB / 1024 = 2048 MB, twice that of the files.
    EXPECT_EQ(answer.Text(),
              "The selected study is larger (2048.00 Mb)  than the remaining system resources and it may not be "
              "possible to display  all of its images.");
  }
  const auto lines = PerfLines();
  // The threshold is 1.4 times total memory plus total page file: 1.4 * (1048576 + 2097152) =
  // 4404019.2, cut to 4404019 KB. Free are 524288 + 1048576 = 1572864 KB, which is less, so the
  // question comes. The list is compared as a whole: an extra line or another order fails.
  const std::vector<std::string> expected = {
      "This study contains 1200 DCM files totaling 1048576 Kbytes.",
      "Estimated study size 2097152 (overhead factor = 2.000000).",
      "Threshold is 4404019 Kbytes (factor 1.400000).",
      "Current state of machine is (Phys/PageFile) 524288 Kbytes/1048576 Kbytes available",
      "Warning user of a large study...",
      "User wants to load it nonetheless.",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(ShellMemoryTest, OpenPatientsGetTheLowResourcesQuestionAndOkBacksOff) {
  SetMemory(kGB, 512 * kMB, 2 * kGB, kGB);
  AddPatient("Smith", "Ann", 7);
  ModalAnswer answer("QOR Vondra ZU", IDCANCEL);
  EXPECT_EQ(CheckSize(10, 1024LL * 1024 * 1024), FALSE);
  EXPECT_EQ(answer.Shown(), 1);
  // With a patient open the OK button has another text than the "Open it" of an empty viewer.
  EXPECT_EQ(answer.OkText(), "Open study anyway");
  EXPECT_TRUE(Has(PerfLines(), "User backed off."));
}

TEST_F(ShellMemoryTest, FiguresAbove4GBKeepTheirValue) {
  // 8 GB + 8 GB in total: a 32-bit sum wraps to 0, and its threshold of 0
  // would let the load through although only 7 GB of the 8 GB asked for are
  // free.
  m_config.m_nMemoryFactor = 50;
  SetMemory(8 * kGB, 5 * kGB, 8 * kGB, 2 * kGB);
  {
    ModalAnswer answer("QOR Vondra ZU", IDCANCEL);
    // The 10 MB of files are estimated at 20 MB, far less than the 7 GB free. It is the threshold,
    // 0.5 * 16 GB = 8 GB, that brings the question up.
    EXPECT_EQ(CheckSize(3, 10 * 1024 * 1024), FALSE);
    EXPECT_EQ(answer.Shown(), 1);
  }
  auto lines = PerfLines();
  EXPECT_TRUE(Has(lines, "Threshold is 8388608 Kbytes (factor 0.500000)."));
  EXPECT_TRUE(Has(lines, "Current state of machine is (Phys/PageFile) 5242880 Kbytes/2097152 Kbytes available"));
  // With 9 GB free it passes.
  SetMemory(8 * kGB, 7 * kGB, 8 * kGB, 2 * kGB);
  EXPECT_EQ(CheckSize(3, 10 * 1024 * 1024), TRUE);
  EXPECT_TRUE(Has(PerfLines(), "OK to proceed"));
}

TEST_F(ShellMemoryTest, AZeroFactorSwitchesTheCheckOff) {
  for (auto factors : {std::pair{0, 200}, std::pair{140, 0}}) {
    m_config.m_nMemoryFactor = factors.first;
    m_config.m_nOverheadFactor = factors.second;
    // Nothing is free and a dialog would be cancelled, so a check that ran despite the zero would
    // show both as a dialog and as FALSE. Each factor is zeroed on its own, with the other left at
    // a working value.
    SetMemory(kGB, 0, kGB, 0);
    ModalAnswer answer("QOR Vondra ZU", IDCANCEL);
    EXPECT_EQ(CheckSize(3, 1024LL * 1024 * 1024), TRUE);
    EXPECT_EQ(answer.Shown(), 0);
    EXPECT_EQ(PerfLines(), std::vector<std::string>{"Either MemoryFactor or OverheadFactor is 0 so no VM checking..."});
  }
}

TEST_F(ShellMemoryTest, ReportWithoutPatientsAndItsSwitch) {
  // Used is total minus free: 8388608 - 5242880 = 3145728 KB of memory. The page file has just 1
  // MB in use, which shows that the figure is padded to seven places.
  SetMemory(8 * kGB, 5 * kGB, 2 * kGB, 2 * kGB - kMB);
  m_pFrame->LogMemoryStatus("Entering Test at %s...");
  auto lines = PerfLines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  // The time put in for %s varies, so only the start of the line is compared; rfind from position
  // 0 matches nowhere else.
  EXPECT_EQ(lines[1].rfind("Entering Test at ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Physical memory T/F/U: 8388608 Kb/5242880 Kb/3145728 Kb");
  EXPECT_EQ(lines[5], "Paging file T/F/U:     2097152 Kb/2096128 Kb/   1024 Kb");
  EXPECT_EQ(lines[6], "Virtual memory T/F/U:  2097152 Kb/1048576 Kb/1048576 Kb");
  EXPECT_EQ(lines[7], "");

  m_pFrame->LogMemoryStatus("");
  lines = PerfLines();
  ASSERT_GE(lines.size(), 2u);
  // An empty text makes the report head itself with the function's name.
  EXPECT_EQ(lines[1].rfind("CMainFrame::LogMemoryStatus() at ", 0), 0u) << lines[1];

  m_config.m_bEnableLogMemoryStatus = 0;
  m_pFrame->LogMemoryStatus("Entering Test at %s...");
  // Switched off, the report leaves out its blank lines as well.
  EXPECT_TRUE(PerfLines().empty());
}

TEST_F(ShellMemoryTest, ReportNamesPatientsAndQueuedStudies) {
  SetMemory(kGB, kGB, kGB, kGB);
  CFxPatient* pSmith = AddPatient("Smith", "Ann", 7, InvalidDate(), 'F', "", "MRN-7");
  AddStudy(pSmith, 101, Date(2003, 6, 14, 9, 30), "CT");
  AddStudy(pSmith, 102, Date(2002, 1, 2), "MR");
  AddPatient("Jones", "Bob", 8);
  m_pFrame->LogMemoryStatus("Entering Test at %s...");
  const auto lines = PerfLines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[3], "There are 2 patients with 2 studies in memory:");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "   0: Smith, Ann (ID MRN-7)");
  // The expected date comes from the same Format call, so it follows the user's locale. The next
  // study has no time of day and shows its date alone.
  EXPECT_EQ(lines[6], "      0: CT performed " + std::string(Date(2003, 6, 14, 9, 30).Format(0, LANG_USER_DEFAULT)) +
                          " (Queued)");
  EXPECT_EQ(lines[7], "      1: MR performed 1/2/2002 (Queued)");
  EXPECT_EQ(lines[8], "   1: Jones, Bob (ID )");
}

TEST_F(ShellMemoryTest, RetrievalMarksTheStudyAndAFailureNamesThePatient) {
  CFxPatient* pPatient = AddPatient("Retrieving from archive Smith", "John", 7);
  CFxStudy* pStudy = AddStudy(pPatient, 101, Date(2003, 6, 14));
  // The prefix that gets cut includes the blank after "archive". This name goes on with "less"
  // instead, so it has to stay whole.
  AddPatient("Retrieving from archiveless", "Ida", 8);
  CFxStudy* pOther = AddStudy(m_pFrame->m_patients.GetAt(1), 102, Date(2003, 6, 14));

  EXPECT_EQ(m_pFrame->SendMessage(WM_RETRIEVEFROMARCHIVE, 101, 1), 0);
  EXPECT_EQ(pStudy->GetInfo()->m_nLoadState, CFxStudyInfo::LOAD_LOADING);

  EXPECT_EQ(m_pFrame->SendMessage(WM_RETRIEVEFROMARCHIVE, 101, 0), 0);
  EXPECT_EQ(pStudy->GetInfo()->m_nLoadState, CFxStudyInfo::LOAD_GIVEN_UP);
  EXPECT_STREQ(m_pFrame->GetToolInfo()->GetText(), " Failed to retrieve study for patient Smith , John! ");
  // A failure of a load never counted leaves the count at 0.
  EXPECT_EQ(m_pFrame->GetPendingOpens(), 0);

  // The prefix is cut only where the name begins with it.
  m_pFrame->SendMessage(WM_RETRIEVEFROMARCHIVE, 102, 0);
  EXPECT_STREQ(m_pFrame->GetToolInfo()->GetText(),
               " Failed to retrieve study for patient Retrieving from archiveless , Ida! ");
  EXPECT_EQ(pOther->GetInfo()->m_nLoadState, CFxStudyInfo::LOAD_GIVEN_UP);

  // An unknown study changes nothing.
  m_pFrame->GetToolInfo()->SetText("kept");
  EXPECT_EQ(m_pFrame->SendMessage(WM_RETRIEVEFROMARCHIVE, 999, 0), 0);
  // The caption puts a blank on each side of its text, here and in the failure messages above.
  EXPECT_STREQ(m_pFrame->GetToolInfo()->GetText(), " kept ");
}
