// The pixel paths of cine: converting a 512 x 512 16-bit slice through a
// lookup table, stretching it bilinearly to 1024 x 1024, convolving it and
// building its histogram.
#include "GLBitmap.h"
#include "GLBuffer.h"
#include "GLConfig.h"
#include "GLFilter.h"
#include "GLHist.h"
#include "GLLUT.h"
#include "GLProc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kSize = 512;

// The ramp image and lookup table the benchmarks share. The constructor makes the member
// configuration the engine's own, so the destructor must withdraw it before that member dies.
struct Slice {
  Slice() {
    config.Init();
    CGLConfig::Set(&config);
    source.SetSize(kSize, kSize, 16);
    auto* pUnits = static_cast<uint16_t*>(calloc(static_cast<size_t>(kSize) * kSize, sizeof(uint16_t)));
    // The remainder keeps units within 0 to 4095, the range set below: x = 511, y = 511 gives 3577
    // + 6643 = 10220, stored as 2028.
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) pUnits[y * kSize + x] = static_cast<uint16_t>((x * 7 + y * 13) % 4096);
    source.SetData(pUnits, static_cast<UINT>(source.GetSize()), 1, FALSE);
    double lo = 0, hi = 4095;
    source.SetRange(lo, hi);
    lut = new CGLLUT;
    lut->Attach();
    lo = 500;
    hi = 3000;
    lut->SetRange(lo, hi);
  }
  ~Slice() {
    lut->Release();
    CGLConfig::Set(nullptr);
  }
  CGLConfig config;
  CGLBuffer source;
  CGLLUT* lut = nullptr;
};

// Built on the first call and kept until the program ends; callers fetch it before their timed
// loop, so its construction is not measured.
Slice& TheSlice() {
  static Slice s_slice;
  return s_slice;
}

std::unique_ptr<CGLBuffer> MakeTarget(int w, int h, int nBits) {
  auto pTarget = std::make_unique<CGLBuffer>();
  pTarget->SetSize(w, h, nBits);
  pTarget->SetData(calloc(static_cast<size_t>(pTarget->GetSize()), 1), static_cast<UINT>(pTarget->GetSize()), 1, FALSE);
  return pTarget;
}

void BM_TableConversionToBuffer(benchmark::State& state) {
  Slice& slice = TheSlice();
  auto pTarget = MakeTarget(kSize, kSize, 8);
  const CRect rect(0, 0, kSize, kSize);
  for (auto _ : state) {
    slice.source.Copy(pTarget.get(), rect, rect, 0, slice.lut, nullptr);
    // Makes the compiler treat the written pixels as observed, so it cannot drop the copy as
    // unused work.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_TableConversionToBuffer)->Unit(benchmark::kMicrosecond);

void BM_TableConversionToBitmap(benchmark::State& state) {
  Slice& slice = TheSlice();
  CGLBitmap bitmap;
  const CRect rect(0, 0, kSize, kSize);
  bitmap.Create(nullptr, rect, 8, 0);
  for (auto _ : state) {
    slice.source.Copy(&bitmap, rect, rect, 0, slice.lut, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_TableConversionToBitmap)->Unit(benchmark::kMicrosecond);

// What the table conversion is measured against: one plain pass over the
// same bytes, the slice's units copied to a block of their size.
void BM_PlainMemoryPass(benchmark::State& state) {
  Slice& slice = TheSlice();
  // Sixteen bits match the slice's depth, 512 * 512 * 2 = 524288 bytes, so the memcpy of the
  // source's size fits.
  auto pTarget = MakeTarget(kSize, kSize, 16);
  const auto nBytes = static_cast<size_t>(slice.source.GetSize());
  for (auto _ : state) {
    memcpy(pTarget->GetDataPtr(), slice.source.GetDataPtr(), nBytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_PlainMemoryPass)->Unit(benchmark::kMicrosecond);

// The kernel alone, without the buffer's private copy of the table.
void BM_TableKernel(benchmark::State& state) {
  Slice& slice = TheSlice();
  auto pTarget = MakeTarget(kSize, kSize, 8);
  const void* pTable = slice.lut->GetData();
  for (auto _ : state) {
    // The row lengths are written out by hand: 1024 bytes for 16-bit source rows, 512 for 8-bit
    // target rows. Changing a depth means changing its row length too.
    GLProcCopy(slice.source.GetDataPtr(), pTarget->GetDataPtr(), kSize, kSize, 16, 8, 2 * kSize, kSize, 0, nullptr,
               pTable);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_TableKernel)->Unit(benchmark::kMicrosecond);

void BM_BilinearStretch1024(benchmark::State& state) {
  Slice& slice = TheSlice();
  auto pTarget = MakeTarget(1024, 1024, 16);
  for (auto _ : state) {
    slice.source.Stretch(pTarget.get(), CRect(0, 0, kSize, kSize), CRect(0, 0, 1024, 1024), 4, nullptr);
    benchmark::ClobberMemory();
  }
  // Counts output pixels, 1048576 a round, four times the number of source pixels.
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_BilinearStretch1024)->Unit(benchmark::kMicrosecond);

void BM_Convolution3x3(benchmark::State& state) {
  Slice& slice = TheSlice();
  CGLFilter filter(2);
  filter.SetFactor(-4);
  for (auto _ : state) {
    // Process has to replace this pointer with a new buffer, which the delete below frees. The
    // pointer is set again each round because the source itself is static and must not be deleted.
    CGLBuffer* pBuffer = &slice.source;
    CRect source(0, 0, kSize, kSize), target(0, 0, kSize, kSize);
    filter.Process(pBuffer, source, target, 0, nullptr);
    delete pBuffer;
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_Convolution3x3)->Unit(benchmark::kMicrosecond);

// A CT slice as scanners write it: signed units, a disc of noisy tissue
// and air inside a constant padding value (a fifth of the units).
struct CTSlice {
  CTSlice() {
    // Finishing this static first also means it is destroyed after the CT slice.
    TheSlice();  // the configuration
    source.SetSize(kSize, kSize, 16);
    auto* pUnits = static_cast<int16_t*>(calloc(static_cast<size_t>(kSize) * kSize, sizeof(int16_t)));
    // The fixed seed gives the same picture on every run; unsigned arithmetic wraps without
    // undefined behaviour.
    uint32_t noise = 1;
    for (int y = 0; y < kSize; y++) {
      for (int x = 0; x < kSize; x++) {
        noise = noise * 1103515245u + 12345u;
        const int r2 = (x - kSize / 2) * (x - kSize / 2) + (y - kSize / 2) * (y - kSize / 2);
        // Comparing squared distances avoids a square root. The centre gives 40 + 512 % 200 = 152
        // plus noise of 0 to 31; between radius 180 and 256 lies air from -1000 to -969; the
        // corners beyond stay at exactly -2000.
        const int nTissue = r2 < 180 * 180 ? 40 + (x + y) % 200 : -1000;
        pUnits[y * kSize + x] = static_cast<int16_t>(r2 < 256 * 256 ? nTissue + int((noise >> 16) & 31) : -2000);
      }
    }
    source.SetData(pUnits, static_cast<UINT>(source.GetSize()), 1, FALSE);
    // The units are stored as int16_t; read as unsigned, the padding of -2000 would count as
    // 63536.
    source.SetSigned(1);
  }
  CGLBuffer source;
};

// Arg 0: the ramp of the other benchmarks; 1: the CT slice.
void BM_HistogramCreate(benchmark::State& state) {
  static CTSlice s_ct;
  CGLBuffer& source = state.range(0) == 0 ? TheSlice().source : s_ct.source;
  for (auto _ : state) {
    CGLHist hist;
    hist.Create(&source, CRect(), 0, 256);
    benchmark::DoNotOptimize(hist.GetDataPtr());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_HistogramCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
