// A host's whole toolbar life: bars from a configuration file, a button
// moved by an Alt-drag, the layouts saved, and a second frame built from
// the saved file.
#include "RibbonryFixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace rtest {
namespace {

// What the test compares of a bar. The stretch values used, 1.0, 1.5 and 2.0, are exact in binary,
// so plain equality works for them.
struct BarState {
  int index;
  std::vector<int> commands;
  int dockBar;  // 0 floating
  float stretch;
  std::string name;
  bool visible;
  bool operator==(const BarState&) const = default;
};

// Lets GoogleTest print readable states when a comparison fails.
std::ostream& operator<<(std::ostream& out, const BarState& s) {
  out << "{bar " << s.index << " dock " << s.dockBar << " stretch " << s.stretch << " '" << s.name << "' [";
  for (int c : s.commands) out << c << ",";
  return out << "]" << (s.visible ? " shown}" : " hidden}");
}

class RoundTripTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    // The process id keeps test processes that run at the same time from sharing a file.
    m_path =
        (std::filesystem::temp_directory_path() / ("ribbonry-user-" + std::to_string(::getpid()) + ".cfg")).string();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // BuildHost loads it. Index 2 has no entries, which leaves a gap in the numbering that must
    // survive the round trip.
    std::ofstream(m_path) << "System`ToolBar`0`Items={57665,32772,5,7,}\n"
                             "System`ToolBar`1`Items={59,64,}\n"
                             "System`ToolBar`1`Name={Tools}\n"
                             "System`ToolBar`1`Scale={2.000000}\n"
                             "System`ToolBar`1`DockID={59422}\n"
                             "System`ToolBar`1`Rect={0,0,100,30}\n"
                             "System`ToolBar`3`Items={1,3,}\n"
                             "System`ToolBar`3`Name={Third}\n"
                             "System`ToolBar`3`1280x1024`Scale={1.500000}\n";
  }
  void TearDown() override {
    ToolbarTest::TearDown();
    std::filesystem::remove(m_path);
  }
  // What the viewer does when its main window is made.
  void BuildHost(CHostFrame& frame, CCfList& config) {
    ASSERT_EQ(config.LoadFile(m_path.c_str(), 2), 1);
    ASSERT_TRUE(frame.Build());
    CStringArray nodes;
    config.GetNodeList(kToolBarNode, nodes);
    FrameEnableDocking(&frame, CBRS_ALIGN_ANY);
    CTbControl::SetConfig(&config, "1280x1024");
    // Made before LoadUsersButtons, so the main bar takes index 0 and the items stored there.
    auto* main = new CHostBar;
    ASSERT_TRUE(CTbControl::CreateToolControl(main, &frame, CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, -1));
    ASSERT_TRUE(CTbControl::LoadUsersButtons(&frame, nodes));
    frame.RecalcLayout();
    Pump();
  }
  std::vector<BarState> States() {
    std::vector<BarState> states;
    for (int i = 0; i < CTbControl::GetCount(); ++i) {
      CTbControl* bar = CTbControl::GetItem(i);
      // An index without a bar, here 2, gives null.
      if (!bar) continue;
      const int dock = bar->IsFloating() || !bar->m_pDockBar ? 0 : bar->m_pDockBar->GetDlgCtrlID();
      states.push_back({i, Commands(bar), dock, bar->GetStretchValue(), bar->GetName().GetString(),
                        (bar->GetStyle() & WS_VISIBLE) != 0});
    }
    return states;
  }
  std::string m_path;
};

TEST_F(RoundTripTest, SavedToolbarsComeBackInASecondFrame) {
  CCfList config;
  BuildHost(m_frame, config);
  const std::vector<BarState> loaded = {
      {0, {57665, 32772, 5, 7}, AFX_IDW_DOCKBAR_TOP, 1.0f, "", true},
      {1, {59, 64}, AFX_IDW_DOCKBAR_BOTTOM, 2.0f, "Tools", true},
      {3, {1, 3}, AFX_IDW_DOCKBAR_TOP, 1.5f, "Third", true},
  };
  ASSERT_EQ(States(), loaded);

  // Alt-drag the button 5 onto the left half of the Tools bar's second button.
  CTbControl* tools = CTbControl::GetItem(1);
  // Index 2 of the main bar is command 5 and index 1 of Tools is 64; four pixels left of its
  // centre means insertion before 64. Both points are taken before the drag begins.
  const CPoint from = ButtonCenter(CTbControl::GetItem(0), 2), to = ButtonCenter(tools, 1, -4);
  // Alt is down before the press and up only after the release. Pump after the press lets the drag
  // begin before the pointer moves.
  qor::ui::InjectKey(VK_MENU, true);
  qor::ui::InjectMouseMove(from);
  qor::ui::InjectMouseButton(from, qor::ui::MouseButton::Left, true);
  Pump();
  qor::ui::InjectMouseMove(to);
  qor::ui::InjectMouseButton(to, qor::ui::MouseButton::Left, false);
  qor::ui::InjectKey(VK_MENU, false);
  Pump();
  std::vector<BarState> changed = loaded;
  changed[0].commands = {57665, 32772, 7};
  changed[1].commands = {59, 5, 64};
  ASSERT_EQ(States(), changed);

  // SaveAll puts the layouts into the configuration and SaveFile writes them to disk. The bars are
  // then deleted and config is emptied, so the file alone can carry the layouts to the second
  // frame.
  ASSERT_TRUE(CTbControl::SaveAll());
  ASSERT_TRUE(config.SaveFile(config.GetUserLevel()));
  DeleteBars();
  m_frame.DestroyWindow();
  Pump();
  config.RemoveAll(TRUE);

  CHostFrame second;
  CCfList again;
  BuildHost(second, again);
  EXPECT_EQ(States(), changed);
  CSize button, image;
  CTbControl::GetItem(1)->GetSizes(button, image);
  EXPECT_EQ(image, CSize(24, 24));
  // The frame and configuration are locals, so the bars are deleted here and not left to TearDown.
  DeleteBars();
  second.DestroyWindow();
  Pump();
  again.RemoveAll(TRUE);
}

}  // namespace
}  // namespace rtest
