// The caller's id on the command line, and the folders and variables the
// inbox sets up for itself: private folders only.
#include "InboxEnvironment.h"
#include "InboxSettings.h"
#include "InboxTestSupport.h"

#include "kernel/Module.h"
#include "kernel/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qor::inbox::EnvironmentText;
using qor::inbox::SetupEnvironment;

// The number is read up to the first character that is not a digit, so "12abc" gives 12. The
// switch text may stand anywhere in the line and needs no slash, but its letter case counts. Null,
// empty and a switch without digits all give 0.
TEST(InboxEnvironment, CallerIdIsTheNumberAfterTheSwitchText) {
  const std::pair<const char*, DWORD> cases[] = {
      {"/CallerProcessID=1234", 1234}, {"Trayhold -x CallerProcessID=77 /y", 77}, {"", 0},
      {nullptr, 0},                    {"/CallerProcessID=", 0},                   {"/callerprocessid=5", 0},
      {"/CallerProcessID=12abc", 12}};
  for (const auto& [line, id] : cases) EXPECT_EQ(ParseCallerProcessID(line), id) << (line ? line : "(null)");
}

TEST(InboxEnvironment, SetsTheProgramFolderAndPrivateFoldersReplacingInheritedValues) {
  qor::test::BusTempFolder();
  // Values set beforehand show that the setup replaces what it inherits instead of keeping it.
  setenv("QOR_LOG_PATH", "/tmp/inherited-log", 1);
  setenv("QOR_USER_CONFIG_PATH", "/tmp/inherited-config", 1);
  const auto folders = SetupEnvironment();

  EXPECT_EQ(EnvironmentText("QOR_ROOT_PATH"), qor::kernel::ProgramFolder());
  char current[4096] = {};
  ASSERT_NE(getcwd(current, sizeof current), nullptr);
  // Both paths are resolved first, since getcwd returns one without links while the program
  // folder's name may lead through a link.
  EXPECT_EQ(std::filesystem::canonical(current), std::filesystem::canonical(qor::kernel::ProgramFolder()));
  EXPECT_EQ(EnvironmentText("QOR_USER_CONFIG_PATH"), qor::kernel::UserConfigFolder() + "/QOR_USER_CONFIG");
  EXPECT_EQ(EnvironmentText("QOR_LOG_PATH"), qor::kernel::UserRuntimeFolder() + "/QOR_LOG");
  EXPECT_EQ(folders.strUserConfig, EnvironmentText("QOR_USER_CONFIG_PATH"));
  for (const char* name : {"QOR_USER_CONFIG_PATH", "QOR_LOG_PATH"}) {
    struct stat info {};
    // lstat does not follow links, so a link to a folder would fail the folder check below.
    ASSERT_EQ(lstat(EnvironmentText(name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << name;
    // The mask keeps the nine permission bits; 0700 gives access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << name;
  }
}

// Each case puts a spoiled folder at both places, then expects the setup to leave the variables
// empty and the settings functions to refuse the empty path.
TEST(InboxEnvironment, AFolderThatIsALinkOrOpenToOthersIsNeitherReadNorWritten) {
  qor::test::BusTempFolder();
  const std::string config = qor::kernel::UserConfigFolder() + "/QOR_USER_CONFIG";
  const std::string log = qor::kernel::UserRuntimeFolder() + "/QOR_LOG";
  const auto elsewhere = qor::test::InboxScratch() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The target itself is private, so in the link case the link is the sole ground for refusal, not
  // the permissions.
  chmod(elsewhere.c_str(), 0700);
  // A recognisable settings file behind the link: if its bytes change, something was written
  // through the link.
  std::ofstream(elsewhere / "Trayhold.user") << "0 \"Planted\" 5 \r\n";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
  } cases[] = {
      {"link", [&](const std::string& folder) { std::filesystem::create_directory_symlink(elsewhere, folder); }},
      {"0755", [](const std::string& folder) {
         std::filesystem::create_directory(folder);
         // The mode is set separately because the umask limits what create_directory gives; with
         // 077 the folder would come out as 0700 and the case would test nothing.
         chmod(folder.c_str(), 0755);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : {config, log}) {
      // Removes a link itself and not its target, so the planted file lasts through the cases.
      std::filesystem::remove_all(folder);
      c.spoil(folder);
    }
    SetupEnvironment();
    EXPECT_EQ(EnvironmentText("QOR_USER_CONFIG_PATH"), "");
    EXPECT_EQ(EnvironmentText("QOR_LOG_PATH"), "");
    EXPECT_FALSE(qor::inbox::ReadSettingsFile(EnvironmentText("QOR_USER_CONFIG_PATH")));
    EXPECT_FALSE(qor::inbox::WriteSettingsFile(EnvironmentText("QOR_USER_CONFIG_PATH"), "0 \"Id\" 0 \r\n"));
    EXPECT_EQ(qor::test::ReadBytes(elsewhere / "Trayhold.user"), "0 \"Planted\" 5 \r\n");
    // Checked for this case only: in the link case the same path leads to the planted file, which
    // does exist.
    if (std::string(c.name) == "0755") {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(config) / "Trayhold.user"));
    }
    for (const std::string& folder : {config, log}) std::filesystem::remove_all(folder);
  }
  // With the spoiled folders gone the setup must succeed again, which shows that a refusal does
  // not last.
  SetupEnvironment();
  EXPECT_EQ(EnvironmentText("QOR_USER_CONFIG_PATH"), config) << "a sound folder is made again";
}

}  // namespace
