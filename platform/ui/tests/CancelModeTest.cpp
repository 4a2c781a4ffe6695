// WM_CANCELMODE: the window holding the capture hears of a message box
// (also one a test script answers) and of its own disabling, and the
// default handling lets the capture go.
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

thread_local std::vector<UINT>* t_seen = nullptr;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (t_seen && (msg == WM_CANCELMODE || msg == WM_CAPTURECHANGED)) t_seen->push_back(msg);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Takes WM_CANCELMODE without the default handling.
LRESULT CALLBACK SwallowingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CANCELMODE) {
    if (t_seen) t_seen->push_back(msg);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* pszClass, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = pszClass;
  RegisterClass(&wc);
  return CreateWindowEx(0, pszClass, "capture", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr, nullptr,
                        nullptr);
}

class CancelModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_seen = &seen;
    hwnd = MakeWindow("CancelModeRecorder", RecordingProc);
    ASSERT_NE(nullptr, hwnd);
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    t_seen = nullptr;
  }
  HWND hwnd = nullptr;
  std::vector<UINT> seen;
};

TEST_F(CancelModeTest, AScriptedMessageBoxCancelsTheCapture) {
  SetCapture(hwnd);
  qor::kernel::MessageBoxScript script;
  EXPECT_EQ(IDOK, MessageBox(nullptr, "text", "caption", MB_OK));
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ((std::vector<UINT>{WM_CANCELMODE, WM_CAPTURECHANGED}), seen);
  // Without a capture a box sends nothing.
  seen.clear();
  MessageBox(nullptr, "again", "caption", MB_OK);
  EXPECT_TRUE(seen.empty());
}

TEST_F(CancelModeTest, DisablingTheCapturingWindowCancelsItsMode) {
  SetCapture(hwnd);
  EnableWindow(hwnd, FALSE);
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ((std::vector<UINT>{WM_CANCELMODE, WM_CAPTURECHANGED}), seen);
  // Another window disabled leaves a capture alone.
  HWND other = MakeWindow("CancelModeOther", RecordingProc);
  EnableWindow(hwnd, TRUE);
  SetCapture(hwnd);
  seen.clear();
  EnableWindow(other, FALSE);
  EXPECT_EQ(hwnd, GetCapture());
  EXPECT_TRUE(seen.empty());
  DestroyWindow(other);
  ReleaseCapture();
}

TEST_F(CancelModeTest, AWindowThatTakesTheMessageItselfIsStillDisabledWithoutCapture) {
  HWND swallower = MakeWindow("CancelModeSwallower", SwallowingProc);
  SetCapture(swallower);
  {
    qor::kernel::MessageBoxScript script;
    MessageBox(nullptr, "text", "caption", MB_OK);
  }
  EXPECT_EQ(swallower, GetCapture());  // its own handling kept it
  EnableWindow(swallower, FALSE);
  EXPECT_EQ(nullptr, GetCapture());
  DestroyWindow(swallower);
}

}  // namespace
