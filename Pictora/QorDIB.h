// Bitmap functions: move pictures between device-dependent bitmaps, packed
// device-independent bitmaps (DIBs), the screen, the clipboard, raw pixel
// buffers and .bmp files. Stateless; failure is a null result or 0.
//
// A packed DIB is one global memory block: a 40-byte BITMAPINFOHEADER (a 12-byte
// BITMAPCOREHEADER is accepted where said), its colour table, then the pixel
// rows, bottom row first, each padded to four bytes. Blocks made here are
// zero-filled. Every DIB handed in is checked against the size of its block
// before its pixels are read. The caller owns every HDIB it receives and
// frees it with QorDIBDeleteDIB; raw buffers are freed with
// QorDIBFreeRawBuffer.
#pragma once

#include "base/Geometry.h"
#include "base/Object.h"
#include "gdi/Gdi.h"
#include "kernel/GlobalMemory.h"

class CDC;
class CPalette;

typedef HGLOBAL HDIB;

// Target form of QorDIBConvertToStandardDIB: 0 and 2 colour to 24 bits and
// grey to 8 bits, 1 grey wherever a conversion is made; other values copy.
enum eQorDIBStandardDIBType {
  eQorDIBStandard = 0,
  eQorDIBStandardGrey = 1,
  eQorDIBStandardColor = 2,
};

// A new zero-filled block holding a copy of nSize bytes (zeros when pBytes is
// null); null for a size of 0.
AFX_EXT_CLASS HDIB QorDIBCreateDIB(const void* pBytes, DWORD nSize);
// The block's bytes and their number; null and 0 for a null handle.
AFX_EXT_CLASS BYTE* QorDIBLockDIB(HDIB hDIB);
AFX_EXT_CLASS DWORD QorDIBGetDIBSize(HDIB hDIB);
AFX_EXT_CLASS void QorDIBDeleteDIB(HDIB hDIB);

// A DIB of the bitmap: 8 bits per pixel when bEightBit is nonzero, else the
// bitmap's depth. Without a context the display's is used; without a palette
// one is made from the context's 256 system palette entries.
AFX_EXT_CLASS HDIB QorDIBConvertBitmapToDIB(HBITMAP hBitmap, int bEightBit, HDC hDC, HPALETTE hPalette);
// Writes the DIB as a .bmp file; 1 on success, 0 when the DIB is missing or
// malformed or the file cannot be created or written.
AFX_EXT_CLASS int QorDIBSaveDIB(const char* pszFile, HDIB hDIB);
// Converts the bitmap, brings it into standard form 0 and saves it.
AFX_EXT_CLASS int QorDIBSaveBitmap(const char* pszFile, HBITMAP hBitmap, CPalette* pPalette, CDC* pDC);
// Captures the screen rectangle, brings it into standard form 0 and saves it.
AFX_EXT_CLASS int QorDIBSaveBitmapOfMonitor(const char* pszFile, CRect rect);
// A bitmap compatible with the context (null: the display) holding the
// rectangle's pixels; the width is rounded down to an even number.
AFX_EXT_CLASS HBITMAP QorDIBCaptureBitmap(CRect rect, CDC* pDC);
AFX_EXT_CLASS HDIB QorDIBCaptureDIB(CRect rect, CDC* pDC);

// The clipboard's DIB (CF_DIB) copied, or null when the clipboard cannot be
// opened, holds none, or holds one whose header claims more than its block.
AFX_EXT_CLASS HDIB QorDIBPasteDIBFromClipboard();
// Empties the clipboard and puts a copy of the DIB on it (CF_DIB), showing
// the wait cursor meanwhile; 1 when the clipboard took it, else 0.
AFX_EXT_CLASS int QorDIBCopyDIBToClipboard(HDIB hDIB);
// Empties the clipboard and puts the bitmap on it (CF_BITMAP), which then
// owns it; 1 when the clipboard took it, else 0 (the caller keeps it).
AFX_EXT_CLASS int QorDIBCopyBitmapToClipboard(HBITMAP hBitmap);

// (R * 77 + G * 151 + B * 28) >> 8.
AFX_EXT_CLASS BYTE QorDIBGetLuminance(BYTE nRed, BYTE nGreen, BYTE nBlue);
AFX_EXT_CLASS BYTE QorDIBGetLuminance(const COLORREF& color);

// Rows top to bottom without padding: one luminance byte per pixel when
// bGrey is nonzero, the DIB is grey or has 8 bits per pixel; else three
// bytes per pixel (red, green, blue when bRGBOrder is nonzero, else blue,
// green, red). Null for depths 1 and 4 and for malformed DIBs.
AFX_EXT_CLASS BYTE* QorDIBGetRawBufferFromDIBEx(HDIB hDIB, int bGrey, int bRGBOrder, int& nWidth, int& nHeight,
                                                int& nSamples);
AFX_EXT_CLASS BYTE* QorDIBCaptureRawBuffer(CDC* pDC, CRect rect, int bGrey, int bRGBOrder, int& nWidth, int& nHeight,
                                           int& nSamples);
AFX_EXT_CLASS void QorDIBFreeRawBuffer(BYTE* pBuffer);

// A new DIB in standard form, or null without a valid DIB.
AFX_EXT_CLASS HDIB QorDIBConvertToStandardDIB(HDIB hDIB, eQorDIBStandardDIBType eType);
