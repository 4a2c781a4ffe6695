/*
 * Lays out rows of units in a data block and copies, resamples, turns and draws them. GetDataRows
 * limits access to what the block holds, and the GetData overloads apply that limit for the pixel
 * operations. Copy and Stretch hold both buffers, clamp the rectangles through GetData, run a
 * kernel and then Touch the destination. Draft chains Stretch and Copy through a temporary buffer,
 * and Draw runs Copy into a temporary bitmap.
 */
#include "GLBuffer.h"

#include "GLTruncate.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLLUT.h"
#include "GLProc.h"
#include "framework/DC.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

IMPLEMENT_DYNAMIC(CGLBuffer, CGLBox)

namespace {

// A private copy of a lookup table, taken under the table's lock, at least
// as long as a source of nSrcBytes per unit can index (the rest reads 0).
std::vector<BYTE> CopyTable(CGLBuffer* pTable, int nSrcBytes) {
  // Entries are one byte each, and a 2-byte unit can index 65536 of them.
  const size_t nNeeded = nSrcBytes == 2 ? 65536 : 256;
  std::vector<BYTE> table(nNeeded, 0);
  CGLHold hold(pTable);
  // A table that nobody references is not taken over: attaching and
  // releasing it would delete it.
  const bool bReferenced = pTable->AttachIfAlive() > 0;
  // The lock covers only the copying, so the kernels later read entries that no other thread can
  // change. Release comes after Unlock because it may delete the table.
  pTable->Lock();
  const auto* pEntries = static_cast<const BYTE*>(pTable->GetData());
  // Takes the smaller of the claimed size and the recorded block size; where no block size is
  // recorded, the claimed size decides alone.
  const int nSize = std::min(pTable->GetSize(), pTable->GetDataSize() > 0 ? pTable->GetDataSize() : INT_MAX);
  if (pEntries && nSize > 0) {
    if (static_cast<size_t>(nSize) > table.size()) table.resize(static_cast<size_t>(nSize));
    memcpy(table.data(), pEntries, static_cast<size_t>(nSize));
  }
  pTable->Unlock();
  if (bReferenced) pTable->Release();
  return table;
}

// The window a lookup table was built from, as the kernels compute it; none
// for a buffer of another kind or a window they cannot compute. The kernel
// still checks it against the table's entries.
std::optional<GLLinearWindow> LinearWindowOf(CGLBuffer* pTable) {
  const auto* pLUT = dynamic_cast<const CGLLUT*>(pTable);
  if (!pLUT) return std::nullopt;
  const double dLow = pLUT->GetMinValue();
  const double dHigh = pLUT->GetMaxValue();
  // Written as a negated comparison so that a NaN bound is turned away along with an empty or
  // inverted window.
  if (!(dHigh > dLow) || dLow < -65536.0 || dHigh > 131072.0) return std::nullopt;
  CGLConfig& config = CGLConfig::Get();
  // The scale is fixed point with 24 fraction bits. A palette range of 256 over a window from 0 to
  // 1020 gives 255 / 1020 = 0.25, stored as 4194304.
  const double dScale = (config.GetPaletteRange() - 1) / (dHigh - dLow) * 16777216.0;
  // The scale has to fit 32 bits even after rounding up. A window one unit wide still fits at 255
  // x 16777216, while one half a unit wide does not.
  if (!(dScale >= 0.0 && dScale < 4294967295.0)) return std::nullopt;
  GLLinearWindow window;
  window.nLow = static_cast<int>(dLow);
  window.nWidth = static_cast<int>(dHigh) - window.nLow;
  // Rounded up: the table's entries at whole values are exact, and a scale
  // a little high truncates to them.
  window.nScale = static_cast<uint32_t>(std::ceil(dScale));
  window.nBase = config.GetPaletteShift();
  window.bSigned = pLUT->GetSigned() != 0;
  return window;
}

}  // namespace

CGLBuffer::CGLBuffer() { SetType(1); }

// --- size and data ---

CSize CGLBuffer::SetSize(int cx, int cy) {
  const CSize size = CGLBox::SetSize(cx, cy);
  // Rows are packed without padding, and the pitch depends on the depth already set. The data
  // block itself is not resized here.
  m_nPitch = GetBytesPerUnit() * cx;
  m_nLength = cx * cy;
  return size;
}

CSize CGLBuffer::SetSize(int cx, int cy, int nBits) {
  // The depth goes in first because SetSize derives the pitch from it: 512 units of 16 bits make
  // 1024 bytes.
  m_nBitsPerUnit = nBits;
  return SetSize(cx, cy);
}

int CGLBuffer::GetSize() { return m_nPitch * GetHeight(); }

void* CGLBuffer::GetData() { return CGLData::GetData(); }

int CGLBuffer::GetDataRows() {
  const int nHeight = GetHeight();
  const int nRowBytes = GetBytesPerUnit() * GetWidth();
  if (nHeight <= 0 || nRowBytes <= 0 || m_nPitch < nRowBytes) return 0;
  const int nBlock = GetDataSize();
  // A block whose size nobody recorded is taken at the buffer's word.
  if (nBlock <= 0) return nHeight;
  // Without this test a block shorter than one row would still count as a row, since the negative
  // quotient below can truncate to 0 before 1 is added.
  if (nBlock < nRowBytes) return 0;
  // The last row needs only its own bytes, not a full pitch. With 100-byte rows, a pitch of 128
  // and a block of 356 bytes, (356 - 100) / 128 + 1 gives 3 rows.
  return std::min(nHeight, (nBlock - nRowBytes) / m_nPitch + 1);
}

void* CGLBuffer::GetData(int x, int y) {
  auto* pData = static_cast<BYTE*>(GetData());
  if (!pData) return nullptr;
  if (x < 0 || y < 0 || x >= GetWidth() || y >= GetDataRows()) return nullptr;
  // The offsets are multiplied as ptrdiff_t so that a large image does not overflow int.
  return pData + static_cast<ptrdiff_t>(GetBytesPerUnit()) * x + static_cast<ptrdiff_t>(m_nPitch) * y;
}

void* CGLBuffer::GetData(CPoint point) { return GetData(point.x, point.y); }

void* CGLBuffer::GetData(CRect& rect) {
  // Works on the caller's rectangle in place, which is how Copy and Stretch learn how much was cut
  // off. Adjust also turns a zero right or bottom into the buffer's own edge.
  Adjust(rect, CPoint(0, 0));
  // The rectangle also stays within the units the data block really holds.
  const int nRows = GetDataRows();
  rect.left = std::clamp<LONG>(rect.left, 0, GetWidth());
  // Uses the settled left as lower limit, so a rectangle outside the buffer collapses to an empty
  // one instead of an inverted one.
  rect.right = std::clamp<LONG>(rect.right, rect.left, GetWidth());
  rect.top = std::clamp<LONG>(rect.top, 0, nRows);
  rect.bottom = std::clamp<LONG>(rect.bottom, rect.top, nRows);
  if (rect.IsRectEmpty()) return nullptr;
  return GetData(rect.left, rect.top);
}

void* CGLBuffer::GetData(CPoint point, int& w, int& h) {
  const int nRows = GetDataPtr() ? GetDataRows() : GetHeight();
  // At x = 500 in a buffer 512 wide, a request for 64 units is cut to 12. A negative point is not
  // moved inside; GetData refuses it and both sizes become 0.
  if (point.x + w > GetWidth()) w = GetWidth() - point.x;
  if (point.y + h > nRows) h = nRows - point.y;
  if (w >= 1 && h >= 1) {
    if (void* pData = GetData(point)) return pData;
  }
  w = 0;
  h = 0;
  return nullptr;
}

void* CGLBuffer::GetData(CRect rect, int& w, int& h) { return GetData(rect.TopLeft(), w, h); }

BOOL CGLBuffer::Enable(BOOL bEnable) {
  Lock();
  CGLData::Enable(bEnable);
  if (!bEnable && IsUsed() == 0) Swap();
  Unlock();
  return bEnable;
}

int CGLBuffer::Attach(CGLData* pOwner) {
  const int nCount = CGLData::Attach(pOwner);
  if (GetGlobalID() < -1) Register(INFINITE);
  return nCount;
}

void CGLBuffer::FillChar(int c) {
  CGLHold hold(this);
  if (void* pData = GetData()) {
    int nBytes = GetSize();
    if (GetDataSize() > 0) nBytes = std::min(nBytes, GetDataSize());
    if (nBytes > 0) memset(pData, c, static_cast<size_t>(nBytes));
  }
}

// --- value range ---

double CGLBuffer::SetRange(double& dLow, double& dHigh) {
  m_dMinValue = dLow;
  m_dMaxValue = dHigh;
  return dHigh - dLow;
}

// Writes the union both to the caller's variables and to the buffer: a buffer of 0 to 100 called
// with 50 and 200 ends at 0 to 200. Passing the same variables through several buffers collects
// their overall span, while each buffer keeps the span reached at its turn.
double CGLBuffer::ExpandRange(double& dLow, double& dHigh) {
  if (dLow > m_dMinValue) dLow = m_dMinValue;
  if (dHigh < m_dMaxValue) dHigh = m_dMaxValue;
  return SetRange(dLow, dHigh);
}

double CGLBuffer::SetMaxValue(double dValue) {
  double dLow = m_dMinValue;
  // Goes through the virtual SetRange, so a class that replaces it also sees changes to a single
  // end.
  SetRange(dLow, dValue);
  return dValue;
}

double CGLBuffer::SetMinValue(double dValue) {
  double dHigh = m_dMaxValue;
  SetRange(dValue, dHigh);
  return dValue;
}

double CGLBuffer::SetAvrValue(double dValue) { return m_dAvrValue = dValue; }
double CGLBuffer::SetSlope(double dSlope) { return m_dSlope = dSlope; }
double CGLBuffer::SetIntercept(double dIntercept) { return m_dIntercept = dIntercept; }

int CGLBuffer::Shift(int nDelta, int bFlag) {
  if (GetBytesPerUnit() != 2) return 0;
  Lock();
  {
    CGLHold hold(this);
    if (auto* pData = static_cast<BYTE*>(GetData())) {
      int nBytes = GetSize();
      if (GetDataSize() > 0) nBytes = std::min(nBytes, GetDataSize());
      // Unsigned arithmetic makes a negative delta wrap as intended: 3 with delta -5 becomes
      // 65534, which is -2 in two's complement. The value range is left as it was.
      const uint32_t nAdd = static_cast<uint32_t>(nDelta) + (bFlag ? 1u : 0u);
      for (int i = 0; i + 1 < nBytes; i += 2) {
        uint16_t v;
        memcpy(&v, pData + i, 2);
        v = static_cast<uint16_t>(v + nAdd);
        memcpy(pData + i, &v, 2);
      }
    }
  }
  Unlock();
  return 0;
}

// --- buffer list of one ---

int CGLBuffer::DeleteBuffer(CGLBuffer*) { return 0; }
int CGLBuffer::SearchBuffer(CGLBuffer* pBuffer) { return pBuffer == this ? 1 : 0; }

CGLBuffer* CGLBuffer::GetBuffer(int nKind, int nIndex) {
  // Only the low 16 bits of the kind count, and 0 there matches whatever type the buffer has. An
  // index of 1 or more lies past the end of this one-entry list.
  const int nWanted = nKind & 0xFFFF;
  if ((nWanted == 0 || nWanted == (GetType() & 0xFFFF)) && nIndex < 1) return this;
  return nullptr;
}

void CGLBuffer::SetBuffer(CGLBuffer*) {}
int CGLBuffer::AddBuffer(CGLBuffer*) { return 0; }
int CGLBuffer::GetStretchMode(int, CRect) { return 0; }

// --- pixel work ---

void CGLBuffer::Copy(CGLBuffer* pDst, CRect rectSrc, CRect rectDst, int nMode, CGLBuffer* pTable, int* pStop) {
  if (!pDst || rectDst.IsRectEmpty()) return;
  CGLHold holdSrc(this);
  CGLHold holdDst(pDst);

  const CPoint ptBefore = rectDst.TopLeft();
  auto* pTo = static_cast<BYTE*>(pDst->GetData(rectDst));
  // GetData may have moved the destination's corner inwards, so the source moves by the same
  // amount to keep pixels paired. A destination starting at -10 that is clamped to 0 skips the
  // first 10 source columns.
  rectSrc.OffsetRect(rectDst.left - ptBefore.x, rectDst.top - ptBefore.y);
  const auto* pFrom = static_cast<const BYTE*>(GetData(rectSrc));

  std::vector<BYTE> table;
  if (pTable) {
    table = CopyTable(pTable, GetBytesPerUnit());
  } else if (GetBitsPerUnit() != pDst->GetBitsPerUnit()) {
    // A temporary table from this buffer's range.
    auto* pLUT = new CGLLUT;
    // This reference lets CopyTable see the table as alive; the Release below gives it back and
    // frees the table.
    pLUT->Attach();
    pLUT->SetSigned(GetSigned());
    double dLow = GetMinValue();
    double dHigh = GetMaxValue();
    pLUT->SetRange(dLow, dHigh);
    table = CopyTable(pLUT, GetBytesPerUnit());
    pLUT->Release();
  }

  if (pFrom && pTo) {
    // Nothing is scaled here, so only the area common to both clamped rectangles is copied.
    const int w = std::min(rectSrc.Width(), rectDst.Width());
    const int h = std::min(rectSrc.Height(), rectDst.Height());
    // Only a table passed by the caller can take this path; the temporary one goes to the general
    // kernel. Neither nMode nor pStop reaches the window kernel.
    if (pTable && GetBytesPerUnit() == 2 && table.size() >= 65536) {
      if (const std::optional<GLLinearWindow> window = LinearWindowOf(pTable)) {
        GLProcCopyWindow(pFrom, pTo, w, h, m_nPitch, pDst->GetPitch(), table.data(), *window);
        pDst->Touch();
        return;
      }
    }
    GLProcTable[0](pFrom, pTo, w, h, GetBitsPerUnit(), pDst->GetBitsPerUnit(), m_nPitch, pDst->GetPitch(), nMode, pStop,
                   table.empty() ? nullptr : table.data());
  }
  pDst->Touch();
}

void CGLBuffer::Stretch(CGLBuffer* pDst, CRect rectSrc, CRect rectDst, int nMode, int* pStop) {
  if (!pDst || rectDst.IsRectEmpty()) return;
  CGLHold holdSrc(this);
  CGLHold holdDst(pDst);

  // Shrinks the destination around its centre to the source's proportions. A 100 x 100 source in a
  // 300 x 200 target leaves 100 spare columns, 50 on each side. An empty source is excluded
  // because its sides are divisors.
  if ((nMode & 0x20) && !rectSrc.IsRectEmpty()) {
    const double s = static_cast<double>(rectSrc.Height()) / rectSrc.Width();
    const double d = static_cast<double>(rectDst.Height()) / rectDst.Width();
    if (d > s) {
      const int t = Truncate(rectDst.Height() - rectDst.Width() * s + 0.5) >> 1;
      rectDst.top += t;
      rectDst.bottom -= t;
    } else {
      const int t = Truncate(rectDst.Width() - rectDst.Height() / s + 0.5) >> 1;
      rectDst.left += t;
      rectDst.right -= t;
    }
  }

  const CPoint ptBefore = rectDst.TopLeft();
  auto* pTo = static_cast<BYTE*>(pDst->GetData(rectDst));
  rectSrc.OffsetRect(rectDst.left - ptBefore.x, rectDst.top - ptBefore.y);
  const auto* pFrom = static_cast<const BYTE*>(GetData(rectSrc));

  const int sw = std::min(rectSrc.Width(), GetWidth());
  const int sh = std::min(rectSrc.Height(), GetHeight());
  const int dw = rectDst.Width();
  const int dh = rectDst.Height();
  if (pFrom && pTo && sw > 0 && sh > 0 && dw > 0 && dh > 0) {
    const int nKind = nMode & 0xF;
    if (nKind == 0) {
      GLProcTable[0](pFrom, pTo, std::min(sw, dw), std::min(sh, dh), GetBitsPerUnit(), pDst->GetBitsPerUnit(), m_nPitch,
                     pDst->GetPitch(), nMode, pStop, nullptr);
    } else {
      const GLPROC pfnResample = GLProcTable[nKind == 4 ? 4 : 3];
      const int nBytes = GetBytesPerUnit();
      // Signed units are weighed as signed numbers.
      const int bSigned = m_bSigned;
      if (nBytes == pDst->GetBytesPerUnit()) {
        pfnResample(pFrom, pTo, sw, sh, dw, dh, m_nPitch, pDst->GetPitch(), GetBitsPerUnit(), pStop, &bSigned);
        // The units arrive unconverted, so the destination must read them with the same sign.
        // Draft depends on this: its work buffer gets the source's sign here before Copy converts
        // it.
        if (pDst->GetSigned() != bSigned) pDst->SetSigned(bSigned);
      } else {
        // The resamplers keep the depth: resample at this buffer's depth,
        // then convert into the destination's.
        const int nPitch = dw * nBytes;
        // Holds packed rows at the source depth, sized in size_t so that the product does not
        // overflow int.
        std::vector<BYTE> work(static_cast<size_t>(nPitch) * static_cast<size_t>(dh));
        pfnResample(pFrom, work.data(), sw, sh, dw, dh, m_nPitch, nPitch, GetBitsPerUnit(), pStop, &bSigned);
        GLProcTable[0](work.data(), pTo, dw, dh, GetBitsPerUnit(), pDst->GetBitsPerUnit(), nPitch, pDst->GetPitch(),
                       nMode, pStop, nullptr);
      }
    }
  }
  pDst->Touch();
}

void CGLBuffer::Draft(CGLBuffer* pDst, CGLBuffer* pTable, CRect rectSrc, CRect rectDst, int nMode, CGLToken*,
                      int* pStop) {
  if (!pDst) return;
  // Has to run before the empty rectangles are filled in below. Only the low four bits are
  // replaced, so mode 0x20 becomes 0x24 and still keeps the aspect.
  if (rectSrc.IsRectEmpty() && rectDst.IsRectEmpty()) nMode = (nMode & ~0xF) | 4;
  if (rectSrc.IsRectEmpty()) rectSrc = GetRect();
  if (rectDst.IsRectEmpty()) rectDst = pDst->GetRect();

  if ((nMode & 0xF) == 0) {
    Copy(pDst, rectSrc, rectDst, nMode, pTable, pStop);
    return;
  }
  const int dw = rectDst.Width();
  const int dh = rectDst.Height();
  if (dw <= 0 || dh <= 0) return;
  CGLBuffer work;
  work.SetSize(dw, dh, GetBitsPerUnit());
  // Zeroed because a stretch that keeps the aspect leaves bands of the work buffer unwritten; they
  // then pass through the table as value 0.
  void* pBlock = calloc(static_cast<size_t>(work.GetSize()), 1);
  if (!pBlock) return;
  work.SetData(pBlock, static_cast<UINT>(work.GetSize()), 1, FALSE);
  // When no table is given and the depths differ, Copy builds one from the work buffer's range, so
  // that range has to match the source's.
  work.SetMinValue(GetMinValue());
  work.SetMaxValue(GetMaxValue());
  // The work buffer holds the destination rectangle from its own origin.
  const CRect rectWork(0, 0, dw, dh);
  // Gets no stop flag, so the resampling runs to its end and only the final Copy can be
  // interrupted.
  Stretch(&work, rectSrc, rectWork, nMode, nullptr);
  work.Copy(pDst, rectWork, rectDst, nMode, pTable, pStop);
}

void CGLBuffer::Strip(CGLBuffer* pSrc, CRect rect, int nRow, int*) {
  if (!pSrc) return;
  CGLHold holdDst(this);
  CGLHold holdSrc(pSrc);
  auto* pTo = static_cast<BYTE*>(GetData(0, nRow));
  const auto* pFrom = static_cast<const BYTE*>(pSrc->GetData(rect));
  if (pTo && pFrom) {
    const int nBytes = pSrc->GetBytesPerUnit();
    // Never more than this buffer's row holds.
    const int nRoom = GetWidth() * GetBytesPerUnit();
    // A single unit also takes this branch. A rectangle with more than one row and more than one
    // column copies nothing. Bytes move as they are, without depth conversion.
    if (rect.Height() == 1) {
      const int nCopy = std::min(rect.Width() * nBytes, nRoom);
      memcpy(pTo, pFrom, static_cast<size_t>(nCopy));
    } else if (rect.Width() == 1) {
      // A column is gathered one unit per source row, up to what the target row holds: of 300
      // units of 16 bits, a row of 256 such units takes the first 256.
      const int nUnits = std::min(rect.Height(), nRoom / nBytes);
      for (int i = 0; i < nUnits; i++)
        memcpy(pTo + static_cast<ptrdiff_t>(i) * nBytes, pFrom + static_cast<ptrdiff_t>(i) * pSrc->GetPitch(),
               static_cast<size_t>(nBytes));
    }
  }
  Touch();
}

void CGLBuffer::Append(CGLBuffer* pSrc, int, int, int*) {
  if (!pSrc) return;
  CGLHold holdDst(this);
  CGLHold holdSrc(pSrc);
  auto* pTo = static_cast<BYTE*>(GetData());
  const auto* pFrom = static_cast<const BYTE*>(pSrc->GetData());
  const int nBytes = GetBytesPerUnit();
  // Units are only accumulated between buffers of one depth, over the area
  // both of them hold.
  if (pTo && pFrom && nBytes == pSrc->GetBytesPerUnit()) {
    const int w = std::min(GetWidth(), pSrc->GetWidth());
    const int h = std::min(GetDataRows(), pSrc->GetDataRows());
    for (int y = 0; y < h; y++) {
      BYTE* a = pTo + static_cast<ptrdiff_t>(y) * m_nPitch;
      const BYTE* s = pFrom + static_cast<ptrdiff_t>(y) * pSrc->GetPitch();
      if (nBytes == 2) {
        for (int x = 0; x < w; x++) {
          uint16_t nAcc;
          uint16_t nSrc;
          memcpy(&nAcc, a + 2 * x, 2);
          memcpy(&nSrc, s + 2 * x, 2);
          // A higher source value replaces the accumulated one at once; a lower one pulls it down
          // by a 64th of the difference. From 6400, a source of 7000 gives 7000 and a source of 0
          // gives 6300.
          nAcc = nAcc < nSrc ? nSrc : static_cast<uint16_t>((63u * nAcc + nSrc) >> 6);
          memcpy(a + 2 * x, &nAcc, 2);
        }
      } else {
        // Other depths take the plain mean of each byte pair, rounded down: 100 and 51 give 75.
        for (int i = 0; i < w * nBytes; i++) a[i] = static_cast<BYTE>((a[i] + s[i]) >> 1);
      }
    }
  }
  Touch();
}

int CGLBuffer::Rotate(int nHow, CGLVector) {
  // The row is nHow - 1, the column the current state, the entry the next state. Four clockwise
  // turns from 0 run 1, 3, 2 and back to 0; a left-right mirror goes from 0 to 5 and back.
  static const int kTurns[5][8] = {
      {1, 3, 0, 2, 5, 7, 4, 6}, {3, 2, 1, 0, 7, 6, 5, 4}, {2, 0, 3, 1, 6, 4, 7, 5},
      {5, 4, 7, 6, 1, 0, 3, 2}, {6, 7, 4, 5, 2, 3, 0, 1},
  };
  const int W = GetWidth();
  const int H = GetHeight();
  CGLVector p0, p1, p2, p3;
  // The corners are taken before any geometry changes, because the new origin is one of the old
  // corners.
  GetPlane(p0, p1, p2, p3);
  CGLVector vCosX = GetCosX();
  CGLVector vCosY = GetCosY();
  CGLVector vSpace = GetSpace();
  CGLVector vOrigin = GetOrigin();
  CRect rect = GetRect();
  int nNewW = W;
  int nNewH = H;
  const CGLVector vZero;
  switch (nHow) {
    case 1:
      // After a clockwise turn the first row runs up the old first column, so it starts at the old
      // bottom-left corner p2 and points against the old column direction.
      vCosX = vZero - GetCosY();
      vCosY = GetCosX();
      vOrigin = p2;
      break;
    case 2:
      vCosX = vZero - GetCosX();
      vCosY = vZero - GetCosY();
      vOrigin = p3;
      break;
    case 3:
      vCosX = GetCosY();
      vCosY = vZero - GetCosX();
      vOrigin = p1;
      break;
    case 4:
      vCosX = vZero - GetCosX();
      vOrigin = p1;
      break;
    case 5:
      vCosY = vZero - GetCosY();
      vOrigin = p2;
      break;
    default: break;
  }
  if (nHow == 1 || nHow == 3) {
    // The extents swap together with the pixel dimensions, so each axis keeps its pixels per unit.
    vSpace = CGLVector(vSpace.y, vSpace.x, vSpace.z);
    rect = CRect(0, 0, rect.bottom, rect.right);
    nNewW = H;
    nNewH = W;
  }
  if (nHow >= 1 && nHow <= 5) m_nTurnState = kTurns[nHow - 1][m_nTurnState & 0x7];

  SetCosX(vCosX);
  SetCosY(vCosY);
  SetCosZ(GetCosZ());
  SetSpace(vSpace);
  SetOrigin(vOrigin);
  SetRect(rect, CSize(0, 0));

  CGLHold hold(this);
  auto* pData = static_cast<BYTE*>(GetData());
  const int nBytes = GetBytesPerUnit();
  if (!pData) {
    SetWidth(nNewW);
    SetHeight(nNewH);
    m_nPitch = nBytes * nNewW;
  } else if (nBytes >= 1 && nBytes <= 3 && W > 0 && H > 0 && GetDataRows() == H) {
    const int nPitch = m_nPitch;
    // The turned image is built apart from the data because source and target positions overlap
    // within the block.
    std::vector<BYTE> work(static_cast<size_t>(nBytes) * W * H);
    for (int y = 0; y < H; y++) {
      const BYTE* s = pData + static_cast<ptrdiff_t>(y) * nPitch;
      for (int x = 0; x < W; x++, s += nBytes) {
        int nx = x;
        int ny = y;
        switch (nHow) {
          case 1:
            // In an image 4 wide and 3 high, unit (0, 0) moves to (2, 0), the top-right corner of
            // the result, which is 3 wide and 4 high.
            nx = H - 1 - y;
            ny = x;
            break;
          case 2:
            nx = W - 1 - x;
            ny = H - 1 - y;
            break;
          case 3:
            nx = y;
            ny = W - 1 - x;
            break;
          case 4: nx = W - 1 - x; break;
          case 5: ny = H - 1 - y; break;
          default: break;
        }
        memcpy(&work[(static_cast<size_t>(ny) * nNewW + nx) * nBytes], s, static_cast<size_t>(nBytes));
      }
    }
    // The packed result fits: a block that holds all H rows at a pitch of at least one row has
    // room for W x H units. Any row padding is gone afterwards, hence the new pitch.
    memcpy(pData, work.data(), work.size());
    // Pitch, width and height change under one lock, so a thread that takes it sees them as a set.
    Lock();
    m_nPitch = nBytes * nNewW;
    SetWidth(nNewW);
    SetHeight(nNewH);
    Unlock();
  }
  Touch();
  return 0;
}

// --- drawing ---

int CGLBuffer::Draw(CDC* pDC) {
  const CRect rect = GetRect();
  return Draw(pDC, rect, rect, nullptr, nullptr, nullptr);
}

int CGLBuffer::Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken*, int* pStop) {
  if (!pDC) return 0;
  const int dw = rectDst.Width();
  const int dh = rectDst.Height();
  if (dw <= 0 || dh <= 0) return 0;
  CGLBitmap bitmap;
  // Colour units keep 24 bits and other depths are reduced to 8. Without a table, Copy makes one
  // from the buffer's value range whenever the depths differ.
  bitmap.Create(pDC, rectDst, GetBytesPerUnit() == 3 ? 24 : 8, 0);
  const CRect rectBitmap(0, 0, dw - 1, dh - 1);
  Copy(&bitmap, rectSrc, rectBitmap, 0, pTable, pStop);
  bitmap.Draw(pDC, rectBitmap, rectDst, nullptr, nullptr, nullptr);
  return 0;
}

void CGLBuffer::DrawTextA(CDC* pDC, int x, int y, const char* pszText, COLORREF color, int nPointSize) {
  if (!pDC || !pszText) return;
  CFont font;
  HGDIOBJ hOldFont = nullptr;
  // With size 0 or a font that cannot be created, hOldFont stays null and the text uses the font
  // already in the context.
  if (nPointSize && font.CreatePointFont(nPointSize, CGLConfig::Get().GetOutputFontName().GetString(), pDC))
    hOldFont = pDC->SelectObject(font.m_hObject);
  const int nLength = static_cast<int>(strlen(pszText));
  // The XOR inverts each colour channel, so 0x00FFFF gets a shadow of 0xFF0000. The shadow is
  // drawn first so that the text lies on top.
  pDC->SetTextColor(color ^ 0xFFFFFF);
  pDC->TextOut(x + 1, y + 1, pszText, nLength);
  pDC->SetTextColor(color);
  pDC->TextOut(x, y, pszText, nLength);
  // The old font goes back before font is destroyed at the end of the scope, since a GDI font must
  // not be deleted while it is selected.
  if (hOldFont) pDC->SelectObject(hOldFont);
}
