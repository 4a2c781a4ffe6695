/*
 * Checks what CErHandler reports about a crash: call stacks, map symbols, parameter types,
 * exception names and registers. The fault itself and the map lookups run in a child process,
 * whose exit code, output or log is then examined. The other tests call the static functions
 * directly, some with a hand-made CONTEXT. Tests that read this process's log flush it, note the
 * file size, act, flush again and compare only what was appended.
 */
#include "ErHandler.h"

#include "TestSupport.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

using scribbet_test::OutputValue;
using scribbet_test::ReadFile;
using scribbet_test::RunChild;
using scribbet_test::TempDir;

// A function of this program that the call stack must name from its map.
__attribute__((noinline)) CString ScribbetStackProbe(int depth) {
  // The probe stands outside the unnamed namespace so that its mangled name is the plain
  // _Z18ScribbetStackProbei that the test looks for, and it is not inlined so that it has a call
  // of its own to report.
  CString stack = CErHandler::GetCallStack(nullptr);
  asm volatile("" ::: "memory");
  return depth ? stack : CString();
}

namespace {

TEST(CrashReportTest, ChildThatFaultsLeavesACompleteReportInItsLog) {
  TempDir dir;
  const auto result = RunChild("crash", {dir.File("crash.log")});
  // The box's default answer ends the process, with a failure code.
  EXPECT_TRUE(result.exited);
  // The scenario returns 0 if it runs past the fault, so a nonzero code shows that the process did
  // not simply carry on.
  EXPECT_NE(result.code, 0);
  const std::string log = ReadFile(dir.File("crash.log"));
  // The parts are listed in the order in which the report must contain them. The crash site
  // appears as its mangled name, its parameter types and then a plus sign for the displacement.
  const char* const parts[] = {
      "========================Open error handler========================",
      "ErHandler(  86) ",
      ": crash test",
      "========================Exception========================\n",
      "Process ",
      "Exception code: C0000005 ACCESS_VIOLATION at\n",
      "Call stack  \n",
      "_Z17ScribbetCrashSitePii(int*, int)+",
      "\nRegisters:\nRAX:",
      "CS:RIP:",
      "SS:RSP:",
      "Flags:",
      "Force TerminateProcess due to unhandled exception ...",
  };
  size_t at = 0;
  for (const char* part : parts) {
    // Each search starts where the previous part was found, so a part that occurs only earlier in
    // the log counts as missing.
    const size_t found = log.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << part << "\n" << log;
    at = found;
  }
  // Module line of the fault: segment, offset, address and the program.
  EXPECT_NE(log.find("/scribbet_tests\n"), std::string::npos) << log;
}

TEST(CrashReportTest, CallStackNamesTheCallersFromTheMap) {
  const std::string stack = static_cast<LPCSTR>(ScribbetStackProbe(1));
  EXPECT_NE(stack.find("_Z18ScribbetStackProbei(int)+"), std::string::npos) << stack;
  // One line feed is counted per frame line. Two are the least that can show both the probe and a
  // caller, and the upper bound keeps the report short.
  int lines = 0;
  for (char c : stack) lines += c == '\n';
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, 5);
}

TEST(CrashReportTest, FrameWalkStopsAtAFramePointerToMemoryThatIsNotWritable) {
  // Two pages: a writable frame whose saved frame pointer leads to a frame
  // on a read-only page above it.
  const size_t nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* pPages =
      static_cast<char*>(mmap(nullptr, 2 * nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pPages, MAP_FAILED);
  const auto uProbe = reinterpret_cast<uintptr_t>(&ScribbetStackProbe);
  auto* pFirst = reinterpret_cast<uintptr_t*>(pPages);
  auto* pSecond = reinterpret_cast<uintptr_t*>(pPages + nPage);
  // A frame holds the saved frame pointer in its first slot and the return address in the second.
  // Both return addresses lie just inside the probe, so they point to real code.
  pFirst[0] = reinterpret_cast<uintptr_t>(pSecond);
  pFirst[1] = uProbe + 1;
  pSecond[0] = 0;
  pSecond[1] = uProbe + 2;
  // The second frame has to be filled in before its page becomes read-only, since a later store
  // would fault.
  ASSERT_EQ(mprotect(pSecond, nPage, PROT_READ), 0);

  CONTEXT context{};
  context.Rip = uProbe;
  // The walk starts from these two registers, so the context stands for a thread stopped at the
  // probe's first instruction with pFirst as its frame.
  context.Rbp = reinterpret_cast<uintptr_t>(pFirst);
  const std::string stack = static_cast<LPCSTR>(CErHandler::GetCallStack(&context));
  // The stack is already copied into a string, so the pages can go before the checks.
  munmap(pPages, 2 * nPage);
  // Only the frame of the context itself: the next frame pointer leads to
  // read-only memory.
  int lines = 0;
  for (char c : stack) lines += c == '\n';
  EXPECT_EQ(lines, 1) << stack;
  EXPECT_EQ(stack.find("Invalid stack frame"), std::string::npos) << stack;
}

TEST(CrashReportTest, MapLookupFindsTheSymbolThatHoldsAnOffset) {
  TempDir dir;
  const std::string map = dir.File("fixture.map");
  std::ofstream(map) << " 0001:00000010 first\n"
                        "0001:00000100 _Z6secondi\n"
                        "0001:00000200 12345\n"  // a length, not a symbol
                        "0001:00000300 third\n"
                        "0002:00000000 data_start\n"
                        "garbage line\n"
                        "0003:0000abcd\n";
  // Queries are hexadecimal. 1:2ff gives _Z6secondi+1FF because 2FF - 100 = 1FF and the 12345 line
  // at 200 is skipped. 1:5 lies before the first symbol and segment 4 has none. The last symbol of
  // a segment has no successor to bound it, so 1:300 and 2:0 match exactly while 1:400 and 2:8
  // find nothing.
  const auto result = RunChild("map", {map, "1:10,1:18,1:100,1:2ff,1:300,1:5,1:400,2:0,2:8,4:10"});
  ASSERT_TRUE(result.exited);
  ASSERT_EQ(result.code, 0);
  EXPECT_EQ(OutputValue(result.output, "LOADED"), "1");
  const char* const expected[] = {
      "first+0", "first+8", "_Z6secondi+0", "_Z6secondi+1FF", "third+0", "-", "-", "data_start+0", "-", "-"};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(OutputValue(result.output, "Q" + std::to_string(i)), expected[i]) << i;
}

TEST(CrashReportTest, MissingMapLeavesTheMapUnloaded) {
  TempDir dir;
  const auto result = RunChild("map", {dir.File("none.map"), "1:10"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(OutputValue(result.output, "LOADED"), "0");
  EXPECT_EQ(OutputValue(result.output, "Q0"), "-");
}

TEST(CrashReportTest, ParameterTypesComeFromTheMangledName) {
  // An empty result means that no parameter list could be read, while "()" means a function
  // without parameters. Several names put other parentheses into the readable form, such as
  // operator(), the unnamed namespace or a function pointer parameter, and these must not be taken
  // for the start or end of the list. The return type of the template and the trailing const of
  // GetNode are left out.
  const std::pair<const char*, const char*> cases[] = {
      {"_Z17ScribbetCrashSitePii", "(int*, int)"},
      {"_ZN9CErStream3AddEPKc", "(char const*)"},
      {"_Z", ""},  // not a valid name
      {"_ZNK7CCfItem7GetNodeEi", "(int)"},
      {"main", ""},
      {"_Z1fIiEvT_", "(int)"},
      {"_ZN12_GLOBAL__N_113CrashScenarioEv", "()"},
      {"_ZltRK7CStringS1_", "(CString const&, CString const&)"},
      {"_ZN1AclEi", "(int)"},
      {"_Z1gPFviE", "(void (*)(int))"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& [name, params] : cases)
    EXPECT_STREQ(static_cast<LPCSTR>(CErHandler::GetParam(name)), params) << (name ? name : "null");
}

TEST(CrashReportTest, ExceptionNames) {
  EXPECT_STREQ(CErHandler::GetExceptionString(0xC0000005), "ACCESS_VIOLATION");
  EXPECT_STREQ(CErHandler::GetExceptionString(0xC0000094), "INT_DIVIDE_BY_ZERO");
  EXPECT_STREQ(CErHandler::GetExceptionString(0xC00000FD), "STACK_OVERFLOW");
  EXPECT_STREQ(CErHandler::GetExceptionString(0x80000003), "BREAKPOINT");
  // An unknown code gives an empty string and not null, which this comparison would reject.
  EXPECT_STREQ(CErHandler::GetExceptionString(0x12345678), "");
}

TEST(CrashReportTest, RegistersKeepTheirLayoutWithSixtyFourBitValues) {
  CONTEXT context{};
  // Uses all sixteen digits, so a value cut to 32 bits would show. The other registers that are
  // set get differing values to reveal a swap, and those left alone must print as zeros.
  context.Rax = 0x1122334455667788ull;
  context.Rbx = 2;
  context.Rcx = 3;
  context.Rdx = 4;
  context.Rsi = 5;
  context.Rdi = 6;
  context.R8 = 8;
  context.R15 = 0xF;
  context.Rip = 0x401000;
  context.Rsp = 0x7ffc0000;
  context.Rbp = 0x7ffc0010;
  context.SegCs = 0x33;
  context.SegSs = 0x2b;
  context.EFlags = 0x246;
  // Lines still buffered must reach the file before its size is taken, or they would appear in the
  // compared text.
  CErHandler::m_Stream.Flush();
  const std::string path = static_cast<LPCSTR>(CErHandler::m_Stream.GetFileName());
  const size_t start = ReadFile(path).size();
  CErHandler::PrintRegisters(&context);
  CErHandler::m_Stream.Flush();
  EXPECT_EQ(ReadFile(path).substr(start),
            "\nRegisters:\n"
            "RAX:1122334455667788 RBX:0000000000000002 RCX:0000000000000003\n"
            "RDX:0000000000000004 RSI:0000000000000005 RDI:0000000000000006\n"
            "R8 :0000000000000008 R9 :0000000000000000 R10:0000000000000000\n"
            "R11:0000000000000000 R12:0000000000000000 R13:0000000000000000\n"
            "R14:0000000000000000 R15:000000000000000F\n"
            "CS:RIP:0033:0000000000401000\n"
            "SS:RSP:002B:000000007FFC0000  RBP:000000007FFC0010\n"
            "DS:0000  ES:0000  FS:0000  GS:0000\n"
            "Flags:00000246\n");
}

DWORD WaitingThread(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  // The code is checked after the join to show that the thread ran to its end.
  return 5;
}

// The thread's stack is read while it is parked, and it runs on afterwards.
TEST(CrashReportTest, ThreadReportLeavesTheThreadRunning) {
  // A manual-reset event that starts unset keeps the thread parked until the report has been
  // taken.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitingThread, event, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  CErHandler::m_Stream.Flush();
  const std::string path = static_cast<LPCSTR>(CErHandler::m_Stream.GetFileName());
  const size_t start = ReadFile(path).size();
  CErHandler::PrintThreadInfo(thread);
  CErHandler::m_Stream.Flush();
  const std::string text = ReadFile(path).substr(start);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("Call stack  \n", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Call stack  \n").size()) << text;
  SetEvent(event);
  // A thread left suspended by the report would never see the event, and this wait would time out
  // instead of returning WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(thread);
  CloseHandle(event);
}

}  // namespace
