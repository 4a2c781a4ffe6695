#include "GLLUT.h"

#include "GLTruncate.h"

#include "GLConfig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CGLLUT, CGLBuffer)

namespace {

// The same for table indexes, held to a range whose differences still fit.
int64_t TruncateIndex(double d) {
  constexpr double kLimit = 4.0e18;
  if (std::isnan(d)) return 0;
  if (d >= kLimit) return static_cast<int64_t>(kLimit);
  if (d <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(d);
}

}  // namespace

CGLLUT::CGLLUT(CGLLUT* pSource) {
  SetType(4);
  SetText("Lookup table");
  if (!pSource) {
    // The entries are built when they are first read (GetData), so that a
    // cell that is never drawn costs no table.
    SetSize(TABLE_SIZE, 1, 8);
    SetSwapOffs(-1);
    return;
  }
  const int nSize = std::max(pSource->GetSize(), 1);
  SetData(calloc(static_cast<size_t>(nSize), 1), static_cast<UINT>(nSize), 1, FALSE);
  SetSize(nSize, 1, 8);
  SetMinValue(pSource->GetMinValue());
  SetMaxValue(pSource->GetMaxValue());
  pSource->HoldData();
  pSource->Lock();
  const auto* pEntries = static_cast<const BYTE*>(pSource->GetData());
  auto* pOwn = static_cast<BYTE*>(GetData());
  if (pEntries && pOwn) {
    size_t nBytes = static_cast<size_t>(GetPitch()) * GetHeight();
    if (pSource->GetDataSize() > 0) nBytes = std::min(nBytes, static_cast<size_t>(pSource->GetDataSize()));
    memcpy(pOwn, pEntries, std::min(nBytes, static_cast<size_t>(nSize)));
  }
  SetSigned(pSource->GetSigned());
  pSource->Unlock();
  pSource->FreeData();
}

int CGLLUT::Load() {
  if (GetDataPtr()) return 0;
  SetData(calloc(TABLE_SIZE, 1), TABLE_SIZE, 1, FALSE);
  SetSize(TABLE_SIZE, 1, 8);
  double dLow = GetMinValue();
  double dHigh = GetMaxValue();
  SetRange(dLow, dHigh);
  return 1;
}

int CGLLUT::Save() {
  SetData(nullptr, 0, 1, FALSE);
  SetSwapOffs(-1);
  return 1;
}

double CGLLUT::SetRange(double& dLow, double& dHigh) {
  const int nWidth = GetWidth() > 0 ? GetWidth() : TABLE_SIZE;
  const size_t nEntries = static_cast<size_t>(nWidth);
  // The highest entry the upper fill reaches: the middle of a signed table,
  // else the last entry (never one past it, which would wrap onto entry 0).
  const int64_t nLimit = (nWidth > 256 && GetSigned()) ? (nWidth >> 1) : nWidth - 1;

  CGLBuffer::SetRange(dLow, dHigh);
  // Without entries (new or dropped) the range is all: the next GetData
  // builds the entries from it.
  if (!GetDataPtr()) return dHigh - dLow;
  CGLConfig& config = CGLConfig::Get();
  const int nShift = config.GetPaletteShift();
  const int nRange = config.GetPaletteRange();
  double k = dHigh == dLow ? 0.0 : (nRange - 1) / (dHigh - dLow);
  // An undefined window gives a flat table, not converted NaN.
  if (!std::isfinite(k)) k = 0.0;
  int nLowOut = nShift;
  int nHighOut = nShift + nRange - 1;
  int64_t a = TruncateIndex(dLow);
  int64_t b = TruncateIndex(dHigh);
  if (dLow > dHigh) {
    std::swap(a, b);
    std::swap(nLowOut, nHighOut);
  }

  BYTE* pWork = static_cast<BYTE*>(malloc(nEntries));
  if (!pWork) return dHigh - dLow;
  memset(pWork, nLowOut & 0xFF, nEntries);
  auto put = [&](int64_t i, int nValue) {
    const auto nIndex = static_cast<size_t>(i & 0xFFFF);
    if (nIndex < nEntries) pWork[nIndex] = static_cast<BYTE>(nValue & 0xFF);
  };
  // Indexes repeat every 65536 values: only the last 65536 of a longer run
  // decide the entries.
  for (int64_t i = std::max(a, b - 65536); i < b; i++) put(i, Truncate(static_cast<double>(i - a) * k + nLowOut));
  for (int64_t i = std::max(b, nLimit - 65535); i <= nLimit; i++) put(i, nHighOut);

  Lock();
  HoldData();
  if (auto* pData = static_cast<BYTE*>(GetDataPtr())) {
    size_t nCopy = nEntries;
    if (GetDataSize() > 0) nCopy = std::min(nCopy, static_cast<size_t>(GetDataSize()));
    memcpy(pData, pWork, nCopy);
    free(pWork);
    Touch();
  } else {
    SetData(pWork, static_cast<UINT>(nEntries), 1, TRUE);
    SetSize(nWidth, 1, 8);
  }
  FreeData();
  Unlock();
  return dHigh - dLow;
}
