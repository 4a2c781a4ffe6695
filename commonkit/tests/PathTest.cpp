// Installation paths: keys resolved through the environment, the path table
// and the default root; broken and cyclic tables; file servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "QorPathInternal.h"
#include "foundation/BFFileManager.h"
#include "foundation/BFString.h"
#include "qorpath.h"
#include "qortrace.h"

namespace {

// Set-up and tear-down go through this list, so a key left out here would let the caller's
// environment into the tests.
const char* const kAllKeys[] = {
    QORRootPathName,     QORSitePathName,       QORLogPathName,     QORTempPathName,    QORSiteConfigPathName,
    QORSiteDataPathName, QORSysPathName,        QORAppsPathName,    QORBundlePathName,  QORSysConfigPathName,
    QORSysDataPathName,  QORFrameworkPathName,  QORServerPathName,  QORUtilityPathName, QORPrivateUtilityPathName,
    QORUserPathName,     QORUserConfigPathName, QORUserDataPathName};

// The smallest useful table: the root entry is empty, and each other entry names its own folder
// and the key it hangs from.
const char* const kBaseTable =
    "QOR_ROOT_PATH={ };\n"
    "QOR_SITE_PATH={local=site;parent=QOR_ROOT_PATH};\n"
    "QOR_LOG_PATH={local=log;parent=QOR_SITE_PATH};\n";

// The error handler is a plain function with no context argument, so what it records has to live
// outside the fixture.
std::vector<std::string> ourReports;

void RecordError(int inform, const char*, const char* module, const char* message) {
  ourReports.push_back(std::to_string(inform) + " " + (module ? module : "-") + " " + message);
}

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : kAllKeys) {
      // The value is saved before it is cleared, and only if there was one, so tear-down restores
      // just the variables that had been set.
      if (const char* value = std::getenv(key)) m_saved.emplace_back(key, value);
      unsetenv(key);
    }
    m_dir = basalt_test::MakeTempDir();
    ourReports.clear();
    tr_set_error_handler(&RecordError);
  }
  void TearDown() override {
    tr_set_error_handler(nullptr);
    // The table choice outlives a test, so it goes back to the default here before the folder that
    // holds the test's table is removed.
    basalt::SetPathTableFile(nullptr);
    for (const char* key : kAllKeys) unsetenv(key);
    for (const auto& [key, value] : m_saved) setenv(key.c_str(), value.c_str(), 1);
    BFFileManager::DefaultManager()->removeFileAtPath(m_dir, nullptr);
  }
  void useTable(const std::string& text) {
    std::string file = m_dir + "/directories.plist";
    basalt_test::WriteFile(file, text);
    basalt::SetPathTableFile(file.c_str());
  }
  // Turns a null path into "<null>", so that a missing key can be compared like any other result
  // and is not dereferenced.
  static std::string folder(const char* key) {
    BFString* path = ut_qor_path_with_name(key);
    return path ? path->text() : "<null>";
  }

  BFAutoreleasePool m_pool;
  std::string m_dir;
  std::vector<std::pair<std::string, std::string>> m_saved;
};

// The delivered table lists every key; a variable overrides its key's entry and
// everything below it, the default root stands for an unset root.
TEST_F(PathTest, DeliveredTableResolvesEveryKey) {
  basalt::SetPathTableFile(nullptr);
  // The variables are all cleared at this point, so each path comes from the table and the default
  // root alone.
  for (const char* key : kAllKeys) EXPECT_NE(ut_qor_path_with_name(key), nullptr) << key;
  EXPECT_EQ(folder(QORSitePathName), "d:/qor/site");
  EXPECT_STREQ(ut_qor_log_dir(), "d:/qor/site/log");

  setenv(QORSitePathName, "/srv/site", 1);
  // The variable replaces the whole path of the site key, and the log entry still adds its own
  // folder below it.
  EXPECT_STREQ(ut_qor_log_dir(), "/srv/site/log");
  setenv(QORLogPathName, "/var/log/qor", 1);
  EXPECT_STREQ(ut_qor_log_dir(), "/var/log/qor");
  setenv(QORLogPathName, "", 1);  // set but empty: taken as it stands
  EXPECT_STREQ(ut_qor_log_dir(), "");
  EXPECT_TRUE(ourReports.empty());
}

TEST_F(PathTest, BaseTableKnowsOnlyItsKeys) {
  useTable(kBaseTable);
  // The table decides which keys exist; a variable only replaces the path of a key that is listed.
  setenv(QORTempPathName, "/tmp/qor", 1);
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{QORRootPathName, "d:/qor"},
               {QORSitePathName, "d:/qor/site"},
               {QORLogPathName, "d:/qor/site/log"},
               {QORTempPathName, "<null>"},  // not in the table, even with its variable set
               {"NOT_A_KEY", "<null>"}};
  for (const Case& c : cases) EXPECT_EQ(folder(c.key), c.expected) << c.key;
  EXPECT_EQ(ut_qor_temp_dir(), nullptr);

  setenv(QORRootPathName, "/opt/qor", 1);
  // With the root given, the chain is built up again from it: /opt/qor, then site, then log.
  EXPECT_EQ(folder(QORLogPathName), "/opt/qor/site/log");
  EXPECT_TRUE(ourReports.empty());
}

TEST_F(PathTest, BrokenTablesGiveReportsAndNull) {
  basalt::SetPathTableFile((m_dir + "/missing.plist").c_str());
  EXPECT_EQ(ut_qor_log_dir(), nullptr);
  // One call makes one report, although the caller also gets null.
  ASSERT_EQ(ourReports.size(), 1u);
  EXPECT_EQ(ourReports[0], "201 Basalt Library resource corrupt, unable to location path dictionary file.");

  ourReports.clear();
  // The table breaks off in the middle of its second entry, so the whole file fails to load, even
  // though the root entry is complete.
  useTable("QOR_ROOT_PATH={ };\nQOR_LOG_PATH={local=log;parent=");
  EXPECT_EQ(ut_qor_log_dir(), nullptr);
  ASSERT_EQ(ourReports.size(), 1u);
  EXPECT_NE(ourReports[0].find("Unable to load path directory file at \"" + m_dir + "/directories.plist\"."),
            std::string::npos);

  // A failed load is tried again: the mended file is read at the next call.
  basalt_test::WriteFile(m_dir + "/directories.plist", kBaseTable);
  // The table file is not set again before this call; the failed load was not remembered as a
  // final result.
  EXPECT_STREQ(ut_qor_log_dir(), "d:/qor/site/log");
}

TEST_F(PathTest, ParentChainsThatBreakOrComeBack) {
  // Config hangs from user, user from data, and data from config again, so the walk comes back to
  // its start. The apps entry is a separate case whose parent is not in the table.
  useTable(std::string(kBaseTable) +
           "QOR_USER_PATH={local=user;parent=QOR_USER_DATA_PATH};\n"
           "QOR_USER_DATA_PATH={local=data;parent=QOR_USER_CONFIG_PATH};\n"
           "QOR_USER_CONFIG_PATH={local=config;parent=QOR_USER_PATH};\n"
           "QOR_APPS_PATH={local=apps;parent=QOR_SYS_PATH};\n");
  // The lookup has to notice the cycle and end with null and a single report instead of walking on
  // without end.
  EXPECT_EQ(folder(QORUserConfigPathName), "<null>");
  ASSERT_EQ(ourReports.size(), 1u);
  EXPECT_NE(ourReports[0].find("201 Basalt"), std::string::npos);
  // A parent without an entry ends the chain without a report.
  ourReports.clear();
  EXPECT_EQ(ut_qor_apps_dir(), nullptr);
  EXPECT_TRUE(ourReports.empty());
  // The environment cuts a cycle short.
  setenv(QORUserPathName, "/home/qor", 1);
  // The walk stops at the user key because its variable gives a full path; config is added below
  // that, and data below config.
  EXPECT_EQ(folder(QORUserConfigPathName), "/home/qor/config");
  EXPECT_EQ(folder(QORUserDataPathName), "/home/qor/config/data");
}

TEST_F(PathTest, RemoteSharedServersOncePerServer) {
  basalt::SetPathTableFile(nullptr);
  // In the source each backslash is doubled, so the value begins with two. Both alpha paths name
  // the same server, beta comes without a share, and the local and the empty value name none.
  setenv(QORSysConfigPathName, "\\\\alpha\\share\\config", 1);
  setenv(QORSiteConfigPathName, "\\\\alpha\\site", 1);
  setenv(QORUserConfigPathName, "/home/user/config", 1);
  setenv(QORSysDataPathName, "\\\\beta", 1);
  setenv(QORSiteDataPathName, "", 1);
  // Starting at -1 tells a count that was not written from a true zero.
  int count = -1;
  char** servers = nullptr;
  ASSERT_EQ(ut_get_remote_shared_servers(&count, &servers), 0);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.insert(servers[i]);
    // The caller owns the strings as well as the array; each string is freed first, since the
    // array is needed to reach them.
    std::free(servers[i]);
  }
  std::free(servers);
  // The count is checked apart from the names because the set would hide a server listed twice.
  // The set in turn leaves the order open.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names, (std::set<std::string>{"\\\\alpha", "\\\\beta"}));
}

}  // namespace
