// What the launch tests share: a private desktop bus, the stand-in programs'
// log, and the ending of every stand-in a test started.
#pragma once

#include "StandInProtocol.h"
#include "desktop/tests/BusFixture.h"

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qor::test {

inline std::string LaunchTestDir() { return QOR_LAUNCH_TEST_DIR; }

// One folder per test program under the bus's temporary folder.
inline std::filesystem::path LaunchScratch() { return std::filesystem::path(BusTempFolder()) / "scratch"; }

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BusTempFolder();
    std::filesystem::create_directories(LaunchScratch());
    m_log = (LaunchScratch() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                ".log"))
                .string();
    std::filesystem::remove(m_log);
    setenv("QOR_STANDIN_LOG", m_log.c_str(), 1);
    unsetenv("QOR_STANDIN_EXIT");
    unsetenv("QOR_STANDIN_CAPTION");
  }

  void TearDown() override {
    // Ends every stand-in that recorded its start, and waits for it.
    for (DWORD pid : StartedPids()) {
      if (HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
      }
    }
    unsetenv("QOR_STANDIN_LOG");
  }

  // The log's lines, in order.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The lines that begin with the word.
  std::vector<std::string> Lines(const std::string& word) const {
    std::vector<std::string> found;
    for (const auto& line : LogLines())
      if (line.rfind(word + " ", 0) == 0 || line == word) found.push_back(line);
    return found;
  }
  std::vector<DWORD> StartedPids() const {
    std::vector<DWORD> pids;
    for (const auto& line : Lines("start")) pids.push_back(DWORD(std::strtoul(line.c_str() + 6, nullptr, 10)));
    return pids;
  }
  // The state bits a stand-in window reports (visible 1, topmost 2).
  static LRESULT State(HWND window) { return SendMessage(window, qor::standin::kStateQuery, 0, 0); }

  // Starts a stand-in directly, as if it had been running before; its window.
  HWND StartStandIn(const std::string& program, const std::string& caption) {
    DWORD pid = 0;
    HANDLE process = qor::kernel::StartProcess({LaunchTestDir() + "/" + program}, nullptr, &pid);
    if (!process) return nullptr;
    CloseHandle(process);
    HWND window = nullptr;
    WaitFor([&] { return (window = FindWindow(nullptr, caption.c_str())) != nullptr; });
    return window;
  }

  // A disc folder under the scratch folder: pages/ and Viewer/ with the
  // viewer stand-in linked in as "Lumiscope" (unless withViewer is false).
  static std::filesystem::path MakeDisc(const std::string& name, bool withViewer = true) {
    const auto disc = LaunchScratch() / name;
    std::filesystem::remove_all(disc);
    std::filesystem::create_directories(disc / "pages");
    std::filesystem::create_directories(disc / "Viewer");
    if (withViewer) std::filesystem::create_symlink(LaunchTestDir() + "/ViewerStandIn", disc / "Viewer" / "Lumiscope");
    return disc;
  }

  // Runs a program to its end with its standard error in a file; its exit
  // code (-1 when it could not run), and its standard error text.
  int Run(const std::vector<std::string>& argv, std::string* errorText = nullptr) const {
    const std::string errors = m_log + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    if (errorText) {
      std::ifstream in(errors);
      std::stringstream text;
      text << in.rdbuf();
      *errorText = text.str();
    }
    return WEXITSTATUS(status);
  }

  std::string m_log;
};

}  // namespace qor::test
