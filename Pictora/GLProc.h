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
