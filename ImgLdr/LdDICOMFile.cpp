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

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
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
    const uint16_t xs[4] = {uint16_t(nLeft), uint16_t(nRight), uint16_t(nRight), uint16_t(nLeft)};
    const uint16_t ys[4] = {uint16_t(nUpper), uint16_t(nUpper), uint16_t(nLower), uint16_t(nLower)};
    std::memcpy(shutter.arrXs, xs, sizeof(xs));
    std::memcpy(shutter.arrYs, ys, sizeof(ys));
  }
  if (shutter.nBits & 2) {
    double centre[2];
    long nRadius;
    if (!ParseNumbers(Text(pDataSet, Tag(0x0018, 0x1610)), centre, 2) ||
        !IntElement(pDataSet, Tag(0x0018, 0x1612), nRadius))
      return Shutter();
    shutter.nCentreRow = uint16_t(long(centre[0]));
    shutter.nCentreColumn = uint16_t(long(centre[1]));
    shutter.nRadius = uint16_t(nRadius);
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

// Copies the decoded block into the buffer's block, a pixel at a time under
// the shutter (every pixel outside it becomes 0).
void CopyUnderShutter(const Shutter& shutter, const BYTE* pSource, BYTE* pTarget, int nColumns, int nRows,
                      int nBytesPerPixel) {
  const size_t nSize = size_t(nColumns) * size_t(nRows) * size_t(nBytesPerPixel);
  if (!shutter.nBits) {
    std::memcpy(pTarget, pSource, nSize);
    return;
  }
  for (int y = 0; y < nRows; ++y) {
    const size_t nRow = size_t(y) * size_t(nColumns) * size_t(nBytesPerPixel);
    for (int x = 0; x < nColumns; ++x) {
      const size_t nAt = nRow + size_t(x) * size_t(nBytesPerPixel);
      if (InsideShutter(shutter, x, y)) std::memcpy(pTarget + nAt, pSource + nAt, nBytesPerPixel);
      else std::memset(pTarget + nAt, 0, nBytesPerPixel);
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

// Tagmill's handles and blocks, released in every path.
struct TagmillFile {
  DIOBJ_META* pMeta = nullptr;
  DCM_OBJECT* pDataSet = nullptr;
  DIF_IMAGE_INFO* pInfo = nullptr;
  void* pBlock = nullptr;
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
};

// The file work: open, decode and build the engine objects of every frame.
std::unique_ptr<CLdPreparedFile> PrepareFile(const CString& strFile, int nFlags) {
  auto pWork = std::make_unique<CLdFileWork>();
  CLdFileWork& work = *pWork;
  work.m_nStart = Now();
  DIF_CMP_HISTORY& history = work.m_history;
  bool& bHistory = work.m_bHistory;
  // Every early end releases Tagmill's handles.
  {
    TagmillFile tm;
    work.m_nBeforeOpen = Now();
    const std::string strPath = qor::kernel::ResolvePath(static_cast<const char*>(strFile));
    int nResult = diobj_open_from_file(strPath.c_str(), &tm.pMeta, &tm.pDataSet);
    work.m_nAfterOpen = Now();
    if (nResult != TM_OK && nResult != TM_OPENED_WITHOUT_META) {
      work.Fail("Could not open file: %s\n", 0, false);
      goto end;
    }
    {
      int bCine = 0;
      diobj_is_cine(tm.pDataSet, &bCine);
      nResult = dif_get_image_info(tm.pDataSet, &tm.pInfo);
      if (nResult != TM_OK) {
        work.Fail("Could not dif_get_image_info() for file: %s. DICOM ERROR(0x%X): %s\n", nResult, true);
        goto end;
      }
      int nCompression = DIF_CMP_NONE;
      if (tm.pMeta) {
        DIOBJ_UI szUID = {};
        nResult = diobj_meta_info_mand1_get_transfer_syntax_UID(tm.pMeta, szUID);
        if (nResult != TM_OK) {
          work.Fail("Could not diobj_meta_info_mand1_get_transfer_syntax_UID() for file: %s. DICOM ERROR(0x%X): %s\n",
                    nResult, true);
          goto end;
        }
        nResult = dif_cmp_get_type(szUID, &nCompression);
        if (nResult != TM_OK) {
          work.Fail("Could not get compression type for file: %s. DICOM ERROR(0x%X): %s\n", nResult, true);
          goto end;
        }
      }
      DIOBJ_CS szModality = {};
      diobj_gen_series_mand1_get_modality(tm.pDataSet, szModality);
      CString strKind = Trimmed(szModality);
      strKind.MakeUpper();

      CFxConfig* pFxConfig = CFxConfig::Get();
      CGLConfig& config = CGLConfig::Get();

      const int nFrames = tm.pInfo->numberOfFrames;
      for (int nFrame = 1; nFrame <= nFrames; ++nFrame) {
        dif_free_image_data(&tm.pBlock);
        nResult = dif_get_image_data_at(tm.pDataSet, tm.pInfo, nCompression, nFrame, &tm.pBlock);
        if (nResult != TM_OK) {
          work.Fail("Could not dif_get_image_data_at() for file: %s. DICOM ERROR(0x%X): %s\n", nResult, true);
          goto end;
        }
        DIF_IMAGE_INFO& info = *tm.pInfo;
        if (info.photometric != DIF_PHOTO_RGB && !pFxConfig->GetLiteralMonochromeMode()) {
          if (pFxConfig->GetEnableDicomOverlays())
            qor_difutil_process_image_add_ovly(tm.pDataSet, tm.pInfo, tm.pBlock, 0, 1, 0, 1, 0);
          else qor_difutil_process_image_data(tm.pInfo, tm.pBlock, 0);
        }

        // Sample size. Engine units hold one to three bytes: a 32-bit grey
        // block has no unit to go into.
        int nBits = info.bitsStored;
        if (info.bitsAllocated == 16 && nBits <= 8) nBits = 9;
        const int nBytes = (nBits + 7) / 8;
        const size_t nBlockBytes =
            size_t(info.rows) * size_t(info.columns) * size_t(info.samplesPerPixel) * size_t(info.bitsAllocated / 8);
        const size_t nPixels = size_t(info.rows) * size_t(info.columns);
        if (!tm.pBlock || nPixels == 0 || nBytes < 1 || nBytes > 2 || size_t(nBytes) * nPixels > nBlockBytes ||
            (info.samplesPerPixel == 3 && (info.bitsAllocated != 8 || 3 * nPixels > nBlockBytes)) ||
            (info.samplesPerPixel != 1 && info.samplesPerPixel != 3)) {
          work.Fail("Invalid image buffer returned by DICOM function for file: %s.", 0, false);
          goto end;
        }
        int nBytesPerPixel = nBytes;
        if (info.samplesPerPixel == 3) {
          // The screen is asked for colour images only: reading its depth
          // composes it.
          nBits = ConvertColour(static_cast<BYTE*>(tm.pBlock), int(nPixels), info.planarConfiguration,
                                ScreenBitsPerPixel());
          nBytesPerPixel = nBits / 8;
        }

        // The engine and data-model objects of this frame.
        auto* pBuffer = new CGLBuffer();
        auto* pHist = new CGLHist();
        auto* pImage = new CGLImage();
        auto* pSeriesInfo = new CFxSeriesInfo();
        CFxImageInfo* pInfo = NewImageInfo(strKind);
        // Held here until the image and the series record hold them.
        for (CGLData* pData : std::initializer_list<CGLData*>{pBuffer, pHist, pImage, pSeriesInfo, pInfo})
          pData->Attach();
        if (strKind == "CT") SetCTOverlayValues(tm.pDataSet, pInfo);
        else if (strKind == "MR") SetMROverlayValues(tm.pDataSet, pInfo);
        if (pFxConfig->GetSeriesAutoSplitMode(strKind)) pInfo->SetIsUniq(1);
        if (const char* pszAccession = Text(tm.pDataSet, Tag(0x0008, 0x0050))) {
          CString str;
          str.Format("Ac: %s", pszAccession);
          pInfo->SetAccession(str);
        }

        // Square pixels: the finer spacing wins and the other side grows.
        DIOBJ_DS arrSpacing[2] = {};
        double a = 0.0, b = 0.0;
        if (diobj_image_plane_mand1_get_pixel_spacing(tm.pDataSet, arrSpacing) == TM_OK) {
          a = Spacing(arrSpacing[0]);
          b = Spacing(arrSpacing[1]);
          if (a == 0.0 || b == 0.0) a = b = 0.0;
        }
        if (a == 0.0) {
          pInfo->SetIsRealSizeEnabled(0);
        } else {
          bool bSquare = a == b;
          if (!bSquare) {
            int nRows = info.rows, nColumns = info.columns;
            const double dRatio = a > b ? a / b : b / a;
            if (a > b) nRows = int(dRatio * info.rows + 0.5);
            else nColumns = int(dRatio * info.columns + 0.5);
            if (dRatio <= kMaxResampleRatio && nRows <= kMaxResampledSide && nColumns <= kMaxResampledSide &&
                difutil_scale_image_to(nRows, nColumns, tm.pInfo, &tm.pBlock) == TM_OK) {
              a = b = std::min(a, b);
              bSquare = true;
            }
          }
          pInfo->SetIsRealSizeEnabled(bSquare && config.GetIsRealSizeEnabled() ? 1 : 0);
        }
        pInfo->SetSeriesInfo(pSeriesInfo);
        const int nSlash = std::max(strFile.ReverseFind('\\'), strFile.ReverseFind('/'));
        pInfo->SetFileName(nSlash >= 0 ? strFile.Mid(nSlash + 1) : strFile);

        // The pixel buffer, masked by the shutter.
        const int nRows = info.rows, nColumns = info.columns;
        pBuffer->SetSize(nColumns, nRows, nBits);
        const size_t nSize = size_t(pBuffer->GetSize());
        auto* pPixels = static_cast<BYTE*>(std::malloc(nSize ? nSize : 1));
        const Shutter shutter = ReadShutter(tm.pDataSet, info.bitsAllocated);
        CopyUnderShutter(shutter, static_cast<const BYTE*>(tm.pBlock), pPixels, nColumns, nRows, nBytesPerPixel);
        pBuffer->SetData(pPixels, UINT(nSize), 1, TRUE);
        dif_free_image_data(&tm.pBlock);

        // Per-image and per-series information.
        if (const char* pszType = Text(tm.pDataSet, Tag(0x0008, 0x0008))) {
          CString strType = Trimmed(pszType);
          strType.MakeUpper();
          if (strType.Find("LOCALIZER") >= 0 && pFxConfig->GetSeriesAutoScoutMode(strKind)) pInfo->SetIsScout(1);
        }
        pSeriesInfo->SetSubsequenceNo(pInfo->GetValue(FX_SLOT_SUBSEQUENCE));
        DIOBJ_UI szSeriesUID = {};
        if (diobj_sc_iod_gen_series_mand1_get_series_instance_UID(tm.pDataSet, szSeriesUID) == TM_OK)
          pSeriesInfo->SetSeriesUID(szSeriesUID);
        int nSeriesNumber = 0;
        if (diobj_sc_iod_gen_series_mand2_get_series_number(tm.pDataSet, &nSeriesNumber) != TM_OK || nSeriesNumber < 1)
          nSeriesNumber = 1;
        pSeriesInfo->SetSeriesNumber(nSeriesNumber);
        pSeriesInfo->SetDcmFileSeriesNumber(nSeriesNumber);
        DIOBJ_CS szOrgan = {};
        if (diobj_gen_series_opt3_get_body_part_examined(tm.pDataSet, szOrgan) == TM_OK) pSeriesInfo->SetOrgan(szOrgan);

        DIOBJ_DS szThickness = {};
        const double dThickness = diobj_image_plane_mand2_get_slice_thickness(tm.pDataSet, szThickness) == TM_OK
                                      ? std::atof(szThickness)
                                      : 0.0;
        pBuffer->SetSpace(CGLVector(pBuffer->GetWidth() * b, pBuffer->GetHeight() * a, dThickness));
        DIOBJ_DS arrPosition[3] = {};
        double position[3] = {0, 0, 0};
        if (diobj_image_plane_mand1_get_image_position(tm.pDataSet, arrPosition) == TM_OK) {
          for (int i = 0; i < 3; ++i) position[i] = std::atof(arrPosition[i]);
        }
        pBuffer->SetOrigin(Vector(position));
        DIOBJ_DS szLocation = {};
        if (diobj_image_plane_opt3_get_slice_location(tm.pDataSet, szLocation) == TM_OK)
          pBuffer->SetLocation(std::atof(szLocation));
        DIOBJ_DS arrCosines[6] = {};
        double cosines[6] = {0, 0, 0, 0, 0, 0};
        const bool bOrientation = diobj_image_plane_mand1_get_image_orientation(tm.pDataSet, arrCosines) == TM_OK;
        if (bOrientation) {
          for (int i = 0; i < 6; ++i) cosines[i] = std::atof(arrCosines[i]);
          const CGLVector p = Vector(position);
          const CGLVector row = Vector(cosines), col = Vector(cosines + 3);
          CGLVector normal, unit;
          normal.Normal(p, CGLVector(p.x + row.x, p.y + row.y, p.z + row.z),
                        CGLVector(p.x + col.x, p.y + col.y, p.z + col.z));
          unit.Direction(normal);
          pBuffer->SetCosX(row);
          pBuffer->SetCosY(col);
          pBuffer->SetCosZ(unit);
        }
        pSeriesInfo->SetReferenceUID(Text(tm.pDataSet, Tag(0x0020, 0x0052)));
        pSeriesInfo->SetSeriesUID(Text(tm.pDataSet, Tag(0x0020, 0x000E)));
        const char* pszDescription = Text(tm.pDataSet, Tag(0x0008, 0x103E));
        pSeriesInfo->SetDescription(Trimmed(pszDescription));
        pSeriesInfo->SetDcmFileSeriesDescription(pszDescription);

        DIOBJ_CS arrDirections[2] = {};
        CString strPatientRow;
        if (diobj_gen_image_mand2C_get_patient_orientation(tm.pDataSet, arrDirections) == TM_OK) {
          pInfo->SetRowDir(arrDirections[0]);
          pInfo->SetColDir(arrDirections[1]);
          strPatientRow = arrDirections[0];
        } else if (bOrientation) {
          pInfo->SetRowDir(DirectionLetter(cosines[0], cosines[1], cosines[2]));
          pInfo->SetColDir(DirectionLetter(cosines[3], cosines[4], cosines[5]));
        }
        if (dif_cmp_get_compression_history(tm.pMeta, tm.pDataSet, &history) == TM_OK) {
          bHistory = true;
          pInfo->SetLossyCompressed(history.lossy);
          pInfo->SetCompressionFactor(history.factor);
        }
        int nImageNumber = 0;
        if (diobj_gen_image_mand2_get_image_number(tm.pDataSet, &nImageNumber) == TM_OK) {
          pInfo->SetImageNumber(nImageNumber);
          pInfo->SetSortNumber(nImageNumber);
          pImage->SetNumber(double(nImageNumber));
          pSeriesInfo->m_dHighestImageNumber = std::max(pSeriesInfo->m_dHighestImageNumber, double(nImageNumber));
        }
        {
          DIOBJ_DA szDate = {};
          DIOBJ_TM szTime = {};
          CString strDate = diobj_gen_image_mand2C_get_image_date(tm.pDataSet, szDate) == TM_OK ? szDate : "00000000";
          CString strTime = diobj_gen_image_mand2C_get_image_time(tm.pDataSet, szTime) == TM_OK ? szTime : "000000";
          auto Part = [](const CString& str, int nFirst, int nCount) { return std::atoi(str.Mid(nFirst, nCount)); };
          COleDateTime date;
          if (date.SetDateTime(Part(strDate, 0, 4), Part(strDate, 4, 2), Part(strDate, 6, 2), Part(strTime, 0, 2),
                               Part(strTime, 2, 2), Part(strTime, 4, 2)) == 0)
            pInfo->SetImageDate(date);
        }
        const char* pszSlope = Text(tm.pDataSet, Tag(0x0028, 0x1053));
        const char* pszIntercept = Text(tm.pDataSet, Tag(0x0028, 0x1052));
        const double dSlope = pszSlope ? std::atof(pszSlope) : 0.0;
        const double dIntercept = pszIntercept ? std::atof(pszIntercept) : 0.0;

        // The engine objects.
        CString strText;
        strText.Format("Image buffer %s", static_cast<const char*>(strFile));
        pBuffer->SetText(strText);
        strText.Format("Histogram %s", static_cast<const char*>(strFile));
        pHist->SetText(strText);
        strText.Format("Image %s", static_cast<const char*>(strFile));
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
        pImage->SetSlope(dSlope);
        pImage->SetIntercept(dIntercept);
        pBuffer->SetSlope(dSlope);
        pBuffer->SetIntercept(dIntercept);
        pImage->SetColorMode(0);
        pInfo->GetModality().SetType(szModality);
        pSeriesInfo->SetModality(szModality);
        pInfo->SetSortOrigin(Vector(position));
        SetWindowRange(tm.pInfo, pBuffer, pImage, pHist);
        pImage->SetFlagged(nFlags & 0x20000);
        const char cSide = RowSide(strPatientRow, bOrientation, cosines);
        const int nFlip = config.GetEnableImageFlip(strKind);
        if ((cSide == 'L' && nFlip == 1) || (cSide == 'R' && nFlip == 2)) pInfo->SetNeedRotation(nFlip);
        pInfo->SetCine(bCine);
        // The work keeps the image; the image and the series record hold
        // what they need.
        work.m_arrImages.push_back(pImage);
        pBuffer->Release();
        pHist->Release();
        pInfo->Release();
        pSeriesInfo->Release();
        if (bCine) break;
      }
    }
  end:;
  }
  work.m_nEnd = Now();
  return pWork;
}

}  // namespace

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
  std::unique_ptr<CLdPreparedFile> pPrepared = CLdFilePool::Take(m_pJob);
  const LONGLONG nCommitTaken = Now();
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
