// Caption buttons and the system commands they and the caption give:
// pressed by injected clicks, checked by what the screen shows.
#include "ui/Headless.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

thread_local std::vector<WPARAM>* t_commands = nullptr;

LRESULT CALLBACK CaptionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SYSCOMMAND && t_commands) t_commands->push_back(wParam & 0xFFF0);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* CaptionClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = CaptionProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "CaptionTestWindow";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "CaptionTestWindow";
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class CaptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_commands = &commands;
    hwnd = CreateWindowEx(0, CaptionClass(), "Caption", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 400, 300, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);
    Pump();
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    Pump();
    t_commands = nullptr;
  }

  // The screen point in the middle of the button that answers the hit code.
  POINT ButtonCentre(int hit) {
    RECT wr;
    GetWindowRect(hwnd, &wr);
    for (int x = wr.right - 1; x > wr.left; --x)
      for (int y = wr.top; y < wr.top + 40; ++y) {
        const POINT p{x, y};
        if (SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) != hit) continue;
        // Found the button's right edge at this row: walk to its middle.
        int left = x;
        while (SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(left - 1, y)) == hit) --left;
        int bottom = y;
        while (SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, bottom + 1)) == hit) ++bottom;
        return POINT{(left + x) / 2, (y + bottom) / 2};
      }
    ADD_FAILURE() << "no button answers " << hit;
    return POINT{0, 0};
  }

  // Pixels of the desktop around a point, as the screen shows them.
  std::vector<uint32_t> Around(POINT p, int half = 6) {
    const qor::display::Image desktop = qor::ui::CaptureDesktop();
    std::vector<uint32_t> out;
    for (int y = p.y - half; y <= p.y + half; ++y)
      for (int x = p.x - half; x <= p.x + half; ++x) out.push_back(desktop.At(x, y) & 0xFFFFFFu);
    return out;
  }

  static int Count(const std::vector<uint32_t>& pixels, COLORREF c) {
    const uint32_t want = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    int n = 0;
    for (uint32_t p : pixels) n += p == want;
    return n;
  }

  void Press(POINT p) {
    qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, true);
    Pump();
  }
  void Release(POINT p) {
    qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, false);
    Pump();
  }
  // Press and release before the window sees either: a press on the
  // caption starts a drag that waits for the release.
  void Click(POINT p) {
    qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, true);
    qor::ui::InjectMouseButton(p, qor::ui::MouseButton::Left, false);
    Pump();
  }

  HWND hwnd = nullptr;
  std::vector<WPARAM> commands;
};

}  // namespace

TEST_F(CaptionTest, ButtonsAreDrawnInTheCaptionAndHitTested) {
  const POINT close = ButtonCentre(HTCLOSE), max = ButtonCentre(HTMAXBUTTON), min = ButtonCentre(HTMINBUTTON);
  EXPECT_LT(min.x, max.x);
  EXPECT_LT(max.x, close.x);
  EXPECT_EQ(min.y, close.y);
  // Each is a button face square with a dark mark on the caption's colour.
  for (POINT p : {close, max, min}) {
    const auto pixels = Around(p);
    EXPECT_GT(Count(pixels, GetSysColor(COLOR_BTNFACE)), 40) << p.x;
    EXPECT_GT(Count(pixels, GetSysColor(COLOR_BTNTEXT)), 4) << p.x;
  }
  // A window without a system menu has none.
  HWND plain = CreateWindowEx(0, CaptionClass(), "Plain", WS_CAPTION | WS_VISIBLE, 600, 80, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  RECT pr;
  GetWindowRect(plain, &pr);
  for (int x = pr.left; x < pr.right; ++x) {
    const LRESULT hit = SendMessage(plain, WM_NCHITTEST, 0, MAKELPARAM(x, pr.top + 10));
    EXPECT_TRUE(hit != HTCLOSE && hit != HTMAXBUTTON && hit != HTMINBUTTON) << x;
  }
  DestroyWindow(plain);
}

TEST_F(CaptionTest, AButtonIsPressedWhileHeldAndActsWhenLetGoOnIt) {
  const POINT close = ButtonCentre(HTCLOSE);
  const auto before = Around(close);
  Press(close);
  const auto held = Around(close);
  EXPECT_NE(before, held) << "drawn pressed while held";
  EXPECT_TRUE(commands.empty()) << "nothing happens before it is let go";
  // Moved off, the button comes up; let go there, nothing happens.
  qor::ui::InjectMouseMove(POINT{close.x - 150, close.y + 100});
  Pump();
  EXPECT_EQ(before, Around(close));
  qor::ui::InjectMouseMove(close);
  Pump();
  EXPECT_EQ(held, Around(close));
  Release(POINT{close.x - 150, close.y + 100});
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(before, Around(close)) << "up again";
  // Pressed and let go on it: the window closes.
  Press(close);
  Release(close);
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ(WPARAM(SC_CLOSE), commands[0]);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(CaptionTest, MaximiseFillsTheWorkAreaAndRestoreGivesTheOldRectangleBack) {
  RECT old;
  GetWindowRect(hwnd, &old);
  const POINT max = ButtonCentre(HTMAXBUTTON);
  Press(max);
  Release(max);
  ASSERT_EQ(std::vector<WPARAM>{SC_MAXIMIZE}, commands);
  EXPECT_TRUE(IsZoomed(hwnd));
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
  RECT now;
  GetWindowRect(hwnd, &now);
  EXPECT_EQ(mi.rcWork.left, now.left);
  EXPECT_EQ(mi.rcWork.top, now.top);
  EXPECT_EQ(mi.rcWork.right, now.right);
  EXPECT_EQ(mi.rcWork.bottom, now.bottom);
  // The same button now restores, and shows the restore mark.
  const POINT restore = ButtonCentre(HTMAXBUTTON);
  Press(restore);
  Release(restore);
  EXPECT_EQ((std::vector<WPARAM>{SC_MAXIMIZE, SC_RESTORE}), commands);
  EXPECT_FALSE(IsZoomed(hwnd));
  GetWindowRect(hwnd, &now);
  EXPECT_EQ(old.left, now.left);
  EXPECT_EQ(old.right, now.right);
  EXPECT_EQ(old.bottom, now.bottom);

  // A double click on the caption maximises and restores as well.
  RECT wr;
  GetWindowRect(hwnd, &wr);
  const POINT caption{(wr.left + wr.right) / 2 - 40, wr.top + 10};
  ASSERT_EQ(HTCAPTION, SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)));
  commands.clear();
  for (int i = 0; i < 2; ++i) Click(caption);
  // The first press starts a drag that the release ends where it began.
  EXPECT_EQ((std::vector<WPARAM>{SC_MOVE, SC_MAXIMIZE}), commands);
  GetWindowRect(hwnd, &wr);
  EXPECT_EQ(mi.rcWork.top, wr.top);
  EXPECT_TRUE(IsZoomed(hwnd));
  GetWindowRect(hwnd, &wr);
  const POINT again{(wr.left + wr.right) / 2 - 40, wr.top + 10};
  for (int i = 0; i < 2; ++i) Click(again);
  EXPECT_FALSE(IsZoomed(hwnd));
}

TEST_F(CaptionTest, MinimiseButtonAndAltF4SendTheirCommands) {
  const POINT min = ButtonCentre(HTMINBUTTON);
  Press(min);
  Release(min);
  ASSERT_EQ(std::vector<WPARAM>{SC_MINIMIZE}, commands);
  EXPECT_TRUE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_RESTORE);
  SetActiveWindow(hwnd);
  SetFocus(hwnd);
  Pump();
  commands.clear();
  qor::ui::InjectKey(VK_MENU, true);
  qor::ui::InjectKey(VK_F4, true);
  qor::ui::InjectKey(VK_F4, false);
  qor::ui::InjectKey(VK_MENU, false);
  Pump();
  ASSERT_EQ(std::vector<WPARAM>{SC_CLOSE}, commands);
  EXPECT_FALSE(IsWindow(hwnd));
}

bool SameRect(const RECT* a, const RECT* b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

TEST_F(CaptionTest, PlacementKeepsTheNormalRectangleWhileMaximised) {
  WINDOWPLACEMENT wp{};
  ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
  EXPECT_EQ(UINT(SW_SHOWNORMAL), wp.showCmd);
  const RECT normal{100, 80, 500, 380};
  EXPECT_TRUE(SameRect(&normal, &wp.rcNormalPosition));

  const POINT max = ButtonCentre(HTMAXBUTTON);
  Press(max);
  Release(max);
  ASSERT_TRUE(IsZoomed(hwnd));
  ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
  EXPECT_EQ(UINT(SW_SHOWMAXIMIZED), wp.showCmd);
  EXPECT_TRUE(SameRect(&normal, &wp.rcNormalPosition));

  // A new normal rectangle for the maximised window: it stays maximised and
  // the restore button brings it back there.
  RECT maximised;
  GetWindowRect(hwnd, &maximised);
  wp.rcNormalPosition = RECT{30, 40, 230, 190};
  ASSERT_TRUE(SetWindowPlacement(hwnd, &wp));
  RECT now;
  GetWindowRect(hwnd, &now);
  EXPECT_TRUE(SameRect(&maximised, &now));
  const POINT restore = ButtonCentre(HTMAXBUTTON);
  Press(restore);
  Release(restore);
  EXPECT_FALSE(IsZoomed(hwnd));
  GetWindowRect(hwnd, &now);
  const RECT placed{30, 40, 230, 190};
  EXPECT_TRUE(SameRect(&placed, &now));

  // On a normal window the rectangle moves it; a hidden window stays hidden.
  wp.showCmd = SW_HIDE;
  wp.rcNormalPosition = RECT{10, 20, 110, 220};
  ASSERT_TRUE(SetWindowPlacement(hwnd, &wp));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  GetWindowRect(hwnd, &now);
  EXPECT_TRUE(SameRect(&wp.rcNormalPosition, &now));

  EXPECT_FALSE(GetWindowPlacement(reinterpret_cast<HWND>(uintptr_t(0x7fff0)), &wp));
  EXPECT_FALSE(GetWindowPlacement(hwnd, nullptr));
}
