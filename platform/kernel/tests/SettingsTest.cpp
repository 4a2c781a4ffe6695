#include "kernel/Environment.h"
#include "kernel/Settings.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Points the store at a folder of its own for each test.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    ASSERT_TRUE(SetEnvironmentVariable("QOR_SETTINGS_DIR", m_folder.Path().c_str()));
  }
  void TearDown() override { SetEnvironmentVariable("QOR_SETTINGS_DIR", nullptr); }

  static HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, disposition),
        ERROR_SUCCESS);
    return key;
  }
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
      DWORD length = sizeof(name);
      LONG rc = RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }
  ScratchFolder m_folder;
};

TEST_F(Settings, ValuesRoundTripThroughTheFile) {
  DWORD disposition = 0;
  HKEY metrics = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char height[] = "-270";
  ASSERT_EQ(RegSetValueEx(metrics, "MenuHeight", 0, REG_SZ, reinterpret_cast<const BYTE*>(height), sizeof(height)),
            ERROR_SUCCESS);
  // A binary record with zeros and every byte value that needs care in text.
  std::vector<BYTE> font(100);
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<BYTE>(i * 37);
  ASSERT_EQ(RegSetValueEx(metrics, "MenuFont", 0, REG_BINARY, font.data(), static_cast<DWORD>(font.size())),
            ERROR_SUCCESS);
  const DWORD count = 0xDEADBEEF;
  ASSERT_EQ(RegSetValueEx(metrics, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4), ERROR_SUCCESS);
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
  ASSERT_EQ(RegQueryValueEx(again, "MenuFont", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 100u);
  std::vector<BYTE> read(10);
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
  RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof(clsid));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reads what the parent wrote and answers with a value of its own.
    HKEY k = nullptr;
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
  EXPECT_EQ(QueryText(key, "child"), "from child");
  EXPECT_EQ(QueryText(key, nullptr), "{0A1B}");
  RegCloseKey(key);
}

TEST_F(Settings, SubKeysEnumerateAndDelete) {
  HKEY root = Create(HKEY_LOCAL_MACHINE, "Software\\Qor");
  for (const char* name : {"beta", "Alpha", "Gamma\\Deep"}) RegCloseKey(Create(root, name));
  DWORD disposition = 0;
  RegCloseKey(Create(root, "ALPHA", &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(SubKeys(root), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));

  char tiny[3];
  DWORD length = sizeof(tiny);
  EXPECT_EQ(RegEnumKeyEx(root, 0, tiny, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  EXPECT_EQ(RegDeleteKey(root, "gamma"), ERROR_ACCESS_DENIED);  // it has a sub-key
  HKEY gamma = nullptr;
  ASSERT_EQ(RegOpenKeyEx(root, "Gamma", 0, KEY_READ, &gamma), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(root, "GAMMA"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(root), (std::vector<std::string>{"Alpha", "beta"}));
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueEx(gamma, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  RegCloseKey(gamma);
  EXPECT_EQ(RegDeleteKey(root, "beta"), ERROR_SUCCESS);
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
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Settings, UnreadableLinesAreKeptAsideNotLost) {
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
  ASSERT_EQ(RegSetValueEx(key, "Added", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(m_folder.Read("settings.reg.broken").find("this line is damaged"), std::string::npos);
  EXPECT_EQ(m_folder.Read("settings.reg").find("damaged"), std::string::npos);
}

}  // namespace
