// Packwell's plain C boundary for outside hosts: one compressed DICOM frame
// expanded by its transfer syntax, the last error, and the DICOM RLE
// expansion.
#pragma once

#include "QorIcObject.h"

#include <cstdint>

struct SQorIcExpandFrameParams {
  const char* pszTransferSyntax;  // NUL-terminated UID
  int32_t nDimension1;            // rows and columns: only their product is used
  int32_t nDimension2;
  int32_t nBitsAllocated;  // 8 or 16
  int32_t nSamplesPerPixel;
};
static_assert(sizeof(SQorIcExpandFrameParams) == 24);
static_assert(offsetof(SQorIcExpandFrameParams, nDimension1) == 8);

struct SQorIcRleImageInfo {
  int32_t nDimension1;
  int32_t nDimension2;
  int32_t nBitsAllocated;
  int32_t nUnused;
  int32_t nSamplesPerPixel;
};
static_assert(sizeof(SQorIcRleImageInfo) == 20);

enum EQorIcTransferSyntax {
  QORIC_TS_IMPLICIT_LITTLE = 1,
  QORIC_TS_EXPLICIT_LITTLE,
  QORIC_TS_EXPLICIT_BIG,
  QORIC_TS_JPEG_50,
  QORIC_TS_JPEG_51,
  QORIC_TS_JPEG_52,
  QORIC_TS_JPEG_53,
  QORIC_TS_JPEG_54,
  QORIC_TS_JPEG_55,
  QORIC_TS_JPEG_56,
  QORIC_TS_JPEG_57,
  QORIC_TS_JPEG_58,
  QORIC_TS_JPEG_59,
  QORIC_TS_JPEG_60,
  QORIC_TS_JPEG_61,
  QORIC_TS_JPEG_62,
  QORIC_TS_JPEG_63,
  QORIC_TS_JPEG_64,
  QORIC_TS_JPEG_65,
  QORIC_TS_JPEG_66,
  QORIC_TS_JPEG_70,
  QORIC_TS_RLE,
  QORIC_TS_WAVELET,
  QORIC_TS_APPLICATION_CONTEXT,
  QORIC_TS_J2K_LOSSLESS,
  QORIC_TS_J2K,
};

extern "C" {
QORIC_API int QorIcExpandFrame(const SQorIcExpandFrameParams* pParams, const uint8_t* pFrame, int32_t nFrameSize,
                               uint8_t** ppOut, uint32_t* pulOutSize);
QORIC_API int QorIcRelease(void* pBuffer);
QORIC_API const char* QorIcGetLastError();
QORIC_API long QorIcExpandLosslessJpeg2Dib(...);
QORIC_API long QorIcExpandLossySJpeg2Dib(...);
QORIC_API long QorIcExpandWavelet2Dib(...);
QORIC_API long QorIcPackDib2LosslessJpeg(...);
QORIC_API long QorIcPackDib2Rle(...);
QORIC_API long QorIcPackDib2Wavelet(...);
QORIC_API long QoricPackDib2LossySJpeg(...);
}

// Expands one DICOM RLE frame; 0 or -1. The frame's length is not known:
// the header's offsets and the segments' coding bound what is read.
QORIC_API long QorIcExpandRle2Dib(const uint8_t* pFrame, SQorIcRleImageInfo& info, uint8_t** ppOut,
                                  unsigned long* pulOutSize);

namespace packwell {
// The code of a transfer-syntax UID, 0 when it is not in the table.
int LookupTransferSyntax(const char* pszUid);

// The same with the frame's length, which nothing is read beyond.
long ExpandRle(const uint8_t* pFrame, size_t nFrameSize, const SQorIcRleImageInfo& info, uint8_t** ppOut,
               unsigned long* pulOutSize);
}  // namespace packwell
