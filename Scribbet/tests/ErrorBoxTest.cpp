/*
 * Checks the text, caption, style and owner that ZuErrorBox gives its message box, and that a
 * mouse capture is ended on the way. A MessageBoxScript declared ahead of the call records the
 * box, and the test reads it back afterwards. The drag test registers its own window class, whose
 * procedure counts the cancel-mode messages.
 */
#include "ErrorBox.h"

#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorBoxTest, ShowsTextAndDetailsUnderTheirHeading) {
  struct Case {
    const char* details;
    const char* shown;
  };
  // The percent sign shows that the text is not used as a format. Null details give the same
  // result as empty ones, with the heading kept.
  const Case cases[] = {
      {"code 5", "Could not open 100% of it\nDetails:\ncode 5"},
      {"", "Could not open 100% of it\nDetails:\n"},
      {nullptr, "Could not open 100% of it\nDetails:\n"},
  };
  for (const Case& c : cases) {
    qor::kernel::MessageBoxScript script;
    ZuErrorBox("Viewer", "Could not open 100% of it", c.details);
    const auto shown = script.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.shown);
    EXPECT_EQ(shown[0].caption, "Viewer");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  }
}

// A window that holds the mouse, as a drag does, and notes the cancel-mode message.
int g_cancelModes = 0;
LRESULT CALLBACK DragWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CANCELMODE) {
    ++g_cancelModes;
    // The window gives up the mouse here itself, which is why GetCapture returns null after the
    // box.
    ReleaseCapture();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(ErrorBoxTest, EndsAMouseDragBeforeTheBoxShows) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DragWindowProc;
  wc.lpszClassName = "ErrorBoxTestDrag";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "ErrorBoxTestDrag", "drag", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetCapture(hwnd);
  ASSERT_EQ(GetCapture(), hwnd);
  // Cleared after the set-up, so the expected count of 1 covers the box alone.
  g_cancelModes = 0;

  qor::kernel::MessageBoxScript script;
  ZuErrorBox("Viewer", "Drag ended", "");
  EXPECT_EQ(g_cancelModes, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].owner, nullptr) << "no main window on this thread";
  DestroyWindow(hwnd);
}

}  // namespace
