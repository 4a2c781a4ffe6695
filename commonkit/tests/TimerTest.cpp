// The quick timer over an injected tick, and the timing log's columns.
#include <gtest/gtest.h>

#include <string>

#include "ChildRun.h"
#include "QorTimerInternal.h"
#include "foundation/BFFileManager.h"
#include "qorqtimer.h"

namespace {

// Replaces the clock with this variable, so a test moves time by assigning to it and the measured
// values are exact. The fixture installs the source before each test and takes it away afterwards.
// One test follows a timer through start and stop, and the other writes a log to a scratch folder
// and compares the whole file, byte for byte.
unsigned int ourTick = 0;
unsigned int Tick() { return ourTick; }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { basalt::SetTickSource(&Tick); }
  // Closes the log and drops the injected tick even after a failed assertion, so neither reaches
  // the next test.
  void TearDown() override {
    qorqtimer_log_set_filename(nullptr, nullptr, 0);
    basalt::SetTickSource(nullptr);
  }
};

TEST_F(TimerTest, ElapsedTimeAndRate) {
  qorqtimer_t timer;
  ourTick = 1000;
  // The 1 starts the timer at once, at tick 1000.
  ASSERT_EQ(qorqtimer_init(&timer, 1), 0);
  ourTick = 1900;
  EXPECT_EQ(qorqtimer_elapsed_milliseconds(&timer), 900u);  // running: up to now
  ourTick = 2500;
  qorqtimer_stop(&timer);
  ourTick = 9000;
  qorqtimer_start(&timer);  // neither restarts nor moves the stop
  qorqtimer_stop(&timer);
  // The later start and stop at 9000 must not count: 2500 - 1000 = 1500.
  EXPECT_EQ(qorqtimer_elapsed_milliseconds(&timer), 1500u);
  // Whole seconds are cut, not rounded: 1500 ms give 1.
  EXPECT_EQ(qorqtimer_elapsed_full_seconds(&timer), 1u);
  EXPECT_FLOAT_EQ(qorqtimer_elapsed_seconds(&timer), 1.5f);
  float elapsed = 0, rate = 0;
  qorqtimer_elapsed_and_rate(&timer, 3000, &elapsed, &rate);
  EXPECT_FLOAT_EQ(elapsed, 1.5f);
  // 3000 units in 1.5 seconds are 2000 per second.
  EXPECT_FLOAT_EQ(rate, 2000);
  EXPECT_FLOAT_EQ(qorqtimer_rate(&timer, 3000), 2000);

  // The tick counter wraps once between start and stop.
  qorqtimer_t wrapped = {4294967000u, 200};
  // Unsigned subtraction survives the wrap: 296 ticks up to 2^32 and 200 after it make 496.
  EXPECT_EQ(qorqtimer_elapsed_milliseconds(&wrapped), 496u);

  qorqtimer_t idle;
  // Never started, so the elapsed time is 0, and the rate is given as 0 rather than divided by it.
  qorqtimer_init(&idle, 0);
  EXPECT_EQ(qorqtimer_elapsed_milliseconds(&idle), 0u);
  EXPECT_FLOAT_EQ(qorqtimer_rate(&idle, 3000), 0);
  EXPECT_EQ(qorqtimer_elapsed_milliseconds(nullptr), 0u);
  EXPECT_EQ(qorqtimer_init(nullptr, 1), -1);
}

TEST_F(TimerTest, TimingLogColumns) {
  basalt_test::TempDir temp;
  const std::string& dir = temp.path;
  std::string path = dir + "/timing.log";
  ASSERT_EQ(qorqtimer_log_set_filename(path.c_str(), "KB", 0), 0);
  // Start and stop are set directly, 1.5 seconds apart, so no tick is read.
  qorqtimer_t timer = {1000, 2500};
  qorqtimer_log_elapsed_and_rate(__FILE__, __LINE__, &timer, 3000, "KB", "copy %s", "series");
  // The unit differs from the log's KB, so it is printed beside the size and the rate. The
  // description is cut to its 29-character column.
  qorqtimer_log_elapsed_and_rate(__FILE__, __LINE__, &timer, 3, "MB", "a description longer than twenty-nine");
  // Only a time was measured, so the size and rate columns stay empty.
  qorqtimer_log_elapsed_seconds(__FILE__, __LINE__, &timer, "wait");
  qorqtimer_log("free text %d", 7);
  EXPECT_EQ(qorqtimer_log_flush(), 0);
  // An empty name closes the log; later measurements go to the trace only.
  EXPECT_EQ(qorqtimer_log_set_filename("", "KB", 0), 0);
  qorqtimer_log_elapsed_seconds(__FILE__, __LINE__, &timer, "not logged");
  // A file that cannot be opened is reported with -1.
  EXPECT_EQ(qorqtimer_log_set_filename((dir + "/no/such/folder.log").c_str(), "KB", 0), -1);

  // The columns have fixed widths, so the blanks in these lines matter.
  std::string expected = std::string(90, '-') + "\n" +
                         "# DESCRIPTION,                       SIZE (KB),          TIME (sec),      RATE (KB/sec)\n"
                         "  copy series,                    3000.000,                    1.50,    2000.00\n"
                         "  a description longer than twe,     3.000 MB,                 1.50,       2.00 MB/sec\n"
                         "  wait,                                   ,                    1.50,\n"
                         "free text 7\n";
  EXPECT_EQ(basalt_test::ReadFile(path), expected);
  BFFileManager::DefaultManager()->removeFileAtPath(dir, nullptr);
}

}  // namespace
