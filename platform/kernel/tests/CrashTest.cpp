/*
 * Tests the path from a fault to a named function: module lookup, map file, memory probing,
 * context capture and the unhandled exception filter. The lookups run in this process, while real
 * faults happen in children started through StartChild. Such a child writes section and offset to
 * a report file, and the test turns them into a symbol with the program's map. The exit code shows
 * whether the filter's verdict was obeyed.
 */
#include "ChildProcess.h"

#include "kernel/Exception.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Waitable.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kernel_test {
// Defined in ChildMain.cpp and not declared in ChildProcess.h, so these signatures must be kept in
// step by hand.
void CrashByWrite();
void CrashByDivide();
void CrashByIllegalInstruction();
void CrashByAbort();
}  // namespace kernel_test

namespace {

using kernel_test::ReadLines;
using kernel_test::StartChild;
using kernel_test::TempFolder;

// An address in the terms of the map file: the section counts from 1, and the offset starts at
// that section's beginning.
struct Location {
  int section = 0;
  uintptr_t offset = 0;
  std::string path;
};

// Fails when no module holds the address, and also when it falls between the listed sections. In
// the second case the path has already been filled in.
bool Locate(const void* address, Location* where) {
  qor::kernel::ModuleSection sections[16];
  int count = 0;
  uintptr_t base = 0;
  char path[512] = {};
  if (!qor::kernel::FindModuleOfAddress(address, &base, path, sizeof(path), sections, 16, &count)) return false;
  where->path = path;
  auto at = reinterpret_cast<uintptr_t>(address);
  for (int i = 0; i < count; ++i) {
    if (at >= sections[i].start && at - sections[i].start < sections[i].size) {
      where->section = i + 1;
      where->offset = at - sections[i].start;
      return true;
    }
  }
  return false;
}

// The symbol of the test program's map that holds section:offset, and the
// displacement into it; read as the crash report reads the map.
struct MapFile {
  // Sorted by section and then offset, which SymbolAt relies on. It is a multimap because several
  // symbols may share one address.
  std::multimap<std::pair<int, uintptr_t>, std::string> symbols;
  explicit MapFile(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      unsigned section = 0;
      unsigned long offset = 0;
      char name[4096];
      // Both numbers are hexadecimal, so "0001:00000010 name" gives section 1 and offset 16. Lines
      // without all three fields, such as headings, are skipped. The width 4095 leaves room for
      // the closing zero.
      if (std::sscanf(line.c_str(), " %x:%lx %4095s", &section, &offset, name) == 3)
        symbols.emplace(std::make_pair(static_cast<int>(section), static_cast<uintptr_t>(offset)), name);
    }
  }
  std::string SymbolAt(int section, uintptr_t offset, uintptr_t* displacement) const {
    // Finds the first symbol past the address and steps back to the last one at or below it. With
    // symbols at 1:10 and 1:40 (hex), 1:43 yields the second with displacement 3. An address below
    // the first symbol of its section would step back into the section before, so the section is
    // compared as well. When nothing is found the displacement is left untouched.
    auto it = symbols.upper_bound({section, offset});
    if (it == symbols.begin()) return {};
    --it;
    if (it->first.first != section) return {};
    *displacement = offset - it->first.second;
    return it->second;
  }
};

const std::string kMapPath = std::string(QOR_BIN_DIR) + "/platform_kernel_tests.map";

TEST(ModuleLookupTest, FindsModulesAndSegmentsOfAddresses) {
  Location inProgram, inLibrary;
  ASSERT_TRUE(Locate(reinterpret_cast<void*>(&kernel_test::CrashByWrite), &inProgram));
  EXPECT_EQ(inProgram.path, qor::kernel::ProgramPath());
  ASSERT_TRUE(Locate(reinterpret_cast<void*>(&SetUnhandledExceptionFilter), &inLibrary));
  EXPECT_EQ(inLibrary.path, std::string(QOR_BIN_DIR) + "/PlatformKernel.so");

  int onStack = 0;
  uintptr_t base = 0;
  // A stack address belongs to no module. The calls also show that the path, section and count
  // outputs may be left out.
  EXPECT_FALSE(qor::kernel::FindModuleOfAddress(&onStack, &base, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_FALSE(qor::kernel::FindModuleOfAddress(nullptr, &base, nullptr, 0, nullptr, 0, nullptr));
}

TEST(ModuleLookupTest, MapFileNamesTheFunctionAtARunTimeAddress) {
  MapFile map(kMapPath);
  ASSERT_FALSE(map.symbols.empty()) << kMapPath;
  Location where;
  ASSERT_TRUE(Locate(reinterpret_cast<void*>(&kernel_test::CrashByDivide), &where));
  // Starts at 1 so that the 0 expected below can only come from SymbolAt.
  uintptr_t displacement = 1;
  std::string name = map.SymbolAt(where.section, where.offset, &displacement);
  EXPECT_EQ(name.rfind("_Z", 0), 0u) << name;  // left mangled
  EXPECT_NE(name.find("CrashByDivide"), std::string::npos) << name;
  EXPECT_EQ(displacement, 0u);

  // A return address inside a function maps to that function with a displacement.
  ASSERT_TRUE(Locate(reinterpret_cast<char*>(&kernel_test::CrashByDivide) + 3, &where));
  name = map.SymbolAt(where.section, where.offset, &displacement);
  EXPECT_NE(name.find("CrashByDivide"), std::string::npos) << name;
  EXPECT_EQ(displacement, 3u);
}

TEST(ReadableMemoryTest, TellsReadableFromUnreadableWithoutFaulting) {
  const long page = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // Closing the second page gives a known edge. With pages of 4096 bytes, 8 bytes from 4088 end
  // exactly at the edge, while 16 would reach 4104.
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  EXPECT_TRUE(qor::kernel::IsReadableMemory(pages, page));
  EXPECT_TRUE(qor::kernel::IsReadableMemory(pages + page - 8, 8));
  EXPECT_FALSE(qor::kernel::IsReadableMemory(pages + page - 8, 16));  // runs into the guarded page
  EXPECT_FALSE(qor::kernel::IsReadableMemory(pages + page, 1));
  EXPECT_FALSE(qor::kernel::IsReadableMemory(nullptr, 4));
  // An empty range has no byte that could be unreadable, so even null passes.
  EXPECT_TRUE(qor::kernel::IsReadableMemory(nullptr, 0));
  munmap(pages, 2 * page);
}

// Must not be inlined, or the captured instruction pointer would lie in the test's body. The asm
// statement after the capture keeps that call from becoming a tail call, which would drop this
// frame, and keeps the local variable alive.
[[gnu::noinline]] void CaptureHere(CONTEXT* context, const void** marker) {
  int local = 0;
  *marker = &local;
  RtlCaptureContext(context);
  asm volatile("" : : "r"(&local) : "memory");
}

TEST(CaptureContextTest, GivesTheCallersInstructionAndStackPointers) {
  CONTEXT context{};
  const void* local = nullptr;
  CaptureHere(&context, &local);
  Location where, function;
  ASSERT_TRUE(Locate(reinterpret_cast<void*>(context.Rip), &where));
  ASSERT_TRUE(Locate(reinterpret_cast<void*>(&CaptureHere), &function));
  EXPECT_EQ(where.section, function.section);
  // The captured pointer is a return address inside CaptureHere, so it lies past the function's
  // start. The bound of 4096 is a generous limit for so small a function.
  EXPECT_GT(where.offset, function.offset);
  EXPECT_LT(where.offset, function.offset + 4096);
  // The local may lie on either side of the stack pointer, so the distance is taken as a signed
  // number.
  EXPECT_LT(std::llabs(static_cast<long long>(context.Rsp) - reinterpret_cast<long long>(local)), 4096);
  EXPECT_NE(context.SegCs, 0);
}

// --- a child that faults reaches the filter

struct CrashCase {
  const char* job;
  const char* verdict;
  DWORD code;
  const char* function;  // null: the fault lies outside the program
  // Depends on the verdict. "execute" ends with the low byte of the exception code, so C0000005
  // gives 5. "search" leaves the signal to end the child, so SIGSEGV (11) gives 139. "continue"
  // resumes in ExitAfterRecovery, which exits with 77.
  DWORD exitCode;
};

TEST(CrashCaptureTest, FaultsReachTheFilterWithCodeModuleAndMapSymbol) {
  const CrashCase cases[] = {
      {"crash-write", "execute", EXCEPTION_ACCESS_VIOLATION, "CrashByWrite", EXCEPTION_ACCESS_VIOLATION & 0xFF},
      {"crash-write", "search", EXCEPTION_ACCESS_VIOLATION, "CrashByWrite", 128 + SIGSEGV},
      {"crash-write", "continue", EXCEPTION_ACCESS_VIOLATION, "CrashByWrite", 77},
      {"crash-divide", "execute", EXCEPTION_INT_DIVIDE_BY_ZERO, "CrashByDivide", EXCEPTION_INT_DIVIDE_BY_ZERO & 0xFF},
      {"crash-illegal", "search", EXCEPTION_ILLEGAL_INSTRUCTION, "CrashByIllegalInstruction", 128 + SIGILL},
      {"crash-abort", "search", EXCEPTION_ABORT, nullptr, 128 + SIGABRT},
  };
  MapFile map(kMapPath);
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " " + c.verdict);
    TempFolder temp;
    const std::string out = temp.path + "/report.txt";
    HANDLE child = StartChild(c.job, out, {c.verdict});
    ASSERT_NE(child, nullptr);
    // The time limit turns a hanging child into a failed test instead of a stuck run.
    ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(child, &exitCode);
    CloseHandle(child);
    EXPECT_EQ(exitCode, c.exitCode);

    std::map<std::string, std::string> report;
    for (const auto& line : ReadLines(out)) {
      // Splits at the first equals sign only, so a path that contains one stays whole.
      auto eq = line.find('=');
      if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    char code[16];
    std::snprintf(code, sizeof(code), "%08X", c.code);
    EXPECT_EQ(report["code"], code);
    EXPECT_EQ(report["rip-matches"], "1");
    if (c.code == EXCEPTION_ACCESS_VIOLATION) {
      // The fields are the parameter count, 1 for a write, and the address in hexadecimal, so 16
      // reads as 10.
      EXPECT_EQ(report["params"], "2,1,10");  // a write to address 16
    }
    // abort raises its signal from inside the C library, so there is no function of this program
    // to look up.
    if (!c.function) {
      EXPECT_NE(report["module"], kernel_test::TestProgram());
      continue;
    }
    EXPECT_EQ(report["module"], kernel_test::TestProgram());
    uintptr_t displacement = 0;
    // The child prints the section in decimal and the offset in hexadecimal, hence the two
    // conversions. The map holds mangled names, so the function's name is searched for within the
    // symbol.
    std::string name = map.SymbolAt(std::atoi(report["section"].c_str()),
                                    std::strtoul(report["offset"].c_str(), nullptr, 16), &displacement);
    EXPECT_NE(name.find(c.function), std::string::npos) << name;
  }
}

// Lines without an equals sign, such as "enter" and "done", are passed over. If a key occurs twice
// the later value wins.
std::map<std::string, std::string> ReportOf(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> report;
  for (const auto& line : lines) {
    auto eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return report;
}

// Closes the handle, so the caller must not use it again. It uses EXPECT because ASSERT can only
// stand in functions that return void.
DWORD RunToEnd(HANDLE child) {
  EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(child, &exitCode);
  CloseHandle(child);
  return exitCode;
}

// Two threads fault together: the filter runs for one of them, whose report
// is written whole, while the other waits.
TEST(CrashCaptureTest, FaultsOfSeveralThreadsRunTheFilterOnce) {
  TempFolder temp;
  const std::string out = temp.path + "/report.txt";
  HANDLE child = StartChild("crash-two-threads", out, {"execute"});
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(RunToEnd(child), EXCEPTION_ACCESS_VIOLATION & 0xFF);
  const std::vector<std::string> lines = ReadLines(out);
  // A second run of the filter would append its own "enter", since the child opens the file for
  // appending.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "enter"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "done"), 1);
  EXPECT_EQ(ReportOf(lines)["code"], "C0000005");
}

// A thread that the kernel did not start gets a stack for the crash handler
// on its first call into the kernel, so its stack overflow is reported.
TEST(CrashCaptureTest, StackOverflowOfAThreadStartedElsewhereIsReported) {
  TempFolder temp;
  const std::string out = temp.path + "/report.txt";
  // The address checker would otherwise give the thread a signal stack itself.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = asan ? asan : "";
  // Options are separated by colons, so "a=1" becomes "a=1:use_sigaltstack=0", and an empty
  // setting gets no leading colon. The child takes its environment when it starts, so this must
  // come before StartChild.
  setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("use_sigaltstack=0").c_str(), 1);
  HANDLE child = StartChild("crash-overflow-thread", out, {"execute"});
  // Restored before the assertion below, because a failed ASSERT leaves the test at once and would
  // pass the changed options on to later children.
  if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  ASSERT_NE(child, nullptr);
  // The low byte of C00000FD is FD, so the child exits with 253.
  EXPECT_EQ(RunToEnd(child), EXCEPTION_STACK_OVERFLOW & 0xFF);
  EXPECT_EQ(ReportOf(ReadLines(out))["code"], "C00000FD");
}

}  // namespace
