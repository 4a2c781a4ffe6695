#include "ui/Clipboard.h"

#include "gdi/Gdi.h"
#include "kernel/Errors.h"
#include "kernel/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

HGLOBAL Text(const char* text) {
  const size_t n = std::strlen(text) + 1;
  HGLOBAL h = GlobalAlloc(GHND, n);
  std::memcpy(GlobalLock(h), text, n);
  GlobalUnlock(h);
  return h;
}

HWND Plain() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "ClipboardTestWindow";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowEx(0, "ClipboardTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Every test starts from an empty, closed clipboard and leaves it so.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override {
    CloseClipboard();
    Clear();
  }
  static void Clear() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
};

TEST_F(ClipboardTest, OneWindowHoldsItAtATime) {
  HWND a = Plain(), b = Plain();
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_TRUE(OpenClipboard(a));  // its holder may open it again
  EXPECT_FALSE(OpenClipboard(b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  BOOL elsewhere = TRUE, closedElsewhere = TRUE;
  std::thread([&] {
    elsewhere = OpenClipboard(nullptr);
    closedElsewhere = CloseClipboard();
  }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(closedElsewhere);  // only the thread that opened it closes it
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_TRUE(OpenClipboard(b));
  EXPECT_TRUE(CloseClipboard());
  DestroyWindow(a);
  DestroyWindow(b);
  EXPECT_FALSE(OpenClipboard(a));  // a window that is gone
}

TEST_F(ClipboardTest, TakesOwnershipAndFreesWhatItHeld) {
  HGLOBAL first = Text("first"), second = Text("second");
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, first), first);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), bitmap);
  // A second text replaces the first, which the clipboard frees.
  EXPECT_EQ(SetClipboardData(CF_TEXT, second), second);
  EXPECT_EQ(GlobalSize(first), 0u);
  EXPECT_TRUE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // only while open
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE text = GetClipboardData(CF_TEXT);
  ASSERT_EQ(text, second);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "second");
  GlobalUnlock(text);
  EXPECT_EQ(GetClipboardData(CF_BITMAP), bitmap);
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GlobalSize(second), 0u);
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, RefusedDataStaysTheCallers) {
  HGLOBAL text = Text("mine");
  HGLOBAL freed = Text("gone");
  GlobalFree(freed);
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  // Not open: nothing is taken.
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  ASSERT_TRUE(OpenClipboard(nullptr));
  const struct {
    UINT format;
    HANDLE data;
  } refused[] = {
      {CF_BITMAP, text},   // a global block where a bitmap belongs
      {CF_DIB, bitmap},    // and the other way round
      {CF_TEXT, freed},    // a freed block
      {CF_TEXT, nullptr},  // no data
      {0, text},           // no format
  };
  for (const auto& r : refused) {
    EXPECT_EQ(SetClipboardData(r.format, r.data), nullptr) << r.format;
    EXPECT_FALSE(IsClipboardFormatAvailable(r.format)) << r.format;
  }
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalSize(text), 5u);
  EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
  GlobalFree(text);
  DeleteObject(bitmap);
}

TEST_F(ClipboardTest, RegisteredFormatsAreKnownByName) {
  const UINT a = RegisterClipboardFormat("Qor Test Format");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("qor test FORMAT"), a);
  const UINT b = RegisterClipboardFormat("Qor Other Format");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  EXPECT_EQ(RegisterClipboardFormat(nullptr), 0u);
  // A registered format carries global memory like any other.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL data = Text("x");
  EXPECT_EQ(SetClipboardData(a, data), data);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(a));
}

}  // namespace
