// Display protocols on the small sample disc with the real loader: the CT
// study opens by a user default that places two series by their
// descriptions, with a window and CT scouts suppressed; the display command
// saves it as a new protocol that survives a reload of the configuration and
// deletes it again.
#include "ShellTestSupport.h"

#include "CfList.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "GLArray.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "SaveProtocolDlg.h"
#include "TbControl.h"
#include "CfItem.h"
#include "ui/Headless.h"

#include <filesystem>

using namespace shelltest;

namespace {

// Shipped: one panel for every CT study.
const char kBase[] =
    "Display`Study`CT`Entry`1`Node={Protocol`One}\n"
    "Protocol`One`Name={One Panel}\n"
    "Protocol`One`Node={Panel`One}\n"
    "Panel`One`Entry`1`01`Rect={0,0,1000000,1000000}\n";

// The user's CT default: the soft-tissue axial series on the left with a
// window of stored values 2..10 (everything but the darkest air shows
// white), the lung series on the right with its own window; CT scouts are
// never placed.
const char kUser[] =
    "System`Series`SuppressScout`CT`Mode={1}\n"
    "Display`Study`CT`Default`Node={Protocol`Read}\n"
    "Display`Study`CT`Entry`2`Node={Protocol`Read}\n"
    "Protocol`Read`Name={CT reading}\n"
    "Protocol`Read`Node={Panel`Read}\n"
    "Panel`Read`Entry`1`01`Rect={0,0,500000,1000000}\n"
    "Panel`Read`Entry`1`01`Symbol={SOFT}\n"
    "Panel`Read`Entry`1`01`Level={2,10}\n"
    "Panel`Read`Entry`1`02`Rect={500000,0,1000000,1000000}\n"
    "Panel`Read`Entry`1`02`Symbol={LUNG}\n"
    "Panel`Read`Series`S1`Symbol={SOFT}\n"
    "Panel`Read`Series`S1`Placements`P1`Description={Axial 5 mm./0}\n"
    "Panel`Read`Series`S2`Symbol={LUNG}\n"
    "Panel`Read`Series`S2`Placements`P1`Description={Axial 5 mm lung./0}\n";

std::string DescriptionOf(CGLSeries* pSeries) {
  auto* pInfo = pSeries ? dynamic_cast<CFxSeriesInfo*>(pSeries->GetInfoPtr()) : nullptr;
  return pInfo ? std::string(pInfo->GetDescription().GetString()) : std::string("-");
}

class ProtocolDiscTest : public ShellDiscFixture {
 protected:
  void PrepareScreens() override {
    auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
    pMonitor->SetRect(CRect(0, 0, 1280, 1024), CSize(0, 0));
    CGLGlobal::Get()->AddMonitor(pMonitor);
    m_pFrame->SetWindowPos(nullptr, 0, 0, 1280, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
    m_strBase = m_scratch / "Polyscope.base";
    m_strUser = m_scratch / "user.cfg";
    qmtest::WriteFile(m_strBase, kBase);
    qmtest::WriteFile(m_strUser, kUser);
    LoadConfiguration();
  }
  void SetUp() override {
    ShellDiscFixture::SetUp();
    // The display command's menu is answered by the test: the item with
    // the text in m_strChoose.
    m_pFrame->m_pfnShowMenu = [this](CGLMenu& menu, int, int) {
      ++m_nMenus;
      for (int i = 0; i < menu.GetCount(); ++i) {
        CString strText;
        menu.GetText(i, strText);
        if (m_strChoose == strText.GetString()) return i;
      }
      return -1;
    };
  }
  // The shipped level, then the user's level (written back by SaveFile).
  void LoadConfiguration() {
    CCfList* pList = m_config.GetConfigList();
    pList->Close();
    pList->LoadFile(m_strBase.c_str(), -1);
    ASSERT_EQ(pList->LoadFile(m_strUser.c_str(), 2), 1);
    m_config.Load("");
  }
  // Runs the display command with the cursor on the main bar's first
  // button, choosing the menu item with the text.
  void RunDisplayCommand(const char* pszItem) {
    CTbControl* pBar = CTbControl::GetItem(0);
    ASSERT_NE(pBar, nullptr);
    CRect button;
    ASSERT_TRUE(pBar->SendMessage(TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&button)));
    pBar->ClientToScreen(&button);
    ::SetCursorPos(button.CenterPoint().x, button.CenterPoint().y);
    m_strChoose = pszItem;
    const int nMenus = m_nMenus;
    m_pFrame->SendMessage(WM_COMMAND, 32777, 0);
    Pump();
    EXPECT_EQ(m_nMenus, nMenus + 1) << pszItem;
  }
  CFxFrame* StudyFrame() {
    CFxStudy* pStudy = FindStudy(1001);
    CQmDesk* pDesk = m_pFrame->GetDesk(-1);
    return pStudy && pDesk ? pDesk->FindFrame(pStudy) : nullptr;
  }
  // The series descriptions of the frame's panels, then "|" and those of
  // the series waiting for a panel.
  static std::vector<std::string> Placements(CFxFrame* pFrame) {
    std::vector<std::string> lines;
    for (int i = 0; i < pFrame->GetPanelCount(); ++i)
      lines.push_back(pFrame->GetPanel(i) ? DescriptionOf(pFrame->GetPanel(i)->GetSeries(-1)) : "-");
    lines.push_back("|");
    CGLArray* pDelayed = pFrame->GetDelayedPlacement();
    for (int i = 0; pDelayed && i < pDelayed->GetSize(); ++i) {
      auto* pSeries = static_cast<CFxSeries*>(pDelayed->GetAt(i));
      lines.push_back(pSeries && pSeries->GetSeriesInfo() ? pSeries->GetSeriesInfo()->GetDescription().GetString()
                                                           : "-");
    }
    return lines;
  }
  // Share of bright pixels in the middle of the panel on the screen.
  static double BrightShare(CGLPanel* pPanel) {
    Pump();
    qor::ui::PresentDesktop();
    const qor::display::Image screen = qor::ui::CaptureDesktop();
    CRect rect;
    pPanel->GetWindowRect(&rect);
    const CPoint centre = rect.CenterPoint();
    int nBright = 0, nAll = 0;
    for (int y = centre.y - 100; y < centre.y + 100; y += 4) {
      for (int x = centre.x - 100; x < centre.x + 100; x += 4) {
        if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) continue;
        const uint32_t nPixel = screen.At(x, y);
        const int nGrey = int(((nPixel >> 16) & 0xFF) + ((nPixel >> 8) & 0xFF) + (nPixel & 0xFF)) / 3;
        nBright += nGrey > 200;
        ++nAll;
      }
    }
    return nAll ? double(nBright) / nAll : 0.0;
  }
  // The protocol's window in the left panel, its series' table and the
  // screen under both panels.
  void ExpectWindowShown(CFxFrame* pFrame) {
    ASSERT_EQ(pFrame->GetPanelCount(), 2);
    CGLSeries* pSoft = pFrame->GetPanel(0)->GetSeries(-1);
    ASSERT_NE(pSoft, nullptr);
    CGLBuffer* pTable = pSoft->GetBuffer(4, -1);
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->GetMinValue(), 2.0);
    EXPECT_EQ(pTable->GetMaxValue(), 10.0);
    // The engine draws on its own thread: wait until the left panel shows.
    CGLPanel* pLeft = pFrame->GetPanel(0);
    EXPECT_TRUE(PumpUntil([&] { return BrightShare(pLeft) > 0.9; })) << BrightShare(pLeft);
    EXPECT_LT(BrightShare(pFrame->GetPanel(1)), 0.8);
  }

  std::string m_strBase;
  std::string m_strUser;
  std::string m_strChoose;
  int m_nMenus = 0;
};

TEST_F(ProtocolDiscTest, DefaultSavedAsNewProtocolSurvivesAReloadAndIsDeleted) {
  using Lines = std::vector<std::string>;
  ASSERT_TRUE(OpenAndLoad(1001));
  CFxFrame* pFrame = StudyFrame();
  ASSERT_NE(pFrame, nullptr);
  Pump();
  CQmDesk* pDesk = m_pFrame->GetDesk(-1);
  pDesk->SetActiveFrame(pFrame);
  EXPECT_STREQ(pDesk->GetStudyProtocolNode(pFrame), "Protocol`Read");
  // The two described series in their panels, nothing else shown (the
  // end of the load empties the list of waiting series).
  const Lines placed{"Axial 5 mm", "Axial 5 mm lung", "|"};
  EXPECT_EQ(Placements(pFrame), placed);
  ExpectWindowShown(pFrame);

  // "Save As..." with its dialog answered: a new protocol, made the default.
  int nDialogs = 0;
  m_pFrame->m_pfnDoModal = [&](CDialog& dialog) -> INT_PTR {
    ++nDialogs;
    auto* pSave = dynamic_cast<CSaveProtocolDlg*>(&dialog);
    if (!pSave) return IDCANCEL;
    pSave->m_strName = "Chest review";
    pSave->m_nDefault = 1;
    return IDOK;
  };
  RunDisplayCommand("Save As...");
  EXPECT_EQ(nDialogs, 1);
  const CString strHeader = pDesk->GetStudyProtocolNode(pFrame);
  ASSERT_FALSE(strHeader.IsEmpty());
  ASSERT_NE(strHeader, "Protocol`Read");
  const CString strBody = m_config.GetValue(strHeader, "Node", "");
  ASSERT_FALSE(strBody.IsEmpty());
  EXPECT_EQ(m_config.GetValue(strHeader, "Name", ""), "Chest review");
  EXPECT_EQ(m_config.GetValue("Display`Study`CT`Default", "Node", ""), strHeader);

  // Written, reloaded and the study opened again: the same display.
  ASSERT_EQ(m_config.SaveFile(), 1);
  m_pFrame->m_patients.RemoveAll();
  Pump();
  LoadConfiguration();
  ASSERT_EQ(m_config.GetValue(strHeader, "Name", ""), "Chest review");
  ASSERT_TRUE(OpenAndLoad(1001));
  pFrame = StudyFrame();
  ASSERT_NE(pFrame, nullptr);
  Pump();
  pDesk = m_pFrame->GetDesk(-1);
  pDesk->SetActiveFrame(pFrame);
  EXPECT_EQ(CString(pDesk->GetStudyProtocolNode(pFrame)), strHeader);
  EXPECT_STREQ(pDesk->GetStudyProtocolName(pFrame), "Chest review");
  EXPECT_EQ(Placements(pFrame), placed);
  ExpectWindowShown(pFrame);

  // "Delete..." answered Yes: header, body and entries go, and the first
  // protocol the study is offered is applied.
  qor::kernel::MessageBoxScript boxes;
  boxes.Answer(IDYES);
  RunDisplayCommand("Delete...");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Are you sure you wish to delete protocol 'Chest review'?");
  EXPECT_EQ(m_config.GetValue(strHeader, "Name", "-"), "-");
  EXPECT_EQ(m_config.GetValue(strHeader, "Node", "-"), "-");
  CStringArray arrLeft;
  m_config.GetNodeList(strBody, nullptr, arrLeft);
  EXPECT_EQ(arrLeft.GetSize(), 0);
  CCfList* pList = m_config.GetConfigList();
  for (int i = 0; i < pList->GetSize(); ++i)
    EXPECT_NE(pList->GetAt(i)->GetValue(), strHeader) << pList->GetAt(i)->GetNode();
  // The first offered is the shipped one-panel protocol.
  CCfList offered;
  int nError = 0;
  m_pFrame->m_pScript->GetStudyProtocols(nError, pDesk, FindStudy(1001), &offered);
  ASSERT_GT(offered.GetSize(), 0);
  EXPECT_EQ(offered.GetAt(0)->GetValue(), "Panel`One");
  EXPECT_STREQ(pDesk->GetStudyProtocolNode(pFrame), "Protocol`One");
  // Its one panel fills the frame (the second panel is hidden).
  Pump();
  CRect frame, panel;
  pFrame->GetWindowRect(&frame);
  pFrame->GetPanel(0)->GetWindowRect(&panel);
  EXPECT_EQ(panel, frame);
}

}  // namespace
