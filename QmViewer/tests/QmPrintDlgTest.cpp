// The print tool window as the desk's factory makes it: its texts and menu
// from the active frame's counts, the job it builds from a study's images,
// the question before a long job, and the print screen of the monitors,
// one job per study shown, against a print server in this process.
#include "FxFrame.h"
#include "FxMRInfo.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLCommand.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLMenu.h"
#include "GLPanel.h"
#include "GLTokenArray.h"
#include "MainFrm.h"
#include "PrintItem.h"
#include "PrintJobsDlg.h"
#include "PrintJobServer.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmDeskTestSupport.h"
#include "QmPatient.h"
#include "QmPrintCustomDlg.h"
#include "QmPrintPatient.h"
#include "QmPrintLayout.h"
#include "QmPrintDlg.h"
#include "QmViewerApp.h"
#include "QmViewerResources.h"

#include "com/Atl.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using printpagestest::CJobServer;

// Three monitors of 640 by 480 in a row. Right edges are exclusive, so x = 640 belongs to the
// second one.
const CRect kMonitor0(0, 0, 640, 480);
const CRect kMonitor1(640, 0, 1280, 480);
const CRect kMonitor2(1280, 0, 1920, 480);

// Runs the queue until it is empty, including messages that handlers post meanwhile. It does not
// wait, so it returns at once when nothing is queued.
void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

CString Text(CWnd* pWnd, int nID) {
  CString text;
  pWnd->GetDlgItemText(nID, text);
  return text;
}

TEST(QmPrintDlgTexts, ItemTextsFollowTheCounts) {
  CWinApp app("Print Texts Test");
  QmViewerResourceHandle();
  struct Case {
    int button;
    // Filled by position: images, series, images in those series, images in the study, flagged
    // images, custom pages open. {0, 2, 9} therefore means two series with nine images; values
    // left out are zero.
    CQmPrintCounts counts;
    const char* text;
  } cases[] = {
      {CQmPrintDlg::kPrintImages, {0}, "Print Image"},
      {CQmPrintDlg::kPrintImages, {1}, "Print Image"},
      {CQmPrintDlg::kPrintImages, {3}, "Print 3 Images"},
      {CQmPrintDlg::kPrintSeries, {0, 1, 1}, "Print Series (1 image)"},
      {CQmPrintDlg::kPrintSeries, {0, 2, 9}, "Print 2 Series (9 images)"},
      {CQmPrintDlg::kPrintStudy, {0, 0, 0, 1}, "Print Study (1 image)"},
      {CQmPrintDlg::kPrintStudy, {0, 0, 0, 11}, "Print Study (11 images)"},
      {CQmPrintDlg::kPrintFlagged, {0, 0, 0, 5, 1}, "Print 1 Flagged Image"},
      {CQmPrintDlg::kPrintFlagged, {0, 0, 0, 5, 2}, "Print 2 Flagged Images"},
      {CQmPrintDlg::kPrintFlagged, {0, 0, 0, 5, 0}, ""},
      {CQmPrintDlg::kPrintScreen, {}, "Print Screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Zero and one image both read "Print Image", while zero flagged images give an empty text,
    // which marks the item as not offered.
    EXPECT_EQ(CQmPrintDlg::ActionText(c.button, c.counts), c.text);
  }
  CQmPrintCounts open;
  open.bCustomPagesOpen = true;
  EXPECT_EQ(CQmPrintDlg::CustomText(open), "Add to Custom Pages");
  EXPECT_EQ(CQmPrintDlg::CustomText(CQmPrintCounts{}), "Start Custom Pages");
}

TEST(QmPrintDlgTexts, PagesAndOptionsInTheServersWords) {
  struct Pages {
    // Pages are the items divided by the images per page, rounded up, times the copies: 11 at 4 a
    // page is 3, and 5 copies make 15. Zero per page or zero copies count as one, so 3, 0, 0 gives
    // 3; no items give no pages.
    int items, perPage, copies, pages;
  } pages[] = {{11, 4, 1, 3}, {11, 4, 5, 15}, {4, 4, 1, 1}, {3, 0, 0, 3}, {0, 4, 2, 0}};
  for (const Pages& p : pages)
    EXPECT_EQ(CQmPrintDlg::PageCount(p.items, p.perPage, p.copies), p.pages) << p.items << "/" << p.perPage;

  struct Options {
    double width, centre, slope, intercept;
    // By position: inverted, annotations, text overlay, orientation marks, scale marks. Those left
    // out are off.
    CQmPrintChecks checks;
    const char* text;
  } options[] = {
      {400, 40, 1, -1024, {TRUE, TRUE, TRUE, TRUE, TRUE},
       "Window=400.000000 Level=40.000000 Slope=1.000000 Intercept=-1024.000000 Inverted Annotations TextOverlay "
       "OrientationMark ScaleMark "},
      // The rescale only with a window, and only when both of it are set.
      {400, 40, 1, 0, {FALSE, FALSE, TRUE}, "Window=400.000000 Level=40.000000 TextOverlay "},
      {0, 40, 2, 5, {}, ""},
      {0, 0, 0, 0, {FALSE, TRUE, FALSE, FALSE, TRUE}, "Annotations ScaleMark "},
  };
  for (const Options& o : options) {
    CPrintItem item;
    item.m_dWindowWidth = o.width, item.m_dWindowCenter = o.centre, item.m_dSlope = o.slope,
    item.m_dIntercept = o.intercept;
    // Every word ends in a blank, the last one too, so the expected texts must keep it. A width of
    // 0 drops the level and the rescale along with the window.
    EXPECT_EQ(CQmPrintDlg::FileOptions(item, o.checks), o.text);
  }
  // The first argument is the position in the orientation list: 0 portrait, 1 landscape, 2 along
  // the long axis. The second adds the banner word.
  EXPECT_EQ(CQmPrintDlg::JobOptions(0, FALSE), "Portrait ");
  EXPECT_EQ(CQmPrintDlg::JobOptions(1, TRUE), "Landscape Banner ");
  EXPECT_EQ(CQmPrintDlg::JobOptions(2, FALSE), "AlignLongAxis ");
}

TEST(QmPrintDlgTexts, TheMenuHoldsTheItemsInOrderAndWritesThemOnTheButtons) {
  CWinApp app("Print Menu Test");
  QmViewerResourceHandle();
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "Menus", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  // Destroying the window deletes it.
  auto* pDlg = new CQmPrintDlg;
  ASSERT_TRUE(pDlg->Create(nullptr, nullptr, 0));
  CQmPrintDlg& dlg = *pDlg;
  struct Case {
    CQmPrintCounts counts;
    std::vector<std::string> lines;
    // The last digit is the sub-function: 5 for the study and 2 for the screen are the numbers the
    // fixture's Invoke takes further down.
    std::vector<int> commands;
  } cases[] = {
      {{2, 1, 3, 8, 1, true},
       {"Add to Custom Pages", "Print 2 Images", "Print Series (3 images)", "Print Study (8 images)",
        "Print 1 Flagged Image", "Print Screen"},
       {0xd0001, 0xd0003, 0xd0004, 0xd0005, 0xd0007, 0xd0002}},
      // No flagged image: no flagged item.
      {{0, 0, 0, 1, 0, false},
       {"Start Custom Pages", "Print Image", "Print 0 Series (0 images)", "Print Study (1 image)", "Print Screen"},
       {0xd0001, 0xd0003, 0xd0004, 0xd0005, 0xd0002}},
  };
  for (const Case& c : cases) {
    CGLMenu menu;
    ASSERT_TRUE(menu.Create(&parent, CRect(0, 0, 200, 200)));
    // A marker: without flagged images FillMenu must leave this button's text alone, not blank it.
    dlg.SetDlgItemText(CQmPrintDlg::kPrintFlagged, "untouched");
    CQmPrintDlg::FillMenu(&menu, c.counts, &dlg);
    std::vector<std::string> lines;
    std::vector<int> commands;
    for (int i = 0; i < menu.GetCount(); i++) {
      CString text;
      menu.GetText(i, text);
      lines.emplace_back(text);
      commands.push_back(menu.GetItemCommand(i));
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(commands, c.commands);
    // Custom, images and study sit at 0, 1 and 3 in both cases, because the optional flagged item
    // comes after them.
    EXPECT_EQ(Text(&dlg, CQmPrintDlg::kPrintCustom), c.lines[0].c_str());
    EXPECT_EQ(Text(&dlg, CQmPrintDlg::kPrintImages), c.lines[1].c_str());
    EXPECT_EQ(Text(&dlg, CQmPrintDlg::kPrintStudy), c.lines[3].c_str());
    EXPECT_EQ(Text(&dlg, CQmPrintDlg::kPrintFlagged), c.counts.nFlaggedImages ? c.lines[4].c_str() : "untouched");
  }
  // Frees the object as well, so there is no delete and dlg must not be used afterwards.
  dlg.DestroyWindow();
  parent.DestroyWindow();
}

// The main window over the test's monitors, one patient ("Doe, Jane", M-17)
// whose desk is current and holds the print window made by its factory, and
// the print server of the test connected.
class QmPrintDlgTest : public ::testing::Test {
 protected:
  // Prepares what does not depend on the monitors; each test then calls Start with its own set.
  // TearDown undoes the global state set here.
  void SetUp() override {
    g_nDiscMode = 1;
    CGLGlobal::Get()->Init();
    QmViewerResourceHandle();
    m_module.Init(nullptr, nullptr);
    m_server = new CJobServer(&m_module);
    m_server->AddRef();  // the driver's reference
    m_server->AddRef();  // the test's own
    // Attaching takes over a reference without adding one, which is why the driver's was counted
    // beforehand. ReleaseDispatch gives it back in TearDown, and the test's own keeps the server
    // readable until then.
    m_tool.AttachDispatch(m_server);
    // The source hands out the fixture's own driver, so it has to be cleared before that driver is
    // released.
    SetPrintToolSource([this] { return &m_tool; });
    ClearPrinters();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and the folder's name
    // can be read only after the call.
    std::string pattern = (fs::temp_directory_path() / "printdlgXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    // Print files go below this folder, so FilesLeft can count what a print leaves behind.
    CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", m_folder.c_str(), FALSE);
  }
  // Builds the application from the outside in: monitors, main window, patient, desk, print
  // window. It asserts on the way, so a test that goes on has a valid m_pWnd.
  void Start(const std::vector<CRect>& monitors) {
    m_pMonitors = std::make_unique<desktest::ScopedMonitors>(monitors);
    CRect all(0, 0, 0, 0);
    // UnionRect ignores an empty rectangle, so starting from zeros adds nothing. Three monitors
    // give 0, 0, 1920, 480.
    for (const CRect& rect : monitors) all.UnionRect(&all, &rect);
    m_app.m_nThreadID = ::GetCurrentThreadId();
    m_pMain = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_pMain->Create());
    m_app.m_pMainWnd = m_pMain.get();
    // The main window covers every monitor, so frames can be laid out on each of them.
    m_pMain->SetWindowPos(nullptr, all.left, all.top, all.Width(), all.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    m_pPatient = new CQmPatient;
    auto* pInfo = new CFxPatientInfo;
    pInfo->SetMedicalID("M-17");
    pInfo->SetLastName("Doe");
    pInfo->SetFirstName("Jane");
    m_pPatient->SetInfo(pInfo);
    // From here on the patient is held by the main window's list; m_pPatient and m_pDesk are plain
    // pointers that end with its entry.
    m_pMain->m_patients.Add(m_pPatient);
    m_pMain->m_patients.SetCurrentIndex(0);
    m_pDesk = m_pPatient->GetDesk();
    ASSERT_EQ(m_pMain->GetDesk(-1), m_pDesk);
    m_pDesk->Show(FALSE, 1);
    m_pDesk->CreateToolWindow(GL_CMD_PRINT);
    // The desk's factory made the window, so it is looked up by monitor and command; the cast
    // gives null if the factory made another type.
    m_pWnd = dynamic_cast<CQmPrintDlg*>(m_pDesk->FindToolWindow(monitors[0], GL_CMD_PRINT));
    ASSERT_NE(m_pWnd, nullptr);
  }
  // Takes things down in dependency order: patients, the studies' own references, the main window,
  // then the monitors under it. The print source goes before the driver it points to.
  void TearDown() override {
    {
      // Studies made without a loader leave messages for this thread.
      qor::kernel::MessageBoxScript boxes;
      // The main window is missing if a test ended before Start made it.
      if (m_pMain) m_pMain->m_patients.RemoveAll();
      for (CFxStudy* pStudy : m_studies) pStudy->Release();
      m_studies.clear();
      // Cleared before the frame is destroyed, so the application is not left with a dangling main
      // window.
      m_app.m_pMainWnd = nullptr;
      m_pMain.reset();
      Pump();
    }
    m_pMonitors.reset();
    CGLGlobal::Get()->Close();
    g_nDiscMode = 2;
    CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", "", FALSE);
    ClearPrinters();
    SetPrintToolSource(nullptr);
    m_tool.ReleaseDispatch();
    m_server->Release();
    // The overload with an error code does not throw, so a folder that is already gone does no
    // harm.
    std::error_code error;
    fs::remove_all(m_folder, error);
  }

  // A study of the patient with series of the given BagIDs, each of images
  // naming the files, opened on the desk and made its active frame.
  CFxStudy* Study(int nFormalId, const char* pszDescription, const std::vector<std::pair<int, int>>& series) {
    auto* pStudy = new CFxStudy;
    // The test's own reference, given back in TearDown; m_studies lists the studies it is owed
    // for.
    pStudy->Attach();
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetFormalID(nFormalId);
    pInfo->SetModality("CT");
    pInfo->SetDescription(pszDescription);
    pStudy->SetInfo(pInfo);
    pStudy->SetPatient(m_pPatient);
    for (const auto& [nBagID, nImages] : series) {
      auto* pSeries = new CFxSeries(pStudy);
      auto* pRecord = new CFxSeriesInfo;
      pRecord->SetBagID(nBagID);
      pSeries->SetInfo(pRecord);
      for (int i = 0; i < nImages; ++i) {
        auto* pImage = new CGLImage;
        auto* pImageInfo = new CFxMRInfo;
        // For example "/disc/4711/5_0.dcm": FormalID, then BagID and the image's index within its
        // series. The job tests compare these paths.
        pImageInfo->SetFileName(("/disc/" + std::to_string(nFormalId) + "/" + std::to_string(nBagID) + "_" +
                                 std::to_string(i) + ".dcm").c_str());
        // All images of a series share the one record, and that is how an image leads to its
        // BagID.
        pImageInfo->SetSeriesInfo(pRecord);
        pImage->AddBuffer(pImageInfo);
        pSeries->AddImage(pImage);
      }
      pStudy->GetSeries()->Add(pSeries);
    }
    m_pPatient->GetStudies()->Add(pStudy);
    m_studies.push_back(pStudy);
    EXPECT_EQ(m_pDesk->OpenStudy(pStudy, nullptr), 0);
    // The frame the user works in (the engine makes it active on a click).
    m_pDesk->SetActiveFrame(m_pDesk->FindFrame(pStudy));
    return pStudy;
  }
  // The window as the desk shows it for a sub-function of the print tool.
  void Invoke(int nFunction) {
    // The sub-function is merged into the low bits of the print command, as in the menu's
    // commands.
    m_pDesk->InvokeToolKit(GL_CMD_PRINT | nFunction, nullptr, nullptr);
    Pump();
  }
  void Click(int nID) {
    // Sends the notice a real click would cause, without touching the button, so it also reaches
    // buttons that are hidden in the current mode.
    m_pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), 0);
    Pump();
  }
  // A child counts as visible only while its parents are, so the answer says something about the
  // button only when the window itself is shown.
  static bool Visible(CWnd* pWnd, int nID) { return pWnd->GetDlgItem(nID)->IsWindowVisible(); }
  // Walks the temp folder recursively and counts folders as well as files: three bitmaps in two
  // folders make 5.
  int FilesLeft() const {
    int n = 0;
    for (auto it = fs::recursive_directory_iterator(m_folder); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }

  // Declared first and so destroyed last, after the windows and the module that live within it.
  CWinApp m_app{"QmViewer"};
  CComModule m_module;
  CJobServer* m_server = nullptr;
  IPrintTool m_tool;
  std::string m_folder;
  std::unique_ptr<desktest::ScopedMonitors> m_pMonitors;
  std::unique_ptr<CMainFrame> m_pMain;
  CQmPatient* m_pPatient = nullptr;
  CQmDesk* m_pDesk = nullptr;
  CQmPrintDlg* m_pWnd = nullptr;
  std::vector<CFxStudy*> m_studies;
};

TEST_F(QmPrintDlgTest, TheDeskShowsTheWindowInTheModeOfTheSubFunction) {
  Start({kMonitor0});
  Study(4711, "Chest", {{5, 1}});
  // Set before Invoke, so the window finds the banner offer when it is shown.
  m_server->banner = true;
  Invoke(5);
  ASSERT_TRUE(m_pWnd->IsWindowVisible());
  EXPECT_EQ(m_pWnd->GetMode(), CQmPrintDlg::kPrintStudy);
  EXPECT_EQ(Text(m_pWnd, CQmPrintDlg::kPrintStudy), "Print Study (1 image)");
  EXPECT_FALSE(Visible(m_pWnd, CQmPrintDlg::kPrintScreen));
  EXPECT_TRUE(Visible(m_pWnd, 1180));  // TextOverlay
  EXPECT_TRUE(Visible(m_pWnd, 1179));  // Banner: the printer offers banner pages
  CQmDlgItem<CComboBox> orientation(m_pWnd, 1188);
  EXPECT_EQ(orientation.GetCount(), 3);
  // Position 2, the long axis, is preselected; the study job below shows it as "AlignLongAxis".
  EXPECT_EQ(orientation.GetCurSel(), 2);

  // Print Screen: the one button in the same place, no image options, and
  // "Automatic" alone.
  CRect study, screen;
  // Measured before the mode changes, to compare with the place of the Print Screen button.
  m_pWnd->GetDlgItem(CQmPrintDlg::kPrintStudy)->GetWindowRect(&study);
  Invoke(2);
  EXPECT_EQ(m_pWnd->GetMode(), CQmPrintDlg::kPrintScreen);
  m_pWnd->GetDlgItem(CQmPrintDlg::kPrintScreen)->GetWindowRect(&screen);
  EXPECT_EQ(screen.TopLeft(), study.TopLeft());
  EXPECT_TRUE(Visible(m_pWnd, CQmPrintDlg::kPrintScreen));
  EXPECT_FALSE(Visible(m_pWnd, CQmPrintDlg::kPrintStudy));
  for (int nID : {1185, 1180, 1181, 1182, 1183, 1184}) EXPECT_FALSE(Visible(m_pWnd, nID)) << nID;
  EXPECT_EQ(orientation.GetCount(), 1);

  // Sub-function 1 and unknown ones hand the cell to the custom pages and
  // leave the window as it is.
  m_pWnd->ShowWindow(SW_HIDE);
  // The window was hidden just before, so if it is still hidden after the call, the call did not
  // show it.
  int nCode = GL_CMD_PRINT | 1;
  EXPECT_FALSE(m_pWnd->InvokeToolKit(nCode, nullptr, nullptr));
  EXPECT_FALSE(m_pWnd->IsWindowVisible());
}

TEST_F(QmPrintDlgTest, AStudyJobNamesThePatientAndListsItsFilesWithTheirOptions) {
  Start({kMonitor0});
  // Series of BagID 0: its files are left out.
  CFxStudy* pStudy = Study(4711, "Chest", {{5, 2}, {0, 1}, {6, 1}});
  ASSERT_NE(pStudy, nullptr);
  // The first number listed becomes the images per page: 1 here, and 4 for "4 1" in the long job
  // test.
  m_server->formats = "1 2 4";
  m_server->banner = true;
  Invoke(5);
  ASSERT_TRUE(m_pWnd->IsWindowVisible());
  qor::kernel::MessageBoxScript boxes;
  // The window of the cells that show the images: 0 to 400.
  CFxFrame* pFrame = m_pDesk->GetActiveFrame();
  for (int p = 0; p < pFrame->GetPanelCount(); ++p) {
    // A panel may have no series; the null then skips its cells in the loop below.
    CGLSeries* pShown = pFrame->GetPanel(p)->GetSeries(-1);
    CGLTokenArray* pCells = pShown ? pShown->GetTokens() : nullptr;
    for (int i = 0; pCells && i < pCells->GetSize(); ++i) {
      auto* pTable = new CGLLUT;
      double dLower = 0, dUpper = 400;
      // A range of 0 to 400 is a width of 400 around the centre 200, which is the "Window=400
      // Level=200" expected below.
      pTable->SetRange(dLower, dUpper);
      pCells->GetToken(i)->SetLUT(pTable, nullptr);
    }
  }
  m_pWnd->CheckDlgButton(1181, BST_CHECKED);  // Inverted
  m_pWnd->CheckDlgButton(1183, BST_UNCHECKED);  // Scale Marks
  CQmDlgItem<CComboBox>(m_pWnd, 1187).SetCurSel(1);  // High
  Click(CQmPrintDlg::kPrintStudy);
  // The streamed text is evaluated only when the check fails, that is when there is a first box to
  // read.
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
  ASSERT_EQ(m_server->jobs.size(), 1u);
  const CJobServer::PrintJob& job = m_server->jobs[0];
  // Last name, first name, medical ID and description; without a description the Study part is
  // dropped, as the next test shows.
  EXPECT_EQ(job.name, "Doe, Jane ID:M-17 Study:Chest");
  EXPECT_EQ(job.formalId, 4711);  // a banner job
  EXPECT_EQ(job.perPage, 1);
  EXPECT_EQ(job.priority, 1);
  EXPECT_EQ(job.copies, 1);
  EXPECT_EQ(job.options, "AlignLongAxis Banner ");
  // The status counts the study's four images, while the file list holds three, without the one
  // from the series of BagID 0.
  EXPECT_EQ(job.status, "Scheduling 4 images on");
  EXPECT_EQ(job.printerName, "Paper");
  ASSERT_EQ(job.files.size(), 3u);
  const char* const expected[] = {"/disc/4711/5_0.dcm", "/disc/4711/5_1.dcm", "/disc/4711/6_0.dcm"};
  // Only the image a cell shows has a window.
  const char* const windows[] = {"Window=400.000000 Level=200.000000 ", "", ""};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(job.files[i].path, expected[i]);
    // Inverted was switched on and the scale marks off above; the other three words come from
    // boxes the test did not touch.
    EXPECT_EQ(job.files[i].options, std::string(windows[i]) + "Inverted Annotations TextOverlay OrientationMark ");
  }
  EXPECT_EQ(job.files[2].bagId, 6);
  EXPECT_TRUE(job.submitted);
  // Submitted: the window closes.
  EXPECT_FALSE(m_pWnd->IsWindowVisible());
}

TEST_F(QmPrintDlgTest, ALongJobIsPrintedOnlyAfterYes) {
  Start({kMonitor0});
  Study(4711, "", {{5, 11}});
  m_server->banner = false;
  m_server->formats = "4 1";
  struct Case {
    int copies;
    int answer;  // 0: no question
    // The number of jobs on the server after the case, added up over all cases: the refused one
    // leaves it at 1.
    size_t jobs;
  } cases[] = {{1, 0, 1}, {5, IDNO, 1}, {5, IDYES, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    Invoke(5);
    ASSERT_TRUE(m_pWnd->IsWindowVisible());
    m_pWnd->SetDlgItemInt(1004, UINT(c.copies), FALSE);
    qor::kernel::MessageBoxScript boxes;
    // Queued before the click, because the question opens inside it. Eleven images at four a page
    // are 3 pages, which pass unasked; five copies make the 15 that are asked about.
    if (c.answer) boxes.Answer(c.answer);
    Click(CQmPrintDlg::kPrintStudy);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(shown[0].text, "You are about to print 15 pages\n\nAre you sure you want to continue ?");
    }
    EXPECT_EQ(m_server->jobs.size(), c.jobs);
    // No ends without closing; a submitted job closes the window.
    EXPECT_EQ(m_pWnd->IsWindowVisible(), c.answer == IDNO);
  }
  // Job 0 comes from the first case and job 1 from the third; the refused print made none.
  EXPECT_EQ(m_server->jobs[0].perPage, 4);
  EXPECT_EQ(m_server->jobs[0].name, "Doe, Jane ID:M-17");
  EXPECT_EQ(m_server->jobs[1].copies, 5);
  // Copies are a number on the job: each file is listed once even for five copies.
  EXPECT_EQ(m_server->jobs[1].files.size(), 11u);
  EXPECT_EQ(m_server->jobs[1].formalId, 0);  // no banner job
  EXPECT_EQ(m_server->jobs[1].options, "AlignLongAxis ");
}

TEST_F(QmPrintDlgTest, AFailedJobIsReportedCancelledAndLeavesTheWindowOpen) {
  Start({kMonitor0});
  Study(4711, "Chest", {{5, 2}});
  struct Case {
    const char* why;
    // A create answer of 0 means that no job is made. With -1 the job is made, and a submit answer
    // of 1 then refuses it, so the failure comes one step later.
    long create, submit;
    const char* box;
  } cases[] = {
      {"no job", 0, 0, "ERROR: Could not create print job !\nJOB: Doe, Jane ID:M-17 Study:ChestPRINTER: Paper"},
      {"not submitted", -1, 1,
       "ERROR: Could not submit print job !\n       JOB: Doe, Jane ID:M-17 Study:Chest\n       PRINTER: Paper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    m_server->createAnswer = c.create;
    m_server->submitAnswer = c.submit;
    Invoke(5);
    qor::kernel::MessageBoxScript boxes;
    Click(CQmPrintDlg::kPrintStudy);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.box);
    EXPECT_TRUE(m_pWnd->IsWindowVisible());
    // In the second case the job already exists when the submit fails, so it must have been
    // cancelled for the count to be 0.
    EXPECT_EQ(m_server->OpenJobs(), 0);
  }
}

TEST_F(QmPrintDlgTest, PrintScreenMakesOneJobPerStudyShownEachInAFolderOfItsOwn) {
  Start({kMonitor0, kMonitor1, kMonitor2});
  CFxStudy* pFirst = Study(11, "Head", {{21, 2}});
  CFxStudy* pSecond = Study(12, "", {{0, 1}, {31, 1}});
  CFxFrame* pSpanning = m_pDesk->FindFrame(pSecond);
  ASSERT_NE(pSpanning, nullptr);
  ASSERT_NE(m_pDesk->FindFrame(pFirst), nullptr);
  // The second study's frame reaches over the third monitor.
  CRect rect;
  // The window rectangle is in screen coordinates, while SetPos takes those of the main window, so
  // it is converted first. The new width is 1920 - 640 = 1280, exactly the second and third
  // monitors.
  pSpanning->GetWindowRect(&rect);
  m_pMain->ScreenToClient(&rect);
  pSpanning->SetPos(rect.left, rect.top, kMonitor2.right - kMonitor1.left, rect.Height(), SWP_NOZORDER);
  // A slow server does not take the files at once, so they are still on disk when the test counts
  // them.
  m_server->slow = true;
  Invoke(2);
  ASSERT_TRUE(m_pWnd->IsWindowVisible());
  qor::kernel::MessageBoxScript boxes;
  Click(CQmPrintDlg::kPrintScreen);
  EXPECT_FALSE(m_pWnd->IsWindowVisible());
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
  ASSERT_EQ(m_server->jobs.size(), 2u);
  const CJobServer::PrintJob& first = m_server->jobs[0];
  const CJobServer::PrintJob& second = m_server->jobs[1];
  EXPECT_EQ(first.name, "Doe, Jane ID:M-17 Study:Head - print screen");
  EXPECT_EQ(second.name, "Doe, Jane ID:M-17 - print screen");
  EXPECT_EQ(first.options, "Portrait AlignLongAxis ");
  EXPECT_EQ(first.status, "Scheduling 1 page on");
  EXPECT_EQ(second.status, "Scheduling 2 pages on");
  ASSERT_EQ(first.files.size(), 1u);
  ASSERT_EQ(second.files.size(), 2u);
  EXPECT_EQ(first.files[0].bagId, 21);
  EXPECT_EQ(second.files[0].bagId, 0);  // the BagID of the study's first series
  // The file name carries the monitor's index. The first study is on monitor 0 alone; the second
  // spans 1 and 2 and gets one page for each.
  EXPECT_NE(first.files[0].path.find("_Monitor0.bmp"), std::string::npos);
  EXPECT_NE(second.files[0].path.find("_Monitor1.bmp"), std::string::npos);
  EXPECT_NE(second.files[1].path.find("_Monitor2.bmp"), std::string::npos);
  for (const CJobServer::PrintJob* pJob : {&first, &second}) {
    EXPECT_TRUE(pJob->submitted);
    for (const CJobServer::File& file : pJob->files) {
      EXPECT_EQ(file.options, "IsBitmap ");
      // Only the owner may enter the folder, as the captures show patient images.
      EXPECT_EQ(file.folderMode, 0700u);
      // All pages of one job share a folder; the check after the loop makes sure that two jobs do
      // not.
      EXPECT_EQ(fs::path(file.path).parent_path(), fs::path(pJob->files[0].path).parent_path());
      EXPECT_FALSE(pJob->pages.empty());
    }
  }
  EXPECT_NE(fs::path(first.files[0].path).parent_path(), fs::path(second.files[0].path).parent_path());
  // A capture of a monitor: a bitmap file as wide as the monitor.
  EXPECT_EQ(second.pages.at(1).at(0), 'B');
  // The server still holds the files; once it has emptied them, the folders
  // go at the next print.
  EXPECT_EQ(FilesLeft(), 5);
  CJobServer::EmptyJob(first);
  CJobServer::EmptyJob(second);
  // From now on the server takes files at once, so the second print's own files do not blur the
  // final count.
  m_server->slow = false;
  Invoke(2);
  Click(CQmPrintDlg::kPrintScreen);
  // Two more jobs on top of the first two, as the list is not cleared between prints.
  ASSERT_EQ(m_server->jobs.size(), 4u);
  EXPECT_EQ(FilesLeft(), 0);
}

TEST_F(QmPrintDlgTest, AFailedPrintScreenLeavesNoFileAndNoOpenJob) {
  Start({kMonitor0, kMonitor1});
  Study(11, "Head", {{21, 1}});
  Study(12, "Neck", {{22, 1}});
  struct Case {
    const char* why;
    long create, submit;
    // With two studies shown, a job that cannot be made gives one box, because the print stops
    // there. A failed submit gives two, one for each study.
    size_t boxes;
  } cases[] = {{"no job", 0, 0, 1}, {"not submitted", -1, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    m_server->createAnswer = c.create;
    m_server->submitAnswer = c.submit;
    Invoke(2);
    qor::kernel::MessageBoxScript boxes;
    Click(CQmPrintDlg::kPrintScreen);
    // A job that cannot be made stops the print; one that is not submitted
    // is reported and the next study is printed.
    EXPECT_EQ(boxes.Shown().size(), c.boxes);
    EXPECT_EQ(m_server->OpenJobs(), 0);
    // The captures must be gone on both paths, whether the print stopped early or the server
    // refused the job.
    EXPECT_EQ(FilesLeft(), 0);
  }
}

}  // namespace

namespace {

TEST_F(QmPrintDlgTest, PrintCustomOpensThePagesAndExamineJobsTheListOfTheChosenPrinter) {
  Start({kMonitor0});
  Study(4711, "Chest", {{5, 1}});
  Invoke(5);
  EXPECT_EQ(CQmPrintDlg::Count(m_pDesk->GetActiveFrame()).bCustomPagesOpen, false);
  Click(CQmPrintDlg::kPrintCustom);
  EXPECT_FALSE(m_pWnd->IsWindowVisible());
  ASSERT_NE(m_pMain->GetPrintCustomDlg(), nullptr);
  EXPECT_TRUE(m_pMain->GetPrintCustomDlg()->IsWindowVisible());
  // The caption follows the custom pages' window, which the click has just opened; before the
  // click the same count gave false.
  EXPECT_EQ(CQmPrintDlg::CustomText(CQmPrintDlg::Count(m_pDesk->GetActiveFrame())), "Add to Custom Pages");
  m_pMain->GetPrintCustomDlg()->ShowWindow(SW_HIDE);

  // Sub-function 6 runs the job list at once, for the printer chosen.
  int nPrinter = -1;
  float fScale = 0;
  // Takes the place of the modal run, which would otherwise wait for a user. It refers to locals
  // of this test, so it must not be called after the test body ends.
  m_pWnd->m_pfnRunJobList = [&](CPrintJobsDlg& dialog) {
    nPrinter = dialog.m_nPrinter;
    fScale = dialog.m_fScale;
  };
  Invoke(6);
  EXPECT_EQ(nPrinter, 0);
  EXPECT_FLOAT_EQ(fScale, 1.4f);
  EXPECT_FALSE(m_pWnd->IsWindowVisible());
}

TEST_F(QmPrintDlgTest, TheCurrentDeskIsThePrintDeskWhileTheCursorIsOverThePrintPages) {
  Start({kMonitor0});
  CQmPrintCustomDlg* pCustom = m_pMain->GetPrintCustomDlg();
  ASSERT_NE(pCustom, nullptr);
  CQmDesk* pPrintDesk = pCustom->GetPrintPatient()->GetDesk(-1);
  ASSERT_NE(pPrintDesk, nullptr);
  CRect rect;
  pCustom->GetWindowRect(&rect);
  const CPoint inside = rect.CenterPoint();
  // Five pixels right of the pages but still on the monitor, as asserted next, so only the
  // window's edge separates the two cursor positions.
  const CPoint outside(rect.right + 5, rect.top + 5);
  ASSERT_TRUE(kMonitor0.PtInRect(outside));
  struct Case {
    const char* why;
    bool shown;
    CPoint cursor;
    bool printDesk;
  } cases[] = {
      {"shown, cursor inside", true, inside, true},
      {"shown, cursor outside", true, outside, false},
      {"hidden, cursor inside", false, inside, false},
  };
  // The print desk needs both conditions, pages visible and cursor inside; the second and third
  // cases each take away one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    pCustom->ShowWindow(c.shown ? SW_SHOW : SW_HIDE);
    ::SetCursorPos(c.cursor.x, c.cursor.y);
    EXPECT_EQ(m_pMain->GetDesk(-1), c.printDesk ? pPrintDesk : m_pDesk);
    // A patient named by index keeps its own desk.
    EXPECT_EQ(m_pMain->GetDesk(0), m_pDesk);
  }
  ::SetCursorPos(0, 0);
  // Without a current patient, the current patient is the print pages'.
  EXPECT_EQ(m_pMain->GetPatient(-1), m_pPatient);
  // Ends the patient and its desk, so both pointers are cleared. TearDown empties the list again,
  // which by then holds nothing.
  m_pMain->m_patients.RemoveAll();
  m_pPatient = nullptr;
  m_pDesk = nullptr;
  EXPECT_EQ(m_pMain->GetPatient(-1), pCustom->GetPrintPatient());
  // Only -1, the current patient, falls back to the print pages; an explicit index without a
  // patient gives null.
  EXPECT_EQ(m_pMain->GetPatient(0), nullptr);
}

}  // namespace
