// The print pages and the print customisation window over a print server of
// this process: page sizes, what a rendered page holds, the page list, the
// pages' one patient, and what a print leaves behind in the print folder.
#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLToken.h"
#include "PrintPagePanel.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmPrintCustomDlg.h"
#include "QmViewerResources.h"
#include "PrintJobServer.h"
#include "PrintPagesTestSupport.h"

#include "com/Atl.h"
#include "controls/CommCtrl.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using printpagestest::PageConfig;
using printpagestest::TestPatient;

// Handles what is waiting in the queue and returns as soon as it is empty, without blocking. The
// tests call it after a step whose effects may arrive as posted messages.
void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// A 24-bit Windows bitmap file read back.
struct Bmp {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<uint8_t> bytes;

  static Bmp Parse(std::vector<uint8_t> data) {
    Bmp bmp;
    // 54 bytes are the file header of 14 and the info header of 40. Shorter or other data, or a
    // file that could not be read, gives a Bmp of size 0 x 0, which the size checks of the tests
    // catch.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return bmp;
    auto word = [&data](size_t at) { return int32_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24); };
    bmp.width = word(18);
    bmp.height = word(22);
    bmp.bits = data[28] | data[29] << 8;
    bmp.m_offset = size_t(word(10));
    // The bytes are moved last, because word reads them through its reference to data.
    bmp.bytes = std::move(data);
    return bmp;
  }
  static Bmp Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Parse(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
  }
  // Both coordinates must lie inside the picture; they are not checked here. CountOther clips its
  // rectangle before calling.
  COLORREF At(int x, int y) const {
    // A row is padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in 16,
    // 400 pixels take 1200 and need no padding.
    const size_t row = size_t((width * 3 + 3) / 4 * 4);
    // Rows are stored from the bottom up, so y = 0 of a picture 296 high is stored row 295. The
    // three bytes of a pixel are blue, green, red.
    const size_t at = m_offset + size_t(height - 1 - y) * row + size_t(x) * 3;
    return RGB(bytes[at + 2], bytes[at + 1], bytes[at]);
  }
  // Pixels inside the rectangle that are not of the colour.
  int CountOther(COLORREF color, CRect rect) const {
    // The rectangle is cut to the picture, so one that lies outside it, or a Bmp that could not be
    // parsed, counts 0.
    int n = 0;
    for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, height); ++y)
      for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, width); ++x) n += At(x, y) != color;
    return n;
  }
  size_t m_offset = 0;
};

using printpagestest::CJobServer;

class PrintPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGLGlobal::Get()->Init();
    m_module.Init(nullptr, nullptr);
    // One of the two references is given up by m_tool.ReleaseDispatch and the other by the Release
    // in TearDown, so m_server and its recorded jobs stay readable for the whole test.
    m_server = new CJobServer(&m_module);
    m_server->AddRef();  // the driver's reference
    m_server->AddRef();  // the test's own
    m_tool.AttachDispatch(m_server);
    // m_connected is read on each call, so a test can take the server away or bring it back while
    // the window is open.
    SetPrintToolSource([this] { return m_connected ? &m_tool : nullptr; });
    ClearPrinters();
    QmViewerResourceHandle();
    std::string pattern = (fs::temp_directory_path() / "printpagesXXXXXX").string();
    // mkdtemp replaces the six X in the string itself, so the folder's name is taken from pattern
    // after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    SetPrintFolder(m_folder);
  }
  void TearDown() override {
    // The window goes first, because its destructor still removes emptied job folders and needs
    // the folder and the server for it.
    m_dlg.reset();
    SetPrintFolder("");
    ClearPrinters();
    SetPrintToolSource(nullptr);
    m_tool.ReleaseDispatch();
    m_server->Release();
    std::error_code error;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // cut the rest of the teardown short.
    fs::remove_all(m_folder, error);
    CGLGlobal::Get()->Close();
  }

  static void SetPrintFolder(const std::string& path) {
    CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", path.c_str(), FALSE);
  }
  // The current printer as loaded, with the paper the test gives.
  CPrinterInfo& Printer() {
    // The server must be connected and have a printer, as the pointer is used unchecked. What a
    // test writes through the reference stays in the loaded entry until ClearPrinters.
    LoadPrinters();
    return *GetCurrentPrinter();
  }
  // The customisation window, made and shown.
  CQmPrintCustomDlg& Window() {
    // The window is made on first use and kept, and a later call does not show it again. Press,
    // Text, Enabled and ImagesPerPage use m_dlg directly, so Window must have been called before
    // them.
    if (!m_dlg) {
      m_dlg = std::make_unique<CQmPrintCustomDlg>(nullptr);
      EXPECT_TRUE(m_dlg->Create(MAKEINTRESOURCE(IDD_PRINT_CUSTOM), nullptr));
      m_dlg->ShowWindow(SW_SHOW);
      Pump();
    }
    return *m_dlg;
  }
  void Press(int nId) {
    CWnd* pButton = m_dlg->GetDlgItem(nId);
    // The message has the form a real button click sends to its parent. The handler has finished
    // when SendMessage returns, and Pump then deals with what it posted.
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), LPARAM(pButton ? pButton->m_hWnd : nullptr));
    Pump();
  }
  std::vector<int> ImagesPerPage() {
    std::vector<int> counts;
    for (int i = 0; i < m_dlg->GetPageCount(); ++i) counts.push_back(m_dlg->GetPageAt(i)->GetImageCount());
    return counts;
  }
  std::string Text(int nId) {
    CString text;
    m_dlg->GetDlgItemText(nId, text);
    return text.GetString();
  }
  bool Enabled(int nId) { return m_dlg->GetDlgItem(nId)->IsWindowEnabled(); }
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    // The walk lists folders as well as files, so an empty job folder left behind is also noticed.
    for (const auto& entry : fs::recursive_directory_iterator(m_folder)) names.push_back(entry.path().string());
    return names;
  }

  // Members are built in this order and destroyed in reverse, so the application object is there
  // before everything below it and outlives the window.
  CWinApp m_app{"Print Pages Test"};
  PageConfig m_config;
  CComModule m_module;
  CJobServer* m_server = nullptr;
  IPrintTool m_tool;
  bool m_connected = true;
  std::string m_folder;
  std::unique_ptr<CQmPrintCustomDlg> m_dlg;
};

// ---------------------------------------------------------------------------
// Pages

TEST(PrintPageSizeTest, PaperGivesTheSizeCutToMultiplesOfEightOrTheOwnSize) {
  struct Case {
    float fWidth, fHeight;
    int nResolution;
    BOOL bLandscape;
    CSize expected;
  };
  const CSize own(1272, 1648);
  // Each side is paper size times resolution, cut down to a multiple of 8: 8.5 * 300 = 2550 gives
  // 2544 and 3 * 100 = 300 gives 296. What leads to the own size is a resolution of 50 or a paper
  // side of 1, not a small pixel count: 8.5 x 1 at 300 would be 300 high, the same as 4 x 3 at
  // 100. At 2000000000 the product no longer fits an int, and the answer is an empty size as for
  // 1000000.
  const Case cases[] = {
      {8.5f, 11.0f, 300, FALSE, CSize(2544, 3296)},  // 2550 x 3300
      {8.5f, 11.0f, 300, TRUE, CSize(3296, 2544)},
      {8.5f, 11.0f, 50, FALSE, own},
      {1.0f, 11.0f, 300, FALSE, own},
      {8.5f, 1.0f, 300, FALSE, own},
      {4.0f, 3.0f, 100, FALSE, CSize(400, 296)},
      {8.5f, 11.0f, 1000000, FALSE, CSize(0, 0)},  // cannot be allocated
      {8.5f, 11.0f, 2000000000, TRUE, CSize(0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintPageSize(c.fWidth, c.fHeight, c.nResolution, c.bLandscape, own), c.expected)
        << c.fWidth << " x " << c.fHeight << " at " << c.nResolution << " landscape " << c.bLandscape;
  }
  // Fitting keeps the aspect and centres the image in the cell.
  EXPECT_EQ(PrintFitImage(CSize(100, 100), CRect(0, 0, 200, 100)), CRect(50, 0, 150, 100));
  // 200 x 100 is halved to 100 x 50, and the 50 rows left over are split into 25 above and 25
  // below.
  EXPECT_EQ(PrintFitImage(CSize(200, 100), CRect(0, 0, 100, 100)), CRect(0, 25, 100, 75));
  // An image without width has no aspect to keep, so the result is an empty rectangle.
  EXPECT_TRUE(PrintFitImage(CSize(0, 10), CRect(0, 0, 100, 100)).IsRectEmpty());
}

TEST(PrintPageTest, ANewPageAndACopyOfItsLayout) {
  CPrintPagePanel portrait(nullptr, 2, 2, FALSE);
  // The default is 8.5 x 11 at 150 with the same cut to multiples of 8: 1275 becomes 1272 and 1650
  // becomes 1648.
  EXPECT_EQ(CSize(portrait.m_nWidth, portrait.m_nHeight), CSize(1272, 1648));
  EXPECT_EQ(portrait.m_nResolution, 150);
  CPrintPagePanel landscape(nullptr, 3, 2, TRUE);
  EXPECT_EQ(CSize(landscape.m_nWidth, landscape.m_nHeight), CSize(1648, 1272));
  landscape.m_strCaptions[0] = "Doe";
  landscape.m_crPage = RGB(1, 2, 3);
  // The copy takes over grid, orientation, captions and colours but begins without images.
  CPrintPagePanel copy(nullptr, landscape);
  EXPECT_EQ(copy.m_nCols, 3);
  EXPECT_EQ(copy.m_nRows, 2);
  EXPECT_TRUE(copy.m_bLandscape);
  EXPECT_EQ(copy.m_strCaptions[0], "Doe");
  EXPECT_EQ(copy.m_crPage, RGB(1, 2, 3));
  EXPECT_EQ(copy.GetImageCount(), 0);
  // Turning exchanges the sides and the grid.
  copy.SetLandscape(FALSE);
  EXPECT_EQ(CSize(copy.m_nWidth, copy.m_nHeight), CSize(1272, 1648));
  EXPECT_EQ(CSize(copy.m_nCols, copy.m_nRows), CSize(2, 3));
}

TEST_F(PrintPagesTest, RenderedPagesShowCaptionBarsInThePaperColourAndTheirCells) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 4);
  struct Case {
    COLORREF paper;
    bool bBars;
    int nImages;
  };
  const Case cases[] = {
      {RGB(255, 255, 255), true, 3},
      {RGB(0, 0, 0), true, 3},
      {RGB(255, 255, 255), false, 4},  // a banner job: no bars
  };
  int n = 0;
  for (const Case& c : cases) {
    // The page is not told its paper; it finds it through the current printer, so the loaded entry
    // is changed before the page is rendered. 4 x 3 at 100 gives the 400 x 296 checked below.
    CPrinterInfo& printer = Printer();
    printer.m_nPaperColor = int(c.paper);
    printer.m_fPaperWidth = 4.0f;
    printer.m_fPaperHeight = 3.0f;
    printer.m_nResolution = 100;
    CPrintPagePanel page(nullptr, 2, 2, FALSE);
    for (int i = 0; i < c.nImages; ++i) ASSERT_TRUE(page.AddCellImage(patient.Cell(i)));
    page.m_strCaptions = {"Doe, Jane ", "ID:A1", "", "Study:CT HEAD", "", ""};
    // Font sizes of 0 are what turns the caption bars off, and the cells then reach to the top
    // edge of the page.
    if (!c.bBars) page.m_nHeaderFontSize = page.m_nFooterFontSize = 0;
    const std::string path = m_folder + "/page" + std::to_string(n++) + ".bmp";
    ASSERT_TRUE(page.RenderToFile(path.c_str()));
    const Bmp bmp = Bmp::Read(path);
    ASSERT_EQ(bmp.bits, 24);
    ASSERT_EQ(CSize(bmp.width, bmp.height), CSize(400, 296));
    // The cells are 200 wide; the square images are height-limited and
    // centred, so the strip x < 20 holds only the captions' text.
    const CRect nameText(0, 0, 20, 12);
    // Two rows share 296 pixels, so a square image is at most 148 wide and starts no further left
    // than (200 - 148) / 2 = 26, clear of the strip. The n printed on a failure is one more than
    // the index of the case, as it was raised for the file name.
    EXPECT_EQ(bmp.CountOther(c.paper, nameText) > 0, c.bBars) << n;
    // Above the first image's middle: the bar, or the image itself.
    EXPECT_EQ(bmp.At(120, 1) == c.paper, c.bBars) << n;
    // The third cell holds an image; the fourth is blank unless it has one.
    EXPECT_GT(bmp.CountOther(c.paper, CRect(40, 170, 160, 250)), 0) << n << std::hex << " " << bmp.At(100, 210) << " " << bmp.At(100,100);
    // Three images fill the grid up to the lower left cell, so the lower right one shows bare
    // paper except in the case with four.
    EXPECT_EQ(bmp.CountOther(c.paper, CRect(240, 170, 360, 250)) > 0, c.nImages == 4) << n;
    if (c.bBars) {
      // The text is the inverse of the paper.
      const COLORREF text = RGB(255 - GetRValue(c.paper), 255 - GetGValue(c.paper), 255 - GetBValue(c.paper));
      // These colours are read after RenderToFile, which sets them from the printer's paper: white
      // paper gives black text, black paper white text.
      EXPECT_EQ(page.m_crHeaderText, text);
      EXPECT_EQ(page.m_crFooterBar, c.paper);
      const int nArea = nameText.Width() * nameText.Height();
      // CountOther counts the pixels that are not of the text colour, so the strip's 20 * 12 = 240
      // less that count is the number that are. Smoothed edges of the letters do not count.
      EXPECT_GT(nArea - bmp.CountOther(text, nameText), 0) << "no pixel of the text colour";
    }
  }
}

TEST_F(PrintPagesTest, APageThatCannotBeRenderedGivesNoFile) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 1);
  struct Case {
    const char* pszWhy;
    int nResolution;
    bool bImage;
    std::string path;
  };
  // The cases fail at different stages: before anything is drawn, when the bitmap is to be
  // allocated, and when the file is to be written.
  const Case cases[] = {
      {"no image", 100, false, m_folder + "/a.bmp"},
      {"a page too large to allocate", 1000000, true, m_folder + "/b.bmp"},
      {"a folder that does not exist", 100, true, m_folder + "/missing/c.bmp"},
  };
  for (const Case& c : cases) {
    Printer().m_nResolution = c.nResolution;
    CPrintPagePanel page(nullptr, 2, 2, FALSE);
    if (c.bImage) {
      ASSERT_TRUE(page.AddCellImage(patient.Cell(0)));
    }
    EXPECT_FALSE(page.RenderToFile(c.path.c_str())) << c.pszWhy;
    // The file must be absent, not merely cut short or empty, since a caller that is told false
    // has nothing to clean up.
    EXPECT_FALSE(fs::exists(c.path)) << c.pszWhy;
  }
  // A region without an image adds nothing.
  CPrintPagePanel page(nullptr, 2, 2, FALSE);
  CGLToken empty;
  // A cell that exists but shows no image is refused in the same way as a null pointer.
  EXPECT_FALSE(page.AddCellImage(&empty));
  EXPECT_FALSE(page.AddCellImage(nullptr));
  EXPECT_EQ(page.GetImageCount(), 0);
}

// ---------------------------------------------------------------------------
// The page list

TEST_F(PrintPagesTest, DropsFillPagesAndThePageCommandsBrowseThem) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 9);
  CQmPrintCustomDlg& dlg = Window();
  // The grid is 2 x 2, so the first page is full after four images.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(dlg.AddImage(patient.Cell(i)));
  Pump();
  // The fifth image opened page 2 with the same layout.
  EXPECT_EQ(ImagesPerPage(), (std::vector<int>{4, 1}));
  EXPECT_EQ(dlg.GetCurrentIndex(), 1);
  EXPECT_EQ(Text(1169), "Page 2 of 2");
  EXPECT_EQ(CSize(dlg.GetPageAt(1)->m_nCols, dlg.GetPageAt(1)->m_nRows), CSize(2, 2));
  EXPECT_TRUE(dlg.GetPageAt(1)->IsWindowVisible());
  EXPECT_FALSE(dlg.GetPageAt(0)->IsWindowVisible());
  struct Step {
    int nButton;
    int nCurrent;
    std::vector<int> images;
    // The states the Previous, Next and Delete buttons must have after the step.
    bool bPrevious, bNext, bDelete;
  };
  // Each step goes on from the state the one before it left, so the order matters. Adding after
  // page 2 makes an empty third page current. Deleting it goes back to page 2, and deleting that
  // one leaves page 1 with its four images.
  const Step steps[] = {
      {1057, 0, {4, 1}, false, true, true},         // previous
      {1057, 0, {4, 1}, false, true, true},         // nothing before the first
      {1163, 1, {4, 1}, true, false, true},         // next
      {1164, 2, {4, 1, 0}, true, false, true},      // add after the current
      {1165, 1, {4, 1}, true, false, true},         // delete the current
      {1165, 0, {4}, false, false, false},          // the last page cannot be deleted
  };
  for (const Step& s : steps) {
    Press(s.nButton);
    EXPECT_EQ(dlg.GetCurrentIndex(), s.nCurrent) << s.nButton;
    EXPECT_EQ(ImagesPerPage(), s.images) << s.nButton;
    EXPECT_EQ(Text(1169), "Page " + std::to_string(s.nCurrent + 1) + " of " + std::to_string(s.images.size()));
    EXPECT_EQ(Enabled(1057), s.bPrevious) << s.nButton;
    EXPECT_EQ(Enabled(1163), s.bNext) << s.nButton;
    EXPECT_EQ(Enabled(1165), s.bDelete) << s.nButton;
  }
  // Landscape exchanges the page's sides and grid.
  dlg.SendDlgItemMessage(1188, CB_SETCURSEL, 1);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1188, CBN_SELCHANGE), LPARAM(dlg.GetDlgItem(1188)->m_hWnd));
  Pump();
  EXPECT_TRUE(dlg.GetPageAt(0)->m_bLandscape);
  EXPECT_EQ(CSize(dlg.GetPageAt(0)->m_nWidth, dlg.GetPageAt(0)->m_nHeight), CSize(1648, 1272));
  // An image of the window's own page adds nothing.
  CPrintPagePanel* pPage = dlg.GetPageAt(0);
  EXPECT_FALSE(dlg.AddImage(pPage->GetSeries(-1)));
  // This page's first cell already belongs to the window, and adding it would put the same image
  // on the pages twice.
  if (CGLToken* pOwn = pPage->GetCellAt(0)) {
    EXPECT_FALSE(dlg.AddImage(pOwn));
  }
  EXPECT_FALSE(dlg.AddImage(nullptr));
  EXPECT_EQ(ImagesPerPage(), (std::vector<int>{4}));
}

TEST_F(PrintPagesTest, ASmallerGridMovesTheImagesBeyondItOntoNewPages) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 9);
  CQmPrintCustomDlg& dlg = Window();
  int nIndex = 0;
  // The grid is set before the first image, so all nine fit on one page and the smaller grid later
  // has something to move.
  dlg.GetPage(nIndex)->SetGrid(3, 3);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(dlg.AddImage(patient.Cell(i)));
  ASSERT_EQ(ImagesPerPage(), (std::vector<int>{9}));
  // Nine images at four to a page need three pages, filled 4, 4 and 1. The page that was current
  // stays current.
  dlg.SetPageGrid(2, 2);
  Pump();
  EXPECT_EQ(ImagesPerPage(), (std::vector<int>{4, 4, 1}));
  EXPECT_EQ(dlg.GetCurrentIndex(), 0);
  // In their order: the fifth image leads page 2, the ninth is on page 3.
  EXPECT_EQ(dlg.GetPageAt(1)->GetImageAt(0), patient.m_pSeries->GetImage(4));
  // Indices start at 0: images 0 to 3 stay on page 1, 4 to 7 go to page 2 and 8 is alone on page
  // 3.
  EXPECT_EQ(dlg.GetPageAt(2)->GetImageAt(0), patient.m_pSeries->GetImage(8));
}

TEST_F(PrintPagesTest, AnImageOfAnotherPatientIsRefusedAndThePagesKeepTheirPatient) {
  TestPatient a("Doe", "Jane", "A1", 11, 21, 2);
  TestPatient b("Roe", "Rick", "B2", 12, 22, 1);
  qor::kernel::MessageBoxScript boxes;
  CQmPrintCustomDlg& dlg = Window();
  ASSERT_TRUE(dlg.AddImage(a.Cell(0)));
  EXPECT_FALSE(dlg.AddImage(b.Cell(0)));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The box names the patient of the refused image, not the one the pages belong to.
  EXPECT_NE(boxes.Shown()[0].text.find("Roe, Rick ID:B2"), std::string::npos) << boxes.Shown()[0].text;
  EXPECT_EQ(ImagesPerPage(), (std::vector<int>{1}));
  // This refers to captions owned by the page, so it may be used only until Press(IDOK) below
  // deletes the pages.
  const auto& captions = dlg.GetPageAt(0)->m_strCaptions;
  EXPECT_EQ(captions[0], "Doe, Jane ");
  EXPECT_EQ(captions[1], "ID:A1");
  EXPECT_EQ(captions[2], "DOB:07-Mar-1960");
  EXPECT_EQ(captions[3], "Study:CT HEAD");
  EXPECT_EQ(captions[4], "Performed on: 01-Dec-2026 02:30PM");
  // 11 and 21 are the numbers patient a was made with, so the refused image has not replaced them
  // with 12 and 22.
  EXPECT_EQ(dlg.m_nStudyFormalID, 11);
  EXPECT_EQ(dlg.m_nBagID, 21);
  // A drop is answered 3 when the image was added, 0 when it was refused.
  EXPECT_EQ(dlg.SendMessage(WM_USER + 18, 0, reinterpret_cast<LPARAM>(b.Cell(0))), 0);
  // This message is answered 3 but adds nothing: the page goes from one image to two through the
  // next message alone.
  EXPECT_EQ(dlg.SendMessage(WM_USER + 16, 0, 0), 3);
  EXPECT_EQ(dlg.SendMessage(WM_USER + 18, 0, reinterpret_cast<LPARAM>(a.Cell(1))), 3);
  EXPECT_EQ(ImagesPerPage(), (std::vector<int>{2}));
  Press(IDOK);
  ASSERT_EQ(m_server->jobs.size(), 1u);
  // The job name is the first two captions joined, with " (custom)" after them. The space between
  // name and ID is the one that ends "Doe, Jane ".
  EXPECT_EQ(m_server->jobs[0].name, "Doe, Jane ID:A1 (custom)");
  ASSERT_EQ(m_server->jobs[0].files.size(), 1u);
  EXPECT_EQ(m_server->jobs[0].files[0].bagId, 21);
  // Once the pages are printed another patient's image starts new pages.
  EXPECT_TRUE(dlg.AddImage(b.Cell(0)));
  // The patient is bound to the pages, not to the window, so with the pages gone the window takes
  // the next patient.
  EXPECT_EQ(dlg.GetPatientID(), "B2");
}

// ---------------------------------------------------------------------------
// Printing

TEST_F(PrintPagesTest, APrintedJobHandsItsPagesToTheServerAndLeavesNothingBehind) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 5);
  CQmPrintCustomDlg& dlg = Window();
  // Five images on a 2 x 2 grid make two pages, hence the two files and the "2 pages" in the
  // status below.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(dlg.AddImage(patient.Cell(i)));
  qor::kernel::MessageBoxScript boxes;
  Press(IDOK);
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
  ASSERT_EQ(m_server->jobs.size(), 1u);
  const CJobServer::PrintJob& job = m_server->jobs[0];
  EXPECT_TRUE(job.submitted);
  // The images are already laid out inside each page's bitmap, so the server is asked to put one
  // file on a sheet whatever the grid is.
  EXPECT_EQ(job.perPage, 1);
  EXPECT_EQ(job.copies, 1);
  EXPECT_EQ(job.options, "AlignLongAxis ");
  EXPECT_EQ(job.status, "Scheduling 2 pages on");
  EXPECT_EQ(job.printerName, "Paper");
  ASSERT_EQ(job.files.size(), 2u);
  // One job number, the page numbers, in a folder of the job's own that
  // only the user may enter.
  const std::regex name(R"(Printer0_Job(\d{6,})_Page(\d)\.bmp)");
  std::smatch first, second;
  const std::string firstName = fs::path(job.files[0].path).filename().string();
  const std::string secondName = fs::path(job.files[1].path).filename().string();
  ASSERT_TRUE(std::regex_match(firstName, first, name)) << firstName;
  ASSERT_TRUE(std::regex_match(secondName, second, name)) << secondName;
  // Both files carry the same job number and differ in the page number alone.
  EXPECT_EQ(first[1], second[1]);
  EXPECT_EQ(first[2], "1");
  EXPECT_EQ(second[2], "2");
  // The file lies two levels down: print folder, job folder, file.
  EXPECT_EQ(fs::path(job.files[0].path).parent_path().parent_path(), fs::path(m_folder));
  for (const auto& file : job.files) {
    // The server recorded the mode while it had the file. It cannot be looked up now, as the
    // folder is gone by the time Press returns.
    EXPECT_EQ(file.folderMode, mode_t(0700));
    EXPECT_EQ(file.options, "IsBitmap ");
    EXPECT_EQ(file.bagId, 21);
  }
  // The pages as the server read them: caption bars on every page (no
  // banner), the page number in the footer.
  const Bmp page = Bmp::Parse(job.pages[0]);
  // The page comes from the bytes the server kept, since the file itself has been removed.
  ASSERT_EQ(CSize(page.width, page.height), CSize(400, 296));
  EXPECT_GT(page.CountOther(RGB(255, 255, 255), CRect(0, 0, 20, 12)), 0);
  EXPECT_GT(page.CountOther(RGB(255, 255, 255), CRect(40, 170, 160, 250)), 0);
  EXPECT_EQ(dlg.GetPageCount(), 0);
  EXPECT_FALSE(dlg.IsWindowVisible());
  // Neither the bitmaps nor the job's folder may remain.
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(PrintPagesTest, ABannerJobNamesTheStudyAndItsPagesCarryNoBars) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 1);
  // The flag is set before the window is made, because printers are loaded once and a later change
  // on the server goes unnoticed until ClearPrinters.
  m_server->banner = true;
  CQmPrintCustomDlg& dlg = Window();
  ASSERT_TRUE(dlg.GetDlgItem(1179)->IsWindowEnabled());
  ASSERT_TRUE(dlg.AddImage(patient.Cell(0)));
  Press(IDOK);
  ASSERT_EQ(m_server->jobs.size(), 1u);
  // The banner job carries the study number 11 that the patient was made with.
  EXPECT_EQ(m_server->jobs[0].formalId, 11);
  EXPECT_EQ(m_server->jobs[0].options, "Banner AlignLongAxis ");
  const Bmp page = Bmp::Parse(m_server->jobs[0].pages.at(0));
  // The strip that holds caption text on a page of a job without a banner must be plain white
  // here.
  EXPECT_EQ(page.CountOther(RGB(255, 255, 255), CRect(0, 0, 20, 12)), 0);
}

TEST_F(PrintPagesTest, AFailedPrintLeavesNoOpenJobAndNoFile) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 2);
  struct Case {
    const char* pszWhy;
    // Run once the images are on the pages, so that the failure strikes the printing and not the
    // preparation.
    std::function<void()> arrange;
    const char* pszBox;  // the start of the box shown, null for none
  };
  // An answer of 0 for the new job means that there is none, while for submitting 0 means success
  // and 1 failure. 26 is the dispatch id that fails.
  const Case cases[] = {
      {"no server", [this] { m_connected = false; }, nullptr},
      {"no job", [this] { m_server->createAnswer = 0; }, "ERROR: Could not create custom print job !"},
      {"not submitted", [this] { m_server->submitAnswer = 1; },
       "ERROR: Could not submit custom print job !"},
      {"an automation error", [this] { m_server->failAt = 26; }, "The print server failed"},
      {"a page too large", [this] { m_server->resolution = 1000000; },
       "ERROR: Could not save temporary print file:"},
  };
  for (const Case& c : cases) {
    CQmPrintCustomDlg& dlg = Window();
    LoadPrinters();
    ASSERT_TRUE(dlg.AddImage(patient.Cell(0))) << c.pszWhy;
    ASSERT_TRUE(dlg.AddImage(patient.Cell(1))) << c.pszWhy;
    c.arrange();
    // The printers are cached, so they are dropped and loaded again for a changed resolution or a
    // lost server to take effect.
    ClearPrinters();
    LoadPrinters();
    qor::kernel::MessageBoxScript boxes;
    Press(IDOK);
    if (c.pszBox) {
      ASSERT_FALSE(boxes.Shown().empty()) << c.pszWhy;
      // rfind with position 0 can match only at the start, so this asks whether the text begins
      // with pszBox.
      EXPECT_EQ(boxes.Shown()[0].text.rfind(c.pszBox, 0), 0u) << c.pszWhy << ": " << boxes.Shown()[0].text;
    }
    // A job that was created but could not be completed must be closed on the server too.
    EXPECT_EQ(m_server->OpenJobs(), 0) << c.pszWhy;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>()) << c.pszWhy;
    // A print that fails at the server or while rendering still deletes the pages and hides the
    // window. Compare the test with no print folder, where both stay.
    EXPECT_EQ(dlg.GetPageCount(), 0) << c.pszWhy;
    EXPECT_FALSE(dlg.IsWindowVisible()) << c.pszWhy;
    // The next case starts afresh.
    m_connected = true;
    // -1 takes back the forced answer, while 0 would go on meaning that there is no job.
    m_server->createAnswer = -1;
    m_server->submitAnswer = 0;
    m_server->failAt = 0;
    m_server->resolution = 100;
    ClearPrinters();
    // The same window serves all cases and was hidden by the print, so it is shown again for the
    // next one.
    dlg.ShowWindow(SW_SHOW);
    Pump();
  }
}

TEST_F(PrintPagesTest, AJobFolderIsRemovedOnceASlowServerHasEmptiedIt) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 2);
  // A slow server keeps its files after the print returns, so the folder cannot be removed at that
  // point.
  m_server->slow = true;
  CQmPrintCustomDlg& dlg = Window();
  ASSERT_TRUE(dlg.AddImage(patient.Cell(0)));
  Press(IDOK);
  ASSERT_EQ(m_server->jobs.size(), 1u);
  // The server still holds the file: it stays, with its folder.
  const std::string file = m_server->jobs[0].files.at(0).path;
  // The path is a copy of its own: the second print adds to jobs, which may move the elements and
  // leave a reference into them dangling.
  EXPECT_TRUE(fs::exists(file));
  // Deletes the files as the server would when done, but leaves the folder, whose removal is the
  // window's part.
  CJobServer::EmptyJob(m_server->jobs[0]);
  EXPECT_TRUE(fs::exists(fs::path(file).parent_path()));
  // The next print removes the emptied folder; its own stays with its file.
  dlg.ShowWindow(SW_SHOW);
  Pump();
  // The first print deleted the pages, so this image starts a new page and the second job again
  // has one file.
  ASSERT_TRUE(dlg.AddImage(patient.Cell(1)));
  Press(IDOK);
  ASSERT_EQ(m_server->jobs.size(), 2u);
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
  const std::string second = m_server->jobs[1].files.at(0).path;
  EXPECT_TRUE(fs::exists(second));
  // At the end the window removes what its server has emptied.
  CJobServer::EmptyJob(m_server->jobs[1]);
  // The destructor makes the last attempt at cleaning up. The pointer is null afterwards, so the
  // reset in TearDown does nothing.
  m_dlg.reset();
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(PrintPagesTest, PrintWithoutAPrintFolderDoesNothingAndKeepsThePages) {
  TestPatient patient("Doe", "Jane", "A1", 11, 21, 1);
  CQmPrintCustomDlg& dlg = Window();
  ASSERT_TRUE(dlg.AddImage(patient.Cell(0)));
  // The folder is taken away after the image was added, so it is the print alone that meets the
  // missing setting.
  SetPrintFolder("");
  qor::kernel::MessageBoxScript boxes;
  Press(IDOK);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_TRUE(m_server->jobs.empty());
  // The refusal comes before any job is created, so the pages are kept and the user can print
  // again once the folder is set.
  EXPECT_EQ(ImagesPerPage(), (std::vector<int>{1}));
  EXPECT_TRUE(dlg.IsWindowVisible());
  // Cancel deletes the pages; the next drop starts a 2 x 2 portrait page.
  Press(IDCANCEL);
  EXPECT_EQ(dlg.GetPageCount(), 0);
  EXPECT_FALSE(dlg.IsWindowVisible());
  ASSERT_TRUE(dlg.AddImage(patient.Cell(0)));
  EXPECT_EQ(CSize(dlg.GetPageAt(0)->m_nCols, dlg.GetPageAt(0)->m_nRows), CSize(2, 2));
  EXPECT_FALSE(dlg.GetPageAt(0)->m_bLandscape);
}

}  // namespace

namespace {

// The pixels of one button as the window draws it into a 32-bit canvas.
std::vector<uint32_t> DrawButton(CQmPrintCustomDlg& dlg, UINT nID, UINT nState) {
  constexpr int kWidth = 64, kHeight = 32;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  // A negative height makes the rows run from the top down, so the pixel at x, y is element y * 64
  // + x.
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  HBITMAP hBitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
  HDC hdc = ::CreateCompatibleDC(nullptr);
  // The former bitmap is kept to be selected back later, because a bitmap must not be deleted
  // while it is selected into a device context.
  HGDIOBJ hOld = ::SelectObject(hdc, hBitmap);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = nID;
  dis.itemState = nState;
  dis.hDC = hdc;
  dis.rcItem = {0, 0, kWidth, kHeight};
  // The draw request goes straight to the window, so a button can be drawn in any state without
  // being pressed or disabled. TRUE means that the window handled it.
  EXPECT_EQ(dlg.SendMessage(WM_DRAWITEM, nID, reinterpret_cast<LPARAM>(&dis)), TRUE) << nID;
  ::GdiFlush();
  const auto* pPixels = static_cast<const uint32_t*>(pBits);
  // The pixels are copied out, as the memory behind pBits goes with the bitmap. GDI may batch its
  // drawing, which is why the flush comes before the read.
  std::vector<uint32_t> pixels(pPixels, pPixels + kWidth * kHeight);
  // The top byte of a 32-bit BI_RGB pixel carries no colour and may hold anything, so it is
  // cleared before pictures are compared.
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  ::SelectObject(hdc, hOld);
  ::DeleteDC(hdc);
  ::DeleteObject(hBitmap);
  return pixels;
}

bool Holds(const std::vector<uint32_t>& pixels, uint32_t color) {
  return std::find(pixels.begin(), pixels.end(), color) != pixels.end();
}

TEST_F(PrintPagesTest, TheWindowDrawsItsButtonsPressedAndDisabled) {
  CQmPrintCustomDlg& dlg = Window();
  // The page buttons from their pictures: inverted while pressed, lighter
  // while disabled, each picture its own.
  std::vector<std::vector<uint32_t>> normals;
  for (UINT nID : {1057u, 1163u, 1164u, 1165u}) {
    const auto normal = DrawButton(dlg, nID, 0);
    EXPECT_NE(DrawButton(dlg, nID, ODS_SELECTED), normal) << nID;
    EXPECT_NE(DrawButton(dlg, nID, ODS_DISABLED), normal) << nID;
    // adjacent_find with not_equal_to looks for two neighbouring pixels that differ, so a button
    // painted in a single colour fails.
    EXPECT_NE(std::adjacent_find(normal.begin(), normal.end(), std::not_equal_to<>()), normal.end()) << nID;
    // Comparing with the buttons drawn so far covers each pair once and shows that no two share a
    // picture.
    for (const auto& other : normals) EXPECT_NE(other, normal) << nID;
    normals.push_back(normal);
  }
  // Print and Cancel: the caption in black over its white shadow.
  for (UINT nID : {UINT(IDOK), UINT(IDCANCEL)}) {
    const auto pixels = DrawButton(dlg, nID, 0);
    EXPECT_TRUE(Holds(pixels, 0x000000)) << nID;
    EXPECT_TRUE(Holds(pixels, 0xFFFFFF)) << nID;
  }
  // The layout button: a white miniature page ruled in black.
  const auto layout = DrawButton(dlg, 1170, 0);
  EXPECT_TRUE(Holds(layout, 0xFFFFFF));
  EXPECT_TRUE(Holds(layout, 0x000000));
}

}  // namespace
