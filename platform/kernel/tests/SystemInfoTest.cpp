/*
 * Checks three services against exact expectations: environment variables, machine and user names
 * with memory figures, and system error texts. The tests share no state apart from the process
 * itself, so the environment test removes its variable again. Failing calls are followed at once
 * by a look at GetLastError, before another call can replace the code.
 */
#include "kernel/Environment.h"
#include "kernel/Errors.h"
#include "kernel/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(Environment, WritesReachGetenvAndChildren) {
  ASSERT_TRUE(SetEnvironmentVariable("QOR_KFILES_PROBE", "C:\\Temp\\QOR_LOG"));
  ASSERT_NE(std::getenv("QOR_KFILES_PROBE"), nullptr);
  EXPECT_STREQ(std::getenv("QOR_KFILES_PROBE"), "C:\\Temp\\QOR_LOG");

  char small[4];
  // The text has 15 characters. A buffer that is too small yields the size with terminator, 16,
  // while a successful read yields the length without it, 15.
  EXPECT_EQ(GetEnvironmentVariable("QOR_KFILES_PROBE", small, sizeof(small)), 16u);  // size needed
  char buffer[64];
  EXPECT_EQ(GetEnvironmentVariable("QOR_KFILES_PROBE", buffer, sizeof(buffer)), 15u);
  EXPECT_STREQ(buffer, "C:\\Temp\\QOR_LOG");

  // A real child process shows that the variable reaches the environment passed on by exec. If
  // exec fails, _exit(127) keeps the forked copy from running on through the tests, and the status
  // check below reports it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", "test \"$QOR_KFILES_PROBE\" = 'C:\\Temp\\QOR_LOG'", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(SetEnvironmentVariable("QOR_KFILES_PROBE", nullptr));
  EXPECT_EQ(std::getenv("QOR_KFILES_PROBE"), nullptr);
  EXPECT_EQ(GetEnvironmentVariable("QOR_KFILES_PROBE", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // A name holding '=' is refused, since '=' separates name from value in an environment entry.
  EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
}

TEST(SystemInfo, NamesFollowTheirBufferRules) {
  char name[64];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetComputerName(name, &size));
  EXPECT_EQ(size, std::strlen(name));
  EXPECT_GT(size, 0u);
  EXPECT_EQ(std::strchr(name, '.'), nullptr);
  // One byte has room for the terminator alone. The failed call stores the size needed, terminator
  // included, whereas the successful call above stored the bare length, hence size + 1.
  DWORD tiny = 1;
  EXPECT_FALSE(GetComputerName(name, &tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(tiny, size + 1);

  char user[UNLEN + 1];
  DWORD userSize = sizeof(user);
  ASSERT_TRUE(GetUserName(user, &userSize));
  EXPECT_EQ(userSize, std::strlen(user) + 1);  // this one counts the terminator
  tiny = 1;
  EXPECT_FALSE(GetUserName(user, &tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(tiny, userSize);
}

TEST(SystemInfo, MemoryFiguresAreConsistent) {
  MEMORYSTATUS status = {};
  GlobalMemoryStatus(&status);
  EXPECT_GT(status.dwTotalPhys, 16u * 1024 * 1024);
  EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
  EXPECT_GE(status.dwTotalPageFile, status.dwTotalPhys);
  EXPECT_LE(status.dwAvailPageFile, status.dwTotalPageFile);
  EXPECT_LE(status.dwAvailVirtual, status.dwTotalVirtual);
  EXPECT_LE(status.dwMemoryLoad, 100u);

  // dwLength stays zero here, and the call must reject a structure whose size field was not filled
  // in.
  MEMORYSTATUSEX wrong = {};
  EXPECT_FALSE(GlobalMemoryStatusEx(&wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ErrorTexts, SystemTextsEndWithALineEndAndUnknownCodesFail) {
  char text[256];
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.\r\n"},
      {0x80070005u, "Access is denied.\r\n"},  // an HRESULT of the Win32 facility
      {0x80004003u, "Invalid pointer\r\n"},
  };
  for (const Case& c : cases) {
    DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.code,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr);
    // The returned length leaves out the terminator but includes the closing \r\n.
    EXPECT_EQ(length, std::strlen(c.text));
    EXPECT_STREQ(text, c.text);
  }
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345u, 0, text, sizeof(text), nullptr), 0u);
  // Five bytes cannot hold "Access is denied." with its line end, so nothing is returned and the
  // error names the buffer.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, text, 5, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // SystemErrorText gives the text without the line end, and an empty string for an unknown code.
  EXPECT_EQ(qor::kernel::SystemErrorText(ERROR_ALREADY_EXISTS), "Cannot create a file when that file already exists.");
  EXPECT_EQ(qor::kernel::SystemErrorText(0x12345u), "");
}

}  // namespace
