// The ten codec classes of Packwell and their parameter records.
#pragma once

#include "QorIcObject.h"

#include <cstring>

// Declares codecs that expand and pack images through a compression kit, together with the
// parameter records that configure them. A codec joins CQorIcObject, which holds the kit's
// parameter block m_Parm, with an expand or pack base that runs the request on that block. The
// base's Expand or Pack fixes the order of steps and calls virtual functions where codecs differ,
// above all PrepareRequest, which puts a codec's settings into the block. Settings are therefore
// made before Expand or Pack is called. The block is shared by all steps of a call, so one codec
// object serves one call at a time.
enum tagEQorIcThumbnail : int32_t {
  QORIC_THUMBNAIL_NONE = 0,
  QORIC_THUMBNAIL_2 = 1,
  QORIC_THUMBNAIL_4 = 2,
  QORIC_THUMBNAIL_8 = 3
};

// szKey takes bytes 4 to 12 and bColorOption byte 13, so two bytes of padding precede nPredictor
// at 16. Three more follow the Huffman flag, for 28 bytes in all.
struct SQorIcJpegLosslessCompressionParams {
  uint32_t dwSize;
  char szKey[9];
  uint8_t bColorOption;
  int32_t nPredictor;
  uint8_t bOptimizeHuffmanForSize;
  int32_t nKitOption;
};
// The asserts pin size and offsets, so a reordered field, a changed type or another packing stops
// the build instead of shifting what callers pass.
static_assert(sizeof(SQorIcJpegLosslessCompressionParams) == 28);
static_assert(offsetof(SQorIcJpegLosslessCompressionParams, bColorOption) == 13);
static_assert(offsetof(SQorIcJpegLosslessCompressionParams, nPredictor) == 16);
static_assert(offsetof(SQorIcJpegLosslessCompressionParams, bOptimizeHuffmanForSize) == 20);
static_assert(offsetof(SQorIcJpegLosslessCompressionParams, nKitOption) == 24);

// Three padding bytes after szKey bring eThumbnail to 16, which relies on the enum being 32 bits
// wide. The three flags end at 22 and one padding byte closes the record.
struct SQorIcJpegLosslessDecompressionParams {
  uint32_t dwSize;
  char szKey[9];
  tagEQorIcThumbnail eThumbnail;
  uint8_t bSwapRB;
  uint8_t bKitOption;
  uint8_t bReverse;
};
static_assert(sizeof(SQorIcJpegLosslessDecompressionParams) == 24);
static_assert(offsetof(SQorIcJpegLosslessDecompressionParams, eThumbnail) == 16);
static_assert(offsetof(SQorIcJpegLosslessDecompressionParams, bSwapRB) == 20);
static_assert(offsetof(SQorIcJpegLosslessDecompressionParams, bKitOption) == 21);
static_assert(offsetof(SQorIcJpegLosslessDecompressionParams, bReverse) == 22);

// The two 16-bit factors share the four bytes at 28, so widening one of them would move every
// field after it.
struct SQorIcLossyJpegCompressionParams {
  uint32_t dwSize;
  char szKey[9];
  int32_t nCodingMode;
  uint8_t bColorOption;
  int32_t nHuffmanMode;
  int16_t sLumFactor;
  int16_t sChromFactor;
  int32_t nSubSampling;
  int32_t nOption36;
  int32_t nOption40;
  int32_t nOption44;
  int32_t nKitOption;
};
static_assert(sizeof(SQorIcLossyJpegCompressionParams) == 52);
static_assert(offsetof(SQorIcLossyJpegCompressionParams, nCodingMode) == 16);
static_assert(offsetof(SQorIcLossyJpegCompressionParams, bColorOption) == 20);
static_assert(offsetof(SQorIcLossyJpegCompressionParams, nHuffmanMode) == 24);
static_assert(offsetof(SQorIcLossyJpegCompressionParams, sLumFactor) == 28);
static_assert(offsetof(SQorIcLossyJpegCompressionParams, sChromFactor) == 30);
static_assert(offsetof(SQorIcLossyJpegCompressionParams, nSubSampling) == 32);
// With nSubSampling at 32 and this field at 48, the three 32-bit options between them can only sit
// at 36, 40 and 44.
static_assert(offsetof(SQorIcLossyJpegCompressionParams, nKitOption) == 48);

// The eight one-byte fields fill 24 to 31 without a gap, so nOptions starts at 32 and its 24 bytes
// end the record at 56.
struct SQorIcJpegLossyDecompressionParams {
  uint32_t dwSize;
  char szKey[9];
  int32_t nKitOption;
  int32_t nOutputMode;
  uint8_t bOption;
  uint8_t bSwapRB;
  uint8_t bOption26;
  uint8_t bCrossBlockSmoothing;
  uint8_t bReverse;
  uint8_t bOption29;
  uint8_t bOption30;
  uint8_t bOption31;
  int32_t nOptions[6];
};
static_assert(sizeof(SQorIcJpegLossyDecompressionParams) == 56);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, nOutputMode) == 20);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, bOption) == 24);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, bSwapRB) == 25);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, bCrossBlockSmoothing) == 27);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, bReverse) == 28);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, bOption29) == 29);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, bOption31) == 31);
static_assert(offsetof(SQorIcJpegLossyDecompressionParams, nOptions) == 32);

struct SQorIcWaveletCompressionParams {
  uint32_t dwSize;
  char szKey[9];
  int32_t nCompressionRatio;
  uint8_t bTargetOption;
  // Fills bytes 21 to 23, which would otherwise be padding before sOption24, so the layout does
  // not depend on it.
  uint8_t bUnused21[3];
  int16_t sOption24;
  int32_t nMode;
  uint8_t bModeOption;
  int16_t sModeValue34;
  int16_t sModeValue36;
  uint8_t bModeOption38;
  uint32_t dwMaxOutputSize;
};
static_assert(sizeof(SQorIcWaveletCompressionParams) == 44);
static_assert(offsetof(SQorIcWaveletCompressionParams, nCompressionRatio) == 16);
static_assert(offsetof(SQorIcWaveletCompressionParams, bTargetOption) == 20);
static_assert(offsetof(SQorIcWaveletCompressionParams, sOption24) == 24);
static_assert(offsetof(SQorIcWaveletCompressionParams, nMode) == 28);
static_assert(offsetof(SQorIcWaveletCompressionParams, bModeOption) == 32);
static_assert(offsetof(SQorIcWaveletCompressionParams, sModeValue34) == 34);
static_assert(offsetof(SQorIcWaveletCompressionParams, sModeValue36) == 36);
static_assert(offsetof(SQorIcWaveletCompressionParams, bModeOption38) == 38);
static_assert(offsetof(SQorIcWaveletCompressionParams, dwMaxOutputSize) == 40);

// 4 bytes of size, 9 of key, 3 of padding and 4 of option make 20.
struct SQorIcWaveletDecompressionParams {
  uint32_t dwSize;
  char szKey[9];
  int32_t nKitOption;
};
static_assert(sizeof(SQorIcWaveletDecompressionParams) == 20);
static_assert(offsetof(SQorIcWaveletDecompressionParams, nKitOption) == 16);

// Copies a parameter record's fields after its size; null copies nothing.
template <class TParams>
void CopyParamsAfterSize(TParams& to, const TParams* from) {
  // The target keeps its own dwSize: for a 28-byte record, bytes 4 to 27 are copied. The source's
  // dwSize is not consulted, so it must point to a complete record whose first four bytes are the
  // size.
  if (from)
    std::memcpy(reinterpret_cast<uint8_t*>(&to) + 4, reinterpret_cast<const uint8_t*>(from) + 4, sizeof(TParams) - 4);
}

// Shared path of the expand codecs (how each differs is in its source). A
// second base beside CQorIcObject, so that its steps stay out of the
// object's primary table.
class QORIC_API CQorIcExpandBase : public CQorIcExpand {
 public:
  // Runs the region overload below with a buffer pointer of null, then turns the returned region
  // into a bitmap header.
  long Expand(const uint8_t* pData, unsigned long ulSize, BITMAPINFO* pInfo, uint8_t** ppBits) override;
  long Expand(const uint8_t* pData, unsigned long ulSize, tagSQorIcRawRegion* pRegion, uint8_t** ppOut,
              unsigned long* pulOutSize) override;

 protected:
  struct SStyle {
    bool bFullStop;          // messages end with a full stop
    // Only the pointer is kept, so the text must outlive the codec, as a string literal does.
    const char* pszWarning;  // logged when used before Initialize
    int32_t nOp;
    int16_t nMinor;
    // True also enables the size limit before REQ_INIT, which depends on the header being in
    // m_Parm; false leaves sizes to the check after it.
    bool bQueryHeader;  // JPEG 2000 reads no header before the request
  };
  explicit CQorIcExpandBase(const SStyle& style) : m_style(style) {}
  // Casts sideways from this base to the codec's other one, so it works only in a class that
  // derives from both. It must not be used in this base's constructor, where the object is not yet
  // the full codec and the cast gives null.
  CQorIcObject& Object() { return *dynamic_cast<CQorIcObject*>(this); }
  // A refusal of the options before any work; 0 to go on.
  virtual long CheckOptions() { return QORIC_OK; }
  // Sets the kit's region and options for the request from the header (or the caller's region).
  virtual void PrepareRequest(const tagSQorIcRawRegion* pRequested) = 0;
  // Output size once the request is initialised.
  virtual size_t OutputSize();
  // Asked once per Expand, when the output queue is set up; true adds Q_REVERSE to the queue's
  // flags.
  virtual bool Reverse() const { return false; }
  // After the terminate request, on the output.
  virtual void Finish(uint8_t*, size_t) {}
  // The region handed back.
  virtual void FillRegion(tagSQorIcRawRegion* pRegion);

  SStyle m_style;
};

// Shared path of the pack codecs, a second base like CQorIcExpandBase.
class QORIC_API CQorIcPackBase : public CQorIcPack {
 public:
  long Pack(const tagSQorIcRawRegion* pRegion, const uint8_t* pData, unsigned long ulSize, uint8_t** ppOut,
            unsigned long* pulOutSize) override;

 protected:
  struct SStyle {
    int32_t nOp;
    int16_t nMinor;
    // Returned only when the output buffer cannot be allocated, together with the text of
    // AllocationMessage.
    long lMemoryError;  // QORIC_MEMORY or the kit's -1007
  };
  explicit CQorIcPackBase(const SStyle& style) : m_style(style) {}
  // The same sideways cast as in CQorIcExpandBase, with the same need for both bases.
  CQorIcObject& Object() { return *dynamic_cast<CQorIcObject*>(this); }
  // Called before the object is initialised, so it has to decide from the region alone and must
  // not count on anything Initialize sets up.
  virtual bool IsSupportedInput(const tagSQorIcRawRegion* pRegion) = 0;
  // After IsSupportedInput and the initialisation: a refusal with its code and message stored, or 0.
  virtual long CheckInput(const tagSQorIcRawRegion*, unsigned long) { return QORIC_OK; }
  // Options of the request beyond the region.
  virtual void PrepareRequest(const tagSQorIcRawRegion* pRegion) = 0;
  // With bFlags 9 bit 0 is set and the input is read forward; with 8 it is clear and Pack adds
  // Q_REVERSE.
  virtual bool Forward(const tagSQorIcRawRegion* pRegion) const { return (pRegion->bFlags & 1) != 0; }
  virtual size_t OutputBufferSize(const tagSQorIcRawRegion*, unsigned long ulSize) const {
    // The input size with a floor of 32768: 1000 bytes of input get 32768, 100000 get 100000. The
    // floor leaves room for headers and tables that can make a tiny image grow.
    return ulSize > 32768 ? ulSize : 32768;
  }
  virtual const char* AllocationMessage() const { return "Memory allocation error."; }
  // Writes into m_Parm, which Pack resets at the start of a request, so it belongs in
  // PrepareRequest and not in a setter.
  void CopyKey(const char* pszKey);

  SStyle m_style;
};

// CQorIcObject comes first among the bases, which keeps its virtual table the primary one;
// swapping the bases would change the object's layout for callers.
class QORIC_API CQorIcLosslessJpegExpand : public CQorIcObject, public CQorIcExpandBase {
 public:
  CQorIcLosslessJpegExpand();
  long Initialize() override;
  // Comes before SetParams: Dispatch hands an uninitialised record to this method and passes the
  // same record on.
  long InitParams(SQorIcJpegLosslessDecompressionParams& params);
  long SetParams(const SQorIcJpegLosslessDecompressionParams* pParams);
  bool SetReverse(bool bReverse);
  tagEQorIcThumbnail SetThumbnail(tagEQorIcThumbnail eThumbnail);
  bool SetSwapRB(bool bSwap);
  // One flag for the class, shared by its objects; each codec class declares its own.
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) override;
  void PrepareRequest(const tagSQorIcRawRegion*) override;
  // Reads the record at the time of the call, so a change of bReverse counts from the next Expand.
  bool Reverse() const override { return m_params.bReverse != 0; }
  SQorIcJpegLosslessDecompressionParams m_params;
};

// Differs from the lossless codec in its steps: it can refuse its options up front, computes its
// own output size and fills the returned region itself.
class QORIC_API CQorIcLossyJpegExpand : public CQorIcObject, public CQorIcExpandBase {
 public:
  CQorIcLossyJpegExpand();
  long Initialize() override;
  long InitParams(SQorIcJpegLossyDecompressionParams& params);
  long SetParams(const SQorIcJpegLossyDecompressionParams* pParams);
  bool SetSwapRB(bool bSwap);
  bool SetReverse(bool bReverse);
  bool SetCrossBlockSmoothing(bool bSmoothing);
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) override;
  // Runs after initialisation but before the outputs are cleared, so a refusal leaves the caller's
  // region and buffer pointer as they were.
  long CheckOptions() override;
  void PrepareRequest(const tagSQorIcRawRegion*) override;
  // Expand can ask this twice, before REQ_INIT from the header and again after it, so it has to
  // give a usable size in both states; 0 after REQ_INIT is refused.
  size_t OutputSize() override;
  bool Reverse() const override { return m_params.bReverse != 0; }
  // Called after Finish and before the parameters are released, so m_Parm can still be read.
  void FillRegion(tagSQorIcRawRegion* pRegion) override;
  SQorIcJpegLossyDecompressionParams m_params;
};

class QORIC_API CQorIcLosslessJ2KExpand : public CQorIcObject, public CQorIcExpandBase {
 public:
  CQorIcLosslessJ2KExpand();
  long Initialize() override;
  static bool m_bOpcodeLoaded;

 protected:
  // Lets the lossy class pass its own style through, since it derives from this class and not from
  // CQorIcExpandBase directly.
  CQorIcLosslessJ2KExpand(const SStyle& style) : CQorIcExpandBase(style) {}
  // Expand reaches this only through a header query, so with bQueryHeader false it plays no part
  // there.
  bool IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) override;
  // pRequested is Expand's copy of the region the caller passed in, taken before that region was
  // cleared; the flags Dispatch sets for JPEG 2000 arrive this way.
  void PrepareRequest(const tagSQorIcRawRegion* pRequested) override;
};

class QORIC_API CQorIcLossyJ2KExpand : public CQorIcLosslessJ2KExpand {
 public:
  CQorIcLossyJ2KExpand();
  long Initialize() override;
  // Hides the base's flag of the same name, so the lossless and lossy codecs keep separate states.
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) override;
};

class QORIC_API CQorIcWaveletExpand : public CQorIcObject, public CQorIcExpandBase {
 public:
  CQorIcWaveletExpand();
  long Initialize() override;
  long InitParams(SQorIcWaveletDecompressionParams& params);
  long SetParams(const SQorIcWaveletDecompressionParams* pParams);
  bool SetSwapRB(bool bSwap);
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) override;
  void PrepareRequest(const tagSQorIcRawRegion*) override;
  size_t OutputSize() override;
  // Works on the finished output at its final address, and only when the request succeeded. nSize
  // is the byte count from OutputSize, so it includes row padding.
  void Finish(uint8_t* pOut, size_t nSize) override;
  SQorIcWaveletDecompressionParams m_params;
  // Held beside m_params because the wavelet record, unlike the two JPEG ones, has no field for
  // it.
  bool m_bSwapRB;
};

class QORIC_API CQorIcLosslessJpegPack : public CQorIcObject, public CQorIcPackBase {
 public:
  CQorIcLosslessJpegPack();
  long Initialize() override;
  long InitParams(SQorIcJpegLosslessCompressionParams& params);
  long SetParams(const SQorIcJpegLosslessCompressionParams* pParams);
  bool SetOptimizeHuffmanForSize(bool bOptimize);
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInput(const tagSQorIcRawRegion* pRegion) override;
  void PrepareRequest(const tagSQorIcRawRegion* pRegion) override;
  SQorIcJpegLosslessCompressionParams m_params;
};

class QORIC_API CQorIcLossyJpegPack : public CQorIcObject, public CQorIcPackBase {
 public:
  // Declared first: the third slot of the object's primary table.
  virtual long Pack(const BITMAPINFO* pInfo, const uint8_t* pBits, uint8_t** ppOut, unsigned long* pulOutSize);
  using CQorIcPackBase::Pack;
  CQorIcLossyJpegPack();
  long Initialize() override;
  long InitParams(SQorIcLossyJpegCompressionParams& params);
  long SetParams(const SQorIcLossyJpegCompressionParams* pParams);
  void SetLossyQuality(int nQuality);
  void SetOptimizeHuffmanForSize(bool bOptimize);
  bool SetDicomLibraryCompatibility(bool bCompatible);
  // Refers to the codec's own record: later setters show through it, and it must not be used after
  // the codec is gone.
  const SQorIcLossyJpegCompressionParams& GetParams() const { return m_params; }
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInput(const tagSQorIcRawRegion* pRegion) override;
  bool IsCompressionSupported(const tagSQorIcRawRegion* pRegion, const SQorIcLossyJpegCompressionParams* pParams);
  // Runs once the object is initialised and *ppOut is already null, so a refusal here, unlike one
  // from IsSupportedInput, leaves cleared outputs.
  long CheckInput(const tagSQorIcRawRegion* pRegion, unsigned long ulSize) override;
  void PrepareRequest(const tagSQorIcRawRegion* pRegion) override;
  SQorIcLossyJpegCompressionParams m_params;
  // Kept apart from the record, whose fixed 52-byte layout has no place for it.
  bool m_bDicomLibraryCompatibility;
};

class QORIC_API CQorIcLosslessJ2KPack : public CQorIcObject, public CQorIcPackBase {
 public:
  CQorIcLosslessJ2KPack();
  long Initialize() override;
  static bool m_bOpcodeLoaded;

 protected:
  // Takes the lossy class's style, as the protected constructor of the expand codec does.
  explicit CQorIcLosslessJ2KPack(const SStyle& style) : CQorIcPackBase(style) {}
  bool IsSupportedInput(const tagSQorIcRawRegion* pRegion) override;
  void PrepareRequest(const tagSQorIcRawRegion* pRegion) override;
};

// Reuses the lossless class as its base and adds a compression ratio and a tile size, which have
// no parameter record and are set one by one.
class QORIC_API CQorIcLossyJ2KPack : public CQorIcLosslessJ2KPack {
 public:
  CQorIcLossyJ2KPack();
  long Initialize() override;
  float SetCompressionRatio(float fRatio);
  void SetTileSize(int nWidth, int nHeight);
  static bool m_bOpcodeLoaded;

 protected:
  // The byte budget asked of the kit for a region.
  uint32_t TargetSize(const tagSQorIcRawRegion* pRegion) const;
  bool IsSupportedInput(const tagSQorIcRawRegion* pRegion) override;
  void PrepareRequest(const tagSQorIcRawRegion* pRegion) override;
  float m_fCompressionRatio;
  int m_nTileWidth;
  int m_nTileHeight;
};

class QORIC_API CQorIcWaveletPack : public CQorIcObject, public CQorIcPackBase {
 public:
  CQorIcWaveletPack();
  long Initialize() override;
  long InitParams(SQorIcWaveletCompressionParams& params);
  long SetParams(const SQorIcWaveletCompressionParams* pParams);
  unsigned long SetMaxOutputSize(unsigned long ulSize);
  static bool m_bOpcodeLoaded;

 protected:
  bool IsSupportedInput(const tagSQorIcRawRegion* pRegion) override;
  long CheckInput(const tagSQorIcRawRegion* pRegion, unsigned long ulSize) override;
  void PrepareRequest(const tagSQorIcRawRegion* pRegion) override;
  // Bit 0 of bFlags does not count here, so Q_REVERSE is never set; the other pack codecs keep the
  // base's rule.
  bool Forward(const tagSQorIcRawRegion*) const override { return true; }
  // Replaces the base's floor of 32768. Whatever it answers is both the size allocated and the end
  // of the kit's output queue.
  size_t OutputBufferSize(const tagSQorIcRawRegion* pRegion, unsigned long) const override;
  const char* AllocationMessage() const override { return "Failed to allocate memory."; }
  SQorIcWaveletCompressionParams m_params;
};
