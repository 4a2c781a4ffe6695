// Frame expansion by transfer syntax, the last error and the entry points
// that are not implemented.
#include "QorIcExpandFrame.h"

#include "QorIcCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Built once, on the first lookup, safely when two threads make it at once.
const std::map<std::string, int>& TransferSyntaxes() {
  // An entry only makes a UID known. To be expanded, its code also needs a case in HasHandler and
  // in Dispatch: QORIC_TS_JPEG_52 is listed here but has neither, so such a frame ends as
  // unsupported.
  static const std::map<std::string, int> table = {
      {"1.2.840.10008.1.2", QORIC_TS_IMPLICIT_LITTLE},   {"1.2.840.10008.1.2.1", QORIC_TS_EXPLICIT_LITTLE},
      {"1.2.840.10008.1.2.2", QORIC_TS_EXPLICIT_BIG},    {"1.2.840.10008.1.2.4.50", QORIC_TS_JPEG_50},
      {"1.2.840.10008.1.2.4.51", QORIC_TS_JPEG_51},      {"1.2.840.10008.1.2.4.52", QORIC_TS_JPEG_52},
      {"1.2.840.10008.1.2.4.53", QORIC_TS_JPEG_53},      {"1.2.840.10008.1.2.4.54", QORIC_TS_JPEG_54},
      {"1.2.840.10008.1.2.4.55", QORIC_TS_JPEG_55},      {"1.2.840.10008.1.2.4.56", QORIC_TS_JPEG_56},
      {"1.2.840.10008.1.2.4.57", QORIC_TS_JPEG_57},      {"1.2.840.10008.1.2.4.58", QORIC_TS_JPEG_58},
      {"1.2.840.10008.1.2.4.59", QORIC_TS_JPEG_59},      {"1.2.840.10008.1.2.4.60", QORIC_TS_JPEG_60},
      {"1.2.840.10008.1.2.4.61", QORIC_TS_JPEG_61},      {"1.2.840.10008.1.2.4.62", QORIC_TS_JPEG_62},
      {"1.2.840.10008.1.2.4.63", QORIC_TS_JPEG_63},      {"1.2.840.10008.1.2.4.64", QORIC_TS_JPEG_64},
      {"1.2.840.10008.1.2.4.65", QORIC_TS_JPEG_65},      {"1.2.840.10008.1.2.4.66", QORIC_TS_JPEG_66},
      {"1.2.840.10008.1.2.4.70", QORIC_TS_JPEG_70},      {"1.2.840.10008.1.2.5", QORIC_TS_RLE},
      {"1.2.840.482915.1.2.100.1", QORIC_TS_WAVELET},    {"1.2.840.10008.3.1.1.1", QORIC_TS_APPLICATION_CONTEXT},
      {"1.2.840.10008.1.2.4.90", QORIC_TS_J2K_LOSSLESS}, {"1.2.840.10008.1.2.4.91", QORIC_TS_J2K},
  };
  return table;
}

// Expands through a codec into a buffer the codec allocates. The host is
// not given the region, so rows padded to a stride are closed up: the
// buffer holds the frame's pixel data only.
long ExpandWith(CQorIcExpand& codec, const uint8_t* pFrame, int32_t nSize, tagSQorIcRawRegion& region, uint8_t** ppOut,
                uint32_t* pulOutSize) {
  // Null makes the codec allocate; any other value would be taken as an offered buffer.
  uint8_t* pOut = nullptr;
  unsigned long ulSize = 0;
  const long lResult = codec.Expand(pFrame, (unsigned long)nSize, &region, &pOut, &ulSize);
  if (lResult != QORIC_OK) return lResult;
  // RGB takes 3 bytes a pixel up to 24 bits and 6 above; other types take 1 byte up to 8 bits and
  // 2 above, so 12-bit grey counts as 2.
  const size_t pixelBytes =
      region.dwPixelType == PT_RGB ? (region.bBitsPerPixel > 24 ? 6 : 3) : (region.bBitsPerPixel > 8 ? 2 : 1);
  const size_t row = size_t(region.wWidth) * pixelBytes;
  const size_t stride = uint16_t(region.sStride);
  // Three 24-bit pixels make a row of 9 bytes; with stride 12, row 1 moves from 12 to 9 and row 2
  // from 24 to 18. Going upwards never overwrites a row still to be moved, and memmove is needed
  // because source and target can overlap. The size reported shrinks to match, while the
  // allocation stays as it was.
  if (stride > row) {
    for (size_t y = 1; y < region.wHeight; ++y) std::memmove(pOut + y * row, pOut + y * stride, row);
  }
  *ppOut = pOut;
  *pulOutSize = uint32_t(std::min<size_t>(ulSize, row * region.wHeight));
  return lResult;
}

// Returns 0 on success, unlike the exported function that calls it. Outputs are cleared first, so
// a failed frame leaves null and 0. Each codec is local to its case, while the buffer it allocated
// outlives it and passes to the caller.
long Dispatch(int code, const SQorIcExpandFrameParams* p, const uint8_t* pFrame, int32_t nSize, uint8_t** ppOut,
              uint32_t* pulOutSize) {
  *ppOut = nullptr;
  *pulOutSize = 0;
  tagSQorIcRawRegion region{};
  switch (code) {
    case QORIC_TS_JPEG_50:
    case QORIC_TS_JPEG_51:
    case QORIC_TS_JPEG_53:
    case QORIC_TS_JPEG_55: {
      CQorIcLossyJpegExpand codec;
      codec.Initialize();
      SQorIcJpegLossyDecompressionParams params;
      codec.InitParams(params);
      codec.SetParams(&params);
      // The single settings come after SetParams so that they stand over the record's own values.
      codec.SetSwapRB(true);
      codec.SetReverse(false);
      return ExpandWith(codec, pFrame, nSize, region, ppOut, pulOutSize);
    }
    case QORIC_TS_JPEG_57:
    case QORIC_TS_JPEG_70: {
      CQorIcLosslessJpegExpand codec;
      codec.Initialize();
      SQorIcJpegLosslessDecompressionParams params;
      codec.InitParams(params);
      codec.SetParams(&params);
      // Only the swap is set here; bReverse stays as InitParams left it.
      codec.SetSwapRB(true);
      return ExpandWith(codec, pFrame, nSize, region, ppOut, pulOutSize);
    }
    case QORIC_TS_WAVELET: {
      CQorIcWaveletExpand codec;
      codec.Initialize();
      SQorIcWaveletDecompressionParams params;
      codec.InitParams(params);
      codec.SetParams(&params);
      return ExpandWith(codec, pFrame, nSize, region, ppOut, pulOutSize);
    }
    case QORIC_TS_J2K_LOSSLESS:
    case QORIC_TS_J2K: {
      // The JPEG 2000 codecs read no header before the request, so they are the ones given a
      // region with something in it. Expand copies it before clearing it; the fields other than
      // the flags stay 0.
      region.bFlags = 9;
      if (code == QORIC_TS_J2K_LOSSLESS) {
        CQorIcLosslessJ2KExpand codec;
        codec.Initialize();
        return ExpandWith(codec, pFrame, nSize, region, ppOut, pulOutSize);
      }
      CQorIcLossyJ2KExpand codec;
      codec.Initialize();
      return ExpandWith(codec, pFrame, nSize, region, ppOut, pulOutSize);
    }
    case QORIC_TS_RLE: {
      // An RLE frame carries segment offsets but no image size, so the dimensions, depth and
      // sample count come from the caller and must match the frame. This is the one case that uses
      // p.
      SQorIcRleImageInfo info{p->nDimension1, p->nDimension2, p->nBitsAllocated, 0, p->nSamplesPerPixel};
      uint8_t* pOut = nullptr;
      unsigned long ulSize = 0;
      const long lResult = packwell::ExpandRle(pFrame, size_t(nSize), info, &pOut, &ulSize);
      if (lResult == 0) {
        *ppOut = pOut;
        *pulOutSize = uint32_t(ulSize);
      }
      return lResult;
    }
    default: return 1;  // no handler
  }
}

// Has to list the same codes as Dispatch. A code missing here is refused before Dispatch is
// reached; one listed only here gets past this test and then fails as a frame that cannot be
// decompressed.
bool HasHandler(int code) {
  switch (code) {
    case QORIC_TS_JPEG_50:
    case QORIC_TS_JPEG_51:
    case QORIC_TS_JPEG_53:
    case QORIC_TS_JPEG_55:
    case QORIC_TS_JPEG_57:
    case QORIC_TS_JPEG_70:
    case QORIC_TS_RLE:
    case QORIC_TS_WAVELET:
    case QORIC_TS_J2K_LOSSLESS:
    case QORIC_TS_J2K: return true;
    default: return false;
  }
}

}  // namespace

// The whole string must match, so a UID with a trailing space is unknown. Null and unknown UIDs
// both give 0, which means no code in the table may be 0.
int packwell::LookupTransferSyntax(const char* pszUid) {
  if (!pszUid) return 0;
  const auto& table = TransferSyntaxes();
  const auto it = table.find(pszUid);
  return it == table.end() ? 0 : it->second;
}

extern "C" {

// Returns 1 on success and 0 on failure. What *ppOut holds on entry is not used as a buffer:
// Dispatch overwrites it, and on success the caller owns the new buffer and gives it back through
// QorIcRelease. Failures found before Dispatch leave both outputs untouched.
int QorIcExpandFrame(const SQorIcExpandFrameParams* pParams, const uint8_t* pFrame, int32_t nFrameSize, uint8_t** ppOut,
                     uint32_t* pulOutSize) {
  if (!pParams) {
    QORIC_ERROR("Invalid null input expand parameters structure");
    return 0;
  }
  if (!pParams->pszTransferSyntax) {
    QORIC_ERROR("Invalid null input transfer syntax");
    return 0;
  }
  if (!pFrame) {
    QORIC_ERROR("Invalid null input compressed image frame pointer");
    return 0;
  }
  // The size is signed here but cast to unsigned types further down, where a negative value would
  // turn into a huge length.
  if (nFrameSize <= 0) {
    QORIC_ERROR("Invalid non-positive input compressed image frame buffer size");
    return 0;
  }
  if (!ppOut) {
    QORIC_ERROR("Invalid null output uncompressed image buffer pointer");
    return 0;
  }
  if (!pulOutSize) {
    QORIC_ERROR("Invalid null output uncompressed image buffer size pointer");
    return 0;
  }
  const int code = packwell::LookupTransferSyntax(pParams->pszTransferSyntax);
  if (code == 0) {
    QORIC_ERROR("Unknown input transfer syntax");
    return 0;
  }
  // Relies on the uncompressed syntaxes having the lowest codes, with QORIC_TS_EXPLICIT_BIG the
  // last of them. A compressed syntax numbered below it would be refused here.
  if (code <= QORIC_TS_EXPLICIT_BIG) {
    QORIC_ERROR("Transfer syntax indicated input image data is uncompressed");
    return 0;
  }
  if (!HasHandler(code)) {
    QORIC_ERROR("Unsupported transfer syntax");
    return 0;
  }
  // Callers come in through a C interface, so an exception thrown while decoding, such as a failed
  // allocation, is turned into a 0 result instead of leaving the function.
  try {
    if (Dispatch(code, pParams, pFrame, nFrameSize, ppOut, pulOutSize) != 0) {
      QORIC_ERROR("Unable to decompress frame ");
      return 0;
    }
  } catch (...) {
    QORIC_ERROR("Unable to decompress frame");
    return 0;
  }
  return 1;
}

// Uses the same runtime's free as the malloc in the codecs, so buffers go back to the heap they
// came from. Null is accepted and the result is always 0.
int QorIcRelease(void* pBuffer) {
  std::free(pBuffer);
  return 0;
}

const char* QorIcGetLastError() { return packwell::LastErrorBuffer(); }

// This and the six below accept any arguments and read none of them. They store no error text
// either, so QorIcGetLastError does not explain their result.
long QorIcExpandLosslessJpeg2Dib(...) { return QORIC_NOT_IMPLEMENTED; }
long QorIcExpandLossySJpeg2Dib(...) { return QORIC_NOT_IMPLEMENTED; }
long QorIcExpandWavelet2Dib(...) { return QORIC_NOT_IMPLEMENTED; }
long QorIcPackDib2LosslessJpeg(...) { return QORIC_NOT_IMPLEMENTED; }
long QorIcPackDib2Rle(...) { return QORIC_NOT_IMPLEMENTED; }
long QorIcPackDib2Wavelet(...) { return QORIC_NOT_IMPLEMENTED; }
// Spelled with a small i, unlike its neighbours. With C linkage the name is exported as written,
// so changing it would break callers that look it up.
long QoricPackDib2LossySJpeg(...) { return QORIC_NOT_IMPLEMENTED; }

}  // extern "C"
