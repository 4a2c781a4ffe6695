// The watch on the caller: when the caller's process is killed, the
// dialog's own thread saves and the process ends with 0.
#include "CallerWatch.h"
#include "InboxTestSupport.h"

#include "kernel/Thread.h"

#include <atomic>

namespace {

// Atomic because the save and the process end may be recorded on different threads.
std::atomic<int> g_saves{0};
std::atomic<DWORD> g_saveThread{0};
// -1 stands for "not ended yet", which keeps it apart from the expected end code 0.
std::atomic<int> g_endCode{-1};

// Stands in for the main dialog: counts the save requests and notes which thread handled them.
LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INBOX_SAVESETTINGS) {
    ++g_saves;
    g_saveThread = GetCurrentThreadId();
    return 1;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeDialog() {
  WNDCLASS wc{};
  wc.lpfnWndProc = DialogProc;
  wc.lpszClassName = "InboxWatchTestDialog";
  RegisterClass(&wc);
  return CreateWindowEx(0, wc.lpszClassName, "InBox", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                        nullptr);
}

TEST(CallerWatch, AKilledCallerMakesTheDialogThreadSaveAndEndsTheProcessWithZero) {
  // Set before the watch starts; otherwise the end of the caller would end the test program
  // itself.
  qor::inbox::SetProcessEnd([](UINT code) { g_endCode = int(code); });
  HWND dialog = MakeDialog();
  ASSERT_NE(dialog, nullptr);
  qor::test::StandInViewer caller((qor::test::InboxScratch() / "watch.log").string());
  ASSERT_TRUE(qor::inbox::StartCallerWatch(caller.Pid(), dialog));
  EXPECT_EQ(qor::inbox::WatchedCallerID(), caller.Pid());
  EXPECT_TRUE(qor::inbox::CallerProcessRuns(caller.Pid()));

  caller.Kill();
  EXPECT_FALSE(qor::inbox::CallerProcessRuns(caller.Pid()));
  MSG msg;
  // The window belongs to this thread, so a message from another thread reaches DialogProc only
  // while this thread fetches messages. Waiting without this loop would never see the save.
  EXPECT_TRUE(qor::test::WaitFor([&] {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    return g_endCode != -1;
  }));
  EXPECT_EQ(g_endCode, 0);
  // Exactly one save: a repeated request would fail here.
  EXPECT_EQ(g_saves, 1);
  EXPECT_EQ(g_saveThread, GetCurrentThreadId()) << "the dialog's thread saved";
  DestroyWindow(dialog);
  // Watchers of later tests must not end the test program either.
  qor::inbox::SetProcessEnd([](UINT) {});
}

TEST(CallerWatch, NoWatcherWithoutCallerOrWindow) {
  // Id 0 is refused with a null and a non-null handle alike. The handle 1 is just a non-null
  // value, not a window made here.
  EXPECT_FALSE(qor::inbox::StartCallerWatch(0, nullptr));
  EXPECT_FALSE(qor::inbox::StartCallerWatch(0, reinterpret_cast<HWND>(1)));
  EXPECT_FALSE(qor::inbox::CallerProcessRuns(0));
}

}  // namespace
