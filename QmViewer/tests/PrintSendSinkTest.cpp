// Printing and sending against the stand-in servers, each started for this
// program on first use: the printer list read from QorPrintSink and a
// two-page job of bitmaps for the current printer; the send window sending
// the small sample disc's CT study through QorSendSink to DCMTK's storescp,
// and the send jobs window listing the job done.
#include "PrintItem.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmViewerResources.h"
#include "SendJobsDlg.h"
#include "SendTestWorld.h"

#include "../../platform/desktop/tests/BusFixture.h"
#include "../../tools/tests/SmallDiscSupport.h"
#include "../../tools/tests/StoreScpSupport.h"
#include "GLCommand.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"
#include "kernel/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// This program works in a private runtime folder and settings store from its
// start, before any test touches the bus or the settings: a stand-in started
// later inherits the same folders and so meets this program on the same bus,
// whichever tests ran before.
const std::string& g_busFolder = qor::test::BusTempFolder();

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream all;
  all << file.rdbuf();
  return all.str();
}

// A grey 24-bit BMP of w x h pixels.
void WriteBmp(const fs::path& path, int w, int h) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string s(size_t(54 + stride * h), '\x80');
  auto put = [&s](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  s[0] = 'B', s[1] = 'M';
  put(2, uint32_t(s.size()), 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(30, 0, 4);
  std::ofstream(path, std::ios::binary) << s;
}

// Whether a child of this program of that name is still running (not yet
// ended or only waiting to be reaped).
bool ChildRunning(const std::string& name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (stat.substr(open + 1, close - open - 1) == name && ppid == long(getpid()) && state != 'Z') return true;
  }
  return false;
}

// Waits until the stand-in started for this program has ended after its
// last client went, so that the next test starts one with its own
// configuration.
void WaitForEnd(const char* program) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ChildRunning(program) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ChildRunning(program)) << program << " did not end";
}

// Both stand-ins registered in this program's private class store, their
// configurations and output in its temporary folder.
class SinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qor::test::BusTempFolder();
    for (const char* program : {"QorPrintSink", "QorSendSink"}) {
      HANDLE reg = qor::kernel::StartProcess({std::string(QOR_BIN_DIR) + "/" + program}, nullptr, nullptr);
      ASSERT_NE(reg, nullptr) << program;
      WaitForSingleObject(reg, INFINITE);
      CloseHandle(reg);
    }
  }
  void SetUp() override {
    QmViewerResourceHandle();
    ASSERT_TRUE(AfxOleInit());
    ClearPrinters();
    ClearSenders();
  }
  void TearDown() override {
    ClearPrinters();
    ClearSenders();
    SetPrintToolSource(nullptr);
    SetSendToolSource(nullptr);
  }
  // A new, empty folder.
  static fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(qor::test::BusTempFolder()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }
  CWinApp m_app{"Sink Test"};
};

TEST_F(SinkTest, PrintersComeFromThePrintSinkAndAJobOfTwoBitmapsReachesTheCurrentPrinter) {
  const fs::path folder = Folder("print");
  std::ofstream(folder / "printers.txt") << "printer 1 | Film | 1, 2\\t4 | 8 | 10 | 300 | 0xFFFFFF\n"
                                             "printer 0 | Gone | 1 | 8 | 10 | 300 | 0\n"
                                             "printer 3 | Paper | x, -3, 4 | 8.5 | 11 | 600 | 0xFFFFFF | banner\n"
                                             "printer 5 | Bare |  | 8.5 | 11 | 150 | 0xFFFFFF\n";
  setenv("QOR_PRINT_SINK_CONFIG", (folder / "printers.txt").c_str(), 1);
  setenv("QOR_PRINT_SINK_OUTPUT", (folder / "out").c_str(), 1);
  IPrintTool tool;
  COleException error;
  ASSERT_TRUE(tool.CreateDispatch("QOR.PrintTool", &error)) << std::hex << error.m_sc;
  SetPrintToolSource([&tool] { return &tool; });

  ASSERT_TRUE(LoadPrinters());
  ASSERT_EQ(GetPrinterCount(), 3);
  EXPECT_EQ(GetCurrentPrinter()->m_arrFormats, (std::vector<int>{1, 2, 4}));
  SetCurrentPrinter(2);
  EXPECT_EQ(GetCurrentPrinterName(), "Bare");
  EXPECT_TRUE(GetCurrentPrinter()->m_arrFormats.empty());
  EXPECT_EQ(GetImagesPerPage(), 0);
  SetCurrentPrinter(1);  // the printer whose id is 3
  EXPECT_EQ(GetCurrentPrinterName(), "Paper");
  EXPECT_EQ(GetCurrentPrinter()->m_arrFormats, (std::vector<int>{4}));
  EXPECT_TRUE(GetCurrentPrinterBanner());
  EXPECT_EQ(GetCurrentPrinterResolution(), 600);
  EXPECT_FLOAT_EQ(GetCurrentPaperHeight(), 11.0f);

  const long job = tool.CreateJob(GetPrinterIndex(), 1, 0, 1, "Doe, Jane ID:M-17 - print screen", "tech");
  ASSERT_GT(job, 0);
  for (const char* page : {"page1.bmp", "page2.bmp"}) {
    WriteBmp(folder / page, 60, 80);
    EXPECT_TRUE(tool.AddFile(job, 5, (folder / page).c_str(), "IsBitmap "));
  }
  EXPECT_EQ(tool.SubmitJob(job), 0);
  EXPECT_FALSE(fs::exists(folder / "page1.bmp"));  // the server's now
  const std::string pdf = ReadText(folder / "out" / ("job" + std::to_string(job) + ".pdf"));
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  EXPECT_EQ(pages, 2);
  const std::string manifest = ReadText(folder / "out" / "manifest.txt");
  EXPECT_NE(manifest.find("CreateJob(1, 1, 0, 1, \"Doe, Jane ID:M-17 - print screen\", \"tech\") printer \"Paper\""),
            std::string::npos)
      << manifest;
  SetPrintToolSource(nullptr);
  tool.ReleaseDispatch();
  WaitForEnd("QorPrintSink");
}

TEST_F(SinkTest, TheSendWindowSendsEveryInstanceOfTheDiscsCTStudyToAStorageService) {
  qor::kernel::MessageBoxScript boxes;
  const fs::path ct = qor::test::SmallSampleDisc(qor::test::BusTempFolder()) / "CT1001";
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(ct))
    if (entry.path().extension() == ".dcm") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 1u);

  const fs::path folder = Folder("send");
  qor::test::StoreScp scp(folder / "arrived");
  fs::create_directories(folder / "arrived");
  ASSERT_TRUE(scp.WaitListening()) << "storescp did not start";
  std::ofstream(folder / "destinations.txt") << "destination 1 Local 127.0.0.1 " << scp.port << " STORESCP\n";
  setenv("QOR_SEND_SINK_CONFIG", (folder / "destinations.txt").c_str(), 1);
  ISendTool tool;
  COleException error;
  ASSERT_TRUE(tool.CreateDispatch("QOR.SendTool", &error)) << std::hex << error.m_sc;
  SetSendToolSource([&tool] { return &tool; });

  {
    sendtest::SendWorld world;
    world.AddSeries(7, files);
    auto* pWnd = new sendtest::CDeskSendDlg(&world.m_desk);
    ASSERT_TRUE(pWnd->Create(nullptr, nullptr, 0));
    int nCode = GL_CMD_SEND | CQmSendDlg::kStudy;
    pWnd->InvokeToolKit(nCode, nullptr, nullptr);
    pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(1221, BN_CLICKED), 0);
    EXPECT_FALSE(pWnd->IsWindowVisible());  // sent: the window closed
    // No box of the send window (the data model may say it cannot save the
    // series of a study made without a loader).
    for (const auto& box : boxes.Shown()) EXPECT_EQ(box.text, "Could not save series!");
    pWnd->DestroyWindow();

    // The jobs window lists the job done once every instance arrived.
    auto* pJobs = new CSendJobsDlg(1.0f, -1, -1, nullptr);
    pJobs->CheckDlgButton(1178, BST_CHECKED);
    CString status;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      pJobs->RefreshList();
      if (pJobs->m_lcJobs.GetItemCount() == 1) status = pJobs->m_lcJobs.GetItemText(0, 1);
      if (status == "Done" || status.Find("Failed") == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, "Done");
    EXPECT_EQ(pJobs->m_lcJobs.GetItemText(0, 0), "Doe, Jane ID:M-17 Study:Chest");
    pJobs->DestroyWindow();
  }
  // What the study's end left for this thread's windows is served here,
  // under this test's boxes.
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);

  std::set<std::string> arrived;
  for (const auto& entry : fs::directory_iterator(folder / "arrived")) arrived.insert(entry.path().filename().string());
  EXPECT_EQ(arrived.size(), files.size());
  SetSendToolSource(nullptr);
  tool.ReleaseDispatch();
  WaitForEnd("QorSendSink");
}

}  // namespace
