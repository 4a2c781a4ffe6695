// The desk's tool windows on two monitors: the factory, finding a window by
// code, placing it on the monitor under the cursor, invoking tools (select,
// print and send, cine), the desk deleted with a window shown, and the
// patient handed to a panel's nuclear-medicine tool.
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxImageInfo.h"
#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSync.h"
#include "GLToken.h"
#include "QmDesk.h"
#include "QmDeskTestSupport.h"
#include "QmPatient.h"
#include "QmToolDlg.h"
#include "../../platform/desktop/tests/BusFixture.h"
#include "framework/Resources.h"
#include "kernel/Module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const CRect kMonitor0(0, 0, 1280, 1024);
const CRect kMonitor1(1280, 0, 2560, 1024);
const CRect kOn0(100, 100, 101, 101);
const CRect kOn1(1400, 100, 1401, 101);

using desktest::ScopedMonitors;

CRect RectOf(CWnd* pWnd) {
  CRect rect;
  pWnd->GetWindowRect(&rect);
  return rect;
}

bool IsShown(CWnd* pWnd) { return pWnd->IsWindowVisible() && pWnd->IsWindowEnabled(); }

constexpr UINT kDeskToolTemplate = 9201;

void RegisterDeskToolTemplate() {
  static bool done = false;
  if (done) return;
  done = true;
  qor::framework::DialogTemplate t;
  t.style = WS_POPUP | WS_CLIPCHILDREN;
  t.cx = 80;
  t.cy = 30;
  qor::framework::ModuleResources resources;
  resources.dialogs[kDeskToolTemplate] = t;
  qor::framework::RegisterModuleResources("QmDeskToolTest", std::move(resources));
}

// A tool window of the codes given that asks to be shown when invoked.
class StandInTool : public CQmToolDlg {
 public:
  explicit StandInTool(std::vector<DWORD> codes) {
    for (DWORD nCode : codes) m_aCodes.Add(nCode);
  }
  UINT GetDialogID() override { return kDeskToolTemplate; }
  BOOL InvokeToolKit(int&, CGLToken*, CGLIcon*) override { return TRUE; }
};

// A desk whose factory makes stand-in windows for the eight tools, in the
// order every desk asks for them.
class StandInDesk : public CQmDesk {
 public:
  StandInDesk() : CQmDesk(nullptr) {
    // The desk's own windows, made by the real factory, give way to the stand-ins.
    DeleteToolWindows();
    for (unsigned nCode : {0x30000u, 0x10000u, 0xa0000u, 0x60000u, 0x80000u, 0x90000u, 0xc0000u, 0xe0000u})
      CreateToolWindow(nCode);
  }
  void CreateToolWindow(unsigned nCode) override {
    switch (nCode) {
      case 0x10000: AdoptToolWindow(new StandInTool({0x10000, 0x20000})); break;
      case 0x60000: AdoptToolWindow(new StandInTool({0x70000, 0x60000})); break;
      case 0x30000:
      case 0xa0000:
      case 0x80000:
      case 0x90000:
      case 0xc0000:
      case 0xe0000: AdoptToolWindow(new StandInTool({nCode})); break;
      default: break;
    }
  }
};

class QmDeskToolTest : public ::testing::Test {
 protected:
  ~QmDeskToolTest() override { m_desk.reset(); }

  CQmToolDlg* Tool(int nIndex) { return m_desk->GetToolWindows()->GetAt(nIndex); }
  CQmToolDlg* Level() { return Tool(0); }
  CQmToolDlg* Zoom() { return Tool(1); }
  int ShownCount() {
    int n = 0;
    for (int i = 0; i < m_desk->GetToolWindows()->GetSize(); ++i) n += Tool(i) && IsShown(Tool(i));
    return n;
  }

  bool m_bTemplate = (RegisterDeskToolTemplate(), true);
  ScopedMonitors m_monitors{{kMonitor0, kMonitor1}};
  std::unique_ptr<CQmDesk> m_desk = std::make_unique<StandInDesk>();
};

TEST_F(QmDeskToolTest, DeskWindowsStartHiddenAtTheTopRightOfMonitorZero) {
  const unsigned kCodes[] = {0x30000, 0x10000, 0xa0000, 0x60000, 0x80000, 0x90000, 0xc0000, 0xe0000};
  ASSERT_EQ(m_desk->GetToolWindows()->GetSize(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(testing::Message() << "window " << i);
    CQmToolDlg* pWnd = Tool(i);
    EXPECT_TRUE(pWnd->HasCommand(kCodes[i]));
    EXPECT_FALSE(pWnd->HasCommand(0x40000));
    EXPECT_FALSE(pWnd->IsWindowVisible());
    EXPECT_FALSE(pWnd->IsWindowEnabled());
    EXPECT_EQ(RectOf(pWnd).right, kMonitor0.right);
    EXPECT_EQ(RectOf(pWnd).top, kMonitor0.top);
  }
  // The factory makes nothing for an unknown tool (the print and send
  // windows, which no desk asks for, have tests of their own).
  for (unsigned nCode : {0x40000u, 0x120000u}) EXPECT_EQ(QmDeskNewToolWindow(nCode, nullptr), nullptr);
}

TEST(QmDeskToolFactory, NoMonitorNoToolWindows) {
  RegisterDeskToolTemplate();
  StandInDesk desk;
  EXPECT_EQ(desk.GetToolWindows()->GetSize(), 0);
  EXPECT_EQ(desk.FindToolWindow(CRect(0, 0, 1, 1), 0x30000), nullptr);
  desk.InvokeToolKit(GL_CMD_LEVEL, nullptr, nullptr);
}

TEST_F(QmDeskToolTest, FindsTheWindowOfACodeAndTheShownOne) {
  // The same window twice in a row, also for a sub-function.
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0x30000), Level());
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0x30000), Level());
  EXPECT_EQ(m_desk->FindToolWindow(kOn1, 0x30005), Level());
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0xe0000), Tool(7));
  // No window for print, send or an unknown tool; none off the monitors.
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0xd0000), nullptr);
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0xf0000), nullptr);
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0x40000), nullptr);
  EXPECT_EQ(m_desk->FindToolWindow(CRect(9000, 0, 9001, 1), 0x30000), nullptr);
  // Code 0 asks for the shown window: none, then the one placed.
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0), nullptr);
  m_desk->PlaceToolWindow(Zoom());
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0), Zoom());
  EXPECT_EQ(m_desk->FindToolWindow(kOn1, 0), Zoom());
  // The point and the null region forms.
  EXPECT_EQ(m_desk->FindToolWindow(1400, 100, 0x60000), Tool(3));
  EXPECT_EQ(m_desk->FindToolWindow(static_cast<CGLRegion*>(nullptr), 0x60000), nullptr);
}

TEST_F(QmDeskToolTest, PlacedWindowGoesToTheRightEdgeOfTheMonitorUnderTheCursor) {
  const CRect level = RectOf(Level());
  ::SetCursorPos(1500, 500);
  m_desk->PlaceToolWindow(Level());
  EXPECT_TRUE(IsShown(Level()));
  EXPECT_EQ(RectOf(Level()), CRect(kMonitor1.right - level.Width(), level.top, kMonitor1.right, level.bottom));
  EXPECT_EQ(Level()->m_pMonitor, CGLGlobal::Get()->GetMonitor(1));
  EXPECT_EQ(ShownCount(), 1);

  ::SetCursorPos(200, 500);
  m_desk->PlaceToolWindow(Zoom());
  EXPECT_TRUE(IsShown(Zoom()));
  EXPECT_FALSE(Level()->IsWindowVisible());
  EXPECT_FALSE(Level()->IsWindowEnabled());
  EXPECT_EQ(RectOf(Zoom()).right, kMonitor0.right);
  EXPECT_EQ(ShownCount(), 1);
  // Back to monitor 1: the level window moves again.
  ::SetCursorPos(2000, 10);
  m_desk->PlaceToolWindow(Level());
  EXPECT_EQ(RectOf(Level()).right, kMonitor1.right);
  m_desk->PlaceToolWindow(nullptr);
  EXPECT_EQ(ShownCount(), 1);
}

TEST_F(QmDeskToolTest, SelectHidesTheShownWindowAndPrintOrSendFindsNone) {
  ::SetCursorPos(200, 500);
  // With nothing shown the select tool changes nothing.
  EXPECT_EQ(m_desk->InvokeToolKit(GL_CMD_SELECT, nullptr, nullptr), 0);
  EXPECT_EQ(ShownCount(), 0);
  m_desk->PlaceToolWindow(Level());
  for (int nCode : {GL_CMD_PRINT, GL_CMD_SEND}) {
    EXPECT_EQ(m_desk->InvokeToolKit(nCode, nullptr, nullptr), 0);
    EXPECT_TRUE(IsShown(Level()));
    EXPECT_EQ(ShownCount(), 1);
  }
  EXPECT_EQ(m_desk->InvokeToolKit(GL_CMD_SELECT | 3, nullptr, nullptr), 0);
  EXPECT_EQ(ShownCount(), 0);
  EXPECT_FALSE(Level()->IsWindowEnabled());
}

TEST_F(QmDeskToolTest, AnotherToolStopsTheCineTheStackToolDoesNot) {
  const struct {
    int nCode;
    int nRate;
  } rows[] = {{GL_CMD_ZOOM, 0}, {GL_CMD_LEVEL, 0}, {GL_CMD_STACK, 25}, {0x70000, 25}, {GL_CMD_SELECT, 25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.nCode);
    CGLToken token;
    CGLSync sync;
    sync.SetRate(25);
    token.SetSync(&sync);
    m_desk->InvokeToolKit(row.nCode, &token, nullptr);
    EXPECT_EQ(sync.GetRate(), row.nRate);
    token.SetSync(nullptr);
  }
}

// Deleting the desk while a window is shown, and after a window went by
// its own destruction: the list never holds a freed window (the sanitizer
// watches).
TEST_F(QmDeskToolTest, DeskDeletedWithAWindowShown) {
  ::SetCursorPos(200, 500);
  m_desk->PlaceToolWindow(Level());
  CQmToolDlg* pGlass = Tool(2);
  pGlass->DestroyWindow();
  EXPECT_EQ(Tool(2), nullptr);
  EXPECT_EQ(m_desk->FindToolWindow(kOn0, 0xa0000), nullptr);
  m_desk->OnCloseStudy(nullptr);
  m_desk.reset();
}

// --- the nuclear-medicine tool ---------------------------------------------

class QmDeskNMToolTest : public ::testing::Test {
 protected:
  using TakeFn = void (*)(char*, int);
  using AnswerFn = void (*)(HRESULT);
  using VoidFn = void (*)();
  using RegisterFn = HRESULT (*)();

  void SetUp() override {
    qor::test::BusTempFolder();
    m_library = LoadLibrary("QorGLToolControl");
    ASSERT_NE(m_library, nullptr);
    auto get = [this](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m_library, name)); };
    m_take = reinterpret_cast<TakeFn>(get("TakeNMPatient"));
    m_answer = reinterpret_cast<AnswerFn>(get("SetNMPatientAnswer"));
    m_register = reinterpret_cast<RegisterFn>(get("DllRegisterServer"));
    m_unregister = reinterpret_cast<RegisterFn>(get("DllUnregisterServer"));
    ASSERT_TRUE(m_take && m_answer && m_register && m_unregister);
    reinterpret_cast<VoidFn>(get("ResetTools"))();
    ASSERT_EQ(m_register(), S_OK);

    m_parent.CreateEx(0, nullptr, "nm test", WS_POPUP | WS_VISIBLE, 0, 0, 600, 600, nullptr, nullptr);
    m_pPatient = new CQmPatient;
    m_pPatient->Attach();
    auto* pInfo = new CFxPatientInfo;
    pInfo->SetLastName("Doe");
    pInfo->SetFirstName("Jane");
    pInfo->SetMedicalID("MRN-7");
    pInfo->SetGender('F');
    pInfo->SetBirthDate(COleDateTime(1960, 2, 3, 0, 0, 0));
    m_pPatient->SetInfo(pInfo);
  }
  void TearDown() override {
    if (m_pFrame) {
      m_pPatient->GetDesk()->SetActiveFrame(nullptr);
      m_pFrame->DestroyWindow();
    }
    m_folders.clear();
    m_pPatient->Release();
    m_parent.DestroyWindow();
    m_unregister();
    FreeLibrary(m_library);
  }

  // A study of the patient with series of files (empty: a series without
  // images).
  CFxStudy* AddStudy(int nId, const char* pszModality, const std::vector<std::vector<const char*>>& series) {
    auto* pStudy = new CFxStudy;
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetFormalID(nId);
    pInfo->SetModality(pszModality);
    pInfo->SetProcedure("BONE");
    pInfo->SetPublicID("P1");
    pInfo->SetStudyUID("1.2.3");
    pInfo->SetExamDate(COleDateTime(2024, 5, 6, 7, 8, 0));
    pStudy->SetInfo(pInfo);
    m_pPatient->GetStudies()->Add(pStudy);
    int nNumber = 1;
    for (const auto& files : series) {
      auto* pSeries = new CFxSeries(pStudy);
      for (const char* pszFile : files) {
        auto* pImage = new CGLImage;
        auto* pImageInfo = new CFxImageInfo;
        pImageInfo->SetFileName(pszFile);
        pImageInfo->SetValue(7, "Whole body");
        pImageInfo->SetValue(8, std::to_string(nNumber).c_str());
        pImage->AddBuffer(pImageInfo);
        pSeries->AddImage(pImage);
      }
      pStudy->AddSeries(pSeries);
      ++nNumber;
    }
    return pStudy;
  }
  // Runs the tool in a panel of the desk's active frame; the data the tool
  // received.
  std::string Invoke() {
    if (!m_pFrame) {
      m_folders.push_back(std::make_unique<CFxFolder>(nullptr, nullptr));
      m_pFrame = m_folders.back()->CreateFrame(0);
      m_pFrame->Create(&m_parent, CRect(0, 0, 600, 600));
      m_pFrame->AddPanel(nullptr, CRect(0, 0, 300, 300));
      m_pPatient->GetDesk()->SetActiveFrame(m_pFrame);
    }
    EXPECT_EQ(m_pPatient->GetDesk()->InvokeToolKit(GL_CMD_NM_TOOL, nullptr, nullptr), 0);
    std::vector<char> buffer(1 << 14);
    m_take(buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
  }

  ScopedMonitors m_monitors{{kMonitor0}};
  HMODULE m_library = nullptr;
  TakeFn m_take = nullptr;
  AnswerFn m_answer = nullptr;
  RegisterFn m_register = nullptr;
  RegisterFn m_unregister = nullptr;
  CWnd m_parent;
  CQmPatient* m_pPatient = nullptr;
  std::vector<std::unique_ptr<CFxFolder>> m_folders;
  CFxFrame* m_pFrame = nullptr;
};

TEST_F(QmDeskNMToolTest, ToolReceivesThePatientWithStudiesSeriesAndFiles) {
  AddStudy(11, "NM", {{"a\\1.dcm", "a\\2.dcm"}, {"b\\1.dcm"}});
  AddStudy(12, "CT", {{"c\\1.dcm"}});
  const std::string expected =
      "[\"Doe, Jane\",\"MRN-7\",\"F\",date:1960-02-03,["
      "[date:2024-05-06,\"NM\",\"BONE\",\"P1\",\"1.2.3\",["
      "[\"Whole body\",I4=1,[[\"a\\1.dcm\"],[\"a\\2.dcm\"]]],"
      "[\"Whole body\",I4=2,[[\"b\\1.dcm\"]]]]],"
      "[date:2024-05-06,\"CT\",\"BONE\",\"P1\",\"1.2.3\",["
      "[\"Whole body\",I4=1,[[\"c\\1.dcm\"]]]]]]]";
  EXPECT_EQ(Invoke(), expected);
  // The tool's failure is swallowed.
  m_answer(E_FAIL);
  EXPECT_EQ(Invoke(), expected);
}

TEST_F(QmDeskNMToolTest, SeriesWithoutImagesSendsNothing) {
  AddStudy(11, "NM", {{"a\\1.dcm"}, {}});
  EXPECT_EQ(Invoke(), "");
}

}  // namespace
