/*
 * Starts real child processes and checks what they receive, how they end and what the handles
 * report. The command line tests come first, since CreateProcess takes its arguments as one line
 * that has to be split into a list, and joining must be the exact reverse of splitting. Children
 * write what they saw to a file in a temporary folder; the parent waits for the process handle
 * before it reads that file. The last tests cover exit codes, failed starts and the collection of
 * ended children.
 */
#include "ChildProcess.h"

#include "kernel/Process.h"
#include "kernel/Waitable.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using kernel_test::ReadLines;
using kernel_test::StartChild;
using kernel_test::TempFolder;

// Upper limit in milliseconds for waits that should end much sooner; it only keeps a hanging child
// from blocking the run.
constexpr DWORD kLong = 60000;

TEST(CommandLineTest, SplitsByTheQuotingRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  \"C:\\Program Files\\x.exe\"  \"a b\"\tc", {"C:\\Program Files\\x.exe", "a b", "c"}},
      {"prog \"say \\\"hi\\\"\"", {"prog", "say \"hi\""}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},    // 3 backslashes + quote: one backslash, literal quote
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},  // 2 backslashes + quote: one backslash, quoting on
      {"prog c:\\dir\\ \"\"", {"prog", "c:\\dir\\", ""}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {"C:\\dir\\prog.exe /CallerProcessID=12", {"C:\\dir\\prog.exe", "/CallerProcessID=12"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(qor::kernel::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLineTest, JoinedArgumentsSplitBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"/opt/disc/Viewer/Lumiscope", "/Tarsel"},
      {"/opt/my disc/Lumiscope", "a b", "\tTab", ""},
      {"prog", "say \"hi\"", "\"", "\"\"", "a\"\"b"},
      {"prog", "c:\\dir\\", "dir\\ with blank\\", "a\\\"b", "\\\\\"", "\\server\\share"},
      {"prog", "$HOME;`id`", "*", "%20", "-"},
      {"prog"},
  };
  for (const auto& argv : cases) {
    const std::string line = qor::kernel::JoinCommandLine(argv);
    EXPECT_EQ(qor::kernel::SplitCommandLine(line.c_str()), argv) << line;
  }
}

TEST(CommandLineTest, ProgramSeesItsPathAndArgumentsAsOneLine) {
  TempFolder temp;
  const std::string out = temp.path + "/cmdline.txt";
  const std::vector<std::string> args{"/Tarsel", "a b", "say \"hi\"", "trailing\\", "", "x\\\" y"};
  HANDLE process = StartChild("cmdline", out, args);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(WaitForSingleObject(process, kLong), WAIT_OBJECT_0);
  CloseHandle(process);
  // The child's list starts with its own program path. Each entry stands in brackets, so that
  // blanks at the ends stay visible and an empty argument shows as [].
  std::vector<std::string> expected{"[" + kernel_test::TestProgram() + "]"};
  for (const auto& arg : args) expected.push_back("[" + arg + "]");
  EXPECT_EQ(ReadLines(out), expected);
}

TEST(ProcessTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
  TempFolder temp;
  const std::string out = temp.path + "/args.txt";
  // A shell would expand the variable, run the command in backquotes and replace the star by file
  // names. Here all of them must arrive as plain text.
  const std::vector<std::string> args{"a b", "say \"hi\"", "$HOME;`id`", "*", ""};
  HANDLE process = StartChild("args", out, args, temp.path.c_str());
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(WaitForSingleObject(process, kLong), WAIT_OBJECT_0);
  // Starts at a failure value, so that a query which leaves code untouched cannot look like a
  // clean exit.
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(process);

  std::vector<std::string> expected{"cwd=" + temp.path};
  for (const auto& arg : args) expected.push_back("[" + arg + "]");
  EXPECT_EQ(ReadLines(out), expected);
}

TEST(ProcessTest, CreateProcessSplitsItsCommandLine) {
  TempFolder temp;
  const std::string out = temp.path + "/args.txt";
  // The child inherits these variables at its start. They are removed right after the call and
  // before the first ASSERT, so that a failed start does not leave them set for later tests.
  setenv("QOR_KERNEL_TEST_CHILD", "args", 1);
  setenv("QOR_KERNEL_TEST_OUT", out.c_str(), 1);
  std::string line = "\"" + kernel_test::TestProgram() + "\" \"a b\" \"say \\\"hi\\\"\" /Tarsel";
  STARTUPINFO startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // With no program name given, the program comes from the first quoted part of the line. The line
  // is passed through data() because CreateProcess takes a writable buffer.
  BOOL started =
      CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, temp.path.c_str(), &startup, &info);
  unsetenv("QOR_KERNEL_TEST_CHILD");
  unsetenv("QOR_KERNEL_TEST_OUT");
  ASSERT_TRUE(started);
  EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
  // Waits on the thread handle on purpose: it too has to become signaled when the child ends. Both
  // handles are then closed separately.
  ASSERT_EQ(WaitForSingleObject(info.hThread, kLong), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(ReadLines(out), (std::vector<std::string>{"cwd=" + temp.path, "[a b]", "[say \"hi\"]", "[/Tarsel]"}));
}

TEST(ProcessTest, ExitCodesOfEndingAndTerminatedChildren) {
  TempFolder temp;
  HANDLE exiting = StartChild("exit", "/dev/null", {"42"});
  ASSERT_NE(exiting, nullptr);
  ASSERT_EQ(WaitForSingleObject(exiting, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(exiting, &code);
  EXPECT_EQ(code, 42u);
  EXPECT_FALSE(TerminateProcess(exiting, 1)) << "already ended";
  CloseHandle(exiting);

  DWORD pid = 0;
  HANDLE sleeper = StartChild("sleep", "/dev/null");
  ASSERT_NE(sleeper, nullptr);
  pid = GetProcessId(sleeper);
  // A second holder opened by id, as a process that did not start it would.
  HANDLE opened = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(opened, nullptr);
  // The short wait has to time out, which shows that the handle opened by id refers to a running
  // process and is not signaled from the start.
  EXPECT_EQ(WaitForSingleObject(opened, 50), WAIT_TIMEOUT);
  GetExitCodeProcess(sleeper, &code);
  EXPECT_EQ(code, STILL_ACTIVE);

  ASSERT_TRUE(TerminateProcess(sleeper, 7));
  HANDLE both[] = {sleeper, opened};
  // TRUE asks for both handles, so the end of the child must reach the holder that opened it by id
  // as well as the one that started it.
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, kLong), WAIT_OBJECT_0);
  GetExitCodeProcess(sleeper, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(sleeper);
  CloseHandle(opened);
}

TEST(ProcessTest, FailuresAreReported) {
  DWORD pid = 0;
  // A full path and a bare name that has to be searched for must fail with the same error, and at
  // the start itself, not later through an exit code.
  EXPECT_EQ(qor::kernel::StartProcess({"/no/such/program"}, nullptr, &pid), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(qor::kernel::StartProcess({"NoSuchProgramAnywhere.exe"}, nullptr, &pid), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // This id is far above the range Linux gives out, so no running process can have it.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0u), nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
}

// True once the child `pid` has been collected (it is no zombie any more);
// waits for that up to a generous guard.
bool CollectedSoon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child uncollected, so this probe cannot do the work it is checking
    // for. WNOHANG returns at once with success while the child still runs or waits as a zombie;
    // only ECHILD means that it has been collected.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A child whose handle was closed while it ran is still collected when it
// ends, and leaves no zombie behind.
TEST(ProcessTest, ChildrenWhoseHandleIsClosedAreCollected) {
  HANDLE sleeper = StartChild("sleep", "/dev/null");
  ASSERT_NE(sleeper, nullptr);
  // The id has to be read before the handle is closed. After that it is the only way left to reach
  // the child, which is why the signal is sent by kill.
  const auto pid = static_cast<pid_t>(GetProcessId(sleeper));
  ASSERT_TRUE(CloseHandle(sleeper));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(CollectedSoon(pid));
}

}  // namespace
