// CLdDICOMFile: the request that turns one DICOM file into engine images, one
// per frame (one for a cine object), each with its pixel buffer, histogram
// and the data model's image information, and adds them to its target study.
//
// The file work (open, decode, engine objects, window range) may run ahead
// on the loader's file pool (PrepareOn); Load, on the loader thread, commits
// it in queue order: status text, images, counts, statistics line. Without
// a pool, or when no pool thread has started it, Load does the work itself.
// A skipped or deleted request drops its work.
#pragma once

#include "GLLoadData.h"
#include "LdFilePool.h"
#include "Tagmill.h"

#include <cstddef>
#include <memory>
class CGLBuffer;
class CGLHist;
class CGLImage;

class AFX_EXT_CLASS CLdDICOMFile : public CGLLoadData {
 public:
  CLdDICOMFile(const char* pszFile, CGLDataArray* pTarget, int nID, int nFlags);
  ~CLdDICOMFile() override;

  // Hands the file work to the pool; call before the request is queued.
  void PrepareOn(CLdFilePool& pool);
  int SetSkipFlag(int nSkip) override;

  // The number of images added to the target; 1 without any work when the
  // request was skipped.
  int Load(CGLLoader* pLoader) override;

  // The allocator of the pixel buffers' blocks (null: std::malloc); a block
  // it does not give fails the file. For tests of that failure.
  static void SetBlockAllocator(void* (*pfnAllocate)(size_t));

 private:
  std::shared_ptr<CLdFilePool::Job> m_pJob;
};

// The memory a file may take. A file is refused, with a log line, when its
// images (frames x (pixel bytes after resampling to square pixels +
// kImageObjectBytes)) would take more than
// nFileBytes, or when its pixels are compressed and would decode to more
// than nRatioFloorBytes and more than nMaxExpansion times the file's size.
struct AFX_EXT_CLASS LdLoadLimits {
  // The engine and data-model objects of one image besides its pixels.
  static constexpr size_t kImageObjectBytes = 8192;
  size_t nFileBytes = 0;
  size_t nMaxExpansion = 0;
  size_t nRatioFloorBytes = 0;

  // An eighth of the physical memory; 100 times the stored size for files
  // decoding to more than 64 MiB.
  static LdLoadLimits Defaults();
  static LdLoadLimits Get();
  static void Set(const LdLoadLimits& limits);
};

// Even-odd crossing test of the point (x, y) against the polygon; 1 inside.
int PointInPolygon(int nVertices, const uint16_t* pXs, const uint16_t* pYs, int x, int y);

// The display range of a decoded image: the file's window mapped through its
// rescale, the window as stored values, or the histogram's estimate.
void SetWindowRange(const DIF_IMAGE_INFO* pInfo, CGLBuffer* pBuffer, CGLImage* pImage, CGLHist* pHist);

// The patient-direction letter of a direction cosine triple: the dominant
// axis (y wins a tie with x, a tie with z gives none) signed by its component.
CString DirectionLetter(double x, double y, double z);
