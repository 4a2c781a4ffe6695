// Helpers of the stack tests: volumes of slices built in code (axial,
// coronal, any plane), stacks over them with or without an engine window,
// a configuration for the cross-reference line modes and a look at the line
// marks a cell holds.
#pragma once

#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLStack.h"
#include "GLStackSync.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "GLWindow.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace stacktest {

// The configuration: cross-reference line mode and multi-link switch.
class StackConfig : public displaytest::DisplayConfig {
 public:
  StackConfig() { SetShowCrossRefLine(2); }
  void SetMultiLink(int bOn) { m_nMultiLinkMode = bOn; }
};

// Where a slice lies: the patient point of pixel (0, 0), its row and column
// directions and the millimetres per pixel.
struct Plane {
  CGLVector origin;
  CGLVector row{1, 0, 0};
  CGLVector column{0, 1, 0};
  double dSpacingX = 1.0;
  double dSpacingY = 1.0;
};

inline CGLVector Cross(const CGLVector& a, const CGLVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline void PlaceBox(CGLBox* pBox, const Plane& plane, int w, int h) {
  pBox->SetOrigin(plane.origin);
  pBox->SetCosX(plane.row);
  pBox->SetCosY(plane.column);
  pBox->SetCosZ(Cross(plane.row, plane.column));
  pBox->SetSpace(CGLVector(w * plane.dSpacingX, h * plane.dSpacingY, 1.0));
}

// A w x h slice of nBits units, unit (x, y) = value(x, y) (its low bits:
// negative values as two's complement), placed on plane, its range nLow to
// nHigh, its units signed or not.
// Image and pixel buffer carry the geometry, as the loader builds them.
inline CGLImage* MakeSlice(int w, int h, const Plane& plane, const std::function<unsigned(int, int)>& value,
                           int nBits = 16, int nLow = 0, int nHigh = 4095, bool bSigned = true) {
  auto* pImage = new CGLImage;
  pImage->SetSize(w, h, nBits);
  auto* pPixels = new CGLBuffer;
  pPixels->SetSize(w, h, nBits);
  const int nBytes = pPixels->GetBytesPerUnit();
  const size_t nSize = static_cast<size_t>(pPixels->GetPitch()) * h;
  auto* pData = static_cast<BYTE*>(std::calloc(nSize ? nSize : 1, 1));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const unsigned u = value(x, y);
      std::memcpy(pData + static_cast<size_t>(y) * pPixels->GetPitch() + static_cast<size_t>(x) * nBytes, &u,
                  static_cast<size_t>(nBytes));
    }
  pPixels->SetData(pData, static_cast<UINT>(nSize), 1, FALSE);
  pPixels->SetSigned(bSigned);
  double dLow = nLow;
  double dHigh = nHigh;
  pPixels->SetRange(dLow, dHigh);
  PlaceBox(pPixels, plane, w, h);
  pImage->AddBuffer(pPixels);
  dLow = nLow;
  dHigh = nHigh;
  pImage->SetRange(dLow, dHigh);
  PlaceBox(pImage, plane, w, h);
  return pImage;
}

// Axial slice k at z = z0 + k x dz; its units hold k.
inline CGLImage* AxialSlice(int k, double z0 = 0, double dz = 5, int n = 32) {
  Plane plane;
  plane.origin = CGLVector(0, 0, z0 + k * dz);
  return MakeSlice(n, n, plane, [k](int, int) { return static_cast<unsigned>(k); });
}

// Coronal slice k at y = y0 + k x dy, rows along x, columns down along -z
// from z = zTop; 32 x 32 pixels of 4 mm.
inline CGLImage* CoronalSlice(int k, double y0 = 0, double dy = 4, double zTop = 128) {
  Plane plane;
  plane.origin = CGLVector(0, y0 + k * dy, zTop);
  plane.row = CGLVector(1, 0, 0);
  plane.column = CGLVector(0, 0, -1);
  plane.dSpacingX = 4;
  plane.dSpacingY = 4;
  return MakeSlice(32, 32, plane, [k](int, int) { return static_cast<unsigned>(k); });
}

// A stack (referenced by the holder) over the given slices, laid out cols x
// rows in rect, with the flag word of the data model's series.
class StackHolder {
 public:
  explicit StackHolder(CGLStack* pStack, CGLWindow* pWindow = nullptr) : m_pStack(pStack) {
    (void)pWindow;
    m_pStack->Attach();
    m_pStack->SetFlag(CGLStack::FLAG_FOLLOW | CGLStack::FLAG_LINES);
  }
  ~StackHolder() {
    if (m_pStack) m_pStack->Release();
  }
  StackHolder(const StackHolder&) = delete;
  StackHolder& operator=(const StackHolder&) = delete;

  void Fill(const std::vector<CGLImage*>& images, double dCols = 1, double dRows = 1,
            CRect rect = CRect(0, 0, 256, 256)) {
    auto* pList = new CGLImageArray;
    for (CGLImage* pImage : images) pList->AddImage(pImage);
    m_pStack->SetImages(pList, FALSE);
    m_pStack->SetRect(rect, CSize(0, 0));
    m_pStack->SetLayout(dCols, dRows);
  }
  // Lets the holder's reference go (the stack may be destroyed).
  void Drop() {
    m_pStack->Release();
    m_pStack = nullptr;
  }
  CGLStack* operator->() const { return m_pStack; }
  CGLStack* Get() const { return m_pStack; }
  CGLToken* Cell(int i) const { return m_pStack->GetTokens()->GetToken(i); }
  CGLImage* Image(int i) const { return dynamic_cast<CGLImage*>(m_pStack->GetImages()->GetAt(i)); }
  // The list index of the image a cell shows, -1 for none.
  int Shown(int i) const {
    CGLToken* pCell = Cell(i);
    CGLImage* pImage = pCell ? pCell->GetImage(-1) : nullptr;
    return pImage ? m_pStack->GetImages()->Search(pImage) : -1;
  }

 private:
  CGLStack* m_pStack;
};

// n slices made by make(k).
inline std::vector<CGLImage*> Slices(int n, const std::function<CGLImage*(int)>& make) {
  std::vector<CGLImage*> images;
  for (int k = 0; k < n; k++) images.push_back(make(k));
  return images;
}

// The marks of a cell that are not waiting to be erased.
inline std::vector<CGLMark*> LiveMarks(CGLToken* pCell, int nType = -1) {
  std::vector<CGLMark*> marks;
  CGLMarkArray* pMarks = pCell ? pCell->GetMarks() : nullptr;
  if (!pMarks) return marks;
  // The cell's drawing thread changes the list while it erases marks.
  pMarks->Lock();
  for (int i = 0; i < pMarks->GetSize(); i++) {
    auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
    if (pMark && !(pMark->GetMode() & CGLMark::MODE_ERASE) && (nType < 0 || pMark->GetType() == nType))
      marks.push_back(pMark);
  }
  pMarks->Unlock();
  return marks;
}

// The stack's image index read under its lock, as a thread reads it while
// the system timer runs the stack's cine.
inline double LockedIndex(CGLStack* pStack) {
  pStack->Lock();
  const double dIndex = pStack->GetImageIndex();
  pStack->Unlock();
  return dIndex;
}

// Joins two stacks both ways and switches linking on.
inline void LinkBothWays(CGLStack* a, CGLStack* b) {
  a->Link(nullptr, b, 0x20, CGLVector(), nullptr);
  b->Link(nullptr, a, 0x20, CGLVector(), nullptr);
}

}  // namespace stacktest
