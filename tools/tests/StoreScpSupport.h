// A DICOM storage service for tests: DCMTK's storescp (Debian dcmtk) on a
// free loopback port, writing each instance it receives into a folder as
// "<modality>.<SOP instance UID>".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qor::test {

// A storage service of DCMTK on a free loopback port, writing into a folder.
class StoreScp {
 public:
  explicit StoreScp(const std::filesystem::path& folder) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &size);
    port = ntohs(addr.sin_port);
    ::close(probe);
    const std::string portText = std::to_string(port), dir = folder.string();
    std::vector<char*> argv = {const_cast<char*>("storescp"), const_cast<char*>("+xa"), const_cast<char*>("-pm"),
                               const_cast<char*>("-od"), const_cast<char*>(dir.c_str()),
                               const_cast<char*>(portText.c_str()), nullptr};
    if (posix_spawnp(&pid, "storescp", nullptr, nullptr, argv.data(), environ) != 0) pid = 0;
  }
  ~StoreScp() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Waits until the service takes connections.
  bool WaitListening() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(s);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int port = 0;
  pid_t pid = 0;
};

}  // namespace qor::test
