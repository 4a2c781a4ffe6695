/*
 * Exercises the registry functions on top of a text file, settings.reg, in a folder named by
 * QOR_SETTINGS_DIR. The fixture sets that variable before each test, and forked children inherit
 * it, so parent and child work on one store. Most tests write through one handle and read back
 * through another handle, another process or the raw file text. The rest plant damaged, replaced
 * or linked files and check that the store neither loses values nor writes where it should not.
 */
#include "kernel/Environment.h"
#include "kernel/Settings.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the store at a folder of its own for each test.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    // Has to happen before the first registry call of a test, or that call would go to another
    // store.
    ASSERT_TRUE(SetEnvironmentVariable("QOR_SETTINGS_DIR", m_folder.Path().c_str()));
  }
  // Passing null removes the variable. It runs before the fixture is destroyed, so the variable is
  // gone by the time the folder is deleted.
  void TearDown() override { SetEnvironmentVariable("QOR_SETTINGS_DIR", nullptr); }

  // Opens the key or creates it with its missing parents; the caller must close it. The check is
  // an EXPECT because ASSERT cannot be used in a function that returns a value, so after a failure
  // the test goes on with whatever key holds, null at the start.
  static HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, disposition),
        ERROR_SUCCESS);
    return key;
  }
  // On entry size is the room in the buffer, on return the bytes stored with the terminator:
  // "-270" gives 5. Any failure, also a text too long for the buffer, comes back as <missing>.
  static std::string QueryText(HKEY key, const char* name) {
    char buffer[256];
    DWORD size = sizeof(buffer), type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
      return "<missing>";
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, std::strlen(buffer) + 1);
    return buffer;
  }
  static std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      // Set again in each round, because the call replaces the capacity with the length of the
      // name, which does not count the terminator.
      DWORD length = sizeof(name);
      LONG rc = RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      // Any other error also ends the loop, which has no upper bound of its own and would
      // otherwise run on while the error lasts.
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }
  static LONG SetText(HKEY key, const char* name, const std::string& text) {
    // The terminator is part of the stored data, hence the extra byte; QueryText relies on it when
    // it compares sizes.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  }
  // Runs `job` in a child process; true when it returned true there.
  template <class Job>
  static bool InChild(Job&& job) {
    const pid_t child = ::fork();
    // _exit skips destructors and the test framework's own ending. A normal return in the child
    // would run on into the remaining tests and delete the folder the parent still uses.
    if (child == 0) ::_exit(job() ? 0 : 1);
    int status = 0;
    // A failed fork, a child killed by a signal and a nonzero exit code all count as false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ScratchFolder m_folder;
};

// Rounds of the stress tests: a short run by default, more through the
// environment (QOR_KERNEL_STRESS_ROUNDS) for the thread checker.
int StressRounds() {
  const char* rounds = std::getenv("QOR_KERNEL_STRESS_ROUNDS");
  // An unset variable, a text that is no number, zero and negative values all fall back to 20
  // rounds.
  return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 20;
}

TEST_F(Settings, ValuesRoundTripThroughTheFile) {
  DWORD disposition = 0;
  HKEY metrics = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char height[] = "-270";
  ASSERT_EQ(RegSetValueEx(metrics, "MenuHeight", 0, REG_SZ, reinterpret_cast<const BYTE*>(height), sizeof(height)),
            ERROR_SUCCESS);
  // A binary record with zeros and every byte value that needs care in text.
  std::vector<BYTE> font(100);
  // The product wraps at 256: i = 7 gives 259, stored as 3. As 37 is odd, the hundred bytes all
  // differ, so a lost or shifted byte shows up in the comparison.
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<BYTE>(i * 37);
  ASSERT_EQ(RegSetValueEx(metrics, "MenuFont", 0, REG_BINARY, font.data(), static_cast<DWORD>(font.size())),
            ERROR_SUCCESS);
  const DWORD count = 0xDEADBEEF;
  ASSERT_EQ(RegSetValueEx(metrics, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4), ERROR_SUCCESS);
  // Holds the characters that could be taken for the file's own syntax: quotes, a backslash, a
  // line break, brackets, an equals sign and a semicolon. The value name below has quotes as well,
  // since names are written to the same file.
  const char awkward[] = "quote \" back\\slash\nnew line [x] = ;";
  ASSERT_EQ(RegSetValueEx(metrics, "Odd \"name\"", 0, REG_SZ, reinterpret_cast<const BYTE*>(awkward), sizeof(awkward)),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(metrics), ERROR_SUCCESS);

  // The file is read again when another writer changed it; simulate that by
  // touching nothing but reading through a fresh handle with other case.
  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "control panel\\DESKTOP\\windowmetrics", 0, KEY_READ, &again),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryText(again, "menuheight"), "-270");
  EXPECT_EQ(QueryText(again, "ODD \"NAME\""), awkward);

  DWORD type = 0, size = 0;
  // A null buffer asks only for type and size, so that the caller can allocate the right amount.
  ASSERT_EQ(RegQueryValueEx(again, "MenuFont", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 100u);
  std::vector<BYTE> read(10);
  // Ten bytes are too few, so the call must fail and still put the full size, 100, into size. That
  // number then serves as the new buffer length and as the capacity for the next call.
  size = 10;
  EXPECT_EQ(RegQueryValueEx(again, "MenuFont", nullptr, &type, read.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 100u);
  read.resize(size);
  ASSERT_EQ(RegQueryValueEx(again, "MenuFont", nullptr, &type, read.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(read, font);

  DWORD number = 0;
  size = sizeof(number);
  ASSERT_EQ(RegQueryValueEx(again, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 0xDEADBEEF);
  RegCloseKey(again);
}

TEST_F(Settings, ValuesSurviveAnotherProcessAndItsChangesAreSeen) {
  HKEY key = Create(HKEY_CLASSES_ROOT, "QmViewer.QorQmViewer\\CLSID");
  const char clsid[] = "{0A1B}";
  // A null name means the default value of the key. The child asks for it with an empty name,
  // which must lead to the same value.
  RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof(clsid));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reads what the parent wrote and answers with a value of its own.
    HKEY k = nullptr;
    // Results are gathered in ok and sent back as the exit code, because a failed EXPECT in the
    // child would not be counted by the parent. Once a step fails, the following ones are skipped.
    bool ok = RegOpenKeyEx(HKEY_CLASSES_ROOT, "qmviewer.qorqmviewer\\clsid", 0, KEY_READ, &k) == ERROR_SUCCESS;
    char buffer[32] = {};
    DWORD size = sizeof(buffer);
    ok = ok && RegQueryValueEx(k, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
         std::strcmp(buffer, "{0A1B}") == 0;
    const char answer[] = "from child";
    ok = ok &&
         RegSetValueEx(k, "Child", 0, REG_SZ, reinterpret_cast<const BYTE*>(answer), sizeof(answer)) == ERROR_SUCCESS;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The handle was opened before the fork, yet it has to show the value that the child wrote
  // afterwards.
  EXPECT_EQ(QueryText(key, "child"), "from child");
  EXPECT_EQ(QueryText(key, nullptr), "{0A1B}");
  RegCloseKey(key);
}

TEST_F(Settings, SubKeysEnumerateAndDelete) {
  HKEY root = Create(HKEY_LOCAL_MACHINE, "Software\\Qor");
  // Gamma is created on the way to Deep, and the listing below shows only the direct sub-keys.
  for (const char* name : {"beta", "Alpha", "Gamma\\Deep"}) RegCloseKey(Create(root, name));
  DWORD disposition = 0;
  RegCloseKey(Create(root, "ALPHA", &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // The order ignores case: plain byte order would put beta after Gamma. Alpha also keeps its
  // first spelling although it was opened as ALPHA.
  EXPECT_EQ(SubKeys(root), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));

  // Alpha needs six bytes with its terminator, so three are too few.
  char tiny[3];
  DWORD length = sizeof(tiny);
  EXPECT_EQ(RegEnumKeyEx(root, 0, tiny, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  EXPECT_EQ(RegDeleteKey(root, "gamma"), ERROR_ACCESS_DENIED);  // it has a sub-key
  HKEY gamma = nullptr;
  // Opened before the tree is deleted, to have a handle whose key disappears. Writing through it
  // must report the deletion and must not bring the key back; the handle itself still has to be
  // closed.
  ASSERT_EQ(RegOpenKeyEx(root, "Gamma", 0, KEY_READ, &gamma), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(root, "GAMMA"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(root), (std::vector<std::string>{"Alpha", "beta"}));
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueEx(gamma, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  RegCloseKey(gamma);
  EXPECT_EQ(RegDeleteKey(root, "beta"), ERROR_SUCCESS);
  // The second delete finds nothing and has to say so.
  EXPECT_EQ(RegDeleteKey(root, "beta"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(root);
}

TEST_F(Settings, MissingKeysValuesAndBadHandles) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  key = Create(HKEY_CURRENT_USER, "Empty");
  EXPECT_EQ(QueryText(key, "MenuFont"), "<missing>");
  EXPECT_EQ(RegDeleteValue(key, "MenuFont"), ERROR_FILE_NOT_FOUND);
  const char text[] = "v";
  RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
  EXPECT_EQ(RegDeleteValue(key, "NAME"), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(key, "Name"), "<missing>");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle that is already closed must be recognized and answered with an error, both by a
  // second close and by the query below.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Settings, UnreadableLinesAreKeptAsideNotLost) {
  // Two of the four lines cannot be read: one has no known form, and xyz is no number. The good
  // value before them must still be found. The file is written before the first registry call, so
  // the store meets it as existing data.
  m_folder.Write("settings.reg",
                 "[HKEY_CURRENT_USER\\Good]\n"
                 "\"Kept\"=sz:\"yes\"\n"
                 "this line is damaged\n"
                 "\"Bad\"=dword:xyz\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Good", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(key, "Kept"), "yes");
  EXPECT_EQ(QueryText(key, "Bad"), "<missing>");
  const char text[] = "new";
  // This save writes the file anew from what could be read. The damaged line therefore has to be
  // in the .broken file, or its text would be lost.
  ASSERT_EQ(RegSetValueEx(key, "Added", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(m_folder.Read("settings.reg.broken").find("this line is damaged"), std::string::npos);
  EXPECT_EQ(m_folder.Read("settings.reg").find("damaged"), std::string::npos);
}

// Another process's save that leaves the file's device, inode, size and
// time as they were (coarse time stamps, a reused inode) is still seen, and
// a later save here keeps it.
TEST_F(Settings, AnotherProcessesSaveIsSeenWhenTheFileLooksUnchanged) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Qor");
  ASSERT_EQ(SetText(key, "Shared", "aaaa"), ERROR_SUCCESS);
  const std::string file = m_folder / "settings.reg";
  const std::string kept = m_folder / "kept";
  struct stat before = {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // The second name keeps the old inode alive after the child's save, so that it can be put back
  // later with its number unchanged.
  ASSERT_EQ(::link(file.c_str(), kept.c_str()), 0);  // holds on to the inode we read

  // The new text has as many letters as the old one, so the size of the file stays the same too.
  ASSERT_TRUE(InChild([&] { return SetText(key, "Shared", "bbbb") == ERROR_SUCCESS; }));
  // Put the other process's text into the old inode with the old time.
  const std::string text = m_folder.Read("settings.reg");
  ASSERT_EQ(text.size(), static_cast<size_t>(before.st_size));
  // Fills the old inode with the child's text. Writing changes its time, which is why the old
  // times are set afterwards, to the nanosecond.
  const int fd = ::open(kept.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
  ASSERT_EQ(::rename(kept.c_str(), file.c_str()), 0);
  struct stat after = {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // Makes sure that the disguise worked. If inode or time differed, the checks below would pass
  // without testing the hard case.
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  EXPECT_EQ(QueryText(key, "Shared"), "bbbb");
  // A save that started from an outdated copy would write "aaaa" back over the other process's
  // value, so the file itself is checked after it.
  ASSERT_EQ(SetText(key, "Mine", "x"), ERROR_SUCCESS);
  EXPECT_NE(m_folder.Read("settings.reg").find("\"Shared\"=sz:\"bbbb\""), std::string::npos);
  RegCloseKey(key);
}

// Several processes, each with several threads, change the store at once:
// every value that any of them set is there at the end.
TEST_F(Settings, ConcurrentWritersLoseNothing) {
  const int rounds = StressRounds();
  HKEY key = Create(HKEY_CURRENT_USER, "Stress");
  auto write = [&](const std::string& writer) {
    bool ok = true;
    // SetText stands before ok in the condition, so it is called in every round even after a
    // failure, and one failure is still remembered.
    for (int i = 0; i < rounds; ++i) ok = SetText(key, (writer + "-" + std::to_string(i)).c_str(), writer) == 0 && ok;
    return ok;
  };
  auto threads = [&](const std::string& process) {
    // Each thread writes only its own element, and the second is read after the join, so the
    // results need no lock.
    bool ok[2] = {false, false};
    std::thread second([&] { ok[1] = write(process + "b"); });
    ok[0] = write(process + "a");
    second.join();
    return ok[0] && ok[1];
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    // The children are forked before the parent starts a thread of its own, because a fork copies
    // only the calling thread and could leave locks of the others held in the child.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(threads("p" + std::to_string(p)) ? 0 : 1);
    children.push_back(child);
  }
  EXPECT_TRUE(threads("parent"));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Four processes with two threads each leave 8 times rounds values, 160 by default. Each value
  // holds the name of its writer, so p1b-3 must read p1b, and a mix-up between writers shows as
  // well as a loss.
  for (const std::string process : {"p0", "p1", "p2", "parent"})
    for (const std::string thread : {"a", "b"})
      for (int i = 0; i < rounds; ++i)
        EXPECT_EQ(QueryText(key, (process + thread + "-" + std::to_string(i)).c_str()), process + thread);
  RegCloseKey(key);
}

// The temporary file of a save gets a fresh name, created exclusively: a
// link planted where the old fixed name was is never followed.
TEST_F(Settings, SavesDoNotFollowALinkAtTheTemporaryName) {
  m_folder.Write("victim", "untouched");
  // The name contains this process's own id, so a save by this process that used that pattern
  // would write through the link into victim.
  const std::string planted = m_folder / ("settings.reg.tmp." + std::to_string(::getpid()));
  ASSERT_EQ(::symlink((m_folder / "victim").c_str(), planted.c_str()), 0);
  HKEY key = Create(HKEY_CURRENT_USER, "Software");
  EXPECT_EQ(SetText(key, "Name", "value"), ERROR_SUCCESS);
  EXPECT_EQ(m_folder.Read("victim"), "untouched");
  EXPECT_EQ(QueryText(key, "Name"), "value");
  RegCloseKey(key);
  struct stat st = {};
  ASSERT_EQ(::stat((m_folder / "settings.reg").c_str(), &st), 0);
  // Only the owner may read and write the saved file, whatever the folder around it allows.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without a home folder nothing is stored, not even in a shared folder.
TEST_F(Settings, NoHomeFolderRefusesTheStore) {
  std::string saved[2];
  const char* names[2] = {"HOME", "XDG_CONFIG_HOME"};
  // Keeps the old values, since the environment belongs to the whole process and later tests may
  // need them.
  for (int i = 0; i < 2; ++i)
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  SetEnvironmentVariable("QOR_SETTINGS_DIR", nullptr);
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  HKEY key = nullptr;
  // Both results are stored first and checked only after the environment is back, so nothing can
  // leave the test while the variables are missing.
  const LONG created =
      RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const LONG opened = RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key);
  for (int i = 0; i < 2; ++i)
    if (!saved[i].empty()) ::setenv(names[i], saved[i].c_str(), 1);
  EXPECT_EQ(created, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(opened, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

// A damaged file with a key nested 100,000 levels deep is read without it
// (kept aside) and later saves work; keys deeper than the limit are refused.
TEST_F(Settings, KeysNestedTooDeepAreRefused) {
  std::string deep = "[HKEY_CURRENT_USER";
  for (int i = 0; i < 100000; ++i) deep += "\\k";
  // The good key comes after the deep one, so reading has to go on past the refused section and
  // not stop there.
  m_folder.Write("settings.reg", deep + "]\n\"Deep\"=sz:\"x\"\n[HKEY_CURRENT_USER\\Good]\n\"Kept\"=sz:\"yes\"\n");
  HKEY good = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Good", 0, KEY_READ, &good), ERROR_SUCCESS);
  EXPECT_EQ(SetText(good, "Added", "new"), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(good, "Kept"), "yes");
  // The complete section name is searched for, so the copy kept aside may not be shortened.
  EXPECT_NE(m_folder.Read("settings.reg.broken").find(deep), std::string::npos);
  RegCloseKey(good);

  std::string path = "k";
  // Starts with one k and adds 511 more, which makes 512 levels, the deepest path still accepted.
  // The call below adds one more and must be refused.
  for (int i = 1; i < 512; ++i) path += "\\k";
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Cleared so that the last check shows that the refused call left no handle behind.
  key = nullptr;
  EXPECT_EQ(
      RegCreateKeyEx(HKEY_CURRENT_USER, (path + "\\k").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, nullptr);
}

// Values keep the order they were set in; deleting one keeps the others
// reachable by name in any case.
TEST_F(Settings, ValuesKeepTheirOrderAcrossDeletes) {
  HKEY key = Create(HKEY_CURRENT_USER, "Order");
  for (const char* name : {"One", "Two", "Three", "Four"}) ASSERT_EQ(SetText(key, name, name), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValue(key, "two"), ERROR_SUCCESS);
  // Setting ONE must replace the value of One in its place and keep the first spelling, not add a
  // fifth entry at the end.
  ASSERT_EQ(SetText(key, "ONE", "again"), ERROR_SUCCESS);
  // With Two gone, the later values have moved up, so a lookup that still used their former
  // positions would find the wrong value or none.
  EXPECT_EQ(QueryText(key, "three"), "Three");
  EXPECT_EQ(QueryText(key, "FOUR"), "Four");
  const std::string text = m_folder.Read("settings.reg");
  // One long search text checks several things at once: the lines follow each other directly, in
  // the order they were first set, with no gap where Two was.
  EXPECT_NE(text.find("\"One\"=sz:\"again\"\n\"Three\"=sz:\"Three\"\n\"Four\""), std::string::npos) << text;
  RegCloseKey(key);
}

}  // namespace
