// What this library does for every window through the window layer's hooks:
// classes registered when first asked for, the window scroll bars, and the
// system menu.
#include "ControlsTestSupport.h"

#include "controls/Menu.h"

namespace qor::controls::test {
namespace {

void Keys(std::initializer_list<UINT> keys) {
  for (UINT k : keys) {
    qor::ui::InjectKey(k, true);
    qor::ui::InjectKey(k, false);
  }
}

// A parent with a caption and a system menu; the first menu loop that waits
// chooses the last item (Close), and the WM_SYSCOMMAND is recorded, not run.
struct SystemMenuOwner : ParentWindow {
  std::vector<WPARAM> commands;
  int menus = 0;
  SystemMenuOwner() {
    SetWindowLongPtr(hwnd(), GWL_STYLE, GetWindowLongPtr(hwnd(), GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    hook = [this](UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
      if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
        Keys(++menus == 1 ? std::initializer_list<UINT>{VK_END, VK_RETURN}
                          : std::initializer_list<UINT>{VK_ESCAPE, VK_ESCAPE});
      }
      if (msg == WM_SYSCOMMAND) {
        commands.push_back(wParam & 0xFFF0);
        if ((wParam & 0xFFF0) == SC_CLOSE) return true;
      }
      return false;
    };
    Pump();
  }
};

TEST(LayerHooks, ClassesAreRegisteredWhenFirstAskedFor) {
  ASSERT_TRUE(UnregisterClass(PROGRESS_CLASS, nullptr));
  WNDCLASS info{};
  EXPECT_TRUE(GetClassInfo(nullptr, PROGRESS_CLASS, &info));
  ASSERT_TRUE(UnregisterClass(PROGRESS_CLASS, nullptr));
  ParentWindow parent;
  HWND progress = parent.Child(PROGRESS_CLASS, "", 0, 10, 10, 100, 20, 1);
  EXPECT_NE(progress, nullptr);
}

TEST(LayerHooks, ScrollBarsOfAPlainWindowWork) {
  ParentWindow parent;
  ShowScrollBar(parent.hwnd(), SB_VERT, TRUE);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 50, 0};
  SetScrollInfo(parent.hwnd(), SB_VERT, &si, TRUE);
  RECT client{};
  GetClientRect(parent.hwnd(), &client);
  Click(parent.hwnd(), client.right + 8, client.bottom - 4);  // the down arrow
  Click(parent.hwnd(), client.right + 8, 4, 20000);           // the up arrow
  EXPECT_EQ(parent.Codes(0, WM_VSCROLL), (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL, SB_LINEUP, SB_ENDSCROLL}));
}

TEST(LayerHooks, AltSpaceOpensTheSystemMenu) {
  SystemMenuOwner owner;
  HWND edit = owner.Child(WC_EDIT, "", 0, 10, 10, 100, 22, 1);
  SetFocus(edit);
  qor::ui::InjectKey(VK_MENU, true);
  Keys({VK_SPACE});
  qor::ui::InjectKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(owner.menus, 1);
  EXPECT_EQ(owner.commands, (std::vector<WPARAM>{SC_KEYMENU, SC_CLOSE}));
  EXPECT_TRUE(IsWindow(owner.hwnd()));
}

TEST(LayerHooks, ClickOnTheCaptionIconOpensTheSystemMenu) {
  SystemMenuOwner owner;
  RECT wr{};
  GetWindowRect(owner.hwnd(), &wr);
  const int inset = GetSystemMetrics(SM_CXDLGFRAME) + 3;
  const POINT icon{wr.left + inset, wr.top + inset};
  qor::ui::InjectMouseButton(icon, qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(icon, qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_EQ(owner.menus, 1);
  EXPECT_EQ(owner.commands, (std::vector<WPARAM>{SC_MOUSEMENU, SC_CLOSE}));
}

}  // namespace
}  // namespace qor::controls::test
