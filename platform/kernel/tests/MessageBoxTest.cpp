/*
 * Checks who answers a message box when no user is there. A live MessageBoxScript comes first,
 * then a presenter set by the program, and last the console with the default button. The script
 * also records boxes and beeps, so a test can inspect what was shown.
 */
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using qor::kernel::MessageBoxDefaultAnswer;
using qor::kernel::MessageBoxRequest;
using qor::kernel::MessageBoxScript;

namespace {

TEST(MessageBoxSeam, DefaultButtonComesFromTheButtonSet) {
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONERROR | MB_DEFBUTTON2 | MB_SYSTEMMODAL, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
  };
  // The type mixes button set, default position, icon and modality bits, so the answer must depend
  // on the first two alone.
  for (const Case& c : cases) EXPECT_EQ(MessageBoxDefaultAnswer(c.type), c.answer) << std::hex << c.type;
}

TEST(MessageBoxSeam, ScriptAnswersBoxesOfAnyThreadAndRecordsThem) {
  MessageBoxScript script;
  // One answer for two boxes: the first takes it, the second finds the queue empty.
  script.Answer(IDRETRY);
  int first = 0, second = 0;
  std::thread worker([&] {
    first = MessageBox(nullptr, "Unhandled exception.", "Crash", MB_RETRYCANCEL | MB_ICONERROR | MB_DEFBUTTON2);
    second = MessageBox(nullptr, "Potential deadlock", nullptr, MB_OKCANCEL | MB_DEFBUTTON2);
  });
  ASSERT_TRUE(script.WaitForShown(2, std::chrono::seconds(60)));
  // first and second are plain variables written by the worker, so they may be read only after the
  // join.
  worker.join();
  EXPECT_EQ(first, IDRETRY);
  EXPECT_EQ(second, IDCANCEL);  // queue empty: the default button
  const auto shown = script.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Crash");
  EXPECT_EQ(shown[0].text, "Unhandled exception.");
  EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONERROR | MB_DEFBUTTON2));
  // The box was shown with a null caption, which is recorded as "Error".
  EXPECT_EQ(shown[1].caption, "Error");
  MessageBeep(MB_ICONEXCLAMATION);
  EXPECT_EQ(script.Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
}

TEST(MessageBoxSeam, PresenterServesBoxesWhenNoScriptRuns) {
  MessageBoxRequest seen;
  auto previous = qor::kernel::SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
    seen = request;
    return IDNO;
  });
  HWND owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(MessageBox(owner, "Save?", "Viewer", MB_YESNO), IDNO);
  EXPECT_EQ(seen.owner, owner);
  EXPECT_EQ(seen.text, "Save?");
  {
    MessageBoxScript script;  // a script takes precedence over the presenter
    // IDYES is the default button, while the presenter would have said IDNO, so the answer shows
    // who gave it.
    EXPECT_EQ(MessageBox(owner, "Save?", "Viewer", MB_YESNO), IDYES);
  }
  // The presenter captures the local variable seen, so it must not stay set after this test.
  qor::kernel::SetMessageBoxPresenter(previous);
  // Without either, the console answers with the default button.
  EXPECT_EQ(MessageBox(nullptr, "console", "Test", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
}

}  // namespace
