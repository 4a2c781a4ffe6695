// QorIcExpandFrame: its checks and texts, the transfer-syntax table, every
// pack codec's CT slice expanded by its transfer syntax, DICOM RLE with the
// hostile frames, and standard streams against Tagmill.
#include "PackwellTestImages.h"

#include <Tagmill.h>

#include <gdcmDataElement.h>
#include <gdcmFragment.h>
#include <gdcmImage.h>
#include <gdcmImageHelper.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>

#include <filesystem>
#include <functional>
#include <string>
#include <atomic>
#include <thread>

using namespace pwtest;
namespace fs = std::filesystem;

namespace {

// Runs QorIcExpandFrame, and the older RLE entry point beside it, on frames from three sources:
// RLE frames built by hand, images packed by the library's own codecs, and frames that GDCM lifts
// out of DICOM files. The expanded bytes are held against literal values, the samples that were
// packed, or Tagmill's decoding of the same file. ExpandFrame is the common way in: it fills a
// Frame, which owns the library's buffer and releases it at scope end, so a Frame is handed on by
// reference and not copied. Lossless paths must match byte for byte, while lossy ones are held to
// a mean error.
struct Frame {
  uint8_t* p = nullptr;
  uint32_t size = 0;
  ~Frame() { QorIcRelease(p); }
};

// Returns the library's own result, 1 for success and 0 for a refusal. Rows come before columns.
// The zero defaults suit streams that carry their own size, while the RLE calls must pass all four
// numbers because an RLE frame holds no image size.
int ExpandFrame(const char* uid, const std::vector<uint8_t>& data, Frame& out, int rows = 0, int columns = 0,
                int bits = 0, int samples = 0) {
  SQorIcExpandFrameParams params{uid, rows, columns, bits, samples};
  return QorIcExpandFrame(&params, data.data(), int32_t(data.size()), &out.p, &out.size);
}

// Most cases leave the later arguments bad as well, so the text that comes back shows which check
// ran first. With a size of 0 and null outputs, for example, the size has to be reported and not
// the output pointer.
TEST(PackwellFrame, ChecksInOrder) {
  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t* out = nullptr;
  uint32_t size = 0;
  SQorIcExpandFrameParams params{"1.2.840.10008.1.2.5", 2, 2, 8, 1};
  SQorIcExpandFrameParams noUid{nullptr, 2, 2, 8, 1};
  // The lambdas capture params, noUid, data, out and size by reference, so these locals have to
  // stay in scope until the loop has run.
  struct SCase {
    const char* name;
    std::function<int()> call;
    const char* text;
  } cases[] = {
      {"null parameters", [&] { return QorIcExpandFrame(nullptr, nullptr, 0, nullptr, nullptr); },
       "Invalid null input expand parameters structure"},
      {"null UID", [&] { return QorIcExpandFrame(&noUid, nullptr, 0, nullptr, nullptr); },
       "Invalid null input transfer syntax"},
      {"null frame", [&] { return QorIcExpandFrame(&params, nullptr, 0, nullptr, nullptr); },
       "Invalid null input compressed image frame pointer"},
      {"size zero before the outputs", [&] { return QorIcExpandFrame(&params, data, 0, nullptr, nullptr); },
       "Invalid non-positive input compressed image frame buffer size"},
      {"negative size", [&] { return QorIcExpandFrame(&params, data, -4, &out, &size); },
       "Invalid non-positive input compressed image frame buffer size"},
      {"null output", [&] { return QorIcExpandFrame(&params, data, 4, nullptr, nullptr); },
       "Invalid null output uncompressed image buffer pointer"},
      {"null output size", [&] { return QorIcExpandFrame(&params, data, 4, &out, nullptr); },
       "Invalid null output uncompressed image buffer size pointer"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
    // Read straight after the call, because the next case overwrites the last error. In all cases
    // the return value is 0, so only the text tells them apart.
    EXPECT_STREQ(QorIcGetLastError(), c.text);
  }
}

// Three kinds of refusal come from the lookup: uncompressed, known but unsupported, and unknown.
// The last four rows pass the lookup and fail in decoding, since 100 bytes of 0x11 are no valid
// stream. The UID with a trailing blank must be unknown, which pins the lookup to an exact match
// without trimming.
TEST(PackwellFrame, TransferSyntaxTable) {
  const std::vector<uint8_t> data(100, 0x11);
  const std::pair<const char*, const char*> cases[] = {
      {"1.2.840.10008.1.2", "Transfer syntax indicated input image data is uncompressed"},
      {"1.2.840.10008.1.2.1", "Transfer syntax indicated input image data is uncompressed"},
      {"1.2.840.10008.1.2.2", "Transfer syntax indicated input image data is uncompressed"},
      {"1.2.840.10008.1.2.4.52", "Unsupported transfer syntax"},
      {"1.2.840.10008.1.2.4.66", "Unsupported transfer syntax"},
      {"1.2.840.10008.3.1.1.1", "Unsupported transfer syntax"},
      {"1.2.840.10008.1.2.1 ", "Unknown input transfer syntax"},
      {"1.2.840.10008.1.2.4.80", "Unknown input transfer syntax"},
      {"1.2.840.10008.1.2.4.50", "Unable to decompress frame "},
      {"1.2.840.10008.1.2.4.70", "Unable to decompress frame "},
      {"1.2.840.10008.1.2.4.90", "Unable to decompress frame "},
      {"1.2.840.482915.1.2.100.1", "Unable to decompress frame "},
  };
  for (auto [uid, text] : cases) {
    SCOPED_TRACE(uid);
    // A new Frame for each row, so the null pointer and zero size checked below belong to this
    // refusal and not to an earlier call.
    Frame out;
    EXPECT_EQ(ExpandFrame(uid, data, out), 0);
    EXPECT_STREQ(QorIcGetLastError(), text);
    EXPECT_EQ(out.p, nullptr);
    EXPECT_EQ(out.size, 0u);
  }
  // The destructors of Frame and Buffer depend on this: after a refused call they release a null
  // pointer.
  EXPECT_EQ(QorIcRelease(nullptr), 0);
  EXPECT_EQ(QorIcExpandLosslessJpeg2Dib(), QORIC_NOT_IMPLEMENTED);
  EXPECT_EQ(QorIcExpandLossySJpeg2Dib(1, 2, 3), QORIC_NOT_IMPLEMENTED);
  EXPECT_EQ(QorIcExpandWavelet2Dib(nullptr), QORIC_NOT_IMPLEMENTED);
  EXPECT_EQ(QorIcPackDib2LosslessJpeg(), QORIC_NOT_IMPLEMENTED);
  EXPECT_EQ(QorIcPackDib2Rle(), QORIC_NOT_IMPLEMENTED);
  EXPECT_EQ(QorIcPackDib2Wavelet(), QORIC_NOT_IMPLEMENTED);
  EXPECT_EQ(QoricPackDib2LossySJpeg(), QORIC_NOT_IMPLEMENTED);
}

// Many first lookups at once build one table: each call from every thread
// finds its UID (an unsupported one, which fails right after the lookup).
// A suite of its own, so that under ctest these are the process's first lookups.
TEST(PackwellFrameTable, FirstLookupsFromManyThreads) {
  std::vector<std::thread> threads;
  // Atomic because eight threads add to it at the same time.
  std::atomic<int> refused{0};
  const std::vector<uint8_t> data(16, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Frame out;
        SQorIcExpandFrameParams params{"1.2.840.10008.1.2.4.52", 1, 1, 8, 1};
        // The comparison adds 1 for each call that returns 0, so 8 threads with 200 calls each
        // must bring the sum to 1600.
        refused += QorIcExpandFrame(&params, data.data(), int32_t(data.size()), &out.p, &out.size) == 0;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 1600);
  // An unknown UID would return 0 as well, so the count alone does not prove that the lookup
  // worked; the text does. The main thread reads what the workers' calls set, which needs a last
  // error shared between threads, and the joins above make sure no call is still running.
  EXPECT_STREQ(QorIcGetLastError(), "Unsupported transfer syntax");
}

// A PackBits coder of byte planes, for RLE frames made here.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& plane) {
  // Each group starts with a header byte: 0 to 127 means that many plus one literal bytes follow,
  // and a negative value -n means the next byte is repeated n + 1 times. The bytes 7 8 9 9 become
  // 1 7 8 (two literals) and 0xFF 9 (two copies). An empty plane gives an empty result.
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < plane.size()) {
    // Capped at 128, so the smallest header is -127 (0x81) and the no-op value 0x80 is not
    // produced.
    size_t run = 1;
    while (i + run < plane.size() && run < 128 && plane[i + run] == plane[i]) ++run;
    if (run >= 2) {
      // A run of 4 gives 1 - 4 = -3, stored as 0xFD.
      out.push_back(uint8_t(int8_t(1 - int(run))));
      out.push_back(plane[i]);
      i += run;
    } else {
      // The byte at i differs from its successor or is the last one, so it is a literal already
      // and the count starts at 1.
      size_t lit = 1;
      // Literals go on until two equal neighbours begin, which are left for the next replicate
      // run. The end test comes before the look ahead, so the last byte joins the literals without
      // a read past the plane.
      while (i + lit < plane.size() && lit < 128 &&
             (i + lit + 1 >= plane.size() || plane[i + lit] != plane[i + lit + 1]))
        ++lit;
      out.push_back(uint8_t(lit - 1));
      out.insert(out.end(), plane.begin() + long(i), plane.begin() + long(i + lit));
      i += lit;
    }
  }
  return out;
}

// A nonzero count replaces the true number of segments in the header, which lets a test make a
// header that lies. At most 15 segments fit, since the offset of a sixteenth would land at byte
// 64, inside the data.
std::vector<uint8_t> RleFrame(const std::vector<std::vector<uint8_t>>& segments, uint32_t count = 0) {
  // The header is 64 bytes: a 32-bit little-endian segment count and 15 offsets of the same form.
  // Unused offsets stay zero.
  std::vector<uint8_t> frame(64, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) frame[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, count ? count : uint32_t(segments.size()));
  for (size_t s = 0; s < segments.size(); ++s) {
    // The offset is the frame's length before the segment is appended, so the first is 64; after a
    // segment of 3 bytes the second is 67.
    put(4 + 4 * s, uint32_t(frame.size()));
    frame.insert(frame.end(), segments[s].begin(), segments[s].end());
  }
  return frame;
}

// Samples (little-endian, interleaved) as an RLE frame.
std::vector<uint8_t> RleOf(const std::vector<uint8_t>& samples, int bytes, int spp) {
  const size_t pixels = samples.size() / size_t(bytes * spp);
  std::vector<std::vector<uint8_t>> segments;
  // Segments go sample by sample, and within a sample from the high byte down. For 16-bit grey the
  // first plane takes bytes 1, 3, 5 and so on, the second bytes 0, 2, 4.
  for (int s = 0; s < spp; ++s)
    for (int b = bytes - 1; b >= 0; --b) {
      std::vector<uint8_t> plane(pixels);
      for (size_t i = 0; i < pixels; ++i) plane[i] = samples[(i * size_t(spp) + size_t(s)) * size_t(bytes) + size_t(b)];
      segments.push_back(PackBits(plane));
    }
  return RleFrame(segments);
}

// Both entry points must give the same bytes, though QorIcExpandRle2Dib reports success as 0 and
// the frame interface as 1. Output is little-endian and interleaved by pixel: the high plane 1 2
// and the low plane 3 4 come out as 3 1 4 2. In the replicate case 0xFD is -3, hence four copies
// of 0x7F.
TEST(PackwellRle, CasesOfTheFormat) {
  struct SCase {
    const char* name;
    std::vector<uint8_t> frame;
    SQorIcRleImageInfo info;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"literal run", RleFrame({{5, 1, 2, 3, 4, 5, 6}}), {2, 3, 8, 0, 1}, {1, 2, 3, 4, 5, 6}},
      {"replicate run", RleFrame({{0xFD, 0x7F}}), {2, 2, 8, 0, 1}, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"16 bits, high plane first", RleFrame({{1, 1, 2}, {1, 3, 4}}), {1, 2, 16, 0, 1}, {3, 1, 4, 2}},
      {"three samples", RleFrame({{1, 10, 11}, {1, 20, 21}, {1, 30, 31}}), {1, 2, 8, 0, 3}, {10, 20, 30, 11, 21, 31}},
      {"no-op header byte skipped", RleFrame({{0x80, 0xFF, 9}}), {1, 2, 8, 0, 1}, {9, 9}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer with size 0 leaves the allocation to the library, so the buffer goes back
    // through QorIcRelease.
    uint8_t* out = nullptr;
    unsigned long size = 0;
    SQorIcRleImageInfo info = c.info;
    ASSERT_EQ(QorIcExpandRle2Dib(c.frame.data(), info, &out, &size), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), c.expected);
    QorIcRelease(out);
    // the same through the frame interface
    Frame f;
    ASSERT_EQ(ExpandFrame("1.2.840.10008.1.2.5", c.frame, f, c.info.nDimension1, c.info.nDimension2,
                          c.info.nBitsAllocated, c.info.nSamplesPerPixel),
              1);
    EXPECT_EQ(std::vector<uint8_t>(f.p, f.p + f.size), c.expected);
  }
  // bits allocated 12: -1, the output pointer untouched
  const std::vector<uint8_t> frame = RleFrame({{5, 1, 2, 3, 4, 5, 6}});
  uint8_t sentinel = 0;
  // A non-null pointer and a nonzero size go in, so the checks can tell that a refusal keeps the
  // pointer but sets the size to 0.
  uint8_t* out = &sentinel;
  unsigned long size = 1;
  SQorIcRleImageInfo twelve{2, 3, 12, 0, 1};
  EXPECT_EQ(QorIcExpandRle2Dib(frame.data(), twelve, &out, &size), -1);
  EXPECT_EQ(out, &sentinel);
  EXPECT_EQ(size, 0u);
  // the caller's buffer when it is large enough
  std::vector<uint8_t> mine(6, 0);
  out = mine.data();
  // On the way in the size is the capacity of the caller's buffer; 2 rows of 3 bytes need exactly
  // these 6.
  size = 6;
  SQorIcRleImageInfo info{2, 3, 8, 0, 1};
  EXPECT_EQ(QorIcExpandRle2Dib(frame.data(), info, &out, &size), 0);
  // The same pointer must come back, which shows that the caller's memory was used. It belongs to
  // the vector, so there is no QorIcRelease here.
  EXPECT_EQ(out, mine.data());
  EXPECT_EQ(mine, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Hostile frames: each refused with -1 and the message, and nothing written
// past the needed size (the sanitizer watches the reads and writes).
TEST(PackwellRle, HostileFramesAreRefused) {
  std::vector<uint8_t> overlong = RleFrame({{5, 1, 2, 3, 4, 5, 6}});
  // The first six cases can be refused from the header and the image size alone, so both entry
  // points must refuse them. The last three show only against the frame's length: an offset beyond
  // it, a header byte of 100 that claims 101 literals where 2 follow, and a 2 x 2 plane that gets
  // 2 of its 4 bytes.
  struct SCase {
    const char* name;
    std::vector<uint8_t> frame;
    SQorIcRleImageInfo info;
    bool exportedRefuses;  // the frame's length is not known there
  } cases[] = {
      {"no segments", RleFrame({}, 0), {2, 3, 8, 0, 1}, true},
      {"sixteen segments", RleFrame({{5, 1, 2, 3, 4, 5, 6}}, 16), {2, 3, 8, 0, 1}, true},
      {"more segments than byte planes", RleFrame({{1, 1, 2}, {1, 3, 4}}), {1, 2, 8, 0, 1}, true},
      {"fewer segments than byte planes", RleFrame({{1, 1, 2}}), {1, 2, 16, 0, 1}, true},
      {"offset inside the header",
       [] {
         auto f = RleFrame({{1, 1, 2}});
         // Byte 4 is the low byte of the first offset, so 64 becomes 8 and points into the header.
         f[4] = 8;
         return f;
       }(),
       {1, 2, 8, 0, 1},
       true},
      {"offsets not ascending",
       [] {
         auto f = RleFrame({{1, 1, 2}, {1, 3, 4}});
         // Swaps the low bytes of the two offsets, turning 64, 67 into 67, 64.
         std::swap(f[4], f[8]);
         return f;
       }(),
       {1, 2, 16, 0, 1},
       true},
      {"offset past the frame",
       [] {
         auto f = RleFrame({{1, 1, 2}});
         // With the next line the offset becomes 0xFFF0, or 65520, in a frame of 67 bytes.
         f[4] = 0xF0;
         f[5] = 0xFF;
         return f;
       }(),
       {1, 2, 8, 0, 1},
       false},
      {"literal run past the frame", RleFrame({{100, 1, 2}}), {1, 2, 8, 0, 1}, false},
      {"segment ends before its plane", RleFrame({{1, 1, 2}}), {2, 2, 8, 0, 1}, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    EXPECT_EQ(ExpandFrame("1.2.840.10008.1.2.5", c.frame, f, c.info.nDimension1, c.info.nDimension2,
                          c.info.nBitsAllocated, c.info.nSamplesPerPixel),
              0);
    EXPECT_STREQ(QorIcGetLastError(), "Unable to decompress frame ");
    EXPECT_EQ(f.p, nullptr);
    // The other cases are kept away from QorIcExpandRle2Dib, which gets no length and so cannot
    // tell where the frame stops.
    if (c.exportedRefuses) {
      // the frame copied to a buffer of its own size, so a read past it is seen
      std::unique_ptr<uint8_t[]> exact(new uint8_t[c.frame.size()]);
      std::memcpy(exact.get(), c.frame.data(), c.frame.size());
      uint8_t* out = nullptr;
      unsigned long size = 0;
      SQorIcRleImageInfo info = c.info;
      EXPECT_EQ(QorIcExpandRle2Dib(exact.get(), info, &out, &size), -1);
      EXPECT_EQ(std::string(QorIcGetLastError()), "Call to decompress RLE image frame returning: -1");
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(size, 0u);
    }
  }
  // a literal run that overshoots its plane stops at the plane's end
  std::vector<uint8_t> over = RleFrame({{5, 1, 2, 3, 4, 5, 6}});
  Frame f;
  // The image is 1 row of 4 columns, so only 4 of the 6 literals have room.
  ASSERT_EQ(ExpandFrame("1.2.840.10008.1.2.5", over, f, 1, 4, 8, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(f.p, f.p + f.size), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------
// A CT slice through each pack codec, expanded by its transfer syntax.

constexpr int kW = 512, kH = 512;

// One codec's case: the pack, the samples it packs, their bits, the
// transfer syntax to expand with and the mean error allowed (0: exact).
struct SPackCase {
  const char* name;
  // A factory and not a codec, so each round trip starts from a newly initialised object.
  std::function<std::unique_ptr<CQorIcPack>()> pack;
  // Borrowed: the vector must outlive the table of cases.
  const std::vector<uint8_t>* input;
  int bits;
  const char* uid;
  double maxError;
};

// Packs the case's w x h image (grey, or colour at 24 bits) and expands it
// through the frame interface: the samples come back, without row padding.
void ExpectRoundTrip(const SPackCase& c, int w, int h) {
  SCOPED_TRACE(c.name);
  auto pack = c.pack();
  Buffer packed;
  // Rounds up to whole bytes: 8 bits take 1, 12 take 2 and 24 take 3. Times the width this is also
  // the stride, so the packed input has no row padding.
  const int pixelBytes = (c.bits + 7) / 8;
  ASSERT_EQ(Pack(*pack, Region(w, h, c.bits, c.bits == 24 ? PT_RGB : PT_GRAY, w * pixelBytes), *c.input, packed),
            QORIC_OK)
      << QorIcGetLastError();
  Frame out;
  // No rows or columns are passed, so the size has to come from the packed stream itself.
  ASSERT_EQ(ExpandFrame(c.uid, packed.Bytes(), out), 1) << QorIcGetLastError();
  // Padding left at the row ends would show here as extra bytes, before any sample is compared.
  ASSERT_EQ(out.size, c.input->size());
  std::vector<uint8_t> got(out.p, out.p + out.size);
  if (c.bits == 24) {
    // the frame interface hands colour out red first; the pack took blue first
    for (size_t i = 0; i + 2 < got.size(); i += 3) std::swap(got[i], got[i + 2]);
  }
  if (c.maxError == 0) {
    EXPECT_EQ(got, *c.input);
  } else {
    // Colour is measured a byte at a time, because its 3 bytes a pixel are three samples and
    // MeanError knows only samples of 1 or 2 bytes.
    EXPECT_LE(MeanError(got, *c.input, c.bits == 24 ? 1 : pixelBytes), c.maxError);
  }
}

TEST(PackwellFrame, CtSliceThroughEveryPackCodec) {
  const std::vector<uint16_t> ct = CtSlice(kW, kH, 16);
  const std::vector<uint8_t> ct16 = SampleBytes(ct, 16);
  std::vector<uint16_t> ct12v(ct.size());
  // Drops the low 4 bits, so the 16-bit range up to 65535 becomes the 12-bit range up to 4095.
  for (size_t i = 0; i < ct.size(); ++i) ct12v[i] = ct[i] >> 4;
  const std::vector<uint8_t> ct12 = SampleBytes(ct12v, 12);
  const std::vector<uint8_t> gray8 = SampleBytes(CtSlice(kW, kH, 8), 8);

  // The table points at the sample vectors above, so they have to stay alive and unchanged until
  // the loop ends.
  const SPackCase cases[] = {
      {"lossless JPEG", MakePack<CQorIcLosslessJpegPack>(), &ct16, 16, "1.2.840.10008.1.2.4.70", 0},
      {"lossless JPEG, process 14", MakePack<CQorIcLosslessJpegPack>(), &ct16, 16, "1.2.840.10008.1.2.4.57", 0},
      {"lossless JPEG 2000", MakePack<CQorIcLosslessJ2KPack>(), &ct16, 16, "1.2.840.10008.1.2.4.90", 0},
      {"lossy JPEG 8", MakePack<CQorIcLossyJpegPack>(), &gray8, 8, "1.2.840.10008.1.2.4.50", 2.0},
      {"lossy JPEG 12", MakePack<CQorIcLossyJpegPack>(), &ct12, 12, "1.2.840.10008.1.2.4.51", 6.0},
      {"lossy JPEG 2000, ratio 10", MakePack<CQorIcLossyJ2KPack>(), &ct16, 16, "1.2.840.10008.1.2.4.91", 300.0},
      {"wavelet", MakePack<CQorIcWaveletPack>(), &ct16, 16, "1.2.840.482915.1.2.100.1", 500.0},
  };
  // A failed ASSERT inside ExpectRoundTrip only leaves that function; this wrapper makes it end
  // the test as well.
  for (const SPackCase& c : cases) ASSERT_NO_FATAL_FAILURE(ExpectRoundTrip(c, kW, kH));
  // RLE, packed here
  Frame out;
  // Height goes before width here, and the 16 bits and 1 sample have to be given, since the RLE
  // frame does not state them.
  ASSERT_EQ(ExpandFrame("1.2.840.10008.1.2.5", RleOf(ct16, 2, 1), out, kH, kW, 16, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(out.p, out.p + out.size), ct16);
}

// Odd widths: the codecs pad rows to a stride; the frame comes without it.
TEST(PackwellFrame, OddWidthsComeWithoutPadding) {
  // A grey row is 5 bytes and a colour row 15. Were the grey rows padded to 8, say, the frame
  // would have 24 bytes and not 15, and ExpectRoundTrip would stop at its size check.
  const int w = 5, h = 3;
  const std::vector<uint8_t> gray = SampleBytes(CtSlice(w, h, 8), 8);
  const std::vector<uint8_t> rgb = ColourImage(w, h);
  const SPackCase cases[] = {
      {"lossless JPEG 8", MakePack<CQorIcLosslessJpegPack>(), &gray, 8, "1.2.840.10008.1.2.4.70", 0},
      {"lossless JPEG RGB", MakePack<CQorIcLosslessJpegPack>(), &rgb, 24, "1.2.840.10008.1.2.4.70", 0},
      {"lossy JPEG 8", MakePack<CQorIcLossyJpegPack>(), &gray, 8, "1.2.840.10008.1.2.4.50", 8.0},
      {"lossy JPEG RGB", MakePack<CQorIcLossyJpegPack>(), &rgb, 24, "1.2.840.10008.1.2.4.50", 40.0},
  };
  for (const SPackCase& c : cases) ASSERT_NO_FATAL_FAILURE(ExpectRoundTrip(c, w, h));
}

// ---------------------------------------------------------------------------
// Standard streams.

fs::path PydicomFiles() {
  // An empty path tells the caller to skip. The macro is tested for emptiness on its own, because
  // an empty one leaves the relative path test_files, which might exist in the working directory.
  const fs::path dir = fs::path(PYDICOM_DATA_DIR) / "test_files";
  return std::string(PYDICOM_DATA_DIR).empty() || !fs::is_directory(dir) ? fs::path() : dir;
}

// Tagmill's decoded first frame of a file.
struct STagmillImage {
  DIF_IMAGE_INFO info{};
  std::vector<uint8_t> bytes;
};

// The file's transfer syntax picks the decoder type, and the image info describes the block that
// comes back. Both are copied into the result before Tagmill's own objects are freed, so the
// caller owns everything it gets. False means that the open, the info or the decoding failed.
bool DecodeWithTagmill(const fs::path& file, STagmillImage& image) {
  DIOBJ_META* meta = nullptr;
  DCM_OBJECT* ds = nullptr;
  const int rc = diobj_open_from_file(file.c_str(), &meta, &ds);
  bool ok = false;
  if (rc == TM_OK || rc == TM_OPENED_WITHOUT_META) {
    // Stays at no compression when the file has no meta header or its UID cannot be read.
    int type = DIF_CMP_NONE;
    DIOBJ_UI uid;
    if (meta && diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid) == TM_OK) dif_cmp_get_type(uid, &type);
    // Both pointers start null because the two frees below also run when the calls here fail.
    DIF_IMAGE_INFO* info = nullptr;
    void* block = nullptr;
    if (dif_get_image_info(ds, &info) == TM_OK && dif_get_image_data_at(ds, info, type, 1, &block) == TM_OK) {
      image.info = *info;
      // Allocated bits count, not stored ones: 12-bit samples held in 16 bits take 2 bytes each.
      const size_t size =
          size_t(info->rows) * size_t(info->columns) * size_t(info->samplesPerPixel) * size_t(info->bitsAllocated / 8);
      image.bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
      ok = true;
    }
    dif_free_image_data(&block);
    dif_free_image_info(&info);
  }
  diobj_close_meta_info(&meta);
  diobj_close_dcm_object(&ds);
  return ok;
}

// The first frame's bytes, transfer syntax and image attributes, read by GDCM.
struct SEncapsulated {
  std::string uid;
  std::vector<uint8_t> frame;
  int rows = 0, columns = 0, bits = 0, samples = 0;
};

// Appends to e.frame, so it needs a fresh SEncapsulated for each file. False means an unreadable
// file, fewer than two dimensions, or pixel data without fragments, as in an uncompressed file.
bool ReadFirstFrame(const fs::path& file, SEncapsulated& e) {
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!reader.Read()) return false;
  const gdcm::File& f = reader.GetFile();
  // UIDs in DICOM are padded to an even length. The loop below strips that padding, because the
  // library's lookup wants the exact UID and would call a padded one unknown.
  e.uid = gdcm::TransferSyntax::GetTSString(f.GetHeader().GetDataSetTransferSyntax());
  while (!e.uid.empty() && (e.uid.back() == '\0' || e.uid.back() == ' ')) e.uid.pop_back();
  const std::vector<unsigned int> dims = gdcm::ImageHelper::GetDimensionsValue(f);
  const gdcm::PixelFormat pf = gdcm::ImageHelper::GetPixelFormatValue(f);
  if (dims.size() < 2) return false;
  // GDCM lists the width first, the reverse of the order ExpandFrame takes.
  e.columns = int(dims[0]);
  e.rows = int(dims[1]);
  e.bits = pf.GetBitsAllocated();
  e.samples = pf.GetSamplesPerPixel();
  const gdcm::DataElement& pixels = f.GetDataSet().GetDataElement(gdcm::Tag(0x7FE0, 0x0010));
  const gdcm::SequenceOfFragments* sq = pixels.GetSequenceOfFragments();
  if (!sq || sq->GetNumberOfFragments() < 1) return false;
  // the first frame: every fragment before the next frame's start marker
  for (size_t i = 0; i < sq->GetNumberOfFragments(); ++i) {
    const gdcm::ByteValue* bv = sq->GetFragment(i).GetByteValue();
    if (!bv) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bv->GetPointer());
    // 0xFF 0xD8 opens a JPEG stream and 0xFF 0x4F a JPEG 2000 one. Fragment 0 is exempt, since it
    // starts with such a marker itself; a later fragment without one continues the frame.
    if (i > 0 && bv->GetLength() >= 2 && p[0] == 0xFF && (p[1] == 0xD8 || p[1] == 0x4F)) break;
    e.frame.insert(e.frame.end(), p, p + bv->GetLength());
    if (e.uid == "1.2.840.10008.1.2.5") break;  // one fragment a frame
  }
  return true;
}

TEST(PackwellStandard, PydicomFramesMatchTagmill) {
  if (PydicomFiles().empty()) GTEST_SKIP() << "pydicom test files not installed";
  // The sign of maxError also picks the comparison: 0 asks for equal bytes, a positive value
  // bounds the mean error, and -1 compares only the high byte of each 16-bit colour sample.
  struct SCase {
    const char* file;
    double maxError;  // lossy colour: the two YCbCr conversions may differ by a unit
  } cases[] = {
      {"SC_rgb_jpeg_gdcm.dcm", 0},
      {"JPEG-lossy.dcm", 0},
      {"JPGExtended.dcm", 0},
      {"MR_small_RLE.dcm", 0},
      {"SC_rgb_rle.dcm", 0},
      {"SC_rgb_rle_16bit.dcm", -1},
      {"MR_small_jp2klossless.dcm", 0},
      {"JPEG2000.dcm", 0},
      {"SC_rgb_jpeg_dcmtk.dcm", 1.5},
      {"SC_rgb_small_odd_jpeg.dcm", 1.5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.file);
    SEncapsulated e;
    ASSERT_TRUE(ReadFirstFrame(PydicomFiles() / c.file, e));
    STagmillImage t;
    ASSERT_TRUE(DecodeWithTagmill(PydicomFiles() / c.file, t));
    Frame out;
    ASSERT_EQ(ExpandFrame(e.uid.c_str(), e.frame, out, e.rows, e.columns, e.bits, e.samples), 1) << QorIcGetLastError();
    std::vector<uint8_t> got(out.p, out.p + out.size);
    if (c.maxError < 0) {
      // 16-bit colour: Tagmill shows its top 8 bits
      std::vector<uint8_t> top;
      // Odd positions hold the high bytes of little-endian samples: 0x1234 is stored as 34 12 and
      // leaves 0x12.
      for (size_t i = 1; i < got.size(); i += 2) top.push_back(got[i]);
      got = top;
    }
    if (e.samples == 1 && e.bits == 16) {
      // Tagmill keeps the stored bits
      const uint16_t mask = uint16_t((1u << t.info.bitsStored) - 1);
      for (size_t i = 0; i + 1 < got.size(); i += 2) {
        uint16_t v = uint16_t(got[i] | got[i + 1] << 8);
        uint16_t w = uint16_t(t.bytes[i] | t.bytes[i + 1] << 8);
        if ((v & mask) != (w & mask)) {
          ADD_FAILURE() << "sample " << i / 2 << ": " << v << " against " << w;
          // One failure with the first differing sample is enough; without the break a bad frame
          // would report thousands.
          break;
        }
      }
      continue;
    }
    ASSERT_EQ(got.size(), t.bytes.size());
    // The -1 case lands here too, since its high bytes must equal Tagmill's exactly.
    if (c.maxError <= 0) {
      EXPECT_EQ(got, t.bytes);
    } else {
      EXPECT_LE(MeanError(got, t.bytes, 1), c.maxError);
    }
  }
}

// Packed frames put into DICOM files by GDCM read back through Tagmill.
TEST(PackwellStandard, PackedFramesDecodeThroughTagmill) {
  const int w = 64, h = 48;
  const std::vector<uint16_t> ct = CtSlice(w, h, 12);
  const std::vector<uint8_t> samples = SampleBytes(ct, 12);
  struct SCase {
    const char* name;
    std::function<std::unique_ptr<CQorIcPack>()> pack;
    gdcm::TransferSyntax::TSType syntax;
    double maxError;
  } cases[] = {
      {"lossless JPEG", MakePack<CQorIcLosslessJpegPack>(), gdcm::TransferSyntax::JPEGLosslessProcess14_1, 0},
      {"lossless JPEG 2000", MakePack<CQorIcLosslessJ2KPack>(), gdcm::TransferSyntax::JPEG2000Lossless, 0},
      {"lossy JPEG 12", MakePack<CQorIcLossyJpegPack>(), gdcm::TransferSyntax::JPEGExtendedProcess2_4, 12.0},
      {"lossy JPEG 2000", MakePack<CQorIcLossyJ2KPack>(), gdcm::TransferSyntax::JPEG2000,
       100.0},  // a small image: the code stream's headers take much of the budget
  };
  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("packwell-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pack = c.pack();
    Buffer packed;
    ASSERT_EQ(Pack(*pack, Region(w, h, 12, PT_GRAY, 2 * w), samples, packed), QORIC_OK) << QorIcGetLastError();
    gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
    const unsigned int dims[3] = {unsigned(w), unsigned(h), 1};
    image->SetNumberOfDimensions(2);
    image->SetDimensions(dims);
    // One sample a pixel, 16 bits allocated, 12 stored, high bit 11, unsigned: the layout that
    // SampleBytes gives for 12 bits.
    image->SetPixelFormat(gdcm::PixelFormat(1, 16, 12, 11, 0));
    image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    // Has to name the syntax the codec really packed, because DecodeWithTagmill picks its decoder
    // from what the file says.
    image->SetTransferSyntax(c.syntax);
    gdcm::SmartPointer<gdcm::SequenceOfFragments> sq = new gdcm::SequenceOfFragments;
    // The whole packed frame goes into a single fragment.
    gdcm::Fragment frag;
    frag.SetByteValue(reinterpret_cast<const char*>(packed.p), gdcm::VL(uint32_t(packed.size)));
    sq->AddFragment(frag);
    gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
    pixels.SetValue(*sq);
    image->SetDataElement(pixels);
    gdcm::ImageWriter writer;
    writer.SetImage(*image);
    const fs::path file = dir / (std::string(c.name) + ".dcm");
    writer.SetFileName(file.c_str());
    ASSERT_TRUE(writer.Write());
    STagmillImage t;
    ASSERT_TRUE(DecodeWithTagmill(file, t));
    if (c.maxError == 0) {
      EXPECT_EQ(t.bytes, samples);
    } else {
      EXPECT_LE(MeanError(t.bytes, samples, 2), c.maxError);
      // the frame as the library itself expands it
      Frame own;
      ASSERT_EQ(ExpandFrame(gdcm::TransferSyntax::GetTSString(c.syntax), packed.Bytes(), own), 1);
      // Two decoders of one lossy stream may round differently, but by no more than one level on
      // average. A difference in length fails as well, since MeanError then returns 1e9.
      EXPECT_LE(MeanError(std::vector<uint8_t>(own.p, own.p + own.size), t.bytes, 2), 1.0);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
