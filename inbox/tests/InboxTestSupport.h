// What the inbox's tests share: a private bus, settings store and
// configuration folder for the test program, the small sample disc, and the
// stand-in viewer with its log.
#pragma once

#include "desktop/Desktop.h"
#include "desktop/tests/BusFixture.h"

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qor::test {

// The private folders are set before anything of the bus runs (a window made
// first would start it in the user's real runtime folder).
inline const bool kInboxBusFolderSet = (BusTempFolder(), true);

inline std::filesystem::path InboxScratch() {
  const auto folder = std::filesystem::path(BusTempFolder()) / "scratch";
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The small sample disc (four studies), written once per test program.
inline std::filesystem::path SampleDisc() {
  static const std::filesystem::path disc = [] {
    const auto folder = InboxScratch() / "disc";
    const std::string command =
        std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output '" + folder.string() + "' --size small --force >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return folder;
  }();
  return disc;
}

// The stand-in viewer, ended when the object goes.
class StandInViewer {
 public:
  explicit StandInViewer(const std::string& log, bool withAutomation = false) : m_log(log) {
    BusTempFolder();
    qor::desktop::Start();
    std::filesystem::remove(m_log);
    setenv("QOR_STANDIN_LOG", m_log.c_str(), 1);
    std::vector<std::string> argv{std::string(QOR_BIN_DIR) + "/InboxViewerStandIn"};
    if (withAutomation) argv.push_back("/Com");
    m_process = qor::kernel::StartProcess(argv, nullptr, &m_pid);
    WaitFor([&] { return Ready() && (m_window = FindOwnWindow()) != nullptr; });
  }
  ~StandInViewer() { Kill(); }
  StandInViewer(const StandInViewer&) = delete;
  StandInViewer& operator=(const StandInViewer&) = delete;

  void Kill() {
    if (!m_process) return;
    TerminateProcess(m_process, 9);
    WaitForSingleObject(m_process, INFINITE);
    CloseHandle(m_process);
    m_process = nullptr;
  }
  DWORD Pid() const { return m_pid; }
  HWND Window() const { return m_window; }
  // The logged lines, without start, ready and the test's own markers.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& line : RawLines())
      if (line.rfind("start ", 0) != 0 && line != "ready" && line != kMarker) lines.push_back(line);
    return lines;
  }
  // Posts a marker open request and waits until it is logged: whatever this
  // process posted or sent before has arrived by then.
  std::vector<std::string> LinesAfterMarker() const {
    const auto markers = [&] {
      const auto raw = RawLines();
      return std::count(raw.begin(), raw.end(), std::string(kMarker));
    };
    const auto before = markers();
    PostMessage(m_window, 0x0400 + 106, 424242, 0);
    WaitFor([&] { return markers() > before; });
    return Lines();
  }

 private:
  static constexpr const char* kMarker = "open 424242 0";
  std::vector<std::string> RawLines() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  HWND FindOwnWindow() const {
    std::pair<DWORD, HWND> search{m_pid, nullptr};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<std::pair<DWORD, HWND>*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(h, &owner);
          if (owner != s->first) return TRUE;
          s->second = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
  }
  bool Ready() const {
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);)
      if (line == "ready") return true;
    return false;
  }

  std::string m_log;
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
  HWND m_window = nullptr;
};

}  // namespace qor::test
