#include "ProgramFolders.h"

#include "kernel/Module.h"

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

extern char** environ;

namespace reporttest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QMREPORT_TEST_CHILD";
constexpr const char* kProgramName = "qmviewer_report_tests";

// Links the file (a copy when no link can be made).
void Place(const fs::path& from, const fs::path& to) {
  // A hard link cannot cross file systems, hence the copy as second try. The copy resets the
  // error, so the expectation below judges the last attempt only.
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << from << " -> " << to << ": " << error.message();
}

// The two program folders, made once per parent; removed at its exit.
class Folders {
 public:
  Folders() {
    std::string pattern = (fs::path(BuildFolder()).parent_path() / "qmreport-XXXXXX").string();
    // mkdtemp fills in the X's within pattern itself, so pattern then holds the real name. On
    // failure the root stays empty, which RanInChild reports.
    m_root = ::mkdtemp(pattern.data()) ? pattern : std::string();
    if (m_root.empty()) return;
    for (const char* name : {"with", "without"}) {
      const fs::path folder = m_root / name;
      fs::create_directories(folder);
      for (const auto& entry : fs::directory_iterator(BuildFolder())) {
        const std::string file = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".so") continue;
        if (file == "Verdicta.so" || file == "Tagscope.so") continue;
        Place(entry.path(), folder / file);
      }
      Place(qor::kernel::ProgramPath(), folder / kProgramName);
    }
    Place(fs::path(BuildFolder()) / "QmReportStandIn.so", m_root / "with" / "Verdicta.so");
    Place(fs::path(BuildFolder()) / "QmHeaderStandIn.so", m_root / "with" / "Tagscope.so");
  }
  ~Folders() {
    std::error_code ignored;
    if (!m_root.empty()) fs::remove_all(m_root, ignored);
  }
  const fs::path& Root() const { return m_root; }

 private:
  fs::path m_root;
};

// Built on the first call, which comes from RanInChild in the parent; a child returns before
// reaching it and so makes no folders.
Folders& TheFolders() {
  static Folders folders;
  return folders;
}

// Runs the program of the folder for one test; its exit code.
int RunChild(const fs::path& folder, const std::string& test, const fs::path& scratch) {
  fs::create_directories(scratch / "settings");
  // The bus's socket paths must stay short: the runtime folder lies in /tmp.
  std::string runtime = "/tmp/qmrt-XXXXXX";
  if (!::mkdtemp(runtime.data())) return -1;
  std::map<std::string, std::string> changes = {
      {kChildVariable, "1"},
      {"QOR_SETTINGS_DIR", (scratch / "settings").string()},
      {"XDG_RUNTIME_DIR", runtime},
      {"QOR_HEADLESS_MONITORS", "1280x1024,1280x1024@1280,0"},
      {"QOR_DISPLAY", "headless"}};
  std::vector<std::string> env;
  for (char** p = environ; *p; ++p) {
    const std::string entry = *p;
    // An inherited entry gives way to a changed one of the same name; two entries for one name
    // would leave it open which one the child reads.
    if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  const std::string program = (folder / kProgramName).string();
  const std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not grow or change from here until the
  // spawn.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const bool bStarted = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
  int status = 0;
  const bool bWaited = bStarted && ::waitpid(pid, &status, 0) == pid;
  std::error_code ignored;
  fs::remove_all(runtime, ignored);
  if (!bWaited) return -1;
  // A child ended by a signal gives 128 plus its number, so signal 11 becomes 139 and never looks
  // like success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool InProgramFolder() { return std::getenv(kChildVariable) != nullptr; }

std::string BuildFolder() { return QOR_BIN_DIR; }

bool RanInChild() {
  if (InProgramFolder()) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string suite = info->test_suite_name();
  const std::string test = suite + "." + info->name();
  const fs::path& root = TheFolders().Root();
  if (root.empty()) {
    ADD_FAILURE() << "no program folder";
    return true;
  }
  // Searching backwards from position 0 tests the prefix alone: "MissingReportToolTest" gives 0,
  // "ReportClientTest" gives npos.
  const bool bMissing = suite.rfind("Missing", 0) == 0;
  const fs::path scratch = root / ("run-" + std::string(info->name()));
  const int nExit = RunChild(root / (bMissing ? "without" : "with"), test, scratch);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  EXPECT_EQ(nExit, 0) << test << " failed in its program folder";
  return true;
}

// The library is not freed here, because the returned state belongs to it.
standin::State* StandIn(const char* pszModule) {
  HMODULE hModule = ::LoadLibrary(pszModule);
  if (!hModule) return nullptr;
  auto pfnState = reinterpret_cast<standin::StateFunction>(
      reinterpret_cast<void*>(::GetProcAddress(hModule, "QmStandInState")));
  return pfnState ? pfnState() : nullptr;
}

}  // namespace reporttest
