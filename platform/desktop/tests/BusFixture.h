// A private runtime folder and settings store for each test program, and
// children started from the program folder.
#pragma once

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "kernel/Waitable.h"
#include "ui/Window.h"

#include <dirent.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qor::test {

// Sets XDG_RUNTIME_DIR and QOR_SETTINGS_DIR to a new temporary folder, once,
// before anything of the bus runs.
inline const std::string& BusTempFolder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/qorbus-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QOR_SETTINGS_DIR", dir.c_str(), 1);
    return dir;
  }();
  static const bool cleanup = [] {
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(BusTempFolder(), ignored);
    });
    return true;
  }();
  (void)cleanup;
  return folder;
}

inline std::string ChildPath() { return std::string(QOR_BIN_DIR) + "/QorBusChild"; }

// Runs a server program of the program folder once without arguments, the
// start that registers it, and waits for it to end; false if it did not start.
inline bool RegisterByPlainStart(const std::string& program) {
  HANDLE process = qor::kernel::StartProcess({std::string(QOR_BIN_DIR) + "/" + program}, nullptr, nullptr);
  if (!process) return false;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  return true;
}

// Polls until check() holds or 20 s pass (the child's start under load).
// The state letter of a process's or thread's /proc stat file (R, S, T
// stopped, Z zombie...), or '?' when it is gone.
inline char StateLetter(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

inline char ProcessState(pid_t pid) { return StateLetter("/proc/" + std::to_string(pid) + "/stat"); }

// Whether every thread of a process is stopped ('T' or 't' in /proc). A stop
// signal stops one thread first; the others run on until that thread is
// scheduled and stops the group, so the main thread's state alone says
// nothing about a server thread that still answers.
inline bool AllThreadsStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return false;
  bool all = true, any = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const char state = StateLetter(tasks + "/" + e->d_name + "/stat");
    if (state == '?') continue;  // a thread that just ended
    any = true;
    if (state != 'T' && state != 't') all = false;
  }
  closedir(dir);
  return any && all;
}

// Sends a stop or continue signal and waits until the process is in that
// state: the signal takes effect later, and a process still running for a
// moment would answer what a test expects to time out.
inline void SignalAndSettle(pid_t pid, int nSignal) {
  kill(pid, nSignal);
  const bool bStop = nSignal == SIGSTOP;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end &&
         (bStop ? !AllThreadsStopped(pid) : ProcessState(pid) == 'T'))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

template <typename F>
bool WaitFor(F check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The first top-level window whose class contains part.
inline HWND FindByClassPart(const std::string& part) {
  struct Search {
    std::string part;
    HWND found;
  } search{part, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[128] = {};
        GetClassName(h, cls, sizeof(cls));
        if (std::string(cls).find(s->part) == std::string::npos) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A child program serving a window of class "QorBusChildWindow:<suffix>";
// extra arguments follow the suffix (its send time-out, its descriptor limit).
class Child {
 public:
  explicit Child(const std::string& suffix, const std::vector<std::string>& extra = {}) : m_suffix(suffix) {
    BusTempFolder();
    std::vector<std::string> argv{ChildPath(), "serve", suffix};
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_process = qor::kernel::StartProcess(argv, nullptr, &m_pid);
    WaitFor([&] { return (m_hwnd = FindByClassPart("QorBusChildWindow:" + suffix)) != nullptr; });
  }
  ~Child() {
    if (m_process) {
      TerminateProcess(m_process, 9);
      WaitForSingleObject(m_process, INFINITE);
      CloseHandle(m_process);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  HWND Window() const { return m_hwnd; }
  DWORD Pid() const { return m_pid; }
  HANDLE Process() const { return m_process; }
  void Kill() {
    TerminateProcess(m_process, 9);
    WaitForSingleObject(m_process, INFINITE);
  }

 private:
  std::string m_suffix;
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
  HWND m_hwnd = nullptr;
};

}  // namespace qor::test
