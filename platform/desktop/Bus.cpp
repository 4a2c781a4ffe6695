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
#include <mutex>
#include <poll.h>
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

void Log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  fprintf(stderr, "qor desktop: %s\n", text);
}

// --- Frames ---------------------------------------------------------------

bool WriteAll(int fd, const char* data, size_t size) {
  while (size) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size) {
    ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool WriteFrame(int fd, const std::string& payload) {
  std::string frame;
  frame.reserve(4 + payload.size());
  const DWORD size = DWORD(payload.size());
  frame.append(reinterpret_cast<const char*>(&size), 4);
  frame += payload;
  return WriteAll(fd, frame.data(), frame.size());
}

bool ReadFrame(int fd, std::string* payload) {
  DWORD size = 0;
  if (!ReadAll(fd, reinterpret_cast<char*>(&size), 4)) return false;
  if (size == 0 || size > kMaxFrame) {
    Log("a frame of %u bytes was refused; connection closed", size);
    return false;
  }
  payload->resize(size);
  return ReadAll(fd, payload->data(), size);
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
  std::map<BYTE, Service> services;
  std::map<DWORD, int> peerConnections;    // connections other processes hold to us
  std::map<DWORD, std::vector<int>> idle;  // our idle connections to other processes
  std::atomic<DWORD> timeout{30000};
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

// Our top-level window with the given own handle, or null.
HWND OwnWindow(DWORD handle, qor::ui::ForeignWindow* info = nullptr) {
  for (auto& e : qor::ui::OwnTopLevels()) {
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

// Runs one request of process peer; false when the frame is malformed.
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
    auto own = qor::ui::OwnTopLevels();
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
        *reply = Result(SendMessage(hwnd, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds)));
      } else {
        const LPARAM lp = ZeroesLParam(hwnd, msg) ? 0 : LPARAM(lParam);
        *reply = Result(type == kSend ? SendMessage(hwnd, msg, WPARAM(wParam), lp)
                                      : PostMessage(hwnd, msg, WPARAM(wParam), lp));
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
  {
    std::lock_guard<std::mutex> guard(S().lock);
    ++S().peerConnections[peer];
  }
  std::string request, reply;
  while (ReadFrame(fd, &request)) {
    reply.clear();
    if (!HandleRequest(peer, request, &reply)) {
      Log("a malformed request from process %u closed its connection", peer);
      break;
    }
    if (!WriteFrame(fd, reply)) break;
  }
  close(fd);
  std::vector<PeerGoneHandler> gone;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    if (--S().peerConnections[peer] > 0) return;
    S().peerConnections.erase(peer);
    for (auto& [id, service] : S().services)
      if (service.gone) gone.push_back(service.gone);
  }
  for (auto& g : gone) g(peer);
}

void Listen(int listenFd) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EBADF || errno == EINVAL) return;
      continue;
    }
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      Log("refused a connection of process %d, user %u", cred.pid, static_cast<unsigned>(cred.uid));
      close(fd);
      continue;
    }
    std::thread(ServeConnection, fd, DWORD(cred.pid)).detach();
  }
}

void RemoveSocket() {
  if (!S().socketPath.empty()) unlink(S().socketPath.c_str());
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
CallStatus AwaitReply(int fd, DWORD timeoutMs) {
  if (!ThreadHasWindows()) {
    pollfd p{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int n = poll(&p, 1, int(std::max<int64_t>(0, left.count())));
      if (n > 0) return CallStatus::Ok;
      if (n == 0) return CallStatus::Timeout;
      if (errno != EINTR) return CallStatus::Dead;
    }
  }
  thread_local HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(event);
  TheReactor().Watch(fd, event);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, DWORD(std::max<int64_t>(0, left.count())), 0);
    if (r == WAIT_OBJECT_0) return CallStatus::Ok;
    if (r == WAIT_TIMEOUT) {
      TheReactor().Unwatch(fd);
      return CallStatus::Timeout;
    }
  }
}

// A connection to process pid: an idle one, else a new one whose peer is checked.
int Acquire(DWORD pid, CallStatus* status) {
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto& idle = S().idle[pid];
    if (!idle.empty()) {
      int fd = idle.back();
      idle.pop_back();
      return fd;
    }
    folder = S().folder;
  }
  *status = CallStatus::Dead;
  const std::string path = SocketPath(folder, pid);
  sockaddr_un addr;
  if (!FillAddress(addr, path)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    // The socket of a process that ended without removing it.
    if ((errno == ECONNREFUSED || errno == ENOENT) && kill(pid_t(pid), 0) != 0 && errno == ESRCH) unlink(path.c_str());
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
  CallStatus status = CallStatus::Ok;
  int fd = Acquire(pid, &status);
  if (fd < 0) return status;
  if (!WriteFrame(fd, request)) {
    close(fd);
    return CallStatus::Dead;
  }
  status = AwaitReply(fd, timeoutMs ? timeoutMs : S().timeout.load());
  if (status == CallStatus::Ok && !ReadFrame(fd, reply)) status = CallStatus::Dead;
  if (status != CallStatus::Ok) {
    close(fd);
    return status;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  S().idle[pid].push_back(fd);
  return CallStatus::Ok;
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
    for (DWORD pid : Peers()) {
      std::string reply;
      if (Exchange(pid, request.Data(), &reply, 0) != CallStatus::Ok) continue;
      WireReader r(reply);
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

  bool Describe(HWND hwnd, qor::ui::ForeignWindow* out) override {
    WireWriter request;
    request.Put<BYTE>(kDescribe).Put<DWORD>(OwnHandleOf(hwnd));
    std::string reply;
    if (Exchange(PidOf(hwnd), request.Data(), &reply, 0) != CallStatus::Ok) return false;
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
                    WindowRequest(hwnd, w, 0, &error) != 0;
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

void SetServiceHandler(BYTE service, ServiceHandler handler, PeerGoneHandler gone) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().services[service] = Service{std::move(handler), std::move(gone)};
}

CallStatus CallService(DWORD pid, BYTE service, const std::string& request, std::string* reply, DWORD timeoutMs) {
  std::string answer;
  const CallStatus status = Exchange(pid, std::string(1, char(service)) + request, &answer, timeoutMs);
  if (status != CallStatus::Ok) return status;
  if (answer.empty() || answer[0] != char(kOk)) return CallStatus::Refused;
  if (reply) *reply = answer.substr(1);
  return CallStatus::Ok;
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
  return pids;
}

}  // namespace qor::desktop
