// The desk in the viewer's main window on two headless monitors with the
// real loader on the small sample disc: a CT study opened by WM_OPENSTUDY
// whose protocol asks for one prior study, the prior study on the second
// monitor, and the patient handed to the nuclear-medicine tool.
#include "FxFrame.h"
#include "FxPatient.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLoader.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "MainFrm.h"
#include "FxMessages.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmToolDlg.h"
#include "QmDeskTestSupport.h"
#include "QmMessages.h"
#include "QmPatient.h"
#include "QmTestSupport.h"
#include "QmViewerApp.h"
#include "SeriesTabCtrl.h"
#include "../../platform/desktop/tests/BusFixture.h"
#include "kernel/MessageBox.h"
#include "kernel/Thread.h"
#include "kernel/Module.h"
#include "ui/Headless.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

const CRect kMonitor0(0, 0, 1280, 1024);
const CRect kMonitor1(1280, 0, 2560, 1024);

class ViewerConfig : public CQmConfig {
 public:
  ~ViewerConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
};

// A CT protocol of one panel whose rule loads one prior study of any kind.
const char kProtocols[] =
    "Display`Study`CT`Entry`1`Node={Protocol`CTP}\n"
    "Display`Study`CT`Default`Node={Protocol`CTP}\n"
    "Protocol`CTP`Name={CT with prior}\n"
    "Protocol`CTP`Node={Panel`CTP}\n"
    "Panel`CTP`Entry`1`01`Rect={0,0,1000000,1000000}\n"
    "Panel`CTP`Prior`Load={1}\n"
    "Panel`CTP`Prior`Count={1}\n"
    "Panel`CTP`Prior`AllModality={1}\n"
    "Panel`CTP`Prior`AllProcedure={1}\n"
    "Panel`CTP`Prior`IgnoreUnreported={1}\n"
    "Panel`CTP`Prior`IncludeSameDay={0}\n";

bool PumpUntil(const std::function<bool()>& done, int nSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    if (done()) return true;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return done();
}

class QmDeskViewerTest : public ::testing::Test {
 protected:
  using TakeFn = void (*)(char*, int);
  using RegisterFn = HRESULT (*)();
  using VoidFn = void (*)();

  void SetUp() override {
    // The small sample disc, and the program running from a folder on it.
    const std::string strMake = std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output " + m_disc.Path() +
                                "/disc --size small --force > /dev/null";
    ASSERT_EQ(std::system(strMake.c_str()), 0);
    std::filesystem::create_directories(m_disc / "disc/Viewer");
    m_strOldFolder = std::filesystem::current_path().string();
    std::filesystem::current_path(m_disc / "disc/Viewer");

    qor::test::BusTempFolder();
    m_library = LoadLibrary("QorGLToolControl");
    ASSERT_NE(m_library, nullptr);
    auto get = [this](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m_library, name)); };
    m_take = reinterpret_cast<TakeFn>(get("TakeNMPatient"));
    m_unregister = reinterpret_cast<RegisterFn>(get("DllUnregisterServer"));
    reinterpret_cast<VoidFn>(get("ResetTools"))();
    ASSERT_EQ(reinterpret_cast<RegisterFn>(get("DllRegisterServer"))(), S_OK);

    qmtest::WriteFile(m_disc / "Polyscope.base", kProtocols);
    m_config.m_List.LoadFile((m_disc / "Polyscope.base").c_str(), -1);
    g_nDiscMode = 1;
    CGLGlobal::Get()->Init();
    m_pMonitors = std::make_unique<desktest::ScopedMonitors>(std::vector<CRect>{kMonitor0, kMonitor1});
    ASSERT_NE(m_config.AttachLoader(m_config.GetLoaderName(), m_config.GetLoaderEntry()), nullptr);
    m_app.m_nThreadID = ::GetCurrentThreadId();
    m_pMain = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_pMain->Create());
    m_app.m_pMainWnd = m_pMain.get();
    m_pMain->SetWindowPos(nullptr, 0, 0, 2560, 1024, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void TearDown() override {
    if (m_pMain) {
      m_pMain->m_patients.RemoveAll();
      PumpUntil([] { return true; }, 0);
    }
    m_app.m_pMainWnd = nullptr;
    m_pMain.reset();
    CGLGlobal::Get()->Close();
    m_pMonitors.reset();
    CGLConfig::Set(m_pPrevious);
    g_nDiscMode = 2;
    if (m_unregister) m_unregister();
    if (m_library) FreeLibrary(m_library);
    if (!m_strOldFolder.empty()) std::filesystem::current_path(m_strOldFolder);
  }

  CFxStudy* StudyOf(CFxPatient* pPatient, int nId) {
    for (int i = 0; pPatient && i < pPatient->GetStudyCount(); ++i)
      if (CFxStudy* pStudy = pPatient->GetStudy(i); pStudy && pStudy->GetInfo() && pStudy->GetInfo()->GetFormalID() == nId)
        return pStudy;
    return nullptr;
  }

  qmtest::Scratch m_disc;
  std::string m_strOldFolder;
  HMODULE m_library = nullptr;
  TakeFn m_take = nullptr;
  RegisterFn m_unregister = nullptr;
  ViewerConfig m_config;
  CGLConfig* m_pPrevious = CGLConfig::Set(&m_config);
  CWinApp m_app{"QmViewer"};
  std::unique_ptr<desktest::ScopedMonitors> m_pMonitors;
  std::unique_ptr<CMainFrame> m_pMain;
};

TEST_F(QmDeskViewerTest, PriorStudyOpensOnTheSecondMonitor) {
  qor::kernel::MessageBoxScript boxes;
  // The request comes from outside (no target) with the cursor on monitor
  // 1: the new study takes monitor 0, its prior the tab control under the
  // cursor.
  ::SetCursorPos(1900, 500);
  m_pMain->SendMessage(WM_OPENSTUDY, 1001, 0);
  CFxPatient* pPatient = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        pPatient = m_pMain->GetPatient(-1);
        CFxStudy* pCT = StudyOf(pPatient, 1001);
        CFxStudy* pMR = StudyOf(pPatient, 1002);
        return pCT && pMR && pCT->IsLoadingFinished() && pMR->IsLoadingFinished() && m_pMain->m_nPendingOpens == 0;
      },
      240));
  EXPECT_EQ(m_pMain->m_patients.GetSize(), 1);
  CQmDesk* pDesk = m_pMain->GetDesk(-1);
  ASSERT_NE(pDesk, nullptr);
  CFxStudy* pCT = StudyOf(pPatient, 1001);
  CFxStudy* pMR = StudyOf(pPatient, 1002);
  EXPECT_STREQ(pCT->GetReadableName(), "CT with prior");
  EXPECT_STREQ(pCT->GetPKName(), "Protocol`CTP");

  ASSERT_EQ(pDesk->GetTabControls()->GetSize(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(testing::Message() << "tab control " << i);
    CSeriesTabCtrl* pTabCtrl = pDesk->GetTabControl(i);
    EXPECT_EQ(pTabCtrl->GetItemCount(), 2);
    EXPECT_EQ(pTabCtrl->GetStudy(pTabCtrl->GetCurSel()), i == 0 ? pCT : pMR);
  }
  CFxFrame* pCTFrame = pDesk->FindFrame(pCT);
  CFxFrame* pMRFrame = pDesk->FindFrame(pMR);
  ASSERT_TRUE(pCTFrame && pMRFrame);
  EXPECT_EQ(pDesk->GetFrameForRect(kMonitor0), pCTFrame);
  EXPECT_EQ(pDesk->GetFrameForRect(kMonitor1), pMRFrame);
  PumpUntil([] { return false; }, 1);
  // Each frame's panel fills its frame: the CT's from its protocol, the MR's
  // (no protocol of its own) as a new panel of an empty body.
  for (CFxFrame* pFrame : {pCTFrame, pMRFrame}) {
    ASSERT_GE(pFrame->GetPanelCount(), 1);
    CRect frame, panel;
    pFrame->GetWindowRect(&frame);
    pFrame->GetPanel(0)->GetWindowRect(&panel);
    EXPECT_FALSE(panel.IsRectEmpty());
    EXPECT_EQ(panel, frame);
  }
  // The end of a study's load empties its frames' waiting series (the
  // study's information, not in the engine's registry, is taken from the
  // study itself).
  ASSERT_NE(pCTFrame->GetDelayedPlacement(), nullptr);
  pCTFrame->GetDelayedPlacement()->Add(pCT->GetSeries(0));
  m_pMain->SendMessage(WM_ENDSTUDY, reinterpret_cast<WPARAM>(pCT), 0);
  EXPECT_EQ(pCTFrame->GetDelayedPlacement()->GetSize(), 0);

  const std::string strShot = std::string(QOR_BIN_DIR) + "/QmDeskViewerTest.png";
  EXPECT_TRUE(qor::ui::SaveDesktopScreenshot(strShot));

  // A CT cell: the series of the CT frame's first panel that shows one.
  CGLSeries* pCell = nullptr;
  for (int i = 0; i < pCTFrame->GetPanelCount() && !pCell; ++i) {
    pCell = pCTFrame->GetPanel(i) ? pCTFrame->GetPanel(i)->GetSeries(-1) : nullptr;
    if (pCell) pCTFrame->SetPanel(i);
  }
  ASSERT_NE(pCell, nullptr);

  // The protocol stores no window: the cell keeps the one its image brought
  // from its file (the axial series: centre 40, width 400 HU, stored units
  // 864..1264), not the whole range of its samples.
  CGLImage* pShown = pCell->GetImage(-1);
  CGLBuffer* pTable = pCell->GetBuffer(4, -1);
  ASSERT_TRUE(pShown && pTable);
  EXPECT_EQ(pTable->GetMinValue(), pShown->GetMinValue());
  EXPECT_EQ(pTable->GetMaxValue(), pShown->GetMaxValue());
  EXPECT_LT(pTable->GetMaxValue() - pTable->GetMinValue(), 3000.0);

  // The nuclear-medicine tool in the CT frame gets both studies with their
  // series and files.
  pDesk->SetActiveFrame(pCTFrame);
  pDesk->InvokeToolKit(GL_CMD_NM_TOOL, pCell, nullptr);
  std::vector<char> buffer(1 << 20);
  m_take(buffer.data(), static_cast<int>(buffer.size()));
  const std::string strData = buffer.data();
  EXPECT_NE(strData.find("\"Vesper, Anna\""), std::string::npos) << strData.substr(0, 200);
  EXPECT_NE(strData.find("\"CT\""), std::string::npos);
  EXPECT_NE(strData.find("\"MR\""), std::string::npos);
  int nFiles = 0;
  const std::regex file("\\[\"([^\"]+\\.(dcm|DCM))\"\\]");
  for (auto it = std::sregex_iterator(strData.begin(), strData.end(), file); it != std::sregex_iterator(); ++it) {
    const std::string strName = (*it)[1];
    const bool bFound = std::filesystem::exists(m_disc / ("disc/CT1001/" + strName)) ||
                        std::filesystem::exists(m_disc / ("disc/MR1002/" + strName)) ||
                        std::filesystem::exists(strName);
    EXPECT_TRUE(bFound) << strName;
    ++nFiles;
  }
  EXPECT_EQ(nFiles, pCT->GetSize() + pMR->GetSize());

  // The level tool on the CT cell (the pointer over it, as when the user
  // picks it there): the level window shows at the right edge of the CT's
  // monitor, every other tool window is hidden.
  SetCursorPos(kMonitor0.CenterPoint().x, kMonitor0.CenterPoint().y);
  pDesk->InvokeToolKit(GL_CMD_LEVEL, pCell, nullptr);
  CQmToolDlg* pLevel = pDesk->FindToolWindow(kMonitor0, GL_CMD_LEVEL);
  ASSERT_NE(pLevel, nullptr);
  EXPECT_TRUE(pLevel->IsWindowVisible());
  CRect level;
  pLevel->GetWindowRect(&level);
  EXPECT_EQ(level.right, kMonitor0.right);
  EXPECT_TRUE(kMonitor0.PtInRect(level.TopLeft()));
  int nShown = 0;
  for (int i = 0; i < pDesk->GetToolWindows()->GetSize(); ++i)
    if (CQmToolDlg* pWnd = pDesk->GetToolWindows()->GetAt(i); pWnd && pWnd->IsWindowVisible()) ++nShown;
  EXPECT_EQ(nShown, 1);
}

}  // namespace
