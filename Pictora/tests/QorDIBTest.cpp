/*
 * Feeds the QorDIB functions with packed DIBs built by hand or captured from a canvas and compares
 * what comes back with numbers worked out from the DIB and BMP layouts. MakeDib and Capture supply
 * the handles; HeaderOf, ReadFile and At read headers and saved files back. Handles and raw
 * buffers returned to a test belong to it: the former go to QorDIBDeleteDIB, the latter to
 * QorDIBFreeRawBuffer. The clipboard tests work on the one system clipboard, so their fixture
 * empties it before and after each.
 */
#include "QorDIB.h"

#include "ui/Clipboard.h"

#include "GLDrawTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using drawtest::Canvas;

// A packed DIB from its parts: 40-byte header, colour table, rows as given
// (bottom row first), each padded to four bytes.
HDIB MakeDib(int nBits, int nWidth, int nHeight, const std::vector<RGBQUAD>& table,
             const std::vector<std::vector<BYTE>>& rows) {
  // Row length in bytes, the bits rounded up to whole 32-bit words. Three pixels of 24 bits are 72
  // bits, (72 + 31) / 32 = 3 words, so 12 bytes; eight pixels of 1 bit still take one word, 4
  // bytes.
  const int nRow = (nBits * nWidth + 31) / 32 * 4;
  // The vector starts zero-filled, so row padding and rows the caller leaves out come out as
  // zeros. Tests that need just a well-formed block pass no rows at all.
  std::vector<BYTE> bytes(sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD) + size_t(nRow) * nHeight);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = nWidth;
  h.biHeight = nHeight;
  h.biPlanes = 1;
  h.biBitCount = WORD(nBits);
  // Zero here means a full table for the depth, so the caller must pass 256 entries at 8 bits and
  // 2 at 1 bit. Above 8 bits the header implies no table, so its length has to be stated.
  h.biClrUsed = DWORD(nBits > 8 ? table.size() : 0);
  std::memcpy(bytes.data(), &h, sizeof(h));
  if (!table.empty()) std::memcpy(bytes.data() + sizeof(h), table.data(), table.size() * sizeof(RGBQUAD));
  BYTE* pPixels = bytes.data() + sizeof(h) + table.size() * sizeof(RGBQUAD);
  // Each row is placed by the padded length, not by its own size. A row may hold at most nRow
  // bytes, and there may be at most nHeight rows, because the block was sized from those two.
  for (size_t y = 0; y < rows.size(); y++)
    if (!rows[y].empty()) std::memcpy(pPixels + y * nRow, rows[y].data(), rows[y].size());
  return QorDIBCreateDIB(bytes.data(), DWORD(bytes.size()));
}

BITMAPINFOHEADER HeaderOf(HDIB hDIB) {
  BITMAPINFOHEADER h{};
  std::memcpy(&h, QorDIBLockDIB(hDIB), sizeof(h));
  return h;
}

// A file that cannot be opened gives an empty vector, so the size assertion in the calling test
// reports it.
std::vector<BYTE> ReadFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copies the value out because BMP fields sit at offsets such as 2, 10 and 34, which are not
// multiples of four. The caller must know that nOffset + sizeof(T) lies inside the bytes, hence
// the size assertions before the first use.
template <class T>
T At(const std::vector<BYTE>& bytes, size_t nOffset) {
  T value{};
  std::memcpy(&value, bytes.data() + nOffset, sizeof(T));
  return value;
}

// A folder of its own for each instance, removed with its contents when the test's scope ends,
// including when a failed ASSERT returns early.
class TempFolder {
 public:
  TempFolder() {
    // An array rather than a pointer to the literal, since mkdtemp writes the chosen name over the
    // X characters.
    char szPath[] = "/tmp/qordib_testXXXXXX";
    m_strPath = mkdtemp(szPath);
  }
  ~TempFolder() { std::system(("rm -rf '" + m_strPath + "'").c_str()); }
  std::string File(const char* pszName) const { return m_strPath + "/" + pszName; }

 private:
  std::string m_strPath;
};

// A 32-bit DIB of the canvas area, as the screen capture makes it.
HDIB Capture(Canvas& canvas, CRect rect) { return QorDIBCaptureDIB(rect, &canvas.dc); }

// The single channels give 76, 150 and 27, which add up to 253, while white gives 255. That fits
// dividing once after the weighted sum, not per channel: weights 77, 151 and 28 make 256 and yield
// 76.7, 150.4 and 27.9, each cut down to the expected value.
TEST(QorDIBLuminance, WeightsSumTo256) {
  struct Case {
    BYTE r, g, b, nExpected;
  } cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150},
               {0, 0, 255, 27},      {0, 0, 0, 0},    {100, 100, 100, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(QorDIBGetLuminance(c.r, c.g, c.b), c.nExpected);
    // The packed form has to be taken apart in RGB order. With red and blue swapped, pure red
    // would give 27 instead of 76.
    const COLORREF color = RGB(c.r, c.g, c.b);
    EXPECT_EQ(QorDIBGetLuminance(color), c.nExpected);
  }
}

TEST(QorDIBSave, BmpFileLayoutByteForByte) {
  TempFolder folder;
  // 3 x 2 pixels of 24 bits: rows of 9 bytes padded to 12.
  HDIB hDIB = MakeDib(24, 3, 2, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}});
  const std::string strFile = folder.File("three.bmp");
  ASSERT_EQ(QorDIBSaveDIB(strFile.c_str(), hDIB), 1);
  const std::vector<BYTE> bytes = ReadFile(strFile);
  // Must hold before the reads below, which index up to the last byte: 14 bytes of file header, 40
  // of info header and 2 rows of 12 make 78.
  ASSERT_EQ(bytes.size(), 78u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(At<DWORD>(bytes, 2), 78u);
  EXPECT_EQ(At<WORD>(bytes, 6), 0);
  EXPECT_EQ(At<WORD>(bytes, 8), 0);
  EXPECT_EQ(At<DWORD>(bytes, 10), 54u);
  // The info header starts at 14, so its fields lie at 14 plus their own offset: width at 18,
  // height at 22, bit count at 14 + 14 = 28, image size at 14 + 20 = 34.
  EXPECT_EQ(At<DWORD>(bytes, 14), 40u);
  EXPECT_EQ(At<LONG>(bytes, 18), 3);
  EXPECT_EQ(At<LONG>(bytes, 22), 2);
  EXPECT_EQ(At<WORD>(bytes, 28), 24);
  EXPECT_EQ(At<DWORD>(bytes, 34), 24u);  // image size, written into the header
  // MakeDib left this field zero, so the 2 * 12 bytes were filled into the caller's own block and
  // not just into the file.
  EXPECT_EQ(HeaderOf(hDIB).biSizeImage, 24u);
  // The rows keep their bottom-first order and each carries three zero bytes of padding.
  const BYTE kRows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 54, kRows, sizeof(kRows)), 0);
  QorDIBDeleteDIB(hDIB);
}

TEST(QorDIBSave, FailuresAreReported) {
  TempFolder folder;
  HDIB hDIB = MakeDib(24, 3, 2, {}, {});
  EXPECT_EQ(QorDIBSaveDIB(folder.File("missing/folder/x.bmp").c_str(), hDIB), 0);
  EXPECT_EQ(QorDIBSaveDIB(folder.File("none.bmp").c_str(), nullptr), 0);
  EXPECT_EQ(QorDIBSaveDIB(nullptr, hDIB), 0);
  // The device is probed first, so a system without it skips this case. Opening it succeeds and
  // the error comes with the data; with buffered output that can be as late as the flush or close,
  // so a 0 here depends on those results being looked at as well.
  if (FILE* pFull = std::fopen("/dev/full", "wb")) {
    std::fclose(pFull);
    EXPECT_EQ(QorDIBSaveDIB("/dev/full", hDIB), 0);  // every write fails there
  }
  QorDIBDeleteDIB(hDIB);
  // Deleting null has to do nothing; the test passes by getting past this call.
  QorDIBDeleteDIB(nullptr);
}

TEST(QorDIBCheck, BlocksShorterThanTheirPicturesAreRefused) {
  TempFolder folder;
  HDIB hGood = MakeDib(24, 3, 2, {}, {});
  const DWORD nSize = QorDIBGetDIBSize(hGood);
  // A case keeps the first nKeep bytes of the good 64-byte block and may then patch its header:
  // offset 0 is the header size, 4 the width, 14 the bit count and 32 the colours used. The bytes
  // 00 01 00 00 read as 256 colours, a table of 1024 bytes in a block of 64. The width 0x7FFFFFFF
  // is one whose row length does not fit in 32 bits.
  struct Case {
    const char* pszName;
    DWORD nKeep;
    void (*Mangle)(BYTE*);
  } cases[] = {
      {"pixels cut", nSize - 1, nullptr},
      {"header cut", 20, nullptr},
      {"unknown header", nSize, [](BYTE* p) { p[0] = 64; }},
      {"huge width", nSize, [](BYTE* p) { std::memcpy(p + 4, "\xff\xff\xff\x7f", 4); }},
      {"odd depth", nSize, [](BYTE* p) { p[14] = 7; }},
      {"colour table past the end", nSize, [](BYTE* p) { std::memcpy(p + 32, "\x00\x01\x00\x00", 4); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next. The cases that shorten
    // the block have no Mangle, so no patch lands beyond the cut.
    std::vector<BYTE> bytes(QorDIBLockDIB(hGood), QorDIBLockDIB(hGood) + c.nKeep);
    if (c.Mangle) c.Mangle(bytes.data());
    HDIB hBad = QorDIBCreateDIB(bytes.data(), DWORD(bytes.size()));
    // Values no picture can have, so the check on w shows that a refusal leaves the caller's width
    // untouched.
    int w = -1, h = -1, n = -1;
    EXPECT_EQ(QorDIBGetRawBufferFromDIBEx(hBad, 0, 1, w, h, n), nullptr) << c.pszName;
    EXPECT_EQ(w, -1) << c.pszName;
    EXPECT_EQ(QorDIBConvertToStandardDIB(hBad, eQorDIBStandard), nullptr) << c.pszName;
    EXPECT_EQ(QorDIBSaveDIB(folder.File("bad.bmp").c_str(), hBad), 0) << c.pszName;
    QorDIBDeleteDIB(hBad);
  }
  QorDIBDeleteDIB(hGood);
}

TEST(QorDIBCapture, WidthIsRoundedDownToEven) {
  Canvas canvas(120, 40, RGB(10, 20, 30));
  // The rectangle is 106 - 5 = 101 pixels wide and becomes 100; its height of 20 stays as it is.
  HBITMAP hBitmap = QorDIBCaptureBitmap(CRect(5, 5, 106, 25), &canvas.dc);
  ASSERT_NE(hBitmap, nullptr);
  BITMAP bm{};
  ::GetObject(hBitmap, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 100);
  EXPECT_EQ(bm.bmHeight, 20);
  ::DeleteObject(hBitmap);
  EXPECT_EQ(QorDIBCaptureBitmap(CRect(5, 5, 6, 25), &canvas.dc), nullptr);  // one pixel: nothing left
}

TEST(QorDIBStandard, CapturesBecomeTwentyFourBitOrGrey) {
  Canvas canvas(8, 4, RGB(200, 100, 50));
  // One blue pixel at x = 1 in the top row marks a place, so the checks below can tell a wrong row
  // order or channel order from a right one.
  canvas.dc.SetPixel(1, 0, RGB(0, 0, 255));
  HDIB hColor = Capture(canvas, CRect(0, 0, 8, 4));
  ASSERT_NE(hColor, nullptr);
  EXPECT_EQ(HeaderOf(hColor).biBitCount, 32);

  HDIB h24 = QorDIBConvertToStandardDIB(hColor, eQorDIBStandard);
  ASSERT_NE(h24, nullptr);
  EXPECT_EQ(HeaderOf(h24).biBitCount, 24);
  // Eight pixels of three bytes are 24, already a multiple of four, so these rows have no padding.
  EXPECT_EQ(HeaderOf(h24).biSizeImage, 24u * 4);
  EXPECT_EQ(QorDIBGetDIBSize(h24), 40u + 24 * 4);
  // Top row is the last row of the bottom-up DIB: pixel 1 is blue.
  const BYTE* pTop = QorDIBLockDIB(h24) + 40 + 3 * 24;
  // Pixels are stored blue, green, red: byte 0 is the blue of (200, 100, 50). Pixel 1 starts at
  // byte 3, with its blue of 255 there and its red of 0 at byte 5.
  EXPECT_EQ(pTop[0], 50);
  EXPECT_EQ(pTop[3], 255);
  EXPECT_EQ(pTop[5], 0);

  // Form 1 makes it grey.
  HDIB hGreyForm = QorDIBConvertToStandardDIB(hColor, eQorDIBStandardGrey);
  EXPECT_EQ(HeaderOf(hGreyForm).biBitCount, 8);
  // The first pixel byte follows 40 bytes of header and 256 * 4 of table. It belongs to the bottom
  // row, which the blue pixel does not touch.
  EXPECT_EQ(QorDIBLockDIB(hGreyForm)[40 + 1024], QorDIBGetLuminance(200, 100, 50));

  // A grey capture becomes 8 bits with a grey table.
  canvas.Fill(RGB(70, 70, 70));
  // The fill has covered the blue pixel too, so the whole capture is grey. The same form that gave
  // 24 bits for hColor now gives 8, so the depth follows the picture's content.
  HDIB hGrey = Capture(canvas, CRect(0, 0, 8, 4));
  HDIB h8 = QorDIBConvertToStandardDIB(hGrey, eQorDIBStandard);
  ASSERT_NE(h8, nullptr);
  EXPECT_EQ(HeaderOf(h8).biBitCount, 8);
  // Zero colours used stands for the full 256, so readers must step over 1024 bytes of table to
  // reach the pixels.
  EXPECT_EQ(HeaderOf(h8).biClrUsed, 0u);
  const BYTE* pTable = QorDIBLockDIB(h8) + 40;
  // Entry 200 starts at byte 800 and holds 200 in its colours with a zero reserved byte. Since the
  // table maps each index to its own grey, the pixel byte below is the grey value 70 itself.
  EXPECT_EQ(pTable[4 * 200], 200);
  EXPECT_EQ(pTable[4 * 200 + 2], 200);
  EXPECT_EQ(pTable[4 * 200 + 3], 0);
  EXPECT_EQ(pTable[1024], 70);

  // A 24-bit colour DIB in form 1 is handed back as a copy.
  HDIB hCopy = QorDIBConvertToStandardDIB(h24, eQorDIBStandardGrey);
  ASSERT_EQ(QorDIBGetDIBSize(hCopy), QorDIBGetDIBSize(h24));
  // A handle of its own, even with nothing to convert, lets the caller delete source and result
  // separately, as the loop at the end does.
  EXPECT_NE(hCopy, h24);
  EXPECT_EQ(std::memcmp(QorDIBLockDIB(hCopy), QorDIBLockDIB(h24), QorDIBGetDIBSize(h24)), 0);
  EXPECT_EQ(QorDIBConvertToStandardDIB(nullptr, eQorDIBStandard), nullptr);

  for (HDIB h : {hColor, h24, hGreyForm, hGrey, h8, hCopy}) QorDIBDeleteDIB(h);
}

TEST(QorDIBStandard, SixteenBitPixelsAreReadAsFiveFiveFive) {
  // 0x7C00 is full red in 5-5-5; 0x001F full blue.
  HDIB h16 = MakeDib(16, 2, 1, {}, {{0x00, 0x7C, 0x1F, 0x00}});
  HDIB h24 = QorDIBConvertToStandardDIB(h16, eQorDIBStandardColor);
  ASSERT_NE(h24, nullptr);
  const BYTE* p = QorDIBLockDIB(h24) + 40;
  // A full five-bit channel is 31, and 31 * 8 = 248: the low three bits stay zero and are not
  // stretched to 255. Red lands in the third byte of pixel 0, blue in the first byte of pixel 1.
  const BYTE kExpected[] = {0, 0, 248, 248, 0, 0};
  EXPECT_EQ(std::memcmp(p, kExpected, sizeof(kExpected)), 0);
  QorDIBDeleteDIB(h24);
  QorDIBDeleteDIB(h16);
}

TEST(QorDIBRaw, RowsTopDownInTheAskedForm) {
  // Two rows of two 24-bit pixels; the bottom row comes first in the block.
  HDIB hDIB = MakeDib(24, 2, 2, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  // The result starts with the picture's top row, the second one in the block. With bRGB set, 7,
  // 8, 9 turns into 9, 8, 7; without it the stored order stays. The block's rows are padded from 6
  // to 8 bytes, but the 12 expected bytes follow each other without a gap.
  struct Case {
    int bGrey, bRGB, nSamples;
    std::vector<BYTE> expected;
  } cases[] = {
      {0, 1, 3, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
      {0, 0, 3, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {1,
       1,
       1,
       {QorDIBGetLuminance(9, 8, 7), QorDIBGetLuminance(12, 11, 10), QorDIBGetLuminance(3, 2, 1),
        QorDIBGetLuminance(6, 5, 4)}},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0, n = 0;
    BYTE* pRaw = QorDIBGetRawBufferFromDIBEx(hDIB, c.bGrey, c.bRGB, w, h, n);
    ASSERT_NE(pRaw, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(n, c.nSamples);
    EXPECT_EQ(std::vector<BYTE>(pRaw, pRaw + c.expected.size()), c.expected) << c.bGrey << c.bRGB;
    QorDIBFreeRawBuffer(pRaw);
  }
  QorDIBDeleteDIB(hDIB);
}

TEST(QorDIBRaw, EightBitColourGivesLuminanceAndOthersAreRefused) {
  const std::vector<RGBQUAD> table(256, RGBQUAD{0, 0, 0, 0});
  std::vector<RGBQUAD> colours = table;
  // RGBQUAD is ordered blue, green, red, reserved, so the 255 in third place is red.
  colours[1] = RGBQUAD{0, 0, 255, 0};  // red
  colours[2] = RGBQUAD{255, 0, 0, 0};  // blue
  HDIB h8 = MakeDib(8, 3, 1, colours, {{1, 2, 255}});
  int w = 0, h = 0, n = 0;
  BYTE* pRaw = QorDIBGetRawBufferFromDIBEx(h8, 0, 1, w, h, n);
  ASSERT_NE(pRaw, nullptr);
  // One sample per pixel although grey was not asked for: an 8-bit source gives the luminance of
  // its table colours, 76 for red and 27 for blue.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(pRaw[0], 76);
  EXPECT_EQ(pRaw[1], 27);
  EXPECT_EQ(pRaw[2], 0);
  QorDIBFreeRawBuffer(pRaw);
  QorDIBDeleteDIB(h8);

  HDIB h1 = MakeDib(1, 8, 1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}, {{0xAA}});
  EXPECT_EQ(QorDIBGetRawBufferFromDIBEx(h1, 1, 1, w, h, n), nullptr);
  // Not grey and not converted: its pixels stay zero in the 24-bit form.
  HDIB h1Std = QorDIBConvertToStandardDIB(h1, eQorDIBStandard);
  ASSERT_NE(h1Std, nullptr);
  EXPECT_EQ(HeaderOf(h1Std).biBitCount, 24);
  // The bits of 0xAA start with a 1, which is white in this table, so a converted first pixel
  // would read 255 here.
  EXPECT_EQ(QorDIBLockDIB(h1Std)[40], 0);
  QorDIBDeleteDIB(h1Std);
  QorDIBDeleteDIB(h1);
}

TEST(QorDIBConvert, EightBitConversionCarriesAFullColourTable) {
  // The canvas is five pixels wide and the capture below six, so the checks look at the size and
  // the first pixel, not at the column beyond the canvas.
  Canvas canvas(5, 2, RGB(255, 0, 0));
  HBITMAP hBitmap = QorDIBCaptureBitmap(CRect(0, 0, 6, 2), &canvas.dc);
  HDIB h8 = QorDIBConvertBitmapToDIB(hBitmap, 1, canvas.dc.m_hDC, nullptr);
  ASSERT_NE(h8, nullptr);
  EXPECT_EQ(HeaderOf(h8).biBitCount, 8);
  // Six one-byte pixels pad to 8 per row, so the block is 40 + 1024 + 16 = 1080 bytes.
  EXPECT_EQ(QorDIBGetDIBSize(h8), 40u + 256 * 4 + 2 * 8);
  int w = 0, h = 0, n = 0;
  BYTE* pRaw = QorDIBGetRawBufferFromDIBEx(h8, 0, 1, w, h, n);
  ASSERT_NE(pRaw, nullptr);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(pRaw[0], 76);  // red through the colour table
  QorDIBFreeRawBuffer(pRaw);
  QorDIBDeleteDIB(h8);
  ::DeleteObject(hBitmap);
  EXPECT_EQ(QorDIBConvertBitmapToDIB(nullptr, 0, canvas.dc.m_hDC, nullptr), nullptr);
}

TEST(QorDIBSave, BitmapIsSavedInStandardForm) {
  TempFolder folder;
  Canvas canvas(6, 3, RGB(200, 10, 10));
  HBITMAP hBitmap = QorDIBCaptureBitmap(CRect(0, 0, 6, 3), &canvas.dc);
  const std::string strFile = folder.File("page.bmp");
  ASSERT_EQ(QorDIBSaveBitmap(strFile.c_str(), hBitmap, nullptr, &canvas.dc), 1);
  const std::vector<BYTE> bytes = ReadFile(strFile);
  ASSERT_EQ(bytes.size(), 54u + 3 * 20);  // 24 bits, rows of 18 bytes padded to 20
  EXPECT_EQ(At<WORD>(bytes, 28), 24);
  // The third byte of the first pixel is its red, since the file stores blue first. The raw buffer
  // further down is asked for in RGB order and has the same 200 at index 0.
  EXPECT_EQ(bytes[54 + 2], 200);
  ::DeleteObject(hBitmap);
  EXPECT_EQ(QorDIBSaveBitmap(strFile.c_str(), nullptr, nullptr, &canvas.dc), 0);

  int w = 0, h = 0, n = 0;
  BYTE* pRaw = QorDIBCaptureRawBuffer(&canvas.dc, CRect(0, 0, 6, 3), 0, 1, w, h, n);
  ASSERT_NE(pRaw, nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(pRaw[0], 200);
  QorDIBFreeRawBuffer(pRaw);
}

// Clipboard tests start from an empty, closed clipboard and leave it so.
class QorDIBClipboard : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    // EmptyClipboard needs the clipboard open, so a failed open ends the step here. A test that
    // left it held by its own window would show up at this line during TearDown.
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    ::CloseClipboard();
  }
  static std::vector<BYTE> BytesOf(HDIB hDIB) {
    const BYTE* p = QorDIBLockDIB(hDIB);
    return std::vector<BYTE>(p, p + QorDIBGetDIBSize(hDIB));
  }
};

TEST_F(QorDIBClipboard, CopiedDibPastesBackAsAnOwnCopy) {
  HDIB hDIB = MakeDib(24, 3, 2, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}});
  ASSERT_EQ(QorDIBCopyDIBToClipboard(hDIB), 1);
  EXPECT_TRUE(::IsClipboardFormatAvailable(CF_DIB));
  HDIB hFirst = QorDIBPasteDIBFromClipboard();
  // Pasting twice shows that a paste neither uses up the clipboard's data nor hands out the same
  // handle again.
  HDIB hSecond = QorDIBPasteDIBFromClipboard();
  ASSERT_NE(hFirst, nullptr);
  ASSERT_NE(hSecond, nullptr);
  EXPECT_NE(hFirst, hDIB);
  EXPECT_NE(hFirst, hSecond);
  EXPECT_EQ(BytesOf(hFirst), BytesOf(hDIB));
  EXPECT_EQ(BytesOf(hSecond), BytesOf(hDIB));
  // Every handle is the caller's own: freeing them leaves the clipboard's intact.
  QorDIBDeleteDIB(hFirst);
  // The source goes too, so the third paste can succeed only from data the clipboard holds for
  // itself.
  QorDIBDeleteDIB(hDIB);
  HDIB hThird = QorDIBPasteDIBFromClipboard();
  ASSERT_NE(hThird, nullptr);
  EXPECT_EQ(BytesOf(hThird), BytesOf(hSecond));
  QorDIBDeleteDIB(hSecond);
  QorDIBDeleteDIB(hThird);
  EXPECT_EQ(QorDIBCopyDIBToClipboard(nullptr), 0);
}

TEST_F(QorDIBClipboard, CopiedBitmapBelongsToTheClipboard) {
  HDIB hDIB = MakeDib(24, 3, 2, {}, {});
  ASSERT_EQ(QorDIBCopyDIBToClipboard(hDIB), 1);
  // A successful copy passes this bitmap to the clipboard, so the test must not delete it.
  // GetObjectType serves as the probe: OBJ_BITMAP while the handle lives, 0 once the clipboard has
  // been emptied.
  HBITMAP hBitmap = ::CreateBitmap(4, 4, 1, 32, nullptr);
  ASSERT_EQ(QorDIBCopyBitmapToClipboard(hBitmap), 1);
  // The clipboard was emptied first: no DIB any more, the bitmap instead.
  EXPECT_EQ(QorDIBPasteDIBFromClipboard(), nullptr);
  EXPECT_TRUE(::IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_EQ(::GetObjectType(hBitmap), static_cast<DWORD>(OBJ_BITMAP));
  // The next copy empties the clipboard, which deletes the bitmap it owned.
  ASSERT_EQ(QorDIBCopyDIBToClipboard(hDIB), 1);
  EXPECT_EQ(::GetObjectType(hBitmap), 0u);
  EXPECT_EQ(QorDIBCopyBitmapToClipboard(nullptr), 0);
  QorDIBDeleteDIB(hDIB);
}

TEST_F(QorDIBClipboard, NothingMovesWhileAnotherWindowHoldsTheClipboard) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ::DefWindowProc;
  wc.lpszClassName = "QorDIBClipboardHolder";
  ::RegisterClass(&wc);
  // The clipboard is held in the name of a window, so the test needs a real one; it is not shown.
  HWND hHolder =
      ::CreateWindowEx(0, "QorDIBClipboardHolder", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hHolder, nullptr);
  HDIB hDIB = MakeDib(24, 3, 2, {}, {});
  HBITMAP hBitmap = ::CreateBitmap(4, 4, 1, 32, nullptr);
  // While the holder has it open, the copy and paste calls cannot open it for themselves. It must
  // be closed again before the test ends, or Clear would fail in TearDown.
  ASSERT_TRUE(::OpenClipboard(hHolder));
  EXPECT_EQ(QorDIBCopyDIBToClipboard(hDIB), 0);
  // A refused copy does not take the bitmap over, so this test deletes it itself, unlike the one
  // above.
  EXPECT_EQ(QorDIBCopyBitmapToClipboard(hBitmap), 0);
  EXPECT_EQ(QorDIBPasteDIBFromClipboard(), nullptr);
  ::CloseClipboard();
  // The refused bitmap is still the caller's.
  EXPECT_EQ(::GetObjectType(hBitmap), static_cast<DWORD>(OBJ_BITMAP));
  ::DeleteObject(hBitmap);
  QorDIBDeleteDIB(hDIB);
  ::DestroyWindow(hHolder);
}

TEST_F(QorDIBClipboard, BlockSmallerThanItsHeaderClaimsIsNotPasted) {
  // A well-formed 24-bit 3 x 2 DIB is 40 + 2 * 12 bytes.
  HDIB hGood = MakeDib(24, 3, 2, {}, {});
  const std::vector<BYTE> good = BytesOf(hGood);
  QorDIBDeleteDIB(hGood);
  BITMAPINFOHEADER huge{};
  std::memcpy(&huge, good.data(), sizeof(huge));
  // At 24 bits a row is 90,000 bytes, and 30,000 rows are 2,700,000,000, more than a signed 32-bit
  // size can hold. The size check must not wrap round to something that fits the 64-byte block.
  huge.biWidth = 30000;
  huge.biHeight = 30000;
  std::vector<BYTE> claimsMore = good;
  std::memcpy(claimsMore.data(), &huge, sizeof(huge));
  const std::vector<std::vector<BYTE>> refused = {
      std::vector<BYTE>(good.begin(), good.end() - 1),     // one pixel byte short
      claimsMore,                                          // a header far larger than its block
      std::vector<BYTE>(good.begin(), good.begin() + 20),  // not even a whole header
  };
  for (const auto& bytes : refused) {
    // The block is put on the clipboard directly, since the library's own copy starts from a DIB
    // handle. Clipboard data has to be movable memory, which GHND gives.
    HGLOBAL hBlock = ::GlobalAlloc(GHND, bytes.size());
    std::memcpy(::GlobalLock(hBlock), bytes.data(), bytes.size());
    ::GlobalUnlock(hBlock);
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    // On success the system owns the block, so it is not freed here; the next EmptyClipboard
    // releases it.
    ASSERT_EQ(::SetClipboardData(CF_DIB, hBlock), hBlock);
    ::CloseClipboard();
    EXPECT_EQ(QorDIBPasteDIBFromClipboard(), nullptr) << bytes.size();
  }
}

}  // namespace
