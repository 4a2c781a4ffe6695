// Decoding: every transfer syntax of the pydicom files, lossless twins equal,
// made-up files through GDCM's encoders, display preparation, overlays and
// resampling.
#include "TagmillTestFiles.h"

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmSequenceOfFragments.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <cmath>
#include <cstring>

using namespace tmtest;
namespace fs = std::filesystem;

namespace {

// One row of the table below: the shape the decoded image information must report for each frame
// of the file, which need not be how the file stores its samples. SC_rgb_rle_32bit_2frame.dcm, for
// example, is expected to come out with 8 bits allocated.
struct Expected {
  const char* file;
  int rows, columns, samples, bitsAllocated, frames;
};

TEST(TagmillPydicom, EveryImageFileDecodesEveryFrame) {
  TM_REQUIRE_PYDICOM();
  const Expected cases[] = {
      {"CT_small.dcm", 128, 128, 1, 16, 1},
      {"MR_small.dcm", 64, 64, 1, 16, 1},
      {"MR_small_implicit.dcm", 64, 64, 1, 16, 1},
      {"MR_small_bigendian.dcm", 64, 64, 1, 16, 1},
      {"MR_small_RLE.dcm", 64, 64, 1, 16, 1},
      {"MR_small_jp2klossless.dcm", 64, 64, 1, 16, 1},
      {"MR_small_jpeg_ls_lossless.dcm", 64, 64, 1, 16, 1},
      {"ExplVR_BigEnd.dcm", 60, 80, 3, 8, 1},
      {"JPEG-lossy.dcm", 1024, 256, 1, 16, 1},
      {"JPGExtended.dcm", 1024, 256, 1, 16, 1},
      {"JPEG2000.dcm", 1024, 256, 1, 16, 1},
      {"693_J2KI.dcm", 512, 512, 1, 16, 1},
      {"GDCMJ2K_TextGBR.dcm", 400, 400, 3, 8, 1},
      {"J2K_pixelrep_mismatch.dcm", 512, 512, 1, 16, 1},
      {"SC_rgb_jpeg_dcmtk.dcm", 100, 100, 3, 8, 1},
      {"SC_rgb_jpeg_gdcm.dcm", 100, 100, 3, 8, 1},
      {"SC_rgb_gdcm_KY.dcm", 100, 100, 3, 8, 1},
      {"SC_rgb_small_odd_jpeg.dcm", 3, 3, 3, 8, 1},
      {"SC_jpeg_no_color_transform.dcm", 256, 256, 3, 8, 1},
      {"SC_rgb_jpeg_app14_dcmd.dcm", 256, 256, 3, 8, 1},
      {"SC_rgb_rle_32bit_2frame.dcm", 100, 100, 3, 8, 2},
      {"SC_ybr_full_422_uncompressed.dcm", 100, 100, 3, 8, 1},
      {"image_dfl.dcm", 512, 512, 1, 8, 1},
      {"liver_1frame.dcm", 512, 512, 1, 8, 1},
      {"rtdose.dcm", 10, 10, 1, 32, 15},
      {"rtdose_rle.dcm", 10, 10, 1, 32, 15},
      {"badVR.dcm", 10, 10, 1, 32, 1},
  };
  for (const Expected& c : cases) {
    // Names the file in the failure messages of this round, since the same checks run for the
    // whole table.
    SCOPED_TRACE(c.file);
    for (int frame = 1; frame <= c.frames; ++frame) {
      const Decoded d = DecodeFile(PydicomFiles() / c.file, frame);
      // ASSERT rather than EXPECT: without a decoded frame the information below would mean
      // nothing, so the test ends here.
      ASSERT_EQ(d.rc, TM_OK) << tagmill_code_text(d.rc);
      EXPECT_EQ(d.info.rows, c.rows);
      EXPECT_EQ(d.info.columns, c.columns);
      EXPECT_EQ(d.info.samplesPerPixel, c.samples);
      EXPECT_EQ(d.info.bitsAllocated, c.bitsAllocated);
      EXPECT_EQ(d.info.numberOfFrames, c.frames);
      EXPECT_EQ(d.info.frame, frame);
      // Three samples must come out as RGB whatever colour space the file holds, the uncompressed
      // YBR 4:2:2 file included. A new row therefore needs no photometric column, as long as it is
      // MONOCHROME2 or colour.
      EXPECT_EQ(d.info.photometric, c.samples == 3 ? DIF_PHOTO_RGB : DIF_PHOTO_MONOCHROME2);
    }
    // Frames count from 1, so this asks for the first one past the end: frame 16 of the 15 frames
    // of rtdose.dcm, frame 2 of a single-frame file.
    EXPECT_EQ(DecodeFile(PydicomFiles() / c.file, c.frames + 1).rc, TM_ERR_BAD_FRAME);
  }

  // Every other file of the folder that holds an image decodes every frame
  // too; the files without one, or broken on purpose, give a clean error.
  int nImages = 0;
  for (const auto& entry : fs::directory_iterator(PydicomFiles())) {
    if (entry.path().extension() != ".dcm") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Decoded first = DecodeFile(entry.path(), 1);
    // A file opened without its meta header still counts as opened and goes on to be decoded;
    // other open results skip the file.
    if (first.open != TM_OK && first.open != TM_OPENED_WITHOUT_META) continue;  // refused when opened
    if (first.rc != TM_OK) {
      // The file is opened again to tell "holds no image" from "holds one that failed to decode".
      // Only the first case is skipped; a data set with a pixel offset falls through, so that its
      // decode error fails the check below unless its name is listed as broken.
      const OpenFile f(entry.path());
      if (first.rc == TM_ERR_NO_PIXEL_DATA || !f.ds || DCM_GetPixelOffset(f.ds) < 0) continue;  // no image
    }
    // Broken on purpose (the robustness tests check their codes).
    if (name == "MR_truncated.dcm" || name == "JPEG2000-embedded-sequence-delimiter.dcm" ||
        name == "meta_missing_tsyntax.dcm" || name == "nested_priv_SQ.dcm" /* pixel data without image attributes */) {
      // These must go on failing: should a decoder begin to accept one of them, this line reports
      // it and the name has to leave the list.
      EXPECT_NE(first.rc, TM_OK);
      continue;
    }
    EXPECT_EQ(first.rc, TM_OK) << tagmill_code_text(first.rc);
    if (first.rc != TM_OK) continue;
    ++nImages;
    // Frame 1 is decoded already, and its information gives the number of frames to go on with.
    for (int frame = 2; frame <= first.info.numberOfFrames; ++frame)
      EXPECT_EQ(DecodeFile(entry.path(), frame).rc, TM_OK) << "frame " << frame;
  }
  // Guards against a sweep that skips too much through its continue lines: it has to count at
  // least as many images as the table has rows, 27 at present.
  EXPECT_GE(nImages, int(std::size(cases)));
}

TEST(TagmillPydicom, LosslessTwinsGiveTheSamePixels) {
  TM_REQUIRE_PYDICOM();
  struct Twin {
    const char* reference;
    const char* twin;
    // How many frames to compare, not how many the files hold: SC_rgb_rle_2frame.dcm is listed
    // with 1, as its reference has no second frame to set against it. That second frame is checked
    // after the loop.
    int frames;
  };
  // Both files of a pair go through the full decode and the raw blocks are compared. The
  // big-endian twin must therefore arrive in the same byte order as the little-endian one, and the
  // 16bit and 32bit RLE files in the same sample size as SC_rgb_rle.dcm.
  const Twin twins[] = {
      {"MR_small.dcm", "MR_small_implicit.dcm", 1},
      {"MR_small.dcm", "MR_small_bigendian.dcm", 1},
      {"MR_small.dcm", "MR_small_expb.dcm", 1},
      {"MR_small.dcm", "MR_small_padded.dcm", 1},
      {"MR_small.dcm", "MR_small_RLE.dcm", 1},
      {"MR_small.dcm", "MR_small_jp2klossless.dcm", 1},
      {"MR_small.dcm", "MR_small_jpeg_ls_lossless.dcm", 1},
      {"rtdose.dcm", "rtdose_rle.dcm", 15},
      {"rtdose.dcm", "rtdose_expb.dcm", 15},
      {"rtdose_1frame.dcm", "rtdose_rle_1frame.dcm", 1},
      {"rtdose_1frame.dcm", "rtdose_expb_1frame.dcm", 1},
      {"liver_1frame.dcm", "liver_expb_1frame.dcm", 1},
      {"SC_rgb_rle.dcm", "SC_rgb_rle_2frame.dcm", 1},
      {"SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm", 1},
      {"SC_rgb_rle.dcm", "SC_rgb_rle_32bit.dcm", 1},
      {"SC_rgb_rle.dcm", "SC_rgb_jpeg_gdcm.dcm", 1},
      {"SC_rgb_rle.dcm", "SC_rgb_gdcm_KY.dcm", 1},
      {"JPGExtended.dcm", "JPEG-lossy.dcm", 1},
  };
  for (const Twin& t : twins) {
    SCOPED_TRACE(std::string(t.reference) + " / " + t.twin);
    for (int frame = 1; frame <= t.frames; ++frame) {
      const Decoded a = DecodeFile(PydicomFiles() / t.reference, frame);
      const Decoded b = DecodeFile(PydicomFiles() / t.twin, frame);
      ASSERT_EQ(a.rc, TM_OK);
      ASSERT_EQ(b.rc, TM_OK);
      // Vector equality covers the length too, so a block with extra or missing bytes fails as
      // well as one with a wrong sample.
      EXPECT_TRUE(a.bytes == b.bytes) << "frame " << frame;
    }
  }
  // the second frame of the two-frame RLE files is the first one inverted
  const Decoded one = DecodeFile(PydicomFiles() / "SC_rgb_rle_2frame.dcm", 1);
  // The first frame's result code needs no check of its own here: the twins table has already
  // asserted the decode of that same frame.
  const Decoded two = DecodeFile(PydicomFiles() / "SC_rgb_rle_2frame.dcm", 2);
  ASSERT_EQ(two.rc, TM_OK);
  ASSERT_EQ(one.bytes.size(), two.bytes.size());
  // A byte of 255 in frame 1 must be 0 in frame 2, so a decoder that ignored the frame number and
  // returned frame 1 twice would fail. ASSERT stops at the first differing byte instead of
  // reporting thousands.
  for (size_t i = 0; i < one.bytes.size(); ++i) ASSERT_EQ(one.bytes[i], 255 - two.bytes[i]) << i;
}

TEST(TagmillPydicom, Jpeg2000DecodesAlikeOnAnyNumberOfThreads) {
  TM_REQUIRE_PYDICOM();
  // The setter returns the previous setting, and -1 marks a refusal. The refused call must change
  // nothing, which the 0 expected two lines below confirms.
  EXPECT_EQ(tagmill_set_j2k_threads(-1), -1);  // refused
  const int previous = tagmill_set_j2k_threads(1);
  // Holds only while no earlier test in the same process has left another thread count behind; a
  // test that changes the setting has to put it back, as this one does.
  EXPECT_EQ(previous, 0);  // one per core unless set
  const Decoded one = DecodeFile(PydicomFiles() / "693_J2KI.dcm");
  EXPECT_EQ(tagmill_set_j2k_threads(4), 1);
  const Decoded four = DecodeFile(PydicomFiles() / "693_J2KI.dcm");
  // The setting outlives the test, so it is put back before the ASSERT lines, which may leave the
  // function early.
  tagmill_set_j2k_threads(previous);
  ASSERT_EQ(one.rc, TM_OK);
  ASSERT_EQ(four.rc, TM_OK);
  EXPECT_TRUE(one.bytes == four.bytes);
}

// Mean absolute difference per byte: {10, 20} against {13, 19} gives (3 + 1) / 2 = 2. The loop
// runs over a and indexes b with the same numbers, so callers compare the sizes first. Two empty
// blocks would give 0 / 0, a NaN that fails a less-than check.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

TEST(TagmillPydicom, LossyAndYbrColourComesOutAsRgbCloseToTheOriginal) {
  TM_REQUIRE_PYDICOM();
  const Decoded reference = DecodeFile(PydicomFiles() / "SC_rgb_rle.dcm");
  ASSERT_EQ(reference.rc, TM_OK);
  // The files differ in how their JPEG or YBR data is laid out, but each has to come back as an
  // RGB block of the same size as the lossless reference.
  for (const char* file :
       {"SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_jpeg_lossy_gdcm.dcm", "SC_rgb_dcmtk_+eb+cr.dcm", "SC_rgb_dcmtk_+eb+cy+n1.dcm",
        "SC_rgb_dcmtk_+eb+cy+n2.dcm", "SC_rgb_dcmtk_+eb+cy+np.dcm", "SC_rgb_dcmtk_+eb+cy+s2.dcm",
        "SC_rgb_dcmtk_+eb+cy+s4.dcm", "SC_ybr_full_422_uncompressed.dcm"}) {
    SCOPED_TRACE(file);
    const Decoded d = DecodeFile(PydicomFiles() / file);
    ASSERT_EQ(d.rc, TM_OK);
    ASSERT_EQ(d.bytes.size(), reference.bytes.size());
    // A mean forgives local errors: a quarter of the bytes off by 12 gives 3.0 and still passes.
    // It is a check for wrong colours or a shifted picture, not for exact samples.
    EXPECT_LT(MeanDifference(d.bytes, reference.bytes), 4.0);
  }
  // The odd-sized picture against its own uncompressed original.
  const Decoded odd = DecodeFile(PydicomFiles() / "SC_rgb_small_odd.dcm");
  // A 3 x 3 picture has only 27 bytes, so the limit of 4.0 allows a total difference just under
  // 108 over the whole frame.
  const Decoded oddJpeg = DecodeFile(PydicomFiles() / "SC_rgb_small_odd_jpeg.dcm");
  ASSERT_EQ(odd.rc, TM_OK);
  ASSERT_EQ(oddJpeg.rc, TM_OK);
  ASSERT_EQ(odd.bytes.size(), oddJpeg.bytes.size());
  EXPECT_LT(MeanDifference(odd.bytes, oddJpeg.bytes), 4.0);
}

// ---- files made with GDCM's encoders ----------------------------------------

std::vector<uint16_t> Pattern(int rows, int columns, int frames) {
  // Samples of all frames in one run, frame after frame, row by row. The seed is fixed, so equal
  // arguments give equal samples, and a test can compare a decoded file with the vector it wrote.
  std::vector<uint16_t> v(size_t(rows) * size_t(columns) * size_t(frames));
  uint32_t noise = 12345;
  for (size_t i = 0; i < v.size(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32, as this generator needs. Bits 16 to 21 are used below
    // because the lowest bits of such a generator repeat after very few steps.
    noise = noise * 1103515245u + 12345u;
    const size_t frame = i / (size_t(rows) * size_t(columns));
    // A ramp of 37 per column, 1000 more per frame so that a mixed-up frame shows, and 0 to 63 of
    // noise. The mask keeps 12 bits, which the 12-bit pixel format of WriteWithGdcm relies on:
    // column 55 of the third frame can reach 2035 + 2000 + 63 = 4098, which wraps to 2.
    v[i] = uint16_t((i % size_t(columns)) * 37 + frame * 1000 + ((noise >> 16) & 63)) & 0x0FFF;
  }
  return v;
}

// Builds a native little-endian image around the bytes first and transcodes it only when another
// syntax is asked for. The bytes must already be in little-endian order and fill rows x columns x
// frames in the given format. Returns false when GDCM cannot encode or write, so callers wrap the
// call in ASSERT_TRUE.
bool WriteBytesWithGdcm(const fs::path& file, int rows, int columns, int frames, const gdcm::PixelFormat& format,
                        const std::vector<uint8_t>& bytes, const gdcm::TransferSyntax& syntax) {
  gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
  const unsigned int dims[3] = {unsigned(columns), unsigned(rows), unsigned(frames)};
  // The number of dimensions comes before the dimensions themselves, because SetDimensions takes
  // as many entries of the array as were announced. With one frame the third entry is not used.
  image->SetNumberOfDimensions(frames > 1 ? 3 : 2);
  image->SetDimensions(dims);
  image->SetPixelFormat(format);
  image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  // Describes the bytes as they are now, not the syntax of the file to be written; the change
  // filter below starts from this statement.
  image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
  pixels.SetByteValue(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()));
  image->SetDataElement(pixels);
  gdcm::ImageWriter writer;
  // Implicit VR also goes through the change filter, although its pixel data is not compressed;
  // only the explicit little-endian case is written straight from the image above.
  if (syntax != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(syntax);
    change.SetInput(*image);
    if (!change.Change()) return false;
    writer.SetImage(change.GetOutput());
  } else {
    writer.SetImage(*image);
  }
  writer.SetFileName(file.c_str());
  return writer.Write();
}

bool WriteWithGdcm(const fs::path& file, int rows, int columns, int frames, const std::vector<uint16_t>& samples,
                   const gdcm::TransferSyntax& syntax) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  // Copies the words in the machine's own byte order, which matches the little-endian image built
  // from them on a little-endian machine.
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  // One sample per pixel, 16 bits allocated, 12 stored, high bit 11, unsigned: the samples handed
  // in must not exceed 4095.
  return WriteBytesWithGdcm(file, rows, columns, frames, gdcm::PixelFormat(1, 16, 12, 11, 0), bytes, syntax);
}

// Lossless JPEG grey frames of the other sample kinds: bytes, and signed
// words using all 16 bits, through both lossless processes.
TEST(TagmillEncoded, LosslessJpegOfBytesAndFullSignedWordsRoundTrips) {
  // 33 x 47 is 1551 samples, an odd number of bytes in the 8-bit case. The comparison at the end
  // covers the length, so a padding byte passed on as pixel data would fail it.
  const int rows = 33, columns = 47;
  struct Case {
    const char* name;
    gdcm::PixelFormat format;
  };
  const Case cases[] = {{"8 bits", gdcm::PixelFormat(1, 8, 8, 7, 0)},
                        {"16 bits signed", gdcm::PixelFormat(1, 16, 16, 15, 1)}};
  TempDir dir;
  for (const Case& c : cases) {
    const size_t bytesPerSample = c.format.GetBitsAllocated() / 8;
    std::vector<uint8_t> bytes(size_t(rows) * columns * bytesPerSample);
    uint32_t noise = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      // The ramp climbs by one every nine bytes and starts again after 255. Around byte 1301 it
      // stands at 144, so the high byte of a signed word there is 0x90 or more and the sample is
      // negative.
      bytes[i] = uint8_t(i / 9 + (noise >> 28));  // smooth with a little noise, high bytes of every kind
    }
    for (auto syntax : {gdcm::TransferSyntax::JPEGLosslessProcess14, gdcm::TransferSyntax::JPEGLosslessProcess14_1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", syntax " << int(syntax));
      const fs::path file = dir.Path() / (std::string(c.name) + std::to_string(int(syntax)) + ".dcm");
      ASSERT_TRUE(WriteBytesWithGdcm(file, rows, columns, 1, c.format, bytes, syntax));
      const Decoded d = DecodeFile(file);
      ASSERT_EQ(d.rc, TM_OK) << tagmill_code_text(d.rc);
      // The raw block is compared byte for byte, so signed samples using all 16 bits must pass
      // through with no masking or shifting.
      EXPECT_EQ(d.bytes, bytes);
    }
  }
}

TEST(TagmillEncoded, EveryLosslessSyntaxRoundTripsEachFrame) {
  const int rows = 40, columns = 56, frames = 3;
  // Three frames, because a single one could not show whether the frame number picks the right
  // part of the pixel data.
  const std::vector<uint16_t> samples = Pattern(rows, columns, frames);
  TempDir dir;
  const std::pair<const char*, gdcm::TransferSyntax::TSType> syntaxes[] = {
      {"native", gdcm::TransferSyntax::ExplicitVRLittleEndian},
      {"implicit", gdcm::TransferSyntax::ImplicitVRLittleEndian},
      {"jpeg-lossless-14", gdcm::TransferSyntax::JPEGLosslessProcess14},
      {"jpeg-lossless-sv1", gdcm::TransferSyntax::JPEGLosslessProcess14_1},
      {"jpeg-ls", gdcm::TransferSyntax::JPEGLSLossless},
      {"j2k-lossless", gdcm::TransferSyntax::JPEG2000Lossless},
      {"rle", gdcm::TransferSyntax::RLELossless},
  };
  for (const auto& [name, syntax] : syntaxes) {
    SCOPED_TRACE(name);
    const fs::path file = dir.Path() / (std::string(name) + ".dcm");
    ASSERT_TRUE(WriteWithGdcm(file, rows, columns, frames, samples, syntax));
    for (int frame = 1; frame <= frames; ++frame) {
      const Decoded d = DecodeFile(file, frame);
      ASSERT_EQ(d.rc, TM_OK) << tagmill_code_text(d.rc);
      // A decode returns one frame only, here 40 x 56 x 2 = 4480 bytes, however many the file
      // holds.
      ASSERT_EQ(d.bytes.size(), size_t(rows * columns * 2));
      // Frame numbers start at 1 and the samples of frame n at (n - 1) x 2240, so frame 2 is
      // compared from sample 2240 on.
      EXPECT_EQ(std::memcmp(d.bytes.data(), samples.data() + size_t(frame - 1) * rows * columns, d.bytes.size()), 0)
          << "frame " << frame;
      // The same frame into the caller's block: refused when it is a byte
      // short, decoded alike when it fits.
      OpenFile f(file);
      ASSERT_EQ(f.rc, TM_OK);
      DIF_IMAGE_INFO* info = nullptr;
      DIOBJ_UI uid = {};
      int type = -1;
      // The three steps a caller takes before decoding: read the image information from the data
      // set, take the transfer syntax UID from the meta header, and turn that UID into the
      // compression type the decode call wants.
      ASSERT_EQ(dif_get_image_info(f.ds, &info), TM_OK);
      ASSERT_EQ(diobj_meta_info_mand1_get_transfer_syntax_UID(f.meta, uid), TM_OK);
      ASSERT_EQ(dif_cmp_get_type(uid, &type), TM_OK);
      // One byte longer than the frame and filled with 0xA5, so that the last byte acts as a guard
      // for the call that fits.
      std::vector<uint8_t> block(d.bytes.size() + 1, 0xA5);
      EXPECT_EQ(dif_get_image_data_into(f.ds, info, type, frame, block.data(), d.bytes.size() - 1),
                TM_ERR_BAD_ARGUMENT);
      // The refusal has to come before the first byte is written: the complete block, guard
      // included, must still be as it was filled.
      EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0xA5));
      EXPECT_EQ(dif_get_image_data_into(f.ds, info, type, frame, block.data(), d.bytes.size()), TM_OK);
      EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), block.begin())) << "frame " << frame;
      EXPECT_EQ(block.back(), 0xA5) << "written past the frame";
      // The decode records the frame it delivered in the caller's information, so that the
      // information and the block stay a matching pair.
      EXPECT_EQ(info->frame, frame);
      // The information belongs to the caller and is fetched anew for each frame, so it is
      // released in each round.
      dif_free_image_info(&info);
    }
  }
}

TEST(TagmillEncoded, JpegDecodesRunTogetherAndBrokenStreamsStayOffTheTerminal) {
  const int rows = 64, columns = 64;
  const std::vector<uint16_t> samples = Pattern(rows, columns, 1);
  TempDir dir;
  const std::pair<const char*, gdcm::TransferSyntax::TSType> syntaxes[] = {
      {"jpeg-lossless", gdcm::TransferSyntax::JPEGLosslessProcess14_1},
      {"jpeg-ls", gdcm::TransferSyntax::JPEGLSLossless},
  };
  std::vector<fs::path> files;
  for (const auto& [name, syntax] : syntaxes) {
    files.push_back(dir.Path() / (std::string(name) + ".dcm"));
    ASSERT_TRUE(WriteWithGdcm(files.back(), rows, columns, 1, samples, syntax));
  }

  // Several threads decode at once, each its own handles.
  std::vector<std::thread> threads;
  // Counted by all threads at once, hence atomic. The worker threads only count and the main
  // thread does the checking after the joins.
  std::atomic<int> nGood{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread starts. The
    // rest may be captured by reference since files, samples and nGood outlive the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // Threads 0 and 2 begin with the lossless JPEG file, threads 1 and 3 with the JPEG-LS one,
        // and each then alternates. This way both codecs are in use at the same time, and each
        // also beside itself.
        const Decoded d = DecodeFile(files[size_t(t + i) % files.size()]);
        if (d.rc == TM_OK && d.bytes.size() == samples.size() * 2 &&
            std::memcmp(d.bytes.data(), samples.data(), d.bytes.size()) == 0)
          ++nGood;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // Four threads with eight decodes each. A failed decode, a wrong size or a single differing byte
  // lowers the count.
  EXPECT_EQ(nGood.load(), 32);

  // Streams broken in the middle: an error code or a decoded block, and not
  // a word on the terminal. (GDCM's JPEG-LS decoder leaks its buffer on a
  // broken stream, so the sanitizer run leaves it out here.)
  std::vector<fs::path> broken = {files[0]};
  // The pydicom folder is optional here: without it the test still runs on the file made above
  // instead of being skipped.
  if (!PydicomFiles().empty()) broken.push_back(PydicomFiles() / "JPEG-lossy.dcm");
  for (const fs::path& file : broken) {
    SCOPED_TRACE(file.filename().string());
    std::vector<char> bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The damage below starts 300 bytes before the end. A shorter file would make that unsigned
    // subtraction wrap, and the headers need to stay whole as well.
    ASSERT_GT(bytes.size(), 600u);
    // Inverts 29 bytes, one in seven of a stretch of 200, and leaves the last 100 bytes and
    // everything before the stretch as they were. The file still opens and the decoder fails, if
    // at all, in the middle of its work.
    for (size_t i = bytes.size() - 300; i < bytes.size() - 100; i += 7) bytes[i] = char(~bytes[i]);
    const fs::path copy = dir.Path() / ("broken-" + file.filename().string());
    // The stream is a temporary: it is closed, and its data flushed, at the end of this statement,
    // before the copy is decoded.
    std::ofstream(copy, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // Static because the log sink is a plain function pointer: a lambda that captures cannot
    // become one, but it can reach a static without capturing. The list keeps its content between
    // rounds, so it is cleared for each file.
    static std::vector<std::string> s_lines;
    s_lines.clear();
    tagmill_set_log_sink([](int, const char* text, void*) { s_lines.emplace_back(text); }, nullptr);
    // Captures the stderr file descriptor and not just the C++ stream, so what a C codec library
    // prints is caught too. Only the decode runs between the start and the end of the capture.
    testing::internal::CaptureStderr();
    const Decoded d = DecodeFile(copy);
    const std::string terminal = testing::internal::GetCapturedStderr();
    tagmill_set_log_sink(nullptr, nullptr);
    EXPECT_TRUE(d.rc == TM_OK || d.rc == TM_ERR_CODEC) << tagmill_code_text(d.rc);
    // Together with the next check this demands that messages are redirected and not merely
    // dropped: nothing on stderr, and at least one line starting with "codec: " in the sink.
    EXPECT_EQ(terminal, "");
    // The decoder's complaints reach the log sink instead.
    EXPECT_TRUE(std::any_of(s_lines.begin(), s_lines.end(),
                            [](const std::string& line) { return line.rfind("codec: ", 0) == 0; }));
  }
}

// Lossless JPEG streams of one grey component written here, for the
// predictors and point transforms GDCM's encoder never chooses. The
// difference categories have codes of 3 to 12 bits (the longest beyond any
// short lookup), the all-ones codes left free.
struct LosslessStream {
  // The predictor must be 1 to 7, as Encode uses it to index a table of seven. The point transform
  // must be smaller than the precision, since the first prediction is shifted by precision -
  // pointTransform - 1.
  int precision = 16, predictor = 1, pointTransform = 0;

  // Returns a complete stream: start of image, a lossless frame header (SOF3), one Huffman table,
  // the scan and the end of image. It expects rows x columns samples that fit the precision, and
  // pads the result to an even length as DICOM asks of a fragment.
  std::vector<uint8_t> Encode(const std::vector<uint16_t>& samples, int rows, int columns) const {
    // Number of codes for each length from 1 to 16 bits: six of 3 bits, three of 4, then one each
    // of 5 to 12 bits. That makes 17 codes, one for each category from 0 to 16.
    static const uint8_t kCounts[16] = {0, 0, 6, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    uint32_t codes[17] = {}, lengths[17] = {};
    // Gives out codes the way a decoder rebuilds them from the counts: count upwards within a
    // length, append a zero bit on going to the next. Categories 0 to 5 get 000 to 101, categories
    // 6 to 8 get 1100 to 1110, category 9 gets 11110, and so on to category 16 with eleven ones
    // and a zero.
    for (uint32_t length = 1, code = 0, category = 0; length <= 16; ++length, code <<= 1)
      for (int i = 0; i < kCounts[length - 1]; ++i, ++code, ++category) {
        codes[category] = code;
        lengths[category] = length;
      }
    // The two segment lengths count themselves but not their markers: 11 = 2 + 1 + 2 + 2 + 1 + 3
    // for one component, and 36 = 2 + 1 + 16 + 17 for the table. Changing the number of codes
    // means changing the 36 too.
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, uint8_t(precision), uint8_t(rows >> 8), uint8_t(rows),
                                uint8_t(columns >> 8), uint8_t(columns), 1, 1, 0x11, 0, 0xFF, 0xC4, 0, 36, 0x00};
    out.insert(out.end(), kCounts, kCounts + 16);
    // The categories are listed in the same rising order in which the loop above gave out their
    // codes; the decoder pairs the two by position alone.
    for (uint8_t category = 0; category <= 16; ++category) out.push_back(category);
    // In a lossless scan the byte for the start of spectral selection carries the predictor, and
    // the low half of the last byte the point transform.
    const uint8_t scan[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, uint8_t(predictor), 0, uint8_t(pointTransform)};
    out.insert(out.end(), scan, scan + sizeof(scan));
    uint32_t acc = 0;
    int bits = 0;
    // Writes the low n bits of v, highest first: put(5, 3) gives 1, 0, 1. A full byte of 0xFF is
    // followed by a zero byte, since a decoder would otherwise take it for the start of a marker.
    // A byte not yet full stays in acc for the next call.
    auto put = [&](uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i) {
        acc = acc << 1 | (v >> i & 1);
        if (++bits == 8) {
          out.push_back(uint8_t(acc));
          if (uint8_t(acc) == 0xFF) out.push_back(0x00);
          acc = 0, bits = 0;
        }
      }
    };
    // Prediction and difference both work on the sample after the point transform, so the dropped
    // bits never enter the stream. With a transform of 3, a sample of 1005 is coded as 125 and can
    // only come back as 1000.
    auto at = [&](int y, int x) { return int(samples[size_t(y) * size_t(columns) + size_t(x)] >> pointTransform); };
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        int prediction;
        // The chosen predictor does not apply at the edges: the first row is predicted from the
        // left, the first column from above, and the very first sample from half the range. That
        // is 32768 for 16 bits, and 256 for 12 bits with a point transform of 3.
        if (y == 0) prediction = x == 0 ? 1 << (precision - pointTransform - 1) : at(y, x - 1);
        else if (x == 0) prediction = at(y - 1, x);
        else {
          // a is the left neighbour, b the one above, c the one above left. For a = 10, b = 20, c
          // = 13 the seven predictions are 10, 20, 13, 17, 13, 18 and 15. The sixth is 20 + (-3 >>
          // 1), where the shift rounds down to -2.
          const int a = at(y, x - 1), b = at(y - 1, x), c = at(y - 1, x - 1);
          const int predictions[] = {a, b, c, a + b - c, a + ((b - c) >> 1), b + ((a - c) >> 1), (a + b) >> 1};
          prediction = predictions[predictor - 1];
        }
        // Differences count modulo 65536 and are brought into -32768 to 32767. A sample of 65535
        // predicted as 0 is coded as -1, and the decoder gets back to 65535 by adding modulo
        // 65536.
        int diff = (at(y, x) - prediction) & 0xFFFF;
        if (diff >= 32768) diff -= 65536;
        // Half the range away is category 16, which carries no extra bits. Writing some would
        // shift everything after it in the scan, hence the continue.
        if (diff == -32768) {
          put(codes[16], int(lengths[16]));
          continue;
        }
        // The category is the number of bits of the absolute difference: 0 for 0, 1 for 1, 3 for
        // 5, 15 for 32767.
        int category = 0;
        while ((std::abs(diff) >> category) != 0) ++category;
        put(codes[category], int(lengths[category]));
        // Negative differences are moved up by 2^category - 1, so their first bit is 0 while that
        // of positive ones is 1. In category 3, 5 is written as 101 and -5 as 010. Category 0 has
        // no extra bits.
        if (category) put(uint32_t(diff >= 0 ? diff : diff + (1 << category) - 1), category);
      }
    }
    while (bits) put(1, 1);
    // The loop above has filled the last byte with ones. The end marker goes straight to the
    // output, because put would add a zero byte after its 0xFF.
    out.push_back(0xFF);
    out.push_back(0xD9);
    if (out.size() % 2) out.push_back(0);
    return out;
  }
};

// Wraps a ready stream in a DICOM file as the single fragment of a single frame, with no encoder
// involved. The caller sees to it that the format agrees with the stream, or deliberately lets the
// stream be damaged.
bool WriteEncapsulated(const fs::path& file, int rows, int columns, const gdcm::PixelFormat& format,
                       const std::vector<uint8_t>& stream) {
  gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
  const unsigned int dims[3] = {unsigned(columns), unsigned(rows), 1};
  image->SetNumberOfDimensions(2);
  image->SetDimensions(dims);
  image->SetPixelFormat(format);
  image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  // Process 14 fits whichever predictor the stream uses; its first-order variant, Process14_1,
  // allows predictor 1 only.
  image->SetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14);
  gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
  gdcm::Fragment fragment;
  fragment.SetByteValue(reinterpret_cast<const char*>(stream.data()), uint32_t(stream.size()));
  fragments->AddFragment(fragment);
  gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
  pixels.SetValue(*fragments);
  image->SetDataElement(pixels);
  gdcm::ImageWriter writer;
  writer.SetImage(*image);
  writer.SetFileName(file.c_str());
  return writer.Write();
}

// Every predictor, with and without a point transform, for 8, 12 and 16
// bit samples: the frame comes out as GDCM's reader decodes it and as the
// samples were (their low bits dropped by the point transform). Samples
// that change by half the range (the difference with no extra bits) and
// rows of noise (the longest codes) are among them.
TEST(TagmillEncoded, LosslessJpegOfEveryPredictorAndPointTransformDecodesAsGdcmDoes) {
  const int rows = 9, columns = 37;
  struct Case {
    int bitsAllocated, precision, pointTransform;
  };
  // Each combination runs with all seven predictors, so there are 35 streams. With 9 x 37 = 333
  // samples the 8-bit frames have an odd number of bytes, and the comparisons below cover the
  // length.
  const Case cases[] = {{16, 16, 0}, {16, 12, 0}, {16, 12, 3}, {8, 8, 0}, {8, 8, 1}};
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<uint16_t> samples(size_t(rows) * columns);
    uint32_t noise = 99;
    const int top = (1 << c.precision) - 1;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        noise = noise * 1103515245u + 12345u;
        int v = (x * 53 + y * 29) % (top + 1);                    // smooth
        // At 16 bits a jump from 0 to 65535 wraps to a difference of only -1; at 12 bits the jump
        // of 4095 needs category 12.
        if (y == 3) v = x % 2 ? top : 0;                           // the largest jumps
        // With the left neighbour as the prediction, this row gives differences of exactly 32768,
        // which is the category without extra bits. At the smaller precisions the row keeps its
        // smooth values.
        if (y == 4 && c.precision == 16) v = x % 2 ? 32768 : 0;    // half the range
        if (y >= 6) v = int(noise >> 8) & top;                     // noise
        samples[size_t(y) * columns + size_t(x)] = uint16_t(v);
      }
    }
    for (int predictor = 1; predictor <= 7; ++predictor) {
      SCOPED_TRACE(testing::Message() << c.bitsAllocated << " allocated, precision " << c.precision
                                      << ", point transform " << c.pointTransform << ", predictor " << predictor);
      const LosslessStream encoder{c.precision, predictor, c.pointTransform};
      const fs::path file = dir.Path() / "lossless.dcm";
      ASSERT_TRUE(WriteEncapsulated(file, rows, columns,
                                    gdcm::PixelFormat(1, uint16_t(c.bitsAllocated), uint16_t(c.precision),
                                                      uint16_t(c.precision - 1), 0),
                                    encoder.Encode(samples, rows, columns)));
      // The block the decoder should deliver, built from the samples alone: low byte first, a
      // second byte only when 16 bits are allocated, and the bits lost to the point transform as
      // zeros. With a transform of 1, 255 is expected back as 254.
      std::vector<uint8_t> expected;
      for (uint16_t v : samples) {
        const uint16_t kept = uint16_t(v >> c.pointTransform << c.pointTransform);
        expected.push_back(uint8_t(kept));
        if (c.bitsAllocated == 16) expected.push_back(uint8_t(kept >> 8));
      }
      const Decoded d = DecodeFile(file);
      ASSERT_EQ(d.rc, TM_OK) << tagmill_code_text(d.rc);
      EXPECT_EQ(d.bytes, expected);
      // A second opinion on the same file: GDCM's reader has to accept the stream and give the
      // same bytes, so an error shared by the encoder above and the expected values would show
      // here.
      gdcm::ImageReader reader;
      reader.SetFileName(file.c_str());
      ASSERT_TRUE(reader.Read());
      std::vector<uint8_t> gdcmBytes(reader.GetImage().GetBufferLength());
      ASSERT_TRUE(reader.GetImage().GetBuffer(reinterpret_cast<char*>(gdcmBytes.data())));
      EXPECT_EQ(d.bytes, gdcmBytes);
    }
  }

  // Scan data that no code of the table matches (ones only): an error.
  std::vector<uint8_t> stream = LosslessStream{}.Encode(std::vector<uint16_t>(size_t(rows) * columns), rows, columns);
  // The first start-of-scan marker. Everything before it, the Huffman table included, is kept, so
  // that only the scan data is at odds with the table.
  const uint8_t sos[] = {0xFF, 0xDA};
  const auto scan = std::search(stream.begin(), stream.end(), sos, sos + 2);
  // The marker and the eight bytes of its segment, 10 in all. They are copied out before the erase
  // below, which invalidates the iterator.
  std::vector<uint8_t> ones(scan, scan + 10);
  // 0xFF followed by 0x00 stands for a data byte of ones, so this makes 512 one bits. The all-ones
  // code was left free at each length, and no category can be read from them.
  for (int i = 0; i < 64; ++i) ones.insert(ones.end(), {0xFF, 0x00});
  ones.insert(ones.end(), {0xFF, 0xD9});
  stream.erase(scan, stream.end());
  stream.insert(stream.end(), ones.begin(), ones.end());
  const fs::path file = dir.Path() / "ones.dcm";
  ASSERT_TRUE(WriteEncapsulated(file, rows, columns, gdcm::PixelFormat(1, 16, 16, 15, 0), stream));
  // A sink that drops its messages keeps the expected complaints off the terminal; the default
  // comes back right after the decode.
  tagmill_set_log_sink([](int, const char*, void*) {}, nullptr);
  // Here a decoded block is not acceptable, unlike in the damage test below: no sample at all can
  // be read from this scan.
  EXPECT_EQ(DecodeFile(file).rc, TM_ERR_CODEC);
  tagmill_set_log_sink(nullptr, nullptr);
}

// Damaged bytes anywhere in a lossless stream (headers, tables, scan data)
// give a frame or an error, and never a read or write outside the stream
// and the block (the sanitizer run checks that).
TEST(TagmillEncoded, LosslessJpegWithDamagedBytesStaysInsideItsData) {
  const int rows = 16, columns = 24;
  std::vector<uint16_t> samples(size_t(rows) * columns);
  // Multiplying by a large odd number scatters neighbouring indices over the range of 16 bits;
  // index 1 gives 2531. Scattered samples bring long codes and large differences into the stream.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 2654435761u >> 20);
  const std::vector<uint8_t> good = LosslessStream{16, 4, 0}.Encode(samples, rows, columns);
  TempDir dir;
  const fs::path file = dir.Path() / "damaged.dcm";
  uint32_t noise = 7;
  tagmill_set_log_sink([](int, const char*, void*) {}, nullptr);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> stream = good;
    // One to four bytes per round. Each round starts from the intact stream while the noise runs
    // on, so the rounds differ from one another but are the same in each run of the test.
    for (int hit = 0; hit < 1 + round % 4; ++hit) {
      noise = noise * 1103515245u + 12345u;
      // The new byte may happen to equal the old one or to hit only a sample value, which is why a
      // good decode counts as a result too.
      stream[(noise >> 8) % stream.size()] = uint8_t(noise >> 24);
    }
    // Only the stream is damaged: the DICOM attributes still say 16 x 24, even when the size in
    // the JPEG header now says otherwise.
    ASSERT_TRUE(WriteEncapsulated(file, rows, columns, gdcm::PixelFormat(1, 16, 16, 15, 0), stream));
    const Decoded d = DecodeFile(file);
    // Just these two outcomes are allowed; a different error code would mean the damage was taken
    // for something other than a codec failure.
    EXPECT_TRUE(d.rc == TM_OK || d.rc == TM_ERR_CODEC) << "round " << round << ": " << tagmill_code_text(d.rc);
  }
  tagmill_set_log_sink(nullptr, nullptr);
}

// A lossless JPEG frame whose stream or fragment lengths lie: a clear error
// from the decode, never a crash nor a block of made-up samples.
TEST(TagmillEncoded, TruncatedStreamsAndLyingFragmentLengthsAreRefused) {
  const int rows = 64, columns = 64;
  const std::vector<uint16_t> samples = Pattern(rows, columns, 1);
  TempDir dir;
  const fs::path good = dir.Path() / "good.dcm";
  for (auto syntax : {gdcm::TransferSyntax::JPEGLosslessProcess14_1, gdcm::TransferSyntax::JPEGLosslessProcess14}) {
    ASSERT_TRUE(WriteWithGdcm(good, rows, columns, 1, samples, syntax));
    std::vector<uint8_t> bytes;
    {
      std::ifstream in(good, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The frame's one fragment: its item header sits before the stream's
    // start of image, the sequence delimiter ends the file.
    const uint8_t soi[] = {0xFF, 0xD8, 0xFF};
    // Offset of the stream's first byte within the file. All edits below are counted from here, so
    // the search has to find the start of image and not chance bytes of the header; the checks
    // that follow confirm it.
    const size_t stream = size_t(std::search(bytes.begin(), bytes.end(), soi, soi + 3) - bytes.begin());
    ASSERT_LT(stream, bytes.size());
    // An item header has 8 bytes, a 4-byte tag and a 4-byte length. In little-endian order the
    // item tag begins with 0xFE.
    const size_t item = stream - 8;
    ASSERT_EQ(bytes[item], 0xFE);
    const uint32_t length = uint32_t(bytes[item + 4]) | uint32_t(bytes[item + 5]) << 8 |
                            uint32_t(bytes[item + 6]) << 16 | uint32_t(bytes[item + 7]) << 24;
    // Shows that the file is laid out as the edits assume: this fragment comes last, and only the
    // 8 bytes of the sequence delimiter follow it.
    ASSERT_EQ(bytes.size(), stream + length + 8);
    const std::vector<uint8_t> delimiter(bytes.end() - 8, bytes.end());

    // The fragment's stream cut to part of its length (an even one), item
    // lengths telling the truth; or the whole stream under an item length
    // that says more or less than is there.
    auto withFragment = [&](size_t keep, uint32_t itemLength, bool delimited) {
      // Keeps everything up to the stream and the first keep bytes of it, then overwrites the
      // item's length, low byte first. The two are independent of each other, which is what lets a
      // case make the length lie.
      std::vector<uint8_t> out(bytes.begin(), bytes.begin() + std::ptrdiff_t(stream + keep));
      for (int i = 0; i < 4; ++i) out[item + 4 + size_t(i)] = uint8_t(itemLength >> (8 * i));
      if (delimited) out.insert(out.end(), delimiter.begin(), delimiter.end());
      return out;
    };
    struct Case {
      const char* name;
      std::vector<uint8_t> file;
    };
    // The stream is cut in the first three cases and empty in the fourth, each with a matching
    // item length. The next two keep the whole stream but state 64 bytes more, or half of it. The
    // last states the full length while the file stops halfway, without a delimiter. The & ~1
    // keeps cut lengths even.
    const Case cases[] = {
        {"stream cut after its headers", withFragment(length / 8 & ~size_t(1), uint32_t(length / 8 & ~1u), true)},
        {"stream cut in half", withFragment(length / 2 & ~size_t(1), uint32_t(length / 2 & ~1u), true)},
        {"stream without its last bytes", withFragment(length - 4, length - 4, true)},
        {"empty fragment", withFragment(0, 0, true)},
        {"item length past the end of the file", withFragment(length, length + 64, true)},
        {"item length short of the stream", withFragment(length, length / 2 & ~1u, true)},
        {"file ends inside the fragment", withFragment(length / 2, length, false)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", syntax " << int(syntax));
      const fs::path file = dir.Path() / "broken.dcm";
      // The same file name serves all cases, so the old content is truncated; the temporary stream
      // is closed before the decode reads the file.
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
      tagmill_set_log_sink([](int, const char*, void*) {}, nullptr);
      const Decoded d = DecodeFile(file);
      tagmill_set_log_sink(nullptr, nullptr);
      // Which code comes back may depend on where the damage is noticed, so only success is ruled
      // out.
      EXPECT_NE(d.rc, TM_OK) << "made-up samples from a broken frame";
    }
  }
}

TEST(TagmillEncoded, CompressionTypeMustMatchTheDataSet) {
  TempDir dir;
  const fs::path file = dir.Path() / "rle.dcm";
  ASSERT_TRUE(WriteWithGdcm(file, 8, 8, 1, Pattern(8, 8, 1), gdcm::TransferSyntax::RLELossless));
  OpenFile f(file);
  ASSERT_EQ(f.rc, TM_OK);
  DIF_IMAGE_INFO* info = nullptr;
  ASSERT_EQ(dif_get_image_info(f.ds, &info), TM_OK);
  void* block = nullptr;
  // The compression type is the caller's claim and is checked against the data set before
  // decoding. The block pointer has to stay null, so there is nothing to release after a refusal.
  EXPECT_EQ(dif_get_image_data_at(f.ds, info, DIF_CMP_JPEG_BASELINE, 1, &block), TM_ERR_CMP_MISMATCH);
  EXPECT_EQ(block, nullptr);
  // Frame numbers start at 1, so 0 is refused just as a number past the end is. The next call
  // shows that the same information still works after two refusals.
  EXPECT_EQ(dif_get_image_data_at(f.ds, info, DIF_CMP_RLE, 0, &block), TM_ERR_BAD_FRAME);
  EXPECT_EQ(dif_get_image_data_at(f.ds, info, DIF_CMP_RLE, 1, &block), TM_OK);
  dif_free_image_data(&block);
  dif_free_image_info(&info);
}

TEST(TagmillEncoded, LossyTwelveBitJpegKeepsRawSamplesInTheirStoredBits) {
  // 12-bit lossy JPEG (extended process): the raw block holds the stored
  // bits only, near the written values, before any display preparation;
  // signed samples come sign-extended from their stored top bit.
  const int rows = 48, columns = 64;
  TempDir dir;
  for (const int pixelRepresentation : {0, 1}) {
    SCOPED_TRACE(pixelRepresentation ? "signed" : "unsigned");
    // One frame of 64 columns reaches at most 63 x 37 + 63 = 2394. The signed variant halves that
    // and subtracts 1400, giving -1400 to -203. As no value crosses zero, the 12-bit patterns stay
    // between 2696 and 3893 with no jump from 4095 to 0.
    std::vector<uint16_t> samples = Pattern(rows, columns, 1);
    // signed: negative values (sign-extended into 16 bits), whose 12-bit
    // patterns run smoothly, so the lossy error stays small
    if (pixelRepresentation)
      for (uint16_t& v : samples) v = uint16_t(int16_t(int(v) / 2 - 1400));
    // Two copies are needed: the patterns are what the encoder is given, the samples keep their
    // sign extension and are what the decoded words are compared with.
    std::vector<uint16_t> patterns(samples);
    for (uint16_t& v : patterns) v &= 0x0FFF;
    const fs::path file = dir.Path() / ("jpeg-extended-" + std::to_string(pixelRepresentation) + ".dcm");
    // GDCM encodes unsigned 12-bit samples only: the signed file is the
    // same stream with Pixel Representation (0028,0103) turned to 1
    ASSERT_TRUE(WriteWithGdcm(file, rows, columns, 1, patterns, gdcm::TransferSyntax::JPEGExtendedProcess2_4));
    if (pixelRepresentation) {
      std::string bytes;
      {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
      }
      // Tag, VR, a length of 2 and a value of 0 as they stand in an explicit little-endian file.
      // The length of 10 is given because the text contains zero bytes, at which the string would
      // otherwise end.
      const std::string element("\x28\x00\x03\x01US\x02\x00\x00\x00", 10);
      const size_t at = bytes.find(element);
      ASSERT_NE(at, std::string::npos);
      // The value starts after the 4 bytes of tag, 2 of VR and 2 of length. It changes in place,
      // so nothing else in the file moves.
      bytes[at + 8] = 1;
      std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    const Decoded d = DecodeFile(file);
    ASSERT_EQ(d.rc, TM_OK) << tagmill_code_text(d.rc);
    EXPECT_EQ(d.info.bitsAllocated, 16);
    EXPECT_EQ(d.info.bitsStored, 12);
    EXPECT_EQ(d.info.pixelRepresentation, pixelRepresentation);
    ASSERT_EQ(d.bytes.size(), samples.size() * 2);
    std::vector<uint16_t> raw(samples.size());
    std::memcpy(raw.data(), d.bytes.data(), d.bytes.size());
    size_t outOfRange = 0;
    double difference = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      const int v = pixelRepresentation ? int(int16_t(raw[i])) : int(raw[i]);
      const int written = pixelRepresentation ? int(int16_t(samples[i])) : int(samples[i]);
      // The range of 12 stored bits. A negative sample returned without sign extension, -1400 as
      // 2696 for instance, is counted here and also adds 4096 to the difference.
      if (v < (pixelRepresentation ? -2048 : 0) || v > (pixelRepresentation ? 2047 : 4095)) ++outOfRange;
      difference += std::abs(v - written);
    }
    EXPECT_EQ(outOfRange, 0u) << "samples with bits beyond the stored ones, e.g. " << raw.front();
    // The codec is lossy, so a mean error is allowed, but one below 40 on a scale of 4096 steps.
    EXPECT_LT(difference / double(raw.size()), 40.0);
  }
}

// ---- display preparation -----------------------------------------------------

DIF_IMAGE_INFO GreyInfo(int columns, int bitsStored, int pixelRepresentation, int photometric) {
  // One row of 16-bit grey samples placed at the low end of their unit. Fields not set here are
  // zero, so no rescale or window is present and the intercept is 0; tests that need other values
  // set them afterwards.
  DIF_IMAGE_INFO info{};
  info.samplesPerPixel = 1;
  info.rows = 1;
  info.columns = columns;
  info.bitsAllocated = 16;
  info.bitsStored = bitsStored;
  info.highBit = bitsStored - 1;
  info.pixelRepresentation = pixelRepresentation;
  info.numberOfFrames = 1;
  info.photometric = photometric;
  info.rescaleSlope = 1;
  return info;
}

TEST(TagmillDisplay, SamplesAreMaskedSignExtendedAndInverted) {
  struct Case {
    const char* name;
    int bitsStored, pixelRepresentation, photometric;
    std::vector<uint16_t> in, out;
  };
  // Expected values worked out by hand. Unsigned MONOCHROME1 becomes 255 - v at 8 bits, so 55
  // turns into 200. Signed MONOCHROME1 becomes -1 - v, which maps the signed range onto itself:
  // 2047 turns into -2048 (0xF800) and -2048 into 2047.
  const Case cases[] = {
      {"unused high bits cleared", 12, 0, DIF_PHOTO_MONOCHROME2, {0xF123, 0x0FFF, 0x8000}, {0x0123, 0x0FFF, 0x0000}},
      {"12-bit signed sign-extended",
       12,
       1,
       DIF_PHOTO_MONOCHROME2,
       {0x0800, 0x0FFF, 0x0000, 0x07FF},
       {0xF800, 0xFFFF, 0x0000, 0x07FF}},
      {"stray high bits of signed samples",
       12,
       1,
       DIF_PHOTO_MONOCHROME2,
       {0x7800, 0x8FFF, 0xF001},
       {0xF800, 0xFFFF, 0x0001}},
      {"16-bit signed unchanged", 16, 1, DIF_PHOTO_MONOCHROME2, {0x8000, 0xFFFF, 0x7FFF}, {0x8000, 0xFFFF, 0x7FFF}},
      {"MONOCHROME1 inverted", 8, 0, DIF_PHOTO_MONOCHROME1, {0, 255, 55}, {255, 0, 200}},
      {"signed MONOCHROME1 mirrored", 12, 1, DIF_PHOTO_MONOCHROME1, {0x0000, 0x07FF, 0x0800}, {0xFFFF, 0xF800, 0x07FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DIF_IMAGE_INFO info = GreyInfo(int(c.in.size()), c.bitsStored, c.pixelRepresentation, c.photometric);
    std::vector<uint16_t> block = c.in;
    ASSERT_EQ(qor_difutil_process_image_data(&info, block.data(), 0), TM_OK);
    EXPECT_EQ(block, c.out);
    EXPECT_EQ(info.pixelRepresentation, c.pixelRepresentation);
    // The information has to record that the inversion is done. If it still said MONOCHROME1, the
    // second call below would turn 200 back into 55.
    EXPECT_EQ(info.photometric, DIF_PHOTO_MONOCHROME2);
    // a second call leaves the prepared block alone
    ASSERT_EQ(qor_difutil_process_image_data(&info, block.data(), 0), TM_OK);
    EXPECT_EQ(block, c.out);
  }
}

// Long blocks (the preparation runs whole vectors of units at a time, then
// the rest) of every unit size, stored bits placed low or high in the unit,
// signed or not, MONOCHROME1 or 2, against the rule worked out per sample.
template <class T>
void ExpectPreparedLikeEachSample(int bitsStored, int highBit, int pixelRepresentation, int photometric) {
  // The template type stands for the size of the allocated unit, and bitsStored and highBit say
  // where in the unit the sample sits. The block is prepared in one call and then compared with
  // the rule applied to each raw unit.
  const int bitsAllocated = int(8 * sizeof(T));
  SCOPED_TRACE(testing::Message() << bitsAllocated << " allocated, " << bitsStored << " stored, high bit " << highBit
                                  << (pixelRepresentation ? ", signed" : "")
                                  << (photometric == DIF_PHOTO_MONOCHROME1 ? ", MONOCHROME1" : ""));
  constexpr int kUnits = 1031;  // not a multiple of any vector width
  std::vector<T> block(kUnits);
  // A xorshift generator; its seed must not be zero, because it would stay zero. The noise also
  // fills the bits outside the sample, so a mask that is missing or too wide shows up.
  uint64_t noise = 88172645463325252ull;
  for (T& v : block) {
    noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
    v = T(noise);
  }
  // The preparation overwrites the block, so the raw units are kept to work out the expected
  // values from.
  const std::vector<T> raw = block;
  DIF_IMAGE_INFO info = GreyInfo(kUnits, bitsStored, pixelRepresentation, photometric);
  info.bitsAllocated = bitsAllocated;
  info.highBit = highBit;
  ASSERT_EQ(qor_difutil_process_image_data(&info, block.data(), 0), TM_OK);
  // Held in 64 bits because 32 stored bits give a range of 2^32, which does not fit a 32-bit
  // integer.
  const int64_t range = int64_t(1) << bitsStored;
  for (int i = 0; i < kUnits; ++i) {
    // Moves the sample down to bit 0 and masks it. With 12 bits stored and high bit 15 the shift
    // is 4, so 0xABCD gives 0xABC = 2748; read as signed, that is 2748 - 4096 = -1348.
    int64_t v = int64_t((uint64_t(raw[size_t(i)]) >> (highBit + 1 - bitsStored)) & uint64_t(range - 1));
    if (pixelRepresentation && v >= range / 2) v -= range;
    if (photometric == DIF_PHOTO_MONOCHROME1) v = pixelRepresentation ? -1 - v : range - 1 - v;
    // The cast cuts the value to the unit in two's complement, so -1348 in a 16-bit unit is
    // expected as 0xFABC. ASSERT ends at the first wrong unit instead of listing up to 1031.
    ASSERT_EQ(block[size_t(i)], T(uint64_t(v))) << "unit " << i << " was " << uint64_t(raw[size_t(i)]);
  }
}

TEST(TagmillDisplay, LongBlocksOfEveryUnitSizeArePreparedSampleBySample) {
  for (int pixelRepresentation : {0, 1}) {
    for (int photometric : {DIF_PHOTO_MONOCHROME2, DIF_PHOTO_MONOCHROME1}) {
      ExpectPreparedLikeEachSample<uint8_t>(8, 7, pixelRepresentation, photometric);
      // Six bits with high bit 6 leave one unused bit on either side of the sample, so both the
      // shift and the mask matter. The 20-bit case with high bit 23 does the same in a 32-bit
      // unit.
      ExpectPreparedLikeEachSample<uint8_t>(6, 6, pixelRepresentation, photometric);
      ExpectPreparedLikeEachSample<uint16_t>(16, 15, pixelRepresentation, photometric);
      ExpectPreparedLikeEachSample<uint16_t>(12, 11, pixelRepresentation, photometric);
      ExpectPreparedLikeEachSample<uint16_t>(12, 15, pixelRepresentation, photometric);
      ExpectPreparedLikeEachSample<uint32_t>(32, 31, pixelRepresentation, photometric);
      ExpectPreparedLikeEachSample<uint32_t>(20, 23, pixelRepresentation, photometric);
    }
  }
}

TEST(TagmillDisplay, WindowAndRescaleFollowThePreparedValues) {
  // signed 12-bit CT with a window in rescaled units: the stored-value window
  // the loader derives (c - intercept) / slope must still hit the same samples
  DIF_IMAGE_INFO ct = GreyInfo(2, 12, 1, DIF_PHOTO_MONOCHROME2);
  // Rescaled value = 2 x stored - 1000, so the window centre of 40 belongs to the stored value (40
  // + 1000) / 2 = 520, the first sample of the block.
  ct.rescalePresent = 1;
  ct.rescaleSlope = 2;
  ct.rescaleIntercept = -1000;
  ct.windowPresent = 1;
  ct.windowCenter = 40;
  ct.windowWidth = 400;
  ct.valueMode = DIF_VALUE_RESCALE | DIF_VALUE_WINDOW;
  std::vector<uint16_t> block = {uint16_t(520), uint16_t(0xFF00)};  // stored 520 is 40 in rescaled units
  ASSERT_EQ(qor_difutil_process_image_data(&ct, block.data(), 0), TM_OK);
  EXPECT_DOUBLE_EQ((ct.windowCenter - ct.rescaleIntercept) / ct.rescaleSlope, double(block[0]));
  // the rescale and the window stay the file's; a negative sample stays negative
  EXPECT_DOUBLE_EQ(ct.rescaleIntercept, -1000);
  EXPECT_DOUBLE_EQ(ct.rescaleSlope, 2);
  EXPECT_DOUBLE_EQ(ct.windowCenter, 40);
  // 0xFF00 has the 12-bit pattern 0xF00 = 3840, which is 3840 - 4096 = -256 as a signed sample.
  EXPECT_EQ(int16_t(block[1]), -256);

  // signed MONOCHROME1: rescaled values are those of the file's samples
  DIF_IMAGE_INFO signedMono1 = GreyInfo(1, 12, 1, DIF_PHOTO_MONOCHROME1);
  signedMono1.rescalePresent = 1;
  signedMono1.rescaleIntercept = -1024;
  std::vector<uint16_t> stored = {uint16_t(100)};
  ASSERT_EQ(qor_difutil_process_image_data(&signedMono1, stored.data(), 0), TM_OK);
  // The stored 100 is mirrored to -101, yet must still rescale to -924. With the slope turned to
  // -1 that takes an intercept of -1025: 101 - 1025 = -924. The information and the block are
  // therefore changed together.
  EXPECT_DOUBLE_EQ(signedMono1.rescaleSlope * int16_t(stored[0]) + signedMono1.rescaleIntercept, 100 - 1024);

  // stored-value window on MONOCHROME1 data: the window turns with the samples
  DIF_IMAGE_INFO mono1 = GreyInfo(1, 8, 0, DIF_PHOTO_MONOCHROME1);
  mono1.windowPresent = 1;
  mono1.windowCenter = 55;
  mono1.windowWidth = 10;
  mono1.valueMode = DIF_VALUE_WINDOW;
  std::vector<uint16_t> sample = {55};
  ASSERT_EQ(qor_difutil_process_image_data(&mono1, sample.data(), 0), TM_OK);
  EXPECT_EQ(mono1.valueMode, DIF_VALUE_WINDOW);
  // The sample 55 becomes 255 - 55 = 200 and the window centre has to move with it. The width is a
  // distance and stays 10.
  EXPECT_DOUBLE_EQ(mono1.windowCenter, double(sample[0]));
  EXPECT_DOUBLE_EQ(mono1.windowWidth, 10);
}

TEST(TagmillDisplay, FileWindowAndRescaleReachTheInformation) {
  TM_REQUIRE_PYDICOM();
  const Decoded ct = DecodeFile(PydicomFiles() / "CT_small.dcm");
  ASSERT_EQ(ct.rc, TM_OK);
  EXPECT_TRUE(ct.info.rescalePresent);
  EXPECT_DOUBLE_EQ(ct.info.rescaleIntercept, -1024);
  EXPECT_DOUBLE_EQ(ct.info.rescaleSlope, 1);
  EXPECT_EQ(ct.info.pixelRepresentation, 1);
  const Decoded mr = DecodeFile(PydicomFiles() / "MR_small.dcm");
  ASSERT_EQ(mr.rc, TM_OK);
  EXPECT_TRUE(mr.info.windowPresent);
  // An exact comparison: the window flag must be set and the rescale flag must not be.
  EXPECT_EQ(mr.info.valueMode, DIF_VALUE_WINDOW);
}

// ---- overlays -------------------------------------------------------------------

TEST(TagmillOverlay, SeparateAndEmbeddedOverlaysAreBurnedIn) {
  const int rows = 4, columns = 4;
  // 2x3 overlay at row 2, column 2: bits set at (0,0) and (1,2)
  std::vector<uint8_t> bits(1, 0);
  // Overlay bits are packed row by row from the lowest bit up. In a 3-column overlay, (1,2) is bit
  // 1 x 3 + 2 = 5.
  bits[0] = uint8_t(1 << 0 | 1 << 5);
  // Pads the overlay data to an even number of bytes, as DICOM requires of element values.
  bits.push_back(0);
  std::vector<uint16_t> pixels(rows * columns, 100);
  pixels[15] |= 0x8000;  // embedded overlay bit 15 at the last pixel
  pixels[0] |= 0x1000;   // a stray bit above bits stored, not an overlay
  // Elements are added in ascending tag order, as a data set has to hold them: group 6000, then
  // 6002, then the pixel data.
  DataSetBuilder b = GreyImage(rows, columns, 12, 0);
  b.US(0x60000010, {2}).US(0x60000011, {3}).Text(0x60000040, "CS", "G");
  // The origin is given as two little-endian words, 2 and 2, counted from 1. Overlay bit (0,0)
  // thus lands on pixel 1 x 4 + 1 = 5 and bit (1,2) on pixel 2 x 4 + 3 = 11.
  b.Add(0x60000050, "SS", {2, 0, 2, 0}).US(0x60000100, {1}).US(0x60000102, {0});
  b.Add(0x60003000, "OB", bits);
  // The second group has no overlay data of its own. Its 16 bits allocated and bit position 15 say
  // that the overlay is the top bit of each pixel word, so it covers the full picture from origin
  // 1, 1.
  b.US(0x60020010, {uint16_t(rows)}).US(0x60020011, {uint16_t(columns)}).Text(0x60020040, "CS", "G");
  b.Add(0x60020050, "SS", {1, 0, 1, 0}).US(0x60020100, {16}).US(0x60020102, {15});
  b.Words(0x7FE00010, pixels);
  TempDir dir;
  const fs::path file = dir.Write("overlay.dcm", Part10("1.2.840.10008.1.2.1", b.Bytes()));

  struct Case {
    const char* name;
    int groupMask, penValue;
    std::vector<int> burned;  // pixel indices
  };
  // The group mask has one bit per overlay group, 1 for 6000 and 2 for 6002, and 0 selects both. A
  // pen value of 0 stands for the largest stored value, 4095 at 12 bits.
  const Case cases[] = {
      {"all groups", 0, 0, {5, 11, 15}},
      {"first group only", 1, 0, {5, 11}},
      {"second group, own pen", 2, 7, {15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Burning in changes the block for good, so each case starts from a newly opened file and a
    // new decode.
    OpenFile f(file);
    ASSERT_EQ(f.rc, TM_OK);
    DIF_IMAGE_INFO* info = nullptr;
    void* block = nullptr;
    ASSERT_EQ(dif_get_image_info(f.ds, &info), TM_OK);
    ASSERT_EQ(dif_get_image_data_at(f.ds, info, DIF_CMP_NONE, 1, &block), TM_OK);
    ASSERT_EQ(qor_difutil_process_image_add_ovly(f.ds, info, block, 0, 1, c.groupMask, 1, c.penValue), TM_OK);
    const uint16_t* p = static_cast<const uint16_t*>(block);
    for (int i = 0; i < rows * columns; ++i) {
      const bool burned = std::find(c.burned.begin(), c.burned.end(), i) != c.burned.end();
      // Pixel 0 must read 100, so its stray bit 12 has to be cleared, and pixel 15 must read 100
      // when its group is not selected: the embedded bit may not remain as part of the sample.
      EXPECT_EQ(p[i], burned ? (c.penValue ? c.penValue : 4095) : 100) << "pixel " << i;
    }
    dif_free_image_data(&block);
    dif_free_image_info(&info);
  }
}

// ---- resampling --------------------------------------------------------------------

TEST(TagmillScale, GreyAndColourBlocksAreResampled) {
  DIF_IMAGE_INFO grey = GreyInfo(2, 16, 0, DIF_PHOTO_MONOCHROME2);
  grey.rows = 2;
  // The block is allocated with malloc because it is passed on by address, may be exchanged for a
  // larger one, and is released by dif_free_image_data in the end. After the scaling only block is
  // valid, not g.
  auto* g = static_cast<uint16_t*>(std::malloc(8));
  const uint16_t values[4] = {0, 300, 600, 900};
  std::memcpy(g, values, 8);
  void* block = g;
  ASSERT_EQ(difutil_scale_image_to(4, 2, &grey, &block), TM_OK);
  EXPECT_EQ(grey.rows, 4);
  EXPECT_EQ(grey.columns, 2);
  const uint16_t* s = static_cast<const uint16_t*>(block);
  EXPECT_EQ(s[0], 0);  // edges keep their values
  EXPECT_EQ(s[7], 900);
  // Rows are placed by their centres: new row 1 lies at (1 + 0.5) x 2 / 4 - 0.5 = 0.25 between the
  // old rows, so 0 and 600 give 150. Row 2 lies at 0.75 and gives 450. Rows 0 and 3 fall outside
  // and take the edge values.
  EXPECT_EQ(s[2], 150);  // between the rows
  EXPECT_EQ(s[4], 450);
  dif_free_image_data(&block);

  // Copied after the scaling, so it carries the new 4 x 2 size; rows and columns are set again to
  // match the one-pixel block.
  DIF_IMAGE_INFO rgb = grey;
  rgb.samplesPerPixel = 3;
  rgb.bitsAllocated = rgb.bitsStored = 8;
  rgb.highBit = 7;
  rgb.rows = 1;
  rgb.columns = 1;
  block = std::malloc(3);
  std::memcpy(block, "\x10\x20\x30", 3);
  ASSERT_EQ(difutil_scale_image_to(3, 5, &rgb, &block), TM_OK);
  const uint8_t* c = static_cast<const uint8_t*>(block);
  // Checks the first of the three rows, five pixels of three bytes. A single source pixel must
  // spread unchanged, with its samples still interleaved as 0x10, 0x20, 0x30.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(c[i], 0x10 * (i % 3 + 1));
  EXPECT_EQ(difutil_scale_image_to(0, 5, &rgb, &block), TM_ERR_BAD_ARGUMENT);
  // 2^16 x 2^16 pixels is 2^32, more than a 32-bit count can hold, so the size has to be refused
  // before anything is allocated from it.
  EXPECT_EQ(difutil_scale_image_to(1 << 16, 1 << 16, &rgb, &block), TM_ERR_BAD_ARGUMENT);
  // The two refused calls leave the block with the caller, so it is released here, once.
  dif_free_image_data(&block);
}

}  // namespace
