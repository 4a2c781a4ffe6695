// Typed values, explicit tables with their merge save, the searches by value
// and the token tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "foundation/BFObject.h"
#include "qorcf.h"

namespace {

using basalt_test::ErrorLog;
using basalt_test::ScratchTree;

// Each test runs with the configuration open for one user on a scratch tree. Members are built
// before SetUp and destroyed after TearDown, so the tree and the pool are there for as long as the
// configuration is open.
class ConfigValueTest : public ::testing::Test {
 protected:
  // A failure here is fatal: googletest then skips the test body but still runs TearDown. The name
  // becomes the suffix of the user's file, user/app.user.bob.
  void SetUp() override { ASSERT_EQ(0, cf_init("bob")); }
  void TearDown() override {
    // The table is freed before cf_term closes the configuration. In tests that never fill m_table
    // this passes the address of a null table.
    cf_free_table(&m_table);
    cf_term();
  }

  BFAutoreleasePool m_pool;
  ErrorLog m_errors;
  ScratchTree m_tree;
  // Null means no table yet. SearchesByValue passes this address straight to cf_set_from_table,
  // whose first call has to make the table.
  cf_table_t m_table = nullptr;
};

TEST_F(ConfigValueTest, TypedReadsCheckTheTextAndTheRange) {
  // A line holds a name, a privilege word and the values. A blank parts values unless they are
  // quoted, so "two" has the values 12 and 13 while "r" has a single one.
  m_tree.file("sys/app.base",
              "big\tUSER\t300\nlow\tUSER\t-32768\nlow1\tUSER\t-32767\nt\tUSER\tTRUE\nn\tUSER\tNo\nm\tUSER\tmaybe\n"
              "e\tUSER\t1e5\nhalf\tUSER\t.5\nneg\tUSER\t-3\nr\tUSER\t\"XYWH 1 2.5 3 4\"\nr2\tUSER\t\"XYWH 7\"\n"
              "two\tUSER\t12 13\n");
  // Each case reads into an output primed with 0x5a bytes.
  struct Case {
    const char* parameter;
    int type;
    int code;
    // Rows that fail on the type expect the filler back: 0x5a for one byte, 0x5a5a for two, and -1
    // as the mark for an unwritten float. A mismatch must therefore not store the default.
    int64_t integer;  // the value as the type stores it (float: times 1000)
  } cases[] = {
      {"big", cf_BYTE, cf_ERR_TYPE_MISMATCH, 0x5a},
      {"big", cf_SHORT, 0, 300},
      {"low", cf_SHORT, cf_ERR_TYPE_MISMATCH, 0x5a5a},
      {"low1", cf_SHORT, 0, -32767},
      {"t", cf_BOOL, 0, 1},
      {"n", cf_BOOL, 0, 0},
      {"m", cf_BOOL, cf_ERR_TYPE_MISMATCH, 0x5a},
      {"e", cf_FLOAT, cf_ERR_TYPE_MISMATCH, -1},
      {"half", cf_FLOAT, 0, 500},
      {"neg", cf_FLOAT, 0, -3000},
      {"neg", cf_INT, 0, -3},
      {"two", cf_LONG, 0, 12},
      {"missing", cf_INT, cf_ERR_NOT_FOUND, 7},   // the default 7.9 cut to 7
      {"missing", cf_BOOL, cf_ERR_NOT_FOUND, 2},  // the default 2.0 as a byte
      {"big", 7, cf_ERR_BAD_TYPE, 0x5a},
  };
  for (const Case& c : cases) {
    // The rows share the same assertion lines, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string(c.parameter) + " as type " + std::to_string(c.type));
    unsigned char out[16];
    std::memset(out, 0x5a, sizeof out);
    // The fractions and the 2.0 are chosen to show the conversion: 7.9 must be cut rather than
    // rounded, and 2.0 must arrive as 2 rather than be reduced to 1.
    const float fallback = c.type == cf_BOOL ? 2.0f : 7.9f;
    EXPECT_EQ(c.code, cf_get_simple(cf_ALL, "app", c.parameter, nullptr, out, c.type, fallback));
    int64_t got = 0;
    // The bytes are copied out with memcpy because a char array need not be aligned for the wider
    // types and must not be read through a pointer to them.
    switch (c.type) {
      case cf_BYTE:
      case cf_BOOL: got = out[0]; break;
      case cf_SHORT: {
        int16_t v;
        std::memcpy(&v, out, 2);
        got = v;
        break;
      }
      case cf_FLOAT: {
        float v;
        std::memcpy(&v, out, 4);
        // The filler read as a float is about 1.5e16. Times 1000 that passes the int64_t range and
        // the cast would be undefined, so an unwritten output is recognised by its bytes first.
        got = out[0] == 0x5a && out[1] == 0x5a ? -1 : static_cast<int64_t>(v * 1000);
        break;
      }
      default: {
        int32_t v;
        std::memcpy(&v, out, 4);
        // A refused type has no width of its own, so one filler byte is compared; the cf_INT and
        // cf_LONG rows compare four bytes.
        got = c.code == cf_ERR_BAD_TYPE ? out[0] : v;
      }
    }
    EXPECT_EQ(c.integer, got);
    if (c.type == cf_BYTE || c.type == cf_BOOL) {
      EXPECT_EQ(0x5a, out[1]);  // one byte written, no more
    }
  }
  cf_rect_t rect;
  ASSERT_EQ(0, cf_get_simple(cf_ALL, "app", "r", nullptr, &rect, cf_NSRECT, 0));
  EXPECT_FLOAT_EQ(1, rect.x);
  EXPECT_FLOAT_EQ(2.5f, rect.y);
  EXPECT_FLOAT_EQ(3, rect.width);
  EXPECT_FLOAT_EQ(4, rect.height);
  // The rectangle is not cleared after the read above, so y going from 2.5 to 0 shows that numbers
  // lacking in the text are stored as 0 and not left alone.
  ASSERT_EQ(0, cf_get_simple(cf_ALL, "app", "r2", nullptr, &rect, cf_NSRECT, 0));
  EXPECT_FLOAT_EQ(7, rect.x);
  EXPECT_FLOAT_EQ(0, rect.y);
  EXPECT_FLOAT_EQ(0, rect.height);

  char text[16];
  // The values are joined with line feeds. The length does not count the terminator: 15 fits the
  // 16 bytes, and 3 below gives "12\n" plus the closing zero.
  EXPECT_EQ(0, cf_get_string(cf_ALL, "app", "two", nullptr, text, 15, nullptr));
  EXPECT_STREQ("12\n13", text);
  EXPECT_EQ(0, cf_get_string(cf_ALL, "app", "two", nullptr, text, 3, nullptr));
  EXPECT_STREQ("12\n", text);
  // The default is cut to the same length as a stored value, and a null default leaves an empty
  // string.
  EXPECT_EQ(cf_ERR_NOT_FOUND, cf_get_string(cf_ALL, "app", "missing", nullptr, text, 3, "fallback"));
  EXPECT_STREQ("fal", text);
  EXPECT_EQ(cf_ERR_NOT_FOUND, cf_get_string(cf_ALL, "app", "missing", nullptr, text, 3, nullptr));
  EXPECT_STREQ("", text);
  EXPECT_EQ(-1, cf_get_string(cf_ALL, "nothing", "missing", nullptr, text, 3, "untouched"));
}

TEST_F(ConfigValueTest, TypedWritesUseTheValueTexts) {
  const unsigned char yes = 1;
  const cf_rect_t rect{1, 2, 3, 4};
  const int32_t number = -42;
  const float real = 0.25f;
  ASSERT_EQ(0, cf_set_simple(cf_USER, "app", "flag", cf_USER_PRIV, &yes, cf_BOOL));
  ASSERT_EQ(0, cf_set_simple(cf_USER, "app", "where", cf_USER_PRIV, &rect, cf_NSRECT));
  ASSERT_EQ(0, cf_set_simple(cf_USER, "app", "n", cf_USER_PRIV, &number, cf_LONG));
  ASSERT_EQ(0, cf_set_simple(cf_USER, "app", "f", cf_USER_PRIV, &real, cf_FLOAT));
  ASSERT_EQ(0, cf_set_string(cf_USER, "app", "s", cf_USER_PRIV, "two words"));
  // A new entry is appended after a blank line. Floats get six decimals, and a text with a blank
  // is quoted so that it reads back as one value.
  const std::string written =
      "\nflag\tUSER\tyes\n\nwhere\tUSER\t\"XYWH 1.000000 2.000000 3.000000 4.000000\"\n\nn\tUSER\t-42\n"
      "\nf\tUSER\t0.250000\n\ns\tUSER\t\"two words\"\n";
  EXPECT_EQ(written, m_tree.read("user/app.user.bob"));
  // A rectangle text past 79 characters is not written.
  const cf_rect_t huge{1e30f, 1e30f, 1e30f, 1e30f};
  // 1e30 has 31 digits before the point, so with six decimals each number takes 38 characters and
  // four of them far exceed the limit. The entry already exists, so its old text must survive.
  EXPECT_EQ(cf_ERR_BUFFER_OVERFLOW, cf_set_simple(cf_USER, "app", "where", cf_USER_PRIV, &huge, cf_NSRECT));
  EXPECT_EQ(cf_ERR_BAD_TYPE, cf_set_simple(cf_USER, "app", "x", cf_USER_PRIV, &yes, 9));
  EXPECT_EQ(written, m_tree.read("user/app.user.bob"));

  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  cf_rect_t back;
  ASSERT_EQ(0, cf_get_simple(cf_ALL, "app", "where", nullptr, &back, cf_NSRECT, 0));
  // Height is the last of the four numbers, so a text that was read only in part would show here.
  EXPECT_FLOAT_EQ(4, back.height);
}

TEST_F(ConfigValueTest, MergeSaveKeepsWhatTheTableDoesNotKnow) {
  // The file mixes cases the save must tell apart: carriage returns, an entry continued over two
  // lines, one that is never edited, and one the table cannot take in.
  m_tree.file("user/app.user.bob",
              "# the user's own notes\r\n\r\nknown\tUSER\told \\\r\n\tvalues\r\nstranger\tUSER\tkeep me\r\n"
              "bad\tBOSS\t1\r\n");
  m_tree.file("sys/app.base", "base\tSYSTEM\t1\n");
  ASSERT_EQ(0, cf_read_entire_file(cf_ALL, "app", &m_table));
  ASSERT_NE(nullptr, m_table);
  const char* one[] = {"new value"};
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "known", cf_USER_PRIV, 1, one));
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "Added", cf_ADMIN_PRIV, 1, one));
  // The user privilege asked for here is not kept: an entry in the system domain gets the system
  // privilege, as the read below checks.
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_SYS, "sysonly", cf_USER_PRIV, 1, one));
  int privilege = -1, count = 0;
  char* values[cf_MAX_VALUES];
  ASSERT_EQ(0, cf_get_from_table(m_table, cf_SYS, "sysonly", &privilege, &count, values));
  EXPECT_EQ(cf_SYS_PRIV, privilege);
  // This releases the strings that the read put into the array; the array itself is on the stack.
  cf_free(values, count);
  // The comment, the blank line and the entry with a bad privilege word (unknown to the table) stay;
  // carriage returns go.
  ASSERT_EQ(0, cf_save_entire_table(m_table, cf_ALL, "app"));
  // A changed entry stays in its place, keeps the file's spelling of its name and shrinks to one
  // line. A new one goes to the end with its name in capitals.
  EXPECT_EQ(
      "# the user's own notes\n\nknown\tUSER\t\"new value\"\nstranger\tUSER\tkeep me\nbad\tBOSS\t1\n"
      "ADDED\tADMIN\t\"new value\"\n",
      m_tree.read("user/app.user.bob"));
  EXPECT_EQ("base\tSYSTEM\t1\nSYSONLY\tSYSTEM\t\"new value\"\n", m_tree.read("sys/app.base"));
  EXPECT_EQ("", m_tree.read("site/app.site"));  // made, with nothing to write

  // An entry too long to write keeps its old text and the save says so.
  const std::string huge(9000, 'h');
  const char* big[] = {huge.c_str()};
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "known", cf_USER_PRIV, 1, big));
  // The table already holds the long value here while the file still has "new value", so the two
  // differ when the save is tried.
  const std::string before = m_tree.read("user/app.user.bob");
  EXPECT_EQ(cf_ERR_BUFFER_OVERFLOW, cf_save_domain_with_table(m_table, cf_USER, "app"));
  EXPECT_EQ(before, m_tree.read("user/app.user.bob"));

  EXPECT_EQ(cf_ERR_BAD_DOMAIN, cf_save_entire_table(m_table, 3, "app"));
  // cf_ALL serves for reading and for saving a whole table, but a single entry needs one definite
  // domain.
  EXPECT_EQ(cf_ERR_BAD_DOMAIN, cf_set_from_table(&m_table, cf_ALL, "x", 0, 1, one));
  EXPECT_EQ(cf_ERR_BAD_NVALUES, cf_set_from_table(&m_table, cf_USER, "x", 0, 0, one));
  EXPECT_EQ(cf_ERR_BAD_PRIV, cf_set_from_table(&m_table, cf_USER, "x", 9, 1, one));
  // This non-null pointer is never followed. It shows that a failed read sets the output to null
  // instead of leaving it.
  cf_table_t none = reinterpret_cast<cf_table_t>(1);
  EXPECT_EQ(-1, cf_read_entire_file(cf_USER, "nothing", &none));
  EXPECT_EQ(nullptr, none);
}

TEST_F(ConfigValueTest, SearchesByValue) {
  const char* ctmr[] = {"CT:MR"};
  const char* none[] = {"none"};
  const char* us[] = {"US"};
  const char* two[] = {"CT", "ct"};
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "first", 0, 1, ctmr));
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "second", 0, 1, none));
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "third", 0, 1, us));
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "fourth", 0, 2, two));
  char** list = nullptr;
  int count = 0;
  ASSERT_EQ(0, cf_get_string_list_for_string_value_from_table(m_table, "ct", &list, &count));
  // The keys are copied because the caller owns the list: each string and then the array must be
  // freed. An entry is listed once for each matching value, so FOURTH with CT and ct comes twice.
  std::vector<std::string> keys(list, list + count);
  EXPECT_EQ((std::vector<std::string>{"USER.FIRST", "USER.THIRD", "USER.FOURTH", "USER.FOURTH"}), keys);
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
  EXPECT_EQ(-1, cf_get_string_list_for_string_value_from_table(m_table, "", &list, &count));

  // Priming with 9 shows that both 0 and 1 are really stored.
  unsigned char found = 9;
  char name[8];
  // The search ignores case and gives the name without the domain prefix that the list above
  // carries. The length 7 leaves the eighth byte for the terminator.
  ASSERT_EQ(0, cf_find_string_value_in_table(m_table, "us", &found, name, 7));
  EXPECT_EQ(1, found);
  EXPECT_STREQ("THIRD", name);
  ASSERT_EQ(0, cf_find_string_value_in_table(m_table, "none", &found, name, 7));
  EXPECT_EQ(0, found);  // an effective value of NONE alone does not count
  ASSERT_EQ(0, cf_find_string_value_in_table(m_table, "PET", &found, name, 7));
  EXPECT_EQ(0, found);
  // The user's entry hides the site's: the effective values decide.
  const char* site[] = {"PET"};
  const char* user[] = {"NM"};
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_SITE, "shadowed", 0, 1, site));
  ASSERT_EQ(0, cf_set_from_table(&m_table, cf_USER, "shadowed", 0, 1, user));
  ASSERT_EQ(0, cf_find_string_value_in_table(m_table, "pet", &found, name, 7));
  EXPECT_EQ(0, found);
  EXPECT_EQ(-1, cf_find_string_value_in_table(m_table, "pet", nullptr, name, 7));
}

TEST_F(ConfigValueTest, TokenTests) {
  // The text is a writable array since tk_get works through a char** cursor. A quote counts only
  // at the start of a token, so tail"q keeps its own, and an unclosed one runs to the end.
  char text[] = "  name\t\"two words\" tail\"q \"open";
  char* cursor = text;
  std::vector<std::string> tokens;
  while (char* t = tk_get(&cursor)) tokens.emplace_back(t);
  EXPECT_EQ((std::vector<std::string>{"name", "two words", "tail\"q", "open"}), tokens);
  EXPECT_EQ(nullptr, tk_get(nullptr));

  // A sign may only be a leading minus, and a float needs no digit on one side of its point.
  // Exponents are refused, which is why the value 1e5 fails as a float in the typed reads.
  struct Case {
    const char* text;
    bool isInt, isFloat;
  } cases[] = {{"12", true, true},   {"-12", true, true}, {"-", false, false},     {"1.5", false, true},
               {".5", false, true},  {"1.", false, true}, {"1.2.3", false, false}, {"1e5", false, false},
               {"+1", false, false}, {"", false, false},  {"--1", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.isInt, tk_is_int(c.text) != 0) << c.text;
    EXPECT_EQ(c.isFloat, tk_is_float(c.text) != 0) << c.text;
  }
  const char* table[] = {"Alpha", "beta", "", "gamma"};
  EXPECT_EQ(1, tk_find_key("BETA", table, 4));
  EXPECT_EQ(-1, tk_find_key("gamma", table, 4));  // the table ends at the empty entry
  EXPECT_EQ(-1, tk_find_key("alpha", table, 0));
  // The loose search looks for an entry anywhere inside the text, ignoring case: "Alpha" lies
  // within "ALPHABET", giving index 0.
  EXPECT_EQ(0, tk_find_key_loose("the ALPHABET", table, 4));
  EXPECT_EQ(-1, tk_find_key_loose("", table, 4));
}

}  // namespace
