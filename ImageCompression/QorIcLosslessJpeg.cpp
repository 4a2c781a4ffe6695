// Lossless JPEG: CQorIcLosslessJpegPack and CQorIcLosslessJpegExpand.
#include "QorIcCodecs.h"

#include <cstring>

namespace {
const char kWasNotInitialized[] = "Expand object was not initialized - method will proceed using default parameters.";
}

bool CQorIcLosslessJpegExpand::m_bOpcodeLoaded = false;
bool CQorIcLosslessJpegPack::m_bOpcodeLoaded = false;

CQorIcLosslessJpegExpand::CQorIcLosslessJpegExpand()
    : CQorIcExpandBase({true, kWasNotInitialized, OP_LOSSLESS_JPEG_EXPAND, 2, true}) {
  // Gives the setters defined old values to return even before Initialize has run.
  std::memset(&m_params, 0, sizeof m_params);
}

long CQorIcLosslessJpegExpand::Initialize() {
  m_bOpcodeLoaded = true;
  // Overwrites the whole block, so options set before Initialize are lost.
  InitParams(m_params);
  return CQorIcObject::Initialize();
}

long CQorIcLosslessJpegExpand::InitParams(SQorIcJpegLosslessDecompressionParams& params) {
  std::memset(&params, 0, sizeof params);
  // Filled in after the memset, which would otherwise clear it.
  params.dwSize = sizeof params;
  params.bKitOption = 1;
  return QORIC_OK;
}

long CQorIcLosslessJpegExpand::SetParams(const SQorIcJpegLosslessDecompressionParams* pParams) {
  CopyParamsAfterSize(m_params, pParams);
  return QORIC_OK;
}

bool CQorIcLosslessJpegExpand::SetReverse(bool bReverse) {
  const bool bOld = m_params.bReverse != 0;
  m_params.bReverse = bReverse;
  return bOld;
}

tagEQorIcThumbnail CQorIcLosslessJpegExpand::SetThumbnail(tagEQorIcThumbnail eThumbnail) {
  // The setters hand back the old value so a caller can restore it. A new value reaches the kit at
  // the next PrepareRequest.
  const tagEQorIcThumbnail eOld = m_params.eThumbnail;
  m_params.eThumbnail = eThumbnail;
  return eOld;
}

bool CQorIcLosslessJpegExpand::SetSwapRB(bool bSwap) {
  const bool bOld = m_params.bSwapRB != 0;
  m_params.bSwapRB = bSwap;
  return bOld;
}

bool CQorIcLosslessJpegExpand::IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) {
  return pHeader->biCompression == CODE_LJPG || pHeader->biCompression == PIC_FOURCC('J', 'P', 'G', 'L');
}

// Describes the output from m_Parm.Head alone, so the header must be filled in before this call.
// The region argument is ignored.
void CQorIcLosslessJpegExpand::PrepareRequest(const tagSQorIcRawRegion*) {
  const BITMAPINFOHEADER& h = m_Parm.Head;
  REGION& r = m_Parm.u.Region;
  const int bits = h.biBitCount;
  r.Bpp = bits;
  r.Width = h.biWidth;
  // A negative biHeight marks a top-down bitmap; the kit gets the plain row count.
  r.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Only 8-bit rows are padded to four bytes. For width 10, 8 bits give 12 bytes, 12 bits give 20
  // and 24 bits give 30.
  r.Stride = bits == 8 ? (h.biWidth + 3) / 4 * 4 : (bits + 7) / 8 * h.biWidth;
  r.PixType = bits == 24 ? PT_RGB : PT_GRAY;
  r.Offset = 0;
  r.Flags = m_params.bSwapRB ? RF_SwapRB : 0;
  m_Parm.u.Thumbnail = uint8_t(m_params.eThumbnail);
  m_Parm.u.PicFlags = m_params.bKitOption ? 1 : 0;
}

CQorIcLosslessJpegPack::CQorIcLosslessJpegPack() : CQorIcPackBase({OP_LOSSLESS_JPEG_PACK, 2, QORIC_MEMORY}) {
  std::memset(&m_params, 0, sizeof m_params);
}

long CQorIcLosslessJpegPack::Initialize() {
  m_bOpcodeLoaded = true;
  InitParams(m_params);
  return CQorIcObject::Initialize();
}

long CQorIcLosslessJpegPack::InitParams(SQorIcJpegLosslessCompressionParams& params) {
  std::memset(&params, 0, sizeof params);
  params.dwSize = sizeof params;
  // The one default besides the size that is not zero. In lossless JPEG, predictor 1 takes the
  // sample to the left.
  params.nPredictor = 1;
  return QORIC_OK;
}

long CQorIcLosslessJpegPack::SetParams(const SQorIcJpegLosslessCompressionParams* pParams) {
  CopyParamsAfterSize(m_params, pParams);
  return QORIC_OK;
}

bool CQorIcLosslessJpegPack::SetOptimizeHuffmanForSize(bool) {
  // the option is cleared whatever is asked
  const bool bOld = m_params.bOptimizeHuffmanForSize != 0;
  // Because this only ever clears the option, SetParams is the way to turn it on and have
  // PrepareRequest send Huffman mode 2.
  m_params.bOptimizeHuffmanForSize = 0;
  return bOld;
}

bool CQorIcLosslessJpegPack::IsSupportedInput(const tagSQorIcRawRegion* pRegion) {
  return pRegion->dwPixelType >= PT_CM && pRegion->dwPixelType <= PT_RGB;
}

void CQorIcLosslessJpegPack::PrepareRequest(const tagSQorIcRawRegion* pRegion) {
  m_Parm.u.Predictor = uint8_t(m_params.nPredictor);
  // The colour option is passed on for RGB only; other pixel types send 0 even if it is set.
  m_Parm.u.ColorOption = pRegion->dwPixelType == PT_RGB ? m_params.bColorOption : 0;
  m_Parm.u.HuffmanMode = m_params.bOptimizeHuffmanForSize ? 2 : 0;
  m_Parm.u.Extra[0] = uint32_t(m_params.nKitOption);
  CopyKey(m_params.szKey);
}
