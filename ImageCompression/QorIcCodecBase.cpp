// The shared expand and pack paths of the codecs.
#include "QorIcCodecs.h"

#include <cstdlib>
#include <cstring>

namespace {
// What the bitmap paths clear: the header and a 256-entry palette.
constexpr size_t kBitmapInfoBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
}  // namespace

// A stride or height of zero or below gives 0, which Expand refuses once the request is
// initialised. Otherwise it is rows times stride, padding included: stride 1024 and height 512
// give 524288 bytes.
size_t CQorIcExpandBase::OutputSize() {
  const REGION& r = Object().m_Parm.u.Region;
  return size_t(r.Stride > 0 ? r.Stride : 0) * size_t(r.Height > 0 ? r.Height : 0);
}

void CQorIcExpandBase::FillRegion(tagSQorIcRawRegion* pRegion) {
  const REGION& r = Object().m_Parm.u.Region;
  pRegion->dwSize = sizeof(tagSQorIcRawRegion);
  pRegion->bBitsPerPixel = uint8_t(r.Bpp);
  pRegion->wWidth = uint16_t(r.Width);
  pRegion->wHeight = uint16_t(r.Height);
  // A stride of 40000 is stored as -25536; readers get 40000 back by casting to uint16_t, as
  // ExpandWith does.
  pRegion->sStride = int16_t(uint16_t(r.Stride));  // strides up to 65535, read as unsigned
  pRegion->dwOffset = r.Offset;
  pRegion->dwPixelType = uint32_t(r.PixType);
  // Bit 0 is forced on for 24-bit output, whatever the kit's region flags hold; other depths keep
  // the flags as they are.
  pRegion->bFlags = uint8_t(r.Flags | (r.Bpp == 24 ? 1 : 0));
}

// *ppOut and *pulOutSize are read as well as written: a non-null *ppOut offers a buffer of
// *pulOutSize bytes. The refusals up to CheckOptions leave all outputs untouched; later failures
// clear them.
long CQorIcExpandBase::Expand(const uint8_t* pData, unsigned long ulSize, tagSQorIcRawRegion* pRegion, uint8_t** ppOut,
                              unsigned long* pulOutSize) {
  CQorIcObject& o = Object();
  const char* stop = m_style.bFullStop ? "." : "";
  if (!pData || ulSize == 0) {
    QORIC_ERROR("Invalid input parameters%s", stop);
    return QORIC_INVALID_PARAMETERS;
  }
  if (!pRegion || !ppOut || !pulOutSize) {
    QORIC_ERROR("Invalid output parameters%s", stop);
    return QORIC_INVALID_PARAMETERS;
  }
  uint8_t* pCaller = *ppOut;
  const size_t callerSize = pCaller ? *pulOutSize : 0;
  if (long lResult = o.EnsureInitialized(m_style.pszWarning, "Failed to initialize the expand object."); lResult)
    return lResult;
  if (long lResult = CheckOptions(); lResult) return lResult;

  // The copy must come before the memset, because PrepareRequest still needs what the caller asked
  // for.
  const tagSQorIcRawRegion requested = *pRegion;
  std::memset(pRegion, 0, sizeof *pRegion);
  *pulOutSize = 0;
  PIC_PARM& p = o.m_Parm;
  long lResult = QORIC_FAILURE;
  uint8_t* pAllocated = nullptr;
  // The loop runs once; a break from any step lands on the shared release and cleanup below it.
  do {
    if (m_style.bQueryHeader) {
      if (!o.IcPegasusQuery(&p, pData, ulSize)) {
        QORIC_ERROR("Pegasus Query failed. Returned status is %d", p.Status);
        lResult = QORIC_PEGASUS_FAILED;
        break;
      }
      if (!IsSupportedInputImage(&p.Head)) {
        QORIC_ERROR("Unsupported input image format.");
        lResult = QORIC_UNSUPPORTED_IMAGE;
        break;
      }
    } else {
      o.ResetParm();
    }
    p.Op = m_style.nOp;
    p.ParmVerMinor = m_style.nMinor;
    // Front equals Start and Rear equals End, so the input queue is full from the outset, which is
    // what Q_ALLDATA tells the kit.
    p.Get.Start = p.Get.Front = const_cast<uint8_t*>(pData);
    p.Get.Rear = p.Get.End = const_cast<uint8_t*>(pData) + ulSize;
    p.Get.QFlags = Q_ALLDATA;
    p.u.Region.Signature = 'R';
    PrepareRequest(&requested);
    // what a header claims is not allocated beyond the limit
    if (m_style.bQueryHeader && (p.Head.biWidth > 0xFFFF || p.Head.biHeight > 0xFFFF || p.Head.biHeight < -0xFFFF ||
                                 OutputSize() > kQorIcMaxExpandBytes)) {
      QORIC_ERROR("Unsupported input image format.");
      lResult = QORIC_UNSUPPORTED_IMAGE;
      break;
    }
    if (!o.IcPegasusRequest(&p, REQ_INIT)) {
      if (p.Status == ERR_TOO_LARGE) {
        QORIC_ERROR("Unsupported input image format.");
        lResult = QORIC_UNSUPPORTED_IMAGE;
      } else {
        QORIC_ERROR("Pegasus Init failed. Returned status is %d", p.Status);
        lResult = QORIC_PEGASUS_FAILED;
      }
      break;
    }
    // Asked again because REQ_INIT can settle the region. For a codec without a header query this
    // is the first size check.
    const size_t size = OutputSize();
    const REGION& r = p.u.Region;
    // the region handed back holds 16-bit sizes
    if (size == 0 || size > kQorIcMaxExpandBytes || r.Width > 0xFFFF || r.Height > 0xFFFF || r.Stride > 0xFFFF) {
      QORIC_ERROR("Unsupported input image format.");
      lResult = QORIC_UNSUPPORTED_IMAGE;
      break;
    }
    // A caller's buffer that is too small is passed over, not refused: if 524288 bytes are needed
    // and 262144 are offered, a new buffer is allocated and the caller's stays unwritten.
    uint8_t* pBuffer = pCaller && callerSize >= size ? pCaller : nullptr;
    if (!pBuffer) {
      pBuffer = pAllocated = static_cast<uint8_t*>(std::malloc(size));
      if (!pBuffer) {
        QORIC_ERROR("Memory allocation error.");
        lResult = QORIC_MEMORY;
        break;
      }
    }
    p.Put.Start = p.Put.Front = p.Put.Rear = pBuffer;
    p.Put.End = pBuffer + size;
    // Q_FIXED goes with the caller's buffer only. An allocated one may be moved, so its address is
    // read back after the request.
    p.Put.QFlags = (Reverse() ? Q_REVERSE : 0) | (pAllocated ? 0 : Q_FIXED);
    lResult = o.ExecuteAndTerminate();
    if (pAllocated) pAllocated = pBuffer = p.Put.Start;  // the defer function may have moved it
    if (lResult != QORIC_OK) break;
    Finish(pBuffer, size);
    FillRegion(pRegion);
    *pulOutSize = (unsigned long)size;
    *ppOut = pBuffer;
    lResult = QORIC_OK;
  } while (false);

  // FillRegion reads the region from m_Parm, so it has to run before this release.
  o.ReleaseParm();
  if (lResult != QORIC_OK) {
    // pAllocated is null when the caller's buffer was used, so that buffer is not freed here.
    // *ppOut is nulled all the same, so the caller must keep its own pointer to it.
    std::free(pAllocated);
    *ppOut = nullptr;
    *pulOutSize = 0;
    std::memset(pRegion, 0, sizeof *pRegion);
    if (lResult == QORIC_FAILURE) QORIC_ERROR("Expand() failed to decompress the image - Unknown error.");
  }
  return lResult;
}

// pInfo must have room for the header and 256 palette entries, 40 + 1024 = 1064 bytes, even for
// images without a palette. pOut starts null, so the bits are always newly allocated and belong to
// the caller on success.
long CQorIcExpandBase::Expand(const uint8_t* pData, unsigned long ulSize, BITMAPINFO* pInfo, uint8_t** ppBits) {
  if (!pInfo || !ppBits) {
    QORIC_ERROR("Invalid output parameters%s", m_style.bFullStop ? "." : "");
    return QORIC_INVALID_PARAMETERS;
  }
  std::memset(pInfo, 0, kBitmapInfoBytes);
  *ppBits = nullptr;
  tagSQorIcRawRegion region{};
  uint8_t* pOut = nullptr;
  unsigned long ulOut = 0;
  long lResult = Expand(pData, ulSize, &region, &pOut, &ulOut);
  if (lResult == QORIC_OK) {
    Object().RawRegion2BitmapInfo(&region, pInfo);
    *ppBits = pOut;
  } else if (lResult == QORIC_FAILURE) {
    QORIC_ERROR("Expand() failed to decompress the image - Unknown error.");
  }
  return lResult;
}

void CQorIcPackBase::CopyKey(const char* pszKey) {
  // The copy takes the full size of KeyField whatever the string's length, so pszKey must point to
  // at least that many readable bytes.
  if (pszKey[0]) std::memcpy(Object().m_Parm.KeyField, pszKey, sizeof Object().m_Parm.KeyField);
}

// Refusals up to IsSupportedInput leave the outputs untouched; from there on a failure leaves them
// null and 0. The result is always a new buffer, never one the caller offers.
long CQorIcPackBase::Pack(const tagSQorIcRawRegion* pRegion, const uint8_t* pData, unsigned long ulSize,
                          uint8_t** ppOut, unsigned long* pulOutSize) {
  CQorIcObject& o = Object();
  if (!pRegion || !pData || ulSize == 0) {
    QORIC_ERROR("Invalid input parameters.");
    return QORIC_INVALID_PARAMETERS;
  }
  if (!ppOut || !pulOutSize) {
    QORIC_ERROR("Invalid output parameters.");
    return QORIC_INVALID_PARAMETERS;
  }
  if (!IsSupportedInput(pRegion)) {
    QORIC_ERROR("Unsupported input image format.");
    return QORIC_UNSUPPORTED_INPUT;
  }
  *ppOut = nullptr;
  *pulOutSize = 0;
  if (long lResult =
          o.EnsureInitialized("Pack object was not initialized - method will proceed using default parameters.",
                              "Failed to initialize the pack object.");
      lResult)
    return lResult;
  if (long lResult = CheckInput(pRegion, ulSize); lResult) return lResult;

  PIC_PARM& p = o.m_Parm;
  o.ResetParm();
  p.Op = m_style.nOp;
  p.ParmVerMinor = m_style.nMinor;
  CQorIcObject::RegionToKit(*pRegion, p.u.Region);
  // Comes after the region is converted, so a codec can still adjust the kit's region here.
  PrepareRequest(pRegion);

  long lResult = QORIC_FAILURE;
  uint8_t* pBuffer = nullptr;
  do {
    if (!o.IcPegasusRequest(&p, REQ_INIT)) {
      QORIC_ERROR("Pegasus Init failed. Returned status is %d", p.Status);
      lResult = QORIC_PEGASUS_FAILED;
      break;
    }
    // The clamp keeps Start from passing End: offset 100 in 80 bytes of data becomes 80, an empty
    // queue.
    const size_t offset = pRegion->dwOffset < ulSize ? pRegion->dwOffset : ulSize;
    p.Get.Start = p.Get.Front = const_cast<uint8_t*>(pData) + offset;
    p.Get.Rear = p.Get.End = const_cast<uint8_t*>(pData) + ulSize;
    p.Get.QFlags = Q_ALLDATA | (Forward(pRegion) ? 0 : Q_REVERSE);
    const size_t size = OutputBufferSize(pRegion, ulSize);
    // At least one byte is asked for, so a null result can only mean that the allocation failed.
    pBuffer = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!pBuffer) {
      QORIC_ERROR("%s", AllocationMessage());
      lResult = m_style.lMemoryError;
      break;
    }
    p.Put.Start = p.Put.Front = p.Put.Rear = pBuffer;
    p.Put.End = pBuffer + size;
    lResult = o.ExecuteAndTerminate();
    // Read back before the result is tested, since the cleanup frees pBuffer and must have the
    // current address.
    pBuffer = p.Put.Start;  // the defer function may have moved it
    if (lResult != QORIC_OK) break;
    lResult = TrimOutput(&p, ppOut, pulOutSize);
    if (lResult == QORIC_OK) pBuffer = nullptr;  // handed out
  } while (false);

  o.ReleaseParm();
  if (lResult != QORIC_OK) {
    std::free(pBuffer);
    *ppOut = nullptr;
    *pulOutSize = 0;
    if (lResult == QORIC_FAILURE) QORIC_ERROR("Pack() failed to compress the image - Unknown error.");
  }
  return lResult;
}
