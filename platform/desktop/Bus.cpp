// The desktop bus: the runtime folder, this process's listener and its
// connection threads, the client side with its pooled connections, and the
// window layer's seam for foreign windows.
#include "desktop/Desktop.h"
#include "desktop/Wire.h"

#include "kernel/Errors.h"
#include "kernel/Handle.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"
#include "kernel/UserFolders.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qor::desktop {
namespace {

// Request types; services of the layers above use 0x10 and up.
enum : BYTE { kList = 1, kDescribe, kSend, kPost, kShow, kSetPos, kForeground };
constexpr BYTE kFirstService = 0x10;
// First byte of every reply.
enum : BYTE { kOk = 0, kRefused = 1, kNoWindow = 2 };
// Largest frame either side accepts; a longer one closes the connection.
constexpr DWORD kMaxFrame = 8u << 20;
// Connections one process may hold to us at once; more are closed at once.
constexpr int kMaxConnectionsPerPeer = 128;
// Idle connections kept for reuse: per process and in all.
constexpr size_t kMaxIdlePerPeer = 4;
constexpr size_t kMaxIdle = 64;
// How often a request waiting for a window thread looks whether its caller left.
constexpr DWORD kCallerCheckMs = 50;

void Log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  fprintf(stderr, "qor desktop: %s\n", text);
}

// --- Frames ---------------------------------------------------------------
//
// Every read and write has a deadline: a peer that stops, hangs or sends half
// a frame costs its caller no more than the call's time.

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

Clock::time_point After(DWORD ms) { return Clock::now() + std::chrono::milliseconds(ms); }

int MsUntil(Clock::time_point deadline) {
  if (deadline == kNever) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<int64_t>(left, 0, 1 << 30));
}

enum class Io { Ok, Closed, Timeout };

// Waits until fd is ready for events (or closed) before the deadline.
Io WaitReady(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, MsUntil(deadline));
    if (n > 0) return Io::Ok;
    if (n == 0) return Io::Timeout;
    if (errno != EINTR) return Io::Closed;
  }
}

Io WriteAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Io ready = WaitReady(fd, POLLOUT, deadline);
      if (ready != Io::Ok) return ready;
      continue;
    }
    return Io::Closed;
  }
  return Io::Ok;
}

Io ReadAll(int fd, char* data, size_t size, Clock::time_point deadline) {
  while (size) {
    const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Io ready = WaitReady(fd, POLLIN, deadline);
      if (ready != Io::Ok) return ready;
      continue;
    }
    return Io::Closed;
  }
  return Io::Ok;
}

Io WriteFrame(int fd, const std::string& payload, Clock::time_point deadline) {
  std::string frame;
  frame.reserve(4 + payload.size());
  const DWORD size = DWORD(payload.size());
  frame.append(reinterpret_cast<const char*>(&size), 4);
  frame += payload;
  return WriteAll(fd, frame.data(), frame.size(), deadline);
}

// The frame's first byte may come until the deadline; the rest of it must
// follow within restMs of that byte (and before the deadline).
Io ReadFrame(int fd, std::string* payload, Clock::time_point deadline, DWORD restMs) {
  char header[4];
  Io io = ReadAll(fd, header, 1, deadline);
  if (io != Io::Ok) return io;
  deadline = std::min(deadline, After(restMs));
  if ((io = ReadAll(fd, header + 1, 3, deadline)) != Io::Ok) return io;
  DWORD size = 0;
  std::memcpy(&size, header, 4);
  if (size == 0 || size > kMaxFrame) {
    Log("a frame of %u bytes was refused; connection closed", size);
    return Io::Closed;
  }
  payload->resize(size);
  return ReadAll(fd, payload->data(), size, deadline);
}

// --- State ----------------------------------------------------------------

struct Service {
  ServiceHandler handler;
  PeerGoneHandler gone;
};

struct State {
  std::mutex lock;
  bool started = false;
  bool running = false;
  std::string folder;
  std::string socketPath;
  std::map<HWND, std::set<UINT>> accepted;
  std::map<HWND, std::set<UINT>> lParamZeroed;  // accepted messages whose lParam arrives as 0
  std::set<HWND> unshared;  // top-level windows kept from other processes
  std::map<BYTE, Service> services;
  std::map<DWORD, int> peerConnections;    // connections other processes hold to us
  std::set<DWORD> crowded;                 // processes told that they hold too many
  std::map<DWORD, std::vector<int>> idle;  // our idle connections to other processes
  std::atomic<DWORD> timeout{30000};
  std::atomic<DWORD> lookupTimeout{250};
  std::atomic<bool> outOfDescriptors{false};
  std::atomic<int> answering{0};  // requests read and not yet answered
  std::atomic<int64_t> lastActivation{0};
};

State& S() {
  static State* s = new State;  // outlives every connection thread
  return *s;
}

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The runtime folder after its checks, or empty with the reason.
std::string CheckFolder(std::string* why) { return qor::kernel::UserRuntimeFolder(why); }

std::string SocketPath(const std::string& folder, DWORD pid) { return folder + "/" + std::to_string(pid) + ".sock"; }

bool FillAddress(sockaddr_un& addr, const std::string& path) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// --- Serving other processes ----------------------------------------------

void EncodeWindow(WireWriter& w, const qor::ui::ForeignWindow& e) {
  WireWriter entry;
  entry.Put<DWORD>(DWORD(reinterpret_cast<uintptr_t>(e.hwnd)))
      .Put<DWORD>(e.threadId)
      .Text(e.className)
      .Text(e.caption)
      .Put<BYTE>(e.visible)
      .Put<BYTE>(e.topmost);
  w.Text(entry.Data());
}

// One window entry of a list or description; false when it is malformed.
bool DecodeWindow(const std::string& blob, DWORD pid, qor::ui::ForeignWindow* out) {
  WireReader r(blob);
  const DWORD handle = r.Get<DWORD>();
  out->threadId = r.Get<DWORD>();
  out->className = r.Text();
  out->caption = r.Text();
  out->visible = r.Get<BYTE>() != 0;
  out->topmost = r.Get<BYTE>() != 0;
  if (!r.Ok() || !r.AtEnd() || handle == 0) return false;
  out->hwnd = reinterpret_cast<HWND>((uintptr_t(pid) << 32) | handle);
  out->processId = pid;
  return true;
}

// Our top-level windows that other processes may see.
std::vector<qor::ui::ForeignWindow> SharedTopLevels() {
  auto own = qor::ui::OwnTopLevels();
  std::lock_guard<std::mutex> guard(S().lock);
  auto& unshared = S().unshared;
  if (unshared.empty()) return own;
  // A kept window that is gone is forgotten, so that its handle means nothing later.
  for (auto it = unshared.begin(); it != unshared.end();) {
    const HWND h = *it;
    const bool live = std::any_of(own.begin(), own.end(), [h](const qor::ui::ForeignWindow& e) { return e.hwnd == h; });
    it = live ? std::next(it) : unshared.erase(it);
  }
  own.erase(std::remove_if(own.begin(), own.end(), [&](const qor::ui::ForeignWindow& e) { return unshared.count(e.hwnd) != 0; }),
            own.end());
  return own;
}

// Our top-level window with the given own handle, or null.
HWND OwnWindow(DWORD handle, qor::ui::ForeignWindow* info = nullptr) {
  for (auto& e : SharedTopLevels()) {
    if (DWORD(reinterpret_cast<uintptr_t>(e.hwnd)) != handle) continue;
    if (info) *info = e;
    return e.hwnd;
  }
  return nullptr;
}

bool Acceptable(HWND hwnd, UINT msg) {
  if (msg == WM_COPYDATA || msg == WM_CLOSE) return true;
  if (msg < WM_USER || msg > 0x7FFF) return false;
  std::lock_guard<std::mutex> guard(S().lock);
  auto it = S().accepted.find(hwnd);
  return it != S().accepted.end() && it->second.count(msg);
}

bool ZeroesLParam(HWND hwnd, UINT msg) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto it = S().lParamZeroed.find(hwnd);
  return it != S().lParamZeroed.end() && it->second.count(msg);
}

std::string Status(BYTE status) { return std::string(1, char(status)); }

std::string Result(LRESULT result) {
  WireWriter w;
  w.Put<BYTE>(kOk).Put<int64_t>(result);
  return w.Take();
}

// The connection whose request this thread serves, or -1.
thread_local int t_callerFd = -1;

bool CallerLeft() {
  if (t_callerFd < 0) return false;
  pollfd p{t_callerFd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Sends to one of our windows while the caller waits for the answer; false
// (the message withdrawn unrun) when the caller left before it started.
bool DeliverWhileWanted(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return qor::ui::SendWhileWanted(hwnd, msg, wParam, lParam, [] { return !CallerLeft(); }, kCallerCheckMs, result);
}

// Runs one request of process peer; false when the frame is malformed. An
// empty reply: the caller left, nothing is answered.
bool HandleRequest(DWORD peer, const std::string& request, std::string* reply) {
  WireReader r(request);
  const BYTE type = r.Get<BYTE>();
  if (!r.Ok()) return false;
  if (type >= kFirstService) {
    Service service;
    {
      std::lock_guard<std::mutex> guard(S().lock);
      auto it = S().services.find(type);
      if (it != S().services.end()) service = it->second;
    }
    if (!service.handler) {
      *reply = Status(kRefused);
      return true;
    }
    *reply = Status(kOk) + service.handler(peer, r.Rest());
    return true;
  }
  if (type == kList) {
    if (!r.AtEnd()) return false;
    auto own = SharedTopLevels();
    WireWriter w;
    w.Put<BYTE>(kOk).Put<int64_t>(S().lastActivation.load()).Put<DWORD>(DWORD(own.size()));
    for (const auto& e : own) EncodeWindow(w, e);
    *reply = w.Take();
    return true;
  }
  const DWORD handle = r.Get<DWORD>();
  if (!r.Ok()) return false;
  qor::ui::ForeignWindow info;
  HWND hwnd = OwnWindow(handle, &info);
  switch (type) {
    case kDescribe: {
      if (!r.AtEnd()) return false;
      if (!hwnd) break;
      WireWriter w;
      w.Put<BYTE>(kOk);
      EncodeWindow(w, info);
      *reply = w.Take();
      return true;
    }
    case kSend:
    case kPost: {
      const UINT msg = r.Get<UINT>();
      const uint64_t wParam = r.Get<uint64_t>();
      const int64_t lParam = r.Get<int64_t>();
      const uint64_t dwData = r.Get<uint64_t>();
      std::string data = r.Text();
      if (!r.Ok() || !r.AtEnd() || data.size() > kMaxCopyData) return false;
      if (!hwnd) break;
      if (!Acceptable(hwnd, msg) || (msg == WM_COPYDATA && type == kPost)) {
        Log("refused message 0x%X from process %u to window %p", msg, peer, static_cast<void*>(hwnd));
        *reply = Status(kRefused);
        return true;
      }
      if (msg == WM_COPYDATA) {
        // The data with one zero byte after it that cbData does not count.
        const DWORD size = DWORD(data.size());
        data.push_back('\0');
        COPYDATASTRUCT cds{ULONG_PTR(dwData), size, data.data()};
        const WPARAM sender = wParam ? WPARAM((uint64_t(peer) << 32) | (wParam & 0xFFFFFFFFu)) : 0;
        LRESULT result = 0;
        if (DeliverWhileWanted(hwnd, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds), &result))
          *reply = Result(result);
      } else if (type == kSend) {
        LRESULT result = 0;
        const LPARAM lp = ZeroesLParam(hwnd, msg) ? 0 : LPARAM(lParam);
        if (DeliverWhileWanted(hwnd, msg, WPARAM(wParam), lp, &result)) *reply = Result(result);
      } else {
        const LPARAM lp = ZeroesLParam(hwnd, msg) ? 0 : LPARAM(lParam);
        *reply = Result(PostMessage(hwnd, msg, WPARAM(wParam), lp));
      }
      return true;
    }
    case kShow: {
      const int cmd = r.Get<int32_t>();
      if (!r.Ok() || !r.AtEnd()) return false;
      if (!hwnd) break;
      *reply = Result(ShowWindow(hwnd, cmd));
      return true;
    }
    case kSetPos: {
      const int64_t after = r.Get<int64_t>();
      const int x = r.Get<int32_t>(), y = r.Get<int32_t>(), cx = r.Get<int32_t>(), cy = r.Get<int32_t>();
      const UINT flags = r.Get<UINT>();
      if (!r.Ok() || !r.AtEnd()) return false;
      if (!hwnd) break;
      if (after < -2 || after > 1) {
        *reply = Status(kRefused);
        return true;
      }
      *reply = Result(SetWindowPos(hwnd, reinterpret_cast<HWND>(after), x, y, cx, cy, flags));
      return true;
    }
    case kForeground:
      if (!r.AtEnd()) return false;
      if (!hwnd) break;
      *reply = Result(SetForegroundWindow(hwnd));
      return true;
    default: return false;
  }
  *reply = Status(kNoWindow);
  return true;
}

void ServeConnection(int fd, DWORD peer) {
  t_callerFd = fd;
  std::string request, reply;
  for (;;) {
    // An idle connection waits as long as its client keeps it; a request
    // that has begun must arrive whole within the send time-out.
    const Io io = ReadFrame(fd, &request, kNever, S().timeout.load());
    if (io == Io::Timeout) Log("a request of process %u stopped half-way; connection closed", peer);
    if (io != Io::Ok) break;
    reply.clear();
    ++S().answering;
    const bool wellFormed = HandleRequest(peer, request, &reply);
    if (!wellFormed) Log("a malformed request from process %u closed its connection", peer);
    const bool answered = wellFormed && !reply.empty() && WriteFrame(fd, reply, After(S().timeout.load())) == Io::Ok;
    --S().answering;
    if (!answered) break;
  }
  t_callerFd = -1;
  close(fd);
  std::vector<PeerGoneHandler> gone;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    if (--S().peerConnections[peer] > 0) return;
    S().peerConnections.erase(peer);
    S().crowded.erase(peer);
    for (auto& [id, service] : S().services)
      if (service.gone) gone.push_back(service.gone);
  }
  for (auto& g : gone) g(peer);
}

// Closes every idle connection of ours (descriptors ran short).
void ShedIdle() {
  std::map<DWORD, std::vector<int>> idle;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    idle.swap(S().idle);
  }
  for (auto& [pid, fds] : idle)
    for (int fd : fds) close(fd);
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// Takes a new connection of a checked peer within the per-peer bound.
bool Admit(int fd, DWORD* peer) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    Log("refused a connection of process %d, user %u", cred.pid, static_cast<unsigned>(cred.uid));
    return false;
  }
  *peer = DWORD(cred.pid);
  std::lock_guard<std::mutex> guard(S().lock);
  int& held = S().peerConnections[*peer];
  if (held >= kMaxConnectionsPerPeer) {
    if (S().crowded.insert(*peer).second) Log("process %u holds %d connections; more are refused", *peer, held);
    return false;
  }
  ++held;
  return true;
}

// A detached thread serving one connection; false when none can be made.
bool StartConnectionThread(int fd, DWORD peer) {
  struct Start {
    int fd;
    DWORD peer;
  };
  auto* start = new Start{fd, peer};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<Start> start(static_cast<Start*>(arg));
        ServeConnection(start->fd, start->peer);
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attr);
  if (error == 0) return true;
  delete start;
  return false;
}

void Listen(int listenFd) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EBADF || errno == EINVAL) return;
      if (OutOfDescriptors(errno)) {
        // Waiting connections stay queued: back off instead of spinning,
        // and give back what we can.
        if (!S().outOfDescriptors.exchange(true)) Log("out of descriptors (%s); connections wait", strerror(errno));
        ShedIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    S().outOfDescriptors = false;
    DWORD peer = 0;
    if (!Admit(fd, &peer)) {
      close(fd);
      continue;
    }
    if (!StartConnectionThread(fd, peer)) {
      // No thread to be had (the process is at one of its limits): the
      // connection goes, the listener waits a little.
      close(fd);
      std::lock_guard<std::mutex> guard(S().lock);
      if (--S().peerConnections[peer] <= 0) S().peerConnections.erase(peer);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// At exit: no new connections, and the answers being written get out (a
// posted WM_CLOSE may end the process while its post is being answered).
void RemoveSocket() {
  if (!S().socketPath.empty()) unlink(S().socketPath.c_str());
  const auto deadline = After(1000);
  while (S().answering.load() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// --- Calling other processes ----------------------------------------------

// Wakes threads that wait for a reply while they serve their own windows.
class Reactor {
 public:
  Reactor() {
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    std::thread([this] { Run(); }).detach();
  }
  void Watch(int fd, HANDLE event) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_watched[fd] = event;
    }
    Poke();
  }
  void Unwatch(int fd) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_watched.erase(fd);
    }
    Poke();
  }

 private:
  void Poke() {
    const char c = 0;
    [[maybe_unused]] ssize_t n = write(m_wake[1], &c, 1);
  }
  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{m_wake[0], POLLIN, 0});
      {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& [fd, event] : m_watched) fds.push_back(pollfd{fd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        char buf[64];
        while (read(m_wake[0], buf, sizeof(buf)) > 0) {}
      }
      std::lock_guard<std::mutex> guard(m_lock);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = m_watched.find(fds[i].fd);
        if (it == m_watched.end()) continue;
        SetEvent(it->second);
        m_watched.erase(it);
      }
    }
  }
  std::mutex m_lock;
  std::map<int, HANDLE> m_watched;
  int m_wake[2];
};

Reactor& TheReactor() {
  static Reactor* r = new Reactor;
  return *r;
}

bool ThreadHasWindows() {
  const DWORD tid = GetCurrentThreadId();
  for (const auto& e : qor::ui::OwnTopLevels())
    if (e.threadId == tid) return true;
  return false;
}

// Waits until fd has something to read; a thread with windows serves
// messages sent to them meanwhile.
CallStatus AwaitReply(int fd, Clock::time_point deadline) {
  if (!ThreadHasWindows()) {
    switch (WaitReady(fd, POLLIN, deadline)) {
      case Io::Ok: return CallStatus::Ok;
      case Io::Timeout: return CallStatus::Timeout;
      case Io::Closed: return CallStatus::Dead;
    }
  }
  thread_local HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(event);
  TheReactor().Watch(fd, event);
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, DWORD(MsUntil(deadline)), 0);
    if (r == WAIT_OBJECT_0) return CallStatus::Ok;
    if (r == WAIT_TIMEOUT) {
      TheReactor().Unwatch(fd);
      return CallStatus::Timeout;
    }
  }
}

// An idle connection to pid whose peer has not closed it, or -1.
int TakeIdle(DWORD pid) {
  for (;;) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> guard(S().lock);
      auto it = S().idle.find(pid);
      if (it == S().idle.end() || it->second.empty()) return -1;
      fd = it->second.back();
      it->second.pop_back();
    }
    // Nothing may be waiting on an idle connection: readable means closed.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 0) return fd;
    close(fd);
  }
}

void GiveBackIdle(DWORD pid, int fd) {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    size_t total = 0;
    for (auto& [p, fds] : S().idle) total += fds.size();
    auto& mine = S().idle[pid];
    if (mine.size() < kMaxIdlePerPeer && total < kMaxIdle) {
      mine.push_back(fd);
      return;
    }
  }
  close(fd);
}

// Connects to pid's socket before the deadline; -1 with *status set.
int Connect(DWORD pid, Clock::time_point deadline, CallStatus* status) {
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    folder = S().folder;
  }
  *status = CallStatus::Dead;
  const std::string path = SocketPath(folder, pid);
  sockaddr_un addr;
  if (!FillAddress(addr, path)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && OutOfDescriptors(errno)) {
    ShedIdle();
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  if (fd < 0) return -1;
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && Clock::now() < deadline) {
      // The peer's queue of new connections is full: it does not accept.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const int error = errno;
    close(fd);
    if (error == EAGAIN) {
      *status = CallStatus::Timeout;
    } else if ((error == ECONNREFUSED || error == ENOENT) && kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      unlink(path.c_str());  // the socket of a process that ended without removing it
    }
    return -1;
  }
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid() || DWORD(cred.pid) != pid) {
    Log("refused %s: it is served by process %d of user %u", path.c_str(), cred.pid, static_cast<unsigned>(cred.uid));
    close(fd);
    *status = CallStatus::Refused;
    return -1;
  }
  return fd;
}

CallStatus Exchange(DWORD pid, const std::string& request, std::string* reply, DWORD timeoutMs) {
  if (!Start() || pid == DWORD(getpid())) return CallStatus::Dead;
  const auto deadline = After(timeoutMs ? timeoutMs : S().timeout.load());
  CallStatus status = CallStatus::Ok;
  int fd = TakeIdle(pid);
  if (fd < 0 && (fd = Connect(pid, deadline, &status)) < 0) return status;
  Io io = WriteFrame(fd, request, deadline);
  if (io == Io::Ok) {
    status = AwaitReply(fd, deadline);
    if (status == CallStatus::Ok) io = ReadFrame(fd, reply, deadline, timeoutMs ? timeoutMs : S().timeout.load());
  }
  if (io != Io::Ok) status = io == Io::Timeout ? CallStatus::Timeout : CallStatus::Dead;
  if (status != CallStatus::Ok) {
    close(fd);
    return status;
  }
  GiveBackIdle(pid, fd);
  return CallStatus::Ok;
}

// The same request to several processes at once, each within timeoutMs.
std::vector<PeerReply> ExchangeAll(const std::vector<DWORD>& pids, const std::string& request, DWORD timeoutMs) {
  std::vector<PeerReply> replies(pids.size());
  std::vector<std::thread> askers;
  for (size_t i = 0; i < pids.size(); ++i) {
    replies[i].pid = pids[i];
    askers.emplace_back([&, i] { replies[i].status = Exchange(pids[i], request, &replies[i].reply, timeoutMs); });
  }
  for (auto& t : askers) t.join();
  return replies;
}

DWORD ErrorOf(CallStatus status) {
  switch (status) {
    case CallStatus::Ok: return 0;
    case CallStatus::Timeout: return ERROR_TIMEOUT;
    case CallStatus::Refused: return ERROR_ACCESS_DENIED;
    case CallStatus::Dead: break;
  }
  return ERROR_INVALID_WINDOW_HANDLE;
}

DWORD PidOf(HWND hwnd) { return DWORD(reinterpret_cast<uintptr_t>(hwnd) >> 32); }
DWORD OwnHandleOf(HWND hwnd) { return DWORD(reinterpret_cast<uintptr_t>(hwnd)); }

// A window request to hwnd's owner; the result, or 0 with *error set.
LRESULT WindowRequest(HWND hwnd, const WireWriter& body, DWORD timeoutMs, DWORD* error) {
  std::string reply;
  const CallStatus status = Exchange(PidOf(hwnd), body.Data(), &reply, timeoutMs);
  *error = ErrorOf(status);
  if (status != CallStatus::Ok) return 0;
  WireReader r(reply);
  const BYTE code = r.Get<BYTE>();
  const int64_t result = r.Get<int64_t>();
  if (r.Ok() && code == kOk) return LRESULT(result);
  *error = code == kRefused ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
  return 0;
}

// Builds the request for a message to another process; false (logged) when
// the message may not cross.
bool MessageRequest(BYTE type, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, WireWriter* w) {
  w->Put<BYTE>(type).Put<DWORD>(OwnHandleOf(hwnd)).Put<UINT>(msg);
  if (msg == WM_COPYDATA && type == kSend) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData) || cds->cbData > kMaxCopyData) {
      Log("refused WM_COPYDATA of %u bytes to window %p", cds ? cds->cbData : 0u, static_cast<void*>(hwnd));
      return false;
    }
    w->Put<uint64_t>(wParam).Put<int64_t>(0).Put<uint64_t>(cds->dwData).Bytes(cds->lpData, cds->cbData);
    return true;
  }
  if (msg != WM_CLOSE && (msg < WM_USER || msg > 0x7FFF)) {
    Log("refused message 0x%X to window %p of another process", msg, static_cast<void*>(hwnd));
    return false;
  }
  w->Put<uint64_t>(wParam).Put<int64_t>(lParam).Put<uint64_t>(0).Bytes(nullptr, 0);
  return true;
}

// --- The window layer's seam ------------------------------------------------

class Bus final : public qor::ui::ForeignWindows {
 public:
  Bus() { qor::ui::SetForeignWindows(this); }

  std::vector<qor::ui::ForeignWindow> List(const std::vector<qor::ui::ForeignWindow>& own) override {
    struct Process {
      int64_t activated;
      std::vector<qor::ui::ForeignWindow> windows;
    };
    std::vector<Process> processes{{S().lastActivation.load(), own}};
    WireWriter request;
    request.Put<BYTE>(kList);
    // A process that does not answer in time is left out of this listing.
    for (const PeerReply& answer : ExchangeAll(Peers(), request.Data(), LookupTimeout())) {
      if (answer.status != CallStatus::Ok) continue;
      const DWORD pid = answer.pid;
      WireReader r(answer.reply);
      Process p{0, {}};
      const BYTE code = r.Get<BYTE>();
      p.activated = r.Get<int64_t>();
      const DWORD count = r.Get<DWORD>();
      for (DWORD i = 0; r.Ok() && code == kOk && i < count; ++i) {
        const std::string blob = r.Text();
        qor::ui::ForeignWindow e;
        if (r.Ok() && DecodeWindow(blob, pid, &e)) p.windows.push_back(std::move(e));
      }
      processes.push_back(std::move(p));
    }
    std::stable_sort(processes.begin(), processes.end(),
                     [](const Process& a, const Process& b) { return a.activated > b.activated; });
    std::vector<qor::ui::ForeignWindow> all;
    for (auto& p : processes)
      for (auto& e : p.windows) all.push_back(std::move(e));
    return all;
  }

  // A process that does not answer in time is busy, not gone: its window
  // still exists for IsWindow, while its texts cannot be read now.
  bool Describe(HWND hwnd, qor::ui::ForeignWindow* out) override {
    WireWriter request;
    request.Put<BYTE>(kDescribe).Put<DWORD>(OwnHandleOf(hwnd));
    std::string reply;
    const CallStatus status = Exchange(PidOf(hwnd), request.Data(), &reply, LookupTimeout());
    if (status == CallStatus::Timeout) {
      SetLastError(ERROR_TIMEOUT);
      return out == nullptr;
    }
    if (status != CallStatus::Ok) return false;
    WireReader r(reply);
    if (r.Get<BYTE>() != kOk) return false;
    const std::string blob = r.Text();
    qor::ui::ForeignWindow e;
    if (!r.Ok() || !DecodeWindow(blob, PidOf(hwnd), &e)) return false;
    if (out) *out = std::move(e);
    return true;
  }

  LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, DWORD* error) override {
    WireWriter w;
    if (!MessageRequest(kSend, hwnd, msg, wParam, lParam, &w)) {
      *error = ERROR_ACCESS_DENIED;
      return 0;
    }
    return WindowRequest(hwnd, w, timeoutMs, error);
  }

  BOOL Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    WireWriter w;
    DWORD error = ERROR_ACCESS_DENIED;
    const BOOL ok = msg != WM_COPYDATA && MessageRequest(kPost, hwnd, msg, wParam, lParam, &w) &&
                    WindowRequest(hwnd, w, LookupTimeout(), &error) != 0;
    if (!ok) SetLastError(error);
    return ok;
  }

  BOOL Show(HWND hwnd, int cmd) override {
    WireWriter w;
    w.Put<BYTE>(kShow).Put<DWORD>(OwnHandleOf(hwnd)).Put<int32_t>(cmd);
    return Request(hwnd, w);
  }

  BOOL SetPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) override {
    WireWriter w;
    w.Put<BYTE>(kSetPos)
        .Put<DWORD>(OwnHandleOf(hwnd))
        .Put<int64_t>(int64_t(reinterpret_cast<intptr_t>(after)))
        .Put<int32_t>(x)
        .Put<int32_t>(y)
        .Put<int32_t>(cx)
        .Put<int32_t>(cy)
        .Put<UINT>(flags);
    return Request(hwnd, w);
  }

  BOOL SetForeground(HWND hwnd) override {
    WireWriter w;
    w.Put<BYTE>(kForeground).Put<DWORD>(OwnHandleOf(hwnd));
    return Request(hwnd, w);
  }

  void OwnWindowActivated() override { S().lastActivation = MonotonicNs(); }
  void OwnTopLevelCreated() override { Start(); }

 private:
  static BOOL Request(HWND hwnd, const WireWriter& w) {
    DWORD error = 0;
    const LRESULT r = WindowRequest(hwnd, w, 0, &error);
    if (error) SetLastError(error);
    return BOOL(r != 0);
  }
};

Bus g_bus;

}  // namespace

bool Start() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.started) return s.running;
  s.started = true;
  std::string why;
  s.folder = CheckFolder(&why);
  if (s.folder.empty()) {
    Log("the desktop bus is off: the runtime folder %s", why.c_str());
    return false;
  }
  const std::string path = SocketPath(s.folder, DWORD(getpid()));
  sockaddr_un addr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !FillAddress(addr, path)) {
    Log("the desktop bus is off: no socket for %s", path.c_str());
    if (fd >= 0) close(fd);
    return false;
  }
  unlink(path.c_str());  // left by an ended process that had our id
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 64) != 0) {
    Log("the desktop bus is off: %s: %s", path.c_str(), strerror(errno));
    close(fd);
    return false;
  }
  s.socketPath = path;
  atexit(RemoveSocket);
  std::thread(Listen, fd).detach();
  s.running = true;
  return true;
}

bool IsRunning() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().running;
}

std::string RuntimeFolder() {
  Start();
  std::lock_guard<std::mutex> guard(S().lock);
  return S().folder;
}

void KeepFromOtherProcesses(HWND hwnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().unshared.insert(hwnd);
}

void AcceptForeignMessage(HWND hwnd, UINT msg) {
  if (msg < WM_USER || msg > 0x7FFF) return;
  std::lock_guard<std::mutex> guard(S().lock);
  S().accepted[hwnd].insert(msg);
}

void AcceptForeignMessage(HWND hwnd, UINT msg, ForeignLParam lParam) {
  if (msg < WM_USER || msg > 0x7FFF) return;
  std::lock_guard<std::mutex> guard(S().lock);
  S().accepted[hwnd].insert(msg);
  if (lParam == ForeignLParam::Zero) S().lParamZeroed[hwnd].insert(msg);
  else S().lParamZeroed[hwnd].erase(msg);
}

void SetSendTimeout(DWORD ms) { S().timeout = ms; }
DWORD SendTimeout() { return S().timeout.load(); }
void SetLookupTimeout(DWORD ms) { S().lookupTimeout = ms; }
DWORD LookupTimeout() { return S().lookupTimeout.load(); }

bool CallerGone() { return CallerLeft(); }

void SetServiceHandler(BYTE service, ServiceHandler handler, PeerGoneHandler gone) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().services[service] = Service{std::move(handler), std::move(gone)};
}

namespace {

// A service's reply without its status byte; Refused when the peer has no such service.
CallStatus ServiceReply(CallStatus status, const std::string& answer, std::string* reply) {
  if (status != CallStatus::Ok) return status;
  if (answer.empty() || answer[0] != char(kOk)) return CallStatus::Refused;
  if (reply) *reply = answer.substr(1);
  return CallStatus::Ok;
}

}  // namespace

CallStatus CallService(DWORD pid, BYTE service, const std::string& request, std::string* reply, DWORD timeoutMs) {
  std::string answer;
  const CallStatus status = Exchange(pid, std::string(1, char(service)) + request, &answer, timeoutMs);
  return ServiceReply(status, answer, reply);
}

std::vector<PeerReply> CallServiceAll(const std::vector<DWORD>& pids, BYTE service, const std::string& request,
                                      DWORD timeoutMs) {
  auto replies = ExchangeAll(pids, std::string(1, char(service)) + request, timeoutMs ? timeoutMs : LookupTimeout());
  for (auto& r : replies) {
    std::string answer;
    answer.swap(r.reply);
    r.status = ServiceReply(r.status, answer, &r.reply);
  }
  return replies;
}

std::vector<DWORD> Peers() {
  std::vector<DWORD> pids;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return pids;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return pids;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const unsigned long pid = strtoul(e->d_name, &end, 10);
    if (end == e->d_name || std::strcmp(end, ".sock") != 0 || pid == 0 || pid > 0xFFFFFFFFul) continue;
    if (DWORD(pid) != DWORD(getpid())) pids.push_back(DWORD(pid));
  }
  closedir(dir);
  std::sort(pids.begin(), pids.end());
  // Idle connections to processes that left the bus go with them.
  std::vector<int> stale;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    for (auto it = S().idle.begin(); it != S().idle.end();) {
      if (std::binary_search(pids.begin(), pids.end(), it->first)) {
        ++it;
        continue;
      }
      stale.insert(stale.end(), it->second.begin(), it->second.end());
      it = S().idle.erase(it);
    }
  }
  for (int fd : stale) close(fd);
  return pids;
}

}  // namespace qor::desktop
