/*
 * Fatal signals are caught on a separate stack, turned into an exception record and register
 * context, and passed to one process-wide filter whose verdict resumes or ends the process.
 * SetUnhandledExceptionFilter prepares the calling thread's signal stack, installs the handlers
 * once and then publishes the filter, which the handler reads from an atomic. A second atomic
 * admits one faulting thread at a time, and a per-thread flag catches faults inside the filter
 * itself. Helpers for crash reports find the module that holds an address and test whether memory
 * can be read without faulting.
 */
#include "kernel/Exception.h"

#include "kernel/Module.h"
#include "kernel/SignalContext.h"

#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <ctime>
#include <string>

// The assembly uses literal offsets, so a reordered or resized CONTEXT field must stop the build
// instead of sending registers to the wrong place. Eight 8-byte registers fill bytes 0 to 63,
// which puts R8 at 64; the six 2-byte selectors run from 140 to 150.
static_assert(offsetof(CONTEXT, Rax) == 0 && offsetof(CONTEXT, Rsp) == 56 && offsetof(CONTEXT, R8) == 64 &&
                  offsetof(CONTEXT, Rip) == 128 && offsetof(CONTEXT, EFlags) == 136 &&
                  offsetof(CONTEXT, SegCs) == 140 && offsetof(CONTEXT, SegGs) == 150,
              "RtlCaptureContext below writes these offsets");

// RtlCaptureContext(PCONTEXT): the registers as the caller sees them, with
// the caller's instruction pointer (the return address) and stack pointer
// (above the return address). Written in assembly so that no register is
// disturbed before it is stored.
asm(R"(
  .text
  .globl _Z17RtlCaptureContextP10tagCONTEXT
  .type _Z17RtlCaptureContextP10tagCONTEXT, @function
_Z17RtlCaptureContextP10tagCONTEXT:
  .cfi_startproc
  movq %rax, 0(%rdi)
  movq %rbx, 8(%rdi)
  movq %rcx, 16(%rdi)
  movq %rdx, 24(%rdi)
  movq %rsi, 32(%rdi)
  movq %rdi, 40(%rdi)
  movq %rbp, 48(%rdi)
  leaq 8(%rsp), %rax
  movq %rax, 56(%rdi)
  movq %r8, 64(%rdi)
  movq %r9, 72(%rdi)
  movq %r10, 80(%rdi)
  movq %r11, 88(%rdi)
  movq %r12, 96(%rdi)
  movq %r13, 104(%rdi)
  movq %r14, 112(%rdi)
  movq %r15, 120(%rdi)
  movq (%rsp), %rax
  movq %rax, 128(%rdi)
  pushfq
  popq %rax
  movl %eax, 136(%rdi)
  movw %cs, 140(%rdi)
  movw %ss, 142(%rdi)
  movw %ds, 144(%rdi)
  movw %es, 146(%rdi)
  movw %fs, 148(%rdi)
  movw %gs, 150(%rdi)
  movq 0(%rdi), %rax
  ret
  .cfi_endproc
  .size _Z17RtlCaptureContextP10tagCONTEXT, .-_Z17RtlCaptureContextP10tagCONTEXT
)");

namespace qor::kernel {

// Copies the interrupted thread's registers out of the signal frame. SegDs and SegEs stay zero,
// since the frame has no slot for them.
void ContextFromSignal(const ucontext_t* uc, CONTEXT* context) {
  const greg_t* r = uc->uc_mcontext.gregs;
  *context = CONTEXT{};
  context->Rax = static_cast<DWORD64>(r[REG_RAX]);
  context->Rbx = static_cast<DWORD64>(r[REG_RBX]);
  context->Rcx = static_cast<DWORD64>(r[REG_RCX]);
  context->Rdx = static_cast<DWORD64>(r[REG_RDX]);
  context->Rsi = static_cast<DWORD64>(r[REG_RSI]);
  context->Rdi = static_cast<DWORD64>(r[REG_RDI]);
  context->Rbp = static_cast<DWORD64>(r[REG_RBP]);
  context->Rsp = static_cast<DWORD64>(r[REG_RSP]);
  context->R8 = static_cast<DWORD64>(r[REG_R8]);
  context->R9 = static_cast<DWORD64>(r[REG_R9]);
  context->R10 = static_cast<DWORD64>(r[REG_R10]);
  context->R11 = static_cast<DWORD64>(r[REG_R11]);
  context->R12 = static_cast<DWORD64>(r[REG_R12]);
  context->R13 = static_cast<DWORD64>(r[REG_R13]);
  context->R14 = static_cast<DWORD64>(r[REG_R14]);
  context->R15 = static_cast<DWORD64>(r[REG_R15]);
  context->Rip = static_cast<DWORD64>(r[REG_RIP]);
  context->EFlags = static_cast<DWORD>(r[REG_EFL]);
  // cs, gs, fs and ss packed in 16-bit fields, low to high.
  const auto segments = static_cast<uint64_t>(r[REG_CSGSFS]);
  context->SegCs = static_cast<WORD>(segments & 0xFFFF);
  context->SegGs = static_cast<WORD>((segments >> 16) & 0xFFFF);
  context->SegFs = static_cast<WORD>((segments >> 32) & 0xFFFF);
  context->SegSs = static_cast<WORD>((segments >> 48) & 0xFFFF);
}

// Writes the registers back into the frame that the kernel reloads when the handler returns, which
// is how a changed Rip or Rsp takes effect. The segment selectors are not written back.
void ContextToSignal(const CONTEXT* context, ucontext_t* uc) {
  greg_t* r = uc->uc_mcontext.gregs;
  r[REG_RAX] = static_cast<greg_t>(context->Rax);
  r[REG_RBX] = static_cast<greg_t>(context->Rbx);
  r[REG_RCX] = static_cast<greg_t>(context->Rcx);
  r[REG_RDX] = static_cast<greg_t>(context->Rdx);
  r[REG_RSI] = static_cast<greg_t>(context->Rsi);
  r[REG_RDI] = static_cast<greg_t>(context->Rdi);
  r[REG_RBP] = static_cast<greg_t>(context->Rbp);
  r[REG_RSP] = static_cast<greg_t>(context->Rsp);
  r[REG_R8] = static_cast<greg_t>(context->R8);
  r[REG_R9] = static_cast<greg_t>(context->R9);
  r[REG_R10] = static_cast<greg_t>(context->R10);
  r[REG_R11] = static_cast<greg_t>(context->R11);
  r[REG_R12] = static_cast<greg_t>(context->R12);
  r[REG_R13] = static_cast<greg_t>(context->R13);
  r[REG_R14] = static_cast<greg_t>(context->R14);
  r[REG_R15] = static_cast<greg_t>(context->R15);
  r[REG_RIP] = static_cast<greg_t>(context->Rip);
  r[REG_EFL] = static_cast<greg_t>(context->EFlags);
}

namespace {

// Owns the signal stack mapped for one thread and releases it when the thread ends. The stack is
// disabled before it is unmapped, as a later signal would otherwise run on memory that is gone.
// Null memory means there is nothing to release, for instance because the thread already had a
// signal stack from elsewhere.
struct AltStack {
  void* memory = nullptr;
  size_t size = 0;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};

thread_local AltStack t_altStack;
// Set while this thread is running the filter, so that a second fault on the same thread does not
// call the filter again or wait for itself.
thread_local volatile sig_atomic_t t_inCrashHandler = 0;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// The thread whose fault runs the filter now (0: none). Faults of other
// threads wait for it, so that one report is written whole and the process
// ends by its verdict.
std::atomic<pid_t> g_faultingThread{0};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Picks the exception code from the signal and, where one signal covers several causes, from
// si_code.
DWORD ExceptionCodeFor(int signal, const siginfo_t* info, const ucontext_t* uc) {
  switch (signal) {
    case SIGSEGV: {
      const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
      // The window reaches from 64 KiB below the stack pointer to 256 bytes above it: with sp at
      // 0x7000000, faults from 0x6FF0000 to 0x7000100 count as stack overflow.
      const auto sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
      // A fault just below the stack pointer is the stack running into its guard.
      if ((info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR) && address + 65536 >= sp &&
          address <= sp + 256)
        return EXCEPTION_STACK_OVERFLOW;
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS: return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                          : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    // Of the signals in kCrashSignals, SIGABRT is the one that arrives here.
    default: return EXCEPTION_ABORT;
  }
}

// Leaves the signal to its default action: pending now, it ends the process
// as soon as the handler returns.
void DieOfSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default action has to be in place before raise, or the pending signal would enter
  // CrashHandler again. The signal is blocked while its own handler runs, so raise returns and the
  // caller must return as well.
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void CrashHandler(int signal, siginfo_t* info, void* ucontext) {
  auto* uc = static_cast<ucontext_t*>(ucontext);
  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  if (t_inCrashHandler || !filter) {  // a fault inside the filter, or no filter any more
    DieOfSignal(signal);
    return;
  }
  const auto self = static_cast<pid_t>(syscall(SYS_gettid));
  // A failed exchange writes the current holder into none, so it is reset to 0 before each new
  // try. Waiting threads poll about once a millisecond.
  for (pid_t none = 0; !g_faultingThread.compare_exchange_weak(none, self); none = 0) {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  t_inCrashHandler = 1;

  EXCEPTION_RECORD record{};
  CONTEXT context;
  ContextFromSignal(uc, &context);
  record.ExceptionCode = ExceptionCodeFor(signal, info, uc);
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
      record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    ULONG_PTR kind = 0;                             // read
    // Bits of the error code are tested with instruction fetch first: 0x14 gives 8, 0x6 gives 1,
    // and 0x4 leaves 0. For another trap number the kind stays 0.
    if (uc->uc_mcontext.gregs[REG_TRAPNO] == 14) {  // page fault: its error code tells the access
      const auto error = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
      if (error & 0x10) kind = 8;      // instruction fetch
      else if (error & 0x2) kind = 1;  // write
    }
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = kind;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  EXCEPTION_POINTERS pointers{&record, &context};

  // The record and context live on this handler's stack, so the filter must not keep the pointers
  // after it returns.
  LONG verdict = filter(&pointers);
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) {
    // Register changes made by the filter reach the thread through this copy. The flag and the
    // slot are then cleared, so that later faults of this thread are reported and a waiting thread
    // can take its turn.
    ContextToSignal(&context, uc);
    t_inCrashHandler = 0;
    g_faultingThread.store(0);
    return;
  }
  // _exit skips atexit handlers and static destructors, which might touch damaged state. The
  // parent sees just the low 8 bits of the status: 0xC0000005 arrives as 5.
  if (verdict == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record.ExceptionCode));
  // The slot stays taken, so waiting threads do not start a second report while the process ends.
  DieOfSignal(signal);
}

void InstallCrashHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = CrashHandler;
    // SA_ONSTACK lets the handler run when the normal stack is exhausted; SA_SIGINFO supplies the
    // fault address and the registers.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
  });
}

// Carries the request into dl_iterate_phdr's callback and the answer out. The count covers every
// loadable segment of the module, even those beyond maxSections that were not stored.
struct ModuleSearch {
  uintptr_t address = 0;
  ModuleSection* sections = nullptr;
  int maxSections = 0;
  bool found = false;
  uintptr_t base = 0;
  std::string path;
  int count = 0;
};

// Called once per loaded module; returning 0 moves on to the next and 1 ends the search. The first
// pass looks for the address, and the second lists segments only for the module that holds it.
int VisitModule(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + header.p_vaddr;
    // Subtracting start avoids an overflow in start plus size. A segment at 0x1000 of size 0x200
    // holds 0x11FF but not 0x1200.
    if (search->address >= start && search->address - start < header.p_memsz) holds = true;
  }
  if (!holds) return 0;
  search->found = true;
  search->base = info->dlpi_addr;
  // The loader reports the main program with an empty name, so its path comes from ProgramPath.
  search->path = (info->dlpi_name && *info->dlpi_name) ? info->dlpi_name : ProgramPath();
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    if (search->count < search->maxSections && search->sections)
      search->sections[search->count] = {info->dlpi_addr + header.p_vaddr, header.p_memsz};
    ++search->count;
  }
  return 1;
}

}  // namespace

// Signal stacks belong to single threads, so this must run on the thread it is to protect. An
// existing stack is kept, which makes repeated calls harmless. If mapping or registering fails,
// the thread goes on without one and no error is reported.
void EnsureSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const size_t size = 256 * 1024;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  // Ownership is recorded only after registration succeeds, so the destructor does not disable a
  // stack that was never set.
  t_altStack.memory = memory;
  t_altStack.size = size;
}

bool FindModuleOfAddress(const void* address, uintptr_t* base, char* path, size_t pathSize, ModuleSection* sections,
                         int maxSections, int* sectionCount) {
  ModuleSearch search;
  search.address = reinterpret_cast<uintptr_t>(address);
  search.sections = sections;
  search.maxSections = maxSections;
  dl_iterate_phdr(VisitModule, &search);
  if (!search.found) return false;
  if (base) *base = search.base;
  if (path && pathSize > 0) {
    // A long path is cut to fit with its terminator: pathSize 8 keeps at most 7 characters.
    size_t n = std::min(search.path.size(), pathSize - 1);
    std::memcpy(path, search.path.data(), n);
    path[n] = '\0';
  }
  if (sectionCount) *sectionCount = std::min(search.count, maxSections);
  return true;
}

bool IsReadableMemory(const void* address, size_t size) {
  if (size == 0) return true;
  const auto first = reinterpret_cast<uintptr_t>(address);
  // last is the final byte itself, not one past it, so a range ending at the very top of the
  // address space does not wrap. One that does wrap is refused.
  const uintptr_t last = first + (size - 1);
  if (last < first) return false;
  // Memory is readable page by page: one byte of every page the range
  // touches is read, many pages to a call, instead of copying the range.
  static const uintptr_t page = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<uintptr_t>(n) : uintptr_t(4096);
  }();
  constexpr int kBatch = 256;
  char sink[kBatch];
  iovec local[kBatch];
  iovec remote[kBatch];
  const pid_t self = getpid();
  uintptr_t at = first;
  bool done = false;
  while (!done) {
    int n = 0;
    while (n < kBatch && !done) {
      local[n] = {&sink[n], 1};
      remote[n] = {reinterpret_cast<void*>(at), 1};
      n++;
      // With 4096-byte pages, 0x20 bytes at 0x1FF0 end at 0x200F: the probes are 0x1FF0 and
      // 0x2000, and the next step, 0x3000, lies past the end. The test next <= at stops the walk
      // if the address wraps.
      const uintptr_t next = (at & ~(page - 1)) + page;
      if (next <= at || next > last) done = true;
      else at = next;
    }
    // The kernel checks the addresses, so a bad page gives a short count or an error here instead
    // of a signal. Each entry is one byte, so a full success returns exactly n.
    ssize_t got =
        process_vm_readv(self, local, static_cast<unsigned long>(n), remote, static_cast<unsigned long>(n), 0);
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
      // Without process_vm_readv: a write into a pipe fails with EFAULT instead of faulting.
      int fds[2];
      if (pipe(fds) != 0) return false;
      got = 0;
      for (int i = 0; i < n; i++) {
        if (write(fds[1], remote[i].iov_base, 1) != 1) break;
        char byte;
        // Each byte is drained before the next write, so the pipe cannot fill up and block.
        if (read(fds[0], &byte, 1) != 1) break;
        got++;
      }
      close(fds[0]);
      close(fds[1]);
    }
    if (got != n) return false;
  }
  return true;
}

}  // namespace qor::kernel

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
  qor::kernel::EnsureSignalStack();
  qor::kernel::InstallCrashHandlers();
  // Published last, when stack and handlers have been set up. Passing null removes the filter but
  // leaves the handlers, which then let the process die of the signal.
  return qor::kernel::g_filter.exchange(lpTopLevelExceptionFilter);
}
