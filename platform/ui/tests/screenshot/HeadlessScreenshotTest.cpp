// The desktop written to a file while windows come, change and go. A program
// of its own: the writer follows the process's top-level windows and the
// environment it was started with.
#include "ui/Headless.h"
#include "ui/Message.h"
#include "ui/Paint.h"

#include "display/Backend.h"
#include "gdi/Gdi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

// Fontconfig keeps its parsed configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

template <typename F>
bool WaitFor(F check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class HeadlessScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
    char pattern[] = "/tmp/qor-screenshot-XXXXXX";
    m_folder = mkdtemp(pattern);
    m_file = m_folder + "/shot.png";
    setenv("QOR_HEADLESS_SCREENSHOT", m_file.c_str(), 1);
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = "ScreenshotTestWindow";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
  }
  void TearDown() override {
    unsetenv("QOR_HEADLESS_SCREENSHOT");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  static HWND Make(int x) {
    return CreateWindowEx(0, "ScreenshotTestWindow", "", WS_POPUP | WS_VISIBLE, x, 10, 100, 100, nullptr, nullptr,
                          nullptr, nullptr);
  }
  static void Fill(HWND hwnd, uint32_t rgb) {
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    RECT r{0, 0, 100, 100};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
  }
  // The file's pixel at a desktop point, or 1 when it cannot be read.
  uint32_t FilePixel(int x, int y) const {
    qor::display::Image image;
    if (!qor::display::ReadPng(m_file, image) || x >= image.width || y >= image.height) return 1;
    return image.At(x, y);
  }
  static unsigned Writes() { return qor::ui::GetHeadlessScreenshotCounts().writes; }
  // Waits for the writer to make n more passes.
  static bool PassesGo(unsigned n) {
    const unsigned from = qor::ui::GetHeadlessScreenshotCounts().composes;
    return WaitFor([&] { return qor::ui::GetHeadlessScreenshotCounts().composes >= from + n; });
  }

  std::string m_folder;
  std::string m_file;
};

TEST_F(HeadlessScreenshot, ChangesAreWrittenAndAnUnchangedOrEmptyDesktopIsNot) {
  qor::ui::SetHeadlessScreenshotInterval(5);
  HWND hwnd = Make(10);
  ASSERT_NE(hwnd, nullptr);
  Fill(hwnd, kRed);
  ASSERT_TRUE(WaitFor([&] { return FilePixel(60, 60) == kRed; }));
  EXPECT_EQ(FilePixel(200, 200), 0x008080u);  // the desktop around it

  const unsigned written = Writes();
  ASSERT_TRUE(PassesGo(3));
  EXPECT_EQ(Writes(), written);  // nothing changed, nothing written

  Fill(hwnd, kBlue);
  ASSERT_TRUE(WaitFor([&] { return FilePixel(60, 60) == kBlue; }));

  // Hidden, the desktop shows no window: the last picture stays.
  ShowWindow(hwnd, SW_HIDE);
  const unsigned beforeHide = Writes();
  ASSERT_TRUE(PassesGo(3));
  EXPECT_EQ(Writes(), beforeHide);
  EXPECT_EQ(FilePixel(60, 60), kBlue);
  DestroyWindow(hwnd);
  EXPECT_EQ(std::filesystem::directory_iterator(m_folder)->path(), m_file);  // no temporary file left
}

TEST_F(HeadlessScreenshot, ChangesWithinAnIntervalAreWrittenOnceAsTheLastWindowGoes) {
  qor::ui::SetHeadlessScreenshotInterval(3600 * 1000);  // no pass of its own in this test
  const unsigned written = Writes();
  HWND first = Make(10), second = Make(200);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (uint32_t rgb : {kRed, kGreen, kBlue}) {
    Fill(first, rgb);
    Fill(second, rgb);
  }
  DestroyWindow(first);  // another window still shows
  EXPECT_EQ(Writes(), written);
  EXPECT_FALSE(std::filesystem::exists(m_file));

  Fill(second, kGreen);
  DestroyWindow(second);  // the last one: its final picture is written at once
  EXPECT_EQ(Writes(), written + 1);
  EXPECT_EQ(FilePixel(250, 60), kGreen);
  EXPECT_EQ(FilePixel(60, 60), 0x008080u);

  // A new window starts the writer again.
  qor::ui::SetHeadlessScreenshotInterval(5);
  HWND third = Make(10);
  Fill(third, kRed);
  EXPECT_TRUE(WaitFor([&] { return FilePixel(60, 60) == kRed; }));
  DestroyWindow(third);
}

}  // namespace
