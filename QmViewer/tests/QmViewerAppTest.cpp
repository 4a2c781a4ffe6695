// Environment and log set-up, in child processes with folders of their own.
#include "QmTestSupport.h"
#include "QmViewerApp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using qmtest::EnvChanges;
using qmtest::ModeOf;
using qmtest::ReadReport;
using qmtest::RunChild;
using qmtest::Scratch;

namespace {

// The environment of a child: runtime, settings, home and temporary folder
// in the scratch folder; a QOR_LOG_PATH inherited from elsewhere.
EnvChanges ChildEnvironment(const Scratch& scratch) {
  ::mkdir((scratch / "run").c_str(), 0700);
  ::mkdir((scratch / "tmp").c_str(), 0700);
  // TMP points outside the scratch folder on purpose: the tests expect fallback folders below
  // scratch/tmp, which holds only if TMPDIR is preferred.
  return EnvChanges{{"XDG_RUNTIME_DIR", scratch / "run"},
                    {"QOR_SETTINGS_DIR", scratch / "settings"},
                    {"XDG_CONFIG_HOME", std::nullopt},
                    {"HOME", scratch / "home"},
                    {"TMPDIR", scratch / "tmp"},
                    {"TMP", "/tmp"},
                    {"QOR_LOG_PATH", "/somewhere/else"}};
}

}  // namespace

// The good case: the inherited QOR_LOG_PATH of /somewhere/else has to be replaced, not kept, and
// no note may be left.
TEST(ViewerEnvironment, SetsTheNineVariablesOverPrivateFolders) {
  Scratch scratch;
  const std::string report = scratch / "report";
  ASSERT_EQ(RunChild({"env", report}, ChildEnvironment(scratch)), 0);
  auto values = ReadReport(report);
  const std::string bin = QOR_BIN_DIR;
  const struct {
    const char* name;
    std::string value;
  } table[] = {
      {"QOR_ROOT_PATH", bin},
      {"QOR_SITE_CONFIG_PATH", bin},
      {"QOR_SITE_DATA_PATH", bin},
      {"QOR_SYS_CONFIG_PATH", bin},
      {"QOR_SYS_DATA_PATH", bin},
      {"QOR_USER_CONFIG_PATH", scratch / "settings/QOR_USER_CONFIG"},
      {"QOR_USER_DATA_PATH", scratch / "settings/QOR_USER_DATA"},
      {"QOR_TEMP_PATH", scratch / "run/qor/QOR_TEMP"},
      {"QOR_LOG_PATH", scratch / "run/qor/QOR_LOG"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(values[row.name], row.value);
    // The rows equal to bin name the existing program folder, whose mode is not under test. The
    // other four are the user's folders and have to be 0700.
    if (row.value != bin) {
      EXPECT_EQ(ModeOf(row.value), 0700u);
    }
  }
  EXPECT_EQ(values["CWD"], bin);
  EXPECT_EQ(values["LOG"], scratch / "run/qor/QOR_LOG/Polyscope.log");
  EXPECT_EQ(values["FOUND"], "1");
  // Asked with count because operator[] would insert an empty NOTE.
  EXPECT_EQ(values.count("NOTE"), 0u) << values["NOTE"];
  EXPECT_NE(qmtest::ReadFile(values["LOG"]).find("run"), std::string::npos);
  // Nothing lands in the temporary or the program folder.
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
  // ModeOf gives 0 for a path that does not exist, so this checks that no such folder was made.
  EXPECT_EQ(ModeOf(bin + "/QOR_LOG"), 0u);
}

// Each case spoils at most one of the two places, runtime or settings, so the checks also show
// that refusing one leaves the other in use.
TEST(ViewerEnvironment, UnsafeOrMissingFoldersAreNotUsed) {
  struct Case {
    const char* name;
    const char* runtime;  // "link", "open", "unset" or "" (a good one)
    const char* config;   // "link", "open", "nohome" or ""
    bool runtimeRefused;
    bool configRefused;
  } cases[] = {
      {"runtime folder is a link", "link", "", true, false},
      {"runtime folder open to others", "open", "", true, false},
      {"config folder is a link", "", "link", false, true},
      {"config folder open to others", "", "open", false, true},
      {"no home and no settings folder", "", "nohome", false, true},
      {"runtime folder of its own", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    EnvChanges env = ChildEnvironment(scratch);
    const std::string runtime = scratch / "run/qor", settings = scratch / "settings";
    ::mkdir((scratch / "elsewhere").c_str(), 0700);
    if (std::string(c.runtime) == "link") ::symlink((scratch / "elsewhere").c_str(), runtime.c_str());
    // The mode given to mkdir is cut by the umask, so chmod sets the exact 0755 afterwards.
    if (std::string(c.runtime) == "open") ::mkdir(runtime.c_str(), 0700), ::chmod(runtime.c_str(), 0755);
    if (std::string(c.config) == "link") ::symlink((scratch / "elsewhere").c_str(), settings.c_str());
    if (std::string(c.config) == "open") ::mkdir(settings.c_str(), 0700), ::chmod(settings.c_str(), 0755);
    // HOME has to go as well, or the settings could be placed below it. XDG_CONFIG_HOME is already
    // removed by ChildEnvironment.
    if (std::string(c.config) == "nohome") env["QOR_SETTINGS_DIR"] = std::nullopt, env["HOME"] = std::nullopt;
    const std::string report = scratch / "report";
    ASSERT_EQ(RunChild({"env", report}, env), 0);
    auto values = ReadReport(report);
    if (c.configRefused) {
      // The child writes <unset> for a missing variable, so an empty text means the variable
      // exists and is set to nothing.
      EXPECT_EQ(values["QOR_USER_CONFIG_PATH"], "");
      EXPECT_EQ(values["QOR_USER_DATA_PATH"], "");
    } else {
      EXPECT_EQ(values["QOR_USER_CONFIG_PATH"], settings + "/QOR_USER_CONFIG");
    }
    const std::string temp = values["QOR_TEMP_PATH"], log = values["QOR_LOG_PATH"];
    if (c.runtimeRefused) {
      // A fresh private folder in the temporary folder holds both.
      const std::string prefix = scratch / ("tmp/qor-" + std::to_string(::getuid()) + "-");
      // Only the start can be compared, since the test does not know what follows the last dash.
      EXPECT_EQ(temp.compare(0, prefix.size(), prefix), 0) << temp;
      // Both paths are cut at their last slash: the log and temp folders have to share one fresh
      // parent, not get one each.
      EXPECT_EQ(log.substr(0, log.rfind('/')), temp.substr(0, temp.rfind('/')));
      EXPECT_EQ(ModeOf(temp.substr(0, temp.rfind('/'))), 0700u);
      // The refused folder has to stay as it was found. The open one keeps 0755; for the link,
      // ModeOf uses lstat and sees the link's own 0777, not the 0700 of its target.
      EXPECT_EQ(ModeOf(runtime), std::string(c.runtime) == "open" ? 0755u : 0777u);
    } else {
      EXPECT_EQ(temp, runtime + "/QOR_TEMP");
    }
    EXPECT_EQ(ModeOf(log), 0700u);
    EXPECT_EQ(ModeOf(temp), 0700u);
    EXPECT_EQ(values["LOG"], log + "/Polyscope.log");
    // A note is expected exactly when something was refused, so the good case has to stay silent.
    EXPECT_EQ(values.count("NOTE") != 0, c.runtimeRefused || c.configRefused);
    // Nothing was made through the link.
    EXPECT_EQ(ModeOf(scratch / "elsewhere/QOR_LOG"), 0u);
    EXPECT_EQ(ModeOf(scratch / "elsewhere/QOR_USER_CONFIG"), 0u);
  }
}

// Without XDG_RUNTIME_DIR the viewer looks in the shared /tmp, which the scratch folder cannot
// stand in for. What is there depends on the machine, so either result passes.
TEST(ViewerEnvironment, RuntimeFolderWithoutXdgRuntimeDir) {
  Scratch scratch;
  EnvChanges env = ChildEnvironment(scratch);
  env["XDG_RUNTIME_DIR"] = std::nullopt;
  const std::string report = scratch / "report";
  ASSERT_EQ(RunChild({"env", report}, env), 0);
  auto values = ReadReport(report);
  const std::string fallback = "/tmp/qor-" + std::to_string(::getuid());
  // The user's own /tmp folder when it is safe, else a fresh private one.
  const std::string temp = values["QOR_TEMP_PATH"];
  const bool bOwn = temp == fallback + "/QOR_TEMP";
  const std::string fresh = scratch / ("tmp/qor-" + std::to_string(::getuid()) + "-");
  EXPECT_TRUE(bOwn || temp.compare(0, fresh.size(), fresh) == 0) << temp;
  EXPECT_EQ(ModeOf(temp), 0700u);
}

TEST(ViewerEnvironment, ForeignFoldersAreRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  Scratch scratch;
  EnvChanges env = ChildEnvironment(scratch);
  // Root's folders, reachable but not owned by the child's user.
  ::chmod(scratch.Path().c_str(), 0755);
  ::chmod((scratch / "run").c_str(), 0755);
  ::mkdir((scratch / "run/qor").c_str(), 0700);
  ::mkdir((scratch / "settings").c_str(), 0700);
  // The child gives up root before it opens its report, so the report, TMPDIR and HOME all have to
  // lie in a folder owned by uid 65534. The usual scratch/tmp is root's with mode 0700 and would
  // be closed to it.
  const std::string own = scratch / "nobody";
  ::mkdir(own.c_str(), 0700);
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  env["TMPDIR"] = own;
  env["HOME"] = own;
  const std::string report = own + "/report";
  ASSERT_EQ(RunChild({"--as-nobody", "env", report}, env), 0);
  auto values = ReadReport(report);
  // HOME is usable here, yet the refused QOR_SETTINGS_DIR is not replaced by a folder below it.
  EXPECT_EQ(values["QOR_USER_CONFIG_PATH"], "");
  const std::string prefix = own + "/qor-65534-";
  EXPECT_EQ(values["QOR_LOG_PATH"].compare(0, prefix.size(), prefix), 0) << values["QOR_LOG_PATH"];
  EXPECT_NE(values["NOTE"].find("belongs to uid 0"), std::string::npos) << values["NOTE"];
}

// KEPT is the result of KeepPreviousLog: 0 on the first start, when there is nothing to keep, and
// 1 on the second. The tags show which run wrote which file.
TEST(ViewerEnvironment, SecondStartKeepsThePreviousLog) {
  Scratch scratch;
  EnvChanges env = ChildEnvironment(scratch);
  const std::string log = scratch / "run/qor/QOR_LOG/Polyscope.log";
  env["QMTEST_TAG"] = "first-run";
  ASSERT_EQ(RunChild({"env", scratch / "report1"}, env), 0);
  EXPECT_EQ(ReadReport(scratch / "report1")["KEPT"], "0");
  env["QMTEST_TAG"] = "second-run";
  ASSERT_EQ(RunChild({"env", scratch / "report2"}, env), 0);
  EXPECT_EQ(ReadReport(scratch / "report2")["KEPT"], "1");
  const std::string previous = qmtest::ReadFile(log + "-"), current = qmtest::ReadFile(log);
  EXPECT_NE(previous.find("run first-run"), std::string::npos);
  EXPECT_EQ(previous.find("run second-run"), std::string::npos);
  EXPECT_NE(current.find("run second-run"), std::string::npos);
  // The new log has to start afresh; appending to the old one would leave the first tag in both
  // files.
  EXPECT_EQ(current.find("run first-run"), std::string::npos);
  EXPECT_EQ(ModeOf(log + "-"), 0600u);
}

// A missing log and a null name both count as nothing kept, and no empty copy may appear.
TEST(ViewerEnvironment, KeepPreviousLogWithoutLog) {
  Scratch scratch;
  EXPECT_EQ(CQmViewerApp::KeepPreviousLog((scratch / "missing.log").c_str()), 0);
  EXPECT_EQ(ModeOf(scratch / "missing.log-"), 0u);
  EXPECT_EQ(CQmViewerApp::KeepPreviousLog(nullptr), 0);
}

// The rows expect the two values to be taken by position, not by key: x=one;y=B gives one and B.
// The first value ends at the semicolon and the second at the brace, so {x=one} yields neither,
// while {x=one;y=B without its brace still yields one.
TEST(ViewerEnvironment, DirectoryEntriesSplit) {
  const struct {
    const char* entry;
    const char* name;
    const char* local;
    const char* parent;
  } table[] = {
      {"QOR_LOG_PATH={local=log;parent=QOR_SITE_PATH}", "QOR_LOG_PATH", "log", "QOR_SITE_PATH"},
      {"QOR_ROOT_PATH={ }", "QOR_ROOT_PATH", "", ""},
      {" A = {x=one;y=B}", "A", "one", "B"},
      {"A={x=one}", "A", "", ""},
      {"A={x=one;y=B", "A", "one", ""},
      {"no separator", "", "", ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.entry);
    CString name, local, parent;
    CQmViewerApp::ParseDirectoryEntry(row.entry, name, local, parent);
    EXPECT_STREQ(name, row.name);
    EXPECT_STREQ(local, row.local);
    EXPECT_STREQ(parent, row.parent);
  }
}

TEST(ViewerEnvironment, DirectoryTableWalk) {
  // At 300 characters this is longer than a MAX_PATH buffer of 260, so a path built in one would
  // come out cut.
  const std::string longName(300, 'd');
  struct Case {
    const char* name;
    const char* table;  // null: no table file
    EnvChanges set;     // values below the scratch folder
    // The walk climbs from QOR_LOG_PATH through the parents until one is set, then adds the local
    // names on the way back. In the last row the log has local x and parent Top, Top has local y
    // and parent QOR_ROOT_PATH, and that is R, so the result is R/y/x. Names match without regard
    // to case.
    std::string log;    // below the scratch folder; empty: the runtime folder's
  } cases[] = {
      {"site path set", nullptr, {{"QOR_SITE_PATH", "S"}}, "S/log/Polyscope.log"},
      {"only root set", nullptr, {{"QOR_ROOT_PATH", "R"}}, "R/site/log/Polyscope.log"},
      {"log path set", nullptr, {{"QOR_LOG_PATH", "L"}, {"QOR_ROOT_PATH", "R"}}, "L/Polyscope.log"},
      {"long folder, never cut", nullptr, {{"QOR_SITE_PATH", longName}}, longName + "/log/Polyscope.log"},
      {"root unset", nullptr, {}, ""},
      {"cycle", "QOR_LOG_PATH={local=a;parent=X}\nX={local=b;parent=QOR_LOG_PATH}\n", {}, ""},
      {"missing parent", "QOR_LOG_PATH={local=a;parent=NOWHERE}\n", {}, ""},
      {"empty line ends the table", "\nQOR_LOG_PATH={local=a;parent=QOR_ROOT_PATH}\n", {{"QOR_ROOT_PATH", "R"}}, ""},
      {"case and blanks", "  qor_log_path={local=x;parent=Top}  \nTOP={local=y;parent=QOR_ROOT_PATH}\n",
       {{"QOR_ROOT_PATH", "R"}}, "R/y/x/Polyscope.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    EnvChanges env = ChildEnvironment(scratch);
    // Cleared before the case's own values are set: the QOR_LOG_PATH from ChildEnvironment would
    // end each walk at its first step, and the other two could be inherited from whoever runs the
    // tests.
    for (const char* name : {"QOR_LOG_PATH", "QOR_SITE_PATH", "QOR_ROOT_PATH"}) env[name] = std::nullopt;
    // The dereference needs a value, so a case may not use nullopt in its set.
    for (const auto& [name, value] : c.set) env[name] = scratch / *value;
    ::mkdir((scratch / "cwd").c_str(), 0700);
    if (c.table) {
      ::mkdir((scratch / "cwd/res").c_str(), 0700);
      qmtest::WriteFile(scratch / "cwd/res/directories.plist", c.table);
    }
    // The child starts in cwd because the table is looked up as res/directories.plist relative to
    // the current folder.
    ASSERT_EQ(RunChild({"walk", scratch / "report"}, env, scratch / "cwd"), 0);
    auto values = ReadReport(scratch / "report");
    if (!c.log.empty()) {
      EXPECT_EQ(values["LOG"], scratch / c.log);
      EXPECT_EQ(values["FOUND"], "1");
    } else {
      // A walk that reaches no set variable, whether by a cycle, a missing parent or an ended
      // table, still yields a usable name in the runtime folder. Only FOUND tells the two outcomes
      // apart.
      EXPECT_EQ(values["LOG"], scratch / "run/qor/QOR_LOG/Polyscope.log");
      EXPECT_EQ(values["FOUND"], "0");
    }
  }
}
