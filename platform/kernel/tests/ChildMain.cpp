/*
 * Gives the test program its second role as a child process, together with the helpers the parent
 * uses to start it. A static object's constructor looks for a job in the environment, does it and
 * leaves with _exit, so main and the tests are not reached. Crash jobs first install a filter,
 * which appends its findings to the output file and returns the verdict given as the first
 * argument. The parent then judges the child by that file and its exit code.
 */
#include "ChildProcess.h"

#include "kernel/Exception.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <fstream>

namespace kernel_test {

// Faulting functions: each is looked up by name in the program's map.
[[gnu::noinline]] void CrashByWrite() { asm volatile("movl $1, (%0)" : : "r"(static_cast<uintptr_t>(16)) : "memory"); }
// Divides 7 by a zero in ecx. It is written in assembly because a C++ division by zero is
// undefined, and the compiler could drop it.
[[gnu::noinline]] void CrashByDivide() {
  asm volatile("xorl %%edx, %%edx\n\tmovl $7, %%eax\n\txorl %%ecx, %%ecx\n\tidivl %%ecx" : : : "eax", "ecx", "edx");
}
[[gnu::noinline]] void CrashByIllegalInstruction() { asm volatile("ud2"); }
[[gnu::noinline]] void CrashByAbort() { abort(); }
volatile bool g_recurse = true;  // always: keeps the compiler from seeing an endless recursion
// Each level holds at least the 512 bytes of its volatile frame. Reading the frame after the call
// keeps the recursion from being turned into a loop, which would never use up the stack.
[[gnu::noinline]] int CrashByRecursion(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return g_recurse ? CrashByRecursion(depth + 1) + frame[0] : 0;
}

namespace {

// These strings must stay above g_childJob: statics in one file are built in order, and its
// constructor assigns both.
std::string g_outFile;
std::string g_verdict;

[[noreturn]] void ExitAfterRecovery() { _exit(77); }

// Opens, appends and closes on each call, so pieces written earlier survive whatever happens to
// the process next. If the file cannot be opened, the text is dropped.
void WriteText(const char* text) {
  int fd = open(g_outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
  close(fd);
}

// Writes each finding as soon as it is known, so the code is on file even if the module lookup
// then goes wrong. The lines have the form key=value, which CrashTest.cpp splits again.
LONG ReportingFilter(EXCEPTION_POINTERS* pointers) {
  char line[600];
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  std::snprintf(line, sizeof(line), "code=%08X\nparams=%u,%lX,%lX\n", record->ExceptionCode, record->NumberParameters,
                static_cast<unsigned long>(record->ExceptionInformation[0]),
                static_cast<unsigned long>(record->ExceptionInformation[1]));
  WriteText(line);
  uintptr_t base = 0;
  char path[400] = {};
  qor::kernel::ModuleSection sections[16];
  int count = 0;
  if (qor::kernel::FindModuleOfAddress(record->ExceptionAddress, &base, path, sizeof(path), sections, 16, &count)) {
    auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    for (int i = 0; i < count; ++i) {
      // The first test keeps the unsigned subtraction from wrapping. The end is exclusive: with
      // start 0x1000 and size 0x200, 0x11FF matches and 0x1200 does not. Sections are reported
      // counting from 1, as in the map file.
      if (address >= sections[i].start && address - sections[i].start < sections[i].size) {
        std::snprintf(line, sizeof(line), "module=%s\nsection=%d\noffset=%lX\n", path, i + 1,
                      static_cast<unsigned long>(address - sections[i].start));
        WriteText(line);
      }
    }
  }
  std::snprintf(line, sizeof(line), "rip-matches=%d\n",
                pointers->ContextRecord->Rip == reinterpret_cast<DWORD64>(record->ExceptionAddress));
  WriteText(line);
  if (g_verdict == "execute") return EXCEPTION_EXECUTE_HANDLER;
  if (g_verdict == "continue") {
    // Resume somewhere safe: a function that ends the process with a known code.
    pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(&ExitAfterRecovery);
    // On entry to a function the x86-64 ABI expects the stack pointer 8 below a multiple of 16, as
    // a call leaves it. For example 0x1237 becomes 0x1230 and then 0x1228. No return address is
    // stored, since ExitAfterRecovery does not return.
    pointers->ContextRecord->Rsp = (pointers->ContextRecord->Rsp & ~static_cast<DWORD64>(15)) - 8;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Two threads fault at once. The filter notes each entry, and the first one
// waits for a while for another to come in before it finishes its report.
std::atomic<int> g_entries{0};

LONG SlowReportingFilter(EXCEPTION_POINTERS* pointers) {
  const int entry = ++g_entries;
  WriteText("enter\n");
  // Only the first entry lingers, for up to 500 ms, which gives a second thread time to leave its
  // own "enter" line if it is let in.
  if (entry == 1) {
    const auto start = std::chrono::steady_clock::now();
    while (g_entries.load() < 2 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      const struct timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  ReportingFilter(pointers);
  WriteText("done\n");
  return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void CrashTwoThreadsAtOnce() {
  SetUnhandledExceptionFilter(SlowReportingFilter);
  std::atomic<int> ready{0};
  auto fault = [&] {
    ++ready;
    // Spinning until both threads have arrived makes the two faults fall as close together as
    // possible.
    while (ready.load() < 2) {}
    CrashByWrite();
  };
  std::thread first(fault), second(fault);
  first.join();
  second.join();
  _exit(99);
}

// A thread that the kernel did not start overflows its stack after its
// first call into the kernel.
[[noreturn]] void CrashByOverflowInForeignThread() {
  SetUnhandledExceptionFilter(ReportingFilter);
  std::thread foreign([] {
    // The call matters, not its result. It must come before the recursion, because a full stack
    // has no room for a signal handler's frame.
    GetCurrentThreadId();
    CrashByRecursion(0);
  });
  foreign.join();
  _exit(99);
}

// A static constructor gets no argc or argv, so the arguments come from /proc. Each ends in a zero
// byte, and empty ones are kept: "prog\0a\0\0" gives "prog", "a" and "".
std::vector<std::string> CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Runs before main when this program was started as a test's child.
struct ChildJob {
  ChildJob() {
    const char* job = std::getenv("QOR_KERNEL_TEST_CHILD");
    if (!job) return;
    const char* out = std::getenv("QOR_KERNEL_TEST_OUT");
    g_outFile = out ? out : "/dev/null";
    std::vector<std::string> args = CommandLine();
    std::string name = job;
    if (name == "args") {
      std::string text = "cwd=" + std::filesystem::current_path().string() + "\n";
      // The brackets make empty arguments and spaces at either end visible in the file.
      for (size_t i = 1; i < args.size(); ++i) text += "[" + args[i] + "]\n";
      WriteText(text.c_str());
      _exit(0);
    }
    if (name == "cmdline") {
      // The program's own command line, split again.
      std::string text;
      for (const auto& arg : qor::kernel::SplitCommandLine(GetCommandLine())) text += "[" + arg + "]\n";
      WriteText(text.c_str());
      _exit(0);
    }
    if (name == "exit") _exit(args.size() > 1 ? std::atoi(args[1].c_str()) : 0);
    if (name == "sleep") {
      // pause returns after a handled signal, so the loop keeps the child alive until something
      // ends it.
      for (;;) pause();
    }
    g_verdict = args.size() > 1 ? args[1] : "search";
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    SetUnhandledExceptionFilter(ReportingFilter);
    if (name == "crash-write") CrashByWrite();
    if (name == "crash-divide") CrashByDivide();
    if (name == "crash-illegal") CrashByIllegalInstruction();
    if (name == "crash-abort") CrashByAbort();
    if (name == "crash-two-threads") CrashTwoThreadsAtOnce();
    if (name == "crash-overflow-thread") CrashByOverflowInForeignThread();
    _exit(99);  // the job did not crash
  }
} g_childJob;

}  // namespace

std::string TestProgram() { return qor::kernel::ProgramPath(); }

void* StartChild(const std::string& job, const std::string& outFile, const std::vector<std::string>& args,
                 const char* workingFolder) {
  // The child inherits these variables when it starts, and they are removed right afterwards so
  // that later processes do not take up the job. The environment is shared by all threads, so
  // children must be started one at a time.
  setenv("QOR_KERNEL_TEST_CHILD", job.c_str(), 1);
  setenv("QOR_KERNEL_TEST_OUT", outFile.c_str(), 1);
  std::vector<std::string> argv{TestProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  HANDLE process = qor::kernel::StartProcess(argv, workingFolder, nullptr);
  unsetenv("QOR_KERNEL_TEST_CHILD");
  unsetenv("QOR_KERNEL_TEST_OUT");
  return process;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempFolder::TempFolder() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/qor-kernel-test-XXXXXX";
  path = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace kernel_test
