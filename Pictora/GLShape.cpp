/*
 * Renders a stack of slices as one shaded picture with one output row per slice. TakeImage copies
 * the first slice's image for its geometry, walks each slice along diagonals to note how deep the
 * first pixel at or above the threshold lies, then turns depth differences between neighbours into
 * brightness and lets the stack's FinishView scale the result. The stack's lock is taken before
 * the image list's, and the list is let go once depths and values are in local arrays.
 */
#include "GLShape.h"

#include "GLImage.h"
#include "GLImageArray.h"
#include "GLTruncate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The curve is not monotonic: step 16 gives 10, the darkest entry, and step 17 goes back up to 40,
// so a large jump in depth comes out lighter than one of 16.
constexpr std::array<int, 256> MakeShades() {
  std::array<int, 256> table{};
  constexpr int kSteep[17] = {256, 240, 220, 196, 168, 136, 100, 68, 48, 32, 24, 20, 18, 16, 14, 12, 10};
  for (int i = 0; i < 256; i++) table[i] = i < 17 ? kSteep[i] : 40;
  return table;
}

constexpr std::array<int, 256> kShades = MakeShades();

// Units of 1, 2 or 3 bytes in machine order.
unsigned ReadUnit(const BYTE* p, int nBytes) {
  switch (nBytes) {
    case 1: return p[0];
    case 2: {
      uint16_t u;
      std::memcpy(&u, p, 2);
      return u;
    }
    default: return p[0] | (p[1] << 8) | (p[2] << 16);
  }
}

// Saturates instead of wrapping: 300 written to one byte becomes 255, where a plain cast would
// leave 44.
void WriteUnit(BYTE* p, int nBytes, unsigned u) {
  switch (nBytes) {
    case 1: p[0] = static_cast<BYTE>(std::min(u, 0xFFu)); break;
    case 2: {
      const auto w = static_cast<uint16_t>(std::min(u, 0xFFFFu));
      std::memcpy(p, &w, 2);
      break;
    }
    default:
      u = std::min(u, 0xFFFFFFu);
      p[0] = static_cast<BYTE>(u);
      p[1] = static_cast<BYTE>(u >> 8);
      p[2] = static_cast<BYTE>(u >> 16);
      break;
  }
}

}  // namespace

int CGLShape::GetShade(int nStep) { return kShades[std::clamp(nStep, 0, 255)]; }

CGLShape::CGLShape(CGLWindow* pWindow) : CGLStack(pWindow) {}

CGLShape::~CGLShape() = default;

int CGLShape::Create(int nType, int nSize, void* pData) { return CGLStack::Create(nType, nSize, pData); }

double CGLShape::CheckImageIndex(double dIndex, int) {
  // NaN fails both range comparisons, so without its own test it would come back unchanged as a
  // threshold.
  if (std::isnan(dIndex) || dIndex < 0) return 0;
  if (dIndex > 65535) return 65535;
  return dIndex;
}

CGLImage* CGLShape::TakeImage(double dIndex, int nMode) {
  // An index outside the range is refused, not clamped; NaN is refused too, since it differs from
  // the 0 returned for it.
  if (CheckImageIndex(dIndex, 0) != dIndex) return nullptr;
  Lock();
  CGLImage* pImage = NewViewImage();
  CGLBuffer* pFirstPixels = pImage ? pImage->GetBuffer(1, -1) : nullptr;
  if (!pFirstPixels) {
    Unlock();
    return pImage;
  }
  m_pImages->Lock();
  const int n = m_pImages->GetSize();
  SetWindowValues(pImage, dynamic_cast<CGLImage*>(m_pImages->GetAt(0)));
  double dSum = 0.0;
  for (int j = 1; j < n; j++) {
    auto* pA = dynamic_cast<CGLImage*>(m_pImages->GetAt(j - 1));
    auto* pB = dynamic_cast<CGLImage*>(m_pImages->GetAt(j));
    if (pA && pB) dSum += CGLVector::Distance(pA->GetOrigin(), pB->GetOrigin());
  }
  const int W = pFirstPixels->GetWidth();
  const int H = pFirstPixels->GetHeight();
  const double X = pFirstPixels->GetSpace().x;
  const double Y = pFirstPixels->GetSpace().y;
  const CGLVector cy = pFirstPixels->GetCosY();
  const CGLVector cz = pFirstPixels->GetCosZ();
  pImage->SetSpace(CGLVector(X, dSum, Y / n));
  pImage->SetCosX(pFirstPixels->GetCosX());
  pImage->SetCosY(cz * -1.0);
  pImage->SetCosZ(cy * -1.0);
  pImage->SetOrigin(pFirstPixels->GetOrigin() + CGLVector(0, dIndex * Y / H, 0) * cy + CGLVector(0, 0, dSum) * cz);
  if (nMode == 0) {
    m_pImages->Unlock();
    Unlock();
    return pImage;
  }

  const unsigned nThreshold = static_cast<unsigned>(Truncate(m_dImageIndex));
  const int nBits = pFirstPixels->GetBitsPerUnit();
  const int nBytes = pFirstPixels->GetBytesPerUnit();
  const size_t nCells = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(n);
  std::vector<unsigned> values(nCells, 0);
  std::vector<int> depths(nCells, 0);
  // Positions are linear, row times W plus column. Ending two rows short keeps the read of unit(s
  // + W), one row further down, inside the slice.
  const long long nLimit = static_cast<long long>(H - 2) * W;
  for (int j = n - 1; j >= 0 && W > 0 && H > 2; j--) {
    auto* pSlice = dynamic_cast<CGLImage*>(m_pImages->GetAt(j));
    CGLBuffer* pPixels = pSlice ? pSlice->GetBuffer(1, -1) : nullptr;
    // Only slices of the first one's size and depth are walked, and only
    // inside their own data.
    if (!pPixels || pPixels->GetWidth() != W || pPixels->GetHeight() != H || pPixels->GetBitsPerUnit() != nBits)
      continue;
    CGLHold hold(pPixels);
    const auto* pData = static_cast<const BYTE*>(pPixels->GetData());
    const int nPitch = pPixels->GetPitch();
    if (!pData || nPitch < W * nBytes || pPixels->GetDataSize() < static_cast<long long>(nPitch) * H) continue;
    auto unit = [&](long long s) { return ReadUnit(pData + (s / W) * nPitch + (s % W) * nBytes, nBytes); };
    const size_t nRow = static_cast<size_t>(n - 1 - j) * W;
    long long nStart = nLimit;
    for (int k = 0; k < W; k++) {
      int nSteps = 0;
      for (long long s = nStart; s < nLimit; s += W + 1, nSteps++) {
        const unsigned u = unit(s);
        if (u >= nThreshold) {
          depths[nRow + k] = nSteps;
          values[nRow + k] = (u + unit(s + W)) / 2;
          break;
        }
      }
      // Each output column starts its diagonal two rows higher on the left edge and, once the top
      // is reached, two pixels further right. With W 4 and H 10 the limit is 32: column 0 finds
      // nothing, and columns 1 to 3 start at 24, 16 and 8.
      nStart = nStart > 2LL * W ? nStart - 2LL * W : nStart + 2;
    }
  }
  m_pImages->Unlock();

  CGLBuffer* pShaded = NewZeroBuffer(W, n, nBits);
  {
    CGLHold hold(pShaded);
    auto* pOut = static_cast<BYTE*>(pShaded->GetData());
    const int nPitch = pShaded->GetPitch();
    auto at = [W](int r, int c) { return static_cast<size_t>(r) * W + c; };
    for (int r = 1; r <= n - 2 && pOut; r++) {
      for (int c = 1; c < W; c++) {
        const int d = depths[at(r, c)];
        unsigned nResult = 0;
        // Depth 0 stands both for no hit and for a hit on the first pixel; either way the result
        // stays zero.
        if (d != 0) {
          const int nLeft = std::abs(d - depths[at(r, c - 1)]);
          // The left step plus the larger of the steps below and to the right. Depth 10 with 9
          // left, 10 below and 11 right gives 2, thus shade 220, and a value of 1000 becomes 220 *
          // 1000 >> 8 = 859. Rows end at n - 2 so that the row below exists.
          const int g = std::max(nLeft + std::abs(d - depths[at(r + 1, c)]), nLeft + std::abs(d - depths[at(r, c) + 1]));
          nResult = (static_cast<unsigned>(GetShade(std::min(g, 255))) * values[at(r, c)]) >> 8;
        }
        WriteUnit(pOut + static_cast<ptrdiff_t>(r + 1) * nPitch + static_cast<ptrdiff_t>(c) * nBytes, nBytes, nResult);
      }
    }
  }
  double dLow = pFirstPixels->GetMinValue();
  double dHigh = pFirstPixels->GetMaxValue();
  pShaded->SetRange(dLow, dHigh);
  FinishView(pImage, pShaded, ViewSize(W, n, X, dSum));
  pShaded->Release();
  Unlock();
  return pImage;
}
