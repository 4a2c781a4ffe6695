// The desk's commands that need neither tab controls nor tool windows: the
// main toolbar's command states over frames on two monitors, the image
// context bar from the configuration and by default, and the undoing of the
// images' turn states.
#include "FxFolder.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLBuffer.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLImage.h"
#include "GLMonitor.h"
#include "GLToolBar.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "QmTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The monitors share the edge x = 1280. The right side of a CRect is exclusive, so x = 1279 lies
// on the first and x = 1280 on the second.
const CRect kMonitor0(0, 0, 1280, 1024);
const CRect kMonitor1(1280, 0, 2560, 1024);

// The engine's monitors for the test's life.
class ScopedMonitors {
 public:
  // The monitors go to the engine as raw pointers and are not deleted here. The engine is global,
  // so the destructor's Close keeps them from reaching the next test.
  explicit ScopedMonitors(const std::vector<CRect>& rects) {
    for (const CRect& rect : rects) {
      auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
      pMonitor->SetRect(rect, CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
  }
  ~ScopedMonitors() { CGLGlobal::Get()->Close(); }
  // A copy would call Close a second time, while the first object still counts on its monitors.
  ScopedMonitors(const ScopedMonitors&) = delete;
  ScopedMonitors& operator=(const ScopedMonitors&) = delete;
};

// A frame that answers the tools it is told are active.
class ToolFrame : public CFxFrame {
 public:
  ToolFrame(CFxFolder* pFolder, std::set<int> active) : CFxFrame(pFolder), m_active(std::move(active)) {}
  // Answering from a fixed set makes a command's state depend on which frame the desk picks, not
  // on what the frame shows.
  int IsToolActive(int nCommand) override { return m_active.count(nCommand) ? 1 : 0; }

 private:
  std::set<int> m_active;
};

// A study of that modality (one reference, released by the owner).
CFxStudy* MakeStudy(const char* pszModality) {
  auto* pStudy = new CFxStudy;
  // This is the reference the caller must give back with Release.
  pStudy->Attach();
  auto* pInfo = new CFxStudyInfo;
  pInfo->SetModality(pszModality);
  pStudy->SetInfo(pInfo);
  return pStudy;
}

class QmDeskCommandTest : public ::testing::Test {
 protected:
  QmDeskCommandTest() {
    // A borderless popup at the origin has equal client and screen coordinates, so the rectangles
    // given to AddFrame can be compared directly with the monitors'.
    m_parent.CreateEx(0, nullptr, "desk test", WS_POPUP | WS_VISIBLE, 0, 0, 2560, 1024, nullptr, nullptr);
  }
  ~QmDeskCommandTest() override {
    // The desk goes first because it holds raw pointers to the frames, and the frames go before
    // the window that is their parent.
    m_desk.reset();
    m_frames.clear();
    m_parent.DestroyWindow();
  }

  // A shown frame of the desk on the screen rectangle.
  ToolFrame* AddFrame(CRect rect, std::set<int> active) {
    auto pFrame = std::make_unique<ToolFrame>(&m_folder, std::move(active));
    pFrame->Create(&m_parent, rect);
    // The desk gets only the plain pointer. Ownership stays in m_frames, which also lets a test
    // hide or disable a frame by index.
    m_desk->AddFrame(pFrame.get());
    m_frames.push_back(std::move(pFrame));
    return m_frames.back().get();
  }

  // Declared first so that it is destroyed last, after the frames, the folder and the desk.
  ScopedMonitors m_monitors{{kMonitor0, kMonitor1}};
  CWnd m_parent;
  CFxFolder m_folder{nullptr, nullptr};
  std::vector<std::unique_ptr<ToolFrame>> m_frames;
  std::unique_ptr<CQmDesk> m_desk = std::make_unique<CQmDesk>(nullptr);
};

TEST_F(QmDeskCommandTest, CommandStatesFollowTheFramesOfTheMonitor) {
  AddFrame(kMonitor0, {GL_CMD_ZOOM, GL_CMD_LEVEL, GL_CMD_FULL_SIZE_VIEW, GL_CMD_COPY_TO_GALLERY});
  AddFrame(kMonitor1, {GL_CMD_STACK, GL_CMD_LINK, GL_CMD_TILE_VIEW, GL_CMD_PAN_STATE});
  // Each rectangle is one pixel in size and stands for a point on the left monitor, on the right
  // one, or on neither.
  const CRect on0(10, 10, 11, 11), on1(1300, 10, 1301, 11), offScreen(5000, 5000, 5001, 5001);
  const struct {
    unsigned nId;
    int nOn0, nOn1;
  } rows[] = {
      {1, 1, 0},  {3, 2, 2},  {4, 0, 1},  {5, 0, 0},  {7, 1, 0},  {8, 0, 1},  {9, 0, 0},  {14, 0, 1},
      {54, 1, 0}, {60, 1, 0}, {63, 1, 0}, {65, 1, 0}, {55, 0, 0}, {56, 0, 1}, {57, 1, 0}, {64, 0, 0},
      {2, 0, 0},  {99, 0, 0},
  };
  // A row holds the id, then the state asked from the left and from the right monitor. {7, 1, 0}
  // is the level tool, active only in the left frame; {3, 2, 2} is the frame count, the same from
  // both sides.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "command " << row.nId);
    EXPECT_EQ(m_desk->GetCommandState(row.nId, on0), row.nOn0);
    EXPECT_EQ(m_desk->GetCommandState(row.nId, on1), row.nOn1);
  }
  // Off every monitor no tool is active; the frame count does not ask.
  EXPECT_EQ(m_desk->GetCommandState(7, offScreen), 0);
  EXPECT_EQ(m_desk->GetCommandState(3, offScreen), 2);
  // A hidden or disabled frame does not count.
  m_frames[0]->ShowWindow(SW_HIDE);
  EXPECT_EQ(m_desk->GetCommandState(7, on0), 0);
  // Shown again before it is disabled, so that the 0 below comes from disabling alone.
  m_frames[0]->ShowWindow(SW_SHOW);
  m_frames[0]->EnableWindow(FALSE);
  EXPECT_EQ(m_desk->GetCommandState(7, on0), 0);
}

TEST_F(QmDeskCommandTest, FrameSpanningBothMonitorsCountsOnEach) {
  // The frame is 2560 wide and crosses x = 1280, so the points at x = 10 and x = 2000 must both
  // find it.
  AddFrame(CRect(0, 0, 2560, 1024), {GL_CMD_LEVEL});
  EXPECT_EQ(m_desk->GetCommandState(7, CRect(10, 10, 11, 11)), 1);
  EXPECT_EQ(m_desk->GetCommandState(7, CRect(2000, 10, 2001, 11)), 1);
}

// --- the image context bar ---------------------------------------------------

class TestConfig : public CQmConfig {
 public:
  // Empties the list before the base destructors run. The using declarations below make base
  // members public so that tests can set them directly.
  ~TestConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
  using CFxConfig::m_nSendEnabled;
  using CGLConfig::m_bIsNMToolEnabled;
};

class QmDeskContextBarTest : public ::testing::Test {
 protected:
  ~QmDeskContextBarTest() override {
    m_pBar.reset();
    m_desk.reset();
    for (CFxStudy* pStudy : m_studies) pStudy->Release();
    // m_config is about to be destroyed with the fixture, so the global pointer must stop
    // referring to it.
    CGLConfig::Set(m_pPrevious);
  }

  void Configure(const std::string& strBase) {
    // Call this before Build, which creates the bar from the configuration as it stands then.
    // Without it a test gets the default bar.
    qmtest::WriteFile(m_scratch / "Polyscope.base", strBase);
    m_config.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
  }
  // The bar built for an active frame showing a study of the modality
  // (none for null): each button's code and whether it is enabled.
  std::vector<std::pair<int, bool>> Build(const char* pszModality) {
    // Null leaves the active frame as it was, so a caller wanting none must clear it first.
    if (pszModality) {
      m_studies.push_back(MakeStudy(pszModality));
      // Kept in a member because the folder's frame stays the desk's active frame after this
      // function returns.
      m_folders.push_back(std::make_unique<CFxFolder>(m_studies.back(), nullptr));
      m_desk->SetActiveFrame(m_folders.back()->CreateFrame(0));
    }
    // A fresh bar for each call, so buttons of an earlier call are not counted again.
    m_pBar = std::make_unique<CGLToolBar>();
    m_pBar->Create(CPoint(0, 0), 0, nullptr);
    unsigned nId = 0;
    m_desk->CreateToolBar(m_pBar.get(), CPoint(0, 0), nId);
    std::vector<std::pair<int, bool>> buttons;
    for (int i = 0; i < m_pBar->GetButtonCount(); ++i)
      buttons.emplace_back(m_pBar->GetButton(i)->GetDlgCtrlID(), m_pBar->GetButton(i)->IsWindowEnabled() != FALSE);
    return buttons;
  }
  static std::vector<int> Codes(const std::vector<std::pair<int, bool>>& buttons) {
    std::vector<int> codes;
    for (const auto& button : buttons) codes.push_back(button.first);
    return codes;
  }
  static bool EnabledOf(const std::vector<std::pair<int, bool>>& buttons, int nCode) {
    for (const auto& button : buttons)
      if (button.first == nCode) return button.second;
    // The failure is recorded explicitly, since the false returned for a missing button would
    // satisfy an EXPECT_FALSE.
    ADD_FAILURE() << "no button " << std::hex << nCode;
    return false;
  }

  ScopedMonitors m_monitors{{kMonitor0}};
  qmtest::Scratch m_scratch;
  TestConfig m_config;
  // Installs m_config and keeps the configuration it replaces. It must stand after m_config, whose
  // address it takes, and before m_desk, so that the desk is built with the test's configuration
  // in place.
  CGLConfig* m_pPrevious = CGLConfig::Set(&m_config);
  std::vector<CFxStudy*> m_studies;
  std::vector<std::unique_ptr<CFxFolder>> m_folders;
  std::unique_ptr<CQmDesk> m_desk = std::make_unique<CQmDesk>(nullptr);
  std::unique_ptr<CGLToolBar> m_pBar;
};

TEST_F(QmDeskContextBarTest, ConfiguredBarHoldsEachKnownToolOnceInNodeOrder) {
  // Six entries give three buttons: the second LEVEL is dropped, LEVEL_X and 3DX are no keywords,
  // and lower-case zoom is accepted. QmDeskCommandOfKeyword itself rejects lower case, so the
  // bar's path has to fold case before the lookup.
  Configure(
      "System`ContextMenu`Entry`1`Node={GL_CMD_LEVEL}\n"
      "System`ContextMenu`Entry`2`Node={gl_cmd_zoom}\n"
      "System`ContextMenu`Entry`3`Node={GL_CMD_LEVEL}\n"
      "System`ContextMenu`Entry`4`Node={GL_CMD_LEVEL_X}\n"
      "System`ContextMenu`Entry`5`Node={GL_CMD_3DX}\n"
      "System`ContextMenu`Entry`6`Node={GL_CMD_NM_TOOL}\n");
  EXPECT_EQ(Codes(Build("CT")), (std::vector<int>{GL_CMD_LEVEL, GL_CMD_ZOOM, GL_CMD_NM_TOOL}));
}

TEST_F(QmDeskContextBarTest, BarOfUnknownKeywordsIsEmpty) {
  // Entries exist but none is usable. The result is an empty bar, not the default one.
  Configure("System`ContextMenu`Entry`1`Node={Level}\nSystem`ContextMenu`Entry`2`Node={}\n");
  EXPECT_TRUE(Build("CT").empty());
}

TEST_F(QmDeskContextBarTest, DefaultBarAndItsGlassForUltrasound) {
  m_config.m_nSendEnabled = 0;
  const std::vector<int> kDefault = {GL_CMD_SELECT, GL_CMD_ANNOTATE, GL_CMD_LEVEL, GL_CMD_ZOOM,
                                     GL_CMD_ROTATE, GL_CMD_TILE,     GL_CMD_STACK, GL_CMD_GLASS,
                                     GL_CMD_PRINT,  GL_CMD_SEND,     GL_CMD_LINK,  GL_CMD_3D};
  const struct {
    const char* pszModality;  // null: no active frame
    bool bGlass;
  } rows[] = {{"US", false}, {"USX", false}, {"CT", true}, {"XUS", true}, {nullptr, true}};
  // The glass is disabled when the modality begins with US: "US" and "USX" match, "XUS" does not.
  // The button keeps its place either way, so the codes equal kDefault in each row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszModality ? row.pszModality : "(no frame)");
    // Clears the frame left active by the row before.
    if (!row.pszModality) m_desk->SetActiveFrame(nullptr);
    const auto buttons = Build(row.pszModality);
    EXPECT_EQ(Codes(buttons), kDefault);
    EXPECT_EQ(EnabledOf(buttons, GL_CMD_GLASS), row.bGlass);
    EXPECT_FALSE(EnabledOf(buttons, GL_CMD_LEVEL));
    EXPECT_FALSE(EnabledOf(buttons, GL_CMD_SEND));
  }
  // The nuclear-medicine tool when it is enabled; send as configured.
  m_config.m_bIsNMToolEnabled = 1;
  m_config.m_nSendEnabled = 1;
  const auto buttons = Build("CT");
  // Twelve default buttons plus one make 13. This is an ASSERT because back() on an empty vector
  // is undefined.
  ASSERT_EQ(buttons.size(), kDefault.size() + 1);
  EXPECT_EQ(buttons.back().first, GL_CMD_NM_TOOL);
  EXPECT_TRUE(EnabledOf(buttons, GL_CMD_SEND));
  // A null bar is left alone.
  unsigned nId = 0;
  // There is nothing to compare; the call only has to return.
  m_desk->CreateToolBar(nullptr, CPoint(0, 0), nId);
}

TEST(QmDeskKeywords, EachKeywordNamesItsCode) {
  const struct {
    const char* pszKeyword;
    int nCode;
  } rows[] = {{"GL_CMD_LEVEL", 0x30000},  {"GL_CMD_ZOOM", 0x10000},     {"GL_CMD_STACK", 0x60000},
              {"GL_CMD_TILE", 0x80000},   {"GL_CMD_GLASS", 0xa0000},    {"GL_CMD_ROTATE", 0x90000},
              {"GL_CMD_ANNOTATE", 0xc0000}, {"GL_CMD_PRINT", 0xd0000},  {"GL_CMD_SEND", 0xf0000},
              {"GL_CMD_LINK", 0xe0000},   {"GL_CMD_SELECT", 0xb0000},   {"GL_CMD_3D", 0x120000},
              {"GL_CMD_NM_TOOL", 0x140000}, {"gl_cmd_level", 0},        {"", 0},
              {nullptr, 0}};
  // The codes are written as numbers, so a shifted value shows up. The lookup is case-sensitive,
  // and 0 means no command, also for empty and null text.
  for (const auto& row : rows) EXPECT_EQ(QmDeskCommandOfKeyword(row.pszKeyword), row.nCode) << row.pszKeyword;
}

// --- turn states -------------------------------------------------------------

TEST(QmDeskTurnStates, EachTurnStateTheScriptMakesIsUndone) {
  CQmScript script;
  for (int nState = 1; nState <= 7; ++nState) {
    SCOPED_TRACE(testing::Message() << "state " << nState);
    CFxStudy* pStudy = MakeStudy("CT");
    auto* pSeries = new CFxSeries(pStudy);
    // The test's own reference keeps the series, and the images it checks, alive until the Release
    // at the end of the pass.
    pSeries->Attach();
    std::vector<CGLImage*> images;
    for (int i = 0; i < 2; ++i) {
      auto* pImage = new CGLImage;
      // The sides differ so that a quarter turn left in place would show as a width of 4 instead
      // of 8.
      pImage->SetSize(8, 4, 16);
      pSeries->AddImage(pImage);
      images.push_back(pImage);
    }
    pStudy->AddSeries(pSeries);
    // Read before the turn as the expected result. Both images are built alike, so the first one's
    // axes serve for both.
    const CGLVector cosX = images[0]->GetCosX(), cosY = images[0]->GetCosY();
    script.SetTurnState(pSeries, nState);
    // Without this check, a SetTurnState that did nothing would let the checks for state 0 below
    // pass.
    for (CGLImage* pImage : images) ASSERT_EQ(pImage->GetTurnState(), nState);

    CFxFolder folder(pStudy, nullptr);
    CQmDesk desk(nullptr);
    desk.ApplyTurnStates(folder.CreateFrame(0));
    for (CGLImage* pImage : images) {
      EXPECT_EQ(pImage->GetTurnState(), 0);
      EXPECT_EQ(pImage->GetWidth(), 8);
      EXPECT_EQ(pImage->GetCosX(), cosX);
      EXPECT_EQ(pImage->GetCosY(), cosY);
    }
    pSeries->Release();
    pStudy->Release();
  }
  // Nothing to undo without a frame or a study.
  CQmDesk desk(nullptr);
  // Two ways to have no images: no frame at all, and a frame whose folder has no study. Both calls
  // only have to return.
  desk.ApplyTurnStates(nullptr);
  CFxFolder empty(nullptr, nullptr);
  desk.ApplyTurnStates(empty.CreateFrame(0));
}

}  // namespace
