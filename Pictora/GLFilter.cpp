/*
 * Computes a filtered copy of an image buffer, either inverted or convolved with a matrix chosen
 * by a factor. SetType fixes the rim that AdjustRect takes off a rectangle, and SetFactor holds
 * the factor to the range of the current kind. Process then allocates a smaller result, runs the
 * matching procedure of GLProcTable on it and hands it back in place of the source.
 */
#include "GLFilter.h"

#include "GLTruncate.h"

#include "GLBuffer.h"
#include "GLConfig.h"
#include "GLProc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CGLFilter, CGLData)
IMPLEMENT_DYNAMIC(CGLFilterArray, CGLDataArray)

CGLFilter::CGLFilter(int nKind) : CGLData(nKind) { CGLFilter::SetType(nKind); }

int CGLFilter::SetType(int nType) {
  m_rectRim = nType == CONVOLVE ? CRect(0, 0, 3, 2) : CRect(0, 0, 0, 0);
  return CGLData::SetType(nType);
}

double CGLFilter::GetMinFactor() { return GetType() == CONVOLVE ? -5.0 : 0.0; }
double CGLFilter::GetMaxFactor() { return GetType() == CONVOLVE ? 8.0 : 0.0; }
double CGLFilter::GetFactor() { return m_dFactor; }

// Answers the value really stored: 10 becomes 8 for CONVOLVE, and any other kind ends at 0.
double CGLFilter::SetFactor(double dFactor) {
  m_dFactor = dFactor;
  if (GetMinFactor() > m_dFactor) m_dFactor = GetMinFactor();
  if (GetMaxFactor() < m_dFactor) m_dFactor = GetMaxFactor();
  // NaN fails both comparisons: it becomes the identity, held to the range.
  if (std::isnan(m_dFactor)) m_dFactor = std::clamp(0.0, GetMinFactor(), GetMaxFactor());
  return m_dFactor;
}

CRect CGLFilter::GetRimRect() { return m_rectRim; }

void CGLFilter::AdjustRect(CRect& rect) {
  rect.left += m_rectRim.left;
  rect.top += m_rectRim.top;
  rect.right -= m_rectRim.right;
  rect.bottom -= m_rectRim.bottom;
  // A rectangle narrower than the rim becomes empty instead of inverted: left 0, right 2 gives
  // right -1, raised to 0.
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
}

int CGLFilter::Process(CGLBuffer*& pBuffer, CRect& rectSource, CRect& rectTarget, int, int* pStop) {
  if (!pBuffer || rectTarget.IsRectEmpty()) return 0;
  CGLBuffer* pSource = pBuffer;
  // The source is two units larger each way, whatever the kind: 102 x 52 gives a 100 x 50 result.
  const int w = rectSource.Width() - 2;
  const int h = rectSource.Height() - 2;
  const int nBits = pSource->GetBitsPerUnit();
  const int nBytes = pSource->GetBytesPerUnit();
  if (w <= 0 || h <= 0 || nBytes <= 0) return 0;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(nBytes);

  auto* pResult = new CGLBuffer;
  // Units the filter cannot compute stay 0.
  pResult->SetData(calloc(n, 1), static_cast<UINT>(n), 1, FALSE);
  pResult->SetSize(w, h, nBits);

  {
    // Swap can drop a block that is not in use, so both guards must outlive pFrom and pTo.
    CGLHold holdSource(pSource);
    CGLHold holdResult(pResult);
    // A copy, because GetData may clamp the rectangle it is given.
    CRect rectRead = rectSource;
    const void* pFrom = pSource->GetData(rectRead);
    void* pTo = pResult->GetData();
    if (pFrom && pTo) {
      const int nLow = Truncate(pSource->GetMinValue());
      const int nHigh = Truncate(pSource->GetMaxValue());
      if (GetType() == INVERT) {
        // Only what the clamped source rectangle really holds is read.
        const int cw = std::min(w, rectRead.Width());
        const int ch = std::min(h, rectRead.Height());
        GLProcTable[2](pFrom, pTo, cw, ch, nLow, nHigh, pSource->GetPitch(), pResult->GetPitch(), nBits, pStop,
                       nullptr);
      } else if (GetType() == CONVOLVE) {
        // Every neighbourhood lies inside the clamped source rectangle.
        const int cw = std::min(w, rectRead.Width() - 2);
        const int ch = std::min(h, rectRead.Height() - 2);
        const GLFilterMatrix* pMatrix = CGLConfig::Get().GetFilterMatrix(m_dFactor);
        // One-byte units reach the procedure even with nothing left to compute, with sizes held at
        // 0; wider units skip the call.
        if (nBytes == 1 || (cw > 0 && ch > 0))
          GLProcTable[1](pFrom, pTo, std::max(cw, 0), std::max(ch, 0), nLow, nHigh, pSource->GetPitch(),
                         pResult->GetPitch(), nBits, pStop, pMatrix);
      }
    }
  }
  rectSource = CRect(0, 0, w, h);
  // The old buffer is not released here, so the caller needs its own pointer to it. The new one
  // still has reference count 0.
  pBuffer = pResult;
  return 1;
}
