// Engine configuration: entries that are not set, wheel acceleration, filter
// kernels, modality codes and the small switch tables.
#include "GLConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Covers what the engine configuration answers when asked for values, kernels, codes and switches.
// The fixture holds one configuration by value and calls Init on it before each test, so switches
// changed in one test do not reach the next. Most checks query that object directly; the swap test
// also installs it as the process-wide current configuration and has to put the earlier one back.
class GLConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { m_config.Init(); }
  CGLConfig m_config;
};

TEST_F(GLConfigTest, UnsetEntriesFallBack) {
  // With no entry set, the argument is the fallback in hundredths, so 50 comes back as 0.5.
  EXPECT_DOUBLE_EQ(m_config.GetMouseDelta(50), 0.5);
  EXPECT_EQ(m_config.GetString("Node", nullptr, "Entry", "fallback", nullptr), CString("fallback"));
  EXPECT_EQ(m_config.GetMenuMode(99), 0);  // no such monitor
  EXPECT_EQ(m_config.GetMenuPos(99), CPoint(0, 0));
}

TEST_F(GLConfigTest, CurrentConfigurationIsSwapped) {
  CGLConfig* pPrevious = CGLConfig::Set(&m_config);
  EXPECT_EQ(&CGLConfig::Get(), &m_config);
  // Set returns the configuration it replaces. Restoring pPrevious here matters because m_config
  // dies with the fixture and must not stay current.
  EXPECT_EQ(CGLConfig::Set(pPrevious), &m_config);
}

TEST_F(GLConfigTest, WheelDeltaAccelerates) {
  struct Case {
    int nDelta;
    // Up to one notch of 120 the result is proportional, so 60 gives 0.5. Two notches forward give
    // 2.4 instead of 2.0, while two backward stay at -2.0.
    double dExpected;
  } cases[] = {{120, 1.0}, {240, 2.4}, {60, 0.5}, {-240, -2.0}, {0, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(m_config.GetWheelDelta(c.nDelta), c.dExpected, 1e-12) << c.nDelta;
}

TEST_F(GLConfigTest, FilterKernels) {
  const GLFilterMatrix* pIdentity = m_config.GetFilterMatrix(0.0);
  EXPECT_EQ(pIdentity->nShift, 0);
  EXPECT_EQ(pIdentity->nWeight[1][1], 1);
  // Every kernel's weights sum to 2 to the power of its shift, the fourth
  // column is empty, and negative kernels smooth (no negative weight).
  for (int k = -8; k <= 8; k++) {
    const GLFilterMatrix* pKernel = m_config.GetFilterMatrix(k);
    int nSum = 0;
    for (const auto& row : pKernel->nWeight) {
      EXPECT_EQ(row[3], 0) << k;
      for (int i = 0; i < 3; i++) {
        nSum += row[i];
        if (k < 0) {
          EXPECT_GE(row[i], 0) << k;
        }
      }
    }
    // A sum equal to the divisor keeps flat areas at their grey. For -1 the shift is 4, so the
    // weights total 16: 12 in the centre and 4 around it.
    EXPECT_EQ(nSum, 1 << pKernel->nShift) << k;
  }
  // Comparing pointers shows that the fraction is cut towards zero: -2.9 shares the kernel of -2,
  // where rounding would select -3.
  EXPECT_EQ(m_config.GetFilterMatrix(-2.9), m_config.GetFilterMatrix(-2));
  EXPECT_EQ(m_config.GetFilterMatrix(3.7)->nShift, 1);
  EXPECT_EQ(m_config.GetFilterMatrix(1)->nWeight[1][1], 12);
  EXPECT_EQ(m_config.GetFilterMatrix(-1)->nWeight[1][1], 12);
  EXPECT_EQ(m_config.GetFilterMatrix(-1)->nShift, 4);
  for (double dOut :
       {9.0, 0.5, -9.5, 1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(m_config.GetFilterMatrix(dOut), pIdentity) << dOut;
  }
}

TEST_F(GLConfigTest, ModalityCodes) {
  struct Case {
    const char* pszCode;
    int nIndex;
  } cases[] = {{"MR", 0},  {"CT", 1},  {"BI", 9},   {"CD", 10}, {"FS", 19},   {"LP", 20},
               {"OT", 29}, {"ct", -1}, {"MRI", -1}, {"", -1},   {nullptr, -1}};
  // The match is exact in case and length.
  for (const auto& c : cases) EXPECT_EQ(CGLConfig::GetModalityIndex(c.pszCode), c.nIndex);
  EXPECT_EQ(m_config.GetEnableImageFlip("XX"), 2);
  EXPECT_EQ(m_config.GetEnableImageFlip("CT"), 2);
}

TEST_F(GLConfigTest, SwitchTables) {
  // The 0x1000 bit turns a switch on and the low part selects it; a plain 3 turns switch 3 off
  // again.
  m_config.SetAnnotPersistence(0x1003);
  EXPECT_EQ(m_config.GetAnnotPersistence(3), 1);
  m_config.SetAnnotPersistence(3);
  EXPECT_EQ(m_config.GetAnnotPersistence(3), 0);
  m_config.SetAnnotPersistence(0x1000 + 8);  // outside the switches: ignored
  EXPECT_EQ(m_config.GetAnnotPersistence(8), 0);

  struct Case {
    int nMode, nCrt, nExtra;
  } cases[] = {{2, 1, 0}, {3, 1, 1}, {1, 0, 0}};
  // One object runs through all modes, so mode 1 must also clear both lines that mode 3 turned on.
  for (const auto& c : cases) {
    m_config.SetShowCrossRefLine(c.nMode);
    EXPECT_EQ(m_config.DisplayCrtCrossRefLine(), c.nCrt);
    EXPECT_EQ(m_config.DisplayExtraCrossRefLine(), c.nExtra);
  }
}

}  // namespace
