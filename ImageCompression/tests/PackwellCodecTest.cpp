// The codec classes: round trips by codec and depth, orientation and colour
// order, the base's records and defer function, the trace bridge, and the
// contract cases of the codecs' options.
#include "PackwellTestImages.h"
#include "QorIcTracer.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

using namespace pwtest;

namespace {

// ---------------------------------------------------------------------------
// Trace bridge (first: its "nothing registered" case needs a fresh library).

struct STraceLine {
  // The tests look for 2 (warnings) and 3 (errors) here.
  int level;
  std::string text;
  bool wide;
};
// The callbacks stay registered for the process, whose other tests may fail from many threads.
std::mutex g_linesLock;
// Both LogA and LogW append here, so a message routed to both sets shows up twice, told apart by
// the wide flag.
std::vector<STraceLine> g_lines;
// Both callback sets are registered with IsEnabled, so clearing this one flag silences the two of
// them together.
bool g_enabled = true;
int g_initCalls = 0;
std::string g_initFile;

// Keeps a copy of the file name, so that the test can check the bytes the 8-bit set was given for
// a wide name.
int InitA(const char* file, bool) {
  ++g_initCalls;
  g_initFile = file;
  return 0;
}
// Shares its counter with InitA: one QorIcTraceInit that reaches both sets raises it by 2.
int InitW(const wchar_t*, bool) {
  ++g_initCalls;
  return 0;
}
int Term() { return 0; }
// Non-zero means failure to the library; registered late in the trace test to see how
// QorIcTraceEnable reports it.
int EnableFails(bool) { return 1; }
int Enable(bool on) {
  g_enabled = on;
  return 0;
}
bool IsEnabled() { return g_enabled; }
int LogA(const char*, int, int level, const char* text) {
  std::lock_guard guard(g_linesLock);
  g_lines.push_back({level, text, false});
  return 0;
}
int LogW(const wchar_t*, int, int level, const wchar_t* text) {
  std::string narrow;
  // Characters from 128 up become '?', so that Logged can search wide lines for plain ASCII text.
  for (; *text; ++text) narrow += *text < 128 ? char(*text) : '?';
  std::lock_guard guard(g_linesLock);
  g_lines.push_back({level, narrow, true});
  return 0;
}

// The level must match exactly, while the text may sit anywhere in the line. Narrow and wide lines
// count alike, so a hit does not tell which set was called.
bool Logged(int level, const std::string& part) {
  return std::any_of(g_lines.begin(), g_lines.end(),
                     [&](const STraceLine& l) { return l.level == level && l.text.find(part) != std::string::npos; });
}

// The steps build on one another: refusals while nothing is registered, then both sets in use,
// then the sets disabled, then an 8-bit set whose Enable fails. That last set stays registered
// when the test ends, so a later QorIcTraceEnable in this process would meet EnableFails.
TEST(PackwellTrace, RegistrationAndRouting) {
  // nothing registered yet
  EXPECT_EQ(QorIcTraceEnable(true), QORIC_NO_TRACE_METHODS);
  EXPECT_EQ(QorIcTraceInit(L"trace.log", true), QORIC_NO_TRACE_METHODS);
  EXPECT_EQ(QorIcTraceTerm(), QORIC_NO_TRACE_METHODS);
  // a null among the first five refuses the set
  EXPECT_EQ(QorIcInitializeTraceMethodsA(InitA, Term, nullptr, IsEnabled, LogA, nullptr), QORIC_INVALID_PARAMETERS);
  // The refused set must leave no part of itself behind, so the library still answers as if
  // nothing had been registered.
  EXPECT_EQ(QorIcTraceEnable(true), QORIC_NO_TRACE_METHODS);

  ASSERT_EQ(QorIcInitializeTraceMethodsA(InitA, Term, Enable, IsEnabled, LogA, nullptr), QORIC_OK);
  ASSERT_EQ(QorIcInitializeTraceMethodsW(InitW, Term, Enable, IsEnabled, LogW, nullptr), QORIC_OK);
  // Zeroed after the registrations, so that the count covers the QorIcTraceInit call alone.
  g_initCalls = 0;
  EXPECT_EQ(QorIcTraceInit(L"tr\u00e4ce.log", false), QORIC_OK);
  EXPECT_EQ(g_initCalls, 2);
  // U+00E4 is C3 A4 in UTF-8. The literal is split after \xa4 because a hex escape takes in every
  // hex digit that follows, and the c and e of "ce.log" are hex digits.
  EXPECT_EQ(g_initFile,
            "tr\xc3\xa4"
            "ce.log");  // UTF-8 for the 8-bit set

  // an error reaches both sets at level 3, the not-initialised warning at level 2
  g_lines.clear();
  // Left without Initialize on purpose: that is what brings the level 2 warning checked below.
  CQorIcLosslessJpegExpand codec;
  tagSQorIcRawRegion region{};
  Buffer out;
  // A JPEG stream starts with FF D8, so a run of 0x55 already fails at the query, before any
  // decoding.
  const std::vector<uint8_t> junk(100, 0x55);
  EXPECT_EQ(Expand(codec, junk, region, out), QORIC_PEGASUS_FAILED);
  EXPECT_TRUE(Logged(2, "Expand object was not initialized - method will proceed using default parameters."));
  EXPECT_TRUE(Logged(3, "Pegasus Query failed. Returned status is"));
  EXPECT_TRUE(std::any_of(g_lines.begin(), g_lines.end(), [](const STraceLine& l) { return l.wide; }));

  // codec chatter: a cut JPEG's complaints come as warnings, never on the terminal
  {
    CQorIcLossyJpegPack pack;
    pack.Initialize();
    const auto image = SampleBytes(CtSlice(64, 64, 8), 8);
    Buffer packed;
    ASSERT_EQ(Pack(pack, Region(64, 64, 8, PT_GRAY, 64), image, packed), QORIC_OK);
    std::vector<uint8_t> broken = packed.Bytes();
    // The front half keeps the start of the stream, so the codec sets to work and then runs out of
    // data, unlike the junk above.
    broken.resize(broken.size() / 2);
    CQorIcLossyJpegExpand expand;
    expand.Initialize();
    g_lines.clear();
    // Capturing starts after the last ASSERT of this block, so a failed check cannot leave the
    // test with stderr still captured.
    testing::internal::CaptureStderr();
    Buffer decoded;
    tagSQorIcRawRegion r{};
    const long rc = Expand(expand, broken, r, decoded);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Whether a cut stream gives a partial image or a failure is left open; other codes are not
    // accepted.
    EXPECT_TRUE(rc == QORIC_OK || rc == QORIC_PEGASUS_FAILED);
    EXPECT_TRUE(Logged(2, "codec: ")) << "no codec warning on the trace bridge";
  }

  // disabled sets are not called; a failing callback gives the failure code
  g_enabled = false;
  g_lines.clear();
  EXPECT_EQ(Expand(codec, junk, region, out), QORIC_PEGASUS_FAILED);
  EXPECT_TRUE(g_lines.empty());
  // Replaces just the 8-bit set. The wide set keeps its working Enable, so the next line shows
  // that one failing callback is enough for QORIC_FAILURE.
  EXPECT_EQ(QorIcInitializeTraceMethodsA(InitA, Term, EnableFails, IsEnabled, LogA, nullptr), QORIC_OK);
  EXPECT_EQ(QorIcTraceEnable(true), QORIC_FAILURE);
  // Set back for the tests that follow, since IsEnabled stays registered with both sets.
  g_enabled = true;
}

// ---------------------------------------------------------------------------
// Round trips.

struct SRoundTrip {
  const char* name;
  // A factory, not an object, so that each row of the table runs on a codec of its own with no
  // settings left from another row.
  std::function<std::unique_ptr<CQorIcPack>()> pack;
  std::function<std::unique_ptr<CQorIcExpand>()> expand;
  int bits;             // 8, 12 or 16 gray, 24 RGB
  uint8_t expandFlags;  // of the requested region (JPEG 2000: 9)
  double maxError;      // mean absolute error in sample units; 0 exact
  uint32_t pixelType;   // expanded
  // Not always the depth that went in: 12-bit gray comes back as 12 from the JPEG codecs but as 16
  // from JPEG 2000 and the wavelet.
  int bpp;              // expanded
  uint8_t flags;        // expanded
  size_t maxBytes;      // 0: no bound
};

// With 128 columns a row takes 128, 256 or 384 bytes, each a multiple of 4, so rows aligned to 4
// bytes need no padding and images can be compared as tight arrays.
constexpr int kW = 128, kH = 96;

// One row for each codec and depth. The size bounds come from the raw size divided by the expected
// ratio plus room for headers: wavelet 8 may take 12288 / 20 + 96 = 710 bytes, lossy JPEG 2000 12
// may take 24576 / 10 + 64 = 2521. The lossless rows have no bound, as their size depends on the
// content.
std::vector<SRoundTrip> RoundTrips() {
  auto ll = MakePack<CQorIcLosslessJpegPack>();
  auto lle = MakeExpand<CQorIcLosslessJpegExpand>();
  auto ly = MakePack<CQorIcLossyJpegPack>();
  auto lye = MakeExpand<CQorIcLossyJpegExpand>();
  auto jl = MakePack<CQorIcLosslessJ2KPack>();
  auto jle = MakeExpand<CQorIcLosslessJ2KExpand>();
  auto jy = MakePack<CQorIcLossyJ2KPack>();
  auto jye = MakeExpand<CQorIcLossyJ2KExpand>();
  auto w = MakePack<CQorIcWaveletPack>();
  auto we = MakeExpand<CQorIcWaveletExpand>();
  // 12288, 24576 and 36864 bytes. A 12-bit sample is counted as the two bytes it is stored in, so
  // the ratios are against the stored size.
  const size_t gray8 = size_t(kW) * kH, gray16 = 2 * gray8, rgb = 3 * gray8;
  return {
      {"lossless JPEG 8", ll, lle, 8, 0, 0, PT_GRAY, 8, 1, 0},
      {"lossless JPEG 12", ll, lle, 12, 0, 0, PT_GRAY, 12, 1, 0},
      {"lossless JPEG 16", ll, lle, 16, 0, 0, PT_GRAY, 16, 1, 0},
      {"lossless JPEG RGB", ll, lle, 24, 0, 0, PT_RGB, 24, 1, 0},
      {"lossless JPEG 2000 8", jl, jle, 8, 9, 0, PT_GRAY, 8, 9, 0},
      {"lossless JPEG 2000 12", jl, jle, 12, 9, 0, PT_GRAY, 16, 9, 0},
      {"lossless JPEG 2000 16", jl, jle, 16, 9, 0, PT_GRAY, 16, 9, 0},
      {"lossless JPEG 2000 RGB", jl, jle, 24, 9, 0, PT_RGB, 24, 9, 0},
      {"lossy JPEG 8", ly, lye, 8, 0, 2.0, PT_GRAY, 8, 1, gray8 / 2},
      {"lossy JPEG 12", ly, lye, 12, 0, 12.0, PT_GRAY, 12, 1, gray16 / 3},
      {"lossy JPEG RGB", ly, lye, 24, 0, 10.0, PT_RGB, 24, 0, rgb / 3},
      // ratio 10 of the region's bytes, a little over for the code stream's headers
      {"lossy JPEG 2000 12", jy, jye, 12, 9, 20.0, PT_GRAY, 16, 9, gray16 / 10 + 64},
      {"lossy JPEG 2000 RGB", jy, jye, 24, 9, 3.0, PT_RGB, 24, 9, rgb / 10 + 64},
      // wavelet: ratio 20 by default, plus the container's header
      {"wavelet 8", w, we, 8, 0, 5.0, PT_GRAY, 8, 1, gray8 / 20 + 96},
      {"wavelet 12", w, we, 12, 0, 48.0, PT_GRAY, 16, 1, gray16 / 20 + 96},
      {"wavelet RGB", w, we, 24, 0, 6.0, PT_RGB, 24, 1, rgb / 20 + 96},
  };
}

// 24 stands for the colour image; other values are the gray depth, where more than 8 bits means
// two bytes a sample.
std::vector<uint8_t> InputImage(int bits) {
  return bits == 24 ? ColourImage(kW, kH) : SampleBytes(CtSlice(kW, kH, bits), bits);
}

// Packs and expands each row of the table, then checks the region the expand filled in before the
// pixels. An ASSERT that fails ends the whole test, so the rows after it are not run.
TEST(PackwellRoundTrip, EveryCodecAndDepth) {
  for (const SRoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> input = InputImage(c.bits);
    // 24 has to be tested first: it is above 8 too, but RGB is three 8-bit channels, so its error
    // is measured byte by byte and not on 16-bit samples.
    const int bytes = c.bits == 24 ? 1 : c.bits > 8 ? 2 : 1;
    const int stride = c.bits == 24 ? 3 * kW : kW * bytes;
    auto pack = c.pack();
    Buffer packed;
    ASSERT_EQ(Pack(*pack, Region(kW, kH, c.bits, c.bits == 24 ? PT_RGB : PT_GRAY, stride), input, packed), QORIC_OK)
        << QorIcGetLastError();
    ASSERT_GT(packed.size, 0u);
    // An odd stream is padded by one byte; OutputTrimmedToEvenLength shows with what.
    EXPECT_EQ(packed.size % 2, 0u);
    if (c.maxBytes) { EXPECT_LE(packed.size, c.maxBytes); }

    auto expand = c.expand();
    // Apart from the flags the region goes in as zeros, so the values checked below, dwSize of 24
    // included, were written by the expand.
    tagSQorIcRawRegion region{};
    region.bFlags = c.expandFlags;
    Buffer out;
    ASSERT_EQ(Expand(*expand, packed.Bytes(), region, out), QORIC_OK) << QorIcGetLastError();
    EXPECT_EQ(region.dwSize, 24u);
    EXPECT_EQ(region.wWidth, kW);
    EXPECT_EQ(region.wHeight, kH);
    EXPECT_EQ(region.dwPixelType, c.pixelType);
    EXPECT_EQ(region.bBitsPerPixel, c.bpp);
    EXPECT_EQ(region.bFlags, c.flags);
    EXPECT_EQ(region.sStride, stride);
    // The buffer may be larger than the image, but it must hold all rows before Rows reads them.
    ASSERT_GE(out.size, size_t(stride) * kH);
    const std::vector<uint8_t> rows = Rows(out.p, kH, region.sStride, size_t(stride));
    if (c.maxError == 0) {
      EXPECT_EQ(rows, input);
    } else {
      EXPECT_LE(MeanError(rows, input, bytes), c.maxError);
    }
  }
}

// Rows bottom-up in memory, the expand's reverse, and the red/blue order of the JPEG codecs.
TEST(PackwellRoundTrip, OrientationAndColourOrder) {
  const std::vector<uint8_t> bgr = ColourImage(kW, kH);
  const int stride = 3 * kW;
  // Copies the rows from last to first and leaves the bytes within a row alone. Applied twice it
  // gives the input back.
  auto flip = [&](const std::vector<uint8_t>& v) {
    std::vector<uint8_t> out;
    for (int y = kH - 1; y >= 0; --y) out.insert(out.end(), v.begin() + y * stride, v.begin() + (y + 1) * stride);
    return out;
  };
  // Exchanges the first and third byte of each pixel. It can run straight through the image
  // because the rows have no padding; with padded rows the steps of 3 would drift off the pixels.
  // Taking the vector by value leaves the caller's copy as it was.
  auto swapRB = [](std::vector<uint8_t> v) {
    for (size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i], v[i + 2]);
    return v;
  };
  struct SCase {
    const char* name;
    // 1 says that the first row in memory is the top one, 0 that it is the bottom one. The expand
    // gives rows top-down, so an image packed with 0 comes back flipped.
    uint8_t packFlags;
    bool reverse;
    bool swap;
  } cases[] = {
      {"top-down", 1, false, false},
      {"bottom-up", 0, false, false},
      {"reverse", 1, true, false},
      {"swap red and blue", 1, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CQorIcLosslessJpegPack pack;
    pack.Initialize();
    Buffer packed;
    ASSERT_EQ(Pack(pack, Region(kW, kH, 24, PT_RGB, stride, c.packFlags), bgr, packed), QORIC_OK);
    CQorIcLosslessJpegExpand expand;
    expand.Initialize();
    expand.SetReverse(c.reverse);
    expand.SetSwapRB(c.swap);
    tagSQorIcRawRegion region{};
    Buffer out;
    ASSERT_EQ(Expand(expand, packed.Bytes(), region, out), QORIC_OK) << QorIcGetLastError();
    // The expected image is built up step by step, one transformation for each option that is set,
    // so a new case may combine options without new code.
    std::vector<uint8_t> expected = c.packFlags ? bgr : flip(bgr);
    if (c.reverse) expected = flip(expected);
    if (c.swap) expected = swapRB(expected);
    // Lossless, so the match is exact, and the output must be 3 * 128 * 96 = 36864 bytes with
    // nothing after the last row.
    EXPECT_EQ(out.Bytes(), expected);
  }
  // the wavelet expand's own swap, done after the kit
  CQorIcWaveletPack wpack;
  wpack.Initialize();
  SQorIcWaveletCompressionParams params;
  // Fills in the defaults, so that the ratio is the one setting changed. At the default ratio the
  // stream is lossy and the exact comparison below would fail.
  wpack.InitParams(params);
  params.nCompressionRatio = 0;  // reversible
  wpack.SetParams(&params);
  Buffer packed;
  ASSERT_EQ(Pack(wpack, Region(kW, kH, 24, PT_RGB, stride), bgr, packed), QORIC_OK);
  CQorIcWaveletExpand wexpand;
  wexpand.Initialize();
  wexpand.SetSwapRB(true);
  tagSQorIcRawRegion region{};
  Buffer out;
  ASSERT_EQ(Expand(wexpand, packed.Bytes(), region, out), QORIC_OK);
  EXPECT_EQ(Rows(out.p, kH, stride, size_t(stride)), swapRB(bgr));
}

// ---------------------------------------------------------------------------
// Options and contract cases.

struct CLossyJpegPackProbe : CQorIcLossyJpegPack {
  using CQorIcLossyJpegPack::m_params;
};

// The gray and colour factors move together. The expected values fit 1600 / q cut to a whole
// number below 50 (7 gives 228, 49 gives 32) and held at 255 (6 would give 266); from 50 on they
// fall from 32 to 0 at 100. 49 and 50 check that the two ranges meet without a jump.
TEST(PackwellOptions, LossyQualityAndLimits) {
  CLossyJpegPackProbe pack;
  pack.Initialize();
  const std::pair<int, int> qualities[] = {{6, 255}, {7, 228}, {49, 32}, {50, 32}, {100, 0}};
  for (auto [q, factor] : qualities) {
    pack.SetLossyQuality(q);
    EXPECT_EQ(pack.m_params.sLumFactor, factor) << q;
    EXPECT_EQ(pack.m_params.sChromFactor, factor) << q;
  }
  pack.SetOptimizeHuffmanForSize(true);
  EXPECT_EQ(pack.m_params.nHuffmanMode, 2);
  pack.SetOptimizeHuffmanForSize(false);
  EXPECT_EQ(pack.m_params.nHuffmanMode, 3);

  CQorIcWaveletPack wavelet;
  EXPECT_EQ(wavelet.SetMaxOutputSize(500), 0u);
  EXPECT_EQ(wavelet.SetMaxOutputSize(5000), 1100u);

  CQorIcLosslessJpegPack lossless;
  SQorIcJpegLosslessCompressionParams params;
  lossless.InitParams(params);
  EXPECT_EQ(params.dwSize, 28u);
  EXPECT_EQ(params.nPredictor, 1);
  params.bOptimizeHuffmanForSize = 1;
  lossless.SetParams(&params);
  // The setter returns the value from before the call: first the 1 that came in through SetParams,
  // then the false that the first call left behind although it was asked for true.
  EXPECT_TRUE(lossless.SetOptimizeHuffmanForSize(true));
  EXPECT_FALSE(lossless.SetOptimizeHuffmanForSize(true));  // cleared whatever is asked

  // a better quality gives a larger stream
  const auto image = SampleBytes(CtSlice(kW, kH, 8), 8);
  size_t sizes[2];
  // Same image and region both times, so the quality is the one cause of a different size.
  for (int i = 0; i < 2; ++i) {
    CQorIcLossyJpegPack p;
    p.Initialize();
    p.SetLossyQuality(i == 0 ? 20 : 95);
    Buffer out;
    ASSERT_EQ(Pack(p, Region(kW, kH, 8, PT_GRAY, kW), image, out), QORIC_OK);
    sizes[i] = out.size;
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

// Gives the target size the pack would ask of the codec, without running the codec.
struct CLossyJ2KPackProbe : CQorIcLossyJ2KPack {
  // The width is set to the stride at 8 bits, so the raw size is simply stride * height. ResetParm
  // has to come first, because PrepareRequest then fills in m_Parm.
  uint32_t Target(int stride, int height) {
    const tagSQorIcRawRegion r = Region(stride, height, 8, PT_GRAY, stride);
    ResetParm();
    PrepareRequest(&r);
    return m_Parm.u.TargetSize;
  }
};

TEST(PackwellOptions, LossyJ2KTargetSize) {
  CLossyJ2KPackProbe pack;
  pack.Initialize();
  // A tenth of the raw bytes, cut to a whole number and raised to an even one: 1030 * 511 = 526330
  // gives 52633, which is odd, so 52634; 1024 * 512 = 524288 gives 52428, already even.
  EXPECT_EQ(pack.Target(1030, 511), 52634u);
  EXPECT_EQ(pack.Target(1024, 512), 52428u);
}

// The image takes 128 * 96 * 2 = 24576 bytes. The caller's buffer is first one byte too small,
// then exactly right, to pin down the limit at which the expand stops using it.
TEST(PackwellOptions, CallerBufferOneByteShort) {
  const auto image = SampleBytes(CtSlice(kW, kH, 12), 12);
  CQorIcLosslessJpegPack pack;
  pack.Initialize();
  Buffer packed;
  ASSERT_EQ(Pack(pack, Region(kW, kH, 12, PT_GRAY, 2 * kW), image, packed), QORIC_OK);
  CQorIcLosslessJpegExpand expand;
  expand.Initialize();
  for (size_t shortBy : {size_t(1), size_t(0)}) {
    // The 0xAB fill shows whether the expand wrote into a buffer it then did not use.
    std::vector<uint8_t> mine(image.size() - shortBy, 0xAB);
    uint8_t* p = mine.data();
    unsigned long size = (unsigned long)mine.size();
    tagSQorIcRawRegion region{};
    ASSERT_EQ(expand.Expand(packed.p, packed.size, &region, &p, &size), QORIC_OK);
    // The size comes back as what the image needs, in both cases, not as the length the caller
    // passed in.
    EXPECT_EQ(size, image.size());
    if (shortBy) {
      // Too small is not an error: the pointer is replaced by a buffer of the library's, which the
      // caller must give back with QorIcRelease. Callers therefore have to compare the pointer
      // afterwards to know whose buffer they hold.
      EXPECT_NE(p, mine.data());
      EXPECT_TRUE(std::all_of(mine.begin(), mine.end(), [](uint8_t b) { return b == 0xAB; }));
      EXPECT_EQ(std::vector<uint8_t>(p, p + size), image);
      QorIcRelease(p);
    } else {
      // Here the pointer still belongs to the vector, so it must not go to QorIcRelease.
      EXPECT_EQ(p, mine.data());
      EXPECT_EQ(mine, image);
    }
  }
}

TEST(PackwellOptions, RefusalsAllocateNothing) {
  // 36864 bytes: enough for 96 rows of RGB, while the regions with 2 * kH rows ask for 73728. The
  // RGB with mask region would need 49152 as well, yet it is refused for its format.
  const std::vector<uint8_t> image(3 * kW * kH, 1);
  struct SCase {
    const char* name;
    std::function<std::unique_ptr<CQorIcPack>()> pack;
    tagSQorIcRawRegion region;
    long code;
    const char* message;
  } cases[] = {
      {"lossless JPEG, RGB with mask", MakePack<CQorIcLosslessJpegPack>(), Region(kW, kH, 32, PT_RGBM, 4 * kW),
       QORIC_UNSUPPORTED_INPUT, "Unsupported input image format."},
      {"lossy JPEG, YUYV", MakePack<CQorIcLossyJpegPack>(), Region(kW, kH, 16, PT_YUYV, 2 * kW),
       QORIC_UNSUPPORTED_INPUT, "Unsupported input image format."},
      {"wavelet, stride under the width", MakePack<CQorIcWaveletPack>(), Region(kW, kH, 8, PT_GRAY, kW - 1),
       QORIC_UNSUPPORTED_INPUT, "Unsupported input image format."},
      {"wavelet, data short of the region", MakePack<CQorIcWaveletPack>(), Region(kW, 2 * kH, 24, PT_RGB, 3 * kW),
       QORIC_INVALID_PARAMETERS, "Invalid input parameters."},
      {"lossless JPEG 2000, data short of the region", MakePack<CQorIcLosslessJ2KPack>(),
       Region(kW, 2 * kH, 24, PT_RGB, 3 * kW), QORIC_PEGASUS_FAILED, "Pegasus Exec failed. Returned status is"},
  };
  // The same short RGB region gives two codes: the wavelet pack turns it down as a bad parameter,
  // while the lossless JPEG 2000 pack reports it as a failed codec run. Either way the output
  // pointer and size must stay null and 0.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pack = c.pack();
    Buffer out;
    EXPECT_EQ(Pack(*pack, c.region, image, out), c.code);
    EXPECT_EQ(out.p, nullptr);
    EXPECT_EQ(out.size, 0u);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" check;
    // some of the messages go on with a status number.
    EXPECT_EQ(std::string(QorIcGetLastError()).rfind(c.message, 0), 0u) << QorIcGetLastError();
  }
  // null arguments
  CQorIcLosslessJpegPack pack;
  Buffer out;
  const tagSQorIcRawRegion r = Region(kW, kH, 8, PT_GRAY, kW);
  // This pack was never initialized, so the argument checks do not depend on Initialize.
  EXPECT_EQ(pack.Pack(&r, nullptr, 10, &out.p, &out.size), QORIC_INVALID_PARAMETERS);
  EXPECT_STREQ(QorIcGetLastError(), "Invalid input parameters.");
  EXPECT_EQ(pack.Pack(&r, image.data(), 10, nullptr, &out.size), QORIC_INVALID_PARAMETERS);
  EXPECT_STREQ(QorIcGetLastError(), "Invalid output parameters.");
  CQorIcLossyJpegExpand lossy;
  tagSQorIcRawRegion region{};
  EXPECT_EQ(lossy.Expand(nullptr, 10, &region, &out.p, &out.size), QORIC_INVALID_PARAMETERS);
  // The expand's text has no full stop, unlike the pack's above, and the exact comparison holds
  // both spellings fixed.
  EXPECT_STREQ(QorIcGetLastError(), "Invalid input parameters");
  // an output mode the codec does not have
  SQorIcJpegLossyDecompressionParams params;
  lossy.InitParams(params);
  params.nOutputMode = 1;
  lossy.SetParams(&params);
  lossy.Initialize();
  // Set again after Initialize, so that output mode 1 is in force whatever Initialize does to the
  // options.
  lossy.SetParams(&params);
  // Ten bytes of 1 are no JPEG, but the answer is about the mode and not the query failure junk
  // gets, so the mode is checked first.
  EXPECT_EQ(lossy.Expand(image.data(), 10, &region, &out.p, &out.size), QORIC_NOT_IMPLEMENTED);
  EXPECT_STREQ(QorIcGetLastError(), "Not implemented.");
}

TEST(PackwellOptions, ExpandRefusesWhatItCannotRead) {
  // packed by one codec, offered to another; and a header that claims a huge image
  const auto image = SampleBytes(CtSlice(kW, kH, 8), 8);
  CQorIcLossyJpegPack lossyPack;
  lossyPack.Initialize();
  Buffer lossy;
  ASSERT_EQ(Pack(lossyPack, Region(kW, kH, 8, PT_GRAY, kW), image, lossy), QORIC_OK);
  CQorIcLosslessJpegExpand lossless;
  lossless.Initialize();
  tagSQorIcRawRegion region{};
  Buffer out;
  // A well-formed JPEG of the wrong kind is an unsupported image, not the codec failure that
  // unreadable bytes give.
  EXPECT_EQ(Expand(lossless, lossy.Bytes(), region, out), QORIC_UNSUPPORTED_IMAGE);
  EXPECT_STREQ(QorIcGetLastError(), "Unsupported input image format.");
  EXPECT_EQ(out.p, nullptr);

  CQorIcWaveletPack wpack;
  wpack.Initialize();
  Buffer wavelet;
  ASSERT_EQ(Pack(wpack, Region(kW, kH, 8, PT_GRAY, kW), image, wavelet), QORIC_OK);
  // Bytes 8 to 15 become two little-endian 32-bit numbers, each FF FF 00 00; i % 4 < 2 picks the
  // two low bytes of each.
  std::vector<uint8_t> lying = wavelet.Bytes();
  // width and height of 65535: 4 GiB of 8-bit samples
  for (int i = 8; i < 16; ++i) lying[size_t(i)] = (i % 4 < 2) ? 0xFF : 0x00;
  CQorIcWaveletExpand wexpand;
  wexpand.Initialize();
  // 65535 * 65535 is 4294836225, which still fits in 32 bits, so a check for overflow alone would
  // let this header through. The refusal has to come from the claimed size itself.
  EXPECT_EQ(Expand(wexpand, lying, region, out), QORIC_UNSUPPORTED_IMAGE);
  EXPECT_STREQ(QorIcGetLastError(), "Unsupported input image format.");
  // a truncated stream
  std::vector<uint8_t> cut = wavelet.Bytes();
  // Half the stream still has its header, so the expand gets past the query and fails in the codec
  // run, as the message shows.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(Expand(wexpand, cut, region, out), QORIC_PEGASUS_FAILED);
  EXPECT_EQ(std::string(QorIcGetLastError()).rfind("Pegasus Exec failed", 0), 0u) << QorIcGetLastError();
  EXPECT_EQ(out.p, nullptr);
}

TEST(PackwellOptions, BitmapPack) {
  // a bottom-up 8-bit bitmap with a gray palette, and a 24-bit one
  alignas(BITMAPINFO) uint8_t raw[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
  // BITMAPINFO declares a single colour entry, so the raw array gives the room for 256 behind the
  // 40-byte header.
  auto* info = reinterpret_cast<BITMAPINFO*>(raw);
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = kW;
  // A positive height means that the first row in memory is the bottom one, so the pack has to
  // turn the rows over for the stream.
  info->bmiHeader.biHeight = kH;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biCompression = BI_RGB;
  // Bitmap rows are padded to multiples of 4 bytes; 128 is one already, so width times height is
  // the true size.
  info->bmiHeader.biSizeImage = kW * kH;
  info->bmiHeader.biClrUsed = 256;
  // Entry i is the gray level i, so the indices can be taken as gray samples directly.
  for (int i = 0; i < 256; ++i) info->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  const auto image = SampleBytes(CtSlice(kW, kH, 8), 8);
  CQorIcLossyJpegPack pack;
  pack.Initialize();
  Buffer out;
  ASSERT_EQ(pack.Pack(info, image.data(), &out.p, &out.size), QORIC_OK) << QorIcGetLastError();
  CQorIcLossyJpegExpand expand;
  expand.Initialize();
  expand.SetReverse(true);  // back to bottom-up
  tagSQorIcRawRegion region{};
  Buffer decoded;
  ASSERT_EQ(Expand(expand, out.Bytes(), region, decoded), QORIC_OK);
  EXPECT_LE(MeanError(decoded.Bytes(), image, 1), 2.0);

  // The header is otherwise unchanged, so the compression field alone causes the refusal.
  info->bmiHeader.biCompression = 1;  // run-length coded
  Buffer refused;
  EXPECT_EQ(pack.Pack(info, image.data(), &refused.p, &refused.size), QORIC_UNSUPPORTED_IMAGE);
  EXPECT_STREQ(QorIcGetLastError(),
               "Unsupported bitmap image compression format. Only BI_RGB uncompressed images may be converted to JPEG");
}

TEST(PackwellOptions, ExpandIntoBitmap) {
  const auto image = SampleBytes(CtSlice(kW, kH, 8), 8);
  CQorIcLosslessJpegPack pack;
  pack.Initialize();
  Buffer packed;
  ASSERT_EQ(Pack(pack, Region(kW, kH, 8, PT_GRAY, kW), image, packed), QORIC_OK);
  CQorIcLosslessJpegExpand expand;
  expand.Initialize();
  alignas(BITMAPINFO) uint8_t raw[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
  // A fill no valid header would have, so a field the expand failed to write shows up in the
  // checks below.
  std::memset(raw, 0xCD, sizeof raw);
  auto* info = reinterpret_cast<BITMAPINFO*>(raw);
  uint8_t* bits = nullptr;
  // This form returns no size, so the caller works it out from the header. bits goes in as null
  // and comes back as a library buffer, released below.
  ASSERT_EQ(expand.Expand(packed.p, packed.size, info, &bits), QORIC_OK);
  EXPECT_EQ(info->bmiHeader.biWidth, kW);
  EXPECT_EQ(info->bmiHeader.biHeight, -kH);  // rows top-down, as the kit wrote them
  EXPECT_EQ(info->bmiHeader.biBitCount, 8);
  EXPECT_EQ(info->bmiHeader.biClrUsed, 256u);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + image.size()), image);
  QorIcRelease(bits);
}

// ---------------------------------------------------------------------------
// The base: raw region to bitmap header, output trimming, defer function.

struct CObjectProbe : CQorIcObject {
  using CQorIcObject::GetSystemColorDepth;
  using CQorIcObject::IcDefaultFn;
  using CQorIcObject::m_Parm;
  using CQorIcObject::PicIsGrayPalette;
  using CQorIcObject::RawRegion2BitmapInfo;
  using CQorIcObject::ResetParm;
};

// Opens TrimOutput to the tests, which call it as a static function without a pack object.
struct CPackProbe : CQorIcPack {
  long Pack(const tagSQorIcRawRegion*, const uint8_t*, unsigned long, uint8_t**, unsigned long*) override { return 0; }
  using CQorIcPack::TrimOutput;
};

TEST(PackwellBase, RawRegionToBitmapInfo) {
  CObjectProbe o;
  alignas(BITMAPINFO) uint8_t raw[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
  auto* info = reinterpret_cast<BITMAPINFO*>(raw);
  // A stride of 12 for 10 columns tells the two apart: the image size is 12 * 7 = 84, where the
  // width would give 70. Flag 1, rows top-down, turns the height negative.
  tagSQorIcRawRegion gray = Region(10, 7, 8, PT_GRAY, 12, 1);
  EXPECT_EQ(o.RawRegion2BitmapInfo(&gray, info), 0);
  EXPECT_EQ(info->bmiHeader.biHeight, -7);
  EXPECT_EQ(info->bmiHeader.biSizeImage, 84u);
  EXPECT_EQ(info->bmiHeader.biClrUsed, 256u);
  EXPECT_EQ(info->bmiColors[200].rgbRed, 200);
  EXPECT_EQ(info->bmiColors[200].rgbBlue, 200);
  EXPECT_TRUE(o.PicIsGrayPalette(info));
  EXPECT_GT(o.GetSystemColorDepth(), 0);
  // One channel of one entry is enough to make the palette no longer gray.
  info->bmiColors[3].rgbGreen = 9;
  EXPECT_FALSE(o.PicIsGrayPalette(info));

  // Cleared, so that entry 200 can show that a 24-bit region writes no palette.
  std::memset(raw, 0, sizeof raw);
  tagSQorIcRawRegion rgb = Region(10, 7, 24, PT_RGB, 32, 0);
  o.RawRegion2BitmapInfo(&rgb, info);
  EXPECT_EQ(info->bmiHeader.biHeight, 7);
  EXPECT_EQ(info->bmiHeader.biClrUsed, 0u);
  EXPECT_EQ(info->bmiColors[200].rgbRed, 0);
}

// Slot of a virtual function in its class's table, as the Itanium C++ ABI
// numbers them (a pointer to a virtual member holds 1 + the slot's offset;
// a virtual destructor takes two slots).
template <class TMember>
ptrdiff_t Slot(TMember member) {
  // Stops the build where a member pointer is not two words, since the first word would then not
  // have the layout read below.
  static_assert(sizeof(TMember) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t word;
  std::memcpy(&word, &member, sizeof word);
  // With 8-byte pointers a stored 17 is 1 + offset 16, hence slot 2.
  return (word - 1) / ptrdiff_t(sizeof(void*));
}

// The tables outside hosts call through keep their order.
TEST(PackwellBase, SlotOrders) {
  // CQorIcObject: destructor, Initialize; the lossy JPEG pack's bitmap Pack next
  EXPECT_EQ(Slot(&CQorIcObject::Initialize), 2);
  // Pack is overloaded, and the cast picks the bitmap form. A virtual function added before or
  // between those checked here would shift the later slots, and a host built with this order would
  // then call the wrong function.
  EXPECT_EQ(
      Slot(static_cast<long (CQorIcLossyJpegPack::*)(const BITMAPINFO*, const uint8_t*, uint8_t**, unsigned long*)>(
          &CQorIcLossyJpegPack::Pack)),
      3);
  // CQorIcExpand: the two Expands, then the destructor, then IsSupportedInputImage
  EXPECT_EQ(Slot(static_cast<long (CQorIcExpand::*)(const uint8_t*, unsigned long, BITMAPINFO*, uint8_t**)>(
                &CQorIcExpand::Expand)),
            0);
  EXPECT_EQ(Slot(static_cast<long (CQorIcExpand::*)(const uint8_t*, unsigned long, tagSQorIcRawRegion*, uint8_t**,
                                                    unsigned long*)>(&CQorIcExpand::Expand)),
            1);
  // CQorIcPack: Pack, then the destructor
  EXPECT_EQ(Slot(&CQorIcPack::Pack), 0);
}

TEST(PackwellBase, OutputTrimmedToEvenLength) {
  for (size_t length : {size_t(1001), size_t(1000), size_t(0)}) {
    PIC_PARM p{};
    // From malloc, and not freed here: the buffer passes to TrimOutput, and the result is held by
    // out.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(32768));
    for (size_t i = 0; i < length; ++i) buffer[i] = uint8_t(i * 13);
    p.Put.Start = p.Put.Front = buffer;
    p.Put.Rear = buffer + length;
    p.Put.End = buffer + 32768;
    Buffer out;
    ASSERT_EQ(CPackProbe::TrimOutput(&p, &out.p, &out.size), QORIC_OK);
    // 1001 becomes 1002, 1000 stays, and 0 stays 0, so an empty result gets no padding.
    EXPECT_EQ(out.size, length + length % 2);
    // The padding repeats the last byte. Here that byte is 1000 * 13 modulo 256 = 200, so padding
    // with zero would be noticed.
    if (length == 1001) { EXPECT_EQ(out.p[1001], out.p[1000]); }
  }
}

TEST(PackwellBase, DeferResponses) {
  CObjectProbe o;
  o.ResetParm();
  PIC_PARM& p = o.m_Parm;
  // output full: grown to one and a half times, queue kept
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(1000));
  std::memset(buffer, 7, 1000);
  p.Put.Start = p.Put.Front = buffer;
  p.Put.Rear = buffer + 600;
  p.Put.End = buffer + 1000;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_PUT_NEED_SPACE), 0);
  // 1000 + 500 + 1; the extra byte lets even a one-byte buffer grow.
  EXPECT_EQ(size_t(p.Put.End - p.Put.Start), 1501u);
  // The block may have moved, so the write position is checked as an offset from the new start.
  EXPECT_EQ(p.Put.Rear - p.Put.Start, 600);
  // Byte 999 lies beyond the 600 in the queue, so the whole old block must be carried over, not
  // just the queued part.
  EXPECT_EQ(p.Put.Start[999], 7);
  // Freed through the queue, since buffer may point at the block from before the growth.
  std::free(p.Put.Start);
  // the caller's own buffer cannot grow
  uint8_t fixed[16];
  p.Put.Start = p.Put.Front = p.Put.Rear = fixed;
  p.Put.End = fixed + 16;
  p.Put.QFlags = Q_FIXED;
  // Reset before each step that checks it; an ERR_DEFER_FAILED left from an earlier step would
  // make a later check pass for nothing.
  p.Status = 0;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_PUT_NEED_SPACE), 1);
  EXPECT_EQ(p.Status, ERR_DEFER_FAILED);
  EXPECT_EQ(p.Put.Start, fixed);

  // input ended early: fine when the queue holds all the data, else an error
  p.Status = 0;
  p.Get.QFlags = Q_ALLDATA;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_GET_NEED_DATA), 0);
  EXPECT_TRUE(p.Get.QFlags & Q_EOF);
  // Also drops the Q_EOF set just before, so that this call starts with neither flag.
  p.Get.QFlags = 0;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_GET_NEED_DATA), 1);
  EXPECT_EQ(p.Status, ERR_DEFER_FAILED);

  // done and error answer 1; yields 0; unknown responses at once
  p.Status = 0;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_DONE), 1);
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_YIELD), 0);
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, 9), 1);
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, 14), 0);
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_ERR), 1);
  // A status the codec has already set must survive, not be replaced by ERR_DEFER_FAILED.
  p.Status = -5;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_ERR), 1);
  EXPECT_EQ(p.Status, -5);
  // colours made is unexpected
  p.Status = 0;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_COLORS_MADE), 1);
  EXPECT_EQ(p.Status, ERR_DEFER_FAILED);

  // a comment buffer, and a comment without its NUL given one on done
  p.Status = 0;
  p.CommentSize = 5;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_ALLOCATE_COMMENT_BUF), 0);
  ASSERT_NE(p.Comment, nullptr);
  std::memcpy(p.Comment, "hello", 5);
  // The text fills all 5 bytes asked for, with no NUL. The one added on RES_DONE needs a sixth
  // byte, so the handler has to allocate more than CommentSize.
  p.CommentLen = 5;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_DONE), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(p.Comment), "hello");
  // seeks
  uint8_t in[64], outq[64];
  p.Get.Start = p.Get.Front = in;
  p.Put.Start = p.Put.Front = p.Put.Rear = outq;
  // The value is an offset from the start of a queue, and bit 0x40000000 selects the output queue:
  // 10 moves the read position, while the same bit with 20 moves both the front and the rear of
  // the output.
  p.SeekInfo = 10;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_SEEK), 0);
  EXPECT_EQ(p.Get.Front, in + 10);
  p.SeekInfo = 0x40000000 | 20;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_SEEK), 0);
  EXPECT_EQ(p.Put.Front, outq + 20);
  EXPECT_EQ(p.Put.Rear, outq + 20);
  // -1 has bit 0x40000000 set as well, so a negative value must be refused before that bit is
  // taken as a choice of queue.
  p.SeekInfo = -1;
  EXPECT_EQ(CObjectProbe::IcDefaultFn(&p, RES_SEEK), 1);
  // The output queue pointed at a local array; cleared so that nothing done with the probe later,
  // its destructor included, finds that address there.
  p.Put.Start = p.Put.Front = p.Put.Rear = p.Put.End = nullptr;
  // the last error holds the defer function's last line
  EXPECT_STREQ(QorIcGetLastError(), "Pegasus handler OnErr called, status=-9000");
}

}  // namespace
