// The viewer's start from the environment to the second configuration load,
// in a child process on the delivered configuration files and the real
// plug-ins, with two headless monitors.
#include "QmTestSupport.h"
#include "kernel/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

using qmtest::ModeOf;

namespace {

std::string UserName() {
  char szName[256] = {};
  DWORD nSize = sizeof(szName);
  return ::GetUserName(szName, &nSize) ? std::string(szName) : std::string();
}

qmtest::EnvChanges StartEnvironment(const qmtest::Scratch& scratch) {
  ::mkdir((scratch / "run").c_str(), 0700);
  ::mkdir((scratch / "tmp").c_str(), 0700);
  return {{"XDG_RUNTIME_DIR", scratch / "run"},
          {"QOR_SETTINGS_DIR", scratch / "settings"},
          {"TMPDIR", scratch / "tmp"},
          {"QOR_DISPLAY", "headless"},
          {"QOR_HEADLESS_MONITORS", "1280x1024,1024x768@1280,0"}};
}

}  // namespace

TEST(ViewerStart, EnvironmentLogPluginsAndBothLoads) {
  qmtest::Scratch scratch;
  const auto env = StartEnvironment(scratch);
  const std::string userConfig = scratch / "settings/QOR_USER_CONFIG";
  ASSERT_EQ(::mkdir((scratch / "settings").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(userConfig.c_str(), 0700), 0);
  const std::string userFile = userConfig + "/Polyscope.user." + UserName();
  qmtest::WriteFile(userFile, "System`Caption`Height={77}\n");

  ASSERT_EQ(qmtest::RunChild({"start", scratch / "report"}, env), 0);
  auto values = qmtest::ReadReport(scratch / "report");
  // The four user folders, private, where the rule puts them.
  const std::string runtime = scratch / "run/qor";
  EXPECT_EQ(values["QOR_USER_CONFIG_PATH"], userConfig);
  EXPECT_EQ(values["QOR_USER_DATA_PATH"], scratch / "settings/QOR_USER_DATA");
  EXPECT_EQ(values["QOR_TEMP_PATH"], runtime + "/QOR_TEMP");
  EXPECT_EQ(values["QOR_LOG_PATH"], runtime + "/QOR_LOG");
  for (const char* name : {"QOR_USER_CONFIG_PATH", "QOR_USER_DATA_PATH", "QOR_TEMP_PATH", "QOR_LOG_PATH"})
    EXPECT_EQ(ModeOf(values[name]), 0700u) << name;
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
  for (const char* name : {"QOR_USER_CONFIG", "QOR_USER_DATA", "QOR_TEMP", "QOR_LOG"})
    EXPECT_EQ(ModeOf(std::string(QOR_BIN_DIR) + "/" + name), 0u) << name;
  // The log of the run.
  const std::string log = qmtest::ReadFile(runtime + "/QOR_LOG/Polyscope.log");
  EXPECT_NE(log.find("Attach image loader Fetchling.dll"), std::string::npos);
  EXPECT_NE(log.find("start checked"), std::string::npos);
  // The user's value wins after the second load only.
  EXPECT_EQ(values["CAPTION_HEIGHT_FIRST"], "32");
  EXPECT_EQ(values["CAPTION_HEIGHT"], "77");
  // The engine holds the loader and one monitor per display.
  EXPECT_EQ(values["LOADERS"], "1");
  EXPECT_EQ(values["MONITORS"], "2");
  EXPECT_EQ(qmtest::ReportValues(scratch / "report", "MONITOR"),
            (std::vector<std::string>{"0,0,1280,1024", "1280,0,2304,768"}));
}

TEST(ViewerStart, FirstStartCreatesTheUserFileAtExit) {
  qmtest::Scratch scratch;
  ASSERT_EQ(qmtest::RunChild({"start", scratch / "report"}, StartEnvironment(scratch)), 0);
  const std::string userFile = scratch / ("settings/QOR_USER_CONFIG/Polyscope.user." + UserName());
  EXPECT_TRUE(std::filesystem::exists(userFile));
  const std::string log = qmtest::ReadFile(scratch / "run/qor/QOR_LOG/Polyscope.log");
  EXPECT_NE(log.find("Could not load config file"), std::string::npos);
  EXPECT_NE(log.find("Polyscope.user." + UserName()), std::string::npos);
}
