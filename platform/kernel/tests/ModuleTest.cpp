/*
 * Loads a test plugin by Windows-style names and checks that the accepted spellings all give the
 * same module handle, while names with a folder part are refused. The plugin must already exist as
 * KernelTestPlugin.so in QOR_BIN_DIR. Path queries are then checked with an ample buffer and with
 * a short one.
 */
#include "kernel/Module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kPluginPath = std::string(QOR_BIN_DIR) + "/KernelTestPlugin.so";

TEST(ModuleTest, NamesMapToTheLibraryInTheProgramFolder) {
  HMODULE first = LoadLibrary("KernelTestPlugin.dll");
  ASSERT_NE(first, nullptr);
  for (const char* name : {"KERNELTESTPLUGIN.DLL", "kerneltestplugin", "KernelTestPlugin", "KernelTestPlugin.Dll"}) {
    HMODULE again = LoadLibrary(name);
    EXPECT_EQ(again, first) << name;
    // Each extra load is paired with its own release, so that first still holds the module for the
    // lookups below.
    if (again) FreeLibrary(again);
  }
  auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(first, "KernelTestPluginAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  char path[512] = {};
  EXPECT_EQ(GetModuleFileName(first, path, sizeof(path)), kPluginPath.size());
  EXPECT_EQ(path, kPluginPath);
  EXPECT_EQ(GetModuleHandle("kerneltestplugin.DLL"), first);
  EXPECT_TRUE(FreeLibrary(first));
}

TEST(ModuleTest, FolderPartsAndMissingNamesAreRefused) {
  struct Case {
    std::string name;
    DWORD error;
  };
  // The drive case has no slash, so its colon alone must be enough for refusal. For .dll, no name
  // is left once the ending is taken off.
  const Case cases[] = {
      {"sub/KernelTestPlugin.dll", ERROR_INVALID_NAME},
      {"..\\KernelTestPlugin", ERROR_INVALID_NAME},
      {"C:KernelTestPlugin.dll", ERROR_INVALID_NAME},
      {kPluginPath, ERROR_INVALID_NAME},
      {".dll", ERROR_INVALID_NAME},
      {"NoSuchPlugin.dll", ERROR_MOD_NOT_FOUND},
      {"libc", ERROR_MOD_NOT_FOUND},  // never searched for outside the program folder
  };
  for (const Case& c : cases) {
    // Clears the error so that one left by the previous case cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(c.name.c_str()), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(GetModuleHandle("NoSuchPlugin"), nullptr);
}

TEST(ModuleTest, ProgramPathAndShortBuffers) {
  char path[512] = {};
  DWORD length = GetModuleFileName(nullptr, path, sizeof(path));
  EXPECT_EQ(std::string(path), qor::kernel::ProgramPath());
  EXPECT_EQ(length, qor::kernel::ProgramPath().size());
  EXPECT_EQ(qor::kernel::ProgramFolder(), QOR_BIN_DIR);
  EXPECT_NE(GetModuleHandle(nullptr), nullptr);

  char shortBuffer[5];
  // Five bytes hold four characters and the terminator: a path starting with /opt/ is cut to /opt.
  // The result is then the buffer size, not the number of characters copied.
  EXPECT_EQ(GetModuleFileName(nullptr, shortBuffer, sizeof(shortBuffer)), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(shortBuffer), qor::kernel::ProgramPath().substr(0, 4));
}

}  // namespace
