/*
 * Starts, opens, watches and ends processes, and converts between command lines and argument
 * lists. CreateProcess splits its command line, and SpawnProcess finds the program, spawns it and
 * wraps the child's pidfd in a ProcessObject behind a handle. Each ProcessObject runs a watcher
 * thread that waits for the process to end, then stores the exit code and signals the object in
 * one state change. The handle functions look that object up again to end the process or to read
 * its code or id. An object that goes before its child hands the pidfd to a detached thread, which
 * collects the child later.
 */
#include "kernel/Process.h"

#include "kernel/Module.h"
#include "kernel/WaitLock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace qor::kernel {
namespace {

constexpr int kPidfdIdType = 3;  // waitid on a pidfd (P_PIDFD)

// The descriptor stays tied to this one process, even if its id is later given to another, and
// becomes readable when the process ends.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Waits, on a thread of its own, for a child whose object has gone to end,
// collects it so that it leaves no zombie, and closes its pidfd.
void ReapWhenEnded(int pidfd) {
  // Detached because the object that asked is being destroyed and must not wait for a child that
  // may run on for long.
  std::thread([pidfd] {
    pollfd ended = {pidfd, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {}
    siginfo_t info{};
    waitid(static_cast<idtype_t>(kPidfdIdType), static_cast<id_t>(pidfd), &info, WEXITED);
    close(pidfd);
  }).detach();
}

// A process held by its pidfd. A watcher thread waits for the pidfd to become
// readable (the process ended), collects the exit status of a child and
// signals the object.
class ProcessObject : public WaitableObject {
 public:
  // Takes over the pidfd. The watcher starts in the body, when every field is initialized, since
  // it reads m_stop and writes fields declared after m_watcher.
  ProcessObject(int pidfd, pid_t pid, bool child)
      : m_pidfd(pidfd), m_pid(pid), m_child(child), m_stop(eventfd(0, EFD_CLOEXEC)) {
    m_watcher = std::thread([this] { Watch(); });
  }
  // Wakes the watcher through the eventfd and joins it before closing anything, because its poll
  // uses both descriptors. The join also makes m_pidfdHandedOn final, so the pidfd is closed
  // exactly once, here or by the reaping thread.
  ~ProcessObject() override {
    uint64_t one = 1;
    ssize_t ignored = write(m_stop, &one, sizeof(one));
    (void)ignored;
    m_watcher.join();
    close(m_stop);
    if (!m_pidfdHandedOn) close(m_pidfd);
  }
  const char* TypeName() const override { return "Process"; }
  // An ended process stays signaled for every thread, so the argument does not matter.
  bool IsSignaledFor(DWORD) const override { return m_exited; }

  DWORD Pid() const { return static_cast<DWORD>(m_pid); }
  DWORD ExitCode() {
    // Under the lock the flag and the code are read as a pair, as the watcher sets them.
    WaitLockGuard guard(*this);
    return m_exited ? m_exitCode : STILL_ACTIVE;
  }
  // Notes the wanted exit code before sending SIGKILL, since the watcher may see the end at once
  // and needs the code by then. True means that the signal was sent; the object becomes signaled
  // only when the watcher has seen the end.
  bool Terminate(UINT code) {
    bool ended = false;
    ChangeState([&] {
      ended = m_exited;
      if (!ended) m_terminateCode = static_cast<int64_t>(code);
    });
    if (ended || PidfdSendSignal(m_pidfd, SIGKILL) != 0) return false;
    return true;
  }

 private:
  void Watch() {
    pollfd fds[2] = {{m_pidfd, POLLIN, 0}, {m_stop, POLLIN, 0}};
    for (;;) {
      int ready = poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // The end of the process is checked before the stop request, so when both are ready the
      // status is collected here and nothing is handed on.
      if (fds[0].revents) break;
      if (ready < 0 || (fds[1].revents & POLLIN)) {
        // The object goes while its child still runs: the child is
        // collected when it ends all the same.
        if (m_child) {
          ReapWhenEnded(m_pidfd);
          m_pidfdHandedOn = true;
        }
        return;
      }
    }
    DWORD code = 0;
    bool killed = false;
    int signal = 0;
    // Only a parent can collect an exit status; for a process that is not our child the code stays
    // 0.
    if (m_child) {
      siginfo_t info{};
      if (waitid(static_cast<idtype_t>(kPidfdIdType), static_cast<id_t>(m_pidfd), &info, WEXITED) == 0) {
        if (info.si_code == CLD_EXITED) {
          code = static_cast<DWORD>(info.si_status);
        } else {
          killed = true;
          signal = info.si_status;
        }
      }
    }
    // The code is settled and the end published in one step, so no waiter sees an ended process
    // without its code. After Terminate(3) a death by SIGKILL gives 3; a death by signal 11 that
    // nobody asked for gives 128 + 11 = 139.
    ChangeState([&] {
      if (killed)
        code = (signal == SIGKILL && m_terminateCode >= 0) ? static_cast<DWORD>(m_terminateCode)
                                                           : static_cast<DWORD>(128 + signal);
      m_exitCode = code;
      m_exited = true;
    });
  }

  const int m_pidfd;
  const pid_t m_pid;
  const bool m_child;
  const int m_stop;
  std::thread m_watcher;
  bool m_pidfdHandedOn = false;  // set by the watcher before it ends
  // Guarded by the wait lock of the object.
  bool m_exited = false;
  DWORD m_exitCode = STILL_ACTIVE;
  // Wider than the code itself, so that -1 can mean "none asked for" while each 32-bit code,
  // 0xFFFFFFFF included, stays usable.
  int64_t m_terminateCode = -1;
};

bool IsExecutableFile(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".exe";
}

// The file to run for a program name; empty when there is none.
std::string ResolveProgram(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  std::vector<std::string> candidates{name};
  // "Tool.exe" is tried as written first, then as "Tool".
  if (EndsWithExe(name)) candidates.push_back(name.substr(0, name.size() - 4));
  // A name with a folder part is tried only where it points; the program folder and PATH are left
  // out.
  if (name.find('/') != std::string::npos) {
    for (const auto& candidate : candidates)
      if (IsExecutableFile(candidate)) return candidate;
    return {};
  }
  std::vector<std::string> folders{ProgramFolder()};
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));  // empty entries (".") are skipped
      start = end + 1;
    }
  }
  // Folders go before spellings: "Tool" in the program folder is chosen over "Tool.exe" in a PATH
  // folder.
  for (const auto& folder : folders)
    for (const auto& candidate : candidates)
      if (IsExecutableFile(folder + "/" + candidate)) return folder + "/" + candidate;
  return {};
}

std::shared_ptr<ProcessObject> ProcessFromHandle(HANDLE handle) { return LookupHandleAs<ProcessObject>(handle); }

}  // namespace

// Reads the first word by simpler rules than the rest, so a program path keeps its backslashes
// even before a closing quote. Null or blank input gives an empty list.
std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  const char* p = commandLine;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return args;

  // The program: up to the closing quote or the first blank, backslashes as they are.
  std::string program;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') program += *p++;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') program += *p++;
  }
  args.push_back(program);

  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    // Blanks end the argument only outside quotes, and quotes may open or close in the middle of a
    // word: a" b"c is the one argument "a bc". A bare pair of quotes gives an empty argument.
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        size_t slashes = 0;
        while (*p == '\\') {
          ++slashes;
          ++p;
        }
        if (*p == '"') {
          // Backslashes count as escapes only before a quote, where each pair gives one. Three and
          // a quote give one backslash and a literal quote; two and a quote give one backslash,
          // and the quote is left for the next round to open or close the quoted part.
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (*p == '"') {
        // Inside quotes a doubled quote stands for one literal quote, and the quoted part goes on.
        if (quoted && p[1] == '"') {
          arg += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

// Writes arguments so that SplitCommandLine reads them back: those that are empty or hold blanks
// or quotes are quoted, the others stay bare. The first follows the simpler rules for the program
// and gets no escapes.
std::string JoinCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i) line += ' ';
    const bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
    if (i == 0 || plain) {
      // The program is read up to its closing quote, backslashes as they are.
      line += plain ? arg : '"' + arg + '"';
      continue;
    }
    line += '"';
    // Backslashes are held back until the next character shows whether they stand before a quote.
    size_t slashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; others stay.
      line.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
      slashes = 0;
      line += c;
    }
    line.append(2 * slashes, '\\');  // before the closing quote
    line += '"';
  }
  return line;
}

namespace {

HANDLE SpawnProcess(const std::vector<std::string>& argv, const char* workingFolder, DWORD* processId,
                    char* const* environment);

}  // namespace

HANDLE StartProcess(const std::vector<std::string>& argv, const char* workingFolder, DWORD* processId) {
  return SpawnProcess(argv, workingFolder, processId, environ);
}

HANDLE StartProcessShown(const std::vector<std::string>& argv, const char* workingFolder, DWORD* processId,
                         int nShowWindow) {
  const std::string prefix = std::string(kShowWindowVariable) + "=";
  std::vector<std::string> entries;
  // Drops an inherited value of the variable, so that the child finds just the one added below.
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) entries.push_back(*entry);
  entries.push_back(prefix + std::to_string(nShowWindow));
  std::vector<char*> environment;
  // The pointers lead into the strings of entries, so that vector must not change from here on and
  // must outlive the spawn.
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  return SpawnProcess(argv, workingFolder, processId, environment.data());
}

namespace {

HANDLE SpawnProcess(const std::vector<std::string>& argv, const char* workingFolder, DWORD* processId,
                    char* const* environment) {
  if (argv.empty() || argv[0].empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string program = ResolveProgram(argv[0]);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<char*> args;
  // The child gets argv[0] as the caller wrote it, while the file run is the resolved program. The
  // pointers borrow from argv, which outlives the call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child only; the caller's current folder stays as it is.
  if (workingFolder && *workingFolder) posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling and nothing blocked.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The signal set and mask above take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(rc == ENOENT || rc == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Our child stays a zombie until we collect it, so its id cannot be reused before this.
  int pidfd = PidfdOpen(pid);
  // Without a pidfd the child could be neither watched nor ended through a handle, so it is killed
  // and collected at once instead of being left running.
  if (pidfd < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  if (processId) *processId = static_cast<DWORD>(pid);
  // From here the object owns the pidfd, and its watcher collects the child.
  return OpenHandle(std::make_shared<ProcessObject>(pidfd, pid, true));
}

}  // namespace

}  // namespace qor::kernel

using namespace qor::kernel;

BOOL CreateProcess(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPVOID, LPVOID, BOOL, DWORD, LPVOID lpEnvironment,
                   LPCSTR lpCurrentDirectory, LPSTARTUPINFO lpStartupInfo,
                   LPPROCESS_INFORMATION lpProcessInformation) {
  // An environment block is refused rather than ignored, so no child runs with other variables
  // than its caller asked for.
  if (lpEnvironment || !lpProcessInformation) {
    SetLastError(lpEnvironment ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> argv = SplitCommandLine(lpCommandLine);
  // The application name replaces the first word of the command line: "/opt/a" with the line "b c"
  // runs /opt/a with the argument "c". With neither given, the empty list is refused further down
  // with ERROR_INVALID_PARAMETER.
  if (lpApplicationName) {
    if (argv.empty()) argv.push_back(lpApplicationName);
    else argv[0] = lpApplicationName;
  }
  DWORD pid = 0;
  const bool shown = lpStartupInfo && (lpStartupInfo->dwFlags & STARTF_USESHOWWINDOW);
  HANDLE process = shown ? StartProcessShown(argv, lpCurrentDirectory, &pid, lpStartupInfo->wShowWindow)
                         : StartProcess(argv, lpCurrentDirectory, &pid);
  if (!process) return FALSE;
  lpProcessInformation->hProcess = process;
  // The thread handle is a second handle to the same process object, so waiting on it waits for
  // the end of the process.
  lpProcessInformation->hThread = OpenHandle(LookupHandle(process));
  lpProcessInformation->dwProcessId = pid;
  // On Linux the first thread of a process has the process's id.
  lpProcessInformation->dwThreadId = pid;
  return TRUE;
}

// The access and inheritance arguments are not used. The process is opened as not our child, so
// its status is never collected here and its exit code reads 0 once it has ended.
HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  if (dwProcessId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int pidfd = PidfdOpen(static_cast<pid_t>(dwProcessId));
  if (pidfd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // no such process
    return nullptr;
  }
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return OpenHandle(std::make_shared<ProcessObject>(pidfd, static_cast<pid_t>(dwProcessId), false));
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  // Ends this process at once, without running destructors or atexit handlers. The system keeps
  // only the low 8 bits of the code, so a parent sees 256 as 0.
  if (hProcess == CurrentProcessPseudoHandle()) _exit(static_cast<int>(uExitCode));
  auto process = ProcessFromHandle(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!process->Terminate(uExitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller is itself still running, so its own code needs no lookup.
  if (hProcess == CurrentProcessPseudoHandle()) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = ProcessFromHandle(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = process->ExitCode();
  return TRUE;
}

DWORD GetProcessId(HANDLE hProcess) {
  if (hProcess == CurrentProcessPseudoHandle()) return GetCurrentProcessId();
  auto process = ProcessFromHandle(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return process->Pid();
}

HANDLE GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// Builds the line once from the arguments the kernel keeps for this process; later calls return
// the same buffer, so a caller that writes into it changes what the others read.
LPSTR GetCommandLine() {
  static std::string* line = [] {
    std::vector<std::string> argv;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Each argument ends with a zero byte, so reading up to that byte keeps empty arguments in
    // their places.
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(arg);
    if (argv.empty()) argv.emplace_back();
    // The first word becomes the full program path, whatever name the program was started by.
    argv[0] = ProgramPath();
    return new std::string(JoinCommandLine(argv));  // lives to the end, as callers keep the pointer
  }();
  return line->data();
}
