// The panel's hosted tools against stand-in controls (an in-process server
// built with the tests, registered in a settings store of the test's own):
// what the 3D tool start refuses, what it hands over in which types, the
// NM tool start and the snapshot event.
#include "GLFrameTestSupport.h"

#include "GL3DSnapshotInfo.h"
#include "GLImageArray.h"
#include "../../platform/desktop/tests/BusFixture.h"
#include "kernel/MessageBox.h"
#include "kernel/Module.h"

#include <functional>
#include <string>

using frametest::FrameWorld;

namespace {

// A configuration with the 3D tool switched on from the start, so only the test of the refusal has
// to touch the switch.
class ToolConfig : public frametest::FrameConfig {
 public:
  ToolConfig() { m_bIs3dToolEnabled = 1; }
  void Enable3DTool(int bOn) { m_bIs3dToolEnabled = bOn; }
};

// One slice: 8 x 8 16-bit units, 0.5 mm pixels, 2 mm thick, axial unless
// changed, its origin at (0, 0, z) and its location z.
struct Slice {
  // Has no default and comes first, so {4.0} alone describes a complete slice at z = 4.
  double z;
  CGLVector cosX{1, 0, 0};
  int nSide = 8;
  double dPixel = 0.5;
};

// Builds an image with the geometry the 3D start examines: the three directions, origin, location
// and spacing. The caller passes the new image on to a series.
CGLImage* MakeSliceImage(const Slice& s) {
  CGLImage* pImage = seriestest::MakeImage(100, s.nSide, s.nSide);
  pImage->SetCosX(s.cosX);
  pImage->SetCosY(CGLVector(0, 1, 0));
  pImage->SetCosZ(CGLVector(0, 0, 1));
  pImage->SetOrigin(CGLVector(0, 0, s.z));
  pImage->SetLocation(s.z);
  // The buffer takes its full extent in millimetres, not the pixel size: 8 pixels of 0.5 give 4,
  // and dividing by 8 again yields the R4=0.5 the tool receives.
  pImage->GetBuffer(1, -1)->SetSpace(CGLVector(s.nSide * s.dPixel, s.nSide * s.dPixel, 2.0));
  return pImage;
}

// Runs the panel against a control library loaded into the test process. The library records the
// calls it gets as text, lets a test choose the answer to a call, and counts the tools alive, so
// both sides of the start can be checked. Each test gets a registered tool and one empty panel of
// 300 x 300.
class GLPanelToolsTest : public ::testing::Test {
 protected:
  using TakeFn = void (*)(char*, int);
  using AnswerFn = void (*)(DISPID, long);
  using VoidFn = void (*)();
  using AliveFn = int (*)();
  using RegisterFn = HRESULT (*)();

  void SetUp() override {
    qor::test::BusTempFolder();
    m_library = LoadLibrary("QorGLToolControl");
    ASSERT_NE(m_library, nullptr);
    auto get = [this](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m_library, name)); };
    m_take = reinterpret_cast<TakeFn>(get("TakeToolCalls"));
    m_answer = reinterpret_cast<AnswerFn>(get("SetToolAnswer"));
    m_alive = reinterpret_cast<AliveFn>(get("ToolsAlive"));
    m_register = reinterpret_cast<RegisterFn>(get("DllRegisterServer"));
    m_unregister = reinterpret_cast<RegisterFn>(get("DllUnregisterServer"));
    // GetProcAddress gives null for a missing export, so the test stops here rather than calling
    // through a null pointer.
    ASSERT_TRUE(m_take && m_answer && m_alive && m_register && m_unregister);
    reinterpret_cast<VoidFn>(get("ResetTools"))();
    ASSERT_EQ(m_register(), S_OK);
    m_pPanel = m_world.m_pFrame->AddPanel(nullptr, CRect(0, 0, 300, 300));
  }
  // Takes everything down in the reverse order of use. The panel must be deleted before the count,
  // since a tool it still held would show up as alive, and the unregister call must come before
  // FreeLibrary, because the function lives in that library.
  void TearDown() override {
    m_world.m_pFrame->RemoveSeries(nullptr);
    if (m_pSeries) m_pSeries->Release();
    m_world.m_pFrame->RemovePanel(m_pPanel);
    delete m_pPanel;
    EXPECT_EQ(m_alive(), 0);
    m_unregister();
    FreeLibrary(m_library);
  }

  void ShowSlices(const std::vector<Slice>& slices) {
    // Overwrites m_pSeries without releasing it, so a test that shows slices twice has to release
    // the former series first.
    m_pSeries = FrameWorld::MakeSeries(0);
    for (const Slice& s : slices) m_pSeries->AddImage(MakeSliceImage(s));
    m_world.m_pFrame->SetSeries(m_pPanel, m_pSeries);
  }
  // Gives n slices at equal distances from 0: Even(3) lies at 0, 2 and 4.
  static std::vector<Slice> Even(int n, double dStep = 2.0) {
    std::vector<Slice> slices;
    for (int i = 0; i < n; i++) slices.push_back({i * dStep});
    return slices;
  }
  // Takes the recorded calls out of the library, so the next call returns only what was added
  // since. The text ends at the first zero byte of the buffer.
  std::string Calls() {
    std::vector<char> buffer(1 << 16);
    m_take(buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
  }
  // Returns the texts of all boxes shown so far in the test, oldest first; nothing is removed, so
  // later checks look at the last entry.
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : m_script.Shown()) texts.push_back(box.text);
    return texts;
  }
  // Raises an event of the running 3D tool (1 the end, 2 a snapshot).
  void Fire(IDispatch* pTool, long which) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = which;
    // One positional argument and no named ones. It is a plain VT_I4, so there is nothing to clear
    // afterwards.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    pTool->Invoke(100, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  }

  // Members go after TearDown and in reverse order, so the frame is still there when the
  // configuration and the box script are destroyed.
  FrameWorld m_world;
  ToolConfig m_config;
  qor::kernel::MessageBoxScript m_script;
  HMODULE m_library = nullptr;
  TakeFn m_take = nullptr;
  AnswerFn m_answer = nullptr;
  AliveFn m_alive = nullptr;
  RegisterFn m_register = nullptr;
  RegisterFn m_unregister = nullptr;
  CGLPanel* m_pPanel = nullptr;
  CGLSeries* m_pSeries = nullptr;
};

TEST_F(GLPanelToolsTest, StartHandsTheSlicesOverInOrderWithTheirTypes) {
  // Listed out of order: the volume starts at the lowest slice along the normal.
  ShowSlices({{4.0}, {0.0}, {2.0}});
  m_pPanel->Start3DTool();
  ASSERT_NE(m_pPanel->Get3DTool(), nullptr);
  EXPECT_TRUE(Boxes().empty());
  // Row direction, column direction and normal, three numbers each, as MakeSliceImage sets them.
  const std::string axes = "R8=1,R8=0,R8=0,R8=0,R8=1,R8=0,R8=0,R8=0,R8=1";
  // Each entry is a dispatch number, a colon, the typed arguments and a semicolon. First 10
  // creates the volume with 16 bits, 8 x 8 pixels and 3 slices, then 11 passes slope and
  // intercept, then 8 loads a frame for each index 0 to 2, and 9 starts the tool. The types matter
  // as much as the values: sizes go as I4, spacings as R4, directions as R8.
  const std::string expected = "10:I4=16,I4=1,I4=8,I4=8,I4=3,R4=0.5,R4=0.5,R4=2," + axes + ";" + "11:R4=0,R4=0;" +
                               "8:UI1*,I4=0,I4=16,I4=1,I4=8,I4=8,R4=0.5,R4=0.5,R4=2," + axes + ";" +
                               "8:UI1*,I4=1,I4=16,I4=1,I4=8,I4=8,R4=0.5,R4=0.5,R4=2," + axes + ";" +
                               "8:UI1*,I4=2,I4=16,I4=1,I4=8,I4=8,R4=0.5,R4=0.5,R4=2," + axes + ";" + "9:;";
  const std::string calls = Calls();
  // Only the beginning is compared, so further calls after the start do not matter here.
  EXPECT_EQ(calls.substr(0, expected.size()), expected);
  // A second start only logs.
  gltest::LogCapture log;
  m_pPanel->Start3DTool();
  EXPECT_TRUE(log.Contains("Only one 3DTool at a time- exiting..."));
  EXPECT_EQ(Calls(), "");
  // The tool's end event ends it: End is called, the window goes.
  Fire(m_pPanel->Get3DTool(), 1);
  // The 3D tool is gone as soon as the event returns; no messages have to be pumped, unlike with
  // the NM tool.
  EXPECT_EQ(m_pPanel->Get3DTool(), nullptr);
  EXPECT_FALSE(::IsWindow(m_pPanel->Get3DToolWnd()->GetSafeHwnd()));
  EXPECT_EQ(Calls(), "1:;");
}

TEST_F(GLPanelToolsTest, StartRefusals) {
  struct Case {
    const char* name;
    std::vector<Slice> slices;
    const char* box;  // null: none
    const char* log;
  };
  std::vector<Slice> tilted = Even(3);
  // Only the second component of the middle slice differs, by 0.06. The same change by 0.05 is
  // accepted at the end of this test, so the tolerance includes 0.05 and ends below 0.06.
  tilted[1].cosX = CGLVector(1, 0.06, 0);
  std::vector<Slice> sameLocation = Even(4);
  // The locations become 0, 2, 4 and 0, so the last slice falls on the first.
  sameLocation[3].z = 0.0;
  std::vector<Slice> wider = Even(3);
  // The pixel size stays 0.5 because the extent grows along, 16 x 0.5 = 8; only the pixel count
  // differs from the other slices.
  wider[2].nSide = 16;
  const Case cases[] = {
      {"one image", Even(1), "No 3D reconstruction for one image!", "ERROR: No 3D reconstruction for one image!"},
      {"row direction 0.06 off", tilted, "Image orientations in the series is not the same.",
       "ERROR: Image orientations in the series are not the same"},
      {"same location as the first", sameLocation, "This image series need reliable image location information",
       "Therefore, 3D reconstruction of this image series is not supported."},
      {"another size", wider, "Image sizes in the series are not the same.",
       "ERROR: Image sizes in the series are not the same"},
  };
  for (const Case& c : cases) {
    gltest::LogCapture log;
    // The series of the previous case leaves the frame and is released before ShowSlices puts a
    // new one into m_pSeries. In the first pass there is none yet.
    m_world.m_pFrame->RemoveSeries(nullptr);
    if (m_pSeries) m_pSeries->Release();
    ShowSlices(c.slices);
    m_pPanel->Start3DTool();
    EXPECT_EQ(m_pPanel->Get3DTool(), nullptr) << c.name;
    // A refused start must not leave a control behind either.
    EXPECT_EQ(m_alive(), 0) << c.name;
    EXPECT_EQ(Boxes().back(), c.box) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
  // 0.05 off is the same orientation.
  m_world.m_pFrame->RemoveSeries(nullptr);
  m_pSeries->Release();
  std::vector<Slice> close = Even(3);
  close[1].cosX = CGLVector(1, 0.05, 0);
  ShowSlices(close);
  m_pPanel->Start3DTool();
  EXPECT_NE(m_pPanel->Get3DTool(), nullptr);
  m_pPanel->OnQuit3DTool();
}

TEST_F(GLPanelToolsTest, NotEnabledOrStillLoadingOrNoSeries) {
  // At this point the panel has no series as well, yet the box speaks of the tool not being
  // enabled, so that check comes first.
  m_config.Enable3DTool(0);
  m_pPanel->Start3DTool();
  m_config.Enable3DTool(1);
  m_pPanel->Start3DTool();  // no series
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"The 3d Tool is not enabled on this system.",
                                               "Please wait until study is loaded"}));
  EXPECT_EQ(m_alive(), 0);
}

TEST_F(GLPanelToolsTest, PseudoSeriesAndUnknownScales) {
  // The spacing shrinks after the fourth slice: four slices are reconstructed.
  std::vector<Slice> slices;
  // The distances are 10, 10, 10 and then 5, so the run of equal steps covers the slices at 0, 10,
  // 20 and 30. The tiny pixel size set for each slice counts as an unknown scale.
  for (double z : {0.0, 10.0, 20.0, 30.0, 35.0, 40.0, 45.0, 50.0, 55.0, 60.0})
    slices.push_back({z, {1, 0, 0}, 8, 0.00001});
  ShowSlices(slices);
  gltest::LogCapture log;
  m_pPanel->Start3DTool();
  ASSERT_NE(m_pPanel->Get3DTool(), nullptr);
  const auto boxes = Boxes();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(),
                       "This series includes pseudo series. The first series will be reconstructed"),
            1);
  // The X scale is announced in a single box, whereas the message for Y is looked for in the log.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "X Scale unknown, default used (1mm/voxel)"), 1);
  EXPECT_TRUE(log.Contains("Y Scale unknown, default used (1mm/voxel)"));
  const std::string calls = Calls();
  // The first 39 characters end just after the two pixel spacings: I4=4 is the shortened slice
  // count, and both R4=1 are the default that replaced 0.00001.
  EXPECT_EQ(calls.substr(0, calls.find(';')).substr(0, 39), "10:I4=16,I4=1,I4=8,I4=8,I4=4,R4=1,R4=1,");
  // Four frames, slices 0 to 3, and nothing of the second series.
  size_t nFrames = 0;
  // Each search begins one character after the last hit, so every frame call is counted once.
  for (size_t at = calls.find("8:UI1*"); at != std::string::npos; at = calls.find("8:UI1*", at + 1)) nFrames++;
  EXPECT_EQ(nFrames, 4u);
  EXPECT_NE(calls.find("8:UI1*,I4=3,"), std::string::npos);
  m_pPanel->OnQuit3DTool();
}

TEST_F(GLPanelToolsTest, ToolFailuresEndTheStart) {
  struct Case {
    const char* name;
    DISPID dispid;
    long answer;
    const char* log;
    bool bRunning;
  };
  // An answer of 0 means the call did not succeed, E_FAIL makes it raise. A failure in creating,
  // loading or starting ends the tool, but without slope and intercept it keeps running.
  const Case cases[] = {
      {"volume not allocated", 10, 0, "Could not allocate volume - exiting...", false},
      {"volume raises", 10, E_FAIL, "ERROR: Catch COM error on CreateEmptyVolume(). COM description :", false},
      {"frame not loaded", 8, 0, "Could not load data into volume - exiting...", false},
      {"not started", 9, 0, "CGLPanel::Start3DTool 3D Tool could not be started - exiting...", false},
      {"slope raises", 11, E_FAIL, "ERROR: Catch COM error on SetSlopeIntercept()", true},
  };
  ShowSlices(Even(3));
  for (const Case& c : cases) {
    m_answer(c.dispid, c.answer);
    gltest::LogCapture log;
    m_pPanel->Start3DTool();
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
    EXPECT_EQ(m_pPanel->Get3DTool() != nullptr, c.bRunning) << c.name;
    // Called in every case, also when the start has already failed and no tool is there, so
    // quitting must accept that state.
    m_pPanel->OnQuit3DTool();
    EXPECT_EQ(m_alive(), 0) << c.name;
    // Puts the normal answer back, so the next case fails at its own step and not at this one.
    m_answer(c.dispid, 1);
  }
  // An unregistered tool.
  m_unregister();
  gltest::LogCapture log;
  m_pPanel->Start3DTool();
  EXPECT_EQ(Boxes().back(), "Can not launch QOR 3D Tools, please contact QOR service.");
  EXPECT_TRUE(log.Contains("CreateControl() is failed, Qor3DTool is not registered properly"));
  EXPECT_EQ(m_pPanel->StartNMTool(), E_FAIL);
}

TEST_F(GLPanelToolsTest, NMToolStartsOnceAndEndsByItsEvent) {
  EXPECT_EQ(m_pPanel->StartNMTool(), S_OK);
  ASSERT_NE(m_pPanel->GetNMTool(), nullptr);
  // A second start is not an error: S_FALSE says that the tool was already running, while S_OK
  // stands for a real start.
  EXPECT_EQ(m_pPanel->StartNMTool(), S_FALSE);
  CRect rect;
  m_pPanel->GetNMToolWnd()->GetWindowRect(&rect);
  // The tool window takes the size of the panel, 300 x 300 from SetUp.
  EXPECT_EQ(rect.Size(), CSize(300, 300));
  // The end event posts the close to the panel.
  IDispatch* pTool = nullptr;
  // QueryInterface adds a reference, which is given back before the messages are pumped, so that
  // the test does not keep the tool alive.
  ASSERT_EQ(m_pPanel->GetNMTool()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&pTool)), S_OK);
  Fire(pTool, 1);
  pTool->Release();
  // The tool is still there because the close is only a posted message. It therefore outlives its
  // own event call and goes when the queue is processed.
  EXPECT_NE(m_pPanel->GetNMTool(), nullptr);
  gltest::PumpMessages();
  EXPECT_EQ(m_pPanel->GetNMTool(), nullptr);
  EXPECT_FALSE(::IsWindow(m_pPanel->GetNMToolWnd()->GetSafeHwnd()));
}

TEST_F(GLPanelToolsTest, SnapshotsWithoutSeriesOrSaverReportFailure) {
  ShowSlices(Even(3));
  m_pPanel->Start3DTool();
  // This pointer is borrowed from the panel without a reference of its own, so it may be used only
  // until OnQuit3DTool.
  IDispatch* pTool = m_pPanel->Get3DTool();
  ASSERT_NE(pTool, nullptr);
  // Discards the calls made by the start, so the next text holds only the reply to the snapshot.
  Calls();
  // No loader saves it: status 0, the buffer freed (the sanitizer watches).
  Fire(pTool, 2);
  EXPECT_EQ(Calls(), "12:I2=0;");
  // The series keeps the snapshot's description even when saving failed; only the pixel buffer is
  // gone from it.
  CGL3DSnapshotInfo* pInfo = m_pSeries->Get3DSnapshotInfo();
  ASSERT_NE(pInfo, nullptr);
  EXPECT_EQ(pInfo->m_pBuffer, nullptr);
  EXPECT_EQ(pInfo->m_nFirst, 256);
  EXPECT_EQ(pInfo->m_nSecond, 128);
  EXPECT_EQ(pInfo->m_nStatus, 16);
  // The description carries the panel's window handle, and that window is where a saver sends its
  // report, as the message below does.
  EXPECT_EQ(pInfo->m_hWnd, m_pPanel->GetSafeHwnd());
  // A saver's report goes to the tool.
  m_pPanel->SendMessage(WM_USER + 102, 0x10001, 0);
  EXPECT_EQ(Calls(), "12:I2=1;");
  // Without a series.
  m_pPanel->SetSeries(nullptr);
  gltest::LogCapture log;
  Fire(pTool, 2);
  EXPECT_TRUE(log.Contains("Invalid series value."));
  EXPECT_EQ(Calls(), "12:I2=0;");
  m_pPanel->OnQuit3DTool();
}

}  // namespace
