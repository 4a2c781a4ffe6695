// The codec base: last error, the kit requests and the defer function.
#include "QorIcObject.h"

#include "QorIcTracer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace packwell {

namespace {
char g_szLastError[kLastErrorSize];
// The text stays shared between threads; the lock only keeps two copies
// into it from interleaving.
std::mutex g_lastErrorLock;

// Formats once, cutting the text at 1023 characters, and sends it to the tracer. With bStore it
// also becomes the last error. The lock covers only that copy and is released before the tracer is
// called.
void VLog(const char* pszFile, int nLine, int nLevel, bool bStore, const char* pszFormat, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, pszFormat, args);
  if (bStore) {
    std::lock_guard guard(g_lastErrorLock);
    std::strncpy(g_szLastError, text, kLastErrorSize - 1);
    // strncpy adds no terminator when the text fills the space, so it is written here.
    g_szLastError[kLastErrorSize - 1] = '\0';
  }
  CQorIcTracer::Instance().Log(pszFile, nLine, nLevel, text);
}
}  // namespace

// Returns the live shared buffer, not a copy: the next stored message, from whichever thread,
// changes the text behind this pointer.
char* LastErrorBuffer() { return g_szLastError; }

void StoreError(const char* pszFile, int nLine, int nLevel, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  VLog(pszFile, nLine, nLevel, true, pszFormat, args);
  va_end(args);
}

void LogLine(const char* pszFile, int nLine, int nLevel, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  VLog(pszFile, nLine, nLevel, false, pszFormat, args);
  va_end(args);
}

}  // namespace packwell

// These step messages also go through StoreError, so they replace the last-error text even when
// nothing has failed.
#define QORIC_DETAIL(...) packwell::StoreError(__FILE__, __LINE__, 1, __VA_ARGS__)

CQorIcObject::CQorIcObject() : m_bInitialized(false) { std::memset(&m_Parm, 0, sizeof m_Parm); }

// Takes over only the initialized flag. The kit block holds a codec's state and heap buffers,
// which two objects must not both release, so the copy starts with an empty one.
CQorIcObject::CQorIcObject(const CQorIcObject& other) : m_bInitialized(other.m_bInitialized) {
  std::memset(&m_Parm, 0, sizeof m_Parm);
}

CQorIcObject& CQorIcObject::operator=(const CQorIcObject& other) {
  // Without this test, assigning an object to itself would drop its own request.
  if (this != &other) {
    ResetParm();
    m_bInitialized = other.m_bInitialized;
  }
  return *this;
}

CQorIcObject::~CQorIcObject() { ReleaseParm(); }

long CQorIcObject::Initialize() {
  m_bInitialized = true;
  return QORIC_OK;
}

void CQorIcObject::ResetParm() {
  // Must come before the memset, which would wipe the codec state and the buffer pointers and so
  // leak them.
  ReleaseParm();
  std::memset(&m_Parm, 0, sizeof m_Parm);
  m_Parm.ParmSize = int32_t(sizeof(PIC_PARM));
  m_Parm.ParmVer = PIC_PARM_VERSION;
}

// Ends an open codec first, while its buffers still exist, then frees them. The pointers are set
// to null so that a second call, such as the one from the destructor, frees nothing twice. The Get
// and Put buffers are not touched; they belong to whoever set up the queues.
void CQorIcObject::ReleaseParm() {
  if (m_Parm.KitState) Pegasus(&m_Parm, REQ_TERM);
  std::free(m_Parm.Comment);
  std::free(m_Parm.App2Buf);
  std::free(m_Parm.AuxBuf);
  std::free(m_Parm.PIC2List);
  m_Parm.Comment = nullptr;
  m_Parm.App2Buf = nullptr;
  m_Parm.AuxBuf = nullptr;
  m_Parm.PIC2List = nullptr;
}

// Lets a method run on an object nobody initialized: it warns, initializes and goes on. Where a
// codec's Initialize resets its options, options set earlier are lost at this point.
long CQorIcObject::EnsureInitialized(const char* pszWarning, const char* pszFailure) {
  if (m_bInitialized) return QORIC_OK;
  QORIC_WARN("%s", pszWarning);
  const long lResult = Initialize();
  if (lResult != QORIC_OK) QORIC_ERROR("%s", pszFailure);
  return lResult;
}

// Writes a header for the region and, except for PT_CM and PT_RGB, a 256-entry gray ramp. pInfo
// then needs room for all the entries. For those two types the colour counts are not written, so
// the caller should pass zeroed memory.
long CQorIcObject::RawRegion2BitmapInfo(const tagSQorIcRawRegion* pRegion, BITMAPINFO* pInfo) {
  BITMAPINFOHEADER& h = pInfo->bmiHeader;
  h.biSize = 40;
  h.biWidth = pRegion->wWidth;
  // Flag bit 0 means the top row comes first, which a bitmap header expresses as a negative
  // height.
  h.biHeight = (pRegion->bFlags & 1) ? -LONG(pRegion->wHeight) : LONG(pRegion->wHeight);
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  h.biBitCount = pRegion->bBitsPerPixel;
  h.biSizeImage = DWORD(pRegion->wHeight) * DWORD(uint16_t(pRegion->sStride));
  h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
  if (pRegion->dwPixelType == PT_CM || pRegion->dwPixelType == PT_RGB) return QORIC_OK;
  h.biClrUsed = h.biClrImportant = 256;
  for (int i = 0; i < 256; ++i) {
    RGBQUAD& q = pInfo->bmiColors[i];
    q.rgbRed = q.rgbGreen = q.rgbBlue = BYTE(i);
    q.rgbReserved = 0;
  }
  return QORIC_OK;
}

bool CQorIcObject::PicIsGrayPalette(const BITMAPINFO* pInfo) {
  const BITMAPINFOHEADER& h = pInfo->bmiHeader;
  if (h.biBitCount > 8) return false;
  const DWORD full = DWORD(1) << h.biBitCount;
  // The palette size is biClrUsed, else biClrImportant, else everything the depth allows. Only a
  // full palette can count as gray.
  const DWORD count = h.biClrUsed ? h.biClrUsed : h.biClrImportant ? h.biClrImportant : full;
  if (count != full) return false;
  for (DWORD i = 0; i < count; ++i) {
    const RGBQUAD& q = pInfo->bmiColors[i];
    // Each entry must equal its own index, unscaled. An 8-bit ramp from 0 to 255 passes; a 4-bit
    // palette in steps of 17 does not.
    if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return false;
  }
  return true;
}

bool CQorIcObject::IcPegasusQuery(PIC_PARM* p, const uint8_t* pData, unsigned long ulSize) {
  // This works on m_Parm, not on p. When p is that block, its buffers have to go before the memset
  // loses their pointers.
  ReleaseParm();
  std::memset(p, 0, sizeof *p);
  p->ParmSize = int32_t(sizeof(PIC_PARM));
  p->ParmVer = PIC_PARM_VERSION;
  p->ParmVerMinor = 0;
  p->Get.Start = p->Get.Front = const_cast<uint8_t*>(pData);
  p->Get.Rear = p->Get.End = const_cast<uint8_t*>(pData) + ulSize;
  p->Flags = 0x8620;
  if (PegasusQuery(p)) return true;
  // A query that returns false still counts if its status is zero or partial and the header was
  // recognized.
  return (p->Status == 0 || p->Status == ERR_QUERY_PARTIAL) && (p->FlagsAck & QBIT_HEADER);
}

bool CQorIcObject::IcPegasusRequest(PIC_PARM* p, int32_t lRequest) {
  // Set on every request because ResetParm and IcPegasusQuery zero the block, callbacks included.
  p->DeferFn = &CQorIcObject::IcDefaultFn;
  // the codec libraries' own complaints are warnings on the trace bridge
  p->MessageFn = [](PIC_PARM*, const char* pszText) { QORIC_WARN("%s", pszText); };
  const RESPONSE response = Pegasus(p, lRequest);
  if (response == RES_ERR) return false;
  // Without RES_ERR, a negative status is stored as a warning and the request still succeeds.
  if (p->Status < 0)
    packwell::StoreError(__FILE__, __LINE__, 2, "Pegasus-issued warning. Returned status is %d", p->Status);
  return true;
}

// Runs the codec and then closes it. REQ_INIT must have succeeded and both queues must be set. If
// either step fails the codec may stay open, and ReleaseParm ends it later.
long CQorIcObject::ExecuteAndTerminate() {
  if (!IcPegasusRequest(&m_Parm, REQ_EXEC)) {
    QORIC_ERROR("Pegasus Exec failed. Returned status is %d", m_Parm.Status);
    return QORIC_PEGASUS_FAILED;
  }
  if (!IcPegasusRequest(&m_Parm, REQ_TERM)) {
    QORIC_ERROR("Pegasus Term failed. Returned status is %d", m_Parm.Status);
    return QORIC_PEGASUS_FAILED;
  }
  return QORIC_OK;
}

void CQorIcObject::RegionToKit(const tagSQorIcRawRegion& region, REGION& kit) {
  kit.Signature = 'R';
  kit.Flags = region.bFlags;
  kit.PixType = int32_t(region.dwPixelType);
  kit.Bpp = region.bBitsPerPixel;
  kit.Width = region.wWidth;
  kit.Height = region.wHeight;
  // Read as unsigned, so a stride above 32767 does not turn negative.
  kit.Stride = uint16_t(region.sStride);
  kit.Offset = 0;
}

namespace {

// Grows a malloc'd buffer, keeping its contents; false when it cannot.
bool Grow(uint8_t*& pBuffer, size_t nNewSize) {
  void* p = std::realloc(pBuffer, nNewSize ? nNewSize : 1);
  if (!p) return false;
  pBuffer = static_cast<uint8_t*>(p);
  return true;
}

int32_t OnPutNeedSpace(PIC_PARM* p) {
  QUEUE& q = p->Put;
  // A fixed queue must keep its buffer, so running out of space is an error here.
  if (q.QFlags & Q_FIXED) {
    QORIC_DETAIL("OnPutNeedSpace failed to allocate buffer");
    return ERR_OUT_OF_SPACE;
  }
  const size_t size = q.End > q.Start ? size_t(q.End - q.Start) : 0;
  // Grows by half plus one byte: 1000 becomes 1501. The extra byte makes sizes 0 and 1 grow as
  // well.
  const size_t grown = size + size / 2 + 1;
  uint8_t* start = q.Start;
  // Kept as offsets because realloc may move the block and leave the old pointers invalid. Whoever
  // supplied the buffer must read Put.Start again after the request.
  const size_t front = size_t(q.Front - q.Start), rear = size_t(q.Rear - q.Start);
  if (!Grow(start, grown)) {
    QORIC_DETAIL("OnPutNeedSpace failed to allocate buffer");
    return ERR_OUT_OF_SPACE;
  }
  q.Start = start;
  q.Front = start + front;
  q.Rear = start + rear;
  q.End = start + grown;
  QORIC_DETAIL("OnPutNeedSpace allocated buffer of %d bytes\n", int(grown));
  return 0;
}

int32_t OnGetNeedData(PIC_PARM* p) {
  // All input is already in the queue, so the codec is told that the data has ended and goes on
  // with what it has. Otherwise there is no source to read from, and the request fails.
  if (p->Get.QFlags & Q_ALLDATA) {
    p->Get.QFlags |= Q_EOF;
    QORIC_DETAIL("OnGetNeedData returning ERR_NONE");
    return 0;
  }
  QORIC_DETAIL("OnGetNeedData incorrect opcode");
  return ERR_DEFER_BAD_OPCODE;
}

int32_t OnSeek(PIC_PARM* p) {
  const int32_t seek = p->SeekInfo;
  if (seek < 0) {
    QORIC_DETAIL("OnSeek invalid SEEK_DIRECTION=%d\n", seek);
    return ERR_DEFER_BAD_OPCODE;
  }
  if (p->Get.QFlags & Q_ALLDATA) {
    QORIC_DETAIL("OnSeek invalid opcode");
    return ERR_DEFER_BAD_OPCODE;
  }
  // The low 30 bits are the offset and bit 30 selects the queue: 0x40000010 moves the output to
  // byte 16, while 0x10 moves the input there.
  const size_t offset = size_t(seek & 0x3FFFFFFF);
  if (seek & 0x40000000) {
    p->Put.Front = p->Put.Rear = p->Put.Start + offset;
  } else {
    p->Get.Front = p->Get.Start + offset;
  }
  QORIC_DETAIL("OnSeek sucessfully updated buffer");
  return 0;
}

int32_t OnAuxNeeded(PIC_PARM* p) {
  // AuxNeeded is the additional amount, not the new total. AuxSize changes only after the buffer
  // has grown, so the two still agree after a failure.
  if (!Grow(p->AuxBuf, size_t(p->AuxSize) + p->AuxNeeded)) {
    QORIC_DETAIL("OnAuxNeeded failed to reallocate space");
    return ERR_OUT_OF_SPACE;
  }
  p->AuxSize += p->AuxNeeded;
  QORIC_DETAIL("OnAuxNeeded sucessfully reallocated buffer");
  return 0;
}

int32_t OnAllocateCommentBuf(PIC_PARM* p) {
  std::free(p->Comment);
  // The memory is zeroed, and a size of 0 still allocates one byte, so null means failure and
  // nothing else.
  p->Comment = static_cast<uint8_t*>(std::calloc(p->CommentSize ? p->CommentSize : 1, 1));
  if (!p->Comment) {
    p->CommentSize = 0;
    QORIC_DETAIL("OnAllocateCommentBuf failed to allocate buffer");
    return ERR_OUT_OF_SPACE;
  }
  return 0;
}

// Collected comments: the block's App names a collector when a codec sets one.
struct SCommentCollector {
  // Grown by OnHaveComment until OnDone hands it over to the block's Comment.
  uint8_t* pText;
  size_t nLength;
};

int32_t OnHaveComment(PIC_PARM* p) {
  auto* collector = static_cast<SCommentCollector*>(p->App);
  if (!collector || !p->Comment) return 0;
  // CommentLen bounds the search, since the comment may lack a terminator.
  const size_t n = strnlen(reinterpret_cast<const char*>(p->Comment), p->CommentLen);
  if (!Grow(collector->pText, collector->nLength + n + 1)) {
    QORIC_DETAIL("OnHaveComment failed to allocate buffer");
    return ERR_OUT_OF_SPACE;
  }
  std::memcpy(collector->pText + collector->nLength, p->Comment, n);
  collector->nLength += n;
  // Every comment keeps its own terminator, and nLength counts it: "ab" followed by "c" gives five
  // bytes.
  collector->pText[collector->nLength++] = '\0';
  QORIC_DETAIL("OnHaveComment returning ERR_NONE");
  return 0;
}

int32_t OnDone(PIC_PARM* p) {
  int32_t err = p->Status;
  auto* collector = static_cast<SCommentCollector*>(p->App);
  if (collector && collector->nLength) {
    OnHaveComment(p);
    std::free(p->Comment);
    // The collected text replaces the block's comment and is freed by ReleaseParm from now on. The
    // collector is emptied so that the buffer has one owner.
    p->Comment = collector->pText;
    p->CommentLen = p->CommentSize = uint32_t(collector->nLength);
    collector->pText = nullptr;
    collector->nLength = 0;
  } else if (p->Comment && p->CommentLen && p->CommentLen <= p->CommentSize && p->Comment[p->CommentLen - 1] != '\0') {
    // a comment without its NUL gets one
    uint8_t* comment = p->Comment;
    // Works through a local pointer, so if growing fails p->Comment still points to the old, valid
    // buffer.
    if (Grow(comment, size_t(p->CommentLen) + 1)) {
      p->Comment = comment;
      p->Comment[p->CommentLen] = '\0';
      p->CommentSize = p->CommentLen + 1;
    } else {
      QORIC_DETAIL("PicDefault RES_ERR handler failed to allocate buffer");
      err = ERR_OUT_OF_SPACE;
    }
  }
  QORIC_DETAIL("PicDefault handling RES_DONE setting err to %d\n", err);
  if (err >= 0 || err == ERR_WARNING_ONLY) QORIC_DETAIL("Pegasus handler OnDone called, status=%d", p->Status);
  return err;
}

void OnYield(PIC_PARM* p) { QORIC_DETAIL("Pegasus handler OnYield called, status=%d", p->Status); }

}  // namespace

// Answers the codec's callbacks. Most cases only set err, and the code after the switch turns it
// into the reply: 0 to carry on, 1 when the codec is done or has failed.
RESPONSE CQorIcObject::IcDefaultFn(PIC_PARM* p, RESPONSE response) {
  packwell::StoreError(__FILE__, __LINE__, 3, "Pegasus defer function called, iResponse=%d\n", response);
  int32_t err = 0;
  switch (response) {
    case RES_DONE: err = OnDone(p); break;
    case RES_ERR:
      err = p->Status;
      QORIC_DETAIL("PicDefault handling RES_ERR setting err to %d\n", err);
      break;
    case RES_GET_DATA_YIELD:
    case RES_PUT_DATA_YIELD:
    case RES_YIELD: OnYield(p); break;
    // Generated colours are not expected here, so this ends the request through the error path
    // below.
    case RES_COLORS_MADE: err = ERR_UNEXPECTED_COLORS; break;
    case RES_PUT_NEED_SPACE: err = OnPutNeedSpace(p); break;
    case RES_GET_NEED_DATA: err = OnGetNeedData(p); break;
    case RES_SEEK: err = OnSeek(p); break;
    case RES_AUX_NEEDED: err = OnAuxNeeded(p); break;
    case RES_ALLOCATE_APP2_BUF:
      std::free(p->App2Buf);
      p->App2Buf = static_cast<uint8_t*>(std::calloc(p->App2Size ? p->App2Size : 1, 1));
      return p->App2Buf ? 1 : 0;
    case RES_ALLOCATE_COMMENT_BUF: err = OnAllocateCommentBuf(p); break;
    case RES_HAVE_COMMENT: err = OnHaveComment(p); break;
    case RES_POKE: QORIC_DETAIL("OnPoke returning ERR_NONE"); break;
    case RES_EXTEND_PIC2LIST: {
      uint8_t* list = static_cast<uint8_t*>(p->PIC2List);
      // PIC2ListSize is the full new size, unlike AuxNeeded, which is an increment.
      if (!Grow(list, p->PIC2ListSize)) {
        QORIC_DETAIL("OnExtendPic2List failed to allocate buffer");
        err = ERR_OUT_OF_SPACE;
      } else {
        p->PIC2List = list;
        QORIC_DETAIL("OnExtendPic2List returning ERR_NONE");
      }
      break;
    }
    default: QORIC_DETAIL("Unknown response in Defer Function=%d", response); return response == 9 ? 1 : 0;
  }
  if (err >= 0 || err == ERR_WARNING_ONLY) return response == RES_DONE || response == RES_ERR ? 1 : 0;
  // A handler failed in the middle of a request, so the codec is terminated here. With RES_ERR the
  // codec itself reported the failure, and this step is left out.
  if (response != RES_ERR) Pegasus(p, REQ_TERM);
  QORIC_DETAIL("Pegasus handler OnErr called, status=%d", err);
  // Gives the caller a specific code when the status would otherwise read 0 or -1.
  if (p->Status == 0 || p->Status == -1) p->Status = ERR_DEFER_FAILED;
  return 1;
}

// Turns the output queue into a plain malloc'd buffer of even length that the caller frees. An
// empty result still hands over the buffer, with size 0.
long CQorIcPack::TrimOutput(PIC_PARM* p, uint8_t** ppOut, unsigned long* pulOutSize) {
  uint8_t* buffer = p->Put.Start;
  size_t length = p->Put.Rear > p->Put.Front ? size_t(p->Put.Rear - p->Put.Front) : 0;
  if (length == 0) {
    *ppOut = buffer;
    *pulOutSize = 0;
    return QORIC_OK;
  }
  // The data must start at the allocated address before the buffer is resized, or shrinking could
  // cut off its end. The ranges may overlap, hence memmove.
  if (p->Put.Front != buffer) std::memmove(buffer, p->Put.Front, length);
  const bool odd = length % 2 != 0;
  const size_t even = length + (odd ? 1 : 0);
  // Works on a local pointer: if it fails, Put.Start still holds the old buffer and the caller can
  // free it.
  if (!Grow(buffer, even)) {
    QORIC_ERROR("Memory allocation error.");
    return QORIC_MEMORY;
  }
  // An odd length is evened out by repeating the last byte: 1001 bytes become 1002.
  if (odd) buffer[length] = buffer[length - 1];
  p->Put.Start = p->Put.Front = buffer;
  p->Put.Rear = p->Put.End = buffer + even;
  *ppOut = buffer;
  *pulOutSize = (unsigned long)even;
  return QORIC_OK;
}

CQorIcExpand::~CQorIcExpand() = default;
CQorIcPack::~CQorIcPack() = default;
