// Documents opened with their associated program: the settings store's
// classes first, then the desktop's MIME defaults, in private folders; the
// program is this test program, which writes down its folder and arguments.
#include "ChildProcess.h"

#include "base/Messages.h"
#include "kernel/Settings.h"
#include "kernel/Shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kernel_test::ReadLines;
using kernel_test::TempFolder;
namespace fs = std::filesystem;

intptr_t Result(HINSTANCE h) { return reinterpret_cast<intptr_t>(h); }

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QOR_SETTINGS_DIR", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const std::string folder = m_temp.path + "/" + name;
      fs::create_directories(folder);
      setenv(name, folder.c_str(), 1);
    }
    m_docs = m_temp.path + "/disc viewer";
    fs::create_directories(m_docs);
    for (const char* name : {"readme.htm", "readme.rtf", "notes.txt", "plain"}) Write(m_docs + "/" + name, "x");
    m_out = m_temp.path + "/opened.txt";
    // The desktop knows .htm as text/html and its default is the child, with
    // a field code in the middle of its Exec line.
    Write(Env("XDG_DATA_HOME") + "/mime/globs2", "50:text/html:*.htm\n50:application/rtf:*.rtf\n");
    Write(Env("XDG_CONFIG_HOME") + "/mimeapps.list",
          "[Added Associations]\ntext/html=other.desktop;\n[Default Applications]\n"
          "text/html=missing.desktop;viewer.desktop;\napplication/rtf=gone.desktop;\n");
    Write(Env("XDG_DATA_DIRS") + "/applications/viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=\"" + kernel_test::TestProgram() +
              "\" --view %f --icon-code %i 100%%\n");
  }
  void TearDown() override {
    for (const char* name : {"QOR_SETTINGS_DIR", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
      unsetenv(name);
  }

  static std::string Env(const char* name) { return std::getenv(name); }

  // The store's association of an ending: class, and its open command unless null.
  static void Associate(const std::string& ending, const std::string& cls, const char* command) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, ending.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(cls.c_str()), DWORD(cls.size() + 1));
    RegCloseKey(key);
    if (!command) return;
    const std::string path = cls + "\\shell\\open\\command";
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command), DWORD(std::strlen(command) + 1));
    RegCloseKey(key);
  }
  std::string StoreCommand() const { return "\"" + kernel_test::TestProgram() + "\" /open \"%1\""; }

  // Opens the document with the child recording into m_out; its lines.
  std::vector<std::string> OpenAndRecord(const char* file, const char* directory, intptr_t* result) {
    setenv("QOR_KERNEL_TEST_CHILD", "args", 1);
    setenv("QOR_KERNEL_TEST_OUT", m_out.c_str(), 1);
    *result = Result(ShellExecute(nullptr, "open", file, "ignored", directory, SW_SHOWNORMAL));
    unsetenv("QOR_KERNEL_TEST_CHILD");
    unsetenv("QOR_KERNEL_TEST_OUT");
    if (*result <= 32) return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto lines = ReadLines(m_out);  // the child writes them in one step
      if (!lines.empty()) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ReadLines(m_out);
  }

  TempFolder m_temp;
  std::string m_docs;
  std::string m_out;
};

TEST_F(ShellTest, FindExecutableAsksTheStoreThenTheDesktop) {
  const std::string child = kernel_test::TestProgram();
  Associate(".htm", "QorTest.Page", StoreCommand().c_str());
  Associate(".rtf", "QorTest.Text", nullptr);  // a class without an open command
  Associate(".txt", "QorTest.Gone", "/nowhere/viewer \"%1\"");
  struct Case {
    const char* file;
    const char* directory;
    bool storeOnly;
    intptr_t result;
    std::string program;
  };
  const std::string docs = m_docs, full = m_docs + "/readme.htm";
  const Case cases[] = {
      {"readme.htm", docs.c_str(), false, 42, child},      // the store first
      {"README.HTM", docs.c_str(), true, 42, child},       // endings and names without regard to case
      {"readme.rtf", docs.c_str(), false, 27, ""},         // store incomplete, desktop default not installed
      {"readme.rtf", docs.c_str(), true, 27, ""},
      {"notes.txt", docs.c_str(), false, 2, ""},           // the store's program is missing
      {"plain", docs.c_str(), false, 31, ""},              // no ending
      {"missing.htm", docs.c_str(), false, 2, ""},         // no such document
      {"readme.htm", "/nowhere/at/all", false, 3, ""},     // no such folder
      {full.c_str(), nullptr, false, 42, child},
  };
  for (const Case& c : cases) {
    char program[MAX_PATH] = "stale";
    const HINSTANCE h = c.storeOnly ? qor::kernel::FindExecutableInStore(c.file, c.directory, program)
                                    : FindExecutable(c.file, c.directory, program);
    EXPECT_EQ(Result(h) > 32 ? 42 : Result(h), c.result) << c.file << " in " << (c.directory ? c.directory : "-");
    EXPECT_EQ(program, c.program) << c.file;
  }

  // Without the store's class the desktop's default answers, unless only the store is asked.
  RegDeleteTree(HKEY_CLASSES_ROOT, ".htm");
  RegDeleteKey(HKEY_CLASSES_ROOT, ".htm");
  char program[MAX_PATH] = "";
  EXPECT_GT(Result(FindExecutable("readme.htm", m_docs.c_str(), program)), 32);
  EXPECT_EQ(program, child);
  EXPECT_EQ(Result(qor::kernel::FindExecutableInStore("readme.htm", m_docs.c_str(), program)), SE_ERR_NOASSOC);
  EXPECT_STREQ(program, "");
}

TEST_F(ShellTest, OpenStartsTheStoresCommandWithTheDocumentAsOneArgument) {
  Associate(".htm", "QorTest.Page", StoreCommand().c_str());
  Write(m_docs + "/$(id); a b.htm", "x");
  intptr_t result = 0;
  const auto lines = OpenAndRecord("$(id); a b.htm", m_docs.c_str(), &result);
  EXPECT_GT(result, 32);
  EXPECT_EQ(lines, (std::vector<std::string>{"cwd=" + m_docs, "[/open]", "[" + m_docs + "/$(id); a b.htm]"}));
}

TEST_F(ShellTest, OpenFallsBackToTheDesktopsExecLine) {
  intptr_t result = 0;
  const auto lines = OpenAndRecord("readme.htm", m_docs.c_str(), &result);
  EXPECT_GT(result, 32);
  EXPECT_EQ(lines, (std::vector<std::string>{"cwd=" + m_docs, "[--view]", "[" + m_docs + "/readme.htm]",
                                             "[--icon-code]", "[100%]"}));
}

TEST_F(ShellTest, OpenFailsWithTheShellsCodes) {
  const struct {
    const char* verb;
    const char* file;
    intptr_t result;
  } cases[] = {
      {"print", "readme.htm", SE_ERR_NOASSOC},
      {"open", "plain", SE_ERR_NOASSOC},
      {"open", "readme.rtf", SE_ERR_ASSOCINCOMPLETE},
      {"open", "none.htm", SE_ERR_FNF},
      {nullptr, "notes.txt", SE_ERR_NOASSOC},  // no glob, no default for text/plain
  };
  for (const auto& c : cases)
    EXPECT_EQ(Result(ShellExecute(nullptr, c.verb, c.file, nullptr, m_docs.c_str(), SW_SHOWNORMAL)), c.result)
        << (c.verb ? c.verb : "(null)") << " " << c.file;
}

}  // namespace
