#include "kernel/Thread.h"

#include "kernel/SignalContext.h"
#include "kernel/Sync.h"
#include "kernel/WaitLock.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <vector>

namespace qor::kernel {

class ThreadObject : public WaitableObject {
 public:
  ThreadObject() {
    sem_init(&m_parkedSem, 0, 0);
    sem_init(&m_resumeSem, 0, 0);
  }
  ~ThreadObject() override {
    sem_destroy(&m_parkedSem);
    sem_destroy(&m_resumeSem);
  }
  const char* TypeName() const override { return "Thread"; }
  bool IsSignaledFor(DWORD) const override { return m_exited; }

  void MarkExited(DWORD code) {
    m_exiting.store(true);
    ChangeState([&] {
      m_exitCode = code;
      m_exited = true;
    });
  }
  DWORD ExitCode() {
    WaitLockGuard guard(*this);
    return m_exited ? m_exitCode : STILL_ACTIVE;
  }

  DWORD Suspend();
  DWORD Resume();
  void Park(const CONTEXT& context);
  bool ReadContext(CONTEXT* context) {
    std::lock_guard<std::mutex> guard(m_suspendLock);
    if (!m_parked.load()) return false;
    *context = m_context;
    return true;
  }

  // Set once, before the handle is handed out or by the thread itself at its start.
  DWORD m_tid = 0;
  bool m_suspendable = false;  // started by CreateThread
  LPTHREAD_START_ROUTINE m_start = nullptr;
  LPVOID m_parameter = nullptr;
  std::atomic<int> m_priority{THREAD_PRIORITY_NORMAL};

  // Start hand-shake: the thread reports its id and then waits at the gate
  // while it is suspended (CREATE_SUSPENDED).
  std::mutex m_startLock;
  std::condition_variable m_startChanged;
  bool m_idKnown = false;  // guarded by m_startLock
  bool m_running = false;  // past the gate; guarded by m_startLock
  std::atomic<LONG> m_suspendCount{0};

 private:
  bool m_exited = false;  // guarded by the wait lock of the object
  DWORD m_exitCode = STILL_ACTIVE;
  std::atomic<bool> m_exiting{false};

  std::mutex m_suspendLock;  // orders SuspendThread and ResumeThread calls
  std::atomic<bool> m_parked{false};
  CONTEXT m_context{};
  sem_t m_parkedSem;
  sem_t m_resumeSem;
};

namespace {

int SuspendSignal() { return SIGRTMIN + 4; }

// Signal-visible state of the calling thread.
thread_local volatile sig_atomic_t t_noSuspend = 0;
thread_local volatile sig_atomic_t t_suspendPending = 0;
thread_local ThreadObject* t_self = nullptr;
thread_local DWORD t_exitCode = 0;

// Per-thread bookkeeping; its end abandons the mutexes the thread still owns
// and, for a thread that CreateThread did not start, signals the thread's end.
struct ThreadLocal {
  std::shared_ptr<ThreadObject> self;
  bool adopted = false;
  std::vector<std::weak_ptr<MutexObject>> mutexes;
  size_t pruneAt = 64;

  void AbandonMutexes() {
    auto owned = std::move(mutexes);
    mutexes.clear();
    for (auto& weak : owned)
      if (auto mutex = weak.lock()) AbandonMutex(mutex, static_cast<DWORD>(syscall(SYS_gettid)));
  }
  ~ThreadLocal() {
    AbandonMutexes();
    if (adopted && self) self->MarkExited(0);
    t_self = nullptr;
  }
};

thread_local ThreadLocal t_local;

void SuspendHandler(int, siginfo_t*, void* ucontext) {
  int savedErrno = errno;
  if (t_noSuspend) {
    t_suspendPending = 1;
  } else if (t_self) {
    CONTEXT context;
    ContextFromSignal(static_cast<const ucontext_t*>(ucontext), &context);
    t_self->Park(context);
  }
  errno = savedErrno;
}

void InstallSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = SuspendHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SuspendSignal(), &action, nullptr);
  });
}

int NiceForPriority(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 19;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -15;
  return std::clamp(priority, -2, 2) * -5;  // lowest 10 ... highest -10
}

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE handle) {
  if (handle == CurrentThreadPseudoHandle()) return CurrentThreadObject();
  return LookupHandleAs<ThreadObject>(handle);
}

void* ThreadMain(void* arg) {
  std::shared_ptr<ThreadObject> self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(arg));
  delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
  t_local.self = self;
  t_self = self.get();
  EnsureSignalStack();
  {
    std::unique_lock<std::mutex> lock(self->m_startLock);
    self->m_tid = static_cast<DWORD>(syscall(SYS_gettid));
    self->m_idKnown = true;
    self->m_startChanged.notify_all();
    self->m_startChanged.wait(lock, [&] { return self->m_suspendCount.load() == 0; });
    self->m_running = true;
  }
  struct Finish {
    ThreadObject* thread;
    ~Finish() {
      t_local.AbandonMutexes();
      thread->MarkExited(t_exitCode);
    }
  } finish{self.get()};
  t_exitCode = self->m_start(self->m_parameter);
  return nullptr;
}

}  // namespace

DWORD ThreadObject::Suspend() {
  LONG previous;
  {
    std::lock_guard<std::mutex> guard(m_suspendLock);
    previous = m_suspendCount.fetch_add(1);
    if (previous != 0 || m_exiting.load()) return static_cast<DWORD>(previous);
    std::lock_guard<std::mutex> start(m_startLock);
    if (!m_running) return static_cast<DWORD>(previous);  // still held at the gate
  }
  // The signal goes out without the lock held: a thread that suspends itself
  // parks inside this call, and its resumer needs the lock. A resume that
  // overtakes the signal leaves the handler nothing to do.
  InstallSuspendHandler();
  if (syscall(SYS_tgkill, getpid(), m_tid, SuspendSignal()) != 0) return static_cast<DWORD>(previous);
  if (m_tid == static_cast<DWORD>(syscall(SYS_gettid))) return static_cast<DWORD>(previous);
  // Wait until the thread is parked, so that its context can be read. A thread
  // holding a wait lock parks when it lets go; give up waiting (it stays
  // counted as suspended) when that takes unusually long or the thread ends.
  for (int slice = 0; slice < 500 && !m_parked.load() && !m_exiting.load() && m_suspendCount.load() > 0; ++slice) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 10 * 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000;
    }
    sem_timedwait(&m_parkedSem, &until);
  }
  return static_cast<DWORD>(previous);
}

DWORD ThreadObject::Resume() {
  std::lock_guard<std::mutex> guard(m_suspendLock);
  LONG previous = m_suspendCount.load();
  if (previous == 0) return 0;
  if (m_suspendCount.fetch_sub(1) == 1) {
    {
      std::lock_guard<std::mutex> start(m_startLock);
      m_startChanged.notify_all();
    }
    sem_post(&m_resumeSem);
  }
  return static_cast<DWORD>(previous);
}

// Runs on the suspended thread itself (in the signal handler, or when it lets go of
// its wait locks): publishes its registers and waits to be resumed.
void ThreadObject::Park(const CONTEXT& context) {
  if (m_suspendCount.load() == 0) return;
  m_context = context;
  m_parked.store(true);
  sem_post(&m_parkedSem);
  while (m_suspendCount.load() > 0) {
    while (sem_wait(&m_resumeSem) != 0 && errno == EINTR) {}
  }
  m_parked.store(false);
}

void EnterNoSuspend() { t_noSuspend = t_noSuspend + 1; }

void LeaveNoSuspend() {
  t_noSuspend = t_noSuspend - 1;
  if (t_noSuspend == 0 && t_suspendPending) {
    t_suspendPending = 0;
    if (t_self) {
      CONTEXT context;
      RtlCaptureContext(&context);
      t_self->Park(context);
    }
  }
}

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!t_local.self) {
    EnsureSignalStack();  // a thread CreateThread did not start, on its first use
    auto self = std::make_shared<ThreadObject>();
    self->m_tid = static_cast<DWORD>(syscall(SYS_gettid));
    self->m_idKnown = true;
    self->m_running = true;
    t_local.self = std::move(self);
    t_local.adopted = true;
  }
  return t_local.self;
}

uint64_t CurrentThreadSerial() {
  static std::atomic<uint64_t> s_next{1};
  thread_local const uint64_t t_serial = s_next.fetch_add(1);
  return t_serial;
}

void NoteMutexOwned(const std::shared_ptr<MutexObject>& mutex) {
  auto& list = t_local.mutexes;
  if (list.size() >= t_local.pruneAt) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    t_local.pruneAt = std::max<size_t>(64, list.size() * 2);
  }
  list.push_back(mutex);
}

}  // namespace qor::kernel

using namespace qor::kernel;

namespace {
std::atomic<DWORD> g_priorityClass{NORMAL_PRIORITY_CLASS};
}

HANDLE CreateThread(LPVOID, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>();
  thread->m_suspendable = true;
  thread->m_start = lpStartAddress;
  thread->m_parameter = lpParameter;
  if (dwCreationFlags & CREATE_SUSPENDED) thread->m_suspendCount.store(1);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(dwStackSize, 256 * 1024));
  auto* arg = new std::shared_ptr<ThreadObject>(thread);
  pthread_t id;
  int rc = pthread_create(&id, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    SetLastError(8L);  // not enough memory
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(thread->m_startLock);
    thread->m_startChanged.wait(lock, [&] { return thread->m_idKnown; });
  }
  if (lpThreadId) *lpThreadId = thread->m_tid;
  return OpenHandle(thread);
}

void ExitThread(DWORD dwExitCode) {
  t_exitCode = dwExitCode;
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread || !lpExitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

BOOL TerminateThread(HANDLE hThread, DWORD) {
  SetLastError(ThreadFromHandle(hThread) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD GetCurrentThreadId() {
  // The first call of a thread also gives it a stack for the crash handler,
  // whoever started the thread.
  static thread_local DWORD tid = (EnsureSignalStack(), static_cast<DWORD>(syscall(SYS_gettid)));
  return tid;
}

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle(); }

DWORD GetThreadId(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return thread->m_tid;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  thread->m_priority.store(nPriority);
  // Best effort: raising a priority above what the process may use is refused
  // by the system and then only recorded.
  setpriority(PRIO_PROCESS, static_cast<id_t>(thread->m_tid), NiceForPriority(nPriority));
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->m_priority.load();
}

BOOL SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass) {
  if (hProcess != CurrentProcessPseudoHandle()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  g_priorityClass.store(dwPriorityClass);
  return TRUE;
}

DWORD GetPriorityClass(HANDLE hProcess) {
  if (hProcess != CurrentProcessPseudoHandle()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return g_priorityClass.load();
}

DWORD SuspendThread(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread || !thread->m_suspendable) {
    SetLastError(thread ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Suspend();
}

DWORD ResumeThread(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread || !thread->m_suspendable) {
    SetLastError(thread ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Resume();
}

BOOL GetThreadContext(HANDLE hThread, PCONTEXT lpContext) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread || !lpContext) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!thread->ReadContext(lpContext)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return TRUE;
}

void SetThreadName(LPCSTR name) {
  char shortName[16] = {};
  for (size_t i = 0; name && name[i] && i < sizeof(shortName) - 1; ++i) shortName[i] = name[i];
  pthread_setname_np(pthread_self(), shortName);
}
