/*
 * Makes packed DIBs, single global memory blocks with header, colour table and pixel rows, and
 * moves them to files, the clipboard and raw sample buffers. A capture goes from screen rectangle
 * to bitmap to DIB, then either to a raw buffer or through the standard form into a file. Code
 * that reads pixels or writes a file first runs ParseDib; the helpers after it use the offsets in
 * DibLayout without checking them again. Functions that return an HDIB hand over a new block,
 * which the caller frees with QorDIBDeleteDIB, while raw buffers go back through
 * QorDIBFreeRawBuffer.
 */
#include "QorDIB.h"

#include "framework/DC.h"
#include "kernel/FileSystem.h"
#include "kernel/GlobalMemory.h"
#include "kernel/Handle.h"
#include "ui/Clipboard.h"
#include "ui/Input.h"

#include <cstring>
#include <vector>

namespace {

// The bytes of a block. Blocks are never resized once made, so the address
// stays good for as long as the block lives.
BYTE* Bytes(HDIB hDIB) {
  auto* pBytes = static_cast<BYTE*>(::GlobalLock(hDIB));
  if (pBytes) ::GlobalUnlock(hDIB);
  return pBytes;
}

// Large enough for any picture the system handles; keeps all size sums in
// 64 bits far from overflow.
constexpr long long kMaxPixels = 1LL << 28;

// Where the parts of a packed DIB lie, checked against its block.
struct DibLayout {
  BYTE* pBase = nullptr;
  DWORD nHeaderSize = 0;
  int nWidth = 0;
  int nHeight = 0;  // rows, always positive
  // Keeps the sign of the header's height: a biHeight of -480 becomes nHeight 480 with bTopDown
  // set.
  bool bTopDown = false;
  int nBits = 0;
  DWORD nCompression = BI_RGB;
  // Entries in the table. A header of a deeper picture may state some too, and they still push the
  // pixels back.
  DWORD nColors = 0;
  DWORD nTableOffset = 0;  // colour table (4-byte entries after a 40-byte header, 3 after a core header)
  DWORD nPixelOffset = 0;
  DWORD nRowBytes = 0;
  // Computed from the rows, except for run-length data, where only the header can tell it.
  DWORD nImageSize = 0;

  // Counts rows as they are stored, so row 0 of a bottom-up DIB is the bottom line of the picture.
  const BYTE* Row(int nMemoryRow) const { return pBase + nPixelOffset + size_t(nMemoryRow) * nRowBytes; }
};

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes for 15 bytes of colour. The product is made in 64 bits so that a wide row
// cannot overflow it.
DWORD RowBytes(int nBits, int nWidth) { return DWORD((nBits * static_cast<long long>(nWidth) + 31) / 32 * 4); }

bool IsRunLength(DWORD nCompression) { return nCompression == BI_RLE8 || nCompression == BI_RLE4; }

// Reads the header and checks that the colour table and every pixel row lie
// inside the block. A core header is accepted only when bAllowCore is set.
bool ParseDib(HDIB hDIB, DibLayout& d, bool bAllowCore) {
  if (!hDIB) return false;
  const size_t nBlock = ::GlobalSize(hDIB);
  // The header's size field is read next, so the block must hold at least that. This also stops a
  // handle whose size reads as 0.
  if (nBlock < sizeof(DWORD)) return false;
  d.pBase = Bytes(hDIB);
  std::memcpy(&d.nHeaderSize, d.pBase, sizeof(DWORD));
  long long nWidth = 0;
  long long nHeight = 0;
  DWORD nClrUsed = 0;
  // The size must match exactly, so longer header variants are refused along with unknown ones.
  if (d.nHeaderSize == sizeof(BITMAPINFOHEADER) && nBlock >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, d.pBase, sizeof(h));
    nWidth = h.biWidth;
    nHeight = h.biHeight;
    d.nBits = h.biBitCount;
    d.nCompression = h.biCompression;
    nClrUsed = h.biClrUsed;
    if (IsRunLength(d.nCompression)) d.nImageSize = h.biSizeImage;
  } else if (bAllowCore && d.nHeaderSize == sizeof(BITMAPCOREHEADER) && nBlock >= sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER h;
    std::memcpy(&h, d.pBase, sizeof(h));
    nWidth = h.bcWidth;
    nHeight = h.bcHeight;
    d.nBits = h.bcBitCount;
    d.nCompression = BI_RGB;
  } else {
    return false;
  }
  switch (d.nBits) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  d.bTopDown = nHeight < 0;
  // Negated in 64 bits, where even the lowest 32-bit height has a positive counterpart.
  if (nHeight < 0) nHeight = -nHeight;
  // A picture of 16384 x 16384 is exactly at the limit and passes. Staying below it keeps the
  // image size within a DWORD at 32 bits per pixel: 2^28 pixels of 4 bytes make 2^30.
  if (nWidth <= 0 || nHeight <= 0 || nWidth * nHeight > kMaxPixels) return false;
  d.nWidth = int(nWidth);
  d.nHeight = int(nHeight);

  long long nColors = 0;
  // A stated count wins over the depth's default. An 8-bit DIB with biClrUsed 16 has a 64-byte
  // table and its pixels start at 40 + 64 = 104; with 0 it has 256 entries and they start at 1064.
  if (d.nHeaderSize == sizeof(BITMAPINFOHEADER) && nClrUsed != 0) nColors = nClrUsed;
  else if (d.nBits <= 8) nColors = 1LL << d.nBits;
  const long long nEntry = d.nHeaderSize == sizeof(BITMAPINFOHEADER) ? 4 : 3;
  const long long nPixelOffset = d.nHeaderSize + nColors * nEntry;
  d.nRowBytes = RowBytes(d.nBits, d.nWidth);
  if (!IsRunLength(d.nCompression)) d.nImageSize = DWORD(static_cast<long long>(d.nRowBytes) * d.nHeight);
  // Compared in 64 bits and before the casts below, so a huge colour count cannot wrap round to a
  // small offset and pass.
  if (nPixelOffset + static_cast<long long>(d.nImageSize) > static_cast<long long>(nBlock)) return false;
  d.nColors = DWORD(nColors);
  d.nTableOffset = d.nHeaderSize;
  d.nPixelOffset = DWORD(nPixelOffset);
  return true;
}

// GHND fills the block with zeros, and callers count on it: header fields they don't set, the
// fourth byte of table entries and the padding of rows are never written.
HDIB NewBlock(size_t nSize) {
  if (nSize == 0) return nullptr;
  return ::GlobalAlloc(GHND, nSize);
}

// Copies the whole block by its allocated size, without looking at the header.
HDIB CopyBlock(HDIB hDIB) {
  const size_t nSize = ::GlobalSize(hDIB);
  HDIB hCopy = NewBlock(nSize);
  if (hCopy) std::memcpy(Bytes(hCopy), Bytes(hDIB), nSize);
  return hCopy;
}

struct Rgb {
  BYTE r, g, b;
};

// The colour of pixel x of a memory row; depths 8 to 32 of an uncompressed
// DIB. An index past the colour table reads black.
Rgb ReadPixel(const DibLayout& d, const BYTE* pRow, int x) {
  // The caller passes a row from Row and an x below nWidth; neither is checked here.
  switch (d.nBits) {
    case 8: {
      const DWORD nIndex = pRow[x];
      if (nIndex >= d.nColors) return {0, 0, 0};
      // Table entries lie blue, green, red, with a fourth unused byte only after the 40-byte
      // header.
      const BYTE* e = d.pBase + d.nTableOffset + size_t(nIndex) * (d.nHeaderSize == sizeof(BITMAPINFOHEADER) ? 4 : 3);
      return {e[2], e[1], e[0]};
    }
    case 15:
    case 16: {
      // Five bits per colour, low byte first, red on top. Times 8 the largest value 31 becomes
      // 248, so the word 0x7FFF reads as 248, 248, 248.
      const WORD w = WORD(pRow[2 * x] | (pRow[2 * x + 1] << 8));
      return {BYTE(((w >> 10) & 0x1F) * 8), BYTE(((w >> 5) & 0x1F) * 8), BYTE((w & 0x1F) * 8)};
    }
    case 24: {
      const BYTE* p = pRow + 3 * x;
      return {p[2], p[1], p[0]};
    }
    case 32: {
      // The fourth byte is ignored.
      const BYTE* p = pRow + 4 * x;
      return {p[2], p[1], p[0]};
    }
    default: return {0, 0, 0};
  }
}

// The condition for ReadPixel to give real colours; code that walks pixels asks it first.
bool CanReadPixels(const DibLayout& d) { return d.nCompression == BI_RGB && d.nBits >= 8; }

// Judges the colours and not the indices, so an 8-bit picture with a coloured table is grey only
// if no pixel uses a coloured entry. It stops at the first coloured pixel; a grey picture is read
// to the end.
bool IsGrey(const DibLayout& d) {
  if (!CanReadPixels(d)) return false;
  for (int y = 0; y < d.nHeight; y++) {
    const BYTE* pRow = d.Row(y);
    for (int x = 0; x < d.nWidth; x++) {
      const Rgb c = ReadPixel(d, pRow, x);
      if (c.r != c.g || c.g != c.b) return false;
    }
  }
  return true;
}

// The source header with a new depth; nothing after it but what the caller adds.
HDIB NewStandardDib(const DibLayout& d, int nBits, DWORD nColors) {
  // The source must have a 40-byte header, because that many bytes are copied from it below.
  // QorDIBConvertToStandardDIB passes core-header DIBs on before it gets here.
  const DWORD nRowBytes = RowBytes(nBits, d.nWidth);
  const DWORD nImageSize = nRowBytes * DWORD(d.nHeight);
  HDIB hNew = NewBlock(sizeof(BITMAPINFOHEADER) + nColors * sizeof(RGBQUAD) + nImageSize);
  if (!hNew || !Bytes(hNew)) {
    if (hNew) ::GlobalFree(hNew);
    return nullptr;
  }
  BITMAPINFOHEADER h;
  // The copy keeps the signed height, so the new DIB has the source's row direction and its rows
  // can be filled in memory order without flipping.
  std::memcpy(&h, d.pBase, sizeof(h));
  h.biPlanes = 1;
  h.biBitCount = WORD(nBits);
  h.biCompression = BI_RGB;
  h.biSizeImage = nImageSize;
  // Zero means the full table for the depth. The source's count, kept here, would make ParseDib
  // look for the pixels at the wrong offset.
  h.biClrUsed = 0;
  h.biClrImportant = 0;
  std::memcpy(Bytes(hNew), &h, sizeof(h));
  return hNew;
}

// Each pixel's luminance in memory-row order, with a 256-entry grey table.
HDIB ToGrey(const DibLayout& d) {
  HDIB hNew = NewStandardDib(d, 8, 256);
  if (!hNew) return nullptr;
  BYTE* pTable = Bytes(hNew) + sizeof(BITMAPINFOHEADER);
  // Entry i is the grey of brightness i, so a pixel's luminance can be stored directly as its
  // index.
  for (int i = 0; i < 256; i++) { pTable[4 * i] = pTable[4 * i + 1] = pTable[4 * i + 2] = BYTE(i); }
  if (!CanReadPixels(d)) return hNew;  // 1- and 4-bit pixels stay zero
  BYTE* pPixels = pTable + 256 * sizeof(RGBQUAD);
  const DWORD nRowBytes = RowBytes(8, d.nWidth);
  for (int y = 0; y < d.nHeight; y++) {
    const BYTE* pRow = d.Row(y);
    // Each row starts at its padded offset; the bytes past the width stay zero.
    BYTE* pOut = pPixels + size_t(y) * nRowBytes;
    for (int x = 0; x < d.nWidth; x++) {
      const Rgb c = ReadPixel(d, pRow, x);
      pOut[x] = QorDIBGetLuminance(c.r, c.g, c.b);
    }
  }
  return hNew;
}

// Same walk as ToGrey, but with three bytes per pixel and no colour table, so the pixels follow
// the header directly.
HDIB ToColor(const DibLayout& d) {
  HDIB hNew = NewStandardDib(d, 24, 0);
  if (!hNew || !CanReadPixels(d)) return hNew;
  BYTE* pPixels = Bytes(hNew) + sizeof(BITMAPINFOHEADER);
  const DWORD nRowBytes = RowBytes(24, d.nWidth);
  for (int y = 0; y < d.nHeight; y++) {
    const BYTE* pRow = d.Row(y);
    BYTE* pOut = pPixels + size_t(y) * nRowBytes;
    for (int x = 0; x < d.nWidth; x++) {
      const Rgb c = ReadPixel(d, pRow, x);
      pOut[3 * x] = c.b;
      pOut[3 * x + 1] = c.g;
      pOut[3 * x + 2] = c.r;
    }
  }
  return hNew;
}

// The display's context for one call, or the caller's.
class CCallDC {
 public:
  // A null handle borrows the screen's context and marks it as own, so the destructor releases
  // that one and leaves a caller's context alone.
  explicit CCallDC(HDC hDC) : m_hDC(hDC ? hDC : ::GetDC(nullptr)), m_bOwn(!hDC) {}
  ~CCallDC() {
    if (m_bOwn && m_hDC) ::ReleaseDC(nullptr, m_hDC);
  }
  // A copy would release the same context a second time.
  CCallDC(const CCallDC&) = delete;
  CCallDC& operator=(const CCallDC&) = delete;
  HDC Get() const { return m_hDC; }

 private:
  HDC m_hDC;
  bool m_bOwn;
};

// A call that succeeds but writes fewer bytes than asked counts as a failure too.
bool WriteAll(HANDLE hFile, const void* pData, DWORD nSize) {
  DWORD nWritten = 0;
  return ::WriteFile(hFile, pData, nSize, &nWritten, nullptr) && nWritten == nSize;
}

}  // namespace

// With pBytes null the block is made all the same and stays zeroed. The contents are not checked
// here.
HDIB QorDIBCreateDIB(const void* pBytes, DWORD nSize) {
  HDIB hDIB = NewBlock(nSize);
  if (hDIB && pBytes) std::memcpy(Bytes(hDIB), pBytes, nSize);
  return hDIB;
}

// The address comes back with the lock already released, so there is no unlock call to pair with
// it.
BYTE* QorDIBLockDIB(HDIB hDIB) { return hDIB ? Bytes(hDIB) : nullptr; }

DWORD QorDIBGetDIBSize(HDIB hDIB) { return hDIB ? DWORD(::GlobalSize(hDIB)) : 0; }

void QorDIBDeleteDIB(HDIB hDIB) {
  if (hDIB) ::GlobalFree(hDIB);
}

// Lets GetDIBits fill a block laid out beforehand: 40-byte header, full colour table for depths up
// to 8, then the rows. bEightBit forces 8 bits; otherwise the bitmap's own depth is kept. Returns
// null on failure.
HDIB QorDIBConvertBitmapToDIB(HBITMAP hBitmap, int bEightBit, HDC hDC, HPALETTE hPalette) {
  BITMAP bm{};
  if (!hBitmap || !::GetObject(hBitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return nullptr;
  if (static_cast<long long>(bm.bmWidth) * bm.bmHeight > kMaxPixels) return nullptr;
  const int nDepth = bEightBit ? 8 : bm.bmPlanes * bm.bmBitsPixel;
  // 8 bits need 256 entries, 1024 bytes; deeper pictures have no table.
  const DWORD nColors = nDepth <= 8 ? (1u << nDepth) : 0;

  CCallDC dc(hDC);
  if (!dc.Get()) return nullptr;
  const DWORD nImageSize = RowBytes(nDepth, bm.bmWidth) * DWORD(bm.bmHeight);
  HDIB hDIB = NewBlock(sizeof(BITMAPINFOHEADER) + nColors * sizeof(RGBQUAD) + nImageSize);
  if (!hDIB) return nullptr;

  HPALETTE hMadePalette = nullptr;
  // Without a palette from the caller, one is made from the 256 system colours of the context.
  if (!hPalette) {
    std::vector<BYTE> logBlock(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* pLog = reinterpret_cast<LOGPALETTE*>(logBlock.data());
    pLog->palVersion = 0x300;
    pLog->palNumEntries = 256;
    ::GetSystemPaletteEntries(dc.Get(), 0, 256, pLog->palPalEntry);
    hMadePalette = ::CreatePalette(pLog);
    hPalette = hMadePalette;
  }
  // GetDIBits works with the palette selected in the context, so it is selected and realized
  // before the read and the old one is put back after it.
  HPALETTE hOldPalette = hPalette ? ::SelectPalette(dc.Get(), hPalette, FALSE) : nullptr;
  if (hPalette) ::RealizePalette(dc.Get());

  auto* pInfo = reinterpret_cast<BITMAPINFO*>(Bytes(hDIB));
  BITMAPINFOHEADER& h = pInfo->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = bm.bmWidth;
  // A positive height asks for bottom-up rows.
  h.biHeight = bm.bmHeight;
  h.biPlanes = 1;
  h.biBitCount = WORD(nDepth);
  h.biCompression = BI_RGB;

  BYTE* pBits = Bytes(hDIB) + sizeof(BITMAPINFOHEADER) + nColors * sizeof(RGBQUAD);
  const int nRead = ::GetDIBits(dc.Get(), hBitmap, 0, UINT(bm.bmHeight), pBits, pInfo, DIB_RGB_COLORS);
  if (nRead == 0) {
    QorDIBDeleteDIB(hDIB);
    hDIB = nullptr;
  } else {
    // The reader may describe the colours it used; the block keeps the full table.
    h.biClrUsed = 0;
    h.biSizeImage = nImageSize;
  }

  // The old palette goes back first, since a palette still selected in a context must not be
  // deleted.
  if (hOldPalette) ::SelectPalette(dc.Get(), hOldPalette, FALSE);
  if (hMadePalette) ::DeleteObject(hMadePalette);
  return hDIB;
}

int QorDIBSaveDIB(const char* pszFile, HDIB hDIB) {
  DibLayout d;
  if (!pszFile || !ParseDib(hDIB, d, true)) return 0;
  // This writes the computed image size into the caller's own block, not into a copy.
  if (!IsRunLength(d.nCompression) && d.nHeaderSize == sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, d.pBase, sizeof(h));
    h.biSizeImage = d.nImageSize;
    std::memcpy(d.pBase, &h, sizeof(h));
  }
  // Only the bytes the header accounts for are written, not spare ones at the end of the block. A
  // 24-bit picture of 2 x 2 has 8-byte rows: 40 + 16 = 56 bytes here, bfSize 70 and bfOffBits 54.
  const DWORD nDibBytes = d.nPixelOffset + d.nImageSize;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;  // "BM"
  fh.bfSize = DWORD(sizeof(BITMAPFILEHEADER)) + nDibBytes;
  fh.bfOffBits = DWORD(sizeof(BITMAPFILEHEADER)) + d.nPixelOffset;

  // An existing file of that name is replaced.
  HANDLE hFile = ::CreateFile(pszFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return 0;
  const bool bWritten = WriteAll(hFile, &fh, sizeof(fh)) && WriteAll(hFile, d.pBase, nDibBytes);
  ::CloseHandle(hFile);
  return bWritten ? 1 : 0;
}

// No step is checked on its own: a failed one yields null, which the next ones accept and pass on,
// so the result is 0 and the deletes do nothing.
int QorDIBSaveBitmap(const char* pszFile, HBITMAP hBitmap, CPalette* pPalette, CDC* pDC) {
  HDIB hDIB = QorDIBConvertBitmapToDIB(hBitmap, 0, pDC ? pDC->m_hDC : nullptr,
                                       pPalette ? static_cast<HPALETTE>(pPalette->m_hObject) : nullptr);
  HDIB hStandard = QorDIBConvertToStandardDIB(hDIB, eQorDIBStandard);
  const int nResult = hStandard ? QorDIBSaveDIB(pszFile, hStandard) : 0;
  QorDIBDeleteDIB(hStandard);
  QorDIBDeleteDIB(hDIB);
  return nResult;
}

// Works like QorDIBSaveBitmap, but starts from a capture with the screen's context.
int QorDIBSaveBitmapOfMonitor(const char* pszFile, CRect rect) {
  HDIB hDIB = QorDIBCaptureDIB(rect, nullptr);
  HDIB hStandard = QorDIBConvertToStandardDIB(hDIB, eQorDIBStandard);
  const int nResult = hStandard ? QorDIBSaveDIB(pszFile, hStandard) : 0;
  QorDIBDeleteDIB(hStandard);
  QorDIBDeleteDIB(hDIB);
  return nResult;
}

HDIB QorDIBPasteDIBFromClipboard() {
  if (!::OpenClipboard(nullptr)) return nullptr;
  HDIB hCopy = nullptr;
  // The block belongs to the clipboard: it is not freed here, and it is copied before the
  // clipboard is closed because the handle is good only until then.
  HDIB hData = ::GetClipboardData(CF_DIB);
  // Whoever put it there, the header must describe no more than its block holds.
  DibLayout d;
  if (hData && ParseDib(hData, d, true)) hCopy = CopyBlock(hData);
  ::CloseClipboard();
  return hCopy;
}

int QorDIBCopyDIBToClipboard(HDIB hDIB) {
  if (!hDIB) return 0;
  HCURSOR hOldCursor = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  int nResult = 0;
  if (::OpenClipboard(nullptr)) {
    ::EmptyClipboard();
    // The clipboard gets a copy, so the caller keeps hDIB and still has to free it.
    HDIB hCopy = CopyBlock(hDIB);
    // Once accepted, the copy belongs to the system; it is freed here only when it was refused.
    if (hCopy && ::SetClipboardData(CF_DIB, hCopy)) nResult = 1;
    else QorDIBDeleteDIB(hCopy);
    ::CloseClipboard();
  }
  ::SetCursor(hOldCursor);
  return nResult;
}

int QorDIBCopyBitmapToClipboard(HBITMAP hBitmap) {
  if (!hBitmap) return 0;
  HCURSOR hOldCursor = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  int nResult = 0;
  if (::OpenClipboard(nullptr)) {
    ::EmptyClipboard();
    // Unlike the DIB version this hands over the bitmap itself. After a result of 1 it belongs to
    // the system and the caller must not delete it.
    if (::SetClipboardData(CF_BITMAP, hBitmap)) nResult = 1;
    ::CloseClipboard();
  }
  ::SetCursor(hOldCursor);
  return nResult;
}

HBITMAP QorDIBCaptureBitmap(CRect rect, CDC* pDC) {
  // The width is rounded down to an even number: 641 becomes 640, and a width of 1 becomes 0 and
  // gives null.
  const int nWidth = rect.Width() & ~1;
  const int nHeight = rect.Height();
  if (nWidth <= 0 || nHeight <= 0) return nullptr;
  CCallDC dc(pDC ? pDC->m_hDC : nullptr);
  if (!dc.Get()) return nullptr;
  HDC hMemDC = ::CreateCompatibleDC(dc.Get());
  if (!hMemDC) return nullptr;
  HBITMAP hBitmap = ::CreateCompatibleBitmap(dc.Get(), nWidth, nHeight);
  if (hBitmap) {
    HGDIOBJ hOld = ::SelectObject(hMemDC, hBitmap);
    ::ShowCursor(FALSE);
    // The cursor is hidden around the copy so that it does not end up in the picture.
    const BOOL bCopied = ::BitBlt(hMemDC, 0, 0, nWidth, nHeight, dc.Get(), rect.left, rect.top, SRCCOPY);
    ::ShowCursor(TRUE);
    ::SelectObject(hMemDC, hOld);
    if (!bCopied) {
      ::DeleteObject(hBitmap);
      hBitmap = nullptr;
    }
  }
  ::DeleteDC(hMemDC);
  return hBitmap;
}

HDIB QorDIBCaptureDIB(CRect rect, CDC* pDC) {
  HBITMAP hBitmap = QorDIBCaptureBitmap(rect, pDC);
  if (!hBitmap) return nullptr;
  // Keeps the bitmap's own depth. The result doesn't refer to the bitmap, which can go right
  // after.
  HDIB hDIB = QorDIBConvertBitmapToDIB(hBitmap, 0, pDC ? pDC->m_hDC : nullptr, nullptr);
  ::DeleteObject(hBitmap);
  return hDIB;
}

BYTE QorDIBGetLuminance(BYTE nRed, BYTE nGreen, BYTE nBlue) {
  // The weights add up to 256, so the shift brings the sum back to 0 to 255 and a grey keeps its
  // value: white gives 255 * 256 >> 8 = 255. Pure red gives 255 * 77 >> 8 = 76.
  return BYTE((nRed * 77 + nGreen * 151 + nBlue * 28) >> 8);
}

BYTE QorDIBGetLuminance(const COLORREF& color) {
  return QorDIBGetLuminance(GetRValue(color), GetGValue(color), GetBValue(color));
}

BYTE* QorDIBGetRawBufferFromDIBEx(HDIB hDIB, int bGrey, int bRGBOrder, int& nWidth, int& nHeight, int& nSamples) {
  DibLayout d;
  // On null the three output values are left untouched; they are set only at the end.
  if (!ParseDib(hDIB, d, false) || !CanReadPixels(d)) return nullptr;
  // An 8-bit DIB gives one sample per pixel even with a coloured table. Others do so when asked or
  // when every pixel is grey, so callers must go by nSamples and not by what they requested.
  const bool bGreyOut = bGrey || d.nBits == 8 || IsGrey(d);
  const int nOut = bGreyOut ? 1 : 3;
  // The rows follow each other without padding: 5 x 2 pixels in colour take 30 bytes, where the
  // DIB uses 32.
  auto* pBuffer = new BYTE[size_t(d.nWidth) * d.nHeight * nOut];
  BYTE* pOut = pBuffer;
  for (int y = 0; y < d.nHeight; y++) {
    // Top row first: the last memory row of a bottom-up DIB.
    const BYTE* pRow = d.Row(d.bTopDown ? y : d.nHeight - 1 - y);
    for (int x = 0; x < d.nWidth; x++) {
      const Rgb c = ReadPixel(d, pRow, x);
      if (bGreyOut) {
        *pOut++ = QorDIBGetLuminance(c.r, c.g, c.b);
      } else if (bRGBOrder) {
        *pOut++ = c.r;
        *pOut++ = c.g;
        *pOut++ = c.b;
      } else {
        *pOut++ = c.b;
        *pOut++ = c.g;
        *pOut++ = c.r;
      }
    }
  }
  nWidth = d.nWidth;
  nHeight = d.nHeight;
  nSamples = nOut;
  return pBuffer;
}

// A failed capture needs no check: the null DIB makes the next call return null, and deleting it
// does nothing.
BYTE* QorDIBCaptureRawBuffer(CDC* pDC, CRect rect, int bGrey, int bRGBOrder, int& nWidth, int& nHeight, int& nSamples) {
  HDIB hDIB = QorDIBCaptureDIB(rect, pDC);
  BYTE* pBuffer = QorDIBGetRawBufferFromDIBEx(hDIB, bGrey, bRGBOrder, nWidth, nHeight, nSamples);
  QorDIBDeleteDIB(hDIB);
  return pBuffer;
}

// Pairs with the new[] in QorDIBGetRawBufferFromDIBEx; plain delete or GlobalFree would not match
// it.
void QorDIBFreeRawBuffer(BYTE* pBuffer) { delete[] pBuffer; }

// The result is a separate block even when nothing had to change, so callers free both it and the
// source.
HDIB QorDIBConvertToStandardDIB(HDIB hDIB, eQorDIBStandardDIBType eType) {
  DibLayout d;
  if (!ParseDib(hDIB, d, true)) return nullptr;
  // Compressed and core-header DIBs are passed on as they are.
  if (d.nBits == 8 || d.nCompression != BI_RGB || d.nHeaderSize != sizeof(BITMAPINFOHEADER)) return CopyBlock(hDIB);
  // Asked before eType is looked at: a grey picture of 24 or 32 bits comes out with 8 bits even
  // when colour was requested.
  if (IsGrey(d)) return ToGrey(d);
  if (d.nBits == 24) return CopyBlock(hDIB);
  if (eType == eQorDIBStandardGrey) return ToGrey(d);
  if (eType != eQorDIBStandard && eType != eQorDIBStandardColor) return CopyBlock(hDIB);
  // What is left here goes to 24 bits, for example a coloured 16- or 32-bit picture.
  return ToColor(d);
}
