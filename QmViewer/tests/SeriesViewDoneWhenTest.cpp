// The series views as a user meets them: the viewer's main window over two
// headless monitors, the real image loader on the small sample disc. CT1001
// opens with the pointer on monitor 0, MR1002 with the pointer on monitor 1;
// the headers and strips are checked on the captured screen, a thumbnail of the
// CT strip is clicked with injected mouse input, and the chooser's "Left"
// places the strips and stores the position for both modalities.
#include "ShellTestSupport.h"

#include "QmDesk.h"
#include "SeriesChooserDlg.h"
#include "SeriesTabCtrl.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "GLIcon.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLToolBar.h"
#include "QmConfig.h"
#include "display/Backend.h"
#include "ui/Headless.h"
#include "ui/Input.h"

#include <cstdlib>
#include <set>
#include <string>

using namespace shelltest;

namespace {

const CRect kMonitors[2] = {CRect(0, 0, 1280, 1024), CRect(1280, 0, 2560, 1024)};

// The stored value of a key the viewer keeps in its scoped nodes.
struct StoredKeys : CQmConfig {
  static CString ThumbPos(CQmConfig* pConfig, const char* pszModality) {
    auto get = &StoredKeys::GetStringEx;
    return (pConfig->*get)("System`Desktop`ThumbPos", pszModality, "", 1);
  }
};

class SeriesViewDoneWhenTest : public ShellDiscFixture {
 protected:
  void SetUp() override {
    // The headless display with both monitors before any window exists.
    ::setenv("QOR_HEADLESS_MONITORS", "1280x1024@0,0,1280x1024@1280,0", 1);
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
    // The viewer's windows read the program's own settings: its defaults
    // (folder colours and fonts, strip positions) from an empty file.
    qmtest::WriteFile(m_scratch / "viewer.base", "");
    CQmConfig::Get()->Load((m_scratch / "viewer.base").c_str());
    // Strips on top, whatever an earlier test of the process stored.
    for (const char* pszModality : {"CT", "MR"}) CQmConfig::Get()->SetThumbPos(pszModality, BAR_TOP);
    ShellDiscFixture::SetUp();
  }
  void TearDown() override {
    // The positions the chooser stored go back to their default.
    for (const char* pszModality : {"CT", "MR"}) CQmConfig::Get()->SetThumbPos(pszModality, BAR_TOP);
    ShellDiscFixture::TearDown();
    ::unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
  }
  // The engine's monitors at the display's places, and the main window
  // over both before the first study opens (the desk makes tab controls
  // for the monitors the window covers).
  void PrepareScreens() override {
    for (int i = 0; i < 2; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(kMonitors[i], CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    m_pFrame->SetWindowPos(nullptr, 0, 0, 2560, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Pumps, paints and captures the desktop.
  qor::display::Image Screen() {
    Pump();
    m_pFrame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    return qor::ui::CaptureDesktop();
  }

  static CRect ScreenRect(CWnd* pWnd) {
    CRect rect;
    pWnd->GetWindowRect(&rect);
    return rect;
  }
};

// The right end of the ink (pixels other than the background) in the rows
// of the rectangle; -1 when there is none.
int InkRight(const qor::display::Image& shot, const CRect& rect, COLORREF clrBack, int* pInk) {
  const uint32_t back = (uint32_t(GetRValue(clrBack)) << 16) | (uint32_t(GetGValue(clrBack)) << 8) | GetBValue(clrBack);
  int nRight = -1;
  *pInk = 0;
  for (int y = rect.top; y < rect.bottom; y++)
    for (int x = rect.left; x < rect.right; x++)
      if ((shot.At(x, y) & 0xFFFFFF) != back) {
        nRight = std::max(nRight, x);
        ++*pInk;
      }
  return nRight;
}

// The header's text as the viewer writes it: the study's label and text.
int TextWidth(const CString& strText) {
  const CQmConfig* pConfig = CQmConfig::Get();
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CFont font;
  const int nSize = pConfig->GetFolderFontSize();
  font.CreatePointFont(nSize > 0 ? nSize : 256, pConfig->GetFolderFontName(), &dc);
  CFont* pOld = dc.SelectObject(&font);
  const int nWidth = dc.GetTextExtent(strText).cx;
  dc.SelectObject(pOld);
  return nWidth;
}

TEST_F(SeriesViewDoneWhenTest, TwoStudiesOnTwoMonitorsHeadersStripsAClickAndTheChooser) {
  ::SetCursorPos(kMonitors[0].CenterPoint().x, kMonitors[0].CenterPoint().y);
  ASSERT_TRUE(OpenAndLoad(1001));
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  ASSERT_NE(pDesk, nullptr);
  ASSERT_EQ(pDesk->GetTabControls()->GetSize(), 2);
  ::SetCursorPos(kMonitors[1].CenterPoint().x, kMonitors[1].CenterPoint().y);
  ASSERT_TRUE(OpenAndLoad(1002));
  ASSERT_EQ(pDesk->GetTabControls()->GetSize(), 2);
  CFxStudy* studies[2] = {FindStudy(1001), FindStudy(1002)};

  const qor::display::Image shot = Screen();
  ASSERT_EQ(shot.width, 2560);
  EXPECT_TRUE(qor::ui::SaveDesktopScreenshot(m_scratch / "series-views.png"));
  const CQmConfig* pConfig = CQmConfig::Get();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(testing::Message() << "monitor " << i);
    CSeriesTabCtrl* pTab = pDesk->GetTabControl(i);
    CFxStudy* pStudy = studies[i];
    ASSERT_EQ(pTab->GetStudy(-1), pStudy);
    const CRect tab = ScreenRect(pTab);
    EXPECT_TRUE(kMonitors[i].PtInRect(tab.TopLeft()));

    // The header: the label and text of the study, as wide as that text
    // (up to the bar at its right).
    ASSERT_FALSE(pStudy->GetHeader().IsEmpty());
    CString strHeader;
    strHeader.Format(" %s: %s", pStudy->GetHeader().GetString(), pStudy->GetText().GetString());
    const CRect bar = ScreenRect(pTab->GetBar(-1));
    const CRect header(tab.left + 3, tab.top + 3, bar.left - 1, tab.top + CSeriesTabCtrl::GetHeaderHeight() - 3);
    int nInk = 0;
    const int nRight = InkRight(shot, header, pConfig->GetFolderBkgndColor(1), &nInk);
    EXPECT_GT(nInk, 50);
    const int nExpected = tab.left + 4 + TextWidth(strHeader);
    if (nExpected < header.right - 4)
      EXPECT_NEAR(nRight, nExpected, 4) << strHeader.GetString();
    else
      EXPECT_GE(nRight, header.right - 8) << strHeader.GetString();

    // The strip: a thumbnail per series, each covering its place with its
    // series' first image; the series of a study show different pictures.
    CSeriesStrip& strip = pTab->GetStrip();
    ASSERT_TRUE(strip.IsWindowVisible());
    const CRect stripRect = ScreenRect(&strip);
    EXPECT_TRUE(tab.PtInRect(stripRect.TopLeft()));
    const uint32_t stripBack = shot.At(stripRect.right - 40, stripRect.CenterPoint().y) & 0xFFFFFF;
    ASSERT_EQ(strip.GetThumbnailCount(), pStudy->GetSeriesCount());
    std::set<std::vector<uint32_t>> pictures;
    int nVisible = 0;
    for (int k = 0; k < strip.GetThumbnailCount(); k++) {
      CGLIcon* pIcon = strip.GetThumbnail(k);
      EXPECT_EQ(pIcon->GetRegion(), pStudy->GetSeries(k)) << k;
      ASSERT_NE(pIcon->GetBitmap(), nullptr) << k;
      if (!pIcon->IsWindowVisible()) continue;
      nVisible++;
      const CRect icon = ScreenRect(pIcon);
      EXPECT_LT(icon.right, stripRect.right - 40) << k;
      std::vector<uint32_t> picture;
      int nBack = 0;
      // The middle of the thumbnail, clear of its labels.
      for (int y = icon.top + icon.Height() / 3; y < icon.bottom - icon.Height() / 6; y++)
        for (int x = icon.left + 4; x < icon.right - 4; x++) {
          picture.push_back(shot.At(x, y) & 0xFFFFFF);
          nBack += picture.back() == stripBack;
        }
      EXPECT_EQ(nBack, 0) << k;
      pictures.insert(picture);
    }
    EXPECT_GT(nVisible, 1);
    EXPECT_GT(pictures.size(), 1u);
  }

  // An injected click on a CT thumbnail that the active panel does not show
  // puts that series into it.
  CSeriesTabCtrl* pCTTab = pDesk->GetTabControl(0);
  pDesk->SetActiveFrame(pCTTab->GetActiveFrame());
  CGLPanel* pPanel = pCTTab->GetActiveFrame()->GetPanel(-1);
  ASSERT_NE(pPanel, nullptr);
  CSeriesStrip& strip = pCTTab->GetStrip();
  int nClicked = -1;
  for (int k = strip.GetThumbnailCount() - 1; k >= 0 && nClicked < 0; k--) {
    auto* pSeries = static_cast<CGLSeries*>(studies[0]->GetSeries(k));
    if (strip.GetThumbnail(k)->IsWindowVisible() &&
        (!pPanel->GetSeries(-1) || pPanel->GetSeries(-1)->GetImages() != pSeries->GetImages()))
      nClicked = k;
  }
  ASSERT_GE(nClicked, 0) << "every visible CT thumbnail is already shown";
  const CPoint point = ScreenRect(strip.GetThumbnail(nClicked)).CenterPoint();
  qor::ui::InjectMouseMove(point);
  qor::ui::InjectMouseButton(point, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(point, qor::ui::MouseButton::Left, false);
  Pump();
  pPanel = pCTTab->GetActiveFrame()->GetPanel(-1);
  ASSERT_NE(pPanel, nullptr);
  ASSERT_NE(pPanel->GetSeries(-1), nullptr);
  EXPECT_EQ(pPanel->GetSeries(-1)->GetImages(), static_cast<CGLSeries*>(studies[0]->GetSeries(nClicked))->GetImages());

  // The chooser lists both studies; "Left" puts monitor 0's strip on its
  // left, hides monitor 1's and stores position 2 for CT and MR.
  CSeriesChooserDlg* pChooser = m_pFrame->m_pSeriesChooser;
  ASSERT_NE(pChooser, nullptr);
  EXPECT_EQ(pChooser->GetStripCount(), 2);
  HWND hLeft = ::GetDlgItem(pChooser->m_hWnd, IDC_CHOOSER_LEFT);
  ::SendMessage(hLeft, BM_SETCHECK, BST_CHECKED, 0);
  pChooser->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_LEFT, BN_CLICKED), reinterpret_cast<LPARAM>(hLeft));
  Pump();
  EXPECT_EQ(pChooser->GetPosition(), BAR_LEFT);
  const CRect left = pDesk->GetTabControl(0)->GetStrip().GetArea();
  EXPECT_EQ(left.left, kMonitors[0].left);
  EXPECT_EQ(left.Width(), CSeriesTabCtrl::GetStripSize());
  EXPECT_LT(ScreenRect(&pDesk->GetTabControl(0)->GetStrip()).left, kMonitors[0].left + 8);
  EXPECT_TRUE(pDesk->GetTabControl(0)->GetStrip().IsWindowVisible());
  EXPECT_FALSE(pDesk->GetTabControl(1)->GetStrip().IsWindowVisible());
  for (const char* pszModality : {"CT", "MR"}) {
    EXPECT_EQ(CQmConfig::Get()->GetThumbPos(pszModality), BAR_LEFT) << pszModality;
    EXPECT_STREQ(StoredKeys::ThumbPos(CQmConfig::Get(), pszModality).GetString(), "BAR_LEFT") << pszModality;
  }
}

}  // namespace
