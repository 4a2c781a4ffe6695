#include "ui/Controls.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/MessageBoxWindow.h"

#include "kernel/Clock.h"
#include "kernel/MessageBox.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shows a box on a thread of its own and waits for its window.
class BoxOnThread {
 public:
  BoxOnThread(std::string caption, UINT type, HWND owner = nullptr) : m_caption(std::move(caption)) {
    m_thread = std::thread(
        [this, type, owner] { m_answer = MessageBox(owner, "Save the changes?", m_caption.c_str(), type); });
    // The box is shown once its thread has laid it out (its window exists
    // before its buttons do); poll with a generous limit.
    for (int i = 0; i < 6000 && !(m_hwnd && IsWindowVisible(m_hwnd)); ++i) {
      m_hwnd = FindWindow(qor::ui::kMessageBoxClass, m_caption.c_str());
      if (!(m_hwnd && IsWindowVisible(m_hwnd))) Sleep(10);
    }
  }
  ~BoxOnThread() {
    if (m_thread.joinable()) {
      if (IsWindow(m_hwnd)) PostMessage(m_hwnd, WM_CLOSE, 0, 0);
      m_thread.join();
    }
  }
  HWND Window() const { return m_hwnd; }
  int Answer() {
    m_thread.join();
    return m_answer;
  }
  // Button texts in their order and the focused one's text.
  std::vector<std::string> Buttons() const {
    std::vector<std::string> texts;
    for (HWND h = GetWindow(m_hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
      char cls[32], text[64];
      GetClassName(h, cls, sizeof cls);
      GetWindowText(h, text, sizeof text);
      if (std::string(cls) == "Button") texts.push_back(text);  // siblings run in creation order
    }
    return texts;
  }
  HWND Button(int answer) const { return GetDlgItem(m_hwnd, answer); }

 private:
  std::string m_caption;
  std::thread m_thread;
  std::atomic<int> m_answer{0};
  HWND m_hwnd = nullptr;
};

POINT CentreOf(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(MessageBoxWindowTest, ButtonSetsAndTheirDefaults) {
  struct Case {
    UINT type;
    std::vector<std::string> buttons;
    int focused;
  };
  const Case cases[] = {
      {MB_OK, {"OK"}, IDOK},
      {MB_OKCANCEL, {"OK", "Cancel"}, IDOK},
      {MB_YESNO | MB_DEFBUTTON2, {"&Yes", "&No"}, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {"&Yes", "&No", "Cancel"}, IDCANCEL},
      {MB_RETRYCANCEL, {"&Retry", "Cancel"}, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"&Abort", "&Retry", "&Ignore"}, IDRETRY},
  };
  for (const Case& c : cases) {
    BoxOnThread box("Buttons " + std::to_string(c.type), c.type | MB_ICONQUESTION);
    ASSERT_NE(box.Window(), nullptr);
    EXPECT_EQ(box.Buttons(), c.buttons) << c.type;
    // Enter presses the focused (default) button.
    for (int i = 0; i < 6000 && GetFocus() != box.Button(c.focused); ++i) Sleep(10);
    EXPECT_EQ(GetFocus(), box.Button(c.focused)) << c.type;
    qor::ui::InjectKey(VK_RETURN, true);
    qor::ui::InjectKey(VK_RETURN, false);
    EXPECT_EQ(box.Answer(), c.focused) << c.type;
  }
}

TEST(MessageBoxWindowTest, ClickEscapeAndTheDisabledOwner) {
  // The owner lives on this thread; sends to it from the box's thread are
  // served while this thread waits in the message loop below.
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "MessageBoxTestOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindowEx(0, "MessageBoxTestOwner", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  auto pumpUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      Sleep(10);
    }
    return done();
  };
  {
    std::atomic<int> answer{0};
    std::thread t([&] { answer = MessageBox(owner, "Delete?", "Click", MB_YESNO | MB_ICONEXCLAMATION); });
    HWND hwnd = nullptr;
    ASSERT_TRUE(
        pumpUntil([&] { return (hwnd = FindWindow(qor::ui::kMessageBoxClass, "Click")) && IsWindowVisible(hwnd); }));
    EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner is disabled while the box is up";
    RECT box, own;
    GetWindowRect(hwnd, &box);
    GetWindowRect(owner, &own);
    EXPECT_EQ((box.left + box.right) / 2, (own.left + own.right) / 2) << "centred on the owner";
    // A click on "No".
    POINT no = CentreOf(GetDlgItem(hwnd, IDNO));
    qor::ui::InjectMouseButton(no, qor::ui::MouseButton::Left, true);
    qor::ui::InjectMouseButton(no, qor::ui::MouseButton::Left, false);
    ASSERT_TRUE(pumpUntil([&] { return answer != 0; }));
    t.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(hwnd));
  }
  {
    // Escape gives Cancel when there is one.
    std::atomic<int> answer{0};
    std::thread t([&] { answer = MessageBox(owner, "Go on?", "Escape", MB_YESNOCANCEL); });
    HWND hwnd = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      return (hwnd = FindWindow(qor::ui::kMessageBoxClass, "Escape")) && GetFocus() && IsChild(hwnd, GetFocus());
    }));
    qor::ui::InjectKey(VK_ESCAPE, true);
    qor::ui::InjectKey(VK_ESCAPE, false);
    ASSERT_TRUE(pumpUntil([&] { return answer != 0; }));
    t.join();
    EXPECT_EQ(answer, IDCANCEL);
  }
  DestroyWindow(owner);
}

TEST(MessageBoxWindowTest, AScriptedAnswerWinsWithoutAWindow) {
  qor::kernel::MessageBoxScript script;
  script.Answer(IDRETRY);
  EXPECT_EQ(MessageBox(nullptr, "Disc not ready", "Scripted", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(FindWindow(qor::ui::kMessageBoxClass, "Scripted"), nullptr);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "Disc not ready");
}

TEST(MessageBoxWindowTest, ABoxHandedToAnotherThreadShowsWhenItTakesMessages) {
  qor::kernel::MessageBoxScript script;
  MSG msg;
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists
  const DWORD tid = GetCurrentThreadId();
  std::atomic<BOOL> posted{FALSE};
  // The sender does not wait: it returns while this thread takes no messages.
  std::thread sender([&] { posted = PostThreadMessageBox(tid, "Could not save", "Worker", MB_OKCANCEL); });
  sender.join();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(script.Shown().empty());
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "Could not save");
  EXPECT_EQ(script.Shown()[0].caption, "Worker");
  EXPECT_EQ(script.Shown()[0].type, UINT(MB_OKCANCEL));
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(script.Shown().size(), 1u);  // shown once

  // A thread that has ended takes no box.
  DWORD ended = 0;
  std::thread([&] {
    ended = GetCurrentThreadId();
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }).join();
  EXPECT_FALSE(PostThreadMessageBox(ended, "Lost", "Worker", MB_OK));
  EXPECT_FALSE(PostThreadMessageBox(0xFFFFFF, "Nobody", "Worker", MB_OK));
}

TEST(BuiltInControlTest, AFullerClassOfTheSameNameReplacesTheBuiltInOne) {
  // A parent class of the test's own, so the test does not depend on another
  // test having shown a box in this process first.
  WNDCLASS parentClass{};
  parentClass.lpfnWndProc = DefWindowProc;
  parentClass.lpszClassName = "BuiltInControlTestParent";
  RegisterClass(&parentClass);
  HWND parent =
      CreateWindowEx(0, "BuiltInControlTestParent", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND before = CreateWindowEx(0, "Static", "a", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(before, nullptr);
  const auto builtInProc = GetWindowLongPtr(before, GWLP_WNDPROC);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "STATIC";
  ASSERT_NE(RegisterClass(&wc), 0) << "the built-in class gives way";
  EXPECT_EQ(RegisterClass(&wc), 0) << "a registered class does not";
  HWND after = CreateWindowEx(0, "Static", "b", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindowLongPtr(after, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&DefWindowProc));
  EXPECT_EQ(GetWindowLongPtr(before, GWLP_WNDPROC), builtInProc) << "a window keeps the class it was made of";
  DestroyWindow(parent);
  // Without the replacement the built-in class comes back on the next use.
  EXPECT_TRUE(UnregisterClass("Static", nullptr));
  HWND again = CreateWindowEx(0, "Static", "c", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindowLongPtr(again, GWLP_WNDPROC), builtInProc);
  DestroyWindow(again);
}
