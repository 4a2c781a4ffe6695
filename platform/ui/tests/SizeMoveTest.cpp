// Dragging a window by its caption and its sizing borders with the mouse,
// on the headless display, where no window manager takes the drag over: the
// layer's own loop follows injected input to the release.
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include "base/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// What the window heard, and what the test does once the drag has begun.
struct DragScript {
  std::vector<UINT> heard;
  std::vector<WPARAM> commands;
  std::function<void(HWND)> onEnter;   // at WM_ENTERSIZEMOVE
  std::function<void(HWND)> onChange;  // at each WM_MOVING or WM_SIZING
  POINT minTrack{200, 120};
};
thread_local DragScript* t_script = nullptr;

bool Interesting(UINT msg) {
  return msg == WM_SYSCOMMAND || msg == WM_ENTERSIZEMOVE || msg == WM_EXITSIZEMOVE || msg == WM_MOVING ||
         msg == WM_SIZING || msg == WM_WINDOWPOSCHANGED;
}

LRESULT CALLBACK DragProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (DragScript* s = t_script) {
    if (Interesting(msg)) s->heard.push_back(msg);
    if (msg == WM_SYSCOMMAND) s->commands.push_back(wParam);
    if (msg == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = s->minTrack;
    if (msg == WM_ENTERSIZEMOVE && s->onEnter) s->onEnter(hwnd);
    if ((msg == WM_MOVING || msg == WM_SIZING) && s->onChange) s->onChange(hwnd);
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* DragClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DragProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "SizeMoveTestWindow";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "SizeMoveTestWindow";
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A screen point of the window that answers the hit code, found by walking
// in from the window's edges along its middle lines and diagonals.
POINT PointOf(HWND hwnd, int hit) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const POINT starts[] = {{r.left, cy},           {r.right - 1, cy},      {cx, r.top},
                          {cx, r.bottom - 1},     {r.left, r.top},        {r.right - 1, r.top},
                          {r.left, r.bottom - 1}, {r.right - 1, r.bottom - 1}};
  const POINT steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (size_t i = 0; i < std::size(starts); ++i)
    for (int k = 0; k < 30; ++k) {
      const POINT p{starts[i].x + k * steps[i].x, starts[i].y + k * steps[i].y};
      if (SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == hit) return p;
    }
  ADD_FAILURE() << "nothing answers " << hit;
  return POINT{cx, cy};
}

class SizeMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_script = &script;
    hwnd = CreateWindowEx(0, DragClass(), "Drag", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 400, 300, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    Pump();
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    Pump();
    t_script = nullptr;
  }

  // Presses at `from`; once the drag has begun the mouse passes through
  // `via` and is let go at `to`.
  void Drag(POINT from, std::vector<POINT> via, POINT to) {
    script.onEnter = [via, to](HWND) {
      for (POINT p : via) qor::ui::InjectMouseMove(p);
      qor::ui::InjectMouseMove(to);
      qor::ui::InjectMouseButton(to, qor::ui::MouseButton::Left, false);
    };
    qor::ui::InjectMouseMove(from);
    qor::ui::InjectMouseButton(from, qor::ui::MouseButton::Left, true);
    Pump();
    script.onEnter = nullptr;
  }

  RECT Rect() const {
    RECT r;
    GetWindowRect(hwnd, &r);
    return r;
  }

  DragScript script;
  HWND hwnd = nullptr;
};

::testing::AssertionResult SameRect(const RECT& want, const RECT& got) {
  if (EqualRect(&want, &got)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "want " << want.left << "," << want.top << "," << want.right << ","
                                       << want.bottom << " got " << got.left << "," << got.top << "," << got.right
                                       << "," << got.bottom;
}

}  // namespace

TEST_F(SizeMoveTest, CaptionAndEveryBorderDragMoveOrSizeTheWindowWithinItsTrackSizes) {
  // The window starts at 200,150 - 600,450; its minimum track size is
  // 200 x 120. Each drag passes far outside the window on its way.
  struct Case {
    int hit;
    WPARAM command;
    POINT by;
    RECT want;
  };
  const Case cases[] = {
      {HTCAPTION, SC_MOVE + HTCAPTION, {150, 90}, {350, 240, 750, 540}},
      {HTCAPTION, SC_MOVE + HTCAPTION, {-250, -140}, {-50, 10, 350, 310}},
      {HTLEFT, SC_SIZE + WMSZ_LEFT, {-50, 7}, {150, 150, 600, 450}},
      {HTRIGHT, SC_SIZE + WMSZ_RIGHT, {60, -9}, {200, 150, 660, 450}},
      {HTTOP, SC_SIZE + WMSZ_TOP, {5, -40}, {200, 110, 600, 450}},
      {HTBOTTOM, SC_SIZE + WMSZ_BOTTOM, {-5, 30}, {200, 150, 600, 480}},
      {HTTOPLEFT, SC_SIZE + WMSZ_TOPLEFT, {-20, -10}, {180, 140, 600, 450}},
      {HTTOPRIGHT, SC_SIZE + WMSZ_TOPRIGHT, {20, -10}, {200, 140, 620, 450}},
      {HTBOTTOMLEFT, SC_SIZE + WMSZ_BOTTOMLEFT, {-20, 10}, {180, 150, 600, 460}},
      {HTBOTTOMRIGHT, SC_SIZE + WMSZ_BOTTOMRIGHT, {25, 35}, {200, 150, 625, 485}},
      // Past the minimum track size: the dragged edges stop, the others stay.
      {HTBOTTOMRIGHT, SC_SIZE + WMSZ_BOTTOMRIGHT, {-1000, -1000}, {200, 150, 400, 270}},
      {HTTOPLEFT, SC_SIZE + WMSZ_TOPLEFT, {1000, 1000}, {400, 330, 600, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hit " << c.hit << " by " << c.by.x << "," << c.by.y);
    SetWindowPos(hwnd, nullptr, 200, 150, 400, 300, SWP_NOZORDER);
    Pump();
    script.heard.clear();
    script.commands.clear();
    const POINT from = PointOf(hwnd, c.hit);
    const POINT to{from.x + c.by.x, from.y + c.by.y};
    Drag(from, {{from.x + 700, from.y + 500}, {from.x - 900, from.y + 3}}, to);
    EXPECT_TRUE(SameRect(c.want, Rect()));
    EXPECT_EQ(script.commands, std::vector<WPARAM>{c.command});
    EXPECT_EQ(GetCapture(), nullptr);
    // Entered, told of each step, placed, and left, in that order.
    ASSERT_GE(script.heard.size(), 5u);
    EXPECT_EQ(script.heard[1], UINT(WM_ENTERSIZEMOVE));
    EXPECT_EQ(script.heard[2], UINT(c.hit == HTCAPTION ? WM_MOVING : WM_SIZING));
    EXPECT_EQ(script.heard.back(), UINT(WM_EXITSIZEMOVE));
    EXPECT_NE(std::find(script.heard.begin(), script.heard.end(), UINT(WM_WINDOWPOSCHANGED)), script.heard.end());
  }
}

TEST_F(SizeMoveTest, EscapeALostCaptureOrAMaximisedWindowEndTheDragWithoutHanging) {
  const RECT origin = Rect();

  // Escape puts the window back where the drag began.
  const POINT caption = PointOf(hwnd, HTCAPTION);
  script.onEnter = [caption](HWND) {
    qor::ui::InjectMouseMove(POINT{caption.x + 100, caption.y + 100});
    qor::ui::InjectKey(VK_ESCAPE, true);
    qor::ui::InjectKey(VK_ESCAPE, false);
  };
  qor::ui::InjectMouseButton(caption, qor::ui::MouseButton::Left, true);
  Pump();
  EXPECT_TRUE(SameRect(origin, Rect()));
  EXPECT_EQ(script.heard.back(), UINT(WM_EXITSIZEMOVE));
  EXPECT_EQ(GetCapture(), nullptr);
  qor::ui::InjectMouseButton(caption, qor::ui::MouseButton::Left, false);
  Pump();

  // Another window takes the capture in the middle of a size: the drag ends
  // where it had got to, and the button is still down.
  HWND other = CreateWindowEx(0, DragClass(), "Other", WS_POPUP | WS_VISIBLE, 900, 700, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  const POINT corner = PointOf(hwnd, HTBOTTOMRIGHT);
  script.onEnter = [corner](HWND) { qor::ui::InjectMouseMove(POINT{corner.x + 30, corner.y + 20}); };
  script.onChange = [other](HWND) { SetCapture(other); };
  script.heard.clear();
  qor::ui::InjectMouseButton(corner, qor::ui::MouseButton::Left, true);
  Pump();
  EXPECT_TRUE(SameRect(RECT{origin.left, origin.top, origin.right + 30, origin.bottom + 20}, Rect()));
  EXPECT_EQ(script.heard.back(), UINT(WM_EXITSIZEMOVE));
  EXPECT_EQ(GetCapture(), other);
  script.onChange = nullptr;
  ReleaseCapture();
  qor::ui::InjectMouseButton(corner, qor::ui::MouseButton::Left, false);
  Pump();
  DestroyWindow(other);

  // A maximised window stays where it is; so does one whose press was let
  // go before the drag could begin.
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  Pump();
  const RECT maximised = Rect();
  script.heard.clear();
  script.onEnter = nullptr;
  const POINT top = PointOf(hwnd, HTCAPTION);
  qor::ui::InjectMouseButton(top, qor::ui::MouseButton::Left, true);
  Pump();
  EXPECT_TRUE(SameRect(maximised, Rect()));
  EXPECT_EQ(std::count(script.heard.begin(), script.heard.end(), UINT(WM_ENTERSIZEMOVE)), 0);
  qor::ui::InjectMouseButton(top, qor::ui::MouseButton::Left, false);
  Pump();
  ShowWindow(hwnd, SW_RESTORE);
  Pump();
  const RECT restored = Rect();
  SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, MAKELPARAM(caption.x, caption.y));
  EXPECT_TRUE(SameRect(restored, Rect()));
  EXPECT_EQ(std::count(script.heard.begin(), script.heard.end(), UINT(WM_ENTERSIZEMOVE)), 0);
}

// Move and Size of the system menu (no mouse edge in the command): the arrow
// keys move the window, or pick an edge (a corner with a second arrow
// across) and move it, 8 pixels a press, within the track sizes; Enter or a
// click keeps the place, Escape puts the window back.
TEST_F(SizeMoveTest, MoveAndSizeFromTheSystemMenuFollowTheArrowKeys) {
  struct Case {
    const char* what;
    WPARAM command;
    std::vector<UINT> keys;  // the last one ends the loop, unless it is 0: a click
    RECT want;
  };
  // The window starts at 200,150 - 600,450; its minimum track size is 200 x 120.
  const Case cases[] = {
      {"move", SC_MOVE, {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, {216, 158, 616, 458}},
      {"move, ended by a click", SC_MOVE, {VK_LEFT, VK_UP, VK_UP, 0}, {192, 134, 592, 434}},
      {"move, cancelled", SC_MOVE, {VK_LEFT, VK_UP, VK_ESCAPE}, {200, 150, 600, 450}},
      {"size: left edge picked, then moved", SC_SIZE, {VK_LEFT, VK_LEFT, VK_LEFT, VK_RETURN}, {184, 150, 600, 450}},
      {"size: right edge moved in", SC_SIZE, {VK_RIGHT, VK_LEFT, VK_RETURN}, {200, 150, 592, 450}},
      {"size: bottom-right corner", SC_SIZE, {VK_DOWN, VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, {200, 150, 608, 458}},
      {"size: top edge", SC_SIZE, {VK_UP, VK_UP, VK_DOWN, VK_DOWN, VK_RETURN}, {200, 158, 600, 450}},
      {"size, cancelled", SC_SIZE, {VK_RIGHT, VK_RIGHT, VK_ESCAPE}, {200, 150, 600, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowPos(hwnd, nullptr, 200, 150, 400, 300, SWP_NOZORDER);
    Pump();
    script.heard.clear();
    script.onEnter = [&c](HWND) {
      for (UINT key : c.keys) {
        if (key == 0) {
          qor::ui::InjectMouseButton(POINT{50, 50}, qor::ui::MouseButton::Left, true);
          qor::ui::InjectMouseButton(POINT{50, 50}, qor::ui::MouseButton::Left, false);
          continue;
        }
        qor::ui::InjectKey(key, true);
        qor::ui::InjectKey(key, false);
      }
    };
    SendMessage(hwnd, WM_SYSCOMMAND, c.command, 0);
    script.onEnter = nullptr;
    EXPECT_TRUE(SameRect(c.want, Rect()));
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_GE(script.heard.size(), 3u);
    EXPECT_EQ(script.heard[1], UINT(WM_ENTERSIZEMOVE));
    EXPECT_EQ(script.heard.back(), UINT(WM_EXITSIZEMOVE));
    Pump();
  }

  // Sizing stops at the minimum track size; the opposite edges stay.
  SetWindowPos(hwnd, nullptr, 200, 150, 400, 300, SWP_NOZORDER);
  script.onEnter = [](HWND) {
    qor::ui::InjectKey(VK_LEFT, true);
    qor::ui::InjectKey(VK_LEFT, false);
    for (int i = 0; i < 40; ++i) {
      qor::ui::InjectKey(VK_RIGHT, true);
      qor::ui::InjectKey(VK_RIGHT, false);
    }
    qor::ui::InjectKey(VK_RETURN, true);
    qor::ui::InjectKey(VK_RETURN, false);
  };
  SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
  script.onEnter = nullptr;
  EXPECT_TRUE(SameRect(RECT{400, 150, 600, 450}, Rect()));

  // A maximised window is not moved from the keyboard either.
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  Pump();
  script.heard.clear();
  SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
  EXPECT_EQ(std::count(script.heard.begin(), script.heard.end(), UINT(WM_ENTERSIZEMOVE)), 0);
  ShowWindow(hwnd, SW_RESTORE);
  Pump();
}
