// The configuration store: layered lookups over the three domain files, the
// writers, and writes that fail half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "foundation/BFObject.h"
#include "qorcf.h"
#include "qorfile.h"

namespace {

using basalt_test::ErrorLog;
using basalt_test::ScratchTree;

// One lookup's outcome.
struct Found {
  // The outcome starts with a privilege of -1, a value cf_set refuses, so a privilege that was not
  // filled in cannot pass for a real one.
  int code = 0;
  int privilege = -1;
  std::vector<std::string> values;
};

// Runs one lookup and copies its outcome. By default the search falls through from the given
// domain to the lower ones; with oneDomain it stays in that domain's file, and cf_ALL is then a
// bad domain.
Found Get(int domain, const char* group, const char* parameter, bool oneDomain = false) {
  char* values[cf_MAX_VALUES] = {};
  Found f;
  int count = 0;
  f.code = oneDomain ? cf_get_from_domain(domain, group, parameter, &f.privilege, &count, values)
                     : cf_get(domain, group, parameter, &f.privilege, &count, values);
  // The value pointers count for something on success alone. They are copied into strings first,
  // because cf_free then releases them; after a failure they are neither read nor freed.
  if (f.code == 0) {
    for (int i = 0; i < count; ++i) f.values.emplace_back(values[i]);
    cf_free(values, count);
  }
  return f;
}

// Builds an expected value list. The call's parentheses keep the commas of the list from splitting
// the arguments of the EXPECT macros.
std::vector<std::string> V(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

// Starts the store for user "bob" around each test. The members are constructed before SetUp and
// destroyed after TearDown, so the scratch tree is there for as long as the fixture's store runs.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, cf_init("bob")); }
  void TearDown() override { cf_term(); }

  // Writes to group "app" unless told otherwise. The count comes from the list's size, so count
  // limits are tested through cf_set directly.
  int set(int domain, const char* parameter, std::vector<const char*> values, int privilege = cf_USER_PRIV,
          const char* group = "app") {
    return cf_set(domain, group, parameter, privilege, static_cast<int>(values.size()), values.data());
  }

  BFAutoreleasePool m_pool;
  ErrorLog m_errors;
  ScratchTree m_tree;
};

TEST_F(ConfigStoreTest, LookupsRunFromTheDomainDownToTheSystemFile) {
  const std::string host = ut_gethostname();
  // "empty" has a valid privilege but no values, while the unknown privilege word of "bad" makes
  // the reader report BAD_PRIV and drop the entry, so its lookup ends as not found.
  m_tree.file("sys/app.base", "# system defaults\nx\tUSER\t1\nempty\tUSER\nbad\tBOSS\t1\n");
  m_tree.file("site/app.site", "y\tUSER\t1\n" + host + ".y\tADMIN\t3\nz\tUSER\t1\nsomewhere-else.z\tUSER\t9\n");
  // The blank line inside "cont" does not end its continuation, and the lower-case privilege word
  // is accepted. In "q" the pair of quotes gives an empty value, and the quote left open runs to
  // the end of the line.
  m_tree.file("user/app.user.bob", "x\tUSER\t2\ncont\tuser\ta b \\\n\n\tc\nq\tUSER\t\"a b\" \"\" c \"open end\n");
  struct Case {
    int domain;
    const char* parameter;
    int code;
    std::vector<std::string> values;
  } cases[] = {
      {cf_ALL, "x", 0, V({"2"})},
      {cf_USER, "X", 0, V({"2"})},
      {cf_SITE, "x", 0, V({"1"})},
      {cf_SYS, "x", 0, V({"1"})},
      {cf_ALL, "y", 0, V({"3"})},  // the host's own entry wins
      {cf_ALL, "z", 0, V({"1"})},  // another host's does not
      {cf_USER, "cont", 0, V({"a", "b", "c"})},
      {cf_USER, "q", 0, V({"a b", "", "c", "open end"})},
      {cf_ALL, "empty", cf_ERR_NO_VALUES, {}},
      {cf_ALL, "bad", cf_ERR_NOT_FOUND, {}},
      {cf_ALL, "missing", cf_ERR_NOT_FOUND, {}},
      {3, "x", cf_ERR_BAD_DOMAIN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    const Found f = Get(c.domain, "app", c.parameter);
    EXPECT_EQ(c.code, f.code);
    EXPECT_EQ(c.values, f.values);
  }
  EXPECT_EQ(cf_ADMIN_PRIV, Get(cf_ALL, "app", "y").privilege);
  EXPECT_TRUE(m_errors.Saw("BAD_PRIV"));
  // The layered lookup from cf_SITE found x in the system file; confined to the site file, which
  // has no x, it finds nothing.
  EXPECT_EQ(cf_ERR_NOT_FOUND, Get(cf_SITE, "app", "x", true).code);
  EXPECT_EQ(V({"1"}), Get(cf_SYS, "app", "x", true).values);
  EXPECT_EQ(cf_ERR_BAD_DOMAIN, Get(cf_ALL, "app", "x", true).code);
}

TEST_F(ConfigStoreTest, StartStopAndGroupsWithoutFiles) {
  // A second start is refused and leaves the first user in place.
  EXPECT_EQ(cf_ERR_REINIT, cf_init("alice"));
  EXPECT_STREQ("bob", cf_user_name());
  EXPECT_EQ(m_tree.at("user"), cf_path(cf_USER));

  char* values[cf_MAX_VALUES] = {};
  // The 77s are markers: a lookup that fails for want of a table must leave the caller's privilege
  // and count untouched.
  int privilege = 77, count = 77;
  EXPECT_EQ(-1, cf_get(cf_ALL, "nothing", "x", &privilege, &count, values));
  EXPECT_EQ(77, privilege);
  EXPECT_EQ(77, count);
  EXPECT_TRUE(m_errors.Saw("CF Read Table"));
  // Nothing was cached: a file made later is read by the next lookup.
  m_tree.file("site/nothing.site", "x\tUSER\tlater\n");
  EXPECT_EQ(V({"later"}), Get(cf_ALL, "nothing", "x").values);

  cf_term();
  EXPECT_EQ(cf_ERR_NOT_INIT, cf_get(cf_ALL, "nothing", "x", &privilege, &count, values));
  EXPECT_EQ(cf_ERR_NOT_INIT, set(cf_USER, "x", {"1"}));
  // The second argument becomes the last part of the user file's name, app.user.carol.lab.
  // Starting again here also leaves a running store for TearDown to end.
  ASSERT_EQ(0, cf_init_ex("carol", "lab"));
  m_tree.file("user/app.user.carol.lab", "who\tUSER\tcarol\n");
  EXPECT_EQ(V({"carol"}), Get(cf_USER, "app", "who").values);
}

// The first lookup reads the group into a cached table. A set changes the file but not that table,
// so "old" is still returned until the group is refreshed.
TEST_F(ConfigStoreTest, WritesReachLookupsAfterARefresh) {
  m_tree.file("user/app.user.bob", "x\tUSER\told\n");
  EXPECT_EQ(V({"old"}), Get(cf_ALL, "app", "x").values);
  ASSERT_EQ(0, set(cf_USER, "x", {"new"}));
  EXPECT_EQ(V({"old"}), Get(cf_ALL, "app", "x").values);
  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  EXPECT_EQ(V({"new"}), Get(cf_ALL, "app", "x").values);
  EXPECT_EQ(-1, cf_refresh_config_table_for_group("nothing"));
}

TEST_F(ConfigStoreTest, WrittenFormQuotesWrapsAndKeepsPercentSigns) {
  const std::string longValue(200, 'v');
  ASSERT_EQ(0, set(cf_USER, "spaced", {"a b", "", "plain"}));
  ASSERT_EQ(0, set(cf_USER, "w", {longValue.c_str()}));
  ASSERT_EQ(0, set(cf_USER, "pct", {"100%s %d%%"}));
  // An appended entry starts with a blank line and separates its fields by tabs. Values with a
  // blank and empty values are quoted. The 200-character value does not fit beside its name, so a
  // backslash ends the first line and the value follows on a tab-indented one.
  EXPECT_EQ(
      "\nspaced\tUSER\t\"a b\" \"\" plain\n"
      "\nw\tUSER\t\\\n\t" +
          longValue +
          "\n"
          "\npct\tUSER\t\"100%s %d%%\"\n",
      m_tree.read("user/app.user.bob"));
  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  EXPECT_EQ(V({"a b", "", "plain"}), Get(cf_USER, "app", "spaced").values);
  EXPECT_EQ(std::vector<std::string>{longValue}, Get(cf_USER, "app", "w").values);
  // The percent signs must come back unchanged, which would fail if the value were ever used as a
  // printf format.
  EXPECT_EQ(V({"100%s %d%%"}), Get(cf_USER, "app", "pct").values);

  // Many values wrap near column 79 and read back whole.
  std::vector<std::string> many;
  std::vector<const char*> pointers;
  for (int i = 0; i < 40; ++i) many.push_back("value" + std::to_string(i));
  for (const std::string& v : many) pointers.push_back(v.c_str());
  ASSERT_EQ(0, set(cf_USER, "many", pointers));
  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  EXPECT_EQ(many, Get(cf_USER, "app", "many").values);
  const std::string text = m_tree.read("user/app.user.bob");
  // The added 1 steps over the newline found before the name. The entry was appended last, so the
  // rest of the text belongs to it.
  const std::string entry = text.substr(text.find("\nmany\t") + 1);
  size_t longest = 0;
  // Measures the longest physical line, counting a tab as one character; a last line without a
  // newline ends at the end of the text.
  for (size_t at = 0, next; at < entry.size(); at = next + 1) {
    next = entry.find('\n', at);
    if (next == std::string::npos) next = entry.size();
    longest = std::max(longest, next - at);
  }
  EXPECT_LE(longest, 80u);

  // An entry that would pass 8191 characters is not written.
  const std::string huge(9000, 'h');
  const std::string before = m_tree.read("user/app.user.bob");
  EXPECT_EQ(cf_ERR_BUFFER_OVERFLOW, set(cf_USER, "pct", {huge.c_str()}));
  EXPECT_EQ(before, m_tree.read("user/app.user.bob"));
}

// A name matches in any case but is written as the caller spelled it, so "x" becomes "X". The
// replacement takes the place of the whole entry, continuation line included, and leaves its
// neighbours and the comment alone.
TEST_F(ConfigStoreTest, SetReplacesInPlaceAndAppendsNewEntries) {
  m_tree.file("user/app.user.bob", "# keep\na\tUSER\t1\nx\tUSER\told \\\n\tmore\nz\tUSER\t3\n");
  ASSERT_EQ(0, set(cf_USER, "X", {"new"}));
  EXPECT_EQ("# keep\na\tUSER\t1\nX\tUSER\tnew\nz\tUSER\t3\n", m_tree.read("user/app.user.bob"));
  ASSERT_EQ(0, set(cf_USER, "added", {"v"}));
  EXPECT_EQ("# keep\na\tUSER\t1\nX\tUSER\tnew\nz\tUSER\t3\n\nadded\tUSER\tv\n", m_tree.read("user/app.user.bob"));
  // Parameters handled in file order and out of it, found from where the last search ended.
  for (const char* name : {"z", "a", "added", "X", "a"}) EXPECT_EQ(0, set(cf_USER, name, {name})) << name;
  // Each parameter was given its own name as value, so an entry written at the wrong place would
  // show here.
  EXPECT_EQ("# keep\na\tUSER\ta\nX\tUSER\tX\nz\tUSER\tz\n\nadded\tUSER\tadded\n", m_tree.read("user/app.user.bob"));

  // A new group's file and folders are made.
  ASSERT_EQ(0, set(cf_SITE, "p", {"1"}, cf_USER_PRIV, "fresh"));
  EXPECT_EQ("\np\tUSER\t1\n", m_tree.read("site/fresh.site"));
  struct stat st;
  ASSERT_EQ(0, stat(m_tree.at("site/fresh.site").c_str(), &st));
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(0664u, st.st_mode & 0777);
}

// The failed removal has searched the file while it had no "k". If the set relied on that earlier
// search, it would append a second "k" instead of replacing the one added since.
TEST_F(ConfigStoreTest, SetSeesAFileChangedSinceItsLastSearch) {
  m_tree.file("user/app.user.bob", "a\tUSER\t1\n");
  EXPECT_EQ(cf_ERR_NOT_FOUND, cf_rm(cf_USER, "app", "k"));  // leaves its stream open
  m_tree.file("user/app.user.bob", "a\tUSER\t1\nk\tUSER\t1\n");
  ASSERT_EQ(0, set(cf_USER, "k", {"2"}));
  EXPECT_EQ("a\tUSER\t1\nk\tUSER\t2\n", m_tree.read("user/app.user.bob"));
}

TEST_F(ConfigStoreTest, PrivilegesDomainsAndCounts) {
  m_tree.file("user/app.user.bob", "locked\tSYSTEM\t1\n");
  const std::string before = m_tree.read("user/app.user.bob");
  EXPECT_EQ(cf_ERR_INSUFFICIENT_PRIV, set(cf_USER, "locked", {"2"}));
  EXPECT_EQ(cf_ERR_INSUFFICIENT_PRIV, cf_rm(cf_USER, "app", "locked"));
  EXPECT_EQ(before, m_tree.read("user/app.user.bob"));
  EXPECT_TRUE(m_errors.Saw("INSUF_PRIV"));
  EXPECT_EQ(cf_ERR_BAD_PRIV, cf_set_perm(4));
  // Raising the caller's permission to the system level lets the same set through. The entry then
  // takes the privilege asked for, so "locked" changes from SYSTEM to USER.
  ASSERT_EQ(0, cf_set_perm(cf_SYS_PRIV));
  EXPECT_EQ(0, set(cf_USER, "locked", {"2"}));
  EXPECT_EQ("locked\tUSER\t2\n", m_tree.read("user/app.user.bob"));

  ASSERT_EQ(0, set(cf_SYS, "s", {"1"}, cf_USER_PRIV));
  // In the system domain the entry is written as SYSTEM although USER was asked for.
  EXPECT_EQ("\ns\tSYSTEM\t1\n", m_tree.read("sys/app.base"));

  // Holds 501 pointers so that even the largest count below describes a real array. Each case has
  // a single bad argument, so its code can come from that one alone.
  std::vector<const char*> tooMany(501, "v");
  struct Case {
    int domain, privilege, count, code;
  } cases[] = {{cf_ALL, 0, 1, cf_ERR_BAD_DOMAIN},    {3, 0, 1, cf_ERR_BAD_DOMAIN},
               {-1, 0, 1, cf_ERR_BAD_DOMAIN},        {cf_USER, 4, 1, cf_ERR_BAD_PRIV},
               {cf_USER, -1, 1, cf_ERR_BAD_PRIV},    {cf_USER, 0, 0, cf_ERR_BAD_NVALUES},
               {cf_USER, 0, 501, cf_ERR_BAD_NVALUES}};
  for (const Case& c : cases)
    EXPECT_EQ(c.code, cf_set(c.domain, "app", "n", c.privilege, c.count, tooMany.data())) << c.domain << c.count;
  EXPECT_EQ(cf_ERR_BAD_DOMAIN, cf_rm(cf_ALL, "app", "s"));
  EXPECT_EQ(cf_ERR_FILE_NACCESS, cf_rm(cf_SITE, "app", "s"));  // no site file
}

TEST_F(ConfigStoreTest, RemoveTakesEveryEntryOfTheName) {
  // The entry to remove appears twice, once with a blank line inside its continuation and once in
  // upper case. The comment that mentions x and the entry that has x as its value must stay.
  const std::string text = "a\tUSER\t1\nx\tUSER\t1 \\\n\n\t2\nb\tUSER\t2\n# x USER 3\nX\tADMIN\t3\nc\tUSER\tx\n";
  m_tree.file("user/app.user.bob", text);
  EXPECT_EQ(cf_ERR_NOT_FOUND, cf_rm(cf_USER, "app", "missing"));
  EXPECT_EQ(text, m_tree.read("user/app.user.bob"));
  ASSERT_EQ(0, cf_rm(cf_USER, "app", "x"));
  EXPECT_EQ("a\tUSER\t1\nb\tUSER\t2\n# x USER 3\nc\tUSER\tx\n", m_tree.read("user/app.user.bob"));
  EXPECT_EQ(cf_ERR_NOT_FOUND, cf_rm(cf_USER, "app", "x"));
}

TEST_F(ConfigStoreTest, AFileEndingInsideAnEntry) {
  // The backslash promises a line that never comes. The set of "y" meets this while searching past
  // "x" and refuses to write, whereas a lookup is more lenient.
  m_tree.file("user/app.user.bob", "a\tUSER\t1\nx\tUSER\tp q \\\n");
  EXPECT_EQ(cf_ERR_UNEXPECTED_EOF, set(cf_USER, "y", {"1"}));
  EXPECT_TRUE(m_errors.Saw("UNEX_EOF"));
  // The table reader keeps what it read of the entry.
  EXPECT_EQ(V({"p", "q"}), Get(cf_USER, "app", "x").values);
}

TEST_F(ConfigStoreTest, OverlongLinesAreReadAsSeveralAndKeptWhole) {
  const std::string longLine = "# " + std::string(9000, 'c') + "\n";
  const std::string longEntry = "x\tUSER\t" + std::string(9000, 'a') + "\n";
  m_tree.file("user/app.user.bob", longLine + longEntry + "y\tUSER\t1\n");
  EXPECT_EQ(V({"1"}), Get(cf_USER, "app", "y").values);
  const Found x = Get(cf_USER, "app", "x");
  ASSERT_EQ(1u, x.values.size());
  // The name, the privilege and two tabs take 7 characters, which leaves 8184 of the 9000 for the
  // value; the other 816 fall into the next piece.
  EXPECT_EQ(8191u - 7u, x.values[0].size());  // the first 8191 characters of the line
  ASSERT_EQ(0, set(cf_USER, "y", {"2"}));
  EXPECT_EQ(longLine + longEntry + "y\tUSER\t2\n", m_tree.read("user/app.user.bob"));
}

// A name that the file holds twice: the lookups take the later entry, so the
// set replaces the first and drops the later one. A line longer than a line
// of the file: its tail is read as a line of its own by the lookups, the
// search and the rewrite alike, so a set of the name found there changes it.
TEST_F(ConfigStoreTest, SetTakesEffectOnRepeatedNamesAndOverlongLines) {
  m_tree.file("user/app.user.bob", "x\tUSER\t1\na\tUSER\t2\nX\tUSER\t3 \\\n\t4\nb\tUSER\t5\n");
  ASSERT_EQ(0, set(cf_USER, "x", {"new"}));
  // The later entry goes together with its continuation line. Had it stayed, lookups would go on
  // returning its values instead of "new".
  EXPECT_EQ("x\tUSER\tnew\na\tUSER\t2\nb\tUSER\t5\n", m_tree.read("user/app.user.bob"));
  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  EXPECT_EQ(V({"new"}), Get(cf_USER, "app", "x").values);

  // The tail after 8191 characters reads as the entry "tail".
  const std::string head = "# " + std::string(8189, 'c');
  m_tree.file("user/app.user.bob", head + "tail\tUSER\told\nz\tUSER\t1\n");
  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  EXPECT_EQ(V({"old"}), Get(cf_USER, "app", "tail").values);
  ASSERT_EQ(0, set(cf_USER, "tail", {"new"}));
  ASSERT_EQ(0, cf_refresh_config_table_for_group("app"));
  EXPECT_EQ(V({"new"}), Get(cf_USER, "app", "tail").values);
  const std::string now = m_tree.read("user/app.user.bob");
  EXPECT_TRUE(now.compare(0, head.size(), head) == 0) << "the long line's head is kept";
  // The min keeps substr from throwing when the file has become shorter than the head, so the test
  // fails with a readable difference instead.
  EXPECT_EQ("tail\tUSER\tnew\nz\tUSER\t1\n", now.substr(std::min(now.size(), head.size())));
}

// Two processes setting parameters of one group file at the same time: every
// entry of both reaches the file.
TEST_F(ConfigStoreTest, TwoProcessesSettingOneGroupFileLoseNothing) {
  m_tree.file("user/app.user.bob", "# shared\n");
  constexpr int kEach = 60;
  int go[2];
  ASSERT_EQ(0, pipe(go));
  // Buffered output is written out before the forks, so the children do not inherit copies of it.
  std::fflush(nullptr);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    if (children[child] == 0) {
      // A child that kept its own write end open would wait for ever in the read below, since the
      // end of the pipe comes once all write ends are closed.
      close(go[1]);
      char byte = 0;
      if (read(go[0], &byte, 1) != 0) _exit(3);  // both start when the pipe closes
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
        failed += set(cf_USER, name.c_str(), {"v"}) != 0;
      }
      // Leaves without running TearDown or the destructors, which would otherwise act on the
      // scratch tree that the parent and the other child still use.
      _exit(failed ? 1 : 0);
    }
  }
  close(go[0]);
  // The parent's write end is the last to hold the children back, and it closes after both exist,
  // so their 60 sets each overlap.
  close(go[1]);
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = m_tree.read("user/app.user.bob");
  int missing = 0;
  for (int child = 0; child < 2; ++child)
    for (int i = 0; i < kEach; ++i)
      missing += text.find("p" + std::to_string(child) + "_" + std::to_string(i) + "\tUSER\tv\n") == std::string::npos;
  // The searched text includes the tab after the name, so "p0_1" is not mistaken for "p0_10".
  EXPECT_EQ(0, missing) << text;
}

// A child that writes under a small file-size limit: the write fails half-way.
int WriteUnderLimit(bool killedBySignal, const std::function<int()>& write) {
  // A child is used because the limit and the signal setting apply to a whole process and would
  // otherwise stay with the later tests. Statuses 90 and 91 mean the set-up failed, apart from the
  // 0 and 1 of the write itself.
  return basalt_test::RunInChild([&] {
           // The limit binds every regular file the child writes: its reports go nowhere.
           const int null = open("/dev/null", O_WRONLY);
           if (null < 0 || dup2(null, 2) < 0) return 91;
           // Going past the limit raises SIGXFSZ. By default it ends the process in the middle of
           // the write; when ignored, the write call returns an error that the store can report.
           signal(SIGXFSZ, killedBySignal ? SIG_DFL : SIG_IGN);
           struct rlimit limit = {1024, 1024};
           if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
           return write();
         })
      .status;
}

TEST_F(ConfigStoreTest, AWriteThatFailsHalfWayLeavesTheOldFile) {
  std::string text = "# settings\n";
  // These lines come to 671 bytes, under the limit of 1024. With the 700-byte value added the new
  // file must pass it, so the failure comes part-way through and not at the start.
  for (int i = 0; i < 40; ++i) text += "p" + std::to_string(i) + "\tUSER\tvalue" + std::to_string(i) + "\n";
  m_tree.file("user/app.user.bob", text);
  const std::string big(700, 'b');
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "ended by the signal" : "write fails");
    for (const char* parameter : {"p3", "new"}) {  // a replacement and an appended entry
      const int status =
          WriteUnderLimit(killed, [&] { return set(cf_USER, parameter, {big.c_str()}) == cf_ERR_FILE_NWRITE ? 0 : 1; });
      // RunInChild gives -1 when the child did not exit normally, so the store had no chance to
      // tidy up and the old file must be whole all the same.
      if (killed) EXPECT_EQ(-1, status);  // ended by SIGXFSZ
      else EXPECT_EQ(0, status);
      EXPECT_EQ(text, m_tree.read("user/app.user.bob"));
    }
  }
  // The same removal succeeds without the limit.
  ASSERT_EQ(0, cf_rm(cf_USER, "app", "p0"));
  EXPECT_EQ(std::string::npos, m_tree.read("user/app.user.bob").find("p0\t"));
}

}  // namespace
