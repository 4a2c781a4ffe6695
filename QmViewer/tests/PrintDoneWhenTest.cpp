// The print pages as a user meets them: the viewer's main window with the
// real image loader on the small sample disc and the stand-in print server.
// Insert on three images of the CT study fills one 2 x 2 page; Print on a
// printer without banner pages makes one job of one page, named after the
// patient, whose picture holds the captions and three drawn cells, and
// leaves nothing in the print folder.
#include "ShellTestSupport.h"

#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "GLPanel.h"
#include "QmDesk.h"
#include "GLSeries.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "PrintPagePanel.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmPrintCustomDlg.h"
#include "QmViewerResources.h"

#include "../../platform/desktop/tests/BusFixture.h"
#include "display/Backend.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

namespace fs = std::filesystem;

class PrintDoneWhenTest : public ShellDiscFixture {
 protected:
  static void SetUpTestSuite() {
    ShellDiscFixture::SetUpTestSuite();
    qor::test::BusTempFolder();
    s_bSinkRegistered = qor::test::RegisterByPlainStart("QorPrintSink");
  }
  void SetUp() override {
    ASSERT_TRUE(s_bSinkRegistered);
    ShellDiscFixture::SetUp();
    // Set up as the viewer's start sets its configuration up: defaults,
    // then the stored keys (among them the grey palette the pages print by).
    m_config.Init();
    m_config.Load("");
    QmViewerResourceHandle();
    ASSERT_TRUE(AfxOleInit());
    ClearPrinters();
  }
  void TearDown() override {
    ClearPrinters();
    SetPrintToolSource(nullptr);
    m_tool.ReleaseDispatch();
    CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", "", FALSE);
    ShellDiscFixture::TearDown();
  }

  // The study opens on a monitor under the main window.
  void PrepareScreens() override {
    auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
    pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
    CGLGlobal::Get()->AddMonitor(pMonitor);
    m_pFrame->SetWindowPos(nullptr, 0, 0, 1280, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  static inline bool s_bSinkRegistered = false;
  IPrintTool m_tool;
};

// The share of the rectangle's pixels for which the test holds.
template <class Test>
double Share(const qor::display::Image& image, CRect rect, Test test) {
  int n = 0, all = 0;
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x, ++all) n += test(image.At(x, y) & 0xFFFFFF);
  return all ? double(n) / all : 0.0;
}

bool IsWhite(uint32_t c) { return c == 0xFFFFFF; }
bool NotWhite(uint32_t c) { return c != 0xFFFFFF; }
bool IsDark(uint32_t c) { return (c >> 16 & 0xFF) < 96 && (c >> 8 & 0xFF) < 96 && (c & 0xFF) < 96; }

TEST_F(PrintDoneWhenTest, InsertOnThreeCTImagesThenPrintMakesOneJobOfOnePageAndLeavesNoFile) {
  const fs::path folder = fs::path(qor::test::BusTempFolder()) / "printdonewhen";
  fs::remove_all(folder);
  fs::create_directories(folder / "temp");
  // A letter page at 50 dpi on white paper, without banner pages.
  std::ofstream(folder / "printers.txt") << "printer 1 | Plain | 1 | 8.5 | 11 | 50 | 0xFFFFFF\n";
  ::setenv("QOR_PRINT_SINK_CONFIG", (folder / "printers.txt").c_str(), 1);
  ::setenv("QOR_PRINT_SINK_OUTPUT", (folder / "out").c_str(), 1);
  COleException error;
  ASSERT_TRUE(m_tool.CreateDispatch("QOR.PrintTool", &error)) << std::hex << error.m_sc;
  SetPrintToolSource([this] { return &m_tool; });
  CQmConfig::Get()->SetValue("System`Printing", "PrintTempPath", (folder / "temp").c_str(), FALSE);

  ASSERT_TRUE(OpenAndLoad(1001));
  CFxStudy* pCT = FindStudy(1001);
  ASSERT_NE(pCT, nullptr);
  ASSERT_GT(pCT->GetSeriesCount(), 0);
  // Three cells of different images: the shown ones first, then cells of
  // the study's first series.
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  ASSERT_NE(pDesk, nullptr);
  CFxFrame* pStudyFrame = pDesk->FindFrame(pCT);
  ASSERT_NE(pStudyFrame, nullptr);
  std::vector<CGLToken*> cells;
  for (int p = 0; p < pStudyFrame->GetPanelCount(); ++p) {
    CGLSeries* pShown = pStudyFrame->GetPanel(p)->GetSeries(-1);
    CGLTokenArray* pTokens = pShown ? pShown->GetTokens() : nullptr;
    for (int i = 0; pTokens && i < pTokens->GetSize() && cells.size() < 3; ++i)
      if (pTokens->GetToken(i) && pTokens->GetToken(i)->GetImage(-1)) cells.push_back(pTokens->GetToken(i));
  }
  auto taken = [&cells](CGLImage* pImage) {
    return std::any_of(cells.begin(), cells.end(), [pImage](CGLToken* pCell) { return pCell->GetImage(-1) == pImage; });
  };
  CGLTokenArray* pSeriesCells = pCT->GetSeries(0)->GetTokens();
  for (int i = 0; i < pSeriesCells->GetSize() && cells.size() < 3; ++i)
    if (CGLToken* pCell = pSeriesCells->GetToken(i); pCell && pCell->GetImage(-1) && !taken(pCell->GetImage(-1)))
      cells.push_back(pCell);
  ASSERT_EQ(cells.size(), 3u);

  const CString strName = pCT->GetPatient()->GetName();
  const CString strId = pCT->GetPatient()->GetInfo()->GetMedicalID();
  ASSERT_FALSE(strName.IsEmpty());

  // Insert in an image window asks the main window to add the cell's image.
  qor::kernel::MessageBoxScript boxes;
  for (CGLToken* pCell : cells) m_pFrame->SendMessage(WM_GLPRINTTOKEN, reinterpret_cast<WPARAM>(pCell), 0);
  Pump();
  CQmPrintCustomDlg* pPages = m_pFrame->GetPrintCustomDlg();
  ASSERT_NE(pPages, nullptr);
  ASSERT_EQ(pPages->GetPageCount(), 1);
  EXPECT_EQ(pPages->GetPageAt(0)->GetImageCount(), 3);
  EXPECT_EQ(pPages->GetPatientName(), strName);

  pPages->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(pPages->GetDlgItem(IDOK)->m_hWnd));
  Pump();
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
  EXPECT_EQ(pPages->GetPageCount(), 0);

  // One job, named after the patient.
  std::ifstream in(folder / "out" / "manifest.txt");
  std::stringstream manifest;
  manifest << in.rdbuf();
  const std::string strJob = "\"" + std::string(strName) + " ID:" + std::string(strId) + " (custom)\"";
  EXPECT_NE(manifest.str().find(strJob), std::string::npos) << manifest.str();
  std::vector<fs::path> pngs;
  for (const auto& entry : fs::directory_iterator(folder / "out"))
    if (entry.path().extension() == ".png") pngs.push_back(entry.path());
  ASSERT_EQ(pngs.size(), 1u);

  // The page as the server drew it, on white paper: the captions written at
  // its top and bottom (the patient's name first), the first three cells
  // drawn and the fourth left blank.
  qor::display::Image page;
  ASSERT_TRUE(qor::display::ReadPng(pngs[0].string(), page));
  CRect drawn(page.width, page.height, 0, 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (!IsWhite(page.At(x, y) & 0xFFFFFF)) drawn.UnionRect(&drawn, CRect(x, y, x + 1, y + 1));
  ASSERT_GT(drawn.Width(), page.width / 2);
  ASSERT_GT(drawn.Height(), page.height / 2);
  const int nBar = drawn.Height() / 40;
  const CRect top(drawn.left, drawn.top, drawn.right, drawn.top + nBar);
  const CRect bottom(drawn.left, drawn.bottom - nBar, drawn.right, drawn.bottom);
  for (const CRect& bar : {top, bottom}) EXPECT_GT(Share(page, bar, IsDark), 0.005);
  const CRect body(drawn.left, drawn.top + 2 * nBar, drawn.right, drawn.bottom - 2 * nBar);
  const CPoint mid = body.CenterPoint();
  const CRect quarters[4] = {CRect(body.left, body.top, mid.x, mid.y), CRect(mid.x, body.top, body.right, mid.y),
                             CRect(body.left, mid.y, mid.x, body.bottom), CRect(mid.x, mid.y, body.right, body.bottom)};
  for (int i = 0; i < 3; ++i) EXPECT_GT(Share(page, quarters[i], NotWhite), 0.5) << "cell " << i;
  // The cells show the CT's picture (its greys), not a filled square.
  for (int i = 0; i < 3; ++i) {
    std::set<uint32_t> greys;
    for (int y = quarters[i].top; y < quarters[i].bottom; y += 2)
      for (int x = quarters[i].left; x < quarters[i].right; x += 2) greys.insert(page.At(x, y) & 0xFFFFFF);
    EXPECT_GE(greys.size(), 16u) << "cell " << i;
  }
  EXPECT_EQ(Share(page, quarters[3], NotWhite), 0.0);

  // Nothing is left in the print folder.
  EXPECT_TRUE(fs::is_empty(folder / "temp"));
  fs::remove_all(folder);
}

}  // namespace
