// Packwell's codec base: the raw pixel region every codec takes or fills,
// the result codes, the base that owns one imaging-kit parameter block and
// talks to the kit, and the two interfaces of the expand and pack codecs.
#pragma once

#include <Pegasus.h>

#include <cstddef>
#include <cstdint>

#define QORIC_API __attribute__((visibility("default")))

#pragma pack(push, 1)
struct tagSQorIcRawRegion {
  uint32_t dwSize;  // 24
  uint8_t bBitsPerPixel;
  uint8_t bUnused;
  uint16_t wWidth;
  uint16_t wHeight;
  int16_t sStride;    // read as unsigned: strides up to 65535
  uint32_t dwOffset;  // of the first row within the data
  uint32_t dwPixelType;
  uint8_t bFlags;  // bit 0: rows top-down; bit 3: a request to the kit (JPEG 2000 expand)
  uint8_t bUnused2[3];
};
#pragma pack(pop)
static_assert(sizeof(tagSQorIcRawRegion) == 24);
static_assert(offsetof(tagSQorIcRawRegion, bBitsPerPixel) == 4);
static_assert(offsetof(tagSQorIcRawRegion, wWidth) == 6);
static_assert(offsetof(tagSQorIcRawRegion, wHeight) == 8);
static_assert(offsetof(tagSQorIcRawRegion, sStride) == 10);
static_assert(offsetof(tagSQorIcRawRegion, dwOffset) == 12);
static_assert(offsetof(tagSQorIcRawRegion, dwPixelType) == 16);
static_assert(offsetof(tagSQorIcRawRegion, bFlags) == 20);

enum tagEQorIcReturn : long {
  QORIC_OK = 0,
  QORIC_FAILURE = 0x9A72EE,
  QORIC_NOT_IMPLEMENTED = 0x9A72EF,
  QORIC_PEGASUS_FAILED = 0x9A72F0,
  QORIC_UNSUPPORTED_INPUT = 0x9A72F2,
  QORIC_UNSUPPORTED_IMAGE = 0x9A72F3,
  QORIC_INVALID_PARAMETERS = 0x9A72F4,
  QORIC_NO_TRACE_METHODS = 0x9A72F5,
  QORIC_MEMORY = 0x9A72F6,
};

// Largest image an expand allocates for, whatever a stream's header claims.
constexpr size_t kQorIcMaxExpandBytes = size_t(256) << 20;

class QORIC_API CQorIcObject {
 public:
  virtual ~CQorIcObject();
  virtual long Initialize();

 protected:
  CQorIcObject();
  // A copy takes the settings, never the block: its buffers belong to one object.
  CQorIcObject(const CQorIcObject& other);
  CQorIcObject& operator=(const CQorIcObject& other);

  bool GetInitialized() const { return m_bInitialized; }
  void SetInitialized(bool bInitialized) { m_bInitialized = bInitialized; }
  long RawRegion2BitmapInfo(const tagSQorIcRawRegion* pRegion, BITMAPINFO* pInfo);
  bool PicIsGrayPalette(const BITMAPINFO* pInfo);
  int GetSystemColorDepth();
  bool IcPegasusQuery(PIC_PARM* pParm, const uint8_t* pData, unsigned long ulSize);
  bool IcPegasusRequest(PIC_PARM* pParm, int32_t lRequest);
  static RESPONSE IcDefaultFn(PIC_PARM* pParm, RESPONSE response);

  // Shared steps of the codecs (not part of the kit's contract).
  void ResetParm();
  // Runs Initialize when the object was not initialised; warning names the case.
  long EnsureInitialized(const char* pszWarning, const char* pszFailure);
  // Terminates the kit's request state and frees the block's buffers.
  void ReleaseParm();
  // Executes and terminates the block's request; 0 or QORIC_PEGASUS_FAILED
  // with its message stored. The output queue may have moved (the defer
  // function grows it).
  long ExecuteAndTerminate();
  // The kit's region as the caller's region states it (offset 0).
  static void RegionToKit(const tagSQorIcRawRegion& region, REGION& kit);

  PIC_PARM m_Parm;
  bool m_bInitialized;

  friend class CQorIcExpandBase;
  friend class CQorIcPackBase;
};

class QORIC_API CQorIcExpand {
 public:
  virtual long Expand(const uint8_t* pData, unsigned long ulSize, BITMAPINFO* pInfo, uint8_t** ppBits) = 0;
  virtual long Expand(const uint8_t* pData, unsigned long ulSize, tagSQorIcRawRegion* pRegion, uint8_t** ppOut,
                      unsigned long* pulOutSize) = 0;
  virtual ~CQorIcExpand();

 protected:
  virtual bool IsSupportedInputImage(const BITMAPINFOHEADER* pHeader) = 0;
};

class QORIC_API CQorIcPack {
 public:
  virtual long Pack(const tagSQorIcRawRegion* pRegion, const uint8_t* pData, unsigned long ulSize, uint8_t** ppOut,
                    unsigned long* pulOutSize) = 0;
  virtual ~CQorIcPack();

 protected:
  // The packed bytes (output queue front to rear) trimmed or padded to an
  // even length in *ppOut; 0 or QORIC_MEMORY.
  static long TrimOutput(PIC_PARM* pParm, uint8_t** ppOut, unsigned long* pulOutSize);
};

// Library-wide last error (128 bytes) and the log line that goes with it.
namespace packwell {
constexpr size_t kLastErrorSize = 128;
char* LastErrorBuffer();
// Copies the text into the last error (cut to fit) and logs it at level.
void StoreError(const char* pszFile, int nLine, int nLevel, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5)));
// Logs without touching the last error.
void LogLine(const char* pszFile, int nLine, int nLevel, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5)));
}  // namespace packwell

#define QORIC_ERROR(...) packwell::StoreError(__FILE__, __LINE__, 3, __VA_ARGS__)
#define QORIC_WARN(...) packwell::LogLine(__FILE__, __LINE__, 2, __VA_ARGS__)
