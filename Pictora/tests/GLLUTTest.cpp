// Lookup tables: entries for given windows, the signed fill limit, the
// rebuild after Save and the copy constructor.
#include "GLLUT.h"

#include "GLPixelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class GLLUTTest : public gltest::DefaultConfig {
 protected:
  // GetData builds a missing table before it returns, so a test that looks for an unbuilt table
  // has to ask GetDataPtr instead.
  static int Entry(CGLLUT& lut, int i) { return static_cast<const BYTE*>(lut.GetData())[i]; }
};

// A window is spread over the levels 10 to 245 and fractions are cut off. With -100..100, index
// 65437 stands for -99 (65437 - 65536) and gets 10 + 1 * 235 / 200 = 11. Indices up to 32768 count
// as positive and those from 32769 as negative, so the level jumps between these two. A reversed
// window falls from 245 to 10, and one without width is a step at its value.
TEST_F(GLLUTTest, EntriesForWindows) {
  struct Case {
    double lo, hi;
    // The return value of SetRange is hi minus lo, so a reversed window gives a negative one.
    double result;
    std::vector<std::pair<int, int>> entries;
  } cases[] = {
      {0, 235, 235, {{0, 10}, {100, 110}, {235, 245}, {236, 245}, {32768, 245}, {32769, 10}, {65535, 10}}},
      {-100, 100, 200, {{65436, 10}, {65437, 11}, {65535, 126}, {0, 127}, {100, 245}, {32768, 245}, {32769, 10}}},
      {100, 0, -100, {{0, 245}, {99, 12}, {100, 10}, {32768, 10}, {32769, 245}, {65535, 245}}},
      {50, 50, 0, {{49, 10}, {50, 245}, {32768, 245}, {32769, 10}}},
  };
  for (const Case& c : cases) {
    CGLLUT lut;
    double lo = c.lo, hi = c.hi;
    EXPECT_DOUBLE_EQ(lut.SetRange(lo, hi), c.result);
    EXPECT_DOUBLE_EQ(lut.GetMinValue(), c.lo);
    EXPECT_DOUBLE_EQ(lut.GetMaxValue(), c.hi);
    for (const auto& [index, value] : c.entries)
      EXPECT_EQ(Entry(lut, index), value) << c.lo << ".." << c.hi << " @" << index;
  }
}

TEST_F(GLLUTTest, UnsignedTableFillsToItsLastEntryWithoutWrapping) {
  CGLLUT lut;
  lut.SetSigned(0);
  double lo = 0, hi = 235;
  lut.SetRange(lo, hi);
  EXPECT_EQ(Entry(lut, 32769), 245);
  EXPECT_EQ(Entry(lut, 65535), 245);
  EXPECT_EQ(Entry(lut, 0), 10);  // the fill never runs past the end onto entry 0

  // A narrow table ignores the signed flag and never writes past its end.
  CGLLUT narrow;
  narrow.SetData(calloc(256, 1), 256, 1, FALSE);
  narrow.SetSize(256, 1, 8);
  lo = -10;
  hi = 100;
  narrow.SetRange(lo, hi);
  EXPECT_EQ(Entry(narrow, 255), 245);
  // Entry 0 lies 10 above the low edge of a window 110 wide: 10 * 235 / 110 = 21.36, cut to 21,
  // gives level 31.
  EXPECT_EQ(Entry(narrow, 0), 10 + static_cast<int>(10 * 235.0 / 110));
}

TEST_F(GLLUTTest, ExtremeAndUndefinedWindowsStayDefined) {
  CGLLUT lut;
  double lo = -1e12, hi = 1e12;
  lut.SetRange(lo, hi);  // bounded work, no hang
  for (int i : {0, 1000, 40000, 65535}) {
    EXPECT_GE(Entry(lut, i), 10);
    EXPECT_LE(Entry(lut, i), 245);
  }
  lo = std::numeric_limits<double>::quiet_NaN();
  hi = 100;
  lut.SetRange(lo, hi);
  EXPECT_EQ(Entry(lut, 0), 10);
  EXPECT_EQ(Entry(lut, 100), 245);
}

TEST_F(GLLUTTest, ANewTableBuildsItsEntriesWhenFirstRead) {
  CGLLUT lut;
  double lo = 0, hi = 235;
  EXPECT_DOUBLE_EQ(lut.SetRange(lo, hi), 235);
  EXPECT_EQ(lut.GetDataPtr(), nullptr);  // a cell never drawn costs no table
  EXPECT_EQ(lut.GetSize(), CGLLUT::TABLE_SIZE);
  EXPECT_EQ(Entry(lut, 100), 110);
  EXPECT_NE(lut.GetDataPtr(), nullptr);
  lo = 100;
  hi = 0;
  lut.SetRange(lo, hi);  // a built table is rebuilt at once
  // Read through GetDataPtr, because GetData could build the table itself and hide a missing
  // rebuild.
  EXPECT_EQ(static_cast<const BYTE*>(lut.GetDataPtr())[0], 245);
}

TEST_F(GLLUTTest, SaveDropsTheTableAndGetDataRebuildsIt) {
  CGLLUT lut;
  double lo = 20, hi = 300;
  lut.SetRange(lo, hi);
  // The entries are copied out, since Save drops the table that GetData points to.
  const std::vector<BYTE> before(static_cast<const BYTE*>(lut.GetData()),
                                 static_cast<const BYTE*>(lut.GetData()) + CGLLUT::TABLE_SIZE);
  EXPECT_EQ(lut.Save(), 1);
  EXPECT_EQ(lut.GetDataPtr(), nullptr);
  const auto* pAfter = static_cast<const BYTE*>(lut.GetData());
  ASSERT_NE(pAfter, nullptr);
  EXPECT_EQ(std::vector<BYTE>(pAfter, pAfter + CGLLUT::TABLE_SIZE), before);
  EXPECT_EQ(lut.Load(), 0);

  // A new table is signed, so clearing the flag first shows that the copy takes it over.
  lut.SetSigned(0);
  CGLLUT copy(&lut);
  EXPECT_EQ(copy.GetSigned(), 0);
  EXPECT_EQ(copy.GetType(), 4);
  EXPECT_EQ(copy.GetText(), CString("Lookup table"));
  EXPECT_DOUBLE_EQ(copy.GetMaxValue(), 300);
  EXPECT_EQ(memcmp(copy.GetData(), lut.GetData(), CGLLUT::TABLE_SIZE), 0);
}

}  // namespace
