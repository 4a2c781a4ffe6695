// Pixel kernels: the exact arithmetic of copy, convolution, inversion and
// both resamplers on raw rows.
#include "GLProc.h"

#include "GLConfig.h"
#include "GLTestSupport.h"

#include "ErShared.h"
#include "GLBuffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

TEST(GLProcTest, CopyConvertsThroughTheTableAndCopiesRowsWithoutOne) {
  // 16-bit units through a table of their high bytes, including units above
  // 32767 that index the upper half as unsigned words.
  std::vector<BYTE> high(65536);
  for (size_t i = 0; i < high.size(); i++) high[i] = static_cast<BYTE>(i >> 8);
  const uint16_t src16[2][11] = {{0x0102, 0x8000, 0xFFFF, 0x1234, 0x4000, 40000, 1, 2, 3, 4, 0x7F00},
                                 {0xAB00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0900}};
  BYTE dst[2][16];
  memset(dst, 0xEE, sizeof(dst));
  GLProcCopy(src16, dst, 11, 2, 16, 8, sizeof(src16[0]), sizeof(dst[0]), 0, nullptr, high.data());
  for (int y = 0; y < 2; y++) {
    for (int x = 0; x < 11; x++) EXPECT_EQ(dst[y][x], src16[y][x] >> 8) << x << "," << y;
    EXPECT_EQ(dst[y][11], 0xEE);  // nothing past the width
  }

  // Bytes through the identity table come out unchanged.
  std::vector<BYTE> identity(256);
  std::iota(identity.begin(), identity.end(), 0);
  const BYTE src8[3][5] = {{1, 2, 3, 4, 5}, {250, 251, 252, 253, 254}, {9, 8, 7, 6, 5}};
  BYTE out8[3][8] = {};
  GLProcCopy(src8, out8, 5, 3, 8, 8, 5, 8, 0, nullptr, identity.data());
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(out8[y][x], src8[y][x]);

  // Equal depths without a table copy the rows, each by its own pitch.
  uint16_t copy16[2][4] = {};
  GLProcCopy(src16, copy16, 3, 2, 16, 16, sizeof(src16[0]), sizeof(copy16[0]), 0, nullptr, nullptr);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(copy16[y][x], x < 3 ? src16[y][x] : 0);
}

TEST(GLProcTest, CopyBetweenDepthsWithoutATableKeepsTheUnitSize) {
  const uint16_t src[3] = {0x0FFF, 0x0800, 0xFFFF};  // 12-bit values, the last out of range
  BYTE dst[3] = {};
  GLProcCopy(src, dst, 3, 1, 12, 8, 6, 3, 0, nullptr, nullptr);
  EXPECT_EQ(dst[0], 0xFF);
  EXPECT_EQ(dst[1], 0x80);
  EXPECT_EQ(dst[2], 0xFF);
  const BYTE grey[2] = {0x40, 0xFF};
  BYTE rgb[6] = {};
  GLProcCopy(grey, rgb, 2, 1, 8, 24, 2, 6, 0, nullptr, nullptr);
  EXPECT_EQ(std::vector<BYTE>(rgb, rgb + 6), (std::vector<BYTE>{0x40, 0x40, 0x40, 0xFF, 0xFF, 0xFF}));
}

TEST(GLProcTest, ConvolutionCentresOnTheNextUnitAndClampsUnsignedUnits) {
  const GLFilterMatrix identity{0, {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}};
  struct Case {
    uint16_t centre;
    int low, high;
    int expected;
  } cases[] = {
      {1234, 0, 65535, 1234},
      {40000, 0, 65535, 40000},  // an unsigned unit above 32767 stays itself
      {40000, 0, 4095, 4095},
      {5, 100, 4095, 100},
  };
  for (const Case& c : cases) {
    // A 3 x 3 source of distinct units whose middle is the case's unit.
    uint16_t src[3][3] = {{1, 2, 3}, {4, c.centre, 6}, {7, 8, 9}};
    uint16_t dst[1] = {0xEEEE};
    GLProcConvolve(src, dst, 1, 1, c.low, c.high, sizeof(src[0]), sizeof(dst), 16, nullptr, &identity);
    EXPECT_EQ(dst[0], c.expected) << c.centre;
  }

  // Smoothing: shift 4 with weights 1 2 1 / 2 4 2 / 1 2 1; output (x, y)
  // is centred on source (x + 1, y + 1).
  const GLFilterMatrix smooth{4, {{1, 2, 1, 0}, {2, 4, 2, 0}, {1, 2, 1, 0}}};
  uint16_t src[4][5];
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) src[y][x] = static_cast<uint16_t>(100 * y + 10 * x);
  uint16_t dst[2][3] = {};
  GLProcConvolve(src, dst, 3, 2, 0, 65535, sizeof(src[0]), sizeof(dst[0]), 16, nullptr, &smooth);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(dst[y][x], 100 * (y + 1) + 10 * (x + 1));  // a linear ramp keeps its values
}

TEST(GLProcTest, ConvolutionOfBytesIsRefusedWithALogEntry) {
  gltest::LogCapture log;
  const GLFilterMatrix identity{0, {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}};
  const BYTE src[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  BYTE dst[1] = {0xEE};
  EXPECT_EQ(GLProcConvolve(src, dst, 1, 1, 0, 255, 3, 1, 8, nullptr, &identity), 0);
  EXPECT_EQ(dst[0], 0xEE);
  EXPECT_TRUE(log.Contains("ERROR: convolution of 8-bit images is not supported. "));
}

TEST(GLProcTest, InversionMirrorsAboutTheRange) {
  const BYTE src8[2] = {10, 255};
  BYTE dst8[2] = {};
  GLProcInvert(src8, dst8, 2, 1, 0, 255, 2, 2, 8, nullptr, nullptr);
  EXPECT_EQ(dst8[0], 245);
  EXPECT_EQ(dst8[1], 0);
  const uint16_t src16[2][2] = {{0, 1000}, {4095, 40000}};
  uint16_t dst16[2][2] = {};
  GLProcInvert(src16, dst16, 2, 2, 0, 4095, 4, 4, 12, nullptr, nullptr);
  EXPECT_EQ(dst16[0][0], 4095);
  EXPECT_EQ(dst16[0][1], 3095);
  EXPECT_EQ(dst16[1][0], 0);
  EXPECT_EQ(dst16[1][1], static_cast<uint16_t>(4095 - 40000));  // wraps to the unit size
}

TEST(GLProcTest, NearestNeighbourMapsColumnsAndRows) {
  const BYTE src[2][2] = {{0x00, 0x01}, {0x10, 0x11}};
  BYTE dst[4][4] = {};
  EXPECT_EQ(GLProcStretch(src, dst, 2, 2, 4, 4, 2, 4, 8, nullptr, nullptr), 0);
  const BYTE expected[4][4] = {
      {0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}, {0x10, 0x10, 0x10, 0x11}, {0x10, 0x10, 0x10, 0x11}};
  EXPECT_EQ(memcmp(dst, expected, sizeof(dst)), 0);
  EXPECT_EQ(GLProcStretch(src, dst, 2, 2, 4, 0, 2, 4, 8, nullptr, nullptr), -1);

  // Colour pixels move as three bytes.
  const BYTE rgb[1][6] = {{1, 2, 3, 4, 5, 6}};
  BYTE out[1][12] = {};
  GLProcStretch(rgb, out, 2, 1, 4, 1, 6, 12, 24, nullptr, nullptr);
  EXPECT_EQ(std::vector<BYTE>(out[0], out[0] + 12), (std::vector<BYTE>{1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6}));
}

TEST(GLProcTest, BilinearResamplingArithmetic) {
  // A flat field comes out one or two units low, also above 32767.
  struct Case {
    int bits;
    int value;
    int expected;
  } flats[] = {{16, 1000, 998}, {16, 40000, 39996}, {8, 200, 198}};
  for (const Case& c : flats) {
    const int nBytes = c.bits / 8;
    std::vector<BYTE> src(static_cast<size_t>(8 * 8 * nBytes));
    std::vector<BYTE> dst(static_cast<size_t>(20 * 20 * nBytes), 0);
    for (int i = 0; i < 64; i++) {
      if (nBytes == 2) {
        const auto u = static_cast<uint16_t>(c.value);
        memcpy(&src[static_cast<size_t>(2 * i)], &u, 2);
      } else {
        src[static_cast<size_t>(i)] = static_cast<BYTE>(c.value);
      }
    }
    GLProcSmooth(src.data(), dst.data(), 8, 8, 20, 20, 8 * nBytes, 20 * nBytes, c.bits, nullptr, nullptr);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) {
        int v = dst[static_cast<size_t>((y * 20 + x) * nBytes)];
        if (nBytes == 2) {
          uint16_t u;
          memcpy(&u, &dst[static_cast<size_t>((y * 20 + x) * 2)], 2);
          v = u;
        }
        ASSERT_EQ(v, c.expected) << c.value << " at " << x << "," << y;
      }
  }

  // A ramp 0, 1000, 2000 widened to four units: the column accumulator
  // starts one unit back, so each output blends the column before its own.
  const uint16_t ramp[3] = {0, 1000, 2000};
  uint16_t out[4] = {};
  GLProcSmooth(ramp, out, 3, 1, 4, 1, 6, 8, 16, nullptr, nullptr);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 499, 998, 1498}));

  // One source row: the lower neighbour never lies outside the source.
  const BYTE row[1][2] = {{100, 100}};
  BYTE tall[5][2] = {};
  GLProcSmooth(row, tall, 2, 1, 2, 5, 2, 2, 8, nullptr, nullptr);
  EXPECT_EQ(tall[4][1], 98);

  // Colour pixels resample by nearest neighbour.
  const BYTE rgb[1][6] = {{1, 2, 3, 4, 5, 6}};
  BYTE rgbOut[1][6] = {};
  GLProcTable[4](rgb, rgbOut, 2, 1, 2, 1, 6, 6, 24, nullptr, nullptr);
  EXPECT_EQ(std::vector<BYTE>(rgbOut[0], rgbOut[0] + 6), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
}

TEST(GLProcTest, ZeroSizesAndNullPointersWriteNothing) {
  BYTE src[4] = {1, 2, 3, 4};
  BYTE dst[4] = {9, 9, 9, 9};
  for (int i = 0; i < 5; i++) {
    EXPECT_LE(GLProcTable[i](src, dst, 0, 0, 0, 0, 4, 4, 8, nullptr, nullptr), 0);
    GLProcTable[i](nullptr, dst, 1, 1, 1, 1, 4, 4, 8, nullptr, nullptr);
  }
  EXPECT_EQ(std::vector<BYTE>(dst, dst + 4), (std::vector<BYTE>{9, 9, 9, 9}));
}

// A window conversion in place (the bytes written over the units being
// read) gives what the table gives: it must not compute first and check
// against units it already overwrote.
TEST(GLProcTest, WindowConversionInPlaceFollowsTheTable) {
  std::vector<BYTE> table(65536);
  for (size_t i = 0; i < table.size(); i++) table[i] = static_cast<BYTE>(std::min<size_t>(i / 4, 255));
  table[300] = 7;  // the window does not hold here
  GLLinearWindow window;
  window.nWidth = 1020;
  window.nScale = 1u << 22;  // a quarter a unit
  std::vector<uint16_t> units(64);
  for (size_t i = 0; i < units.size(); i++) units[i] = static_cast<uint16_t>(i * 10);
  std::vector<uint16_t> place = units;
  GLProcCopyWindow(place.data(), place.data(), 64, 1, 128, 64, table.data(), window);
  const auto* pBytes = reinterpret_cast<const BYTE*>(place.data());
  for (size_t i = 0; i < units.size(); i++) EXPECT_EQ(pBytes[i], table[units[i]]) << i;
}

// A table copy whose destination runs from a buffer the engine made into
// memory that is not there is refused by the kernel: nothing is written.
TEST(GLProcTest, CopyPastTheEndOfAMadeBufferIsRefused) {
  gltest::EnsureLogOpen();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* pages = static_cast<BYTE*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  CGLBuffer target;
  target.SetData(pages, static_cast<UINT>(page), 4, FALSE);
  qor::scribbet::AddCheckedBlock(pages, page);  // as a buffer the engine made is recorded
  std::vector<uint16_t> src(2 * page, 7);
  std::vector<BYTE> ones(65536, 1), twos(65536, 2);
  const int nRows = static_cast<int>(page / 64);
  GLProcCopy(src.data(), pages, 64, nRows, 16, 8, 128, 64, 0, nullptr, ones.data());  // fits
  EXPECT_EQ(pages[0], 1);
  EXPECT_EQ(pages[page - 1], 1);
  GLProcCopy(src.data(), pages, 64, nRows + 1, 16, 8, 128, 64, 0, nullptr, twos.data());  // one row past: nothing
  EXPECT_EQ(pages[0], 1);
  // The same through a window: refused before a unit is computed.
  std::vector<BYTE> flat(65536, 10);
  GLLinearWindow window;
  window.nBase = 10;
  GLProcCopyWindow(src.data(), pages, 64, nRows + 1, 128, 64, flat.data(), window);
  EXPECT_EQ(pages[0], 1);
  GLProcCopyWindow(src.data(), pages, 64, nRows, 128, 64, flat.data(), window);  // fits
  EXPECT_EQ(pages[page - 1], 10);
  target.SetData(nullptr, 0, 4, FALSE);
  qor::scribbet::RemoveCheckedBlock(pages);
  munmap(pages, 2 * page);
}

}  // namespace
