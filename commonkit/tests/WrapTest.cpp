// Handles over buffers, dictionaries, calendar times and arrays, with the
// time zone pinned to UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "PinnedZone.h"
#include "foundation/BFObject.h"
#include "qortrace.h"
#include "qorwrap.h"

namespace {

// Drives the C handles for times, dictionaries, arrays and buffers through creation, reading and
// release, and checks what bad arguments give back. The fixture installs RecordError before each
// test, so reported errors collect in ourErrors, which tests clear, count and compare; the handler
// is taken off again before the pool and the pinned zone go. Handles are released by hand, one
// free for each successful create or copy, while the strings read from them are not freed.
std::vector<std::string> ourErrors;
void RecordError(int inform, const char* title, const char*, const char* message) {
  ourErrors.push_back(std::to_string(inform) + " " + (title ? title : "") + ": " + message);
}

class WrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ourErrors.clear();
    tr_set_error_handler(&RecordError);
  }
  void TearDown() override { tr_set_error_handler(nullptr); }
  // Members are destroyed in reverse order, so the pool is emptied while UTC is still pinned.
  basalt_test::PinnedUtc m_utc;
  BFAutoreleasePool m_pool;
};

TEST_F(WrapTest, TimeCreateChecksItsArgumentsInOrder) {
  // The first row has both year and month wrong but expects only the year's message, which shows
  // the order and that checking stops at the first failure.
  struct Case {
    int y, mo, d, h, mi, s;
    const char* message;
  } cases[] = {
      {0, 13, 1, 0, 0, 0, "Invalid year argument (0) in qor_time_create().  Value must be greater than zero"},
      {2005, 13, 1, 0, 0, 0, "Invalid month argument (13) in qor_time_create().  Value must be between 1 and 12"},
      {2005, 1, 32, 0, 0, 0, "Invalid day argument (32) in qor_time_create().  Value must be between 1 and 31"},
      {2005, 1, 1, 24, 0, 0, "Invalid hour argument (24) in qor_time_create().  Value must be between 0 and 23"},
      {2005, 1, 1, 0, -1, 0, "Invalid minute argument (-1) in qor_time_create().  Value must be between 0 and 59"},
      {2005, 1, 1, 0, 0, 60, "Invalid second argument (60) in qor_time_create().  Value must be between 0 and 59"},
  };
  for (const Case& c : cases) {
    ourErrors.clear();
    EXPECT_EQ(qor_time_create(c.y, c.mo, c.d, c.h, c.mi, c.s), nullptr);
    ASSERT_EQ(ourErrors.size(), 1u);
    EXPECT_EQ(ourErrors[0], std::string("200 Invalid Argument: ") + c.message);
  }
  ourErrors.clear();
  // A day the month lacks passes the checks and is left to the calendar,
  // which here refuses it: no moment and no message of the kit.
  qor_time_t overflow = qor_time_create(2005, 2, 30, 0, 0, 0);
  EXPECT_EQ(overflow, nullptr);
  EXPECT_TRUE(ourErrors.empty());
  qor_time_free(overflow);
}

TEST_F(WrapTest, TimesRoundTripCompareAndShift) {
  qor_time_t t = qor_time_create(2005, 12, 31, 8, 4, 27);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(qor_time_string(t), "31-Dec-2005 08:04:27 UTC");
  qor_time_t back = qor_time_create_from_string(qor_time_string(t));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(qor_time_string(back), "31-Dec-2005 08:04:27 UTC");
  EXPECT_EQ(qor_time_compare(t, back), 0);
  qor_time_t gmt = qor_time_create_from_string("31-Dec-2005 08:04:27 GMT");
  EXPECT_EQ(qor_time_compare(t, gmt), 0);
  EXPECT_EQ(qor_time_create_from_string("31-Dec-2005 08:04:27 XYZ"), nullptr);
  EXPECT_EQ(qor_time_create_from_string("yesterday"), nullptr);
  EXPECT_EQ(qor_time_create_from_string(nullptr), nullptr);

  EXPECT_EQ(qor_time_date(t), 20051231);
  EXPECT_EQ(qor_time_day_of_week(t), 6);  // a Saturday
  // Packs three readings into one number: 8 * 10000 + 4 * 100 + 27 = 80427.
  EXPECT_EQ(qor_time_hour(t) * 10000 + qor_time_minutes(t) * 100 + qor_time_seconds(t), 80427);
  EXPECT_STREQ(qor_time_string_format(t, "%Y/%m/%d"), "2005/12/31");

  // 31 December plus one month is 31 January 2006, one day more is 1 February, and two hours turn
  // 08 into 10.
  qor_time_t later = qor_time_create_from_reference(t, 0, 1, 1, 2, 0, 0);
  EXPECT_STREQ(qor_time_string(later), "01-Feb-2006 10:04:27 UTC");
  int parts[6] = {};
  qor_time_diff(later, t, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5]);
  EXPECT_EQ(parts[1] * 100 + parts[2] * 10 + parts[3], 112);  // 1 month, 1 day, 2 hours

  // A null time equals another null and sorts before a real one.
  qor_time_t nothing = nullptr;
  EXPECT_EQ(qor_time_compare(nothing, nothing), 0);
  EXPECT_EQ(qor_time_compare(nullptr, t), -1);
  EXPECT_EQ(qor_time_compare(t, nullptr), 1);
  EXPECT_EQ(qor_time_compare(t, later), -1);
  EXPECT_EQ(qor_time_reverse_compare(t, later), 1);
  EXPECT_EQ(qor_time_date(nullptr), 0);
  EXPECT_EQ(qor_time_create_from_reference(nullptr, 1, 0, 0, 0, 0, 0), nullptr);

  qor_time_t midnight = qor_time_create_from_date(20040229);
  EXPECT_STREQ(qor_time_string(midnight), "29-Feb-2004 00:00:00 UTC");
  qor_time_t copy = qor_time_copy(midnight);
  EXPECT_EQ(copy, midnight);
  // midnight and copy are the same handle, freed twice on purpose: the copy added a reference that
  // needs its own free.
  for (qor_time_t h : {t, back, gmt, later, midnight, copy}) qor_time_free(h);
}

TEST_F(WrapTest, DictionariesSetAddAndCount) {
  qor_dict_t d = qor_mutable_dict_create_with_capacity(4);
  qor_mutable_dict_add_str_value_for_str_key(d, "Modality", "CT");
  // Adding under a key already present keeps the earlier value beside the new one, and the key
  // still counts once, so the six calls here leave four keys.
  qor_mutable_dict_add_str_value_for_str_key(d, "Modality", "MR");
  qor_mutable_dict_set_int_value_for_str_key(d, "Frames", 42);
  qor_mutable_dict_set_str_value_for_str_key(d, "Name", "DOE^JOHN");
  qor_mutable_dict_add_int_value_for_str_key(d, "Name", 7);  // a single value becomes the list's first
  qor_mutable_dict_set_date_value_for_str_key(d, "Born", 1960, 5, 17);
  EXPECT_EQ(qor_dict_count(d), 4u);
  EXPECT_EQ(qor_dict_uint_value_for_str_key(d, "Frames"), 42u);
  EXPECT_STREQ(qor_dict_str_value_for_str_key(d, "Frames"), "42");
  EXPECT_EQ(qor_dict_str_value_for_str_key(d, "Missing"), nullptr);
  EXPECT_EQ(qor_dict_uint_value_for_str_key(d, "Missing"), 0u);
  // The list comes back as one text; only the presence of both values is checked, not the layout.
  std::string modality = qor_dict_str_value_for_str_key(d, "Modality");
  EXPECT_NE(modality.find("CT"), std::string::npos);
  EXPECT_NE(modality.find("MR"), std::string::npos);
  EXPECT_NE(std::string(qor_dict_str_value_for_str_key(d, "Born")).find("1960-05-17 02:00:00"), std::string::npos);

  qor_array_t keys = qor_dict_all_keys(d);
  // Keys come in the order they were first stored, and the values below in the same order, so
  // index 1 there is Frames.
  EXPECT_STREQ(qor_array_str_at_index(keys, 0), "Modality");
  EXPECT_STREQ(qor_array_str_at_index(keys, 3), "Born");
  qor_array_t values = qor_dict_all_values(d);
  EXPECT_EQ(qor_array_int_at_index(values, 1), 42);
  qor_mutable_dict_remove_value_for_str_key(d, "Frames");
  EXPECT_EQ(qor_dict_count(d), 3u);
  EXPECT_NE(std::string(qor_dict_description(d)).find("DOE^JOHN"), std::string::npos);
  qor_array_free(keys);
  qor_array_free(values);
  qor_dict_free(d);
}

TEST_F(WrapTest, ArrayBoundsAndNullFree) {
  qor_dict_t d = qor_mutable_dict_create();
  qor_mutable_dict_set_int_value_for_str_key(d, "a", 1);
  qor_array_t keys = qor_dict_all_keys(d);
  EXPECT_NE(qor_array_object_at_index(keys, 0), nullptr);
  EXPECT_EQ(qor_array_object_at_index(keys, 1), nullptr);
  EXPECT_EQ(qor_array_str_at_index(nullptr, 0), nullptr);
  EXPECT_EQ(qor_array_int_at_index(keys, 5), 0);
  // One error for each bad call: index 1 of a one-key list, the null list, and index 5. The valid
  // read at index 0 adds none.
  ASSERT_EQ(ourErrors.size(), 3u);
  EXPECT_EQ(ourErrors[0],
            "201 Invalid Parameter: Invalid parameter to qor_array_object_at_index().  NULL list or invalid index!");
  qor_array_free(keys);
  qor_array_free(nullptr);  // a warning, nothing freed
  qor_dict_free(d);
}

TEST_F(WrapTest, BuffersCopiedTakenOverAndRead) {
  char text[] = "pixels";
  qor_data_t copied = qor_data_create(text, 6, 1);
  // Changing the source afterwards proves that a last argument of 1 made a copy.
  text[0] = 'P';
  EXPECT_EQ(std::memcmp(qor_data_bytes(copied), "pixels", 6), 0);
  // With a last argument of 0 the buffer takes the block over, so it comes from malloc and the
  // test must not free it itself.
  void* block = std::malloc(4);
  std::memcpy(block, "abcd", 4);
  qor_data_t taken = qor_data_create(block, 4, 0);  // freed with the buffer
  EXPECT_EQ(qor_data_bytes(taken), block);
  qor_data_t again = qor_data_copy(taken);
  qor_data_free(taken);
  EXPECT_EQ(qor_data_byte_count(again), 4u);  // still held by the second reference
  qor_data_free(again);

  basalt_test::TempDir temp;
  const std::string& dir = temp.path;
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  basalt_test::WriteFile(dir + "/f.bin", std::string("\0\1\2", 3));
  qor_data_t file = qor_data_create_from_file((dir + "/f.bin").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(qor_data_byte_count(file), 3u);
  qor_data_t wrapped = qor_data_create_from_object(qor_data_object(file));
  // Wrapping the object behind a handle gives the same handle with a further reference, hence the
  // two frees.
  EXPECT_EQ(wrapped, file);
  qor_data_free(wrapped);
  qor_data_free(file);
  qor_data_free(copied);
  EXPECT_EQ(qor_data_create_from_file((dir + "/missing").c_str()), nullptr);
  EXPECT_EQ(qor_data_create_from_file(""), nullptr);
  // The file goes first, since rmdir removes only an empty directory.
  std::remove((dir + "/f.bin").c_str());
  rmdir(dir.c_str());
}

}  // namespace
