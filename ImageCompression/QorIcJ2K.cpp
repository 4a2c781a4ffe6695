// JPEG 2000: the lossless and lossy packs and expands.
#include "QorIcCodecs.h"

#include <cstring>

namespace {
const char kWasNotInitialized[] = "Expand object was not initialized - method will proceed using default parameters.";
const char kIsNotInitialized[] = "Expand object is not initialized, method will proceed with default values.";
}  // namespace

// One flag per class, shared by its objects: Initialize on one object sets it, and it stays set.
bool CQorIcLosslessJ2KExpand::m_bOpcodeLoaded = false;
bool CQorIcLossyJ2KExpand::m_bOpcodeLoaded = false;
bool CQorIcLosslessJ2KPack::m_bOpcodeLoaded = false;
bool CQorIcLossyJ2KPack::m_bOpcodeLoaded = false;

CQorIcLosslessJ2KExpand::CQorIcLosslessJ2KExpand()
    : CQorIcExpandBase({true, kWasNotInitialized, OP_J2K_EXPAND, 2, false}) {}

long CQorIcLosslessJ2KExpand::Initialize() {
  m_bOpcodeLoaded = true;
  return CQorIcObject::Initialize();
}

// These are the same two codes that CQorIcLosslessJpegExpand accepts, so biCompression cannot tell
// the two formats apart and the caller has to pick the right class.
bool CQorIcLosslessJ2KExpand::IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) {
  return pHeader->biCompression == CODE_LJPG || pHeader->biCompression == PIC_FOURCC('J', 'P', 'G', 'L');
}

void CQorIcLosslessJ2KExpand::PrepareRequest(const tagSQorIcRawRegion* pRequested) {
  // the caller states the output it wants; flag bit 3 lets the kit describe it from the stream
  RegionToKit(*pRequested, m_Parm.u.Region);
}

CQorIcLossyJ2KExpand::CQorIcLossyJ2KExpand()
    : CQorIcLosslessJ2KExpand(SStyle{false, kIsNotInitialized, OP_J2K_EXPAND, 2, false}) {}

long CQorIcLossyJ2KExpand::Initialize() {
  m_bOpcodeLoaded = true;
  // Goes straight to the root class. Calling the lossless parent's Initialize would also set the
  // lossless class's flag.
  return CQorIcObject::Initialize();
}

bool CQorIcLossyJ2KExpand::IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) {
  const DWORD c = pHeader->biCompression;
  return c == PIC_FOURCC('P', 'C', '2', 'E') || c == PIC_FOURCC('J', 'P', 'G', 'E') || c == CODE_JPEG ||
         c == PIC_FOURCC('P', 'C', '2', 'J') || c == PIC_FOURCC('P', 'I', 'C', 'J');
}

CQorIcLosslessJ2KPack::CQorIcLosslessJ2KPack() : CQorIcPackBase({OP_J2K_PACK, 2, QORIC_MEMORY}) {}

long CQorIcLosslessJ2KPack::Initialize() {
  m_bOpcodeLoaded = true;
  return CQorIcObject::Initialize();
}

// A range test, inclusive at both ends, so it depends on the numeric order of the PT_ constants.
bool CQorIcLosslessJ2KPack::IsSupportedInput(const tagSQorIcRawRegion* pRegion) {
  return pRegion->dwPixelType >= PT_CM && pRegion->dwPixelType <= PT_RGB;
}

void CQorIcLosslessJ2KPack::PrepareRequest(const tagSQorIcRawRegion* pRegion) {
  m_Parm.u.Width = pRegion->wWidth;
  m_Parm.u.Height = pRegion->wHeight;
  m_Parm.u.ColorFlag = pRegion->dwPixelType == PT_RGB ? 2 : 1;
  // The lossy pack runs this method first and then replaces the zero with its own target.
  m_Parm.u.TargetSize = 0;
}

CQorIcLossyJ2KPack::CQorIcLossyJ2KPack()
    : CQorIcLosslessJ2KPack(SStyle{OP_J2K_PACK, 2, ERR_OUT_OF_SPACE}),
      m_fCompressionRatio(10.0f),
      m_nTileWidth(0),
      m_nTileHeight(0) {}

long CQorIcLossyJ2KPack::Initialize() {
  m_bOpcodeLoaded = true;
  return CQorIcObject::Initialize();
}

// Returns the previous ratio so a caller can restore it. The value is not checked here; TargetSize
// handles zero and negative ratios.
float CQorIcLossyJ2KPack::SetCompressionRatio(float fRatio) {
  const float fOld = m_fCompressionRatio;
  m_fCompressionRatio = fRatio;
  return fOld;
}

void CQorIcLossyJ2KPack::SetTileSize(int nWidth, int nHeight) {
  m_nTileWidth = nWidth;
  m_nTileHeight = nHeight;
}

bool CQorIcLossyJ2KPack::IsSupportedInput(const tagSQorIcRawRegion* pRegion) {
  const uint32_t t = pRegion->dwPixelType;
  return (t >= PT_CM && t <= PT_RGB) || (t >= PT_RGB555 && t <= PT_UYVY);
}

// Gives the output size in bytes, rounded up to even, or 0 for a ratio of zero or less. With
// stride 1030, height 101 and ratio 10, 104030 / 10 is 10403, which becomes 10404. The stride is
// read as unsigned, so 40000 held in the signed field still counts as 40000.
uint32_t CQorIcLossyJ2KPack::TargetSize(const tagSQorIcRawRegion* pRegion) const {
  if (m_fCompressionRatio <= 0) return 0;
  uint32_t target = uint32_t(double(uint16_t(pRegion->sStride)) * pRegion->wHeight / m_fCompressionRatio);
  if (target % 2) ++target;
  return target;
}

void CQorIcLossyJ2KPack::PrepareRequest(const tagSQorIcRawRegion* pRegion) {
  // Has to come first: the parent sets TargetSize to 0 and would wipe out the value set below.
  CQorIcLosslessJ2KPack::PrepareRequest(pRegion);
  m_Parm.u.TileWidth = m_nTileWidth;
  m_Parm.u.TileHeight = m_nTileHeight;
  m_Parm.u.TargetSize = TargetSize(pRegion);
}
