// The synchroniser's measured rate: unrounded, and its whole part from
// CalcRate.
#include "GLSync.h"
#include "GLControlTestSupport.h"

#include <gtest/gtest.h>

// Sixteen touches spread so that 16 of them take 1 / 23.6 s each.
TEST(GLSyncMeasureTest, TheMeasuredRateKeepsItsFraction) {
  controltest::ScopedClock clock;
  CGLSync sync;
  EXPECT_EQ(sync.MeasureRate(), 0.0) << "no samples";
  const double dSpan = 16 / 23.6;
  for (int i = 0; i < 16; i++) {
    controltest::ScopedClock::Now() = 100.0 + i * dSpan / 15;
    sync.Touch();
  }
  EXPECT_NEAR(sync.MeasureRate(), 23.6, 1e-9);
  EXPECT_EQ(sync.CalcRate(), 23);
}
