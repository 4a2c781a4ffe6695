// The user's private folders: made 0700 when missing, refused when unsafe.
#include "kernel/UserFolders.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// Uses lstat, so a link is described itself and not its target. The mask keeps the permission,
// set-id and sticky bits; a path that cannot be read gives 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// Sets or clears environment variables for one scope and puts them back.
class EnvironmentScope {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name records the old value. Setting a name twice would otherwise
    // save the test's own value and restore that.
    if (!m_saved.count(name)) {
      const char* old = std::getenv(name);
      // An empty optional means the variable did not exist, which differs from one holding an
      // empty string.
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvironmentScope() {
    for (auto& [name, value] : m_saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace

TEST(UserFolders, PrivateFolderIsMadeOrRefused) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  ASSERT_EQ(::mkdir((scratch / "open").c_str(), 0700), 0);
  // The mode passed to mkdir is cut down by the umask; chmod sets exactly 0755.
  ASSERT_EQ(::chmod((scratch / "open").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((scratch / "own").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((scratch / "own").c_str(), (scratch / "link").c_str()), 0);
  scratch.Write("file", "x");

  // For a refused path, reason is a part of the expected message; an accepted one leaves it empty.
  struct Case {
    const char* name;
    bool accepted;
    const char* reason;
  } cases[] = {
      {"own", true, ""},
      {"new/deeper", true, ""},
      {"open", false, "has mode 0755"},
      {"link", false, "is a link"},
      {"file", false, "is not a folder"},
      {"file/below", false, "cannot be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const std::string path = scratch / c.name;
    const std::string folder = qor::kernel::MakePrivateFolder(path, &why);
    if (c.accepted) {
      EXPECT_EQ(folder, path);
      // Acceptance means mode 0700 exactly, for a folder that existed before as well as for a new
      // one.
      EXPECT_EQ(ModeOf(path), 0700u);
      if (std::string(c.name) == "new/deeper") {
        EXPECT_EQ(ModeOf(scratch / "new"), 0700u);  // parents too
      }
    } else {
      EXPECT_TRUE(folder.empty());
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
  }
  EXPECT_TRUE(qor::kernel::MakePrivateFolder("").empty());
}

TEST(UserFolders, ForeignFolderIsRefused) {
  // Changing a folder's owner to another user needs root, so the test is skipped for ordinary
  // users.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ScratchFolder scratch;
  ASSERT_EQ(::mkdir((scratch / "foreign").c_str(), 0700), 0);
  // The mode is the accepted 0700, so ownership alone can cause the refusal.
  ASSERT_EQ(::chown((scratch / "foreign").c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_TRUE(qor::kernel::MakePrivateFolder(scratch / "foreign", &why).empty());
  EXPECT_NE(why.find("belongs to uid 65534"), std::string::npos) << why;
}

TEST(UserFolders, ConfigAndRuntimeFoldersFollowTheEnvironment) {
  ScratchFolder scratch;
  // Declared after scratch, so the variables are put back before scratch is destroyed.
  EnvironmentScope env;
  env.Set("QOR_SETTINGS_DIR", (scratch / "settings").c_str());
  env.Set("XDG_CONFIG_HOME", (scratch / "xdg").c_str());
  env.Set("HOME", (scratch / "home").c_str());
  env.Set("XDG_RUNTIME_DIR", (scratch / "run").c_str());
  // The sources are taken away one by one to show their order. QOR_SETTINGS_DIR wins and is used
  // as it is, while the later choices get a qor folder of their own below them.
  EXPECT_EQ(qor::kernel::UserConfigFolder(), scratch / "settings");
  // An empty value counts as not set.
  env.Set("QOR_SETTINGS_DIR", "");
  EXPECT_EQ(qor::kernel::UserConfigFolder(), scratch / "xdg/qor");
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(qor::kernel::UserConfigFolder(), scratch / "home/.config/qor");
  EXPECT_EQ(ModeOf(scratch / "home/.config/qor"), 0700u);
  // With the last source gone there is no folder to return, and why must say something.
  env.Set("HOME", nullptr);
  std::string why;
  EXPECT_TRUE(qor::kernel::UserConfigFolder(&why).empty());
  EXPECT_FALSE(why.empty());

  EXPECT_EQ(qor::kernel::UserRuntimeFolder(), scratch / "run/qor");
  EXPECT_EQ(ModeOf(scratch / "run/qor"), 0700u);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  const std::string fallback = "/tmp/qor-" + std::to_string(::getuid());
  why.clear();
  const std::string folder = qor::kernel::UserRuntimeFolder(&why);
  // The fallback lies in the shared /tmp, where an entry of that name may already exist and be
  // refused. Both outcomes pass, but a refusal must begin its message with the path.
  EXPECT_TRUE(folder == fallback || (folder.empty() && why.find(fallback) == 0)) << folder << why;
}
