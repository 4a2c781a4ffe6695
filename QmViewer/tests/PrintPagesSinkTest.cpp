// The print customisation window against the stand-in print server: three
// CT images on one 2 x 2 page printed on a printer without banner pages
// make one job of one page, and the print folder is left empty.
#include "GLGlobal.h"
#include "PrintPagesTestSupport.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmPrintCustomDlg.h"
#include "QmViewerResources.h"

#include "../../platform/desktop/tests/BusFixture.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"
#include "kernel/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PrintPagesSinkTest : public ::testing::Test {
 protected:
  // QorPrintSink is run to its end once, before the first test, because the test then creates
  // "QOR.PrintTool" by name.
  static void SetUpTestSuite() {
    qor::test::BusTempFolder();
    HANDLE reg = qor::kernel::StartProcess({std::string(QOR_BIN_DIR) + "/QorPrintSink"}, nullptr, nullptr);
    ASSERT_NE(reg, nullptr);
    WaitForSingleObject(reg, INFINITE);
    CloseHandle(reg);
  }
  void SetUp() override {
    CGLGlobal::Get()->Init();
    QmViewerResourceHandle();
    ASSERT_TRUE(AfxOleInit());
    ClearPrinters();
  }
  // The source is cleared here as well as in the test, since an assertion that fails midway would
  // leave it pointing at a tool local to the test.
  void TearDown() override {
    ClearPrinters();
    SetPrintToolSource(nullptr);
    CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", "", FALSE);
    CGLGlobal::Get()->Close();
  }

  CWinApp m_app{"Print Pages Sink Test"};
  printpagestest::PageConfig m_config;
};

TEST_F(PrintPagesSinkTest, ThreeImagesOnA2x2PagePrintAsOneJobOfOnePageAndLeaveNoFile) {
  const fs::path folder = fs::path(qor::test::BusTempFolder()) / "printpages";
  fs::create_directories(folder / "temp");
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the tool is created.
  std::ofstream(folder / "printers.txt") << "printer 1 | Plain | 1 | 4 | 3 | 100 | 0xFFFFFF\n";
  // Both variables are set before CreateDispatch, as a process inherits the environment as it
  // stands when it is started.
  setenv("QOR_PRINT_SINK_CONFIG", (folder / "printers.txt").c_str(), 1);
  setenv("QOR_PRINT_SINK_OUTPUT", (folder / "out").c_str(), 1);
  IPrintTool tool;
  COleException error;
  ASSERT_TRUE(tool.CreateDispatch("QOR.PrintTool", &error)) << std::hex << error.m_sc;
  SetPrintToolSource([&tool] { return &tool; });
  CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", (folder / "temp").c_str(), FALSE);

  printpagestest::TestPatient patient("Doe", "Jane", "A1", 11, 21, 3);
  qor::kernel::MessageBoxScript boxes;
  {
    // The window lives in a block of its own, so that its destructor has run before the output and
    // the temporary folder are looked at.
    CQmPrintCustomDlg dlg(nullptr);
    ASSERT_TRUE(dlg.Create(MAKEINTRESOURCE(IDD_PRINT_CUSTOM), nullptr));
    dlg.ShowWindow(SW_SHOW);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dlg.AddImage(patient.Cell(i)));
    ASSERT_EQ(dlg.GetPageCount(), 1);
    // SendMessage returns after the click has been handled, so the page count can be read on the
    // next line without pumping messages.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(dlg.GetDlgItem(IDOK)->m_hWnd));
    EXPECT_EQ(dlg.GetPageCount(), 0);
  }
  // The streamed part is evaluated only when the expectation fails, so Shown()[0] is not reached
  // with an empty list.
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
  std::ifstream in(folder / "out" / "manifest.txt");
  std::stringstream manifest;
  manifest << in.rdbuf();
  EXPECT_NE(manifest.str().find("\"Doe, Jane ID:A1 (custom)\""), std::string::npos) << manifest.str();
  // One page of the job, as the server drew it.
  int nPages = 0;
  // The comparison adds 1 for a file ending in .png and 0 for anything else, such as the manifest.
  for (const auto& entry : fs::directory_iterator(folder / "out"))
    nPages += entry.path().extension() == ".png";
  EXPECT_EQ(nPages, 1);
  EXPECT_TRUE(fs::is_empty(folder / "temp"));
  // The source goes before the dispatch is released, so that no caller can be handed a tool
  // without a server.
  SetPrintToolSource(nullptr);
  tool.ReleaseDispatch();
}

}  // namespace
