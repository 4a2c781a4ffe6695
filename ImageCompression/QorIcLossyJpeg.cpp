// Lossy JPEG: CQorIcLossyJpegPack (raw regions and bitmaps) and CQorIcLossyJpegExpand.
#include "QorIcCodecs.h"

#include <cstdlib>
#include <cstring>

bool CQorIcLossyJpegExpand::m_bOpcodeLoaded = false;
bool CQorIcLossyJpegPack::m_bOpcodeLoaded = false;

CQorIcLossyJpegExpand::CQorIcLossyJpegExpand()
    : CQorIcExpandBase({false, "Expand object is not initialized, method will proceed with default values.",
                        OP_LOSSY_JPEG_EXPAND, 1, true}) {
  std::memset(&m_params, 0, sizeof m_params);
}

long CQorIcLossyJpegExpand::Initialize() {
  m_bOpcodeLoaded = true;
  // Resets all options to their defaults, so SetParams and the setters take effect only when
  // called after Initialize.
  InitParams(m_params);
  return CQorIcObject::Initialize();
}

long CQorIcLossyJpegExpand::InitParams(SQorIcJpegLossyDecompressionParams& params) {
  std::memset(&params, 0, sizeof params);
  params.dwSize = sizeof params;
  params.bCrossBlockSmoothing = 1;
  params.bOption29 = 1;
  return QORIC_OK;
}

long CQorIcLossyJpegExpand::SetParams(const SQorIcJpegLossyDecompressionParams* pParams) {
  // Null is accepted as "no change": the current options stay and the result is still QORIC_OK.
  if (!pParams) return QORIC_OK;
  const uint8_t keep = m_params.bOption31;  // the byte at 31 is not taken
  CopyParamsAfterSize(m_params, pParams);
  m_params.bOption31 = keep;
  return QORIC_OK;
}

bool CQorIcLossyJpegExpand::SetSwapRB(bool bSwap) {
  const bool bOld = m_params.bSwapRB != 0;
  m_params.bSwapRB = bSwap;
  return bOld;
}

bool CQorIcLossyJpegExpand::SetReverse(bool bReverse) {
  const bool bOld = m_params.bReverse != 0;
  m_params.bReverse = bReverse;
  return bOld;
}

bool CQorIcLossyJpegExpand::SetCrossBlockSmoothing(bool bSmoothing) {
  const bool bOld = m_params.bCrossBlockSmoothing != 0;
  m_params.bCrossBlockSmoothing = bSmoothing;
  return bOld;
}

bool CQorIcLossyJpegExpand::IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) {
  const DWORD c = pHeader->biCompression;
  return c == PIC_FOURCC('P', 'C', '2', 'E') || c == PIC_FOURCC('J', 'P', 'G', 'E') || c == CODE_JPEG ||
         c == PIC_FOURCC('P', 'C', '2', 'J') || c == PIC_FOURCC('P', 'I', 'C', 'J');
}

// SetParams stores an output mode without checking it, so a mode other than 0 is turned down here.
long CQorIcLossyJpegExpand::CheckOptions() {
  if (m_params.nOutputMode != 0) {
    QORIC_ERROR("Not implemented.");
    return QORIC_NOT_IMPLEMENTED;
  }
  return QORIC_OK;
}

namespace {
// Rounds a sample depth up to whole bytes: 8 stays 8, 12 becomes 16 and 24 stays 24.
int OutputBits(int bits) { return bits == 24 ? 24 : (bits + 7) / 8 * 8; }
}  // namespace

// Fills the kit's region from m_Parm.Head, which must be set first. OutputSize and FillRegion then
// read that region, so they must run after this.
void CQorIcLossyJpegExpand::PrepareRequest(const tagSQorIcRawRegion*) {
  const BITMAPINFOHEADER& h = m_Parm.Head;
  REGION& r = m_Parm.u.Region;
  const int bits = h.biBitCount;
  const int outBits = OutputBits(bits);
  r.Width = h.biWidth;
  r.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  r.Offset = 0;
  // Gray rows are whole samples without padding: 101 pixels of 12 bits take 202 bytes. Other
  // depths count as RGB and are padded to four bytes, so 10 pixels of 24 bits take 32.
  if (bits == 8 || bits == 12) {
    r.PixType = PT_GRAY;
    r.Bpp = bits;
    r.Stride = outBits / 8 * r.Width;
  } else {
    r.PixType = PT_RGB;
    r.Bpp = bits;
    r.Stride = ((bits * r.Width + 7) / 8 + 3) / 4 * 4;
  }
  r.Flags = m_params.bSwapRB ? RF_SwapRB : 0;
  m_Parm.u.Smoothing = m_params.bCrossBlockSmoothing;
  m_Parm.u.PicFlags = m_params.bOption ? 1 : 0;
}

size_t CQorIcLossyJpegExpand::OutputSize() {
  const REGION& r = m_Parm.u.Region;
  // Each row is rounded up to four bytes, also for gray, so the buffer is at least Stride times
  // Height. For 101 pixels of 12 bits, (1616 + 31) / 8 / 4 * 4 is 204 against a stride of 202.
  const size_t row = (size_t(r.Width) * size_t(OutputBits(r.Bpp)) + 31) / 8 / 4 * 4;
  return size_t(r.Height) * row;
}

void CQorIcLossyJpegExpand::FillRegion(tagSQorIcRawRegion* pRegion) {
  CQorIcExpandBase::FillRegion(pRegion);
  // Must follow the base call to have the last word on the flags. RawRegion2BitmapInfo reads bit 0
  // as top-down, so a gray result later gets a negative biHeight and an RGB one a positive
  // biHeight.
  pRegion->bFlags = m_Parm.u.Region.PixType == PT_GRAY ? 1 : 0;
}

// The compatibility flag lives outside m_params, so Initialize and SetParams leave it as it was.
CQorIcLossyJpegPack::CQorIcLossyJpegPack()
    : CQorIcPackBase({OP_LOSSY_JPEG_PACK, 1, ERR_OUT_OF_SPACE}), m_bDicomLibraryCompatibility(false) {
  std::memset(&m_params, 0, sizeof m_params);
}

long CQorIcLossyJpegPack::Initialize() {
  m_bOpcodeLoaded = true;
  InitParams(m_params);
  return CQorIcObject::Initialize();
}

long CQorIcLossyJpegPack::InitParams(SQorIcLossyJpegCompressionParams& params) {
  std::memset(&params, 0, sizeof params);
  params.dwSize = sizeof params;
  // Mode 3 is also what SetOptimizeHuffmanForSize(false) selects.
  params.nHuffmanMode = 3;
  // A factor of 32 is what SetLossyQuality computes for quality 50.
  params.sLumFactor = 32;
  params.sChromFactor = 32;
  params.nSubSampling = 1;
  return QORIC_OK;
}

long CQorIcLossyJpegPack::SetParams(const SQorIcLossyJpegCompressionParams* pParams) {
  CopyParamsAfterSize(m_params, pParams);
  return QORIC_OK;
}

// Turns a quality into one factor for both luminance and chrominance; higher quality gives a
// smaller factor. Quality 6 gives 255, 7 gives 228, 49 gives 32, 75 gives 16 and 100 gives 0. The
// first branch also catches zero and negative values, so the division never sees them.
void CQorIcLossyJpegPack::SetLossyQuality(int nQuality) {
  int16_t factor;
  if (nQuality < 7) factor = 255;
  else if (nQuality < 50) factor = int16_t(1600 / nQuality);
  else factor = int16_t(64 - int(0.64 * nQuality));
  m_params.sLumFactor = m_params.sChromFactor = factor;
}

void CQorIcLossyJpegPack::SetOptimizeHuffmanForSize(bool bOptimize) { m_params.nHuffmanMode = bOptimize ? 2 : 3; }

bool CQorIcLossyJpegPack::SetDicomLibraryCompatibility(bool bCompatible) {
  const bool bOld = m_bDicomLibraryCompatibility;
  m_bDicomLibraryCompatibility = bCompatible;
  return bOld;
}

bool CQorIcLossyJpegPack::IsSupportedInput(const tagSQorIcRawRegion* pRegion) {
  const uint32_t t = pRegion->dwPixelType;
  return (t >= PT_CM && t <= PT_RGB) || (t >= PT_RGB555 && t <= PT_UYVY);
}

bool CQorIcLossyJpegPack::IsCompressionSupported(const tagSQorIcRawRegion*, const SQorIcLossyJpegCompressionParams*) {
  return false;
}

// Narrower than IsSupportedInput: PT_CM passes the range test there but is rejected here. Palette
// images go in through the BITMAPINFO form of Pack instead.
long CQorIcLossyJpegPack::CheckInput(const tagSQorIcRawRegion* pRegion, unsigned long) {
  switch (pRegion->dwPixelType) {
    case PT_GRAY:
    case PT_RGB:
    case PT_RGB555:
    case PT_RGB565:
    case PT_CMYK:
    case PT_YUV: break;
    default: QORIC_ERROR("Unsupported input image format."); return QORIC_UNSUPPORTED_INPUT;
  }
  if (m_params.nCodingMode != 0) {
    QORIC_ERROR("Not implemented.");
    return QORIC_NOT_IMPLEMENTED;
  }
  return QORIC_OK;
}

void CQorIcLossyJpegPack::PrepareRequest(const tagSQorIcRawRegion* pRegion) {
  // A working copy, so that correcting the bit depth below does not change the caller's region.
  tagSQorIcRawRegion region = *pRegion;
  int bits = pRegion->bBitsPerPixel;
  // For these types the depth follows from the pixel type, whatever the region states. Gray keeps
  // the region's own depth, which the CODE_GR12 choice below depends on.
  switch (pRegion->dwPixelType) {
    case PT_RGB555:
    case PT_RGB565: bits = 16; break;
    case PT_CMYK: bits = 32; break;
    case PT_RGB:
    case PT_YUV: bits = 24; break;
    default: break;
  }
  REGION& r = m_Parm.u.Region;
  r.Bpp = bits;
  // Width, Height and Stride must already be in the kit's region. A zero stride means packed rows:
  // 100 RGB pixels give 300 bytes.
  if (r.Stride == 0) r.Stride = r.Width * ((bits + 7) / 8);  // rows without padding
  region.bBitsPerPixel = uint8_t(bits);
  // the kit's header, from the region
  alignas(BITMAPINFO) uint8_t info[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
  // The buffer has room for 256 palette entries because this call writes them all for types other
  // than PT_CM and PT_RGB. It is zeroed because some header fields are not written for those two.
  // Only the header is kept.
  RawRegion2BitmapInfo(&region, reinterpret_cast<BITMAPINFO*>(info));
  m_Parm.Head = reinterpret_cast<BITMAPINFO*>(info)->bmiHeader;
  // Computed again from the kit's stride, since the call above used the region's own stride, which
  // may be zero.
  m_Parm.Head.biSizeImage = DWORD(r.Stride) * DWORD(r.Height);
  // These codes must be set after the header is copied, because RawRegion2BitmapInfo writes BI_RGB
  // for every type.
  if (pRegion->dwPixelType == PT_GRAY && pRegion->bBitsPerPixel > 8) m_Parm.Head.biCompression = CODE_GR12;
  if (pRegion->dwPixelType == PT_RGB565) m_Parm.Head.biCompression = CODE_R565;
  if (pRegion->dwPixelType == PT_CMYK) m_Parm.Head.biCompression = CODE_CMYK;
  m_Parm.u.LumFactor = m_params.sLumFactor;
  m_Parm.u.ChromFactor = m_params.sChromFactor;
  m_Parm.u.HuffmanMode = m_params.nHuffmanMode;
  // With the colour option on, a colour image gets subsampling 1 whatever was configured; gray
  // images keep the configured value.
  m_Parm.u.SubSampling = m_params.bColorOption && pRegion->dwPixelType != PT_GRAY ? 1 : m_params.nSubSampling;
  m_Parm.u.ColorOption = m_params.bColorOption;
  m_Parm.u.PicFlags = m_bDicomLibraryCompatibility ? 1 : 0;
  m_Parm.u.Extra[0] = uint32_t(m_params.nKitOption);
  CopyKey(m_params.szKey);
}

// Packs an uncompressed 8-bit or 24-bit bitmap. On success the caller owns *ppOut, a malloc'd
// buffer. Failures up to the BI_RGB test leave the outputs untouched; later ones set them to null
// and 0.
long CQorIcLossyJpegPack::Pack(const BITMAPINFO* pInfo, const uint8_t* pBits, uint8_t** ppOut,
                               unsigned long* pulOutSize) {
  if (!pInfo || !pBits) {
    QORIC_ERROR("Invalid input parameters.");
    return QORIC_INVALID_PARAMETERS;
  }
  if (!ppOut || !pulOutSize) {
    QORIC_ERROR("Invalid output parameters.");
    return QORIC_INVALID_PARAMETERS;
  }
  const BITMAPINFOHEADER& h = pInfo->bmiHeader;
  if (h.biCompression != BI_RGB) {
    QORIC_ERROR(
        "Unsupported bitmap image compression format. Only BI_RGB uncompressed images may be converted to JPEG");
    return QORIC_UNSUPPORTED_IMAGE;
  }
  *ppOut = nullptr;
  *pulOutSize = 0;
  const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Bitmap rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 *
  // 4 gives 16 bytes.
  const DWORD stride = (DWORD(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  // biSizeImage has to be filled in: the zero that Windows allows for BI_RGB fails this test. The
  // biClrUsed limit also bounds the palette copy below to 256 entries.
  if ((h.biBitCount != 8 && h.biBitCount != 24) || h.biWidth < 1 || h.biWidth > 0xFFFF || height < 1 ||
      height > 0xFFFF || h.biSizeImage < stride * DWORD(height) || h.biClrUsed > 256) {
    QORIC_ERROR("Unsupported input image format.");
    return QORIC_UNSUPPORTED_IMAGE;
  }
  // Releases what an earlier request left and zeroes the block, so it has to precede the field
  // assignments.
  ResetParm();
  m_Parm.Op = OP_LOSSY_JPEG_PACK;
  m_Parm.ParmVerMinor = 1;
  m_Parm.Head = h;
  m_Parm.Head.biHeight = height;
  if (h.biBitCount == 8) std::memcpy(m_Parm.ColorTable, pInfo->bmiColors, sizeof(RGBQUAD) * h.biClrUsed);
  REGION& r = m_Parm.u.Region;
  r.Signature = 'R';
  r.Bpp = h.biBitCount;
  r.Width = h.biWidth;
  r.Height = height;
  r.Stride = int32_t(stride);
  // An 8-bit image counts as gray when it states no palette or when its palette is the full 0 to
  // 255 ramp. With biClrUsed at 16 it goes in as PT_CM.
  r.PixType = h.biBitCount == 24 ? PT_RGB : (h.biClrUsed == 0 || PicIsGrayPalette(pInfo) ? PT_GRAY : PT_CM);
  if (r.PixType == PT_CM) m_Parm.Head.biClrUsed = h.biClrUsed;
  m_Parm.u.LumFactor = m_params.sLumFactor;
  m_Parm.u.ChromFactor = m_params.sChromFactor;
  m_Parm.u.HuffmanMode = m_params.nHuffmanMode;
  m_Parm.u.SubSampling = m_params.nSubSampling;
  CopyKey(m_params.szKey);

  long lResult = QORIC_FAILURE;
  uint8_t* pBuffer = nullptr;
  // Runs once; each break leads to the shared cleanup below.
  do {
    if (!IcPegasusRequest(&m_Parm, REQ_INIT)) {
      QORIC_ERROR("Pegasus Init failed. Returned status is %d", m_Parm.Status);
      lResult = QORIC_PEGASUS_FAILED;
      break;
    }
    m_Parm.Get.Start = m_Parm.Get.Front = const_cast<uint8_t*>(pBits);
    // The whole image is in the queue from the start. Q_ALLDATA makes OnGetNeedData answer a
    // request for more with end of data instead of an error.
    m_Parm.Get.Rear = m_Parm.Get.End = const_cast<uint8_t*>(pBits) + h.biSizeImage;
    // A positive biHeight means the bottom row is stored first, so the kit is told to read in
    // reverse.
    m_Parm.Get.QFlags = Q_ALLDATA | (h.biHeight < 0 ? 0 : Q_REVERSE);
    // The raw image size is only a first guess. Q_FIXED is not set, so OnPutNeedSpace can enlarge
    // the buffer.
    pBuffer = static_cast<uint8_t*>(std::malloc(h.biSizeImage));
    if (!pBuffer) {
      QORIC_ERROR("Failed to allocate buffer to contain JPEG BLOB");
      lResult = ERR_OUT_OF_SPACE;
      break;
    }
    m_Parm.Put.Start = m_Parm.Put.Front = m_Parm.Put.Rear = pBuffer;
    m_Parm.Put.End = pBuffer + h.biSizeImage;
    lResult = ExecuteAndTerminate();
    // Read back before the result is tested, since a failed run may have moved the buffer too and
    // the old pointer would then be freed a second time.
    pBuffer = m_Parm.Put.Start;  // the defer function may have moved it
    if (lResult != QORIC_OK) break;
    lResult = TrimOutput(&m_Parm, ppOut, pulOutSize);
    // The buffer now belongs to the caller, so the local pointer lets go of it.
    if (lResult == QORIC_OK) pBuffer = nullptr;
  } while (false);
  // Sends REQ_TERM if a failed run left the codec open, while the output buffer still exists.
  ReleaseParm();
  if (lResult != QORIC_OK) {
    std::free(pBuffer);
    *ppOut = nullptr;
    *pulOutSize = 0;
    if (lResult == QORIC_FAILURE) QORIC_ERROR("Pack() failed to compress the bitmap to JPEG - Unknown error.");
  }
  return lResult;
}
