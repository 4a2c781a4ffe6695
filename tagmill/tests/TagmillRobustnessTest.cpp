// Broken and hostile input: clean error codes, no crash, no huge allocation;
// and the log sink that keeps the codecs' complaints off the terminal.
#include "TagmillTestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

using namespace tmtest;
namespace fs = std::filesystem;

// Allocation on this thread fails while set: the program's own operator new.
namespace {
// Thread-local, so other threads keep allocating normally while a test starves its own.
thread_local bool t_bFailAllocation = false;
}

// malloc(0) may return null, which would look like exhaustion, so a request for zero bytes asks
// for one. Memory from here comes from malloc, which is why the delete forms below all call free.
void* operator new(std::size_t nSize) {
  if (t_bFailAllocation) throw std::bad_alloc();
  if (void* p = std::malloc(nSize ? nSize : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so array allocations obey the same flag.
void* operator new[](std::size_t nSize) { return operator new(nSize); }
// The nothrow form must report failure as a null pointer; throwing out of a noexcept function
// would end the program.
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept {
  if (t_bFailAllocation) return nullptr;
  return std::malloc(nSize ? nSize : 1);
}
void* operator new[](std::size_t nSize, const std::nothrow_t& tag) noexcept { return operator new(nSize, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Lowest byte first, as the data sets here are little endian: 0xFFFFFFF0 becomes F0 FF FF FF.
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(TagmillRobustness, PydicomBrokenFilesGiveCleanResults) {
  TM_REQUIRE_PYDICOM();
  struct Case {
    const char* file;
    // Expected result of opening; when it is an error, the decode column repeats it, as for
    // no_meta.dcm.
    int open;
    int decode;
  };
  const Case cases[] = {
      {"MR_truncated.dcm", TM_OK, TM_ERR_PIXEL_DATA_SHORT},
      {"no_meta.dcm", TM_ERR_NOT_DICOM, TM_ERR_NOT_DICOM},
      {"rtplan_truncated.dcm", TM_OK, TM_ERR_NO_PIXEL_DATA},
      {"meta_missing_tsyntax.dcm", TM_OK, TM_ERR_ELEMENT_MISSING},
      {"JPEG2000-embedded-sequence-delimiter.dcm", TM_OK, TM_ERR_CODEC},
      {"badVR.dcm", TM_OK, TM_OK},
      {"UN_sequence.dcm", TM_OK, TM_ERR_NO_PIXEL_DATA},
      {"reportsi.dcm", TM_OK, TM_ERR_NO_PIXEL_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Decoded d = DecodeFile(PydicomFiles() / c.file);
    EXPECT_EQ(d.open, c.open) << tagmill_code_text(d.open);
    EXPECT_EQ(d.rc, c.decode) << tagmill_code_text(d.rc);
    // The same file goes through DCM_OpenFile too, which must agree with the first route and hand
    // out an object only with TM_OK. The close call runs in either case, so it also gets a null
    // object.
    DCM_OBJECT* obj = nullptr;
    const int rc = DCM_OpenFile((PydicomFiles() / c.file).c_str(), DCM_OPEN_DEFAULT, &obj);
    EXPECT_EQ(rc, c.open);
    EXPECT_EQ(obj != nullptr, rc == TM_OK);
    diobj_close_dcm_object(&obj);
  }
}

TEST(TagmillRobustness, MadeUpHostileFilesAreRefused) {
  const std::vector<uint16_t> pixels(16, 1);
  std::vector<uint8_t> deep;
  {
    // 40 nested sequences of undefined length
    std::vector<uint8_t> item;
    // Each turn wraps the bytes so far as the only item of a new sequence. The first turn wraps an
    // empty item, so the result is 40 levels deep.
    for (int i = 0; i < 40; ++i) {
      DataSetBuilder level;
      level.Sequence(0x00081140, {item});
      item = level.Bytes();
    }
    deep = item;
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int open;
    // Expected result of dif_get_image_info, compared only when the open succeeds; rows that fail
    // to open just carry 0.
    int info;
  };
  DataSetBuilder hugeLength;
  hugeLength.Text(0x00080060, "CS", "CT");
  // An explicit VR element in long form: tag, VR, two reserved bytes, 32-bit length. The length
  // claims almost 4 GB but three bytes follow. It is not 0xFFFFFFFF, which would mean undefined
  // length.
  hugeLength.Raw({0x10, 0x00, 0x10, 0x00, 'O', 'B', 0, 0}).Raw(Le32(0xFFFFFFF0)).Raw({1, 2, 3});
  // 65535 x 65535 is 4,294,836,225 samples, just under 2^32, so a size in bytes at 16 bits each no
  // longer fits 32 bits.
  DataSetBuilder tooManyPixels = GreyImage(65535, 65535, 16, 0);
  tooManyPixels.Words(0x7FE00010, pixels);
  // 64 x 64 needs 4096 samples, while only 16 words are stored.
  DataSetBuilder shortPixels = GreyImage(64, 64, 16, 0);
  shortPixels.Words(0x7FE00010, pixels);
  // A 2 x 2 frame takes 4 samples, so the 16 words hold four frames, not 999999999. The expected
  // code is TM_ERR_BAD_VALUE, not the one for short pixel data.
  DataSetBuilder tooManyFrames = GreyImage(2, 2, 16, 0);
  tooManyFrames.Text(0x00280008, "IS", "999999999");
  tooManyFrames.Words(0x7FE00010, pixels);
  // The 16 words are more than a 2 x 2 image needs, so a shortage of pixel data cannot cause the
  // refusal.
  DataSetBuilder badBits = GreyImage(2, 2, 20, 0);
  badBits.Words(0x7FE00010, pixels);
  DataSetBuilder badSequenceItem;
  // A sequence of undefined length must continue with an item tag (FFFE,E000) or its delimiter;
  // here an ordinary element (0010,0010) follows.
  badSequenceItem.Raw({0x08, 0x00, 0x40, 0x11, 'S', 'Q', 0, 0}).Raw(Le32(0xFFFFFFFF));
  badSequenceItem.Raw({0x10, 0x00, 0x10, 0x00}).Raw(Le32(4)).Raw({'a', 'b', 'c', 'd'});

  const std::vector<uint8_t> metaOnly = Part10("1.2.840.10008.1.2.1", {});
  // The cut at 150 bytes leaves 18 after the 128-byte preamble and the 4-byte DICM mark. In the
  // deflated rows, 03 00 is a complete, empty final block, while 7B 00 starts a final block,
  // yields one literal and runs out inside the end code.
  const std::vector<Case> cases = {
      {"empty file", {}, TM_ERR_NOT_DICOM, 0},
      {"text file", std::vector<uint8_t>(300, 'x'), TM_ERR_NOT_DICOM, 0},
      {"meta only, cut", std::vector<uint8_t>(metaOnly.begin(), metaOnly.begin() + 150), TM_OK, TM_ERR_NO_PIXEL_DATA},
      {"length far past the end", Part10("1.2.840.10008.1.2.1", hugeLength.Bytes()), TM_OK, TM_ERR_NO_PIXEL_DATA},
      {"rows x columns beyond the limit", Part10("1.2.840.10008.1.2.1", tooManyPixels.Bytes()), TM_OK,
       TM_ERR_TOO_LARGE},
      {"pixel data shorter than the image", Part10("1.2.840.10008.1.2.1", shortPixels.Bytes()), TM_OK,
       TM_ERR_PIXEL_DATA_SHORT},
      {"absurd frame count", Part10("1.2.840.10008.1.2.1", tooManyFrames.Bytes()), TM_OK, TM_ERR_BAD_VALUE},
      {"more bits stored than allocated", Part10("1.2.840.10008.1.2.1", badBits.Bytes()), TM_OK, TM_ERR_BAD_VALUE},
      {"nesting too deep", Part10("1.2.840.10008.1.2.1", deep), TM_ERR_TOO_DEEP, 0},
      {"empty deflated data set", Part10("1.2.840.10008.1.2.1.99", {0x03, 0x00}), TM_OK, TM_ERR_NO_PIXEL_DATA},
      {"deflated data set cut short", Part10("1.2.840.10008.1.2.1.99", {0x7b, 0x00}), TM_ERR_MALFORMED, 0},
      {"element where an item belongs", Part10("1.2.840.10008.1.2.1", badSequenceItem.Bytes()), TM_ERR_MALFORMED, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.Write("case.dcm", c.file);
    OpenFile f(file);
    EXPECT_EQ(f.rc, c.open) << tagmill_code_text(f.rc);
    // A failed open must leave no data set behind, and there is then nothing to ask for image
    // information.
    if (f.rc != TM_OK) {
      EXPECT_EQ(f.ds, nullptr);
      continue;
    }
    DIF_IMAGE_INFO* info = nullptr;
    EXPECT_EQ(dif_get_image_info(f.ds, &info), c.info) << tagmill_code_text(c.info);
    // The information is handed out exactly when the call succeeds.
    EXPECT_EQ(info == nullptr, c.info != TM_OK);
    dif_free_image_info(&info);
  }
  OpenFile missing(dir.Path() / "no-such-file.dcm");
  EXPECT_EQ(missing.rc, TM_ERR_FILE_OPEN);
}

// A raw deflate stream of nMegabytes of zeros, cheaply: one flushed
// segment of a megabyte of zeros repeated, then an empty final block.
std::vector<uint8_t> DeflatedZeros(int nMegabytes) {
  std::vector<uint8_t> zeros(1 << 20, 0), segment(1 << 16);
  z_stream zs{};
  // Negative window bits give raw deflate without the zlib header and checksum.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = zeros.data();
  zs.avail_in = uInt(zeros.size());
  zs.next_out = segment.data();
  zs.avail_out = uInt(segment.size());
  // A full flush ends on a byte boundary and resets the history, so copies of the segment can be
  // joined without any reference reaching into the previous copy. Z_FINISH would mark a final
  // block, and a reader would stop after the first copy.
  EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  // avail_out is the room left over, so this keeps just the bytes written.
  segment.resize(segment.size() - zs.avail_out);
  deflateEnd(&zs);
  std::vector<uint8_t> stream;
  for (int i = 0; i < nMegabytes; ++i) stream.insert(stream.end(), segment.begin(), segment.end());
  stream.insert(stream.end(), {0x03, 0x00});
  return stream;
}

// Names that are not regular files: a FIFO (opening it for reading waits
// for a writer that never comes), a link to it, character devices (one
// endless, one empty) and a folder. Each is refused at once; the open runs
// on its own thread so that a hang fails the test instead of wedging it.
TEST(TagmillRobustness, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.Path() / "fifo.dcm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir.Path() / "link.dcm");
  fs::create_directory(dir.Path() / "folder.dcm");
  struct Case {
    fs::path path;
    int open;
  };
  const Case cases[] = {
      {fifo, TM_ERR_FILE_READ},
      {dir.Path() / "link.dcm", TM_ERR_FILE_READ},
      {"/dev/zero", TM_ERR_FILE_READ},
      {"/dev/null", TM_ERR_FILE_READ},
      {dir.Path() / "folder.dcm", TM_ERR_FILE_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // launch::async forces a real thread. A deferred task would only run inside get(), on the
    // test's own thread, and the timeout below could not catch a hang.
    auto opened = std::async(std::launch::async, [&] {
      DIOBJ_META* meta = nullptr;
      DCM_OBJECT* obj = nullptr;
      const int rc = diobj_open_from_file(c.path.c_str(), &meta, &obj);
      diobj_close_meta_info(&meta);
      diobj_close_dcm_object(&obj);
      return rc;
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits on the FIFO";
      // a writer releases it
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      // Closing the only writer gives the released reader end of file, so a read after the open
      // does not block either and get() can return.
      if (fd >= 0) close(fd);
    }
    EXPECT_EQ(opened.get(), c.open);
  }
}

TEST(TagmillRobustness, DeflateBombIsRefusedBeforeItGrows) {
  // About a megabyte that inflates to a gigabyte of zeros.
  const std::vector<uint8_t> bomb = DeflatedZeros(1000);
  // Makes sure the stream really is large, over 512,000 bytes, so the refusal below is not for
  // some trivial input.
  ASSERT_GT(bomb.size(), size_t(500) << 10);
  TempDir dir;
  OpenFile f(dir.Write("bomb.dcm", Part10("1.2.840.10008.1.2.1.99", bomb)));
  EXPECT_EQ(f.rc, TM_ERR_TOO_LARGE) << tagmill_code_text(f.rc);
  EXPECT_EQ(f.ds, nullptr);
}

TEST(TagmillRobustness, NoExceptionCrossesTheCEntryPoints) {
  TM_REQUIRE_PYDICOM();
  OpenFile f(PydicomFiles() / "CT_small.dcm");
  ASSERT_EQ(f.rc, TM_OK);
  DIF_IMAGE_INFO* info = nullptr;
  // Every allocation fails: the entry points answer, nothing is thrown.
  t_bFailAllocation = true;
  // Starts as a non-null marker, so the null checked later must have come from the call.
  void* value = reinterpret_cast<void*>(1);
  EXPECT_NO_THROW(value = diobj_get_element_by_ptr(0x00100010, f.ds, 0));  // patient name, a text
  int rc = TM_OK;
  EXPECT_NO_THROW(rc = dif_get_image_info(f.ds, &info));
  // Must be cleared before the checks below, since building a failure message allocates.
  t_bFailAllocation = false;
  EXPECT_EQ(value, nullptr);
  // Either answer is accepted: success if the call got by without allocating, otherwise the
  // out-of-memory code.
  EXPECT_TRUE(rc == TM_OK || rc == TM_ERR_NO_MEMORY) << tagmill_code_text(rc);
  dif_free_image_info(&info);
  // With memory again the same calls work.
  EXPECT_NE(diobj_get_element_by_ptr(0x00100010, f.ds, 0), nullptr);
}

TEST(TagmillRobustness, CorruptRleFramesAreRefused) {
  // an RLE frame whose header names more segments than the image has samples
  DataSetBuilder b = GreyImage(2, 2, 16, 0);
  // 64 bytes is just the RLE header: a little-endian segment count, then 15 offsets, all zero
  // here. The count becomes 5, where 16-bit grey needs two segments, one per byte of the sample.
  std::vector<uint8_t> frame(64, 0);
  frame[0] = 5;
  b.Raw({0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0}).Raw(Le32(0xFFFFFFFF));
  // The first item of encapsulated pixel data is the offset table, which may be empty. The frame
  // follows as one fragment, then the sequence delimiter.
  b.Raw({0xFE, 0xFF, 0x00, 0xE0}).Raw(Le32(0));
  b.Raw({0xFE, 0xFF, 0x00, 0xE0}).Raw(Le32(uint32_t(frame.size()))).Raw(frame);
  b.Raw({0xFE, 0xFF, 0xDD, 0xE0}).Raw(Le32(0));
  TempDir dir;
  const Decoded d = DecodeFile(dir.Write("rle.dcm", Part10("1.2.840.10008.1.2.5", b.Bytes())));
  // The wrapping is well formed, so opening succeeds and the error appears only on decoding.
  EXPECT_EQ(d.open, TM_OK);
  EXPECT_EQ(d.rc, TM_ERR_CODEC);
}

TEST(TagmillRobustness, BrokenJpegHeadersNeverReachTheDecoder) {
  TM_REQUIRE_PYDICOM();
  std::ifstream in(PydicomFiles() / "SC_rgb_jpeg_gdcm.dcm", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> dht = {0xFF, 0xC4};
  auto at = std::search(bytes.begin(), bytes.end(), dht.begin(), dht.end());
  ASSERT_NE(at, bytes.end());
  TempDir dir;
  // garbage where the next marker belongs (the decoder aborted on this)
  std::vector<uint8_t> garbage = bytes;
  // The segment length is big endian and counts its own two bytes but not the marker's two. With
  // the marker at 1000 and a length of 31, the next marker is at 1033.
  const size_t next = size_t(at - bytes.begin()) + 2 + size_t(at[2] << 8 | at[3]);
  garbage[next] = 0xFF;
  // FF 00 is a stuffed data byte in JPEG, never a marker.
  garbage[next + 1] = 0x00;
  EXPECT_EQ(DecodeFile(dir.Write("garbage.dcm", garbage)).rc, TM_ERR_CODEC);
  // a frame header that disagrees with the image's columns
  std::vector<uint8_t> wide = bytes;
  // FF C3 is the frame header of lossless JPEG.
  const std::vector<uint8_t> sof = {0xFF, 0xC3};
  auto frame = std::search(wide.begin(), wide.end(), sof.begin(), sof.end());
  ASSERT_NE(frame, wide.end());
  // After marker (2 bytes), length (2), precision (1) and height (2), the width sits in bytes 7
  // and 8; this changes its low byte. A wrap from 255 to 0 would still disagree with the columns.
  frame[8] = uint8_t(frame[8] + 1);
  EXPECT_EQ(DecodeFile(dir.Write("wide.dcm", wide)).rc, TM_ERR_CODEC);
}

struct Collected {
  std::mutex lock;
  std::vector<std::pair<int, std::string>> lines;
};

// The user pointer is the Collected given at registration. The text is copied into a string, so
// the line does not depend on the caller's buffer.
void Collect(int level, const char* text, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::lock_guard guard(c->lock);
  c->lines.emplace_back(level, text);
}

TEST(TagmillLog, CodecComplaintsAndReportsGoToTheSink) {
  Collected collected;
  tagmill_set_log_sink(&Collect, &collected);
  misnote_init("tests", 0);
  // Sent before enabling, so it must not arrive; the check that the first collected line is the
  // later message proves it.
  misnote_msg("Source", 1, 0x100C1, "not yet enabled");
  misnote_enable(1);
  misnote_msg("DICOMProperties", 164, 0x100C1, "ERROR: Cannot determine VR for pixel data.Guessing that it is OB.");
  misnote_enable(0);
  if (!PydicomFiles().empty()) {
    // Catches anything a codec prints straight to stderr instead of sending it to the sink.
    testing::internal::CaptureStderr();
    const Decoded d = DecodeFile(PydicomFiles() / "JPEG2000-embedded-sequence-delimiter.dcm");
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.rc, TM_ERR_CODEC);
    EXPECT_EQ(terminal, "");
  }
  // Unregistered before the checks, because a failed ASSERT returns early and destroys the
  // Collected the sink would still point to.
  tagmill_set_log_sink(nullptr, nullptr);
  std::lock_guard guard(collected.lock);
  ASSERT_FALSE(collected.lines.empty());
  EXPECT_EQ(collected.lines[0].first, TM_LOG_ERROR);
  // The line is built as source(line): text (code in hex).
  EXPECT_EQ(collected.lines[0].second,
            "DICOMProperties(164): ERROR: Cannot determine VR for pixel data.Guessing that it is OB. (0x100C1)");
  // The first line is the misnote message, so a further one shows that the decode's complaint
  // arrived too.
  if (!PydicomFiles().empty()) { EXPECT_GT(collected.lines.size(), 1u); }
}

}  // namespace
