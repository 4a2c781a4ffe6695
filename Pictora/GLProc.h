// The engine's pixel kernels.
//
// Every kernel works on raw rows: the source and destination start units, a
// width and height in units, the two pitches in bytes and the depth; it knows
// nothing of buffer objects. The caller guarantees that every unit the
// kernel is told about lies inside its buffer. All kernels share one shape so
// that they can be called through GLProcTable; the result is 0, or -1 for a
// nearest-neighbour stretch to a height below 1.
//
//  0 GLProcCopy      (w, h, source bits, destination bits, source pitch,
//                     destination pitch, mode, stop, byte table or null)
//  1 GLProcConvolve  (w, h, low, high, source pitch, destination pitch, bits,
//                     -, GLFilterMatrix*)   output (x, y) centred on (x+1, y+1)
//  2 GLProcInvert    (w, h, low, high, source pitch, destination pitch, bits, -, -)
//  3 GLProcStretch   (source w, source h, destination w, destination h,
//                     source pitch, destination pitch, bits, stop, -)
//  4 GLProcSmooth    (as 3; bilinear for 1- and 2-byte units; extra: null,
//                     or an int that is nonzero for two's complement units)
//
// 16-bit units are unsigned words, except where a kernel is told they are
// two's complement (the smooth stretch, which weighs them).
#pragma once

#include "base/Types.h"

#include <cstdint>

typedef int (*GLPROC)(const void* pSrc, void* pDst, int n3, int n4, int n5, int n6, int n7, int n8, int n9, int* pStop,
                      const void* pExtra);

int GLProcCopy(const void* pSrc, void* pDst, int nWidth, int nHeight, int nSrcBits, int nDstBits, int nSrcPitch,
               int nDstPitch, int nMode, int* pStop, const void* pTable);
int GLProcConvolve(const void* pSrc, void* pDst, int nWidth, int nHeight, int nLow, int nHigh, int nSrcPitch,
                   int nDstPitch, int nBits, int* pStop, const void* pMatrix);
int GLProcInvert(const void* pSrc, void* pDst, int nWidth, int nHeight, int nLow, int nHigh, int nSrcPitch,
                 int nDstPitch, int nBits, int* pStop, const void* pUnused);
int GLProcStretch(const void* pSrc, void* pDst, int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                  int nSrcPitch, int nDstPitch, int nBits, int* pStop, const void* pUnused);
int GLProcSmooth(const void* pSrc, void* pDst, int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                 int nSrcPitch, int nDstPitch, int nBits, int* pStop, const void* pUnused);

extern const GLPROC GLProcTable[5];

// A byte table that is a linear window over 16-bit units: a unit u (read as
// two's complement when bSigned) gives nBase below nLow, nBase plus
// floor((u - nLow) * nScale / 2^24) from there up to nLow + nWidth, and
// stays at that value above it.
struct GLLinearWindow {
  int nLow = 0;
  int nWidth = 0;
  uint32_t nScale = 0;
  int nBase = 0;
  bool bSigned = false;
};

// GLProcCopy of 16-bit units through a byte table, with the same checks and
// the same result. Where the window reproduces the table's entries for
// every unit the source holds, each byte is computed from it (which
// vectorises) instead of looked up.
int GLProcCopyWindow(const void* pSrc, void* pDst, int nWidth, int nHeight, int nSrcPitch, int nDstPitch,
                     const void* pTable, const GLLinearWindow& window);
