// The trace: each case runs in a child process (the trace owns the process's
// standard error) that logs into a scratch folder, and the parent reads the
// files it left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "QorPathInternal.h"
#include "foundation/BFFileManager.h"
#include "qorpath.h"
#include "qortrace.h"

namespace {

using basalt_test::ReadFile;
using basalt_test::RunInChild;

// Starts the trace in a child with the log folder pointed at a scratch folder, lets it write, and
// then searches the files from the parent once the child has ended. Inside a child a failed step
// is reported by its exit status, because the assertions are made in the parent. Most cases look
// for fragments, since the full lines hold times and addresses that change from run to run. The
// last groups let two processes share a file, or make the start fail.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives each test a scratch folder of its own, so a log or backup found there was made by that
// test. The folder's path is the only thing that parent and child share beyond the captured
// output.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = basalt_test::MakeTempDir(); }
  void TearDown() override { BFFileManager::DefaultManager()->removeFileAtPath(m_dir, nullptr); }
  // Runs the body with the log folder set to the scratch folder.
  basalt_test::ChildResult run(const std::function<int()>& body) {
    // Copied so that the inner function holds its own string and not a pointer to the fixture.
    std::string dir = m_dir;
    return RunInChild(
        [dir, body] {
          // Set in the child only; the parent's environment stays as it was.
          setenv(QORLogPathName, dir.c_str(), 1);
          return body();
        },
        "", m_dir);
  }
  // The trace file takes its name from the tool's, in lower case. The backup has the same name
  // with a dash at the end.
  std::string log() const { return ReadFile(m_dir + "/mytool.log"); }
  std::string backup() const { return ReadFile(m_dir + "/mytool.log-"); }

  std::string m_dir;
};

TEST_F(TraceTest, StartsInTheLogFolderUnderTheLowerCaseNameAndKeepsOneBackup) {
  // Stand for two earlier runs. The start moves the log over the backup, so "previous run"
  // survives there and the older text is lost.
  basalt_test::WriteFile(m_dir + "/mytool.log", "previous run\n");
  basalt_test::WriteFile(m_dir + "/mytool.log-", "run before that\n");
  std::string dir = m_dir;
  auto result = run([dir] {
    if (tr_init("MyTool") != 0) return 1;
    // A second start succeeds without doing anything, and the name stays that of the first.
    if (tr_init("Other") != 0) return 2;  // already started
    if (std::string(tr_trace_file_name()) != dir + "/mytool.log") return 3;
    // The folder part of the source path is dropped, leaving [main.cpp,12].
    tr_msg("/src/tool/main.cpp", 12, "hello %d", 7);
    // A null file name and a null format are both replaced by fixed text rather than passed to the
    // formatter.
    tr_msg(nullptr, 13, nullptr);
    return tr_term();
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string text = log();
  // The header must be the first thing in the file, so nothing of the previous run may be left
  // before it.
  EXPECT_EQ(text.rfind("# Generation 0 trace file \"" + m_dir + "/mytool.log\" was started\n# on ", 0), 0u) << text;
  EXPECT_TRUE(Has(text, "\n[main.cpp,12]  hello 7\n")) << text;
  EXPECT_TRUE(Has(text, "\n[<unknown filename>,13]  NULL Message passed to tr_msg\n")) << text;
  EXPECT_TRUE(Has(text, "tr_term() called\n")) << text;
  EXPECT_TRUE(
      Has(text, "\n# Generation 0 trace file \"" + m_dir + "/mytool.log\" will be closed.\n# Tracing terminated on "))
      << text;
  EXPECT_EQ(backup(), "previous run\n");
  struct stat st;
  ASSERT_EQ(stat((m_dir + "/mytool.log").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for owner and
  // group, read for others.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST_F(TraceTest, ACappedFileBecomesTheBackupAndTheNextGenerationSaysSo) {
  auto result = run([] {
    if (tr_init("mytool") != 0) return 1;
    // Raised so that the header of the next generation can be seen to name the level in force.
    tr_ignore_traces_below_level(tr_MID);
    tr_set_trace_file_size(100);  // the next message end looks at the size
    // This message still goes into generation 0, whose size is looked at only afterwards. The file
    // then becomes the backup, and the second message opens generation 1.
    tr_msg(__FILE__, __LINE__, "fills the first generation");
    tr_msg(__FILE__, __LINE__, "first line of generation 1");
    if (tr_max_file_size() != 100) return 2;
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string full = backup(), next = log();
  // The closing note is written into the old file before it is moved, so the backup itself says
  // where it went.
  EXPECT_TRUE(Has(
      full, "fills the first generation\n\n# Generation 0 trace file \"" + m_dir + "/mytool.log\" has reached \n# "))
      << full;
  EXPECT_TRUE(Has(full, " bytes and is being capped as \"" + m_dir + "/mytool.log-\".\n")) << full;
  EXPECT_EQ(next.rfind("# Generation 1 trace file \"" + m_dir + "/mytool.log\" was started\n# on ", 0), 0u) << next;
  // A new generation repeats the settings and points to the backup, so that it can be read alone.
  EXPECT_TRUE(Has(next,
                  ".\n# This file will be capped every 100 bytes.\n# The tracing level is currently tr_MID.\n#\n"
                  "# This file has already been capped.  Previous trace messages can be\n# found in \"" +
                      m_dir + "/mytool.log-\".\n\n"))
      << next;
  EXPECT_TRUE(Has(next, "first line of generation 1")) << next;
}

TEST_F(TraceTest, CapZeroNeverCapsAndACapSetBeforeStartIsReplaced) {
  auto result = run([] {
    // Too early: the start sets its own cap of 300000, as the next check shows.
    tr_set_trace_file_size(10);
    if (tr_init("mytool") != 0 || tr_max_file_size() != 300000) return 1;
    // Zero means no limit, not a limit of zero bytes, so the messages below stay in one file.
    tr_set_trace_file_size(0);
    for (int i = 0; i < 200; ++i) tr_msg(__FILE__, __LINE__, "line %d", i);
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(Count(log(), "]  line "), 200);
  EXPECT_FALSE(BFFileManager::DefaultManager()->fileExistsAtPath(m_dir + "/mytool.log-"));
}

// Thresholds: which levels pass, the ALERT line of odd levels, tr_NONE, tags.
TEST_F(TraceTest, LevelTableAndTags) {
  auto result = run([] {
    tr_init("mytool");
    tr_set_time_log_interval(0);
    // Traces and warnings have separate thresholds; a message at the threshold itself passes.
    tr_ignore_traces_below_level(tr_MID);
    tr_ignore_warnings_below_level(tr_MID);
    tr_trace("a.cpp", 1, tr_LOW, "dropped low");
    tr_trace("a.cpp", 2, tr_MID, "kept mid");
    tr_trace("a.cpp", 3, tr_APP, "kept app");
    // Levels outside the named ones are not compared with the threshold: 5 and 300 both pass, each
    // after an ALERT line that gives the number.
    tr_trace("a.cpp", 4, 5, "kept five");
    tr_trace("a.cpp", 5, 300, "kept three hundred");
    tr_warning("a.cpp", 6, tr_LOW, "dropped warning");
    tr_warning("a.cpp", 7, tr_HIGH, "kept warning");
    // With tr_NONE nothing passes, neither application messages nor the unnamed level 5.
    tr_ignore_traces_below_level(tr_NONE);
    tr_ignore_warnings_below_level(tr_NONE);
    tr_trace("a.cpp", 8, tr_APP, "dropped by none");
    tr_trace("a.cpp", 9, 5, "dropped low level by none");
    tr_warning("a.cpp", 10, tr_APP, "dropped warning by none");
    // Errors and plain messages have no threshold, so both are written even now.
    tr_error("a.cpp", 11, tr_INFORM_USER, "Disk", "Viewer", "kept error");
    tr_msg("a.cpp", 12, "kept msg");
    tr_ignore_traces_below_level(tr_LOW);
    tr_ignore_warnings_below_level(tr_LOW);
    // Takes the file and line from traces only; the warning below keeps its tag.
    tr_set_message_tag_display(0);
    tr_trace("a.cpp", 13, tr_LOW, "untagged trace");
    tr_warning("a.cpp", 14, tr_APP, "tagged warning");
    // An unknown inform value is printed as a number, and the null title and module get default
    // names.
    tr_error("a.cpp", 15, 205, nullptr, nullptr, "odd inform");
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string text = log();
  // Each message that must not appear has this word in its text, so one search covers them.
  for (const char* gone : {"dropped"}) EXPECT_FALSE(Has(text, gone)) << text;
  for (const char* kept :
       {"[a.cpp,2 ", "kept mid\n", "[a.cpp,3 ", "kept warning\n", "kept error\n", "[a.cpp,12]  kept msg\n",
        "\nuntagged trace\n", "ALERT [a.cpp,4]  The next message was produced with a level of 5\n[a.cpp,4 ",
        "ALERT [a.cpp,5]  The next message was produced with a level of 300\n[a.cpp,5 ", "WARNING [a.cpp,7 ",
        "WARNING [a.cpp,14 ", "IN 'Viewer' INFORM 'user' TITLE 'Disk': kept error\n",
        "IN '<unknown module>' INFORM <unknown 205> TITLE 'Generic Error': odd inform\n",
        "Trace level has been set to tr_MID.\n", "Warning level has been set to tr_NONE.\n"})
    EXPECT_TRUE(Has(text, kept)) << kept << "\n" << text;
  EXPECT_TRUE(Has(text, "ERROR AT [a.cpp,11] ON ")) << text;
}

TEST_F(TraceTest, ThresholdsOutOfRangeAreRefusedAndNoneToNoneIsQuiet) {
  auto result = run([] {
    tr_init("mytool");
    // 99 lies just below the valid range and 105 just above it. Each call is refused with an error
    // in the log, and the level stays tr_LOW.
    tr_ignore_traces_below_level(99);
    tr_ignore_warnings_below_level(105);
    if (tr_current_trace_level() != tr_LOW || tr_current_warning_level() != tr_LOW) return 1;
    tr_ignore_traces_below_level(tr_NONE);
    // Setting tr_NONE again changes nothing and must not write a second notice, which the count of
    // 1 checks.
    tr_ignore_traces_below_level(tr_NONE);
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string text = log();
  EXPECT_TRUE(Has(text,
                  "INFORM 'programmer' TITLE 'INVALID PARAMETER': tr_ignore_traces_below_level() was called with a "
                  "trace level of 99, which is outside the valid range of 100 to 104 inclusive.  Trace level "
                  "remains at tr_LOW.\n"))
      << text;
  EXPECT_TRUE(Has(text,
                  "a trace level of 105, which is outside the valid range of 100 to 104 inclusive.  Warning level "
                  "remains at tr_LOW.\n"))
      << text;
  EXPECT_EQ(Count(text, "Trace level has been set to tr_NONE."), 1) << text;
}

// The answers come from the standard input given at the end of the call, one line for each menu.
// No trace is started, so the menus work without a log file.
TEST(TraceMenu, ChoosesAndSetsTheLevel) {
  auto result = RunInChild(
      [] {
        // Only returns the choice: "m" gives tr_MID, which is 101. The line feed before each print
        // keeps it apart from the prompt.
        int chosen = tr_choose_trace_level("", tr_LOW);
        std::printf("\nchosen %d\n", chosen);
        tr_menu_choose_trace_level(nullptr, nullptr);  // "n"
        // The menu sets both thresholds, so the trace and warning levels are each 104.
        std::printf("\n%s %d %d\n", tr_menu_format_trace_entry(), tr_current_trace_level(), tr_current_warning_level());
        tr_menu_choose_trace_level(nullptr, nullptr);  // "q"
        std::printf("\n%s\n", tr_menu_format_trace_entry());
        tr_menu_choose_trace_level(nullptr, nullptr);  // end of input
        std::printf("\n%s\n", tr_menu_format_trace_entry());
        return 0;
      },
      "m\nn\nq\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(Has(result.out, "Choose a trace level")) << result.out;
  EXPECT_TRUE(Has(result.out, "tr_APP  - Application")) << result.out;
  EXPECT_TRUE(Has(result.out, "Quit    - Don't change")) << result.out;
  EXPECT_TRUE(Has(result.out, "\nchosen 101\n")) << result.out;
  EXPECT_TRUE(Has(result.out, "\nTrace (tr_NONE) 104 104\n")) << result.out;
  // Quitting and reaching the end of the input both leave the level alone, so the same entry is
  // printed three times.
  EXPECT_EQ(Count(result.out, "Trace (tr_NONE)"), 3) << result.out;
}

TEST_F(TraceTest, TimeLineAfterTheIntervalAndOnRequest) {
  auto result = run([] {
    tr_init("mytool");
    // With an interval of 2, time lines follow traces 2 and 4. The one after trace 5 comes from
    // the explicit call, which makes three.
    tr_set_time_log_interval(2);
    for (int i = 1; i <= 5; ++i) tr_trace("t.cpp", i, tr_LOW, "trace %d", i);
    tr_time_stamp();
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string text = log();
  EXPECT_EQ(Count(text, "** Time of this message: "), 3) << text;
  EXPECT_TRUE(Has(text, "trace 2\n** Time of this message: ")) << text;
  EXPECT_TRUE(Has(text, "trace 4\n** Time of this message: ")) << text;
  EXPECT_TRUE(Has(text, "trace 5\n** Time of this message: ")) << text;
}

// Case is ignored and the tr_ prefix may be left out. Unknown words and null both give tr_HIGH, so
// a caller cannot tell a mistake from "high".
TEST(TraceLevelNames, FromAndToText) {
  struct Case {
    const char* text;
    int level;
  } cases[] = {{"none", tr_NONE},  {"TR_none", tr_NONE}, {"Low", tr_LOW},   {"medium", tr_MID}, {"MID", tr_MID},
               {"tr_mid", tr_MID}, {"app", tr_APP},      {"High", tr_HIGH}, {"loud", tr_HIGH},  {nullptr, tr_HIGH}};
  for (const Case& c : cases) EXPECT_EQ(tr_level_from_string(c.text), c.level) << (c.text ? c.text : "null");
  EXPECT_STREQ(tr_level_to_string(tr_APP), "tr_APP");
  EXPECT_STREQ(tr_level_to_string(99), "UNKNOWN");
}

// The error handler receives the caller's inform, title and module and the
// message text; the external logger receives whole lines with their codes.

int RecordLine(const char* line, int code) {
  // The codes sort the lines by kind: 400 for traces and plain messages, 401 for warnings, 402 for
  // errors.
  std::printf("%d|%s\n", code, line);
  return 0;
}

// Title and module arrive as the caller gave them, so either may be null, and printing a null with
// %s is undefined.
void PrintError(int inform, const char* title, const char* module, const char* message) {
  std::printf("handler %d %s %s %s\n", inform, title ? title : "(null)", module ? module : "(null)", message);
}

// Hands on its caller's format and arguments together with a text of its own. The own text comes
// first: "own 1;" and then "forwarded 2". The argument list is used by that one call and ended
// here, after it returns.
void ForwardError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  tr_error_va("f.cpp", 3, tr_INFORM_LOG, "T", "M", format, args, "own %d;", 1);
  va_end(args);
}

TEST_F(TraceTest, ErrorHandlerGetsTheCallersArguments) {
  auto result = run([] {
    tr_init("mytool");
    tr_set_error_handler(&PrintError);
    tr_error("e.cpp", 1, tr_INFORM_PROGRAMMER, nullptr, nullptr, "plain %s", "error");
    // The error number's text is added in brackets after the message, both for the handler and in
    // the log.
    tr_sys_error("e.cpp", 2, ENOENT, tr_INFORM_USER, "Open", "Reader", "cannot open %s", "x.dcm");
    ForwardError("forwarded %d", 2);
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  // The handler sees nulls where the log would print default names, and for the forwarded error it
  // gets only the own text. The log line, checked below, has both parts joined.
  EXPECT_EQ(result.out, std::string("handler 201 (null) (null) plain error\n") +
                            "handler 202 Open Reader cannot open x.dcm  (" + std::strerror(ENOENT) +
                            ")\nhandler 200 T M own 1;\n");
  std::string text = log();
  EXPECT_TRUE(Has(text, "TITLE 'Open': cannot open x.dcm  (" + std::string(std::strerror(ENOENT)) + ")\n")) << text;
  EXPECT_TRUE(Has(text, "TITLE 'T': own 1;forwarded 2\n")) << text;
}

TEST_F(TraceTest, ExternalLoggerTakesEveryLineAndOutlivesTerm) {
  auto result = run([] {
    // Starts the trace with a callback in place of a file; the log folder is set, but no file may
    // appear in it.
    tr_init_with_call_back(&RecordLine);
    tr_set_error_handler(&PrintError);  // not called in logger mode
    tr_set_message_tag_display(0);
    tr_trace("l.cpp", 1, tr_LOW, "a trace");
    tr_warning("l.cpp", 2, tr_LOW, "a warning");
    tr_sys_error("l.cpp", 3, ENOENT, tr_INFORM_LOG, "S", "M", "sys");
    // The logger gets the two parts as separate lines, each with code 402, where the file has them
    // on one.
    ForwardError("forwarded %d", 2);
    unsigned char bytes[2] = {1, 2};
    tr_mem("l.cpp", 5, tr_LOW, bytes, 2, tr_FORMAT_HEX, "dump");
    if (tr_term() != 0) return 1;
    // Ending the trace succeeds but does not take the logger away, so this line still reaches it.
    tr_msg("l.cpp", 6, "after term");
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string& out = result.out;
  EXPECT_TRUE(Has(out, "400|a trace\n")) << out;
  EXPECT_TRUE(Has(out, "401|WARNING [l.cpp,2 ")) << out;
  EXPECT_TRUE(Has(out, "TITLE 'S': sys\n")) << out;  // without the system's text
  EXPECT_TRUE(Has(out, "TITLE 'T': own 1;\n402|forwarded 2\n")) << out;
  EXPECT_TRUE(Has(out, "400|dump\n")) << out;  // without the dump
  EXPECT_TRUE(Has(out, "400|after term\n")) << out;
  EXPECT_FALSE(Has(out, "handler")) << out;
  EXPECT_FALSE(BFFileManager::DefaultManager()->fileExistsAtPath(m_dir + "/mytool.log"));
}

TEST_F(TraceTest, MemoryDumps) {
  auto result = run([] {
    tr_init("mytool");
    const char text[] = "Ab1 cdefghijklmnopq";
    // 17 bytes make one full row of 16 and a second row with only the letter o, 0x6f.
    tr_mem("m.cpp", 1, tr_LOW, text, 17, tr_FORMAT_ASCII, "ascii");
    tr_mem("m.cpp", 2, tr_LOW, text, 1, tr_FORMAT_HEX, "one");
    tr_mem("m.cpp", 3, tr_LOW, text, 3, tr_FORMAT_DECIMAL, "dec");
    // 999 is no known format: the dump is still made, as ASCII, after a note with the number and
    // the place of the call.
    tr_mem("m.cpp", 4, tr_LOW, text, 2, 999, "odd");
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string text = log();
  // The right-hand column shows the digit and the blank as dots. The next row begins with its
  // address.
  EXPECT_TRUE(Has(text, "41 62 31 20 63 64 65 66 67 68 69 6a 6b 6c 6d 6e   Ab..cdefghijklmn\n0x")) << text;
  // A short row is filled with blanks so that its text stands under the text of the full rows.
  EXPECT_TRUE(Has(text, "6f                                                o\n")) << text;
  EXPECT_TRUE(Has(text, "[m.cpp,2] one\n(Dumping 1 byte starting at address ")) << text;
  EXPECT_TRUE(Has(text, ")41 \n")) << text;  // a last byte starts no row
  // Decimal values are right-aligned in three places, so 65, 98 and 49 each have a blank before
  // them besides the separator.
  EXPECT_TRUE(Has(text, " 65  98  49 \n")) << text;
  EXPECT_TRUE(Has(text,
                  "Programmer passed unknown format (999) to tr_mem() call at [m.cpp,4].  Dumping in "
                  "tr_FORMAT_ASCII format.\n"))
      << text;
}

TEST_F(TraceTest, PermanentLogsAreCappedAtTheirBounds) {
  std::string dir = m_dir;
  auto result = run([dir] {
    tr_init("mytool");
    // Sizes are brought into range: 100 is raised to 10240, 0 means the default of 512000, and
    // 4000000000 is lowered to 104857600.
    tr_log_t* small = tr_open_log((dir + "/small.log").c_str(), 100);
    tr_log_t* fallback = tr_open_log((dir + "/default.log").c_str(), 0);
    tr_log_t* huge = tr_open_log((dir + "/huge.log").c_str(), 4000000000u);
    if (!small || small->cap != 10240 || fallback->cap != 512000 || huge->cap != 104857600) return 1;
    // 99 characters and the line feed make 100 bytes, which keeps the sums below simple.
    std::string line(99, 'x');
    for (int i = 0; i < 160; ++i) tr_log(small, "%s", line.c_str());
    // The 0 leaves the line open, so the next text continues it and closes it with its 1.
    tr_log_with_linefeed(small, 0, "no end");
    tr_log_with_linefeed(small, 1, " then end");
    tr_close_log(small);
    tr_close_log(fallback);
    tr_close_log(huge);
    // The loss is reported as an error in the trace file, with the format as written and not
    // expanded.
    tr_log(nullptr, "lost %d", 1);
    if (tr_open_log((dir + "/no/such/folder.log").c_str(), 0) != nullptr) return 2;
    // The name alone has over 300 characters, so the path is refused for its length, and the
    // reason goes to the trace file.
    if (tr_open_log((dir + "/" + std::string(300, 'l') + ".log").c_str(), 0) != nullptr) return 3;
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  std::string full = ReadFile(m_dir + "/small.log-"), next = ReadFile(m_dir + "/small.log");
  // 100-byte lines: the size check at line 150 finds 15000 bytes.
  EXPECT_EQ(Count(full, std::string(99, 'x') + "\n"), 150);
  EXPECT_TRUE(Has(full, "\n# Trace file \"" + m_dir +
                            "/small.log\" has reached \n# 15000 bytes and is being capped (>= "
                            "10240 bytes).\n"))
      << full;
  EXPECT_EQ(next.rfind("#\n# This file has already been capped.  Previous trace messages can be\n# found in \"" +
                           m_dir + "/small.log-\".\n\n",
                       0),
            0u)
      << next;
  EXPECT_EQ(Count(next, std::string(99, 'x') + "\n"), 10);
  EXPECT_TRUE(Has(next, "no end then end\n")) << next;
  EXPECT_TRUE(Has(log(),
                  "TITLE 'INVALID HANDLE': tr_log() called with invalid handle.  handle is NULL.  fmt=\"lost "
                  "%d\".\n"))
      << log();
  EXPECT_TRUE(Has(log(), ".log\" is longer than 255 characters.\n")) << log();
}

// A second process that holds a log open while a first one caps it: it
// starts, says so through `ready`, waits for a byte on `go`, then runs `rest`.
class WaitingWriter {
 public:
  // Returns once the child has run its first part, or at once if a pipe cannot be made, and then
  // started() stays false. The caller can therefore rely on the child's file being open before it
  // begins its own work.
  WaitingWriter(const std::string& dir, std::function<void()> start, std::function<void()> rest) {
    if (pipe(m_ready) != 0 || pipe(m_go) != 0) return;
    // Text still in the stdio buffers would be copied by the fork and could be written by both
    // processes.
    std::fflush(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      setenv(QORLogPathName, dir.c_str(), 1);
      start();
      char byte = 1;
      // The byte tells the parent that the first part is done. The read then holds the child until
      // finish() is called.
      if (write(m_ready[1], &byte, 1) != 1 || read(m_go[0], &byte, 1) != 1) _exit(2);
      rest();
      // Flushes and closes the streams, and keeps the child from returning into the test runner as
      // a second copy of it.
      std::exit(0);
    }
    char byte = 0;
    m_started = m_pid > 0 && read(m_ready[0], &byte, 1) == 1;
  }
  ~WaitingWriter() {
    for (int fd : {m_ready[0], m_ready[1], m_go[0], m_go[1]}) close(fd);
  }
  bool started() const { return m_started; }
  // Lets it go on and waits for its end; its exit status.
  int finish() {
    char byte = 1;
    // Lets the waiting child go on. A child killed by a signal has no exit status, so that case
    // gives -1, as do failures of the calls.
    if (write(m_go[1], &byte, 1) != 1) return -1;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  int m_ready[2] = {-1, -1}, m_go[2] = {-1, -1};
  pid_t m_pid = -1;
  bool m_started = false;
};

// Two processes append to one permanent log. While the second holds it open
// the first caps it twice, so the file the second opened is gone; from its
// next size check on, the second's lines land in the log at the path again.
TEST_F(TraceTest, APermanentLogSharedByTwoProcessesKeepsTheLinesOfBoth) {
  const std::string path = m_dir + "/shared.log";
  // Set and used only in the writer's child, whose two parts run in the same process; in the
  // parent it stays null.
  tr_log_t* second = nullptr;
  WaitingWriter writer(
      m_dir, [&] { second = tr_open_log(path.c_str(), 10240); },
      [&] {
        for (int i = 0; i < 100; ++i) tr_log(second, "second process line %d", i);
        tr_close_log(second);
      });
  // The second process must hold the file before the first begins to cap it, or the case under
  // test does not arise.
  ASSERT_TRUE(writer.started());
  auto first = run([path] {
    tr_log_t* log = tr_open_log(path.c_str(), 10240);
    const std::string line(99, 'x');
    // The first cap turns the file the second holds into the backup, and the next one replaces
    // that backup.
    for (int i = 0; i < 400; ++i) tr_log(log, "%s", line.c_str());  // capped at lines 150, 300
    tr_close_log(log);
    return 0;
  });
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(writer.finish(), 0);
  // The second process may cap the file again while it writes, so a line can be in either file.
  const std::string both = ReadFile(path) + ReadFile(path + "-");
  // Earlier lines may have gone into the replaced file, so only lines after a size check are
  // looked for: index 50 is the 51st line.
  for (int i : {50, 75, 99}) EXPECT_TRUE(Has(both, "second process line " + std::to_string(i) + "\n")) << i;
}

// The same for the trace file: a second process's trace started on a file
// that the first one's start and caps moved away goes on in the file at the path.
TEST_F(TraceTest, ATraceFileSharedByTwoProcessesKeepsTheMessagesOfBoth) {
  WaitingWriter writer(
      m_dir,
      [] {
        // Started first, so its standard error is on the file that the other process is about to
        // move.
        tr_init("mytool");
        tr_msg(__FILE__, __LINE__, "second process started");
      },
      [] {
        for (int i = 0; i < 120; ++i) tr_msg(__FILE__, __LINE__, "second process message %d", i);
        tr_term();
      });
  ASSERT_TRUE(writer.started());
  auto first = run([] {
    // This start already moves the second's file to the backup; the caps that follow replace it.
    if (tr_init("mytool") != 0) return 1;
    tr_set_trace_file_size(10240);
    const std::string line(99, 'x');
    // Over 40000 bytes against a cap of 10240, so the file is capped several times.
    for (int i = 0; i < 400; ++i) tr_msg(__FILE__, __LINE__, "%s", line.c_str());
    return tr_term();
  });
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(writer.finish(), 0);
  const std::string both = log() + backup();
  // Message 60 stands for the time soon after the move is noticed and 119 for the very end;
  // earlier messages may be lost with the replaced file.
  for (int i : {60, 119}) EXPECT_TRUE(Has(both, "second process message " + std::to_string(i) + "\n")) << i;
}

TEST_F(TraceTest, WithoutALogFolderNothingIsRedirected) {
  std::string dir = m_dir;
  auto result = RunInChild(
      [dir] {
        // The table has an empty root entry and the variable is unset below, so neither source
        // yields a log folder.
        basalt_test::WriteFile(dir + "/table.plist", "QOR_ROOT_PATH={ };\n");
        basalt::SetPathTableFile((dir + "/table.plist").c_str());
        unsetenv(QORLogPathName);
        int status = tr_init("mytool");
        std::printf("%d %s\n", status, tr_trace_file_name() ? "named" : "unnamed");
        return 0;
      },
      "", m_dir);
  // The start gives an error status and no file name. The line arrives in the captured output, so
  // the child's streams still work.
  EXPECT_EQ(result.out, "-4998 unnamed\n");
  EXPECT_FALSE(BFFileManager::DefaultManager()->fileExistsAtPath(m_dir + "/mytool.log"));
}

TEST_F(TraceTest, AFailedReopenEndsTheProcessWithStatus102) {
  std::string dir = m_dir;
  auto result = RunInChild(
      [dir] {
        // The folder does not exist, so opening the log fails with error 2, no such file or
        // directory.
        setenv(QORLogPathName, (dir + "/missing-folder").c_str(), 1);
        tr_init("mytool");
        return 0;
      },
      "", m_dir);
  // The body would return 0, so 102 shows that the process ended inside tr_init.
  EXPECT_EQ(result.status, 102);
  EXPECT_TRUE(Has(result.out, "FATAL ERROR AT [qortrace.cpp,")) << result.out;
  EXPECT_TRUE(
      Has(result.out, "]: freopen (\"" + m_dir + "/missing-folder/mytool.log\", \"w\", stderr) failed.  errno=2 ("))
      << result.out;
}

}  // namespace
