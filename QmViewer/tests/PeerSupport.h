// The peer program of the viewer's tests in a child process: its log, its
// window and its end. The test program's bus and class store are private
// (qor::test::BusTempFolder, called before the first window).
#pragma once

#include "desktop/tests/BusFixture.h"

#include "desktop/Desktop.h"
#include "kernel/Handle.h"
#include "kernel/Process.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace peertest {

// True when this process's bus runs in the private folder (or has not
// started yet, and will). A bus started before (another suite's windows in
// the same run) shares the user's desktop: tests of other processes skip.
inline bool PrivateBus() {
  const std::string& folder = qor::test::BusTempFolder();
  return !qor::desktop::IsRunning() || qor::desktop::RuntimeFolder().rfind(folder, 0) == 0;
}

inline std::string PeerPath() { return std::string(QOR_BIN_DIR) + "/QmViewerPeer"; }

// A fresh log file in the private folder.
inline std::string NewLogPath() {
  static std::atomic<int> s_nNext{0};
  const std::string path = qor::test::BusTempFolder() + "/peer-" + std::to_string(::getpid()) + "-" +
                           std::to_string(s_nNext++) + ".log";
  std::remove(path.c_str());
  return path;
}

inline std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines of the log that begin with the text.
inline std::vector<std::string> LinesStarting(const std::string& path, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : LogLines(path))
    if (line.rfind(start, 0) == 0) found.push_back(line);
  return found;
}

class Peer {
 public:
  explicit Peer(const std::vector<std::string>& args) : m_log(NewLogPath()) {
    std::vector<std::string> argv{PeerPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    setenv("QOR_PEER_LOG", m_log.c_str(), 1);
    m_process = qor::kernel::StartProcess(argv, nullptr, &m_pid);
    unsetenv("QOR_PEER_LOG");
    m_ready = qor::test::WaitFor([&] { return !LinesStarting(m_log, "ready").empty(); });
  }
  ~Peer() { End(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Ready() const { return m_ready; }
  const std::string& Log() const { return m_log; }
  DWORD Pid() const { return m_pid; }
  HANDLE Process() const { return m_process; }
  // The first top-level window of the peer.
  HWND Window() const {
    std::pair<DWORD, HWND> search{m_pid, nullptr};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<std::pair<DWORD, HWND>*>(p);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid != s->first) return TRUE;
          s->second = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
  }
  bool Running() const { return m_process && WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0; }
  void End() {
    if (!m_process) return;
    if (Running()) TerminateProcess(m_process, 9);
    WaitForSingleObject(m_process, INFINITE);
    CloseHandle(m_process);
    m_process = nullptr;
  }

 private:
  std::string m_log;
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
  bool m_ready = false;
};

}  // namespace peertest
