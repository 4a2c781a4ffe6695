// The send tool window: made by the desk's factory, its texts from the
// active frame's counts, its menu, the destinations it offers and
// remembers, and the job it builds and submits to a send server in this
// process that records every call.
#include "QmSendDlg.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxMRInfo.h"
#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLCommand.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLPanel.h"
#include "GLTokenArray.h"
#include "PrintItem.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmViewerResources.h"
#include "SendTestWorld.h"

#include "com/Atl.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Drives the send window from end to end without a real send server. CSendRecorder answers the
// automation calls by dispatch id and notes their arguments, ISendTool wraps it as the window's
// driver, and a source function hands that driver out as long as the fixture counts as connected.
// A test opens the window with InvokeToolKit, whose code selects what is to be sent, clicks by
// message, and then compares the controls, the recorded calls and the recorded message boxes. The
// list of destinations and the remembered one outlive a window, so the fixture resets both around
// each test.
CQmToolDlg* QmDeskNewToolWindow(unsigned nCode, CWnd* pOwner);

namespace {

using sendtest::CDeskSendDlg;
using sendtest::SendWorld;

// The send server's calls that the window makes, answered from the test's
// table and recorded.
class CSendRecorder final : public IDispatchImpl {
 public:
  // Destinations are reached in two steps: 4 turns a position from 0 into an id from 1, and 5
  // turns the id into a name. Position 2 gives id 3, and id 3 gives names[2]. The lambdas read the
  // members at call time, so a test may change names and answers between calls.
  explicit CSendRecorder(CComModule* module) : IDispatchImpl(module, IID_IDispatch) {
    Add(3, {}, [this](const auto&, VARIANT* r) { Long(r, long(names.size())); });
    Add(4, {VT_I4}, [](const auto& a, VARIANT* r) { Long(r, a[0].lVal + 1); });
    Add(5, {VT_I4}, [this](const auto& a, VARIANT* r) { Text(r, names.at(size_t(a[0].lVal - 1))); });
    Add(6, {VT_I4, VT_I4, VT_I4, VT_BSTR}, [this](const auto& a, VARIANT* r) {
      created.push_back(std::to_string(a[0].lVal) + "|" + std::to_string(a[1].lVal) + "|" +
                        std::to_string(a[2].lVal) + "|" + Str(a[3]));
      Long(r, createAnswer);
    });
    // The first argument is not recorded; the tests compare the BagID and the path.
    Add(19, {VT_I4, VT_I4, VT_BSTR}, [this](const auto& a, VARIANT* r) {
      added.push_back(std::to_string(a[1].lVal) + ":" + Str(a[2]));
      Long(r, 1);
    });
    Add(7, {VT_I4}, [this](const auto& a, VARIANT* r) {
      submitted.push_back(a[0].lVal);
      Long(r, submitAnswer);
    });
  }

  std::vector<std::string> names;
  // What the job creation returns and what the submission must then be given; 0 stands for a job
  // that could not be created.
  long createAnswer = 77;
  // 0 means submitted; the window reports another value, such as 3, as a failure.
  long submitAnswer = 0;
  // The dispatch id that fails with an automation error. No member has id 0, so 0 lets every call
  // through.
  DISPID failAt = 0;
  std::vector<std::string> created;  // "position|formal id|priority|name"
  std::vector<std::string> added;    // "BagID:path"
  std::vector<long> submitted;

 private:
  using Body = std::function<void(const std::vector<VARIANT>&, VARIANT*)>;
  void Add(DISPID dispid, std::vector<VARTYPE> params, Body body) {
    AddMember({dispid, "", DISPATCH_METHOD, std::move(params),
               [this, dispid, body](const std::vector<VARIANT>& a, VARIANT* r) {
                 // Checked before the body runs, so a call made to fail leaves no record.
                 if (dispid == failAt) return Error("The send server cannot answer", E_FAIL);
                 body(a, r);
                 return S_OK;
               }});
  }
  // The strings hold single bytes, so the length is taken in bytes. A null BSTR counts as an empty
  // string, by COM convention.
  static std::string Str(const VARIANT& v) { return v.bstrVal ? std::string(v.bstrVal, SysStringByteLen(v.bstrVal)) : ""; }
  static void Long(VARIANT* r, long v) { r->vt = VT_I4, r->lVal = v; }
  // Allocates a new string for each answer; as usual in COM, the caller that receives the VARIANT
  // frees it.
  static void Text(VARIANT* r, const std::string& v) {
    r->vt = VT_BSTR, r->bstrVal = SysAllocStringByteLen(v.c_str(), UINT(v.size()));
  }
};

// A study of one patient with two series (BagIDs 5 and 0) shown in the
// desk's active frame, the send server connected.
class QmSendDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QmViewerResourceHandle();  // the window's template and strings
    m_module.Init(nullptr, nullptr);
    m_server = new CSendRecorder(&m_module);
    m_server->AddRef();  // the driver's reference
    m_server->AddRef();  // the test's own
    m_tool.AttachDispatch(m_server);
    // The flag is read at each request, so a test can take the server away while the window is
    // open.
    SetSendToolSource([this]() -> ISendTool* { return m_bConnected ? &m_tool : nullptr; });
    ClearSenders();
    CQmConfig::Get()->SetValue("Serialize", "LastSendDestination", "", TRUE);
    // Three images, the last without a path, so that the number shown and the number of files sent
    // differ.
    m_pSeries = m_world->AddSeries(5, {"/disc/a.dcm", "/disc/b.dcm", ""});
    m_pZeroBag = m_world->AddSeries(0, {"/disc/zero.dcm"});
  }
  void TearDown() override {
    {
      // The study's end leaves messages for this thread (a study made
      // without a loader cannot save its series): served here, so that no
      // later test meets them.
      qor::kernel::MessageBoxScript boxes;
      // The study has to end before the loop below, since it is its end that posts the messages.
      m_world.reset();
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    }
    ClearSenders();
    // The source goes before the driver lets go of the server, so that nobody can be handed a
    // driver without one. The test's own reference keeps m_server valid until the last line.
    SetSendToolSource(nullptr);
    m_tool.ReleaseDispatch();
    m_server->Release();
  }

  // Cells count from 0 in the order of the paths given to AddSeries, so cell 0 of the first series
  // is /disc/a.dcm.
  static void Select(CGLSeries* pSeries, int nCell) { pSeries->GetTokens()->GetToken(nCell)->SetFrameMode(0x4000); }

  // The tests end the window with DestroyWindow and do not delete the pointer.
  CDeskSendDlg* MakeWindow() {
    auto* pWnd = new CDeskSendDlg(&m_desk);
    EXPECT_TRUE(pWnd->Create(nullptr, nullptr, 0));
    return pWnd;
  }
  static CString Text(CWnd* pWnd, int nID) {
    CString text;
    pWnd->GetDlgItemText(nID, text);
    return text;
  }
  static CString Destination(CQmSendDlg* pWnd) {
    CString text;
    pWnd->m_wndDestinations.GetLBText(pWnd->m_wndDestinations.GetCurSel(), text);
    return text;
  }
  // SendMessage returns after the handler has run, so results can be checked on the next line. The
  // message goes to the window and not through the button, so a disabled button would not stop it.
  static void Click(CWnd* pWnd, int nID) { pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), 0); }

  CComModule m_module;
  CSendRecorder* m_server = nullptr;
  ISendTool m_tool;
  bool m_bConnected = true;
  CWinApp m_app{"Send Window Test"};
  std::unique_ptr<SendWorld> m_world = std::make_unique<SendWorld>();
  // Refers into m_world, so it must be declared after it and is not to be used once TearDown has
  // reset the world.
  CQmDesk& m_desk = m_world->m_desk;
  CFxSeries* m_pSeries = nullptr;
  CFxSeries* m_pZeroBag = nullptr;
};

TEST(QmSendDlgTexts, MenuAndButtonTextsFollowTheCounts) {
  CWinApp app("Send Texts Test");
  QmViewerResourceHandle();  // the viewer's strings
  struct Case {
    int mode;
    // The counts in order: selected images, selected series, images in those series, images of the
    // study, flagged images. Thus {0, 2, 9} means two series with nine images.
    CQmSendCounts counts;
    const char* menu;
    const char* button;
  } cases[] = {
      {CQmSendDlg::kSelectedImages, {1}, "Send Selected Image", "Send Image"},
      {CQmSendDlg::kSelectedImages, {3}, "Send 3 Selected Images", "Send 3 Images"},
      {CQmSendDlg::kSelectedImages, {0}, "", ""},
      {CQmSendDlg::kSelectedSeries, {0, 1, 1}, "Send Selected Series (1 image)", "Send Series (1 image)"},
      {CQmSendDlg::kSelectedSeries, {0, 2, 9}, "Send 2 Selected Series (9 images)", "Send 2 Series (9 images)"},
      {CQmSendDlg::kSelectedSeries, {0, 1, 0}, "Send Selected Series", "Send Series"},
      {CQmSendDlg::kSelectedSeries, {0, 0, 4}, "", ""},
      {CQmSendDlg::kStudy, {0, 0, 0, 1}, "Send Entire Study (1 image)", "Send Study (1 image)"},
      {CQmSendDlg::kStudy, {0, 0, 0, 0}, "Send Entire Study (0 images)", "Send Study (0 images)"},
      {CQmSendDlg::kFlaggedImages, {0, 0, 0, 0, 1}, "Send 1 Flagged Image", "Send 1 Flagged Image"},
      {CQmSendDlg::kFlaggedImages, {0, 0, 0, 0, 2}, "Send 2 Flagged Images", "Send 2 Flagged Images"},
      {CQmSendDlg::kFlaggedImages, {}, "", ""},
  };
  // A mode with nothing to send gives empty texts, except the study, which says "0 images". A
  // single image or series is named without a number, but a flagged one keeps its "1". Four images
  // in no series still give no text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    EXPECT_EQ(CQmSendDlg::MenuText(c.mode, c.counts), c.menu);
    EXPECT_EQ(CQmSendDlg::ButtonText(c.mode, c.counts), c.button);
  }
}

// The ultrasound row has one selected series with three images and still gets no series line. Its
// modality is written "us", so the comparison ignores case.
TEST(QmSendDlgTexts, TheMenuLeavesOutEmptyItemsAndTheSeriesOfAnUltrasoundStudy) {
  CWinApp app("Send Menu Test");
  QmViewerResourceHandle();
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "Menus", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  struct Case {
    const char* modality;
    CQmSendCounts counts;
    // Adds the line for examining send jobs at the end of the menu, whatever the counts are.
    BOOL jobs;
    std::vector<std::string> lines;
  } cases[] = {
      {"CT", {2, 1, 3, 8, 1}, FALSE,
       {"Send Entire Study (8 images)", "Send Selected Series (3 images)", "Send 2 Selected Images",
        "Send 1 Flagged Image"}},
      {"us", {2, 1, 3, 8, 0}, TRUE, {"Send Entire Study (8 images)", "Send 2 Selected Images", "Examine Send Jobs ..."}},
      {"MR", {0, 0, 0, 8, 0}, FALSE, {"Send Entire Study (8 images)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modality);
    CGLMenu menu;
    ASSERT_TRUE(menu.Create(&parent, CRect(0, 0, 200, 200)));
    CQmSendDlg::FillMenu(&menu, c.counts, c.modality, c.jobs);
    std::vector<std::string> lines;
    for (int i = 0; i < menu.GetCount(); i++) {
      CString text;
      menu.GetText(i, text);
      lines.emplace_back(text);
    }
    EXPECT_EQ(lines, c.lines);
    if (c.jobs) {
      EXPECT_EQ(menu.GetItemCommand(menu.GetCount() - 1), 0xf0005);
    }
    // The study's line leads in each row, as it is never left out.
    EXPECT_EQ(menu.GetItemCommand(0), 0xf0003);
  }
  parent.DestroyWindow();
}

TEST_F(QmSendDlgTest, TheFactoryMakesTheWindowWhichOffersTheRememberedDestination) {
  // The window is made but not yet created, so the plain delete by unique_ptr is enough here.
  std::unique_ptr<CQmToolDlg> made(QmDeskNewToolWindow(GL_CMD_SEND | 3, nullptr));
  auto* pMade = dynamic_cast<CQmSendDlg*>(made.get());
  ASSERT_NE(pMade, nullptr);
  EXPECT_EQ(pMade->GetDialogID(), 306u);
  // Made with function 3 and asked for function 2: one window serves the functions of the send
  // command.
  EXPECT_TRUE(pMade->HasCommand(GL_CMD_SEND | 2));
  made.reset();

  // "CT" is matched whole before the prefix rule would pick "CT2".
  m_server->names = {"PACS", "CT2", "CT"};
  CQmConfig::Get()->SetValue("Serialize", "LastSendDestination", "ct", TRUE);
  CDeskSendDlg* pWnd = MakeWindow();
  Select(m_pSeries, 1);
  int nCode = GL_CMD_SEND | CQmSendDlg::kSelectedImages;
  // The result is FALSE even though the window is now shown and enabled, so it must not be read as
  // a failure.
  EXPECT_FALSE(pWnd->InvokeToolKit(nCode, nullptr, nullptr));
  EXPECT_TRUE(pWnd->IsWindowVisible() && pWnd->IsWindowEnabled());
  EXPECT_EQ(Destination(pWnd), "CT");
  EXPECT_EQ(GetSenderIndex(), 2);
  EXPECT_EQ(pWnd->m_nPriority, 0);
  EXPECT_EQ(Text(pWnd, 1221), "Send Image");
  EXPECT_EQ(Text(pWnd, 1227), "Doe, Jane Q   ID: M-17");
  EXPECT_EQ(Text(pWnd, 1228), "A-1  05-Mar-2024 02:30PM  CT  Thorax");
  EXPECT_TRUE(pWnd->GetDlgItem(1221)->IsWindowEnabled());

  // A remembered name that no longer exists leaves the current destination;
  // closing remembers the choice.
  CQmConfig::Get()->SetValue("Serialize", "LastSendDestination", "Gone", TRUE);
  nCode = GL_CMD_SEND;  // function 0: the study
  pWnd->InvokeToolKit(nCode, nullptr, nullptr);
  EXPECT_EQ(pWnd->m_nMode, CQmSendDlg::kStudy);
  // Three images of the first series and one of the second. The image without a path and the one
  // of BagID 0 are counted, although neither can be sent.
  EXPECT_EQ(Text(pWnd, 1221), "Send Study (4 images)");
  EXPECT_EQ(Destination(pWnd), "CT");
  pWnd->m_wndDestinations.SetCurSel(1);
  // Setting the selection from code sends no notification, so the message a user's choice would
  // cause is sent by hand.
  pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(1220, CBN_SELCHANGE), LPARAM(pWnd->m_wndDestinations.m_hWnd));
  EXPECT_EQ(GetSenderIndex(), 1);
  Click(pWnd, IDCANCEL);
  EXPECT_FALSE(pWnd->IsWindowVisible());
  // Cancel only hides the window, but it stores the name of the chosen destination, here position
  // 1.
  EXPECT_EQ(CQmConfig::Get()->GetLastSendDestination(), "CT2");
  pWnd->DestroyWindow();
}

// The recorder's names are empty, so the list shows a placeholder line instead of a destination,
// and that line must not make sending possible.
TEST_F(QmSendDlgTest, WithoutDestinationsSendIsDisabled) {
  CDeskSendDlg* pWnd = MakeWindow();
  int nCode = GL_CMD_SEND | CQmSendDlg::kSelectedImages;
  pWnd->InvokeToolKit(nCode, nullptr, nullptr);
  EXPECT_EQ(Destination(pWnd), "No destination available");
  EXPECT_FALSE(pWnd->GetDlgItem(1221)->IsWindowEnabled());
  EXPECT_EQ(Text(pWnd, 1221), "");  // nothing selected
  pWnd->DestroyWindow();
}

TEST_F(QmSendDlgTest, SendingSubmitsOneJobOfTheModesFilesAndCloses) {
  m_server->names = {"PACS", "CT"};
  CDeskSendDlg* pWnd = MakeWindow();
  // One selected image serves two modes: it is sent alone as a selected image, and it also makes
  // its whole series the selected one, so both of that series' files go out.
  Select(m_pSeries, 0);
  struct Case {
    int mode;
    std::vector<std::string> files;
  } cases[] = {
      // An image without a path is left out, one of BagID 0 is logged and left out.
      {CQmSendDlg::kStudy, {"5:/disc/a.dcm", "5:/disc/b.dcm"}},
      {CQmSendDlg::kSelectedImages, {"5:/disc/a.dcm"}},
      {CQmSendDlg::kSelectedSeries, {"5:/disc/a.dcm", "5:/disc/b.dcm"}},
      {CQmSendDlg::kFlaggedImages, {}},  // an empty job is still sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Only these two lists are emptied; the submissions add up over the rows, which is why the
    // last one is looked at.
    m_server->created.clear();
    m_server->added.clear();
    int nCode = GL_CMD_SEND | c.mode;
    pWnd->InvokeToolKit(nCode, nullptr, nullptr);
    pWnd->m_wndPriority.SetCurSel(1);
    Click(pWnd, 1221);
    ASSERT_EQ(m_server->created.size(), 1u);
    // Position 0 is PACS, the first destination, and the 1 is the priority picked just above.
    EXPECT_EQ(m_server->created[0], "0|4711|1|Doe, Jane ID:M-17 Study:Chest");
    EXPECT_EQ(m_server->added, c.files);
    // The answer to the creation, 77, has to come back as the argument of the submission.
    EXPECT_EQ(m_server->submitted.back(), 77);
    EXPECT_FALSE(pWnd->IsWindowVisible());
  }
  pWnd->DestroyWindow();
}

// Each failure must show exactly one box and leave the window open for another try. The third row
// fails while a file is being added, after the job has been created, and shows the server's own
// error text.
TEST_F(QmSendDlgTest, FailuresAreShownAndTheWindowStaysUnlessTheServerCannotStart) {
  qor::kernel::MessageBoxScript boxes;
  m_server->names = {"PACS"};
  CDeskSendDlg* pWnd = MakeWindow();
  struct Case {
    const char* name;
    long createAnswer;
    long submitAnswer;
    DISPID failAt;
    const char* box;  // the start of the box's text
    bool visible;
  } cases[] = {
      {"not created", 0, 0, 0, "ERROR: Could not create send job !\nJOB: Doe, Jane ID:M-17 Study:ChestSENDER: PACS", true},
      {"not submitted", 77, 3, 0, "ERROR: Could not submit Send job !\n       JOB: Doe, Jane ID:M-17", true},
      {"automation error", 77, 0, 19, "The send server cannot answer", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server->createAnswer = c.createAnswer;
    m_server->submitAnswer = c.submitAnswer;
    m_server->failAt = c.failAt;
    int nCode = GL_CMD_SEND | CQmSendDlg::kStudy;
    pWnd->InvokeToolKit(nCode, nullptr, nullptr);
    const size_t nBefore = boxes.Shown().size();
    Click(pWnd, 1221);
    ASSERT_EQ(boxes.Shown().size(), nBefore + 1);
    // Only the start is compared, since the box may go on with details; rfind from position 0
    // finds a match at the beginning or none.
    EXPECT_EQ(boxes.Shown().back().text.rfind(c.box, 0), 0u) << boxes.Shown().back().text;
    EXPECT_EQ(pWnd->IsWindowVisible() != FALSE, c.visible);
  }
  // A server that cannot be started has shown its own box: the window closes.
  m_server->failAt = 0;
  m_bConnected = false;
  const size_t nBefore = boxes.Shown().size();
  // The window is still open from the last row, so this click meets the missing server directly.
  Click(pWnd, 1221);
  EXPECT_EQ(boxes.Shown().size(), nBefore);
  EXPECT_FALSE(pWnd->IsWindowVisible());
  // Without an active frame nothing is sent and the window stays.
  m_bConnected = true;
  m_desk.SetActiveFrame(nullptr);
  int nCode = GL_CMD_SEND | CQmSendDlg::kStudy;
  // Shows the window again, which the lost server had closed, this time with no frame to take
  // images from.
  pWnd->InvokeToolKit(nCode, nullptr, nullptr);
  m_server->created.clear();
  Click(pWnd, 1221);
  EXPECT_TRUE(m_server->created.empty());
  EXPECT_TRUE(pWnd->IsWindowVisible());
  pWnd->DestroyWindow();
}

}  // namespace
