// The desktop bus against a real child process.
#include "desktop/Desktop.h"

#include "../../com/tests/child/BusChildProtocol.h"
#include "BusFixture.h"
#include "kernel/Errors.h"
#include "kernel/Thread.h"
#include "ui/Input.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <atomic>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using qor::test::Child;

namespace {

using namespace qor::test;

// Hashes exactly data.size() bytes, so zeros inside the string count. The copy test compares the
// child's answer with this value.
LRESULT Hash(const std::string& data) { return CopyDataHash(data.data(), data.size()); }

std::string Caption(HWND hwnd) {
  // The buffer starts out zeroed, so the result is an empty string when GetWindowText writes
  // nothing. A caption of more than 127 characters would come back cut.
  char text[128] = {};
  GetWindowText(hwnd, text, sizeof(text));
  return text;
}

TEST(DesktopBus, HiddenWindowIsFoundWithItsProcessThreadAndLiveCaption) {
  Child child("find");
  ASSERT_NE(child.Window(), nullptr);
  HWND hwnd = child.Window();
  // A window handle on the bus carries its owner's process id in the upper 32 bits, so the shift
  // alone names the process.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hwnd) >> 32, child.Pid());
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));
  DWORD pid = 0;
  // On Linux the main thread's id equals the process id, which is why the thread result and the
  // process result are both compared with Pid().
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), child.Pid());  // its main thread
  EXPECT_EQ(pid, child.Pid());
  EXPECT_EQ(FindWindow("QorBusChildWindow:find", "Bus Child"), hwnd);
  EXPECT_EQ(FindWindow(nullptr, "Bus Child"), hwnd) << "by caption alone";
  EXPECT_EQ(Caption(hwnd), "Bus Child");
  // The rename runs in the child after the caption was already read here once. The next read must
  // bring the new text, so a copy kept from the first read would fail.
  EXPECT_EQ(SendMessage(hwnd, WM_RENAME, 0, 0), 1);
  EXPECT_EQ(Caption(hwnd), "Bus Child renamed");
  EXPECT_EQ(GetWindowTextLength(hwnd), int(strlen("Bus Child renamed")));
  // Enumeration by thread sees it too.
  int seen = 0;
  // The process id serves as the id of the child's main thread again. The callback counts through
  // lParam and returns TRUE to keep the enumeration going.
  EnumThreadWindows(
      child.Pid(), [](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p), TRUE; },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_GE(seen, 1);
}

TEST(DesktopBus, CopyDataArrivesExactlyWithTheUncountedZero) {
  Child child("copy");
  ASSERT_NE(child.Window(), nullptr);
  // 1u << 20 is 1048576 bytes, the largest block this test expects to cross. The later block of
  // 1048577 bytes must be refused.
  std::string big(1u << 20, 'x');
  big[1000] = '\0';  // a zero inside does not end the data
  struct Case {
    std::string data;
  } cases[] = {{""}, {"GotoInbox()"}, {std::string("ab\0cd", 5)}, {big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    // The size leaves out the string's terminating zero. The explicit length of 5 in the "ab\0cd"
    // case matters, as the string would otherwise stop after "ab".
    COPYDATASTRUCT cds{2, DWORD(c.data.size()), const_cast<char*>(c.data.data())};
    EXPECT_EQ(SendMessage(child.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), Hash(c.data));
  }
  // The 12 bytes of a script request with its own zero: TRUE.
  COPYDATASTRUCT script{1, 12, const_cast<char*>("GotoInbox()")};
  EXPECT_EQ(SendMessage(child.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&script)), TRUE);
  std::string larger((1u << 20) + 1, 'y');
  COPYDATASTRUCT tooBig{2, DWORD(larger.size()), larger.data()};
  // Zero is also a possible answer of a handler, so the error code has to tell a refusal apart.
  // Resetting it first rules out a value left by an earlier call.
  SetLastError(0);
  EXPECT_EQ(SendMessage(child.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&tooBig)), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(DesktopBus, OnlyDeclaredNumbersAndCloseCross) {
  Child child("declared");
  HWND hwnd = child.Window();
  ASSERT_NE(hwnd, nullptr);
  // The answer 42 to a wParam of 21 shows that the parameter reached the handler and that its
  // result came back.
  EXPECT_EQ(SendMessage(hwnd, WM_OPENSTUDY, 21, 0), 42);
  EXPECT_TRUE(PostMessage(hwnd, WM_OPENSTUDY, 1, 0));
  SetLastError(0);
  EXPECT_EQ(SendMessage(hwnd, WM_UNDECLARED, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(PostMessage(hwnd, WM_UNDECLARED, 0, 0));
  // The 0 returned here could also be a handler's answer. What settles it is the caption check
  // below, which must still find the original text.
  EXPECT_EQ(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("hijacked")), 0);
  EXPECT_EQ(SendMessage(hwnd, WM_COUNTRUNS, 0, 0), 0);  // the undeclared handler never ran
  EXPECT_EQ(Caption(hwnd), "Bus Child");
  // WM_CLOSE ends the child; its window goes with it.
  EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
  // The post returns before the child has acted on it, so the process end is awaited before the
  // window is looked up. The limit turns a child that ignores the close into a failure instead of
  // an endless wait.
  EXPECT_EQ(WaitForSingleObject(child.Process(), 20000), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindow("QorBusChildWindow:declared", nullptr), nullptr);
}

TEST(DesktopBus, LParamOfAZeroedMessageArrivesAsZeroFromAnotherProcess) {
  Child child("zeroed");
  HWND hwnd = child.Window();
  ASSERT_NE(hwnd, nullptr);
  // The value needs more than 32 bits, so the kept lParam further down would not compare equal if
  // it were cut to 32 bits on the way.
  constexpr LPARAM kPointerLike = LPARAM(0x7ffd12345678);
  // Posted: the handler keeps what it saw (-1 until it ran).
  ASSERT_TRUE(PostMessage(hwnd, WM_ZEROEDLPARAM, 0, kPointerLike));
  LRESULT seen = -1;
  // A sent message can be handled before one posted earlier, so a single query might still see -1.
  // Polling goes on until the posted message has run.
  ASSERT_TRUE(WaitFor([&] { return (seen = SendMessage(hwnd, WM_LASTZEROED, 0, 0)) != -1; }));
  EXPECT_EQ(seen, 0);
  // Sent: the answer is what the handler saw + 1; an undeclared-as-zeroed one keeps its lParam.
  EXPECT_EQ(SendMessage(hwnd, WM_ZEROEDLPARAM, 5, kPointerLike), 1);
  EXPECT_EQ(SendMessage(hwnd, WM_KEPTLPARAM, 5, kPointerLike), kPointerLike);
}

TEST(DesktopBus, ShowAndZOrderAreDoneByTheOwner) {
  Child child("show");
  HWND hwnd = child.Window();
  ASSERT_NE(hwnd, nullptr);
  // The visibility checks follow with no waiting, so a show or hide must have taken effect in the
  // child by the time the call returns.
  ShowWindow(hwnd, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored, and only the place in the z-order
  // changes.
  EXPECT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  ShowWindow(hwnd, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(SetForegroundWindow(hwnd));
}

TEST(DesktopBus, HungPeerTimesOutAndDeadPeerFailsAtOnce) {
  Child hung("hung");
  ASSERT_NE(hung.Window(), nullptr);
  const DWORD saved = qor::desktop::SendTimeout();
  // A short limit lets the unanswered send to the hung child end soon. The sends to the dying
  // child run under it as well.
  qor::desktop::SetSendTimeout(300);
  SetLastError(0);
  EXPECT_EQ(SendMessage(hung.Window(), WM_HANG, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(1460));  // ERROR_TIMEOUT

  Child dying("dying");
  HWND hwnd = dying.Window();
  ASSERT_NE(hwnd, nullptr);
  SetLastError(0);
  EXPECT_EQ(SendMessage(hwnd, WM_DIE, 0, 0), 0);  // the child dies inside the handler
  // 1400 is the code for an invalid window handle. Getting it instead of 1460 shows that the send
  // ended because the peer was lost, not because the time ran out.
  EXPECT_EQ(GetLastError(), DWORD(1400));
  // The send may fail while the process is still going down, so its end is awaited before the
  // window and its class are expected to be gone.
  WaitForSingleObject(dying.Process(), INFINITE);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindow("QorBusChildWindow:dying", nullptr), nullptr);
  EXPECT_EQ(SendMessage(hwnd, WM_OPENSTUDY, 1, 0), 0);
  qor::desktop::SetSendTimeout(saved);
}

// A child started with XDG_RUNTIME_DIR set to base: 0 when its bus runs.
int CheckFolderIn(const std::string& base) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv below may invalidate the pointer that getenv returned.
  const std::string keep = saved ? saved : "";
  // The child takes its environment over when it starts, so the variable has to hold base only
  // across StartProcess.
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  DWORD pid = 0;
  HANDLE h = qor::kernel::StartProcess({qor::test::ChildPath(), "check-folder"}, nullptr, &pid);
  setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  // -1 cannot be confused with the exit codes 0 and 3 that the folder test expects.
  if (!h) return -1;
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return int(code);
}

TEST(DesktopBus, UnsafeRuntimeFoldersTurnTheBusOff) {
  const std::string root = qor::test::BusTempFolder() + "/folders";
  mkdir(root.c_str(), 0700);
  const std::string good = root + "/good", wide = root + "/wide", link = root + "/link", foreign = root + "/foreign";
  mkdir(good.c_str(), 0700);
  mkdir(wide.c_str(), 0700);
  mkdir((wide + "/qor").c_str(), 0755);
  // mkdir's mode is reduced by the umask: with 077 the folder would end up 0700 and pass. chmod
  // sets 0755 whatever the umask is.
  chmod((wide + "/qor").c_str(), 0755);
  mkdir(link.c_str(), 0700);
  // The link leads to a folder with mode 0700 and the right owner, so a refusal can only come from
  // the link itself.
  ASSERT_EQ(symlink(good.c_str(), (link + "/qor").c_str()), 0);
  EXPECT_EQ(CheckFolderIn(good), 0);
  struct stat st {};
  // Nothing here created good/qor, so it exists because the child made it, and its mode is the
  // child's choice.
  ASSERT_EQ(stat((good + "/qor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(CheckFolderIn(wide), 3);
  EXPECT_EQ(CheckFolderIn(link), 3);
  // Giving a folder to another user needs root. Its mode is 0700, which leaves the owner as the
  // reason for the refusal.
  if (getuid() == 0) {
    mkdir(foreign.c_str(), 0700);
    mkdir((foreign + "/qor").c_str(), 0700);
    ASSERT_EQ(chown((foreign + "/qor").c_str(), 65534, 65534), 0);
    EXPECT_EQ(CheckFolderIn(foreign), 3);
  }
}

TEST(DesktopBus, PeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  qor::test::BusTempFolder();
  const std::string folder = qor::desktop::RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  char tmpl[] = "/tmp/qorbus-other-XXXXXX";
  const std::string other = mkdtemp(tmpl);
  // mkdtemp creates the folder for its owner alone. The child must be able to create its socket
  // there after it has given up root.
  chmod(other.c_str(), 0777);
  const std::string path = other + "/s.sock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  // The child drops its group before its user, because it may no longer change groups once it is
  // not root.
  if (pid == 0) {
    // Only system calls after fork: become nobody, listen, wait.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0) _exit(2);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(3);
    // The child accepts and closes connections without sending a byte, until the parent kills it.
    for (;;) {
      int conn = accept(fd, nullptr, nullptr);
      if (conn >= 0) close(conn);
    }
  }
  char c = 0;
  // The byte arrives after bind and listen have succeeded, so the socket file exists when it is
  // renamed.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::string published = folder + "/" + std::to_string(pid) + ".sock";
  // A renamed socket file still leads to its listener. As root, this process can move it to the
  // name the bus looks up: process 4321 is sought at 4321.sock.
  ASSERT_EQ(rename(path.c_str(), published.c_str()), 0);
  std::string reply;
  EXPECT_EQ(qor::desktop::CallService(DWORD(pid), 0x10, "Q", &reply), qor::desktop::CallStatus::Refused);
  // With the foreign process id in the upper half, the handle sends the lookup to that process's
  // socket.
  HWND guess = reinterpret_cast<HWND>((uintptr_t(pid) << 32) | 0x10010);
  EXPECT_FALSE(IsWindow(guess));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  unlink(published.c_str());
}

// Connects to this process's socket from a forked process whose effective
// user is uid (its file-system user stays root, so that it can reach the
// private folder) and sends one request of service 0x7E: 0 when a reply came,
// 10 when the connection was closed without one.
int RequestAs(uid_t uid, const std::string& socketPath) {
  pid_t pid = fork();
  if (pid == 0) {
    // Only system calls after fork.
    if (uid != 0 && setresuid(0, uid, 0) != 0) _exit(1);
    // setresuid moved the file-system user along with the effective one, so this has to come after
    // it. It is permitted because the real and saved users are still root.
    setfsuid(0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(2);
    // The first four bytes are a little-endian length of 2, which covers the service number and
    // the one data byte 'Q'.
    const char frame[] = {2, 0, 0, 0, 0x7E, 'Q'};
    // Without MSG_NOSIGNAL, writing to a connection the server already closed would kill this
    // process by SIGPIPE, and the result would be -1 instead of 10.
    if (send(fd, frame, sizeof(frame), MSG_NOSIGNAL) != ssize_t(sizeof(frame))) _exit(10);
    char reply[6];
    const ssize_t n = recv(fd, reply, sizeof(reply), MSG_WAITALL);
    // A good reply has a zero at byte 4 and the handler's 'A' at byte 5. End of stream or an error
    // gives 10, and a short or different reply gives 3.
    _exit(n == 6 && reply[4] == 0 && reply[5] == 'A' ? 0 : n <= 0 ? 10 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DesktopBus, ServerRefusesAConnectionOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  qor::test::BusTempFolder();
  const std::string folder = qor::desktop::RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  // Static, so that the lambda can use it without a capture. Atomic, because the handler runs on
  // another thread while this one waits in RequestAs.
  static std::atomic<int> served{0};
  qor::desktop::SetServiceHandler(0x7E, [](DWORD, const std::string&) { return ++served, std::string("A"); });
  const std::string socketPath = folder + "/" + std::to_string(getpid()) + ".sock";
  // served is the running total after the case: root's request raises it to 1, and the one from
  // user 65534 must leave it there.
  struct Case {
    uid_t uid;
    int exit;
    int served;
  } cases[] = {{0, 0, 1}, {65534, 10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(RequestAs(c.uid, socketPath), c.exit);
    EXPECT_EQ(served.load(), c.served);  // the refused request never reached the handler
  }
  qor::desktop::SetServiceHandler(0x7E, nullptr);
}

// While this thread waits for a child's answer, the child sends back to this
// thread's window; the waiting thread serves it, so neither side deadlocks.
LRESULT CALLBACK EchoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_ECHO) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The 1000 is added only on the thread named in lParam, so the answer shows which thread ran the
  // handler. For 7 on the right thread it is 21 + 1000 = 1021.
  return LRESULT(wParam * 3 + (GetCurrentThreadId() == DWORD(lParam) ? 1000 : 0));
}

TEST(DesktopBus, WaitingSenderServesSendsToItsOwnWindows) {
  Child child("callback");
  ASSERT_NE(child.Window(), nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = EchoProc;
  wc.lpszClassName = "QorBusEchoWindow";
  RegisterClass(&wc);
  HWND own = CreateWindowEx(0, "QorBusEchoWindow", "Echo", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                            nullptr);
  ASSERT_NE(own, nullptr);
  // Messages from other processes must be declared for the receiving window, and this one belongs
  // to the test. Without the call the child's WM_ECHO would be refused.
  qor::desktop::AcceptForeignMessage(own, WM_ECHO);
  // Builds the handle as another process sees it: process 0x1234 and a local handle 0x10010 give
  // 0x123400010010. The mask keeps upper bits of the local handle out of the process id.
  const WPARAM foreignForm = WPARAM((uint64_t(getpid()) << 32) | (reinterpret_cast<uintptr_t>(own) & 0xFFFFFFFFu));
  // The child sends WM_ECHO(7, our thread) to our window and adds 1 to the answer.
  EXPECT_EQ(SendMessage(child.Window(), WM_CALLBACK, foreignForm, LPARAM(GetCurrentThreadId())), 7 * 3 + 1000 + 1);
  DestroyWindow(own);
}

}  // namespace
