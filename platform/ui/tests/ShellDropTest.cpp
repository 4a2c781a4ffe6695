// Files dropped from the shell: only on a window that accepts files, read
// back by count, length and (cut) name, at the drop point.
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/ShellDrop.h"

#include <gtest/gtest.h>

#include <string>

namespace {
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}
}  // namespace

namespace {
// A window that reads back the files dropped on it.
struct Receiver {
  static LRESULT CALLBACK Proc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
    if (nMessage != WM_DROPFILES) return DefWindowProc(hWnd, nMessage, wParam, lParam);
    auto hDrop = reinterpret_cast<HDROP>(wParam);
    ms_nCount = DragQueryFile(hDrop, 0xFFFFFFFF, nullptr, 0);
    ms_nLength = DragQueryFile(hDrop, 1, nullptr, 0);
    char szShort[4];
    ms_nCopied = DragQueryFile(hDrop, 1, szShort, sizeof szShort);
    ms_strShort = szShort;
    ms_nPastEnd = DragQueryFile(hDrop, 2, nullptr, 0);
    DragQueryPoint(hDrop, &ms_point);
    DragFinish(hDrop);
    return 0;
  }
  static inline UINT ms_nCount = 0, ms_nLength = 0, ms_nCopied = 0, ms_nPastEnd = 99;
  static inline std::string ms_strShort;
  static inline POINT ms_point{};
};
}  // namespace

TEST(ShellDropTest, QueryFileCountsLengthsAndCutsNames) {
  // A window that accepts files gets the drop; the names are read back.
  WNDCLASS wc{};
  wc.lpfnWndProc = Receiver::Proc;
  wc.lpszClassName = "ShellDropReceiver";
  RegisterClass(&wc);
  HWND hWnd = CreateWindowEx(0, "ShellDropReceiver", "", WS_POPUP | WS_VISIBLE, 1000, 500, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  // Not accepting files yet: nothing is dropped.
  EXPECT_EQ(qor::ui::InjectFileDrop(POINT{1010, 520}, {"a"}), nullptr);
  DragAcceptFiles(hWnd, TRUE);
  EXPECT_EQ(qor::ui::InjectFileDrop(POINT{1010, 520}, {"a", "second"}), hWnd);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 1010);
  EXPECT_EQ(cursor.y, 520);
  Pump();
  EXPECT_EQ(Receiver::ms_nCount, 2u);
  EXPECT_EQ(Receiver::ms_nLength, 6u);
  EXPECT_EQ(Receiver::ms_nCopied, 3u);
  EXPECT_EQ(Receiver::ms_strShort, "sec");
  EXPECT_EQ(Receiver::ms_nPastEnd, 0u);
  EXPECT_EQ(Receiver::ms_point.x, 10);
  EXPECT_EQ(Receiver::ms_point.y, 20);
  DragAcceptFiles(hWnd, FALSE);
  EXPECT_EQ(qor::ui::InjectFileDrop(POINT{1010, 520}, {"a"}), nullptr);
  DestroyWindow(hWnd);
}
