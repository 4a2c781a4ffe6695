// CLdDICOMFile: the request that turns one DICOM file into engine images, one
// per frame (one for a cine object), each with its pixel buffer, histogram
// and the data model's image information, and adds them to its target study.
#pragma once

#include "GLLoadData.h"
#include "Tagmill.h"

class CGLBuffer;
class CGLHist;
class CGLImage;

class AFX_EXT_CLASS CLdDICOMFile : public CGLLoadData {
 public:
  CLdDICOMFile(const char* pszFile, CGLDataArray* pTarget, int nID, int nFlags);

  // The number of images added to the target; 1 without any work when the
  // request was skipped.
  int Load(CGLLoader* pLoader) override;
};

// Even-odd crossing test of the point (x, y) against the polygon; 1 inside.
int PointInPolygon(int nVertices, const uint16_t* pXs, const uint16_t* pYs, int x, int y);

// The display range of a decoded image: the file's window mapped through its
// rescale, the window as stored values, or the histogram's estimate.
void SetWindowRange(const DIF_IMAGE_INFO* pInfo, CGLBuffer* pBuffer, CGLImage* pImage, CGLHist* pHist);

// The patient-direction letter of a direction cosine triple: the dominant
// axis (y wins a tie with x, a tie with z gives none) signed by its component.
CString DirectionLetter(double x, double y, double z);
