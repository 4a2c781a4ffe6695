// Raster operations, mix modes and bitmap blits, checked pixel by pixel.
#include "MemoryDc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Draws through GDI into MemoryDc surfaces and compares the pixels with values worked out
// separately, by small lambdas for the mix modes and raster operations and by SmallDib for the
// indexed pictures. Native and FromNative swap between COLORREF, with red in the low byte, and the
// surface's layout, with blue there, so that a formula can run on a whole pixel at once. Tests
// that select an object put the old one back before deleting theirs, since a selected object must
// not be deleted.
uint32_t Native(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }
COLORREF FromNative(uint32_t v) { return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)); }

// The unsigned product wraps modulo 2^32 and the mask clears the byte above the colour: pixel 0 is
// 0 and pixel 1 is 0x3779B1.
void Gradient(MemoryDc& m) {
  for (int i = 0; i < m.width() * m.height(); ++i) m.bits()[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
}

TEST(MixModes, XorLinesDrawnTwiceLeaveTheSurfaceUnchanged) {
  MemoryDc m(64, 48);
  Gradient(m);
  std::vector<uint32_t> before(m.bits(), m.bits() + 64 * 48);
  struct PenCase {
    int style, width;
  };
  for (PenCase pc : {PenCase{PS_SOLID, 1}, PenCase{PS_DOT, 1}, PenCase{PS_DASHDOT, 1}, PenCase{PS_SOLID, 3}}) {
    HPEN pen = CreatePen(pc.style, pc.width, RGB(200, 30, 90));
    HGDIOBJ old = SelectObject(m.dc(), pen);
    SetROP2(m.dc(), R2_XORPEN);
    // Lines may cross or overlap: a pixel hit n times in the first pass is hit n times again in
    // the second, and an even number of XORs cancels out. This holds only if both passes touch
    // exactly the same pixels, dots and gaps included.
    for (int pass = 0; pass < 2; ++pass) {
      MoveToEx(m.dc(), 3, 3, nullptr);
      LineTo(m.dc(), 60, 40);
      // Each LineTo starts where the last one ended, so the three form one chain from (3, 3) to
      // (10, 2).
      LineTo(m.dc(), 10, 44);
      LineTo(m.dc(), 10, 2);
      POINT star[] = {{32, 2}, {44, 40}, {12, 16}, {52, 16}, {20, 40}, {32, 2}};
      // The star repeats its first point to close itself; Polyline neither uses nor moves the
      // current position.
      Polyline(m.dc(), star, 6);
    }
    SelectObject(m.dc(), old);
    DeleteObject(pen);
    // Whole 32-bit values are compared, so the byte above the colour must survive as well.
    EXPECT_EQ(0, std::memcmp(before.data(), m.bits(), before.size() * 4))
        << "style " << pc.style << " width " << pc.width;
  }
}

TEST(MixModes, EveryBinaryModeCombinesPenAndDestination) {
  using Op = std::function<uint32_t(uint32_t, uint32_t)>;
  // A pen bit and a destination bit meet in four combinations, which allows sixteen different
  // functions; the table holds one entry for each.
  const std::vector<std::pair<int, Op>> modes = {
      {R2_BLACK, [](uint32_t, uint32_t) { return 0u; }},
      {R2_NOTMERGEPEN, [](uint32_t p, uint32_t d) { return ~(p | d); }},
      {R2_MASKNOTPEN, [](uint32_t p, uint32_t d) { return ~p & d; }},
      {R2_NOTCOPYPEN, [](uint32_t p, uint32_t) { return ~p; }},
      {R2_MASKPENNOT, [](uint32_t p, uint32_t d) { return p & ~d; }},
      {R2_NOT, [](uint32_t, uint32_t d) { return ~d; }},
      {R2_XORPEN, [](uint32_t p, uint32_t d) { return p ^ d; }},
      {R2_NOTMASKPEN, [](uint32_t p, uint32_t d) { return ~(p & d); }},
      {R2_MASKPEN, [](uint32_t p, uint32_t d) { return p & d; }},
      {R2_NOTXORPEN, [](uint32_t p, uint32_t d) { return ~(p ^ d); }},
      {R2_NOP, [](uint32_t, uint32_t d) { return d; }},
      {R2_MERGENOTPEN, [](uint32_t p, uint32_t d) { return ~p | d; }},
      {R2_COPYPEN, [](uint32_t p, uint32_t) { return p; }},
      {R2_MERGEPENNOT, [](uint32_t p, uint32_t d) { return p | ~d; }},
      {R2_MERGEPEN, [](uint32_t p, uint32_t d) { return p | d; }},
      {R2_WHITE, [](uint32_t, uint32_t) { return ~0u; }},
  };
  const COLORREF pens[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0xA5, 0x3C, 0x0F)};
  // The middle destination is the bitwise complement of the last pen (0x5A against 0xA5, and so
  // on), so that pair must give black under R2_MASKPEN and white under R2_MERGEPEN.
  const COLORREF dests[] = {RGB(0, 0, 0), RGB(0x5A, 0xC3, 0xF0), RGB(255, 255, 255)};
  for (auto& [mode, op] : modes)
    for (COLORREF pen : pens)
      for (COLORREF dest : dests) {
        MemoryDc m(8, 1, dest);
        HPEN h = CreatePen(PS_SOLID, 1, pen);
        HGDIOBJ old = SelectObject(m.dc(), h);
        SetROP2(m.dc(), mode);
        MoveToEx(m.dc(), 0, 0, nullptr);
        LineTo(m.dc(), 4, 0);
        // The complements also set the byte above the colour: R2_NOT on black gives 0xFFFFFFFF,
        // which the mask cuts to white, 0xFFFFFF.
        COLORREF want = FromNative(op(Native(pen), Native(dest)) & 0xFFFFFF);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(want, m.At(x, 0)) << "mode " << mode << " x " << x;
        EXPECT_EQ(dest, m.At(4, 0)) << "the last point of a line is not drawn";
        SelectObject(m.dc(), old);
        DeleteObject(h);
      }
}

TEST(RasterOps, TernaryOperationsMatchTheirFormulas) {
  using Op = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;
  const std::vector<std::pair<DWORD, Op>> rops = {
      {SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
      {SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
      {SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
      {SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
      {SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
      {NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
      {NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
      {MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
      {MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
      {PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
      {PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
      {PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
      {DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
      {BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
      {WHITENESS, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
      {0x00B8074Au, [](uint32_t p, uint32_t s, uint32_t d) { return ((d ^ p) & s) ^ p; }},
      {0x00E20746u, [](uint32_t p, uint32_t s, uint32_t d) { return ((p ^ d) & s) ^ d; }},
      {0x00010289u, [](uint32_t p, uint32_t s, uint32_t d) { return ~(p | s | d); }},
      {0x00960000u, [](uint32_t p, uint32_t s, uint32_t d) { return p ^ s ^ d; }},
  };
  // The red bytes 0xF0, 0xCC and 0xAA run through all eight combinations of pattern, source and
  // destination bits, so the red of the result equals the third byte of the operation code. For
  // 0x00B8074A: 0xAA ^ 0xF0 is 0x5A, & 0xCC is 0x48, ^ 0xF0 is 0xB8.
  const COLORREF P = RGB(0xF0, 0x33, 0x0C), S = RGB(0xCC, 0x55, 0xA0), D = RGB(0xAA, 0x0F, 0x69);
  MemoryDc src(4, 4, S);
  for (auto& [rop, op] : rops) {
    // Each operation overwrites its destination, so it gets a fresh one; the source is only read
    // and is shared.
    MemoryDc dst(6, 6, D);
    HBRUSH brush = CreateSolidBrush(P);
    HGDIOBJ old = SelectObject(dst.dc(), brush);
    // A 4x4 blit at (1, 1) leaves a frame one pixel wide, which the corner checks below expect to
    // keep D.
    ASSERT_TRUE(BitBlt(dst.dc(), 1, 1, 4, 4, src.dc(), 0, 0, rop));
    COLORREF want = FromNative(op(Native(P), Native(S), Native(D)) & 0xFFFFFF);
    EXPECT_EQ(want, dst.At(1, 1)) << std::hex << rop;
    EXPECT_EQ(want, dst.At(4, 4)) << std::hex << rop;
    EXPECT_EQ(D, dst.At(0, 0)) << std::hex << rop;
    EXPECT_EQ(D, dst.At(5, 5)) << std::hex << rop;
    SelectObject(dst.dc(), old);
    DeleteObject(brush);
  }
}

// A small DIB with a colour table: indexes follow (x + 2y) mod colours.
struct SmallDib {
  // Header and colour table lie back to back in one buffer, the layout a BITMAPINFO pointer
  // implies.
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
  int width, height, bpp, colors;
  bool topDown;

  SmallDib(int w, int h, int depth, bool td) : width(w), height(h), bpp(depth), colors(1 << depth), topDown(td) {
    info.resize(sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD));
    auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    hdr->biSize = sizeof(BITMAPINFOHEADER);
    hdr->biWidth = w;
    hdr->biHeight = td ? -h : h;
    hdr->biPlanes = 1;
    hdr->biBitCount = WORD(depth);
    auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    // The factor 37 is odd, so all 256 indexes get different blue values and a wrong index shows
    // up as a wrong colour. RGBQUAD lists blue first.
    for (int i = 0; i < colors; ++i) table[i] = RGBQUAD{BYTE(i * 37), BYTE(255 - i * 11), BYTE(i * 5 + 3), 0};
    // Rows are padded to four bytes: a width of 11 takes 4 bytes at 1 bit, 8 at 4 bits and 12 at 8
    // bits.
    int rowBytes = ((w * depth + 31) / 32) * 4;
    bits.assign(size_t(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y) {
      // Bottom-up storage puts picture row 0 last in memory; y itself still counts from the top.
      BYTE* row = bits.data() + size_t(td ? y : h - 1 - y) * rowBytes;
      for (int x = 0; x < w; ++x) {
        int v = Index(x, y);
        // Packed pixels start at the high end: at 4 bits an even x takes the upper half, and at 1
        // bit x 9 lands in bit 6 of byte 1. The ORs rely on the zeroed buffer. A depth other than
        // 8 or 4 is packed as 1 bit.
        if (depth == 8) row[x] = BYTE(v);
        else if (depth == 4) row[x / 2] |= BYTE(v << ((x & 1) ? 0 : 4));
        else row[x / 8] |= BYTE(v << (7 - x % 8));
      }
    }
  }
  // Takes picture coordinates, whatever the row order in memory: (3, 2) is index 7 at 4 or 8 bits
  // and 1 at 1 bit.
  int Index(int x, int y) const { return (x + 2 * y) % colors; }
  COLORREF Color(int x, int y) const {
    const auto* table = reinterpret_cast<const RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    const RGBQUAD& q = table[Index(x, y)];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

TEST(DibBlits, ColourTablesOfEveryIndexedDepthAndRowOrder) {
  for (int bpp : {1, 4, 8})
    for (bool topDown : {true, false}) {
      // A width of 11 ends in a partly used byte at 1 and 4 bits.
      SmallDib dib(11, 5, bpp, topDown);
      MemoryDc m(16, 8);
      ASSERT_EQ(5, SetDIBitsToDevice(m.dc(), 2, 1, 11, 5, 0, 0, 0, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS));
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 11; ++x)
          ASSERT_EQ(dib.Color(x, y), m.At(x + 2, y + 1))
              << bpp << " bits, top-down " << topDown << " at " << x << "," << y;
      // The picture covers columns 2 to 12, so these two pixels sit just beside it.
      EXPECT_EQ(RGB(255, 255, 255), m.At(1, 1));
      EXPECT_EQ(RGB(255, 255, 255), m.At(13, 1));

      // The same through a DIB section selected into a memory DC.
      void* bits = nullptr;
      HDC memDc = CreateCompatibleDC(nullptr);
      HBITMAP section = CreateDIBSection(memDc, dib.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(nullptr, section);
      // The section is made from the same header, so its rows have the same padding and order and
      // the bytes can be copied as they are.
      std::memcpy(bits, dib.bits.data(), dib.bits.size());
      HGDIOBJ old = SelectObject(memDc, section);
      MemoryDc m2(16, 8);
      BitBlt(m2.dc(), 0, 0, 11, 5, memDc, 0, 0, SRCCOPY);
      EXPECT_EQ(dib.Color(3, 2), m2.At(3, 2));
      // Row 2 of five is the middle one and looks the same either way up; this last row tells the
      // orders apart, with index 18 against 10 at 8 bits.
      EXPECT_EQ(dib.Color(10, 4), m2.At(10, 4));
      EXPECT_EQ(dib.Color(3, 2), GetPixel(memDc, 3, 2));
      SelectObject(memDc, old);
      DeleteObject(section);
      DeleteDC(memDc);
    }
}

TEST(DibBlits, StretchDIBitsScalesAndCountsBottomUpRowsFromTheBottom) {
  SmallDib dib(3, 2, 8, false);  // bottom-up
  MemoryDc m(12, 8);
  ASSERT_NE(0, StretchDIBits(m.dc(), 0, 0, 6, 4, 0, 0, 3, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY));
  // Each source pixel becomes a 2x2 block, so halving the destination coordinates finds it.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dib.Color(x / 2, y / 2), m.At(x, y)) << x << "," << y;
  EXPECT_EQ(RGB(255, 255, 255), m.At(6, 0));
  EXPECT_EQ(RGB(255, 255, 255), m.At(0, 4));

  // One source row: for a bottom-up DIB, source y 0 is the bottom row.
  m.Fill(RGB(255, 255, 255));
  StretchDIBits(m.dc(), 0, 0, 3, 1, 0, 0, 3, 1, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
  // Color counts rows from the top, so the bottom row is y 1: index 2 here, where the top row
  // would give 0.
  EXPECT_EQ(dib.Color(0, 1), m.At(0, 0));
  EXPECT_EQ(dib.Color(2, 1), m.At(2, 0));

  // Halving takes one sample of each 2x2 block.
  SmallDib big(4, 4, 8, true);
  m.Fill(RGB(255, 255, 255));
  StretchDIBits(m.dc(), 0, 0, 2, 2, 0, 0, 4, 4, big.bits.data(), big.Info(), DIB_RGB_COLORS, SRCCOPY);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      COLORREF c = m.At(x, y);
      // Which of the four samples is taken is left open, but a blend of them would fail: block (0,
      // 0) may only yield the colours of indexes 0 to 3.
      bool fromBlock = false;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) fromBlock |= c == big.Color(2 * x + dx, 2 * y + dy);
      EXPECT_TRUE(fromBlock) << x << "," << y;
    }
}

// A blit far larger than the caches writes its rows past them: every pixel
// must still come out through the colour table, whatever the alignment of
// the row's start, with the pixels beside the rows untouched.
TEST(DibBlits, LargeBlitsWriteEveryPixelAtAnyAlignment) {
  constexpr int kWidth = 1200, kHeight = 500;  // 2.4 MB of 32-bit pixels
  SmallDib dib(kWidth, kHeight, 8, true);
  std::vector<uint32_t> natives(256);
  // Row 0 holds index x at column x, so this lists the table's colours as the surface stores them.
  for (int i = 0; i < 256; ++i) natives[size_t(i)] = Native(dib.Color(i, 0));
  MemoryDc m(kWidth + 24, kHeight + 2);
  // These starts are 0, 4, 20 and 64 bytes into a row. The surface is 24 pixels wider than the
  // picture, so even the last one leaves untouched pixels on the right.
  for (int left : {0, 1, 5, 16}) {
    SCOPED_TRACE(left);
    m.Fill(RGB(1, 2, 3));
    ASSERT_NE(0, StretchDIBits(m.dc(), left, 1, kWidth, kHeight, 0, 0, kWidth, kHeight, dib.bits.data(), dib.Info(),
                               DIB_RGB_COLORS, SRCCOPY));
    int nWrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      // The blit begins at row 1, which leaves rows 0 and 501 as guards above and below.
      const uint32_t* row = m.bits() + size_t(y + 1) * m.width();
      // Mismatches are counted so that a failure gives one report, not up to 600,000.
      for (int x = 0; x < kWidth; ++x) nWrong += (row[left + x] & 0xFFFFFF) != natives[size_t(dib.Index(x, y))];
      if (left > 0) {
        EXPECT_EQ(RGB(1, 2, 3), m.At(left - 1, y + 1));
      }
      EXPECT_EQ(RGB(1, 2, 3), m.At(left + kWidth, y + 1));
    }
    EXPECT_EQ(0, nWrong);
    EXPECT_EQ(RGB(1, 2, 3), m.At(left, 0));
    EXPECT_EQ(RGB(1, 2, 3), m.At(left, kHeight + 1));
  }
}

TEST(DibBlits, RejectsMalformedHeaders) {
  SmallDib dib(3, 2, 8, true);
  MemoryDc m(4, 4);
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data());
  // The pointer reaches into dib's own buffer, so the change is seen by the next dib.Info().
  hdr->biBitCount = 7;
  EXPECT_EQ(0, StretchDIBits(m.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY));
  hdr->biBitCount = 8;
  // With the depth valid again, the compression alone must cause the refusal.
  hdr->biCompression = BI_RLE8;
  EXPECT_EQ(0, StretchDIBits(m.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY));
  void* bits = nullptr;
  EXPECT_EQ(nullptr, CreateDIBSection(nullptr, dib.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
  EXPECT_EQ(nullptr, bits);
  EXPECT_EQ(RGB(255, 255, 255), m.At(0, 0));
}

TEST(Bitmaps, MonochromeSourceTakesTheDestinationsTextAndBackgroundColours) {
  const BYTE row[2] = {0xF0, 0x00};  // 1111 0000, rows padded to 16 bits
  HBITMAP mono = CreateBitmap(8, 1, 1, 1, row);
  HDC monoDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(monoDc, mono);
  MemoryDc m(8, 1);
  SetTextColor(m.dc(), RGB(255, 0, 0));
  SetBkColor(m.dc(), RGB(0, 0, 255));
  BitBlt(m.dc(), 0, 0, 8, 1, monoDc, 0, 0, SRCCOPY);
  EXPECT_EQ(RGB(0, 0, 255), m.At(0, 0));  // set bits take the background colour
  EXPECT_EQ(RGB(255, 0, 0), m.At(7, 0));  // clear bits the text colour

  // Colour to monochrome: the source's background colour becomes 1, the rest 0.
  m.Fill(RGB(10, 20, 30));
  SetPixel(m.dc(), 2, 0, RGB(0, 0, 255));
  // The source's background colour is still the blue set above, so only pixel 2 matches it.
  BitBlt(monoDc, 0, 0, 8, 1, m.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(monoDc, 2, 0));
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(monoDc, 3, 0));
  SelectObject(monoDc, old);
  DeleteObject(mono);
  DeleteDC(monoDc);
}

TEST(Bitmaps, OverlappingCopyWithinOneBitmapScrollsCorrectly) {
  MemoryDc m(10, 1);
  for (int x = 0; x < 10; ++x) SetPixel(m.dc(), x, 0, RGB(x * 20, 0, 0));
  // Source and destination overlap, shifted by two. Copying left to right in place would fail:
  // pixel 4 would read pixel 2 after it had been overwritten and get 0 where 40 is due.
  BitBlt(m.dc(), 2, 0, 8, 1, m.dc(), 0, 0, SRCCOPY);
  for (int x = 2; x < 10; ++x) EXPECT_EQ(RGB((x - 2) * 20, 0, 0), m.At(x, 0));
}

TEST(Bitmaps, GetDIBitsReadsRowsInTheRequestedOrderAndDepth) {
  MemoryDc m(3, 2);
  SetPixel(m.dc(), 0, 0, RGB(1, 2, 3));
  SetPixel(m.dc(), 2, 1, RGB(200, 100, 50));
  // This handle still belongs to m, so it is not deleted here.
  HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(m.dc(), OBJ_BITMAP));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // Without a pixel buffer the call only fills in the header, which is then altered to ask for
  // another format.
  ASSERT_EQ(2, GetDIBits(m.dc(), bmp, 0, 2, nullptr, &bi, DIB_RGB_COLORS));
  EXPECT_EQ(3, bi.bmiHeader.biWidth);
  EXPECT_EQ(32, bi.bmiHeader.biBitCount);
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biHeight = 2;  // bottom-up
  // Three 24-bit pixels take 9 bytes, padded to 12 a row.
  std::vector<BYTE> out(2 * 12);
  ASSERT_EQ(2, GetDIBits(m.dc(), bmp, 0, 2, out.data(), &bi, DIB_RGB_COLORS));
  EXPECT_EQ(50, out[6]);  // first stored row is the bottom one: pixel (2, 1), blue first
  EXPECT_EQ(200, out[8]);
  EXPECT_EQ(3, out[12]);  // second stored row: pixel (0, 0)
  EXPECT_EQ(1, out[14]);
  BITMAP info{};
  ASSERT_EQ(int(sizeof(BITMAP)), GetObject(bmp, sizeof(BITMAP), &info));
  EXPECT_EQ(3, info.bmWidth);
  DIBSECTION ds{};
  // The same handle answers with more detail when given the larger structure; the negative height
  // reflects MemoryDc's top-down rows.
  ASSERT_EQ(int(sizeof(DIBSECTION)), GetObject(bmp, sizeof(DIBSECTION), &ds));
  EXPECT_EQ(-2, ds.dsBmih.biHeight);
}

TEST(Bitmaps, SixteenBitSectionsHonourTheirBitFields) {
  // With BI_BITFIELDS three masks stand after the header in place of a colour table.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD));
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  hdr->biSize = sizeof(BITMAPINFOHEADER);
  hdr->biWidth = 2;
  hdr->biHeight = -1;
  hdr->biPlanes = 1;
  hdr->biBitCount = 16;
  hdr->biCompression = BI_BITFIELDS;
  // Five bits of red, six of green and five of blue: full red is 31 << 11, or 0xF800, and full
  // green 63 << 5, or 0x07E0.
  const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), masks, sizeof(masks));
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, section);
  HGDIOBJ old = SelectObject(dc, section);
  SetPixel(dc, 0, 0, RGB(255, 0, 0));
  SetPixel(dc, 1, 0, RGB(0, 255, 0));
  EXPECT_EQ(0xF800, static_cast<uint16_t*>(bits)[0]);
  EXPECT_EQ(0x07E0, static_cast<uint16_t*>(bits)[1]);
  SelectObject(dc, old);
  DeleteObject(section);
  DeleteDC(dc);
}

}  // namespace
