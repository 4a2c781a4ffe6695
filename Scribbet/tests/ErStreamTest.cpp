/*
 * Checks when a CErStream moves buffered lines into its file: when an add finds the buffer full,
 * on a flush, on an idle call after the interval, and at destruction. The tests name a file in a
 * temporary folder, add lines and compare the file's whole content. Where the split between memory
 * and disk matters, they read the file while the stream is alive, because its destructor writes
 * the rest. The folder is declared before the stream, so the stream is destroyed first and can
 * still write there.
 */
#include "ErStream.h"

#include "TestSupport.h"
#include "kernel/Clock.h"
#include "kernel/FileSystem.h"

#include <gtest/gtest.h>

#include <string>

using scribbet_test::ReadFile;
using scribbet_test::TempDir;

namespace {

struct CountCase {
  int maxSize;
  int added;           // lines added after the stream was named
  std::string inFile;  // what the file holds then
};

class ErStreamCountTest : public ::testing::TestWithParam<CountCase> {};

// An add writes the buffered lines once it finds the maximum count buffered,
// before it stores its own line.
TEST_P(ErStreamCountTest, AddFlushesWhenTheMaximumIsBuffered) {
  const CountCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("count.log");
  CErStream stream;
  stream.SetFileName(path.c_str());
  stream.m_nMaxSize = c.maxSize;
  // One digit per line makes the file length equal the number of lines written. With a maximum of
  // 16 and 33 adds, the 17th and the 33rd each write 16 lines, and the last digit stays in memory.
  for (int i = 0; i < c.added; ++i) stream.Add((std::to_string(i % 10)).c_str());
  EXPECT_EQ(ReadFile(path), c.inFile);
}

INSTANTIATE_TEST_SUITE_P(Counts, ErStreamCountTest,
                         ::testing::Values(CountCase{1, 1, ""}, CountCase{1, 2, "0"}, CountCase{1, 3, "01"},
                                           CountCase{16, 16, ""}, CountCase{16, 17, "0123456789012345"},
                                           CountCase{16, 32, "0123456789012345"},
                                           CountCase{16, 33, "01234567890123456789012345678901"}));

TEST(ErStreamTest, NamingCreatesTheFileEmptyAndLinesKeepTheirBytes) {
  TempDir dir;
  const std::string path = dir.File("fresh.log");
  {
    std::FILE* old = std::fopen(path.c_str(), "w");
    std::fputs("previous run", old);
    std::fclose(old);
  }
  CErStream stream;
  stream.SetFileName(path.c_str());
  // Naming alone must empty the old file, before any line is added or flushed.
  EXPECT_EQ(ReadFile(path), "");
  stream.Add("100% done\n");
  stream.Print("%s=%d", "x", 5);
  stream.Header("Open error handler");
  EXPECT_EQ(stream.Flush(), 1);
  // The percent sign given to Add comes out unformatted. The newline before the heading is in none
  // of the arguments; the stream supplies it.
  EXPECT_EQ(ReadFile(path), "100% done\nx=5\n========================Open error handler========================\n");
}

TEST(ErStreamTest, PrintCutsLongMessages) {
  TempDir dir;
  const std::string path = dir.File("long.log");
  CErStream stream;
  stream.SetFileName(path.c_str());
  stream.Print("%s", std::string(5000, 'a').c_str());
  stream.Flush();
  EXPECT_EQ(ReadFile(path), std::string(1023, 'a'));
}

TEST(ErStreamTest, DestructionWritesWhatIsStillBuffered) {
  TempDir dir;
  const std::string path = dir.File("close.log");
  {
    CErStream stream;
    stream.SetFileName(path.c_str());
    stream.m_nMaxSize = 16;
    stream.Add("a");
    stream.Add("b");
    EXPECT_EQ(ReadFile(path), "");
  }
  EXPECT_EQ(ReadFile(path), "ab");
}

// A log held open elsewhere without sharing keeps its lines in memory; they
// reach the file at the first flush that can open it.
TEST(ErStreamTest, FileHeldExclusivelyKeepsLinesUntilItCanBeOpened) {
  TempDir dir;
  const std::string path = dir.File("held.log");
  CErStream stream;
  stream.SetFileName(path.c_str());
  stream.m_nMaxSize = 16;
  // Share mode 0 refuses other opens while this handle is open. OPEN_EXISTING works because naming
  // the stream has already created the file.
  HANDLE holder = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  stream.Add("kept ");
  stream.Add("lines");
  // Flush returns 1 even while the file cannot be opened, so its result does not tell whether the
  // lines were written.
  EXPECT_EQ(stream.Flush(), 1);
  EXPECT_EQ(ReadFile(path), "");
  CloseHandle(holder);
  stream.Add(" later");
  EXPECT_EQ(stream.Flush(), 1);
  EXPECT_EQ(ReadFile(path), "kept lines later");
}

TEST(ErStreamTest, AFolderThatDoesNotExistKeepsTheLines) {
  TempDir dir;
  CErStream stream;
  stream.SetFileName(dir.File("missing/x.log").c_str());
  stream.Add("still here");
  EXPECT_EQ(stream.Flush(), 1);
  std::filesystem::create_directories(dir.Path() / "missing");
  EXPECT_EQ(stream.Flush(), 1);
  EXPECT_EQ(ReadFile(dir.File("missing/x.log")), "still here");
}

// Idle flushes only once more than the interval (5000 ms) has passed since
// its last flush.
TEST(ErStreamTest, IdleFlushesAfterTheInterval) {
  static DWORD s_dwNow = 0;
  TempDir dir;
  const std::string path = dir.File("idle.log");
  CErStream stream;
  stream.SetClock([] { return s_dwNow; });
  stream.SetFileName(path.c_str());
  stream.m_nMaxSize = 100;
  s_dwNow = 100000;
  stream.Add("first");
  stream.Idle();  // the first idle flush
  EXPECT_EQ(ReadFile(path), "first");
  stream.Add(" waiting");
  // The last flush was at 100000, so 105000 is exactly 5000 ms later and still waits, while 105001
  // writes. Idle calls that write nothing must not restart the interval, or 105001 would be only 1
  // ms after the call before it.
  struct Step {
    DWORD dwNow;
    const char* pszFile;
  } steps[] = {{100001, "first"}, {105000, "first"}, {105001, "first waiting"}};
  for (const Step& step : steps) {
    s_dwNow = step.dwNow;
    stream.Idle();
    EXPECT_EQ(ReadFile(path), step.pszFile) << step.dwNow;
  }
}

}  // namespace
