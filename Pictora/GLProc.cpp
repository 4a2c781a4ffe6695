#include "GLProc.h"

#include "ErHandler.h"
#include "GLConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

namespace {

const char* const kSource = "GLProc";

inline int BytesPerUnit(int nBits) { return (nBits + 7) >> 3; }

inline uint32_t Load16(const BYTE* p) {
  uint16_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}

inline void Store16(BYTE* p, uint32_t v) {
  const auto w = static_cast<uint16_t>(v);
  memcpy(p, &w, sizeof(w));
}

// Bytes from the first to one past the last unit of a w x h area.
inline size_t Extent(int nWidth, int nHeight, int nPitch, int nBytes) {
  if (nWidth <= 0 || nHeight <= 0) return 0;
  return static_cast<size_t>(nHeight - 1) * static_cast<size_t>(nPitch) +
         static_cast<size_t>(nWidth) * static_cast<size_t>(nBytes);
}

// The pointer checks every kernel makes before touching memory; false when
// either range is bad (the check has logged it).
bool Guard(const void* pSrc, size_t nRead, int nReadLine, void* pDst, size_t nWrite, int nWriteLine) {
  if (nReadLine && CErHandler::CheckBadReadPtr(pSrc, nRead, kSource, nReadLine)) return false;
  if (CErHandler::CheckBadWritePtr(pDst, nWrite, kSource, nWriteLine)) return false;
  return true;
}

// --- copy ---

void TableRow16(const BYTE* s, BYTE* d, int w, const BYTE* t) {
  int i = 0;
  // Single units until the destination is aligned, then eight at a time.
  for (; i < w && (reinterpret_cast<uintptr_t>(d + i) & 7) != 0; i++) d[i] = t[Load16(s + 2 * i)];
  for (; i + 8 <= w; i += 8) {
    const BYTE* p = s + 2 * i;
    const uint64_t v = static_cast<uint64_t>(t[Load16(p)]) | static_cast<uint64_t>(t[Load16(p + 2)]) << 8 |
                       static_cast<uint64_t>(t[Load16(p + 4)]) << 16 | static_cast<uint64_t>(t[Load16(p + 6)]) << 24 |
                       static_cast<uint64_t>(t[Load16(p + 8)]) << 32 | static_cast<uint64_t>(t[Load16(p + 10)]) << 40 |
                       static_cast<uint64_t>(t[Load16(p + 12)]) << 48 | static_cast<uint64_t>(t[Load16(p + 14)]) << 56;
    memcpy(d + i, &v, sizeof(v));
  }
  for (; i < w; i++) d[i] = t[Load16(s + 2 * i)];
}

void TableRow8(const BYTE* s, BYTE* d, int w, const BYTE* t) {
  int i = 0;
  for (; i < w && (reinterpret_cast<uintptr_t>(d + i) & 7) != 0; i++) d[i] = t[s[i]];
  for (; i + 8 <= w; i += 8) {
    const BYTE* p = s + i;
    const uint64_t v = static_cast<uint64_t>(t[p[0]]) | static_cast<uint64_t>(t[p[1]]) << 8 |
                       static_cast<uint64_t>(t[p[2]]) << 16 | static_cast<uint64_t>(t[p[3]]) << 24 |
                       static_cast<uint64_t>(t[p[4]]) << 32 | static_cast<uint64_t>(t[p[5]]) << 40 |
                       static_cast<uint64_t>(t[p[6]]) << 48 | static_cast<uint64_t>(t[p[7]]) << 56;
    memcpy(d + i, &v, sizeof(v));
  }
  for (; i < w; i++) d[i] = t[s[i]];
}

// --- table conversion by a linear window ---

// A linear window in 16-bit arithmetic. Units are biased so that two's
// complement ones order as unsigned words; the scale is split into its high
// and low words, so that (d * scale) >> 16 is d * high + mulhi(d, low),
// which stays below 2^16 for every d up to the width. A table built in
// floating point may fall one short of the exact value where that value is
// whole: up to kPatches such units carry the table's own entry.
constexpr int kPatches = 4;

struct WindowForm {
  uint16_t nBias;
  uint16_t nLow;
  uint16_t nTop;  // nLow plus the width
  uint16_t nScaleHigh;
  uint16_t nScaleLow;
  uint16_t nBase;
  int nPatches = 0;
  uint16_t nPatchUnit[kPatches] = {};  // biased
  uint16_t nPatchValue[kPatches] = {};
};

std::optional<WindowForm> MakeWindowForm(const GLLinearWindow& window, uint32_t nScale) {
  const int nLow = window.nLow + (window.bSigned ? 32768 : 0);
  if (nLow < 0 || window.nWidth < 0 || nLow + window.nWidth > 65535 || window.nBase < 0) return std::nullopt;
  const uint64_t nTop = static_cast<uint64_t>(window.nWidth) * nScale;
  if ((nTop >> 16) > 0xFFFF || window.nBase + (nTop >> 24) > 0xFF) return std::nullopt;
  WindowForm form;
  form.nBias = static_cast<uint16_t>(window.bSigned ? 0x8000 : 0);
  form.nLow = static_cast<uint16_t>(nLow);
  form.nTop = static_cast<uint16_t>(nLow + window.nWidth);
  form.nScaleHigh = static_cast<uint16_t>(nScale >> 16);
  form.nScaleLow = static_cast<uint16_t>(nScale & 0xFFFF);
  form.nBase = static_cast<uint16_t>(window.nBase);
  return form;
}

// The window's byte for a biased unit, without the patches.
inline uint16_t WindowValue(uint16_t u, const WindowForm& f) {
  // The unit held to the window, then its distance from the low end.
  u = u < f.nTop ? u : f.nTop;
  u = u > f.nLow ? u : f.nLow;
  const auto d = static_cast<uint16_t>(u - f.nLow);
  const auto t = static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint32_t>(d) * f.nScaleHigh) +
                                       static_cast<uint16_t>((static_cast<uint32_t>(d) * f.nScaleLow) >> 16));
  return static_cast<uint16_t>(f.nBase + (t >> 8));
}

// The least and greatest biased unit met so far.
struct UnitRange {
  uint16_t nMin = 0xFFFF;
  uint16_t nMax = 0;
};

// One row through the window, widening the range by the row's units;
// PATCHED: with the form's patches (unused ones repeat a used one). Built
// for wider vectors too, picked by the processor at load time.
template <bool PATCHED>
inline void WindowRowBody(const BYTE* __restrict s, BYTE* __restrict d, int w, const WindowForm& form,
                          UnitRange& range) {
  const WindowForm f = form;
  uint16_t nMin = range.nMin;
  uint16_t nMax = range.nMax;
  for (int i = 0; i < w; i++) {
    const auto u = static_cast<uint16_t>(Load16(s + 2 * i) ^ f.nBias);
    nMin = u < nMin ? u : nMin;
    nMax = u > nMax ? u : nMax;
    uint16_t v = WindowValue(u, f);
    if constexpr (PATCHED) {
      for (int k = 0; k < kPatches; k++) v = u == f.nPatchUnit[k] ? f.nPatchValue[k] : v;
    }
    d[i] = static_cast<BYTE>(v);
  }
  range = {nMin, nMax};
}

// Kernels built three times, for AVX-512 (x86-64-v4), for AVX2 and for any
// x86-64, the one to run picked when the library loads. The thread
// sanitizer's build keeps the plain one: the picking runs before its
// run-time is ready and would crash the load.
#if defined(__SANITIZE_THREAD__)
#define GL_WIDE_KERNEL
#else
#define GL_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif

GL_WIDE_KERNEL void WindowRow16(const BYTE* __restrict s, BYTE* __restrict d, int w, const WindowForm& form,
                                UnitRange& range) {
  WindowRowBody<false>(s, d, w, form, range);
}

GL_WIDE_KERNEL void PatchedWindowRow16(const BYTE* __restrict s, BYTE* __restrict d, int w, const WindowForm& form,
                                       UnitRange& range) {
  WindowRowBody<true>(s, d, w, form, range);
}

// True when the window (unpatched) gives the table's entry for the n table
// indexes from nFirst on.
GL_WIDE_KERNEL bool WindowMatches(const BYTE* pTable, const WindowForm& f, uint32_t nFirst, int n) {
  const BYTE* pEntries = pTable + nFirst;
  uint16_t nDiffer = 0;
  for (int i = 0; i < n; i++)
    nDiffer |= static_cast<uint16_t>(WindowValue(static_cast<uint16_t>((nFirst + i) ^ f.nBias), f) ^ pEntries[i]);
  return nDiffer == 0;
}

// Calls visit(first table index, count) for the table indexes of the biased
// units from nFirst to nLast: one run, or two where they cross the sign.
template <class Visit>
bool ForTableRuns(const WindowForm& f, uint32_t nFirst, uint32_t nLast, Visit visit) {
  if (nFirst > nLast) return true;
  const auto run = [&](uint32_t a, uint32_t b) { return visit(a, static_cast<int>(b - a) + 1); };
  if (!f.nBias || nLast < 0x8000) return run(nFirst ^ f.nBias, nLast ^ f.nBias);
  if (nFirst >= 0x8000) return run(nFirst - 0x8000, nLast - 0x8000);
  return run(nFirst + 0x8000, 0xFFFF) && run(0, nLast - 0x8000);
}

// Records in the form where the window differs from the table inside it
// (checked in blocks, the differing ones unit by unit); false when it
// differs in more than kPatches places, or at either end, whose values the
// units beyond the ends take as well.
bool PatchInterior(const BYTE* pTable, WindowForm& f) {
  constexpr int kBlock = 256;
  for (const uint16_t u : {f.nLow, f.nTop})
    if (WindowValue(u, f) != pTable[u ^ f.nBias]) return false;
  return ForTableRuns(f, f.nLow, f.nTop, [&](uint32_t nFirst, int n) {
    for (int nDone = 0; nDone < n; nDone += kBlock) {
      const int nCount = std::min(kBlock, n - nDone);
      const uint32_t nStart = nFirst + static_cast<uint32_t>(nDone);
      if (WindowMatches(pTable, f, nStart, nCount)) continue;
      for (uint32_t i = nStart; i < nStart + static_cast<uint32_t>(nCount); i++) {
        const auto u = static_cast<uint16_t>(i ^ f.nBias);
        if (WindowValue(u, f) == pTable[i]) continue;
        if (f.nPatches == kPatches) return false;
        f.nPatchUnit[f.nPatches] = u;
        f.nPatchValue[f.nPatches] = pTable[i];
        f.nPatches++;
      }
    }
    return true;
  });
}

// The form that reproduces the table inside the window with the fewest
// patches: the scale as given or one off it.
std::optional<WindowForm> FitWindow(const BYTE* pTable, const GLLinearWindow& window) {
  std::optional<WindowForm> best;
  for (const int64_t nScale : {int64_t{window.nScale}, int64_t{window.nScale} - 1, int64_t{window.nScale} + 1}) {
    if (nScale < 0 || nScale > 0xFFFFFFFF) continue;
    std::optional<WindowForm> form = MakeWindowForm(window, static_cast<uint32_t>(nScale));
    if (!form || !PatchInterior(pTable, *form)) continue;
    if (!best || form->nPatches < best->nPatches) best = form;
    if (best->nPatches == 0) break;
  }
  if (best)
    for (int k = best->nPatches; k < kPatches; k++) {
      // Unused patches repeat the first, or give the low end its own value.
      best->nPatchUnit[k] = best->nPatches ? best->nPatchUnit[0] : best->nLow;
      best->nPatchValue[k] = best->nPatches ? best->nPatchValue[0] : WindowValue(best->nLow, *best);
    }
  return best;
}

// Rows through the window where it reproduces the table for every unit the
// source holds, else through the table. The window is fitted inside its
// ends first; the rows are then converted and the units they held outside
// the ends (where the window is flat) checked after, so that the source is
// read once in the usual case.
void WindowRows16(const BYTE* pSrc, BYTE* pDst, int w, int h, int nSrcPitch, int nDstPitch, const BYTE* pTable,
                  const GLLinearWindow& window) {
  const auto rows = [&](const WindowForm* pForm) {
    UnitRange range;
    for (int y = 0; y < h; y++) {
      const BYTE* s = pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch;
      BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstPitch;
      if (!pForm) TableRow16(s, d, w, pTable);
      else if (pForm->nPatches) PatchedWindowRow16(s, d, w, *pForm, range);
      else WindowRow16(s, d, w, *pForm, range);
    }
    return range;
  };
  const std::optional<WindowForm> form = FitWindow(pTable, window);
  if (!form) {
    rows(nullptr);
    return;
  }
  const UnitRange range = rows(&*form);
  if (range.nMin > range.nMax) return;
  const auto flat = [&](uint32_t nFirst, int n) { return WindowMatches(pTable, *form, nFirst, n); };
  const bool bBelow = range.nMin >= form->nLow ||
                      ForTableRuns(*form, range.nMin, std::min<uint32_t>(range.nMax, form->nLow - 1u), flat);
  const bool bAbove = range.nMax <= form->nTop ||
                      ForTableRuns(*form, std::max<uint32_t>(range.nMin, form->nTop + 1u), range.nMax, flat);
  if (!bBelow || !bAbove) rows(nullptr);
}

// Significant bits of a unit of the given depth: 8 for bytes and colour
// pixels, 9 to 16 for words.
int SignificantBits(int nBits) {
  const int nBytes = BytesPerUnit(nBits);
  if (nBytes == 2) return std::clamp(nBits, 9, 16);
  return 8;
}

// Between depths without a table each unit keeps its place in its value
// range: it is shifted by the difference of the significant bits, held to
// the destination's range; a colour pixel reads as the mean of its bytes and
// is written as a grey pixel.
void ConvertRows(const BYTE* pSrc, BYTE* pDst, int w, int h, int nSrcBits, int nDstBits, int nSrcPitch, int nDstPitch) {
  const int nSrcBytes = BytesPerUnit(nSrcBits);
  const int nDstBytes = BytesPerUnit(nDstBits);
  const int nShift = SignificantBits(nDstBits) - SignificantBits(nSrcBits);
  const uint32_t nMax = (1u << SignificantBits(nDstBits)) - 1;
  for (int y = 0; y < h; y++) {
    const BYTE* s = pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch;
    BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstPitch;
    for (int x = 0; x < w; x++, s += nSrcBytes, d += nDstBytes) {
      uint32_t v;
      if (nSrcBytes == 1) v = s[0];
      else if (nSrcBytes == 2) v = Load16(s);
      else v = (static_cast<uint32_t>(s[0]) + s[1] + s[2]) / 3;
      v = nShift >= 0 ? v << nShift : v >> -nShift;
      v = std::min(v, nMax);
      if (nDstBytes == 1) d[0] = static_cast<BYTE>(v);
      else if (nDstBytes == 2) Store16(d, v);
      else d[0] = d[1] = d[2] = static_cast<BYTE>(v);
    }
  }
}

// --- resampling ---

// Nearest neighbour for units of nBytes bytes.
void StretchRows(const BYTE* pSrc, BYTE* pDst, int sw, int sh, int dw, int dh, int nSrcPitch, int nDstPitch,
                 int nBytes) {
  const auto nStep = static_cast<int64_t>((sw - 1) / static_cast<double>(dw) * 65536.0);
  const size_t nRowBytes = static_cast<size_t>(dw) * nBytes;
  int nPrevRow = -1;
  for (int y = 0; y < dh; y++) {
    BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstPitch;
    const int nRow = static_cast<int>(static_cast<int64_t>(y) * sh / dh);
    if (nRow == nPrevRow) {
      memcpy(d, d - nDstPitch, nRowBytes);
      continue;
    }
    nPrevRow = nRow;
    const BYTE* s = pSrc + static_cast<ptrdiff_t>(nRow) * nSrcPitch;
    for (int x = 0; x < dw; x++) {
      const auto nColumn = static_cast<int>(std::min<int64_t>(((x + 1) * nStep) >> 16, sw - 1));
      switch (nBytes) {
        case 1: d[x] = s[nColumn]; break;
        case 2: memcpy(d + 2 * x, s + 2 * nColumn, 2); break;
        default: memcpy(d + 3 * x, s + 3 * nColumn, 3); break;
      }
    }
  }
}

// Bilinear resampling in 16.16 fixed point. The weights of a pair sum to
// 32767 out of 32768, so a flat area comes out one or two units low.
// SIGNED: 16-bit units are two's complement and weighed as signed numbers
// (the shifts then round toward minus infinity; positive units come out as
// they do unsigned).
template <int BYTES, bool SIGNED = false>
void SmoothRows(const BYTE* pSrc, BYTE* pDst, int sw, int sh, int dw, int dh, int nSrcPitch, int nDstPitch) {
  using Value = std::conditional_t<SIGNED, int32_t, uint32_t>;
  const auto nColStep = static_cast<uint64_t>((sw - 1) / static_cast<double>(dw) * 65536.0);
  const auto nRowStep = static_cast<uint64_t>((sh - 1) / static_cast<double>(dh) * 65536.0);
  auto unit = [](const BYTE* row, int c) -> Value {
    if constexpr (BYTES == 1) return row[c];
    else if constexpr (SIGNED) return static_cast<int16_t>(Load16(row + 2 * c));
    else return Load16(row + 2 * c);
  };
  const int nYieldEvery = BYTES == 2 ? 256 : 16;
  for (int y = 0; y < dh; y++) {
    const uint64_t nRowAcc = static_cast<uint64_t>(y) * nRowStep;
    const int r0 = static_cast<int>(std::min<uint64_t>(nRowAcc >> 16, static_cast<uint64_t>(sh - 1)));
    // The second row only ever weighs something inside the source.
    const int r1 = std::min(r0 + 1, sh - 1);
    const auto fy = static_cast<uint32_t>(nRowAcc & 0xFFFF);
    const auto wy0 = static_cast<Value>((65535 - fy) >> 1);
    const auto wy1 = static_cast<Value>(fy >> 1);
    const BYTE* s0 = pSrc + static_cast<ptrdiff_t>(r0) * nSrcPitch;
    const BYTE* s1 = pSrc + static_cast<ptrdiff_t>(r1) * nSrcPitch;
    auto vertical = [&](int c) -> Value { return (unit(s0, c) * wy0 + unit(s1, c) * wy1) >> 15; };

    BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstPitch;
    Value nPrev = 65535;
    Value nCur = vertical(0);
    uint64_t nColAcc = 65535;
    uint64_t nColumn = 0;
    for (int x = 0; x < dw; x++) {
      const auto fx = static_cast<uint32_t>(nColAcc & 0xFFFF);
      const Value v = (nPrev * static_cast<Value>((65535 - fx) >> 1) + nCur * static_cast<Value>(fx >> 1)) >> 15;
      if constexpr (BYTES == 1) d[x] = static_cast<BYTE>(v);
      else Store16(d + 2 * x, static_cast<uint32_t>(v));
      nColAcc += nColStep;
      if ((nColAcc >> 16) != nColumn) {
        nColumn = nColAcc >> 16;
        nPrev = nCur;
        nCur = vertical(static_cast<int>(std::min<uint64_t>(nColumn, static_cast<uint64_t>(sw - 1))));
      }
    }
    if ((dh - y) % nYieldEvery == 0) std::this_thread::yield();
  }
  if (BYTES == 1) std::this_thread::yield();
}

}  // namespace

int GLProcCopy(const void* pSrcV, void* pDstV, int nWidth, int nHeight, int nSrcBits, int nDstBits, int nSrcPitch,
               int nDstPitch, int, int*, const void* pTable) {
  if (nWidth <= 0 || nHeight <= 0 || !pSrcV || !pDstV) return 0;
  const auto* pSrc = static_cast<const BYTE*>(pSrcV);
  auto* pDst = static_cast<BYTE*>(pDstV);
  const auto* pTab = static_cast<const BYTE*>(pTable);
  const int nSrcBytes = BytesPerUnit(nSrcBits);
  const int nDstBytes = BytesPerUnit(nDstBits);

  if (pTab && (nSrcBytes == 1 || nSrcBytes == 2)) {
    // One output byte per unit, whatever the destination depth.
    const size_t nRead = Extent(nWidth, nHeight, nSrcPitch, nSrcBytes);
    const size_t nWrite = Extent(nWidth, nHeight, nDstPitch, 1);
    if (nSrcBytes == 2) {
      if (!Guard(pSrc, nRead, 943, pDst, nWrite, 944)) return 0;
      for (int y = 0; y < nHeight; y++)
        TableRow16(pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch, pDst + static_cast<ptrdiff_t>(y) * nDstPitch, nWidth,
                   pTab);
    } else {
      if (!Guard(pSrc, nRead, 1091, pDst, nWrite, 1092)) return 0;
      for (int y = 0; y < nHeight; y++)
        TableRow8(pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch, pDst + static_cast<ptrdiff_t>(y) * nDstPitch, nWidth,
                  pTab);
    }
    return 0;
  }

  const size_t nRead = Extent(nWidth, nHeight, nSrcPitch, nSrcBytes);
  const size_t nWrite = Extent(nWidth, nHeight, nDstPitch, nDstBytes);
  if (nSrcBytes != nDstBytes) {
    if (!Guard(pSrc, nRead, 1296, pDst, nWrite, 1297)) return 0;
    ConvertRows(pSrc, pDst, nWidth, nHeight, nSrcBits, nDstBits, nSrcPitch, nDstPitch);
    return 0;
  }
  if (nSrcBytes == 2) {
    if (!Guard(pSrc, nRead, 1240, pDst, nWrite, 1241)) return 0;
  } else if (!Guard(pSrc, nRead, 1296, pDst, nWrite, 1297)) {
    return 0;
  }
  const size_t nRowBytes = static_cast<size_t>(nWidth) * nSrcBytes;
  for (int y = 0; y < nHeight; y++)
    memcpy(pDst + static_cast<ptrdiff_t>(y) * nDstPitch, pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch, nRowBytes);
  return 0;
}

int GLProcCopyWindow(const void* pSrcV, void* pDstV, int nWidth, int nHeight, int nSrcPitch, int nDstPitch,
                     const void* pTable, const GLLinearWindow& window) {
  if (nWidth <= 0 || nHeight <= 0 || !pSrcV || !pDstV || !pTable) return 0;
  const auto* pSrc = static_cast<const BYTE*>(pSrcV);
  auto* pDst = static_cast<BYTE*>(pDstV);
  const auto* pTab = static_cast<const BYTE*>(pTable);
  const size_t nRead = Extent(nWidth, nHeight, nSrcPitch, 2);
  const size_t nWrite = Extent(nWidth, nHeight, nDstPitch, 1);
  if (!Guard(pSrc, nRead, 943, pDst, nWrite, 944)) return 0;
  // The window writes its rows before it knows that it fits, so a source
  // that the destination overlaps goes through the table.
  const auto uSrc = reinterpret_cast<uintptr_t>(pSrc);
  const auto uDst = reinterpret_cast<uintptr_t>(pDst);
  if (uSrc < uDst + nWrite && uDst < uSrc + nRead) {
    for (int y = 0; y < nHeight; y++)
      TableRow16(pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch, pDst + static_cast<ptrdiff_t>(y) * nDstPitch, nWidth,
                 pTab);
    return 0;
  }
  WindowRows16(pSrc, pDst, nWidth, nHeight, nSrcPitch, nDstPitch, pTab, window);
  return 0;
}

int GLProcConvolve(const void* pSrcV, void* pDstV, int nWidth, int nHeight, int nLow, int nHigh, int nSrcPitch,
                   int nDstPitch, int nBits, int*, const void* pMatrix) {
  if (BytesPerUnit(nBits) == 1) {
    CErHandler::PrintTextEx(kSource, 155, "");
    CErHandler::PrintText("ERROR: convolution of 8-bit images is not supported. ");
    return 0;
  }
  if (BytesPerUnit(nBits) != 2 || nWidth <= 0 || nHeight <= 0 || !pMatrix || !pSrcV || !pDstV) return 0;
  const auto* pSrc = static_cast<const BYTE*>(pSrcV);
  auto* pDst = static_cast<BYTE*>(pDstV);
  // The output's neighbourhoods span two more columns and rows of source.
  if (!Guard(pSrc, Extent(nWidth + 2, nHeight + 2, nSrcPitch, 2), 178, pDst, Extent(nWidth, nHeight, nDstPitch, 2),
             179))
    return 0;

  const auto* pRecord = static_cast<const GLFilterMatrix*>(pMatrix);
  const int nShift = std::clamp<int>(pRecord->nShift, 0, 31);
  int k[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) k[r][c] = pRecord->nWeight[r][c];
  // The clamp bounds in 64 bits, so that no shift of a large range overflows.
  const int64_t nLowBound = static_cast<int64_t>(nLow) * (int64_t{1} << nShift);
  const int64_t nHighBound = static_cast<int64_t>(nHigh) * (int64_t{1} << nShift);

  for (int y = 0; y < nHeight; y++) {
    const BYTE* s0 = pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch;
    const BYTE* s1 = s0 + nSrcPitch;
    const BYTE* s2 = s1 + nSrcPitch;
    BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstPitch;
    for (int x = 0; x < nWidth; x++) {
      const BYTE* a = s0 + 2 * x;
      const BYTE* b = s1 + 2 * x;
      const BYTE* c = s2 + 2 * x;
      const int64_t nSum = k[0][0] * static_cast<int64_t>(Load16(a)) + k[0][1] * static_cast<int64_t>(Load16(a + 2)) +
                           k[0][2] * static_cast<int64_t>(Load16(a + 4)) + k[1][0] * static_cast<int64_t>(Load16(b)) +
                           k[1][1] * static_cast<int64_t>(Load16(b + 2)) +
                           k[1][2] * static_cast<int64_t>(Load16(b + 4)) + k[2][0] * static_cast<int64_t>(Load16(c)) +
                           k[2][1] * static_cast<int64_t>(Load16(c + 2)) +
                           k[2][2] * static_cast<int64_t>(Load16(c + 4));
      const int64_t t = nSum > nLowBound ? nSum : nLowBound;
      const int64_t nResult = nSum > nHighBound ? nHighBound : t;
      Store16(d + 2 * x, static_cast<uint32_t>(nResult) >> nShift);
    }
  }
  return 0;
}

int GLProcInvert(const void* pSrcV, void* pDstV, int nWidth, int nHeight, int nLow, int nHigh, int nSrcPitch,
                 int nDstPitch, int nBits, int*, const void*) {
  const int nBytes = BytesPerUnit(nBits);
  if (nWidth <= 0 || nHeight <= 0 || (nBytes != 1 && nBytes != 2) || !pSrcV || !pDstV) return 0;
  const auto* pSrc = static_cast<const BYTE*>(pSrcV);
  auto* pDst = static_cast<BYTE*>(pDstV);
  if (!Guard(pSrc, Extent(nWidth, nHeight, nSrcPitch, nBytes), 62, pDst, Extent(nWidth, nHeight, nDstPitch, nBytes),
             63))
    return 0;
  const uint32_t nSum = static_cast<uint32_t>(nLow) + static_cast<uint32_t>(nHigh);
  for (int y = 0; y < nHeight; y++) {
    const BYTE* s = pSrc + static_cast<ptrdiff_t>(y) * nSrcPitch;
    BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstPitch;
    if (nBytes == 1) {
      for (int x = 0; x < nWidth; x++) d[x] = static_cast<BYTE>(nSum - s[x]);
    } else {
      for (int x = 0; x < nWidth; x++) Store16(d + 2 * x, nSum - Load16(s + 2 * x));
    }
  }
  return 0;
}

int GLProcStretch(const void* pSrcV, void* pDstV, int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                  int nSrcPitch, int nDstPitch, int nBits, int*, const void*) {
  if (nDstHeight < 1) return -1;
  const int nBytes = BytesPerUnit(nBits);
  if (nBytes < 1 || nBytes > 3 || nSrcWidth <= 0 || nSrcHeight <= 0 || nDstWidth <= 0 || !pSrcV || !pDstV) return 0;
  const auto* pSrc = static_cast<const BYTE*>(pSrcV);
  auto* pDst = static_cast<BYTE*>(pDstV);
  if (!Guard(pSrc, Extent(nSrcWidth, nSrcHeight, nSrcPitch, nBytes), 337, pDst,
             Extent(nDstWidth, nDstHeight, nDstPitch, nBytes), 338))
    return 0;
  StretchRows(pSrc, pDst, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, nSrcPitch, nDstPitch, nBytes);
  return 0;
}

int GLProcSmooth(const void* pSrcV, void* pDstV, int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                 int nSrcPitch, int nDstPitch, int nBits, int* pStop, const void* pExtra) {
  const int nBytes = BytesPerUnit(nBits);
  if (nBytes == 3)
    return GLProcStretch(pSrcV, pDstV, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, nSrcPitch, nDstPitch, nBits, pStop,
                         pExtra);
  if (nSrcWidth <= 0 || nSrcHeight <= 0 || nDstWidth <= 0 || nDstHeight <= 0 || !pSrcV || !pDstV) return 0;
  if (nBytes != 1 && nBytes != 2) return 0;
  const auto* pSrc = static_cast<const BYTE*>(pSrcV);
  auto* pDst = static_cast<BYTE*>(pDstV);
  const size_t nWrite = Extent(nDstWidth, nDstHeight, nDstPitch, nBytes);
  if (nBytes == 2) {
    if (!Guard(pSrc, 0, 0, pDst, nWrite, 462)) return 0;
    if (pExtra && *static_cast<const int*>(pExtra) != 0)
      SmoothRows<2, true>(pSrc, pDst, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, nSrcPitch, nDstPitch);
    else
      SmoothRows<2>(pSrc, pDst, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, nSrcPitch, nDstPitch);
  } else {
    if (!Guard(pSrc, Extent(nSrcWidth, nSrcHeight, nSrcPitch, 1), 779, pDst, nWrite, 780)) return 0;
    SmoothRows<1>(pSrc, pDst, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight, nSrcPitch, nDstPitch);
  }
  return 0;
}

const GLPROC GLProcTable[5] = {&GLProcCopy, &GLProcConvolve, &GLProcInvert, &GLProcStretch, &GLProcSmooth};
