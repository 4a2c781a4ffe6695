// The desktop bus against peers that misbehave: stopped, hung, sending half a
// frame, ending by the hundred, or holding every descriptor of a process.
#include "desktop/Desktop.h"

#include "../../com/tests/child/BusChildProtocol.h"
#include "BusFixture.h"
#include "kernel/Errors.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using qor::test::Child;
using qor::test::WaitFor;

namespace {

using namespace qor::test;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

size_t Entries(const std::string& folder) {
  std::error_code ignored;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
       it.increment(ignored))
    ++n;
  return n;
}
size_t Threads(DWORD pid) { return Entries("/proc/" + std::to_string(pid) + "/task"); }
size_t Descriptors(DWORD pid) { return Entries("/proc/" + std::to_string(pid) + "/fd"); }

// Clock ticks of CPU time that process pid has used.
long CpuTicks(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// A raw connection to process pid's bus socket, or -1.
int Connect(DWORD pid, bool nonBlocking = false) {
  const std::string path = qor::desktop::RuntimeFolder() + "/" + std::to_string(pid) + ".sock";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A whole request frame sending msg(wParam) to the window hwnd.
std::string SendFrame(HWND hwnd, UINT msg, uint64_t wParam) {
  std::string body;
  auto put = [&](auto v) { body.append(reinterpret_cast<const char*>(&v), sizeof(v)); };
  put(BYTE(3));
  put(DWORD(reinterpret_cast<uintptr_t>(hwnd)));
  put(UINT(msg));
  put(uint64_t(wParam));
  put(int64_t(0));
  put(uint64_t(0));
  put(DWORD(0));
  const DWORD size = DWORD(body.size());
  return std::string(reinterpret_cast<const char*>(&size), 4) + body;
}

// True when the peer closes fd within ms.
bool ClosedWithin(int fd, int ms) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  char c;
  return poll(&p, 1, ms) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Restores the bus's time-outs at the end of a test.
struct Timeouts {
  Timeouts(DWORD send, DWORD lookup) : m_send(qor::desktop::SendTimeout()), m_lookup(qor::desktop::LookupTimeout()) {
    qor::desktop::SetSendTimeout(send);
    qor::desktop::SetLookupTimeout(lookup);
  }
  ~Timeouts() {
    qor::desktop::SetSendTimeout(m_send);
    qor::desktop::SetLookupTimeout(m_lookup);
  }
  DWORD m_send, m_lookup;
};

std::string Caption(HWND hwnd) {
  char text[128] = {};
  GetWindowText(hwnd, text, sizeof(text));
  return text;
}

TEST(DesktopBusPeers, StoppedProcessesCostLookupsOneShortTimeOutNotTheSendTimeOut) {
  Child awake("awake");
  Child stopped[] = {Child("stopped1"), Child("stopped2"), Child("stopped3")};
  ASSERT_NE(awake.Window(), nullptr);
  for (auto& c : stopped) ASSERT_NE(c.Window(), nullptr);
  // Asked one after the other, three stopped processes would cost 3 s; the
  // send time-out is 10 s.
  HWND frozen = stopped[0].Window();
  {
    // Short look-ups while the three are stopped.
    Timeouts timeouts(10000, 1000);
    for (auto& c : stopped) qor::test::SignalAndSettle(pid_t(c.Pid()), SIGSTOP);

    auto start = Clock::now();
    EXPECT_EQ(FindWindow("QorBusChildWindow:awake", nullptr), awake.Window());
    EXPECT_LT(MsSince(start), 2500);

    struct Case {
      const char* what;
      std::function<bool()> call;
      bool result;
    } cases[] = {
        {"IsWindow: busy, not gone", [&] { return IsWindow(frozen) != FALSE; }, true},
        {"GetWindowText",
         [&] { return GetWindowTextLength(frozen) != 0 || GetLastError() != ERROR_TIMEOUT; }, false},
        {"PostMessage",
         [&] { return PostMessage(frozen, WM_OPENSTUDY, 1, 0) != FALSE || GetLastError() != ERROR_TIMEOUT; }, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SetLastError(0);
      start = Clock::now();
      EXPECT_EQ(c.call(), c.result);
      EXPECT_LT(MsSince(start), 2500);
    }
    for (auto& c : stopped) qor::test::SignalAndSettle(pid_t(c.Pid()), SIGCONT);
  }
  // Resumed, it answers again on new connections.
  EXPECT_EQ(Caption(frozen), "Bus Child");
  EXPECT_EQ(SendMessage(frozen, WM_OPENSTUDY, 4, 0), 8);
}

TEST(DesktopBusPeers, HalfFramesTimeOutOnBothSides) {
  BusTempFolder();
  ASSERT_FALSE(qor::desktop::RuntimeFolder().empty());  // the child publishes its socket there
  // A reply cut short after its header: the caller gets its time-out.
  DWORD pid = 0;
  HANDLE half = qor::kernel::StartProcess({ChildPath(), "half-reply"}, nullptr, &pid);
  ASSERT_NE(half, nullptr);
  const std::string socketPath = qor::desktop::RuntimeFolder() + "/" + std::to_string(pid) + ".sock";
  ASSERT_TRUE(WaitFor([&] { return access(socketPath.c_str(), F_OK) == 0; }));
  auto call = std::async(std::launch::async, [pid] {
    std::string reply;
    return qor::desktop::CallService(pid, 0x10, "Q", &reply, 500);
  });
  const bool returned = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the caller waits for the rest of the reply for ever";
  TerminateProcess(half, 9);  // frees a caller that still waits
  WaitForSingleObject(half, INFINITE);
  CloseHandle(half);
  EXPECT_EQ(call.get(), returned ? qor::desktop::CallStatus::Timeout : qor::desktop::CallStatus::Dead);

  // A request cut short after its header: the server closes the connection
  // after its own send time-out (300 ms) and keeps no thread for it.
  Child server("half-request", {"300"});
  ASSERT_NE(server.Window(), nullptr);
  int fd = Connect(server.Pid());
  ASSERT_GE(fd, 0);
  const char cut[] = {100, 0, 0, 0, 3, 1, 2};
  ASSERT_EQ(send(fd, cut, sizeof(cut), MSG_NOSIGNAL), ssize_t(sizeof(cut)));
  EXPECT_TRUE(ClosedWithin(fd, 10000)) << "the server waits for the rest of the request for ever";
  close(fd);
  EXPECT_EQ(SendMessage(server.Window(), WM_OPENSTUDY, 5, 0), 10);
}

TEST(DesktopBusPeers, HungReceiverKeepsNoThreadOrDescriptorPerTimedOutSend) {
  Child hung("hung-receiver");
  HWND hwnd = hung.Window();
  ASSERT_NE(hwnd, nullptr);
  DWORD_PTR result = 0;
  // The window thread stalls until the child gets SIGUSR1.
  EXPECT_EQ(SendMessageTimeout(hwnd, WM_STALL, 0, 0, 0, 200, &result), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stalled send's connection settles
  const size_t threads = Threads(hung.Pid()), descriptors = Descriptors(hung.Pid());

  // 200 sends that time out, from four threads.
  std::vector<std::thread> senders;
  std::atomic<int> timedOut{0};
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        DWORD_PTR r = 0;
        if (!SendMessageTimeout(hwnd, WM_OPENSTUDY, 1, 0, 0, 5, &r)) ++timedOut;
      }
    });
  for (auto& s : senders) s.join();
  EXPECT_EQ(timedOut.load(), 200);
  const auto settled = [&] {
    return Threads(hung.Pid()) <= threads + 3 && Descriptors(hung.Pid()) <= descriptors + 3;
  };
  // Each connection goes once its server sees that the caller left (within
  // the fixture's 20 s under load; never before the connections were
  // watched). Closed connections still queued at the listener come and go
  // briefly afterwards, so the settled state is what is checked.
  EXPECT_TRUE(WaitFor(settled)) << Threads(hung.Pid()) << " threads (" << threads << " before), "
                                << Descriptors(hung.Pid()) << " descriptors (" << descriptors << " before)";

  // A process that keeps its connections open gets a bounded number served.
  std::vector<int> held;
  for (int i = 0; i < 200; ++i) {
    int fd = Connect(hung.Pid(), true);
    if (fd < 0) continue;
    const std::string frame = SendFrame(hwnd, WM_OPENSTUDY, 1);
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(Threads(hung.Pid()), threads + 135);
  EXPECT_LE(Descriptors(hung.Pid()), descriptors + 135);
  for (int fd : held) close(fd);
  // Every one of those connections gone (the baseline holds only the
  // stalled send's), so that none is still waiting when the thread recovers.
  EXPECT_TRUE(WaitFor([&] { return Threads(hung.Pid()) <= threads; }));

  // Recovered, the window thread never runs the sends whose callers left.
  kill(pid_t(hung.Pid()), SIGUSR1);
  EXPECT_EQ(SendMessage(hwnd, WM_COUNTOPENS, 0, 0), 0);
  EXPECT_EQ(SendMessage(hwnd, WM_OPENSTUDY, 2, 0), 4);
}

TEST(DesktopBusPeers, ConnectionsToEndedPeersAreNotKept) {
  BusTempFolder();
  Timeouts timeouts(30000, 5000);  // twelve children start at once
  EnumWindows([](HWND, LPARAM) -> BOOL { return TRUE; }, 0);  // the bus and its reactor are up
  const size_t before = Descriptors(DWORD(getpid()));
  // Twelve peers, started together, each called and then closed.
  std::vector<std::future<std::unique_ptr<Child>>> starting;
  for (int i = 0; i < 12; ++i)
    starting.push_back(std::async(std::launch::async, [i] { return std::make_unique<Child>("brief" + std::to_string(i) + "."); }));
  std::vector<std::unique_ptr<Child>> peers;
  for (auto& s : starting) peers.push_back(s.get());
  for (auto& p : peers) {
    ASSERT_NE(p->Window(), nullptr);
    SetLastError(0);
    EXPECT_EQ(SendMessage(p->Window(), WM_OPENSTUDY, 1, 0), 2) << GetLastError();
    EXPECT_TRUE(PostMessage(p->Window(), WM_CLOSE, 0, 0)) << GetLastError();  // ends cleanly
  }
  for (auto& p : peers) EXPECT_EQ(WaitForSingleObject(p->Process(), 20000), WAIT_OBJECT_0);
  peers.clear();  // their process handles
  EnumWindows([](HWND, LPARAM) -> BOOL { return TRUE; }, 0);
  EXPECT_LE(Descriptors(DWORD(getpid())), before + 4);
}

TEST(DesktopBusPeers, ProcessAtItsDescriptorLimitWaitsQuietlyAndServesOnceLoadGoes) {
  Child limited("limited", {"30000", "40"});
  HWND hwnd = limited.Window();
  ASSERT_NE(hwnd, nullptr);
  std::vector<int> load;
  for (int i = 0; i < 80; ++i) {
    int fd = Connect(limited.Pid(), true);
    if (fd >= 0) load.push_back(fd);
  }
  ASSERT_GT(load.size(), 40u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long before = CpuTicks(limited.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(limited.Pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "ticks in one second at the limit";
  for (int fd : load) close(fd);
  EXPECT_TRUE(WaitFor([&] { return SendMessage(hwnd, WM_OPENSTUDY, 21, 0) == 42; }));
}

}  // namespace
