// DICOM UIDs from injected unique texts, and partition sizes over an injected
// file system.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QorUidInternal.h"
#include "foundation/BFString.h"
#include "qortrace.h"
#include "qoruid.h"

namespace {

// DICOM's rule: at most 64 characters, digits and points, components not
// empty and without a leading zero unless the component is "0".
bool IsDicomUid(const std::string& uid) {
  if (uid.empty() || uid.size() > 64) return false;
  size_t start = 0;
  for (;;) {
    size_t end = uid.find('.', start);
    std::string part = uid.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    if (end == std::string::npos) return true;
    // After a trailing point start equals the size; substr accepts that and yields an empty part,
    // so "1.2." is refused on the next pass.
    start = end + 1;
  }
}

class UidTest : public ::testing::Test {
 protected:
  // Base, counter and injected text live for the whole process, so every test hands them back:
  // null drops the text and the base and sets the counter to 0.
  void TearDown() override { basalt::SetUidUniqueString(nullptr); }
};

TEST_F(UidTest, CounterAndKindFollowTheBase) {
  // The base ends in 0 + 100 + 260000 = 260100 with no point after it. The digits of count * 10 +
  // kind join straight on: 0, then 11 for count 1 as a series, then 22 for count 2 as an image.
  basalt::SetUidUniqueString("ab-");  // a 0, b 1 x 100, hyphen 26 x 10000
  EXPECT_STREQ(ut_generate_dicom_study_uid(), "1.2.840.482915.2601000");
  EXPECT_STREQ(ut_generate_dicom_series_uid(), "1.2.840.482915.26010011");
  EXPECT_STREQ(ut_generate_dicom_image_uid(), "1.2.840.482915.26010022");
  // These seven calls use up counts 3 to 9, so the next study UID has count 10 and ends in 100.
  for (int i = 3; i < 10; ++i) ut_generate_dicom_image_uid();
  EXPECT_STREQ(ut_generate_dicom_study_uid(), "1.2.840.482915.260100100");
  BFAutoreleasePool pool;
  BFString* uid = ut_dicom_uid_nsstr(ut_UID_SERIES);
  ASSERT_NE(uid, nullptr);
  EXPECT_EQ(uid->text(), "1.2.840.482915.260100111");
}

TEST_F(UidTest, EveryUniqueTextGivesValidUids) {
  // The base leaves out the counter digits. "007.5x1" gives 7 and 5 from the digit run, 23 for x,
  // then 1; "!!!" holds nothing usable, which leaves the root alone.
  struct Case {
    const char* unique;
    const char* base;  // null: only checked for validity
  } cases[] = {
      {"007.5x1", "1.2.840.482915.7.5.23.1"},
      {"5.007", "1.2.840.482915.5.7"},  // zeros after a point
      {"1..2", "1.2.840.482915.1.2"},
      {"a", "1.2.840.482915.0.1"},  // a letter run giving 0: a lone zero gets a further component
      {"12.000", "1.2.840.482915.12.0.1"},
      {"123.", "1.2.840.482915.123"},  // a trailing point
      {".77", "1.2.840.482915.77"},
      {"!!!", "1.2.840.482915."},
      {"HOST-42_0005-1f2e.000-zzzz", nullptr},
      {"9999999999999999999999999999999999999999999999999999999999", nullptr},  // one to cut
      {"1234567890.0000000000.0000000000.0000000000.0001.2.3", nullptr},        // components of zeros alone
      {nullptr, nullptr},                                                       // the process's own
  };
  for (const Case& c : cases) {
    // Setting the text also restarts the counter, so the first UID of each case ends in a plain 0,
    // which the base check below relies on.
    basalt::SetUidUniqueString(c.unique);
    std::set<std::string> seen;
    for (int i = 0; i < 120; ++i) {
      // Each call overwrites one shared buffer, so the text is copied before the next UID is asked
      // for.
      std::string uid = i % 3 == 0   ? ut_generate_dicom_study_uid()
                        : i % 3 == 1 ? ut_generate_dicom_series_uid()
                                     : ut_generate_dicom_image_uid();
      ASSERT_TRUE(IsDicomUid(uid)) << (c.unique ? c.unique : "(process)") << " -> " << uid;
      EXPECT_TRUE(seen.insert(uid).second) << uid;
      if (i == 0 && c.base) { EXPECT_EQ(uid, std::string(c.base) + "0") << c.unique; }
    }
  }
}

constexpr unsigned long kTerabyte = 1024UL * 1024 * 1024 * 1024;

int ThreeTerabytes(const char* path, struct statvfs* info) {
  if (std::string(path) == "/no/such/disk") return errno = ENOENT, -1;
  info->f_frsize = 4096;
  // In kilobytes this is 3 * 2^30 = 3221225472, beyond the largest int, while the free terabyte is
  // 2^30 = 1073741824 and fits.
  info->f_blocks = 3 * kTerabyte / 4096;
  info->f_bfree = kTerabyte / 4096;
  return 0;
}

std::vector<std::string> ourErrors;
void RecordError(int, const char* title, const char*, const char* message) {
  ourErrors.push_back(std::string(title ? title : "") + ": " + message);
}

// Eight threads ask for their first UIDs at once, while the base is still to
// be made: one base serves them all and no UID repeats.
TEST_F(UidTest, ThreadsStartingAtOnceShareOneBase) {
  const int traces = tr_current_trace_level(), warnings = tr_current_warning_level();
  tr_ignore_traces_below_level_quietly(tr_NONE);  // the trace is for one thread
  tr_ignore_warnings_below_level_quietly(tr_NONE);
  for (int round = 0; round < 20; ++round) {
    // This replaces the base and its once_flag without a lock, so it must run while no thread
    // makes UIDs: after the joins of the previous round.
    basalt::SetUidUniqueString(("7.round" + std::to_string(round)).c_str());
    constexpr int kThreads = 8, kEach = 50;
    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        BFAutoreleasePool pool;
        // Each thread counts itself in and spins until all eight have, so that the first requests
        // meet while the base is unmade.
        for (--waiting; waiting.load() > 0;) std::this_thread::yield();
        // ut_generate_dicom_image_uid() would not do here, as it writes to one buffer shared by
        // all threads; this call builds its own string.
        for (int i = 0; i < kEach; ++i) made[t].push_back(ut_dicom_uid_nsstr(ut_UID_IMAGE)->text());
      });
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> all, bases;
    for (const auto& list : made)
      for (const std::string& uid : list) {
        all.insert(uid);
        EXPECT_TRUE(IsDicomUid(uid)) << uid;
        // Cutting at the last point drops the counter digits together with the base component they
        // are joined to: base 7.313201417.12 of round 12 is compared up to 7.313201417.
        bases.insert(uid.substr(0, uid.rfind('.')));
      }
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(bases.size(), 1u);
  }
  tr_ignore_traces_below_level_quietly(traces);
  tr_ignore_warnings_below_level_quietly(warnings);
}

TEST(PartitionTest, SizesInKilobytesCappedAtTheLargestInt) {
  basalt::SetStatvfs(&ThreeTerabytes);
  tr_set_error_handler(&RecordError);
  ourErrors.clear();
  int total = 0, free = 0;
  EXPECT_EQ(ut_get_kbytes_on_partition_with_path("/data", &total, &free), 0);
  EXPECT_EQ(total, 2147483647);
  EXPECT_EQ(free, 1073741824);
  EXPECT_EQ(ut_total_kbytes_on_partition_with_path("/data"), 2147483647);
  EXPECT_EQ(ut_free_kbytes_on_partition_with_path("/data"), 1073741824);

  // Both variables still hold the sizes read above, so the zeros show that a failed call
  // overwrites them.
  EXPECT_EQ(ut_get_kbytes_on_partition_with_path("/no/such/disk", &total, &free), -1);
  EXPECT_EQ(total + free, 0);
  EXPECT_EQ(ut_total_kbytes_on_partition_with_path(nullptr), 0);
  EXPECT_EQ(ut_free_kbytes_on_partition_with_path(""), 0);
  EXPECT_EQ(ut_get_kbytes_on_partition_with_path(nullptr, nullptr, nullptr), -1);
  std::vector<std::string> expected = {
      "get_partition_capacity() error: GetDiskFreeSpaceEx() function returned FALSE value.  Could not get "
      "user/total/free space information about partition containing path \"/no/such/disk\".",
      "ut_total_kbytes_on_partition_with_path() parameter error: path parameter is NULL",
      "ut_free_kbytes_on_partition_with_path() parameter error: path parameter is empty",
      "ut_get_kbytes_on_partion_with_path() parameter error: path parameter is NULL"};
  EXPECT_EQ(ourErrors, expected);

  // The replacements are global and must not reach other tests. Only EXPECT checks stand above, so
  // a failed one still gets here.
  basalt::SetStatvfs(nullptr);
  tr_set_error_handler(nullptr);
  EXPECT_GT(ut_total_kbytes_on_partition_with_path("/"), 0);
}

}  // namespace
