/*
 * Checks how CQorOSVersion sorts Windows versions, first with the record as the program finds it
 * and then with platform, major and minor numbers written straight into the static record its
 * queries read.
 */
#include "QorOSVersion.h"

#include <gtest/gtest.h>

namespace {

// Puts the version record back after each case.
class OSVersionTest : public ::testing::Test {
 protected:
  void TearDown() override { CQorOSVersion::ms_osvi = m_saved; }
  // GoogleTest builds a new fixture object for each test, so this copy is taken before the body
  // can overwrite the record.
  CQorOSVersion::VERSIONRECORD m_saved = CQorOSVersion::ms_osvi;
};

TEST_F(OSVersionTest, ThisSystemIsTheNTFamily) {
  EXPECT_TRUE(CQorOSVersion::IsWindowsNTPlatform());
  EXPECT_FALSE(CQorOSVersion::IsWindows9xPlatform());
  EXPECT_FALSE(CQorOSVersion::IsWindowsNT40());
  EXPECT_TRUE(CQorOSVersion::IsWindows2000());
}

TEST_F(OSVersionTest, VersionsAreClassified) {
  struct Case {
    DWORD dwPlatform, dwMajor, dwMinor;
    bool b95, b98, bNT40, b2000;
  };
  // At most one flag is set per row. 3.51 falls under NT 4.0, and 6.0 matches none of the four.
  const Case arrCases[] = {
      {1, 4, 0, true, false, false, false},   // 95
      {1, 4, 10, false, true, false, false},  // 98
      {1, 4, 90, false, true, false, false},  // Me counts as 98
      {2, 4, 0, false, false, true, false},   // NT 4.0
      {2, 3, 51, false, false, true, false}, {2, 5, 0, false, false, false, true},
      {2, 5, 1, false, false, false, true},  // 5.1 counts as 2000
      {2, 6, 0, false, false, false, false},
  };
  for (const Case& c : arrCases) {
    // The record takes major and minor first and the platform last, unlike the order in Case.
    CQorOSVersion::ms_osvi = {c.dwMajor, c.dwMinor, 0, c.dwPlatform};
    SCOPED_TRACE(testing::Message() << c.dwPlatform << ":" << c.dwMajor << "." << c.dwMinor);
    EXPECT_EQ(CQorOSVersion::IsWindows95() != 0, c.b95);
    EXPECT_EQ(CQorOSVersion::IsWindows98() != 0, c.b98);
    EXPECT_EQ(CQorOSVersion::IsWindowsNT40() != 0, c.bNT40);
    EXPECT_EQ(CQorOSVersion::IsWindows2000() != 0, c.b2000);
  }
}

}  // namespace
