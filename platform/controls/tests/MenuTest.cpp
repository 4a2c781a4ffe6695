// Menus: the object functions, tracking by keys and by mouse, and the system menu.
#include "ControlsTestSupport.h"

#include "controls/Menu.h"

#include <deque>

namespace qor::controls::test {
namespace {

// Drives popup menus and the system menu through the Win32 menu calls and checks what they return,
// store and send. MenuFixture gives a test a small menu with one sub-menu. TrackPopupMenu blocks
// until the menu closes, so ScriptedOwner feeds input from inside it: whenever the loop reports
// WM_ENTERIDLE, the next queued step runs and injects keys or mouse events. Steps must therefore
// be queued before tracking starts. A command that is posted rather than returned reaches the
// owner only after Pump.
struct MenuFixture {
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  MenuFixture() {
    AppendMenu(menu, MF_STRING, 100, "&Open\tCtrl+O");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING | MF_GRAYED, 101, "&Grayed");
    AppendMenu(sub, MF_STRING, 200, "&Deep");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
  }
  ~MenuFixture() { DestroyMenu(menu); }  // the sub-menu goes with it
};

void Keys(std::initializer_list<UINT> keys);

// Owner that plays a script of input whenever the menu loop waits.
struct ScriptedOwner : ParentWindow {
  // One step is used up per idle message, so input that must wait for a sub-menu to open goes into
  // a second step.
  std::deque<std::function<void(HWND menuWindow)>> steps;
  std::vector<UINT> initPopups;  // position given with each WM_INITMENUPOPUP... counted
  std::vector<UINT> selected;    // WM_MENUSELECT items
  int idle = 0;
  ScriptedOwner() {
    hook = [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
      if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
        ++idle;
        if (!steps.empty()) {
          // The step is taken off the queue before it runs, so an idle message arriving during it
          // would get the next step, not the same one again.
          auto step = steps.front();
          steps.pop_front();
          step(reinterpret_cast<HWND>(lParam));
        } else {
          Keys({VK_ESCAPE, VK_ESCAPE});  // a script that ran out must not hang the test
        }
      }
      // The high word is the system-menu flag: 0 for an ordinary popup, 1 for the window's system
      // menu.
      if (msg == WM_INITMENUPOPUP) initPopups.push_back(HIWORD(lParam));
      // A high word of 0xFFFF marks the message sent when a menu closes, which selects no item.
      if (msg == WM_MENUSELECT && HIWORD(wParam) != 0xFFFF) selected.push_back(LOWORD(wParam));
      return false;
    };
  }
};

void Keys(std::initializer_list<UINT> keys) {
  for (UINT k : keys) {
    qor::ui::InjectKey(k, true);
    qor::ui::InjectKey(k, false);
  }
}

TEST(Menu, ObjectFunctionsFindItemsByPositionAndCommand) {
  MenuFixture f;
  EXPECT_EQ(GetMenuItemCount(f.menu), 4);
  EXPECT_EQ(GetMenuItemID(f.menu, 0), 100u);
  EXPECT_EQ(GetMenuItemID(f.menu, 3), UINT(-1));  // a sub-menu
  EXPECT_EQ(GetSubMenu(f.menu, 3), f.sub);
  char text[32] = {};
  EXPECT_EQ(GetMenuString(f.menu, 200, text, sizeof text, MF_BYCOMMAND), 5);  // found in the sub-menu
  EXPECT_STREQ(text, "&Deep");
  // EnableMenuItem and CheckMenuItem return the state before the call; 101 began grey, hence
  // MF_GRAYED.
  EXPECT_EQ(EnableMenuItem(f.menu, 101, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(f.menu, 999, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(CheckMenuItem(f.menu, 0, MF_BYPOSITION | MF_CHECKED), DWORD(MF_UNCHECKED));
  EXPECT_TRUE(GetMenuState(f.menu, 100, MF_BYCOMMAND) & MF_CHECKED);

  // The new item goes in before item 100, so 99 takes position 0. ModifyMenu then replaces its id
  // as well as its text, which is why 98 is the command deleted below.
  EXPECT_TRUE(InsertMenu(f.menu, 100, MF_BYCOMMAND | MF_STRING, 99, "First"));
  EXPECT_EQ(GetMenuItemID(f.menu, 0), 99u);
  EXPECT_TRUE(ModifyMenu(f.menu, 0, MF_BYPOSITION | MF_STRING, 98, "Changed"));
  GetMenuString(f.menu, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Changed");
  EXPECT_TRUE(DeleteMenu(f.menu, 98, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(f.menu, 98, MF_BYCOMMAND));
  // RemoveMenu leaves the sub-menu alive; DeleteMenu would destroy it.
  EXPECT_TRUE(RemoveMenu(f.menu, 3, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(f.sub));
  // With the sub-menu detached three items remain, so appending puts it back at position 3 and
  // hands its ownership to the menu again.
  AppendMenu(f.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(f.sub), "&More");
  EXPECT_TRUE(DeleteMenu(f.menu, 3, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(f.sub));
  EXPECT_FALSE(AppendMenu(f.sub, MF_STRING, 1, "x"));
}

TEST(Menu, AMenuThatWouldContainItselfIsRefusedAndDeepMenusAreWalkedWithoutRecursion) {
  MenuFixture f;
  const auto asItem = [](HMENU m) { return reinterpret_cast<UINT_PTR>(m); };
  EXPECT_FALSE(AppendMenu(f.sub, MF_POPUP, asItem(f.menu), "Loop")) << "the sub-menu would hold its parent";
  EXPECT_FALSE(AppendMenu(f.menu, MF_POPUP, asItem(f.menu), "Self"));
  EXPECT_FALSE(InsertMenu(f.sub, 0, MF_BYPOSITION | MF_POPUP, asItem(f.menu), "Loop"));
  // Replacing an item can close a loop just as adding one can. The refusal must keep the old item,
  // since 200 is looked up again below.
  EXPECT_FALSE(ModifyMenu(f.sub, 200, MF_BYCOMMAND | MF_POPUP, asItem(f.menu), "Loop"));
  EXPECT_EQ(1, GetMenuItemCount(f.sub));
  char text[32] = {};
  EXPECT_EQ(0, GetMenuString(f.menu, 999, text, sizeof text, MF_BYCOMMAND)) << "a missing command ends the search";
  EXPECT_GT(GetMenuString(f.menu, 200, text, sizeof text, MF_BYCOMMAND), 0);

  // A chain of sub-menus far deeper than any stack would hold in calls.
  constexpr int kDepth = 100000;
  HMENU top = CreatePopupMenu();
  HMENU at = top;
  std::vector<HMENU> chain;
  // Each new menu is attached while still empty and becomes the parent in the next round, so the
  // loop ends with the innermost menu in "at", 100000 levels below top.
  for (int i = 0; i < kDepth; ++i) {
    HMENU next = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(at, MF_POPUP, asItem(next), "Next"));
    chain.push_back(next);
    at = next;
  }
  AppendMenu(at, MF_STRING, 4242, "Bottom");
  EXPECT_GT(GetMenuString(top, 4242, text, sizeof text, MF_BYCOMMAND), 0);
  EXPECT_STREQ("Bottom", text);
  EXPECT_EQ(0, GetMenuString(top, 4343, text, sizeof text, MF_BYCOMMAND));
  EXPECT_TRUE(DestroyMenu(top));
  EXPECT_FALSE(IsMenu(chain.back())) << "sub-menus go with their menu";
}

TEST(Menu, KeysChooseAndReturnTheCommand) {
  struct Case {
    std::vector<UINT> keys;
    UINT expected;
  };
  // Down first lands on 100. A second Down skips the separator and reaches grey 101, where Return
  // does nothing; the script is then empty, so the owner's Escape keys end tracking with 0. Up
  // goes to position 3, Right enters the sub-menu on its first item, and Return gives 200.
  const Case cases[] = {
      {{VK_DOWN, VK_RETURN}, 100},
      {{VK_DOWN, VK_DOWN, VK_RETURN}, 0u},  // the grey item cannot be chosen; the menu stays...
      {{VK_UP, VK_RIGHT, VK_RETURN}, 200},  // up wraps to the last item, which opens its sub-menu
      {{VK_DOWN, VK_ESCAPE}, 0},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    ScriptedOwner owner;
    owner.steps.push_back([&](HWND) {
      for (UINT k : c.keys) Keys({k});
    });
    const BOOL chosen = TrackPopupMenu(f.menu, TPM_RETURNCMD | TPM_NONOTIFY, 300, 300, 0, owner.hwnd(), nullptr);
    EXPECT_EQ(UINT(chosen), c.expected);
    EXPECT_FALSE(owner.initPopups.empty());
    // Posted messages arrive only when pumped; without this the next check would pass even if a
    // command had been posted.
    Pump();
    EXPECT_TRUE(owner.Codes(UINT(c.expected), WM_COMMAND).empty());  // RETURNCMD posts nothing
  }
}

TEST(Menu, MnemonicsAndMouseChoose) {
  MenuFixture f;
  ScriptedOwner owner;
  // M is the mnemonic of the last item and opens its sub-menu; D in the next step then picks
  // command 200.
  owner.steps.push_back([](HWND) {
    qor::ui::InjectKey('M', true);
    qor::ui::InjectKey('M', false);
  });
  owner.steps.push_back([](HWND menuWindow) {
    // The sub-menu is open: its window is the one waiting now.
    RECT r{};
    GetWindowRect(menuWindow, &r);
    (void)r;
    qor::ui::InjectKey('D', true);
    qor::ui::InjectKey('D', false);
  });
  // TranslateMessage turns the letters into WM_CHAR for the menu.
  UINT chosen = UINT(TrackPopupMenu(f.menu, TPM_RETURNCMD, 300, 300, 0, owner.hwnd(), nullptr));
  EXPECT_EQ(chosen, 200u);
  EXPECT_EQ(owner.initPopups.size(), 2u);

  ScriptedOwner mouse;
  mouse.steps.push_back([](HWND menuWindow) {
    RECT r{};
    GetWindowRect(menuWindow, &r);
    // Half an item's height plus 4 pixels below the top edge lands in the first row, which is
    // command 100.
    const POINT first{r.left + 20, r.top + 4 + GetSystemMetrics(SM_CYMENU) / 2};
    qor::ui::InjectMouseMove(first);
    qor::ui::InjectMouseButton(first, qor::ui::MouseButton::Left, true);
    qor::ui::InjectMouseButton(first, qor::ui::MouseButton::Left, false);
  });
  chosen = UINT(TrackPopupMenu(f.menu, TPM_LEFTALIGN | TPM_TOPALIGN, 300, 300, 0, mouse.hwnd(), nullptr));
  EXPECT_EQ(chosen, 1u);  // without TPM_RETURNCMD: TRUE, and the command is posted
  EXPECT_EQ(mouse.selected.front(), 100u);
  Pump();
  EXPECT_EQ(mouse.Codes(100, WM_COMMAND).size(), 1u);

  // A click outside closes the menu without a choice.
  ScriptedOwner away;
  away.steps.push_back([](HWND) {
    const POINT far{5, 5};
    qor::ui::InjectMouseButton(far, qor::ui::MouseButton::Left, true);
    qor::ui::InjectMouseButton(far, qor::ui::MouseButton::Left, false);
  });
  EXPECT_EQ(TrackPopupMenu(f.menu, TPM_RETURNCMD, 300, 300, 0, away.hwnd(), nullptr), 0);
}

TEST(Menu, AlignmentFlagsPlaceTheMenuAroundThePoint) {
  struct Case {
    UINT flags;
    bool right, bottom, centre;
  };
  const Case cases[] = {
      {TPM_LEFTALIGN | TPM_TOPALIGN, false, false, false},
      {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, true, true, false},
      {TPM_CENTERALIGN | TPM_TOPALIGN, false, false, true},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    ScriptedOwner owner;
    RECT placed{};
    owner.steps.push_back([&](HWND menuWindow) {
      GetWindowRect(menuWindow, &placed);
      Keys({VK_ESCAPE});
    });
    TrackPopupMenu(f.menu, c.flags | TPM_RETURNCMD, 400, 400, 0, owner.hwnd(), nullptr);
    const int x = c.centre ? (placed.left + placed.right) / 2 : c.right ? placed.right : placed.left;
    // Integer division can lose half a pixel: edges 349 and 450 average to 399, so the centred
    // case allows a difference of 1.
    EXPECT_NEAR(x, 400, c.centre ? 1 : 0);
    EXPECT_EQ(c.bottom ? placed.bottom : placed.top, 400);
  }
}

TEST(Menu, SystemMenuTakesAddedItemsAndSendsSysCommand) {
  ScriptedOwner owner;
  HMENU system = GetSystemMenu(owner.hwnd(), FALSE);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(GetSystemMenu(owner.hwnd(), FALSE), system);
  EXPECT_NE(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND), UINT(-1));
  AppendMenu(system, MF_SEPARATOR, 0, nullptr);
  // WM_SYSCOMMAND uses the low four bits of wParam internally, so an added id should have them
  // clear, as 16 does.
  AppendMenu(system, MF_STRING, 16, "&Quick Start Instructions ...");
  std::vector<WPARAM> commands;
  owner.steps.push_back([](HWND) { Keys({VK_END, VK_RETURN}); });
  // The old hook is kept and called for the other messages because it plays the script; without it
  // no key would be sent to end the tracking.
  auto keep = owner.hook;
  owner.hook = [&](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg == WM_SYSCOMMAND) {
      commands.push_back(wParam);
      return true;
    }
    if (msg == WM_INITMENUPOPUP) {
      EXPECT_EQ(HIWORD(lParam), 1);  // the system menu
    }
    return keep(msg, wParam, lParam, result);
  };
  EXPECT_EQ(qor::controls::TrackSystemMenu(owner.hwnd(), POINT{200, 200}), 16u);
  EXPECT_EQ(commands, (std::vector<WPARAM>{16}));
  // TRUE drops the window's changed copy and returns null, so the old handle must be dead
  // afterwards.
  EXPECT_EQ(GetSystemMenu(owner.hwnd(), TRUE), nullptr);
  EXPECT_FALSE(IsMenu(system));
}

}  // namespace
}  // namespace qor::controls::test
