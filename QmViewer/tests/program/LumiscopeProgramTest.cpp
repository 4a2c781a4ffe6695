// The built viewer program in child processes on the headless display, with
// a private bus, runtime and settings folders and its screenshot in a
// temporary folder: found over the bus by its window contract, asked and
// closed as the launchers do.
#include "desktop/tests/BusFixture.h"
#include "display/Backend.h"

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kCaption = "Kavo Tarsel - Advanced Viewer";
constexpr UINT kOpenStudy = WM_USER + 106;
constexpr UINT kIsStudyLoading = WM_USER + 32;
constexpr UINT kSetStatusText = WM_USER + 34;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of a viewer program with its own temporary and screenshot files.
class ViewerRun {
 public:
  ViewerRun(const std::string& program, const std::string& folder) : m_folder(folder) {
    const std::string bus = qor::test::BusTempFolder();
    std::filesystem::create_directories(folder + "/tmp");
    ::chmod((folder + "/tmp").c_str(), 0700);
    setenv("TMPDIR", (folder + "/tmp").c_str(), 1);
    setenv("QOR_DISPLAY", "headless", 1);
    setenv("QOR_HEADLESS_SCREENSHOT", Screenshot().c_str(), 1);
    m_process = qor::kernel::StartProcess({program, "/Tarsel"}, folder.c_str(), &m_pid);
    unsetenv("QOR_HEADLESS_SCREENSHOT");
    unsetenv("TMPDIR");
  }
  ~ViewerRun() {
    if (!m_process) return;
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
      TerminateProcess(m_process, 9);
      WaitForSingleObject(m_process, INFINITE);
    }
    CloseHandle(m_process);
  }
  ViewerRun(const ViewerRun&) = delete;
  ViewerRun& operator=(const ViewerRun&) = delete;

  std::string Screenshot() const { return m_folder + "/screenshot.png"; }
  DWORD Pid() const { return m_pid; }
  HANDLE Process() const { return m_process; }
  // The exit code once the process ended within 30 s, else -1000.
  int WaitForExit() const {
    if (WaitForSingleObject(m_process, 30000) != WAIT_OBJECT_0) return -1000;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return int(code);
  }
  // The run's log in the bus's runtime folder.
  static std::string Log() { return qor::test::BusTempFolder() + "/qor/QOR_LOG/Polyscope.log"; }

 private:
  std::string m_folder;
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
};

std::string ScratchFolder(const char* name) {
  const std::string folder = qor::test::BusTempFolder() + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

TEST(LumiscopeProgram, FoundOverTheBusAnsweredAndClosed) {
  ViewerRun run(std::string(QOR_BIN_DIR) + "/Lumiscope", ScratchFolder("run"));
  ASSERT_NE(run.Process(), nullptr);
  HWND viewer = nullptr;
  ASSERT_TRUE(qor::test::WaitFor([&] { return (viewer = FindWindow(nullptr, kCaption)) != nullptr; }));
  char className[128] = {};
  GetClassName(viewer, className, sizeof(className));
  EXPECT_EQ(std::string(className).rfind("VODOVUROZAZ:DISK:", 0), 0u) << className;
  EXPECT_EQ(qor::test::FindByClassPart("VODOVUROZAZ:DISK"), viewer);

  // Another process may ask whether a study loads and open one; no other
  // private message crosses.
  EXPECT_EQ(SendMessage(viewer, kIsStudyLoading, 0, 0x1234), 0);
  EXPECT_EQ(SendMessage(viewer, kOpenStudy, 1001, 0), 0);
  EXPECT_EQ(SendMessage(viewer, kSetStatusText, 0, 0x1234), 0);

  // The desktop with the window was written.
  ASSERT_TRUE(qor::test::WaitFor([&] { return ReadAll(run.Screenshot()).rfind("\x89PNG", 0) == 0; }));

  ASSERT_TRUE(PostMessage(viewer, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.WaitForExit(), 0);

  // The start's and the exit's log lines, in order.
  const std::string log = ReadAll(ViewerRun::Log());
  size_t at = 0;
  for (const char* line :
       {"Start application", "Init loader objects", "Attach image loader", "Init global objects",
        "Load default config", "Init config objects", "Init user objects and login", "Load user config",
        "Start kernel process", "Create main app window", "Exiting Application"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << "\n" << log;
    at = found;
  }
}

namespace {

// Distinct greys among the pixels of the square of half side nHalf around
// the picture's centre; 0 when the picture cannot be read.
int GreysAroundTheCentre(const std::string& path, int nHalf) {
  qor::display::Image image;
  if (!qor::display::ReadPng(path, image)) return 0;
  std::set<uint32_t> greys;
  const int cx = image.width / 2, cy = image.height / 2;
  for (int y = std::max(0, cy - nHalf); y < std::min(image.height, cy + nHalf); ++y)
    for (int x = std::max(0, cx - nHalf); x < std::min(image.width, cx + nHalf); ++x) {
      const uint32_t p = image.At(x, y) & 0xFFFFFF;
      const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r == g && g == b) greys.insert(r);
    }
  return int(greys.size());
}

// Polls the screenshot ten times a second until check() holds (60 s at
// most: the whole load of a study in the sanitizer build on a busy machine).
template <typename F>
bool WaitForScreen(F check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace

// The viewer as the disc starts it: from the Viewer folder of the small
// sample disc, the CT study asked for over the bus; its first slice, at its
// files' window, fills the first cell of the screen.
TEST(LumiscopeProgram, OpensTheDiscsCTStudyAndShowsItsFirstSlice) {
  const std::string folder = ScratchFolder("disc");
  const std::string make = std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output " + folder +
                           "/disc --size small --force --programs " + QOR_BIN_DIR + " > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string viewerFolder = folder + "/disc/Viewer";
  ViewerRun run(viewerFolder + "/Lumiscope", viewerFolder);
  ASSERT_NE(run.Process(), nullptr);
  HWND viewer = nullptr;
  ASSERT_TRUE(qor::test::WaitFor([&] { return (viewer = FindWindow(nullptr, kCaption)) != nullptr; }));
  // The empty viewer: one colour where the study will show.
  ASSERT_TRUE(qor::test::WaitFor([&] { return ReadAll(run.Screenshot()).rfind("\x89PNG", 0) == 0; }));
  EXPECT_LE(GreysAroundTheCentre(run.Screenshot(), 150), 2);

  EXPECT_EQ(SendMessage(viewer, kOpenStudy, 1001, 0), 0);
  // A CT slice at a soft-tissue window: air, fat, soft tissue, bone and
  // noise give many greys (the text overlays lie outside the square).
  int nGreys = 0;
  EXPECT_TRUE(WaitForScreen([&] { return (nGreys = GreysAroundTheCentre(run.Screenshot(), 150)) >= 32; }))
      << nGreys << " greys";
  EXPECT_TRUE(WaitForScreen([&] { return SendMessage(viewer, kIsStudyLoading, 0, 0) == 0; }));

  ASSERT_TRUE(PostMessage(viewer, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.WaitForExit(), 0);
}
