// Result records: chains printed and freed (the leak checker watches the
// child), trace in place, defaults and null records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ChildRun.h"
#include "foundation/BFString.h"
#include "qorresult.h"
#include "qortrace.h"

namespace {

using basalt_test::RunInChild;

// Builds result records in child processes and compares what they print with fixed text. This
// callback stands in for the trace's output and writes the code before the line, so the parent can
// tell trace lines from direct prints. A record can hold another as its cause, and freeing the
// outer one frees that chain, so the children free only records that are not a cause. The null
// getters need no child and are called in the parent.
int PrintLine(const char* line, int code) { return std::printf("%d|%s\n", code, line); }

TEST(ResultTest, AChainOfThreePrintsOutermostFirstAndFreesWhole) {
  auto result = RunInChild([] {
    tr_init_with_call_back(&PrintLine);
    BFAutoreleasePool pool;
    time_t when = 1127462667;  // 2005-09-23 08:04:27 UTC
    // This call takes finished text, not a format: the %d must come out as it stands. The time is
    // passed by address, and the 0 and the empty cause make this the innermost record.
    qor_result_t* first = qor_result_new("disk.cpp", 10, &when, 0, tr_INFORM_LOG, "Disk", "Io", -5, nullptr, "read %d");
    // The format is expanded here, and %@ takes a kit string object, giving "series 3 of study".
    qor_result_t* middle =
        qor_result_warning("series.cpp", 20, tr_MID, -6, first, "series %s of %@", "3", BFString::WithCString("study"));
    // A null file name is stored so that the getters and printers give a placeholder, and %%
    // becomes one percent sign.
    qor_result_t* outer = qor_result_create(nullptr, 30, -7, middle, "open failed: %d%%", 42);
    qor_result_print_stack(stdout, outer);
    std::printf("%s", qor_result_stack_string(outer));
    std::printf("[%s] [%s] [%s] [%s]\n", qor_result_filename(outer), qor_result_module(outer),
                qor_result_module(middle), qor_result_title(middle) ? "title" : "no title");
    qor_result_log(outer);
    qor_result_log(first);  // no log function: nothing
    // Frees middle and first too, through the cause links; neither may be freed again.
    qor_result_free(outer);
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;  // the leak checker fails the child on a lost record
  // One line per record: file, line, a tab, the code, a tab, the text. The same block is expected
  // twice, first from the stream printer and then from the string, which is followed at once by
  // the bracketed names.
  std::string lines =
      "<unknown file>:30\t-7\topen failed: 42%\nseries.cpp:20\t-6\tseries 3 of study\ndisk.cpp:10\t-5\tread %d\n";
  EXPECT_EQ(result.out.substr(0, lines.size()), lines);
  EXPECT_NE(result.out.find("Created on "), std::string::npos);
  EXPECT_NE(result.out.find("\n" + lines + "[<unknown file>] [UnknownModule] [<unknown module>] [no title]\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("402|ERROR AT [<unknown file>,30] ON "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("IN 'UnknownModule' INFORM 'log' TITLE 'Generic Error': open failed: 42%\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("read %d\n402|"), std::string::npos) << result.out;
}

TEST(ResultTest, TraceInPlaceWritesAtOnce) {
  auto result = RunInChild([] {
    tr_init_with_call_back(&PrintLine);
    // Made while trace in place is off, so nothing may appear before the dashes.
    qor_result_t* quiet = qor_result_error("a.cpp", 1, tr_INFORM_PROGRAMMER, "X", "M", 1, nullptr, "quiet");
    std::printf("--\n");
    // Enabling returns 0 on success, and the getter must then report it as on.
    if (qor_result_enable_trace_in_place(1) != 0 || !qor_result_get_trace_in_place()) return 1;
    // Takes quiet as its cause and thereby its ownership; only loud's own text is written, not
    // that of the cause.
    qor_result_t* loud = qor_result_error("a.cpp", 2, tr_INFORM_PROGRAMMER, "X", "M", 2, quiet, "loud %s", "now");
    qor_result_t* trace = qor_result_trace("a.cpp", 3, tr_APP, 3, nullptr, "traced");
    // The plain constructor stays silent even with trace in place on, unlike the error and trace
    // calls above.
    qor_result_t* made = qor_result_new("a.cpp", 4, nullptr, 0, 0, nullptr, nullptr, 4, nullptr, "not written");
    qor_result_free(loud);
    qor_result_free(trace);
    qor_result_free(made);
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  // A search backwards from position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(result.out.rfind("--\n402|ERROR AT [a.cpp,2] ON ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(" IN 'M' INFORM 'programmer' TITLE 'X': loud now\n400|[a.cpp,3 "), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("quiet"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("not written"), std::string::npos) << result.out;
}

TEST(ResultTest, NullRecordsAndNullStream) {
  EXPECT_EQ(qor_result_filename(nullptr), nullptr);
  // One sum covers four getters, which are to give 0 for a null record.
  EXPECT_EQ(
      qor_result_line(nullptr) + qor_result_level(nullptr) + qor_result_inform(nullptr) + qor_result_code(nullptr), 0);
  EXPECT_EQ(qor_result_time(nullptr), 0);
  EXPECT_EQ(qor_result_timep(nullptr), nullptr);
  EXPECT_EQ(qor_result_title(nullptr), nullptr);
  EXPECT_EQ(qor_result_module(nullptr), nullptr);
  EXPECT_EQ(qor_result_cause(nullptr), nullptr);
  EXPECT_EQ(qor_result_desc(nullptr), nullptr);
  EXPECT_EQ(qor_result_stack_string(nullptr), nullptr);
  qor_result_log(nullptr);
  qor_result_free(nullptr);
  auto result = RunInChild([] {
    dup2(1, 2);  // standard error into the captured output
    qor_result_t* r = qor_result_new("a.cpp", 1, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, "x");
    qor_result_print_stack(nullptr, r);
    qor_result_print_stack(stdout, nullptr);
    qor_result_free(r);
    return 0;
  });
  EXPECT_EQ(result.out.rfind("Invalid file pointer passed in File: qorresult.cpp Line: ", 0), 0u) << result.out;
  // The only line feed is the last character, so there is one line of output: the null stream is
  // reported once and the null record prints nothing.
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
}

}  // namespace
