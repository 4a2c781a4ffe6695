// The wavelet codecs: CQorIcWaveletPack and CQorIcWaveletExpand.
#include "QorIcCodecs.h"

#include <cstring>
#include <utility>

bool CQorIcWaveletExpand::m_bOpcodeLoaded = false;
bool CQorIcWaveletPack::m_bOpcodeLoaded = false;

CQorIcWaveletExpand::CQorIcWaveletExpand()
    : CQorIcExpandBase({false, "Expand object was not initialized - method will proceed using default parameters.",
                        OP_WAVELET_EXPAND, 2, true}),
      m_bSwapRB(false) {
  std::memset(&m_params, 0, sizeof m_params);
}

long CQorIcWaveletExpand::Initialize() {
  m_bOpcodeLoaded = true;
  InitParams(m_params);
  return CQorIcObject::Initialize();
}

long CQorIcWaveletExpand::InitParams(SQorIcWaveletDecompressionParams& params) {
  std::memset(&params, 0, sizeof params);
  params.dwSize = sizeof params;
  return QORIC_OK;
}

long CQorIcWaveletExpand::SetParams(const SQorIcWaveletDecompressionParams* pParams) {
  CopyParamsAfterSize(m_params, pParams);
  return QORIC_OK;
}

bool CQorIcWaveletExpand::SetSwapRB(bool bSwap) { return std::exchange(m_bSwapRB, bSwap); }

bool CQorIcWaveletExpand::IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) {
  return (pHeader->biBitCount >= 1 && pHeader->biBitCount <= 16) || pHeader->biBitCount == 24;
}

void CQorIcWaveletExpand::PrepareRequest(const tagSQorIcRawRegion*) {
  const BITMAPINFOHEADER& h = m_Parm.Head;
  REGION& r = m_Parm.u.Region;
  r.Bpp = h.biBitCount;
  r.Width = h.biWidth;
  r.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  r.Stride = r.Width * r.Bpp / 8;
  r.PixType = r.Bpp <= 16 ? PT_GRAY : PT_RGB;
  r.Flags = RF_TopDown;
  r.Offset = 0;
  m_Parm.u.Extra[0] = uint32_t(m_params.nKitOption);
}

size_t CQorIcWaveletExpand::OutputSize() {
  const REGION& r = m_Parm.u.Region;
  size_t size = size_t(r.Stride) * size_t(r.Height);
  if (r.Bpp < 9 || r.Bpp == 24) size = (size + 3) / 4 * 4;
  return size;
}

void CQorIcWaveletExpand::Finish(uint8_t* pOut, size_t nSize) {
  if (m_Parm.u.Region.PixType != PT_RGB || !m_bSwapRB) return;
  for (size_t i = 0; i + 3 <= nSize; i += 3) std::swap(pOut[i], pOut[i + 2]);
}

CQorIcWaveletPack::CQorIcWaveletPack() : CQorIcPackBase({OP_WAVELET_PACK, 2, QORIC_MEMORY}) {
  std::memset(&m_params, 0, sizeof m_params);
}

long CQorIcWaveletPack::Initialize() {
  m_bOpcodeLoaded = true;
  InitParams(m_params);
  return CQorIcObject::Initialize();
}

long CQorIcWaveletPack::InitParams(SQorIcWaveletCompressionParams& params) {
  std::memset(&params, 0, sizeof params);
  params.dwSize = sizeof params;
  params.nCompressionRatio = 20;
  params.nMode = 4;
  return QORIC_OK;
}

long CQorIcWaveletPack::SetParams(const SQorIcWaveletCompressionParams* pParams) {
  CopyParamsAfterSize(m_params, pParams);
  return QORIC_OK;
}

unsigned long CQorIcWaveletPack::SetMaxOutputSize(unsigned long ulSize) {
  const unsigned long ulOld = m_params.dwMaxOutputSize;
  m_params.dwMaxOutputSize = uint32_t(ulSize < 1100 ? 1100 : ulSize);
  return ulOld;
}

bool CQorIcWaveletPack::IsSupportedInput(const tagSQorIcRawRegion* r) {
  if (r->wWidth == 0 || r->wHeight == 0) return false;
  const int bits = r->bBitsPerPixel;
  const int stride = r->sStride;
  if (bits >= 1 && bits <= 8) return r->dwPixelType == PT_GRAY && stride >= r->wWidth;
  if (bits == 24) return r->dwPixelType == PT_RGB;
  if (bits >= 9 && bits <= 16)
    return (r->dwPixelType == PT_GRAY || r->dwPixelType == PT_GRAYM) && stride >= 2 * r->wWidth;
  return false;
}

long CQorIcWaveletPack::CheckInput(const tagSQorIcRawRegion* r, unsigned long ulSize) {
  if (ulSize < size_t(uint16_t(r->sStride)) * r->wHeight + r->dwOffset) {
    QORIC_ERROR("Invalid input parameters.");
    return QORIC_INVALID_PARAMETERS;
  }
  return QORIC_OK;
}

void CQorIcWaveletPack::PrepareRequest(const tagSQorIcRawRegion* r) {
  m_Parm.u.Region.Flags = RF_TopDown | RF_StreamRegion;
  uint32_t target = m_params.dwMaxOutputSize;
  if (!target && m_params.nCompressionRatio != 0)
    target = uint32_t(size_t(uint16_t(r->sStride)) * r->wHeight / size_t(m_params.nCompressionRatio));
  m_Parm.u.TargetSize = target;
  m_Parm.u.Mode = m_params.nMode;
  m_Parm.u.ColorOption = m_params.bTargetOption;
  CopyKey(m_params.szKey);
}

size_t CQorIcWaveletPack::OutputBufferSize(const tagSQorIcRawRegion* r, unsigned long) const {
  return size_t(r->wWidth) * r->bBitsPerPixel * r->wHeight / 8;
}
