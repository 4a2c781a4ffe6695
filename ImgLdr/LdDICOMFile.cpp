#include "LdDICOMFile.h"

#include "ErHandler.h"
#include "ErHandlerPerf.h"
#include "FxCRInfo.h"
#include "FxCTInfo.h"
#include "FxConfig.h"
#include "FxMRInfo.h"
#include "FxNMInfo.h"
#include "FxPatient.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxUSInfo.h"
#include "GLGlobal.h"
#include "GLHist.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "LdFilePool.h"
#include "LdMisnote.h"
#include "LdOverlayValues.h"
#include "gdi/Gdi.h"
#include "kernel/Clock.h"
#include "kernel/Debug.h"
#include "kernel/Path.h"
#include "ui/Paint.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t Tag(uint16_t nGroup, uint16_t nElement) { return (uint32_t(nGroup) << 16) | nElement; }

// Largest side and largest stretch of a resampling to square pixels.
constexpr int kMaxResampledSide = 16384;
constexpr double kMaxResampleRatio = 8.0;

const char* Text(DCM_OBJECT* pDataSet, uint32_t nTag) {
  return static_cast<const char*>(diobj_get_element_by_ptr(nTag, pDataSet, 0));
}

// An integer string element; false when it is absent or not a number.
bool IntElement(DCM_OBJECT* pDataSet, uint32_t nTag, long& nValue) {
  const char* psz = Text(pDataSet, nTag);
  if (!psz) return false;
  char* pszEnd = nullptr;
  nValue = std::strtol(psz, &pszEnd, 10);
  return pszEnd != psz;
}

CString Trimmed(const char* psz) {
  CString str(psz ? psz : "");
  str.Trim();
  return str;
}

double Milliseconds(LONGLONG nTicks) {
  LARGE_INTEGER freq;
  if (!QueryPerformanceFrequency(&freq) || freq.QuadPart == 0) return 0.0;
  return 1000.0 * static_cast<double>(nTicks) / static_cast<double>(freq.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER count;
  return QueryPerformanceCounter(&count) ? count.QuadPart : 0;
}

// The screen's colour depth; 24 when it cannot be read.
int ScreenBitsPerPixel() {
  HDC hDC = ::GetDC(nullptr);
  if (!hDC) return 24;
  const int nBits = ::GetDeviceCaps(hDC, BITSPIXEL);
  ::ReleaseDC(nullptr, hDC);
  return nBits > 0 ? nBits : 24;
}

CFxImageInfo* NewImageInfo(const CString& strKind) {
  if (strKind == "CT") return new CFxCTInfo();
  if (strKind == "MR") return new CFxMRInfo();
  if (strKind == "NM") return new CFxNMInfo();
  if (strKind == "US") return new CFxUSInfo();
  if (strKind == "CR") return new CFxCRInfo();
  return new CFxImageInfo();
}

// A pixel spacing in millimetres: positive, finite and at most a metre,
// else 0 (no spacing).
double Spacing(const char* psz) {
  constexpr double kMaxSpacing = 1000.0;
  const double d = std::atof(psz);
  return std::isfinite(d) && d > 0.0 && d <= kMaxSpacing ? d : 0.0;
}

// Up to n backslash-separated numbers of a text; false when fewer are there.
bool ParseNumbers(const char* psz, double* pValues, int nCount) {
  if (!psz) return false;
  for (int i = 0; i < nCount; ++i) {
    char* pszEnd = nullptr;
    pValues[i] = std::strtod(psz, &pszEnd);
    if (pszEnd == psz) return false;
    psz = pszEnd;
    while (*psz == ' ') ++psz;
    if (i + 1 < nCount) {
      if (*psz != '\\') return false;
      ++psz;
    }
  }
  return true;
}

// The collimator shutter of the data set, as far as it can be applied.
struct Shutter {
  int nBits = 0;  // 1 rectangle, 2 circle, 4 polygon
  uint16_t arrXs[4] = {};
  uint16_t arrYs[4] = {};
  uint16_t nCentreRow = 0;
  uint16_t nCentreColumn = 0;
  uint16_t nRadius = 0;
};

// A shutter edge, centre or radius clamped into the range the shutter
// keeps (an edge left of the image is the image's left edge, not 65531).
uint16_t Edge(double d) {
  if (!(d > 0.0)) return 0;
  return d >= 65535.0 ? uint16_t(65535) : uint16_t(d);
}

// The shutter to apply; no bits when none applies (no shape, a polygon, a
// missing element, a sample size the mask does not know, or switched off).
Shutter ReadShutter(DCM_OBJECT* pDataSet, int nBitsAllocated) {
  Shutter shutter;
  if (!CGLConfig::Get().GetShutterEnabled()) return shutter;
  CString strShape = Trimmed(Text(pDataSet, Tag(0x0018, 0x1600)));
  strShape.MakeUpper();
  if (strShape.Find("RECTANGULAR") >= 0) shutter.nBits |= 1;
  if (strShape.Find("CIRCULAR") >= 0) shutter.nBits |= 2;
  if (strShape.Find("POLYGONAL") >= 0) shutter.nBits |= 4;
  if (!shutter.nBits || (shutter.nBits & 4) || (nBitsAllocated != 8 && nBitsAllocated != 16)) return Shutter();
  if (shutter.nBits & 1) {
    long nLeft, nRight, nUpper, nLower;
    if (!IntElement(pDataSet, Tag(0x0018, 0x1602), nLeft) || !IntElement(pDataSet, Tag(0x0018, 0x1604), nRight) ||
        !IntElement(pDataSet, Tag(0x0018, 0x1606), nUpper) || !IntElement(pDataSet, Tag(0x0018, 0x1608), nLower))
      return Shutter();
    const uint16_t xs[4] = {Edge(nLeft), Edge(nRight), Edge(nRight), Edge(nLeft)};
    const uint16_t ys[4] = {Edge(nUpper), Edge(nUpper), Edge(nLower), Edge(nLower)};
    std::memcpy(shutter.arrXs, xs, sizeof(xs));
    std::memcpy(shutter.arrYs, ys, sizeof(ys));
  }
  if (shutter.nBits & 2) {
    double centre[2];
    long nRadius;
    if (!ParseNumbers(Text(pDataSet, Tag(0x0018, 0x1610)), centre, 2) ||
        !IntElement(pDataSet, Tag(0x0018, 0x1612), nRadius))
      return Shutter();
    shutter.nCentreRow = Edge(centre[0]);
    shutter.nCentreColumn = Edge(centre[1]);
    shutter.nRadius = Edge(double(nRadius));
  }
  return shutter;
}

bool InsideShutter(const Shutter& shutter, int x, int y) {
  if ((shutter.nBits & 1) && !PointInPolygon(4, shutter.arrXs, shutter.arrYs, x, y)) return false;
  if (shutter.nBits & 2) {
    const int64_t dx = int64_t(x) - shutter.nCentreColumn;
    const int64_t dy = int64_t(y) - shutter.nCentreRow;
    const int64_t r = shutter.nRadius;
    if (dx * dx + dy * dy >= r * r) return false;
  }
  return true;
}

// Masks the block in place: every pixel outside the shutter becomes 0.
void MaskOutsideShutter(const Shutter& shutter, BYTE* pBlock, int nColumns, int nRows, int nBytesPerPixel) {
  if (!shutter.nBits) return;
  for (int y = 0; y < nRows; ++y) {
    const size_t nRow = size_t(y) * size_t(nColumns) * size_t(nBytesPerPixel);
    for (int x = 0; x < nColumns; ++x) {
      if (!InsideShutter(shutter, x, y))
        std::memset(pBlock + nRow + size_t(x) * size_t(nBytesPerPixel), 0, nBytesPerPixel);
    }
  }
}

// Colour to the display: blue-green-red in place for a deep screen, else
// one grey byte per pixel. Returns the bits per pixel of the result.
int ConvertColour(BYTE* pBlock, int nPixels, int nPlanar, int nScreenBits) {
  const size_t n = size_t(nPixels);
  if (nScreenBits > 8) {
    if (nPlanar == 1) {
      for (size_t i = 0; i < n; ++i) std::swap(pBlock[i], pBlock[2 * n + i]);
    } else {
      for (size_t i = 0; i < n; ++i) std::swap(pBlock[3 * i], pBlock[3 * i + 2]);
    }
    return 24;
  }
  for (size_t i = 0; i < n; ++i) {
    const unsigned r = nPlanar == 1 ? pBlock[i] : pBlock[3 * i];
    const unsigned g = nPlanar == 1 ? pBlock[n + i] : pBlock[3 * i + 1];
    const unsigned b = nPlanar == 1 ? pBlock[2 * n + i] : pBlock[3 * i + 2];
    pBlock[i] = BYTE((r + 2 * g + b) / 4);
  }
  return 8;
}

void LogFailure(const char* pszFormat, const char* pszFile, int nCode) {
  const char* pszText = misnote_get_code_as_string(nCode);
  CErHandler::PrintLineEx(__FILE__, __LINE__, "");
  CErHandler::PrintLine(pszFormat, pszFile, static_cast<unsigned>(nCode), pszText ? pszText : "");
}

void LogText(const char* pszFormat, const char* pszFile) {
  CErHandler::PrintLineEx(__FILE__, __LINE__, "");
  CErHandler::PrintLine(pszFormat, pszFile);
}

// Tagmill's handles and the frame's block, released in every path (the
// block unless a pixel buffer took it).
struct TagmillFile {
  DIOBJ_META* pMeta = nullptr;
  DCM_OBJECT* pDataSet = nullptr;
  DIF_IMAGE_INFO* pInfo = nullptr;
  void* pBlock = nullptr;
  size_t nBlockBytes = 0;  // allocated
  size_t nFrameBytes = 0;  // of a decoded frame, from the file's image information
  ~TagmillFile() {
    dif_free_image_data(&pBlock);
    dif_free_image_info(&pInfo);
    if (pMeta) diobj_close_meta_info(&pMeta);
    if (pDataSet) diobj_close_dcm_object(&pDataSet);
  }
};

CGLVector Vector(const double* p) { return CGLVector(p[0], p[1], p[2]); }

// The row direction's side for the flip: 'L', 'R' or 0.
char RowSide(const CString& strPatientRow, bool bHasOrientation, const double* pRow) {
  if (!strPatientRow.IsEmpty()) {
    CString str(strPatientRow);
    str.MakeUpper();
    if (str.Find('R') >= 0) return 'R';
    if (str.Find('L') >= 0) return 'L';
  }
  if (bHasOrientation && strPatientRow.IsEmpty()) {
    const double ax = std::fabs(pRow[0]), ay = std::fabs(pRow[1]), az = std::fabs(pRow[2]);
    if (ax > ay && ax > az) return pRow[0] >= 0 ? 'L' : 'R';
  }
  return 0;
}

}  // namespace

int PointInPolygon(int nVertices, const uint16_t* pXs, const uint16_t* pYs, int x, int y) {
  int bInside = 0;
  for (int i = 0, j = nVertices - 1; i < nVertices; j = i++) {
    const int xi = pXs[i], yi = pYs[i], xj = pXs[j], yj = pYs[j];
    if ((yi <= y && y < yj) || (yj <= y && y < yi)) {
      if (x < xi + (xj - xi) * (y - yi) / (yj - yi)) bInside = !bInside;
    }
  }
  return bInside;
}

void SetWindowRange(const DIF_IMAGE_INFO* pInfo, CGLBuffer* pBuffer, CGLImage* pImage, CGLHist* pHist) {
  const long c = static_cast<long>(pInfo->windowCenter);
  const long w = static_cast<long>(pInfo->windowWidth);
  const long nHalf = w / 2;
  const int nMode = pInfo->valueMode;
  double dLow, dHigh;
  if (pInfo->rescalePresent && pInfo->rescaleSlope != 0.0 && (nMode == 1 || nMode == 3)) {
    dLow = std::trunc((c - nHalf - pInfo->rescaleIntercept) / pInfo->rescaleSlope);
    dHigh = std::trunc((c + nHalf - pInfo->rescaleIntercept) / pInfo->rescaleSlope);
  } else if (pInfo->windowPresent && (nMode == 2 || nMode == 3)) {
    dLow = double(c - nHalf);
    dHigh = double(c + nHalf);
  } else {
    int nLow = 0, nHigh = 0;
    pHist->GetEstimatedRange(nLow, nHigh);
    dLow = nLow;
    dHigh = nHigh;
  }
  pBuffer->SetRange(dLow, dHigh);
  pImage->SetRange(dLow, dHigh);
}

CString DirectionLetter(double x, double y, double z) {
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  const double dMax = std::max(ax, std::max(ay, az));
  if (az == dMax && (ax == dMax || ay == dMax)) return CString();
  if (ay == dMax) return y >= 0 ? "P" : "A";
  if (ax == dMax) return x >= 0 ? "L" : "R";
  return z >= 0 ? "S" : "I";
}

namespace {

// The loader's memory budget of one file (see LdLoadLimits), read by every
// pool thread.
std::mutex g_limitsLock;
LdLoadLimits g_limits = LdLoadLimits::Defaults();

// The allocator of the pixel buffers' blocks; the block goes to the buffer,
// which frees it with std::free.
std::atomic<void* (*)(size_t)> g_pfnAllocateBlock{&std::malloc};

// One file's work, done ahead of its commit: the finished images in frame
// order, the failure that ended the work and the statistics.
class CLdFileWork : public CLdPreparedFile {
 public:
  ~CLdFileWork() override {
    for (CGLImage* pImage : m_arrImages) pImage->Release();
  }
  void Fail(const char* pszFormat, int nCode, bool bCode) {
    m_pszFailure = pszFormat;
    m_nFailureCode = nCode;
    m_bFailureCode = bCode;
  }
  // Logs the failure, if any, with the file's name.
  void LogFailure(const char* pszFile) const {
    if (!m_pszFailure) return;
    if (m_bFailureCode) ::LogFailure(m_pszFailure, pszFile, m_nFailureCode);
    else LogText(m_pszFailure, pszFile);
  }

  std::vector<CGLImage*> m_arrImages;  // each referenced
  const char* m_pszFailure = nullptr;
  int m_nFailureCode = 0;
  bool m_bFailureCode = false;
  DIF_CMP_HISTORY m_history{};
  bool m_bHistory = false;
  LONGLONG m_nStart = 0, m_nBeforeOpen = 0, m_nAfterOpen = 0, m_nEnd = 0;
  // The memory of the images until they are committed.
  CLdFilePool::Reservation m_reservation;
};

// What a step of the file work tells the next: go on, or the work ended
// (its failure recorded in the work).
enum class EStep { Next, End };

// The opened file and what every frame shares.
struct FileContext {
  FileContext(const CString& strFileName, int nRequestFlags, CLdFileWork& fileWork)
      : strFile(strFileName), nFlags(nRequestFlags), work(fileWork) {}
  FileContext(const FileContext&) = delete;
  FileContext& operator=(const FileContext&) = delete;

  const CString& strFile;
  int nFlags;
  CLdFileWork& work;
  TagmillFile tm;
  int nCompression = DIF_CMP_NONE;
  int bCine = 0;
  DIOBJ_CS szModality = {};
  CString strKind;
  CFxConfig* pFxConfig = CFxConfig::Get();
  CGLConfig& config = CGLConfig::Get();
};

// One frame's engine and data-model objects and what the later steps of
// the frame share.
struct FrameObjects {
  CGLBuffer* pBuffer = nullptr;
  CGLHist* pHist = nullptr;
  CGLImage* pImage = nullptr;
  CFxSeriesInfo* pSeriesInfo = nullptr;
  CFxImageInfo* pInfo = nullptr;
  int nBits = 0;           // bits of a unit of the pixel buffer
  int nBytesPerPixel = 0;  // bytes of a pixel of the decoded block
  double a = 0.0, b = 0.0;  // pixel spacings after resampling
  double position[3] = {0, 0, 0};
  double cosines[6] = {0, 0, 0, 0, 0, 0};
  bool bOrientation = false;
  CString strPatientRow;
  double dSlope = 0.0, dIntercept = 0.0;

  FrameObjects() = default;
  FrameObjects(const FrameObjects&) = delete;
  FrameObjects& operator=(const FrameObjects&) = delete;
  // Each object held here is released: those the image holds live on with
  // it, the rest go.
  ~FrameObjects() {
    for (CGLData* pData : std::initializer_list<CGLData*>{pBuffer, pHist, pImage, pSeriesInfo, pInfo})
      if (pData) pData->Release();
  }
};

// Opens the file and reads what every frame shares: image information,
// compression type and modality.
EStep OpenFile(FileContext& file) {
  CLdFileWork& work = file.work;
  TagmillFile& tm = file.tm;
  work.m_nBeforeOpen = Now();
  const std::string strPath = qor::kernel::ResolvePath(static_cast<const char*>(file.strFile));
  int nResult = diobj_open_from_file(strPath.c_str(), &tm.pMeta, &tm.pDataSet);
  work.m_nAfterOpen = Now();
  if (nResult != TM_OK && nResult != TM_OPENED_WITHOUT_META) {
    work.Fail("Could not open file: %s\n", 0, false);
    return EStep::End;
  }
  diobj_is_cine(tm.pDataSet, &file.bCine);
  nResult = dif_get_image_info(tm.pDataSet, &tm.pInfo);
  if (nResult != TM_OK) {
    work.Fail("Could not dif_get_image_info() for file: %s. DICOM ERROR(0x%X): %s\n", nResult, true);
    return EStep::End;
  }
  if (tm.pMeta) {
    DIOBJ_UI szUID = {};
    nResult = diobj_meta_info_mand1_get_transfer_syntax_UID(tm.pMeta, szUID);
    if (nResult != TM_OK) {
      work.Fail("Could not diobj_meta_info_mand1_get_transfer_syntax_UID() for file: %s. DICOM ERROR(0x%X): %s\n",
                nResult, true);
      return EStep::End;
    }
    nResult = dif_cmp_get_type(szUID, &file.nCompression);
    if (nResult != TM_OK) {
      work.Fail("Could not get compression type for file: %s. DICOM ERROR(0x%X): %s\n", nResult, true);
      return EStep::End;
    }
  }
  const DIF_IMAGE_INFO& info = *tm.pInfo;
  tm.nFrameBytes =
      size_t(info.rows) * size_t(info.columns) * size_t(info.samplesPerPixel) * size_t(info.bitsAllocated / 8);
  diobj_gen_series_mand1_get_modality(tm.pDataSet, file.szModality);
  file.strKind = Trimmed(file.szModality);
  file.strKind.MakeUpper();
  return EStep::Next;
}

// The bytes a unit of the engine's pixel buffer takes for the file's image.
size_t EngineBytesPerPixel(const DIF_IMAGE_INFO& info) {
  if (info.samplesPerPixel == 3) return 3;
  return info.bitsAllocated == 8 ? 1 : 2;
}

// The square-pixel shape of a frame: the finer spacing wins and the other
// side grows, within the resampling limits. No spacing: a and b are 0.
struct SquarePixels {
  double a = 0.0, b = 0.0;
  bool bResample = false;
  int nRows = 0, nColumns = 0;  // after resampling
};

SquarePixels SquarePixelsOf(DCM_OBJECT* pDataSet, const DIF_IMAGE_INFO& info) {
  SquarePixels square;
  square.nRows = info.rows;
  square.nColumns = info.columns;
  DIOBJ_DS arrSpacing[2] = {};
  if (diobj_image_plane_mand1_get_pixel_spacing(pDataSet, arrSpacing) != TM_OK) return square;
  const double a = Spacing(arrSpacing[0]), b = Spacing(arrSpacing[1]);
  if (a == 0.0 || b == 0.0) return square;
  square.a = a;
  square.b = b;
  const double dRatio = a > b ? a / b : b / a;
  if (a == b || !(dRatio <= kMaxResampleRatio)) return square;
  const double dRows = a > b ? dRatio * info.rows + 0.5 : info.rows;
  const double dColumns = a > b ? info.columns : dRatio * info.columns + 0.5;
  if (dRows > kMaxResampledSide || dColumns > kMaxResampledSide) return square;
  square.bResample = true;
  square.nRows = int(dRows);
  square.nColumns = int(dColumns);
  return square;
}

// Refuses a file whose images would take more memory than the loader gives
// one file, or whose encapsulated pixels would grow past the ratio to its
// stored size; else reserves the images' memory in the file pool.
EStep CheckBudget(FileContext& file) {
  const LdLoadLimits limits = LdLoadLimits::Get();
  const DIF_IMAGE_INFO& info = *file.tm.pInfo;
  const size_t nFrames = file.bCine ? 1 : size_t(std::max(0, info.numberOfFrames));
  const size_t nPixels = size_t(info.rows) * size_t(info.columns);
  // The buffers hold the frames resampled to square pixels.
  const SquarePixels square = SquarePixelsOf(file.tm.pDataSet, info);
  const size_t nBufferPixels = size_t(square.nRows) * size_t(square.nColumns);
  const size_t nImages = nFrames * (nBufferPixels * EngineBytesPerPixel(info) + LdLoadLimits::kImageObjectBytes);
  if (nImages > limits.nFileBytes) {
    file.work.Fail("Images of file: %s would take more memory than the loader gives one file; refused.", 0, false);
    return EStep::End;
  }
  if (file.nCompression != DIF_CMP_NONE && file.nCompression != DIF_CMP_DEFLATE) {
    const size_t nDecoded = nFrames * nPixels * size_t(info.samplesPerPixel) * size_t(std::max(1, info.bitsAllocated / 8));
    struct stat st {};
    const std::string strPath = qor::kernel::ResolvePath(static_cast<const char*>(file.strFile));
    const size_t nStored = ::stat(strPath.c_str(), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 1;
    if (nDecoded > limits.nRatioFloorBytes && nDecoded / std::max<size_t>(1, limits.nMaxExpansion) > nStored) {
      file.work.Fail("Compressed pixels of file: %s expand beyond the loader's ratio to their stored size; refused.",
                     0, false);
      return EStep::End;
    }
  }
  file.work.m_reservation = CLdFilePool::Reserve(nImages);
  return EStep::Next;
}

// A 32-bit grey block whose bits stored fit 16 bits becomes 16-bit units in
// place (the stored bits moved to the bottom of each unit).
void NarrowTo16Bits(DIF_IMAGE_INFO& info, void* pBlock) {
  const size_t n = size_t(info.rows) * size_t(info.columns);
  const int nShift = info.highBit + 1 - info.bitsStored;
  const auto* pWide = static_cast<const uint32_t*>(pBlock);
  auto* pNarrow = static_cast<uint16_t*>(pBlock);
  for (size_t i = 0; i < n; ++i) pNarrow[i] = uint16_t(pWide[i] >> nShift);
  info.bitsAllocated = 16;
  info.highBit = info.bitsStored - 1;
}

// Maps the whole pages of a fresh block in one call rather than a fault per
// page as the decoder first writes them (no effect on a kernel without it).
void MapPagesAhead(void* pBlock, size_t nBytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t nPage = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t nBegin = (reinterpret_cast<uintptr_t>(pBlock) + nPage - 1) & ~(nPage - 1);
  const uintptr_t nEnd = (reinterpret_cast<uintptr_t>(pBlock) + nBytes) & ~(nPage - 1);
  if (nEnd > nBegin) ::madvise(reinterpret_cast<void*>(nBegin), nEnd - nBegin, MADV_POPULATE_WRITE);
#else
  (void)pBlock;
  (void)nBytes;
#endif
}

// Decodes one frame into the block that becomes its pixel buffer's and
// makes it fit the engine's units: processed for display, the sample size
// checked, colour converted for the screen.
EStep DecodeFrame(FileContext& file, int nFrame, FrameObjects& frame) {
  TagmillFile& tm = file.tm;
  dif_free_image_data(&tm.pBlock);
  tm.nBlockBytes = std::max<size_t>(tm.nFrameBytes, 1);
  tm.pBlock = g_pfnAllocateBlock.load()(tm.nBlockBytes);
  if (!tm.pBlock) {
    file.work.Fail("No memory for the image buffer of file: %s.", 0, false);
    return EStep::End;
  }
  MapPagesAhead(tm.pBlock, tm.nBlockBytes);
  const int nResult =
      dif_get_image_data_into(tm.pDataSet, tm.pInfo, file.nCompression, nFrame, tm.pBlock, tm.nBlockBytes);
  if (nResult != TM_OK) {
    file.work.Fail("Could not dif_get_image_data_at() for file: %s. DICOM ERROR(0x%X): %s\n", nResult, true);
    return EStep::End;
  }
  DIF_IMAGE_INFO& info = *tm.pInfo;
  if (info.photometric != DIF_PHOTO_RGB && !file.pFxConfig->GetLiteralMonochromeMode()) {
    if (file.pFxConfig->GetEnableDicomOverlays())
      qor_difutil_process_image_add_ovly(tm.pDataSet, tm.pInfo, tm.pBlock, 0, 1, 0, 1, 0);
    else qor_difutil_process_image_data(tm.pInfo, tm.pBlock, 0);
  }
  // Engine units hold one to three bytes: a 32-bit grey block goes into
  // 16-bit units when its bits stored fit them, and is refused otherwise.
  if (tm.pBlock && info.samplesPerPixel == 1 && info.bitsAllocated == 32 && info.bitsStored <= 16)
    NarrowTo16Bits(info, tm.pBlock);
  int nBits = info.bitsStored;
  if (info.bitsAllocated == 16 && nBits <= 8) nBits = 9;
  const int nBytes = (nBits + 7) / 8;
  const size_t nBlockBytes =
      size_t(info.rows) * size_t(info.columns) * size_t(info.samplesPerPixel) * size_t(info.bitsAllocated / 8);
  const size_t nPixels = size_t(info.rows) * size_t(info.columns);
  if (!tm.pBlock || nPixels == 0 || nBytes < 1 || nBytes > 2 || size_t(nBytes) * nPixels > nBlockBytes ||
      (info.samplesPerPixel == 3 && (info.bitsAllocated != 8 || 3 * nPixels > nBlockBytes)) ||
      (info.samplesPerPixel != 1 && info.samplesPerPixel != 3)) {
    file.work.Fail("Invalid image buffer returned by DICOM function for file: %s.", 0, false);
    return EStep::End;
  }
  frame.nBytesPerPixel = nBytes;
  if (info.samplesPerPixel == 3) {
    // The screen is asked for colour images only: reading its depth
    // composes it.
    nBits = ConvertColour(static_cast<BYTE*>(tm.pBlock), int(nPixels), info.planarConfiguration, ScreenBitsPerPixel());
    frame.nBytesPerPixel = nBits / 8;
  }
  frame.nBits = nBits;
  return EStep::Next;
}

// Creates the frame's engine and data-model objects and the values the
// modality gives them.
void CreateObjects(FileContext& file, FrameObjects& frame) {
  frame.pBuffer = new CGLBuffer();
  frame.pHist = new CGLHist();
  frame.pImage = new CGLImage();
  frame.pSeriesInfo = new CFxSeriesInfo();
  frame.pInfo = NewImageInfo(file.strKind);
  // Held here until the image and the series record hold them.
  for (CGLData* pData :
       std::initializer_list<CGLData*>{frame.pBuffer, frame.pHist, frame.pImage, frame.pSeriesInfo, frame.pInfo})
    pData->Attach();
  CFxImageInfo* pInfo = frame.pInfo;
  DCM_OBJECT* pDataSet = file.tm.pDataSet;
  if (file.strKind == "CT") SetCTOverlayValues(pDataSet, pInfo);
  else if (file.strKind == "MR") SetMROverlayValues(pDataSet, pInfo);
  if (file.pFxConfig->GetSeriesAutoSplitMode(file.strKind)) pInfo->SetIsUniq(1);
  if (const char* pszAccession = Text(pDataSet, Tag(0x0008, 0x0050))) {
    CString str;
    str.Format("Ac: %s", pszAccession);
    pInfo->SetAccession(str);
  }
}

// Square pixels (the finer spacing wins and the other side grows), then the
// pixel buffer filled from the decoded block under the shutter.
EStep MakePixels(FileContext& file, FrameObjects& frame) {
  TagmillFile& tm = file.tm;
  const DIF_IMAGE_INFO& info = *tm.pInfo;
  CFxImageInfo* pInfo = frame.pInfo;
  const SquarePixels square = SquarePixelsOf(tm.pDataSet, info);
  frame.a = square.a;
  frame.b = square.b;
  if (square.a == 0.0) {
    pInfo->SetIsRealSizeEnabled(0);
  } else {
    bool bSquare = square.a == square.b;
    if (square.bResample && difutil_scale_image_to(square.nRows, square.nColumns, tm.pInfo, &tm.pBlock) == TM_OK) {
      frame.a = frame.b = std::min(square.a, square.b);
      bSquare = true;
      const DIF_IMAGE_INFO& scaled = *tm.pInfo;
      tm.nBlockBytes = size_t(scaled.rows) * size_t(scaled.columns) * size_t(scaled.samplesPerPixel) *
                       size_t(scaled.bitsAllocated / 8);
    }
    pInfo->SetIsRealSizeEnabled(bSquare && file.config.GetIsRealSizeEnabled() ? 1 : 0);
  }
  pInfo->SetSeriesInfo(frame.pSeriesInfo);
  const CString& strFile = file.strFile;
  const int nSlash = std::max(strFile.ReverseFind('\\'), strFile.ReverseFind('/'));
  pInfo->SetFileName(nSlash >= 0 ? strFile.Mid(nSlash + 1) : strFile);

  const int nRows = info.rows, nColumns = info.columns;
  frame.pBuffer->SetSize(nColumns, nRows, frame.nBits);
  // Units are two's complement exactly when the samples are: resampling
  // weighs them as such.
  frame.pBuffer->SetSigned(info.pixelRepresentation == 1 && info.samplesPerPixel == 1 ? 1 : 0);
  const size_t nSize = size_t(frame.pBuffer->GetSize());
  // The decoded block becomes the buffer's: its units lie as the buffer's
  // do, at the start of the block (a grey picture of colour samples or
  // narrowed 32-bit units take less than the block; the rest is given back).
  const Shutter shutter = ReadShutter(tm.pDataSet, info.bitsAllocated);
  MaskOutsideShutter(shutter, static_cast<BYTE*>(tm.pBlock), nColumns, nRows, frame.nBytesPerPixel);
  if (nSize > 0 && nSize < tm.nBlockBytes) {
    if (void* pSmaller = std::realloc(tm.pBlock, nSize)) tm.pBlock = pSmaller;
  }
  frame.pBuffer->SetData(tm.pBlock, UINT(nSize), 1, TRUE);
  tm.pBlock = nullptr;
  return EStep::Next;
}

// The buffer's place in space: spacings, position, location and the
// orientation's cosines.
void SetGeometry(FileContext& file, FrameObjects& frame) {
  DCM_OBJECT* pDataSet = file.tm.pDataSet;
  CGLBuffer* pBuffer = frame.pBuffer;
  DIOBJ_DS szThickness = {};
  const double dThickness =
      diobj_image_plane_mand2_get_slice_thickness(pDataSet, szThickness) == TM_OK ? std::atof(szThickness) : 0.0;
  pBuffer->SetSpace(CGLVector(pBuffer->GetWidth() * frame.b, pBuffer->GetHeight() * frame.a, dThickness));
  DIOBJ_DS arrPosition[3] = {};
  if (diobj_image_plane_mand1_get_image_position(pDataSet, arrPosition) == TM_OK) {
    for (int i = 0; i < 3; ++i) frame.position[i] = std::atof(arrPosition[i]);
  }
  pBuffer->SetOrigin(Vector(frame.position));
  DIOBJ_DS szLocation = {};
  if (diobj_image_plane_opt3_get_slice_location(pDataSet, szLocation) == TM_OK)
    pBuffer->SetLocation(std::atof(szLocation));
  DIOBJ_DS arrCosines[6] = {};
  frame.bOrientation = diobj_image_plane_mand1_get_image_orientation(pDataSet, arrCosines) == TM_OK;
  if (!frame.bOrientation) return;
  for (int i = 0; i < 6; ++i) frame.cosines[i] = std::atof(arrCosines[i]);
  const CGLVector p = Vector(frame.position);
  const CGLVector row = Vector(frame.cosines), col = Vector(frame.cosines + 3);
  CGLVector normal, unit;
  normal.Normal(p, CGLVector(p.x + row.x, p.y + row.y, p.z + row.z), CGLVector(p.x + col.x, p.y + col.y, p.z + col.z));
  unit.Direction(normal);
  pBuffer->SetCosX(row);
  pBuffer->SetCosY(col);
  pBuffer->SetCosZ(unit);
}

// The image and series records: scout, series, directions, compression,
// image number, date and rescale.
void FillRecords(FileContext& file, FrameObjects& frame) {
  DCM_OBJECT* pDataSet = file.tm.pDataSet;
  CFxImageInfo* pInfo = frame.pInfo;
  CFxSeriesInfo* pSeriesInfo = frame.pSeriesInfo;
  if (const char* pszType = Text(pDataSet, Tag(0x0008, 0x0008))) {
    CString strType = Trimmed(pszType);
    strType.MakeUpper();
    if (strType.Find("LOCALIZER") >= 0 && file.pFxConfig->GetSeriesAutoScoutMode(file.strKind)) pInfo->SetIsScout(1);
  }
  pSeriesInfo->SetSubsequenceNo(pInfo->GetValue(FX_SLOT_SUBSEQUENCE));
  DIOBJ_UI szSeriesUID = {};
  if (diobj_sc_iod_gen_series_mand1_get_series_instance_UID(pDataSet, szSeriesUID) == TM_OK)
    pSeriesInfo->SetSeriesUID(szSeriesUID);
  int nSeriesNumber = 0;
  if (diobj_sc_iod_gen_series_mand2_get_series_number(pDataSet, &nSeriesNumber) != TM_OK || nSeriesNumber < 1)
    nSeriesNumber = 1;
  pSeriesInfo->SetSeriesNumber(nSeriesNumber);
  pSeriesInfo->SetDcmFileSeriesNumber(nSeriesNumber);
  DIOBJ_CS szOrgan = {};
  if (diobj_gen_series_opt3_get_body_part_examined(pDataSet, szOrgan) == TM_OK) pSeriesInfo->SetOrgan(szOrgan);

  SetGeometry(file, frame);
  pSeriesInfo->SetReferenceUID(Text(pDataSet, Tag(0x0020, 0x0052)));
  pSeriesInfo->SetSeriesUID(Text(pDataSet, Tag(0x0020, 0x000E)));
  const char* pszDescription = Text(pDataSet, Tag(0x0008, 0x103E));
  pSeriesInfo->SetDescription(Trimmed(pszDescription));
  pSeriesInfo->SetDcmFileSeriesDescription(pszDescription);

  DIOBJ_CS arrDirections[2] = {};
  if (diobj_gen_image_mand2C_get_patient_orientation(pDataSet, arrDirections) == TM_OK) {
    pInfo->SetRowDir(arrDirections[0]);
    pInfo->SetColDir(arrDirections[1]);
    frame.strPatientRow = arrDirections[0];
  } else if (frame.bOrientation) {
    const double* c = frame.cosines;
    pInfo->SetRowDir(DirectionLetter(c[0], c[1], c[2]));
    pInfo->SetColDir(DirectionLetter(c[3], c[4], c[5]));
  }
  CLdFileWork& work = file.work;
  if (dif_cmp_get_compression_history(file.tm.pMeta, pDataSet, &work.m_history) == TM_OK) {
    work.m_bHistory = true;
    pInfo->SetLossyCompressed(work.m_history.lossy);
    pInfo->SetCompressionFactor(work.m_history.factor);
  }
  int nImageNumber = 0;
  if (diobj_gen_image_mand2_get_image_number(pDataSet, &nImageNumber) == TM_OK) {
    pInfo->SetImageNumber(nImageNumber);
    pInfo->SetSortNumber(nImageNumber);
    frame.pImage->SetNumber(double(nImageNumber));
    pSeriesInfo->m_dHighestImageNumber = std::max(pSeriesInfo->m_dHighestImageNumber, double(nImageNumber));
  }
  DIOBJ_DA szDate = {};
  DIOBJ_TM szTime = {};
  CString strDate = diobj_gen_image_mand2C_get_image_date(pDataSet, szDate) == TM_OK ? szDate : "00000000";
  CString strTime = diobj_gen_image_mand2C_get_image_time(pDataSet, szTime) == TM_OK ? szTime : "000000";
  auto Part = [](const CString& str, int nFirst, int nCount) { return std::atoi(str.Mid(nFirst, nCount)); };
  COleDateTime date;
  if (date.SetDateTime(Part(strDate, 0, 4), Part(strDate, 4, 2), Part(strDate, 6, 2), Part(strTime, 0, 2),
                       Part(strTime, 2, 2), Part(strTime, 4, 2)) == 0)
    pInfo->SetImageDate(date);
  const char* pszSlope = Text(pDataSet, Tag(0x0028, 0x1053));
  const char* pszIntercept = Text(pDataSet, Tag(0x0028, 0x1052));
  frame.dSlope = pszSlope ? std::atof(pszSlope) : 0.0;
  frame.dIntercept = pszIntercept ? std::atof(pszIntercept) : 0.0;
}

// Ties the frame's objects into the image: texts, histogram, geometry,
// rescale, window range, flags and flip; the work keeps the image.
void FinishImage(FileContext& file, FrameObjects& frame) {
  const char* pszFile = static_cast<const char*>(file.strFile);
  CGLBuffer* pBuffer = frame.pBuffer;
  CGLHist* pHist = frame.pHist;
  CGLImage* pImage = frame.pImage;
  CFxImageInfo* pInfo = frame.pInfo;
  CString strText;
  strText.Format("Image buffer %s", pszFile);
  pBuffer->SetText(strText);
  strText.Format("Histogram %s", pszFile);
  pHist->SetText(strText);
  strText.Format("Image %s", pszFile);
  pImage->SetText(strText);
  pHist->Create(pBuffer, CRect(), 0, 256);
  pImage->SetRect(pBuffer->GetRect(), CSize(0, 0));
  pImage->SetSpace(pBuffer->GetSpace());
  pImage->SetCosX(pBuffer->GetCosX());
  pImage->SetCosY(pBuffer->GetCosY());
  pImage->SetCosZ(pBuffer->GetCosZ());
  pImage->SetLocation(pBuffer->GetLocation());
  pImage->SetOrigin(pBuffer->GetOrigin());
  pImage->AddBuffer(pBuffer);
  pImage->AddBuffer(pHist);
  pImage->AddBuffer(pInfo);
  pImage->SetSlope(frame.dSlope);
  pImage->SetIntercept(frame.dIntercept);
  pBuffer->SetSlope(frame.dSlope);
  pBuffer->SetIntercept(frame.dIntercept);
  pImage->SetColorMode(0);
  pInfo->GetModality().SetType(file.szModality);
  frame.pSeriesInfo->SetModality(file.szModality);
  pInfo->SetSortOrigin(Vector(frame.position));
  SetWindowRange(file.tm.pInfo, pBuffer, pImage, pHist);
  pImage->SetFlagged(file.nFlags & 0x20000);
  const char cSide = RowSide(frame.strPatientRow, frame.bOrientation, frame.cosines);
  const int nFlip = file.config.GetEnableImageFlip(file.strKind);
  if ((cSide == 'L' && nFlip == 1) || (cSide == 'R' && nFlip == 2)) pInfo->SetNeedRotation(nFlip);
  pInfo->SetCine(file.bCine);
  // The work keeps the image (its own reference); the image and the series
  // record hold the rest.
  pImage->Attach();
  file.work.m_arrImages.push_back(pImage);
}

// One frame into one image.
EStep LoadFrame(FileContext& file, int nFrame) {
  FrameObjects frame;
  if (DecodeFrame(file, nFrame, frame) == EStep::End) return EStep::End;
  CreateObjects(file, frame);
  if (MakePixels(file, frame) == EStep::End) return EStep::End;
  FillRecords(file, frame);
  FinishImage(file, frame);
  return EStep::Next;
}

// The file work: open, check the budget, and one image per frame (one for a
// cine object).
std::unique_ptr<CLdPreparedFile> PrepareFile(const CString& strFile, int nFlags) {
  auto pWork = std::make_unique<CLdFileWork>();
  pWork->m_nStart = Now();
  {
    // Tagmill's handles are released on every path.
    FileContext file{strFile, nFlags, *pWork};
    if (OpenFile(file) == EStep::Next && CheckBudget(file) == EStep::Next) {
      const int nFrames = file.tm.pInfo->numberOfFrames;
      for (int nFrame = 1; nFrame <= nFrames; ++nFrame) {
        if (LoadFrame(file, nFrame) == EStep::End || file.bCine) break;
      }
    }
  }
  pWork->m_nEnd = Now();
  return pWork;
}

}  // namespace

LdLoadLimits LdLoadLimits::Defaults() {
  const long nPages = ::sysconf(_SC_PHYS_PAGES), nPageSize = ::sysconf(_SC_PAGESIZE);
  const size_t nPhysical = nPages > 0 && nPageSize > 0 ? size_t(nPages) * size_t(nPageSize) : size_t(4) << 30;
  LdLoadLimits limits;
  limits.nFileBytes = nPhysical / 8;
  limits.nMaxExpansion = 100;
  limits.nRatioFloorBytes = size_t(64) << 20;
  return limits;
}

LdLoadLimits LdLoadLimits::Get() {
  std::lock_guard guard(g_limitsLock);
  return g_limits;
}

void LdLoadLimits::Set(const LdLoadLimits& limits) {
  std::lock_guard guard(g_limitsLock);
  g_limits = limits;
}

void CLdDICOMFile::SetBlockAllocator(void* (*pfnAllocate)(size_t)) {
  g_pfnAllocateBlock = pfnAllocate ? pfnAllocate : &std::malloc;
}

CLdDICOMFile::CLdDICOMFile(const char* pszFile, CGLDataArray* pTarget, int nID, int nFlags)
    : CGLLoadData(pszFile, pTarget, nID, nFlags) {}

CLdDICOMFile::~CLdDICOMFile() { CLdFilePool::Drop(m_pJob); }

void CLdDICOMFile::PrepareOn(CLdFilePool& pool) {
  const CString strFile = GetFileName();
  const int nFlags = GetNotifyMode();
  m_pJob = pool.Submit([strFile, nFlags] { return PrepareFile(strFile, nFlags); });
  // Skipped before it was handed over.
  if (GetSkipFlag()) CLdFilePool::Drop(m_pJob);
}

int CLdDICOMFile::SetSkipFlag(int nSkip) {
  const int nResult = CGLLoadData::SetSkipFlag(nSkip);
  if (nSkip) CLdFilePool::Drop(m_pJob);
  return nResult;
}

int CLdDICOMFile::Load(CGLLoader*) {
  if (GetSkipFlag()) return 1;
  auto* pStudy = dynamic_cast<CGLImageArray*>(GetDataPtr());
  if (!pStudy) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("\r\nERRROR: CLdDICOMFile::Load(...) called with invalid CFxStudy* \r\n");
    return 0;
  }
  const CString strFile = GetFileName();
  auto* pFxStudy = dynamic_cast<CFxStudy*>(pStudy);
  CFxStudyInfo* pStudyInfo = pFxStudy ? pFxStudy->GetInfo() : nullptr;
  if (pFxStudy) {
    CFxPatient* pPatient = pFxStudy->GetPatient();
    const CString strName = pPatient ? pPatient->GetName() : CString("?");
    CString strStatus;
    strStatus.Format("Loading image %d of %d StudyID=%d of \"%s\" ", int(pFxStudy->GetLoadedImagesCount()) + 1,
                     pFxStudy->GetNumberOfStudyImages(), pStudyInfo ? pStudyInfo->GetFormalID() : 0,
                     static_cast<const char*>(strName));
    CGLGlobal::SetStatusBarText(1, strStatus);
  }

  // The file work, done ahead on the pool or here.
  bool bGaveUp = false;
  std::unique_ptr<CLdPreparedFile> pPrepared = CLdFilePool::Take(m_pJob, &bGaveUp);
  const LONGLONG nCommitTaken = Now();
  if (bGaveUp) {
    // A file whose work cannot finish: it fails without holding the loader.
    auto pGivenUp = std::make_unique<CLdFileWork>();
    pGivenUp->Fail("Gave up waiting for the decoding of file: %s.", 0, false);
    pPrepared = std::move(pGivenUp);
  }
  if (!pPrepared) pPrepared = PrepareFile(strFile, GetNotifyMode());
  const auto& work = static_cast<const CLdFileWork&>(*pPrepared);
  int nAdded = 0;
  for (CGLImage* pImage : work.m_arrImages) {
    pStudy->AddImage(pImage);
    ++nAdded;
  }
  work.LogFailure(strFile);
  if (pFxStudy) pFxStudy->SetLoadedImagesCount(pFxStudy->GetLoadedImagesCount() + 1);

  // The file's own time: its work (wherever it ran) and its commit, without
  // the wait for the work.
  const LONGLONG nEnd = Now();
  const double dTotal = Milliseconds(work.m_nEnd - work.m_nStart) + Milliseconds(nEnd - nCommitTaken);
  const double dBefore = Milliseconds(work.m_nBeforeOpen - work.m_nStart);
  const double dOpen = Milliseconds(work.m_nAfterOpen - work.m_nStart) + 0.000001;
  const DIF_CMP_HISTORY& history = work.m_history;
  const CString strModality = pStudyInfo ? pStudyInfo->GetModality() : CString();
  CString strLine;
  strLine.Format(
      "DICOMFileLoad(%s 1:%-2d %12s -> 1:%-2d(Q%-3d%%) %-20s)=%5.0fms(%5.0f+%5.0f+%5.0f). %5.0f KBytes at %5.0f "
      "KBbytes/s Remote file: \"%s\"",
      static_cast<const char*>(strModality), 1, "UNC", work.m_bHistory ? history.factor : 0,
      work.m_bHistory ? history.quality : 0, work.m_bHistory ? history.method : "", dTotal, dBefore, dOpen,
      dTotal - dBefore - dOpen, 0.0, 0.0, static_cast<const char*>(strFile));
  CErHandlerPerf::PrintText("%s", static_cast<const char*>(strLine));
  ::OutputDebugString(strLine + "\n");
  return nAdded;
}
