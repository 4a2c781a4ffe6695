// Structured-exception model over POSIX signals.
//
// A fatal signal (segmentation fault, bus error, illegal instruction,
// floating-point error, abort) is turned into an exception record and an
// x86-64 register context and handed to the process-wide unhandled-exception
// filter. The filter's verdict decides what happens next:
//   EXCEPTION_CONTINUE_SEARCH    default handling: the process dies of the signal
//   EXCEPTION_EXECUTE_HANDLER    the process ends at once with the exception code
//   EXCEPTION_CONTINUE_EXECUTION resume (only sensible when the filter fixed things)
#pragma once

#include "base/Types.h"

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_GUARD_PAGE 0x80000001u
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_BREAKPOINT 0x80000003u
#define EXCEPTION_SINGLE_STEP 0x80000004u
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_INVALID_HANDLE 0xC0000008u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define EXCEPTION_INVALID_DISPOSITION 0xC0000026u
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
// abort(): the run-time library asked for the process to end.
#define EXCEPTION_ABORT 0x40000015u

#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct tagEXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct tagEXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// x86-64 register context of a thread.
typedef struct tagCONTEXT {
  DWORD64 Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
  DWORD EFlags;
  WORD SegCs, SegSs, SegDs, SegEs, SegFs, SegGs;
} CONTEXT, *PCONTEXT;

typedef struct tagEXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS, *LPEXCEPTION_POINTERS;

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* ExceptionInfo);

// Installs the process-wide filter and returns the one it replaces (null when
// none). The signal handlers are installed on the first call. The filter
// runs for one fault at a time: a thread that faults while another one's
// filter runs waits until that filter lets its thread go on (the process
// mostly ends first). The filter runs on a stack of its own, so that stack
// overflows reach it: every thread gets one when it calls this, when
// CreateThread starts it, or on its first GetCurrentThreadId or other use of
// the thread functions.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);

// Captures the calling thread's registers (instruction and frame pointer of the caller).
void RtlCaptureContext(PCONTEXT ContextRecord);

namespace qor::kernel {

// One loaded module (program or shared library) and the loadable segments
// that stand in for its sections, numbered from 1 in load order.
struct ModuleSection {
  uintptr_t start;  // address of the segment in memory
  size_t size;      // its size in memory
};

// Finds the module that holds the address: its load base, file path and
// segments. Returns false when no module holds it.
bool FindModuleOfAddress(const void* address, uintptr_t* base, char* path, size_t pathSize, ModuleSection* sections,
                         int maxSections, int* sectionCount);

// True when all `size` bytes at `address` can be read without faulting.
bool IsReadableMemory(const void* address, size_t size);

}  // namespace qor::kernel
