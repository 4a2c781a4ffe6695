// Open + information + decode of frame 1 for a 512x512 16-bit slice in the
// encodings the viewer meets most; the inputs are written with GDCM first.
#include "Tagmill.h"

#include <benchmark/benchmark.h>

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmJPEG16Codec.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times with Google Benchmark what it costs to open, describe and decode a synthetic slice through
// tagmill, beside GDCM's reader, GDCM's bare codec, a plain file read, and a display pass with a
// memcpy for scale. Input writes the slice once per transfer syntax into a folder of this process
// and hands out its path. The benchmarks that need a file fetch that path before their loop, so
// generating and encoding stay out of the timings. Jpeg2000Threads reuses OpenInfoDecode with the
// thread setting changed around it.
const fs::path& Folder() {
  static const fs::path folder = [] {
    // The process id keeps two runs at the same time from writing over each other's slices.
    fs::path p = fs::temp_directory_path() / ("tagmill-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(Folder(), ec);
  }
} g_cleanup;

// Builds the slice on the first request for a syntax and remembers the path, since the library may
// call a benchmark function several times while it settles on an iteration count. The map has no
// lock, so calls must come from one thread.
fs::path Input(gdcm::TransferSyntax::TSType syntax) {
  static std::map<int, fs::path> made;
  if (auto it = made.find(syntax); it != made.end()) return it->second;
  const int size = 512;
  std::vector<uint16_t> samples(size_t(size) * size);
  uint32_t noise = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    // A fixed seed and 32-bit wraparound give the same samples on every run. The first step makes
    // 1103527590, whose bits 16 to 19 are 6; pixel (0,0) lies outside the disc, so its sample is
    // 20 + 6 = 26.
    noise = noise * 1103515245u + 12345u;
    const int x = int(i % size), y = int(i / size);
    const int r2 = (x - 256) * (x - 256) + (y - 256) * (y - 256);
    // A ramp inside a disc of radius 200, a flat 20 outside, plus noise of 0 to 15. In the disc x
    // + y stays below 795, so the largest sample is under 1810 and fits the 12 stored bits
    // declared below.
    samples[i] = uint16_t((r2 < 200 * 200 ? 1000 + (x + y) : 20) + ((noise >> 16) & 15));
  }
  gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
  const unsigned int dims[3] = {unsigned(size), unsigned(size), 1};
  image->SetNumberOfDimensions(2);
  image->SetDimensions(dims);
  image->SetPixelFormat(gdcm::PixelFormat(1, 16, 12, 11, 0));
  image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
  pixels.SetByteValue(reinterpret_cast<const char*>(samples.data()), uint32_t(samples.size() * 2));
  image->SetDataElement(pixels);
  gdcm::ImageWriter writer;
  gdcm::ImageChangeTransferSyntax change;
  // The image already holds native little-endian samples, so only the other syntaxes go through
  // the transcoder.
  if (syntax != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
    change.SetTransferSyntax(syntax);
    change.SetInput(*image);
    change.Change();
    writer.SetImage(change.GetOutput());
  } else {
    writer.SetImage(*image);
  }
  // The syntax number in the name gives each encoding its own file.
  const fs::path file = Folder() / ("slice-" + std::to_string(int(syntax)) + ".dcm");
  writer.SetFileName(file.c_str());
  writer.Write();
  made[syntax] = file;
  return file;
}

// Runs the whole chain a viewer goes through for one image. A failing step ends the benchmark with
// an error instead of a misleadingly short time.
void OpenInfoDecode(benchmark::State& state, gdcm::TransferSyntax::TSType syntax) {
  const fs::path file = Input(syntax);
  for (auto _ : state) {
    DIOBJ_META* meta = nullptr;
    DCM_OBJECT* ds = nullptr;
    DIF_IMAGE_INFO* info = nullptr;
    void* block = nullptr;
    DIOBJ_UI uid;
    int type = 0;
    // The order matters: the UID comes from meta, the type from the UID and the info from ds, and
    // the decoder needs the last two. The || chain stops at the first call that fails.
    if (diobj_open_from_file(file.c_str(), &meta, &ds) != TM_OK ||
        diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid) != TM_OK || dif_cmp_get_type(uid, &type) != TM_OK ||
        dif_get_image_info(ds, &info) != TM_OK || dif_get_image_data_at(ds, info, type, 1, &block) != TM_OK) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(block);
    // Releasing inside the loop counts towards the result and keeps memory from growing with the
    // iterations.
    dif_free_image_data(&block);
    dif_free_image_info(&info);
    diobj_close_meta_info(&meta);
    diobj_close_dcm_object(&ds);
  }
}

// The same file opened and decoded by GDCM's own reader: the reference the
// native path is measured against.
void GdcmReadDecode(benchmark::State& state, gdcm::TransferSyntax::TSType syntax) {
  const fs::path file = Input(syntax);
  std::vector<char> buffer;
  for (auto _ : state) {
    // A new reader each time, so that opening and parsing are measured again and nothing is kept
    // from the last pass.
    gdcm::ImageReader reader;
    reader.SetFileName(file.c_str());
    if (!reader.Read()) {
      state.SkipWithError("GDCM could not read the file");
      break;
    }
    const gdcm::Image& image = reader.GetImage();
    // The length is the same in every pass, so only the first one pays for the allocation.
    buffer.resize(image.GetBufferLength());
    if (!image.GetBuffer(buffer.data())) {
      state.SkipWithError("GDCM could not decode the frame");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

// GDCM's 16-bit lossless decoder alone on the frame's stream, read in place
// and written into a block of the frame's size: the floor of any path
// through GDCM, without opening the file or describing the image.
class MemoryIn : public std::streambuf {
 public:
  // setg takes non-const pointers, hence the cast; this class only reads through them. The bytes
  // are not copied and must outlive the buffer.
  MemoryIn(const char* data, size_t size) {
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
  }

 protected:
  // The base class refuses every seek, so a decoder that moves about in its input needs this. In a
  // stream of 100 bytes, -10 from the end gives 90 and 100 from the start is the valid end
  // position, while 101 returns -1 and leaves the read position as it was.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
    const off_type at = from + off;
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos_type(at);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    // An absolute position is an offset from the start, so the same bounds check covers it.
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

class BlockOut : public std::streambuf {
 public:
  // The put area is exactly the block. There is no overflow override, so output beyond it fails
  // rather than growing anything; the vector must not be resized while this buffer is in use.
  explicit BlockOut(std::vector<char>& block) { setp(block.data(), block.data() + block.size()); }
};

void GdcmDecoderOnly(benchmark::State& state) {
  gdcm::Reader reader;
  reader.SetFileName(Input(gdcm::TransferSyntax::JPEGLosslessProcess14_1).c_str());
  const gdcm::SequenceOfFragments* fragments =
      reader.Read() ? reader.GetFile().GetDataSet().GetDataElement(gdcm::Tag(0x7FE0, 0x0010)).GetSequenceOfFragments()
                    : nullptr;
  // The loop hands the decoder one fragment as the complete stream, which holds only if the frame
  // was not split.
  if (!fragments || fragments->GetNumberOfFragments() != 1) {
    state.SkipWithError("no single-fragment frame");
    return;
  }
  // Points into data held by the reader, which therefore has to live until the loop ends.
  const gdcm::ByteValue* stream = fragments->GetFragment(0).GetByteValue();
  std::vector<char> block(size_t(512) * 512 * 2);
  for (auto _ : state) {
    // The codec sees no data set, so the dimensions, photometric interpretation and pixel format
    // are repeated here and must match what Input wrote.
    gdcm::JPEG16Codec decoder;
    const unsigned int dims[3] = {512, 512, 1};
    decoder.SetNumberOfDimensions(2);
    decoder.SetDimensions(dims);
    decoder.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    decoder.SetPlanarConfiguration(0);
    decoder.SetNeedByteSwap(false);
    // The qualified name calls the ImageCodec version directly, passing by any override in the
    // classes derived from it.
    decoder.gdcm::ImageCodec::SetPixelFormat(gdcm::PixelFormat(1, 16, 12, 11, 0));
    // Fresh stream buffers make each pass read from the start of the stream and write from the
    // start of the block.
    MemoryIn in(stream->GetPointer(), stream->GetLength());
    std::istream is(&in);
    BlockOut out(block);
    std::ostream os(&out);
    if (!decoder.DecodeByStreams(is, os)) {
      state.SkipWithError("GDCM could not decode the frame");
      break;
    }
    benchmark::DoNotOptimize(block.data());
  }
}

// What the file costs to read at all, for comparison with the native path.
void ReadFileOnly(benchmark::State& state) {
  const fs::path file = Input(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  std::vector<char> buffer(fs::file_size(file));
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
    std::fclose(f);
  }
}

BENCHMARK(ReadFileOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenInfoDecode, Uncompressed, gdcm::TransferSyntax::ExplicitVRLittleEndian)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenInfoDecode, JpegLossless, gdcm::TransferSyntax::JPEGLosslessProcess14_1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GdcmReadDecode, JpegLossless, gdcm::TransferSyntax::JPEGLosslessProcess14_1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(GdcmDecoderOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenInfoDecode, Rle, gdcm::TransferSyntax::RLELossless)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenInfoDecode, Jpeg2000, gdcm::TransferSyntax::JPEG2000Lossless)->Unit(benchmark::kMicrosecond);

// Display preparation of a 512x512 block of 12 signed bits in 16-bit units
// (masked and sign-extended in place), beside a plain copy of the same
// bytes: the pass over memory it cannot beat.
void PrepareGrey16(benchmark::State& state) {
  std::vector<uint16_t> block(size_t(512) * 512);
  // 7919 is odd, so the products cut to 16 bits run through all 65536 values, four times over the
  // block; i = 9 gives 71271 - 65536 = 5735. Many samples thus have bits set above the 12 stored
  // ones.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint16_t(i * 7919u);
  for (auto _ : state) {
    DIF_IMAGE_INFO info{};
    info.samplesPerPixel = 1;
    info.rows = info.columns = 512;
    info.bitsAllocated = 16;
    info.bitsStored = 12;
    info.highBit = 11;
    info.pixelRepresentation = 1;
    info.photometric = DIF_PHOTO_MONOCHROME2;
    info.rescaleSlope = 1;
    qor_difutil_process_image_data(&info, block.data(), 0);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(PrepareGrey16)->Unit(benchmark::kMicrosecond);

void CopyBlock16(benchmark::State& state) {
  std::vector<uint16_t> from(size_t(512) * 512, 3), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    // The same 524288 bytes that PrepareGrey16 goes through.
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(CopyBlock16)->Unit(benchmark::kMicrosecond);

// The JPEG 2000 frame with a given number of OpenJPEG threads (0: one per core).
void Jpeg2000Threads(benchmark::State& state) {
  // The call returns the earlier setting, which is put back below so that other benchmarks do not
  // inherit this thread count.
  const int previous = tagmill_set_j2k_threads(int(state.range(0)));
  OpenInfoDecode(state, gdcm::TransferSyntax::JPEG2000Lossless);
  tagmill_set_j2k_threads(previous);
}
// Wall-clock time is needed because the default CPU time covers the main thread and would leave
// out work done by the others.
BENCHMARK(Jpeg2000Threads)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
