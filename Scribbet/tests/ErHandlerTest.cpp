/*
 * Tests the diagnostic log and the statistics log: how their file names are derived, how entries
 * are laid out, and what the pointer checks and map lookups answer. A global environment holds one
 * handler open for the whole run, and LogCapture cuts out the text that a single test adds to that
 * log. Tests about opening and closing run in child processes, because a process does not open its
 * log again once it is closed. The statistics tests name their stream directly and take the name
 * away again at the end.
 */
#include "ErHandler.h"
#include "ErHandlerPerf.h"

#include "TestSupport.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"

#include "ErShared.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using scribbet_test::OutputValue;
using scribbet_test::ReadFile;
using scribbet_test::RunChild;
using scribbet_test::TempDir;

namespace {

// A null module stands for the running program, whose path is the base of the log name when a
// handler gets no path.
std::string ProgramPath() {
  char path[4096] = {};
  GetModuleFileName(nullptr, path, sizeof path);
  return path;
}

std::string ThreadHex() {
  char text[16];
  // Four digits are a minimum width, so a larger thread id is printed in full.
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(GetCurrentThreadId()));
  return text;
}

// The log of this test process, open for the whole run in a folder of its own.
class ProcessLog : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = new TempDir;
    std::string path = m_dir->File("tests.log");
    // The constructor may rewrite the extension inside the buffer it is given, so it gets the
    // writable data of a local string.
    m_handler = new CErHandler(nullptr, path.data());
  }
  void TearDown() override {
    // Deleting the handler comes first because closing adds the last sections to the stream; the
    // flush then brings them into the file.
    delete m_handler;
    CErHandler::m_Stream.Flush();
  }
  static TempDir* m_dir;

 private:
  CErHandler* m_handler = nullptr;
};
TempDir* ProcessLog::m_dir = nullptr;
// Registered during static initialization, before the tests run. The test framework takes
// ownership of the environment and calls SetUp before the first test and TearDown after the last.
const auto* const g_processLog = ::testing::AddGlobalTestEnvironment(new ProcessLog);

// What the log received while the guard lived.
class LogCapture {
 public:
  LogCapture() {
    // Writes out what earlier tests left buffered, so that it falls before the start mark.
    CErHandler::m_Stream.Flush();
    m_start = ReadFile(Path()).size();
  }
  // An add leaves its own line in memory, so the flush is needed to see the latest text. The start
  // mark does not move: a second call returns the earlier text again with whatever has followed.
  // The log must not be renamed or emptied while a capture lives, as the mark is an offset into
  // the file.
  std::string Text() const {
    CErHandler::m_Stream.Flush();
    return ReadFile(Path()).substr(m_start);
  }

 private:
  static std::string Path() { return static_cast<LPCSTR>(CErHandler::m_Stream.GetFileName()); }
  size_t m_start = 0;
};

struct PathCase {
  const char* path;    // relative to the test folder; "<null>" for none
  const char* log;     // expected log file, relative to the test folder; "<program>" prefix for the program
  const char* buffer;  // expected path buffer afterwards
};

class LogPathTest : public ::testing::TestWithParam<PathCase> {};

// The log is the path with its extension replaced by "log" (a four-letter
// one cut to three); the caller's buffer is left naming the map. A short
// extension stays; a name without one gets ".log" appended.
TEST_P(LogPathTest, DerivesTheLogAndMapNames) {
  const PathCase& c = GetParam();
  TempDir dir;
  // The dot in this folder's name checks that only the last path component is searched for an
  // extension.
  std::filesystem::create_directories(dir.Path() / "dir.d");
  const bool null = std::string(c.path) == "<null>";
  // The marker is passed on unchanged, and the child turns it into a null path.
  const std::string path = null ? c.path : dir.File(c.path);
  const auto result = RunChild("open", {path});
  ASSERT_TRUE(result.exited);
  ASSERT_EQ(result.code, 0) << result.output;
  // Adding 9 skips the marker "<program>", so "<program>.log" becomes the program's path followed
  // by ".log".
  const std::string expectedLog =
      std::string(c.log).rfind("<program>", 0) == 0 ? ProgramPath() + (c.log + 9) : dir.File(c.log);
  EXPECT_EQ(OutputValue(result.output, "LOG"), expectedLog);
  EXPECT_EQ(OutputValue(result.output, "BUF"), null ? std::string("<null>") : dir.File(c.buffer));
  const std::string log = ReadFile(expectedLog);
  EXPECT_NE(log.find("========================Open error handler========================"), std::string::npos) << log;
}

// The child's buffer has exactly the size of the path, which decides the cases. "name.html" has
// room for "log" and "map", but "name.c" takes 7 bytes with its terminator where "name.log" would
// need 9, so it stays as it is. "dir.d/name" gets ".log" only in the log's name, and its buffer is
// unchanged.
INSTANTIATE_TEST_SUITE_P(Paths, LogPathTest,
                         ::testing::Values(PathCase{"<null>", "<program>.log", ""},
                                           PathCase{"name.exe", "name.log", "name.map"},
                                           PathCase{"name.html", "name.log", "name.map"},
                                           PathCase{"name.c", "name.c", "name.c"},
                                           PathCase{"dir.d/name", "dir.d/name.log", "dir.d/name"}));

// A second handler with another path leaves the first log in use and logs
// its text as it stands; the last handler closes the log, and a handler made
// afterwards appends to it without opening it again.
TEST(ErHandlerTest, SecondHandlerKeepsTheFirstLogAndClosingWritesItsSections) {
  TempDir dir;
  // The child builds the second handler while the first still lives, and a third after both are
  // gone.
  const auto result = RunChild("open", {dir.File("one.txt"), dir.File("two.txt")});
  ASSERT_TRUE(result.exited);
  ASSERT_EQ(result.code, 0);
  EXPECT_EQ(OutputValue(result.output, "LOG2"), dir.File("one.log"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("two.log")));
  const std::string log = ReadFile(dir.File("one.log"));
  const size_t open = log.find("Open error handler");
  // The name is right-aligned in 20 columns, so the 9 letters of ErHandler follow 11 spaces.
  const size_t first = log.find("           ErHandler(  86) ");
  // The percent signs must survive: the text given to a handler is not used as a format.
  const size_t second = log.find(": second %s %d handler");
  const size_t heap = log.find("ErHandler( 105) ");
  const size_t close = log.find("========================Close error handler========================\n");
  // The stream keeps its name after closing, so the late entry still reaches the same file when
  // the child flushes.
  const size_t late = log.find(": after close");
  ASSERT_NE(open, std::string::npos) << log;
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  ASSERT_NE(heap, std::string::npos) << log;
  ASSERT_NE(close, std::string::npos) << log;
  ASSERT_NE(late, std::string::npos) << log;
  // The order is opening, the two handlers' texts, the heap line, the closing section and then the
  // late entry.
  EXPECT_LT(open, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, heap);
  EXPECT_LT(heap, close);
  EXPECT_LT(close, late);
  EXPECT_EQ(log.find("Open error handler", open + 1), std::string::npos) << "opened twice";
}

TEST(ErHandlerTest, EntryPrefixNamesFileLineAndThread) {
  struct Case {
    const char* file;
    int line;
    std::string prefix;
  };
  // Only the part after the last slash or backslash is kept and padded to 20 columns: GLData.cpp
  // has 10 characters and gets 10 spaces. The widths are minimums, so the long name and the
  // five-digit line number are not cut. A null file leaves 20 spaces.
  const Case cases[] = {
      {"C:\\src\\engine\\GLData.cpp", 12, "\n          GLData.cpp(  12) "},
      {"Scribbet/ErStream.cpp", 7, "\n        ErStream.cpp(   7) "},
      {nullptr, 3, "\n" + std::string(20, ' ') + "(   3) "},
      {"AVeryLongSourceFileNameIndeed.cpp", 12345, "\nAVeryLongSourceFileNameIndeed.cpp(12345) "},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    // The two calls make one entry: this one supplies the prefix and the next the formatted text,
    // where %% becomes a single percent sign.
    CErHandler::PrintTextEx(c.file, c.line, "");
    CErHandler::PrintText("value %d%%", 5);
    EXPECT_EQ(capture.Text(), c.prefix + ThreadHex() + ": value 5%") << (c.file ? c.file : "null");
  }
}

// Texts that are not formats are written as they stand; any number of them.
TEST(ErHandlerTest, PrintStringJoinsTextsWithoutFormatting) {
  LogCapture capture;
  // The "%n" would make a printf call store through an argument that does not exist, so the joined
  // text must never serve as a format. The CString is converted to a plain text pointer like the
  // others.
  CErHandler::PrintString("100% ", CString("done %s"), "", "%d%n");
  CErHandler::PrintString("one");
  CErHandler::PrintMessage("GLMonitor", 151, "Refresh 50% surface.");
  // PrintString adds no line end, so "one" and the message follow directly on the first call's
  // text; only PrintMessage ends its line.
  EXPECT_EQ(capture.Text(),
            "100% done %s%d%none"
            "GLMonitor, line 151. Refresh 50% surface.\n");
}

TEST(ErHandlerTest, PrintLineShowsTheCallersReturnAddresses) {
  LogCapture capture;
  CErHandler::PrintLineEx("Loader", 9, "");
  CErHandler::PrintLine("step %d", 2);
  const std::string text = capture.Text();
  // Loader has 6 letters and so 14 spaces before it. The addresses differ from run to run, so only
  // the opening bracket is compared.
  ASSERT_EQ(text.rfind("\n              Loader(   9) " + ThreadHex() + ": [", 0), 0u) << text;
  // Each of the two calls writes its own pair of addresses, so one bracketed pair follows another.
  EXPECT_NE(text.find("] ["), std::string::npos) << text;
  // The last 8 characters are exactly "] step 2", which shows that the text follows the second
  // pair.
  EXPECT_EQ(text.substr(text.size() - 8), "] step 2");
}

TEST(ErHandlerTest, PointerChecksLogOnlyBadRanges) {
  static const char constant[16] = "read only";
  std::vector<char> heap(64);
  struct Case {
    const char* name;
    int read;
    int write;
    const void* pointer;
    size_t size;
  };
  // A constant array can be read but not written, so it separates the two checks. The null range
  // must fail both.
  const Case cases[] = {
      {"heap", 0, 0, heap.data(), heap.size()},
      {"constant", 0, 1, constant, sizeof constant},
      {"null", 1, 1, nullptr, 4},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    EXPECT_EQ(CErHandler::CheckBadReadPtr(c.pointer, c.size, "GLProc", 40), c.read) << c.name;
    EXPECT_EQ(CErHandler::CheckBadWritePtr(const_cast<void*>(c.pointer), c.size, "GLProc", 41), c.write) << c.name;
    const std::string text = capture.Text();
    // Comparing the two conditions works both ways: a bad range must leave its entry, and a good
    // one must leave none.
    EXPECT_EQ(text.find("ErHandler(1274) ") != std::string::npos, c.read == 1) << c.name << text;
    EXPECT_EQ(text.find("ErHandler(1284) ") != std::string::npos, c.write == 1) << c.name << text;
    if (c.write) {
      EXPECT_NE(text.find("Invalid destination buffer pointer "), std::string::npos);
      // The caller's file and line close the entry, so the log shows where the bad pointer was
      // passed in.
      EXPECT_NE(text.find(" bytes \nGLProc 41"), std::string::npos) << text;
    }
  }
}

// A block recorded as made by the engine passes only ranges wholly inside it
// and only while it is recorded; everything else is checked as before.
TEST(ErHandlerTest, CheckedBlocksPassOnlyRangesInsideThemWhileTheyLive) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // The second page allows no access, so a range that reaches it is bad unless it is wrongly taken
  // as part of the recorded block.
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  qor::scribbet::AddCheckedBlock(pages, page);
  struct Case {
    const char* name;
    const char* pointer;
    size_t size;
    int bad;
  };
  // The range across the end has 8 bytes in the recorded page and 8 in the closed one. Starting
  // inside the block is not enough; the whole range has to lie there.
  const Case cases[] = {
      {"inside", pages + 16, page - 16, 0},
      {"across its end", pages + page - 8, 16, 1},
      {"behind it", pages + page, 4, 1},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    EXPECT_EQ(CErHandler::CheckBadReadPtr(c.pointer, c.size, "GLProc", 40), c.bad) << c.name;
    EXPECT_EQ(CErHandler::CheckBadWritePtr(const_cast<char*>(c.pointer), c.size, "GLProc", 41), c.bad) << c.name;
  }
  // Let go and unmapped: the same range is bad again.
  qor::scribbet::RemoveCheckedBlock(pages);
  ASSERT_EQ(munmap(pages, 2 * page), 0);
  LogCapture capture;
  EXPECT_EQ(CErHandler::CheckBadReadPtr(pages + 16, 16, "GLProc", 40), 1);
  EXPECT_EQ(CErHandler::CheckBadWritePtr(pages + 16, 16, "GLProc", 41), 1);
}

struct PerfCase {
  const char* path;
  const char* log;  // "<program>" prefix for the program's file name
};

class PerfPathTest : public ::testing::TestWithParam<PerfCase> {};

// The statistics log lies beside the diagnostic log with "_Stat.log" in
// place of the extension; the caller's buffer is never written.
TEST_P(PerfPathTest, DerivesTheStatisticsLogOnACopy) {
  const PerfCase& c = GetParam();
  TempDir dir;
  const bool null = std::string(c.path) == "<null>";
  const std::string path = null ? c.path : dir.File(c.path);
  const auto result = RunChild("perf", {path});
  ASSERT_TRUE(result.exited);
  ASSERT_EQ(result.code, 0) << result.output;
  const std::string expected =
      std::string(c.log).rfind("<program>", 0) == 0 ? ProgramPath() + (c.log + 9) : dir.File(c.log);
  EXPECT_EQ(OutputValue(result.output, "LOG"), expected);
  // Also covers the null case, where the child prints the same marker that was passed in.
  EXPECT_EQ(OutputValue(result.output, "BUF"), path);
  const std::string log = ReadFile(expected);
  EXPECT_NE(log.find(": perf start\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": value 42"), std::string::npos) << log;
  EXPECT_NE(log.find("Close error handler"), std::string::npos) << log;
}

// Both "x.log" and "x.map" lead to the same statistics file, so it does not matter whether the
// path names the log or the map. "x.c" has too short an extension to replace and stays as it is.
INSTANTIATE_TEST_SUITE_P(Paths, PerfPathTest,
                         ::testing::Values(PerfCase{"x.log", "x_Stat.log"}, PerfCase{"x.map", "x_Stat.log"},
                                           PerfCase{"x.c", "x.c"}, PerfCase{"<null>", "<program>_Stat.log"}));

TEST(ErHandlerPerfTest, LinesCarryTheThreadIdAndFollowTheLineCount) {
  TempDir dir;
  CErStream& stream = CErHandlerPerf::m_Stream;
  // This process never opens the statistics log: name its stream directly.
  stream.SetFileName(dir.File("perf.log").c_str());
  CErHandlerPerf::PrintText("Load Time = %d ms", 12);
  // The file exists but is empty, because the first line waits in memory.
  EXPECT_EQ(ReadFile(dir.File("perf.log")), "");
  CErHandlerPerf::PrintText("%s", "next");
  // With a maximum of one line, the second call finds the first one buffered and writes it before
  // storing its own, so "next" is not in the file yet.
  EXPECT_EQ(ReadFile(dir.File("perf.log")), "\n" + ThreadHex() + ": Load Time = 12 ms");
  // Writes the waiting line and then takes the name away, so that later lines are not sent into a
  // folder that is about to go.
  stream.Flush();
  stream.SetFileName("");
}

TEST(ErHandlerPerfTest, HasTheDiagnosticLogsOperationsOnItsOwnState) {
  TempDir dir;
  CErStream& stream = CErHandlerPerf::m_Stream;
  stream.SetFileName(dir.File("perf.log").c_str());
  CErHandlerPerf::PrintString("100% ", CString("done %s"), "", "%d%n");
  CErHandlerPerf::PrintMessage("GLMonitor", 151, "Refresh 50% surface.");
  CErHandlerPerf::PrintProcessInfo();
  stream.Flush();
  char szProcess[64];
  // Built from the ids of the calling process and thread, since the log must show the caller's
  // own.
  std::snprintf(szProcess, sizeof szProcess, "Process %08X. Thread %08X.\n",
                static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_EQ(ReadFile(dir.File("perf.log")),
            std::string("100% done %s%d%n") + "GLMonitor, line 151. Refresh 50% surface.\n" + szProcess);
  stream.SetFileName("");

  EXPECT_FALSE(CErHandlerPerf::GetErrorMessage(2).IsEmpty());
  // Compared with the other log's answer, so the test does not depend on the wording of the
  // system's message.
  EXPECT_EQ(std::string(CErHandlerPerf::GetErrorMessage(2)), std::string(CErHandler::GetErrorMessage(2)));
  EXPECT_EQ(CErHandlerPerf::m_MaxCount, 5);
  EXPECT_EQ(CErHandlerPerf::m_PreviousFilter, nullptr);

  // Its map is its own: loading one leaves the diagnostic log's untouched.
  const size_t nDiagnosticSymbols = CErHandler::m_SymbolMap.size();
  const std::string map = dir.File("perf.map");
  std::ofstream(map) << "0001:00000010 first\n0001:00000100 second\n";
  // A failed load must not count as the one time the map is read, so the load after it still has
  // to succeed.
  EXPECT_EQ(CErHandlerPerf::LoadMapFile(dir.File("none.map").c_str()), 0);
  ASSERT_EQ(CErHandlerPerf::LoadMapFile(map.c_str()), 1);
  EXPECT_EQ(CErHandler::m_SymbolMap.size(), nDiagnosticSymbols);
  // A null name marks an offset that no symbol holds: 0x8 lies before the first symbol and 0x200
  // past the last. For 0x20 the displacement is 0x20 - 0x10 = 0x10.
  struct Case {
    DWORD_PTR offset;
    const char* name;
    DWORD_PTR displacement;
  } cases[] = {{0x10, "first", 0}, {0x20, "first", 0x10}, {0x100, "second", 0}, {0x8, nullptr, 0}, {0x200, nullptr, 0}};
  for (const Case& c : cases) {
    // No case expects this value, so a lookup that finds a name without setting the displacement
    // fails.
    DWORD_PTR displacement = 0xFFFF;
    const LPCSTR name = CErHandlerPerf::FindMapSymbol(1, c.offset, displacement);
    EXPECT_EQ(name ? std::string(name) : "-", c.name ? c.name : "-") << c.offset;
    if (c.name) { EXPECT_EQ(displacement, c.displacement) << c.offset; }
  }
}

}  // namespace
