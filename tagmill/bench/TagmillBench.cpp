// Open + information + decode of frame 1 for a 512x512 16-bit slice in the
// encodings the viewer meets most; the inputs are written with GDCM first.
#include "Tagmill.h"

#include <benchmark/benchmark.h>

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path folder = [] {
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

fs::path Input(gdcm::TransferSyntax::TSType syntax) {
  static std::map<int, fs::path> made;
  if (auto it = made.find(syntax); it != made.end()) return it->second;
  const int size = 512;
  std::vector<uint16_t> samples(size_t(size) * size);
  uint32_t noise = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    const int x = int(i % size), y = int(i / size);
    const int r2 = (x - 256) * (x - 256) + (y - 256) * (y - 256);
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
  if (syntax != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
    change.SetTransferSyntax(syntax);
    change.SetInput(*image);
    change.Change();
    writer.SetImage(change.GetOutput());
  } else {
    writer.SetImage(*image);
  }
  const fs::path file = Folder() / ("slice-" + std::to_string(int(syntax)) + ".dcm");
  writer.SetFileName(file.c_str());
  writer.Write();
  made[syntax] = file;
  return file;
}

void OpenInfoDecode(benchmark::State& state, gdcm::TransferSyntax::TSType syntax) {
  const fs::path file = Input(syntax);
  for (auto _ : state) {
    DIOBJ_META* meta = nullptr;
    DCM_OBJECT* ds = nullptr;
    DIF_IMAGE_INFO* info = nullptr;
    void* block = nullptr;
    DIOBJ_UI uid;
    int type = 0;
    if (diobj_open_from_file(file.c_str(), &meta, &ds) != TM_OK ||
        diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid) != TM_OK || dif_cmp_get_type(uid, &type) != TM_OK ||
        dif_get_image_info(ds, &info) != TM_OK || dif_get_image_data_at(ds, info, type, 1, &block) != TM_OK) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(block);
    dif_free_image_data(&block);
    dif_free_image_info(&info);
    diobj_close_meta_info(&meta);
    diobj_close_dcm_object(&ds);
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
BENCHMARK_CAPTURE(OpenInfoDecode, Rle, gdcm::TransferSyntax::RLELossless)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenInfoDecode, Jpeg2000, gdcm::TransferSyntax::JPEG2000Lossless)->Unit(benchmark::kMicrosecond);

// The JPEG 2000 frame with a given number of OpenJPEG threads (0: one per core).
void Jpeg2000Threads(benchmark::State& state) {
  const int previous = tagmill_set_j2k_threads(int(state.range(0)));
  OpenInfoDecode(state, gdcm::TransferSyntax::JPEG2000Lossless);
  tagmill_set_j2k_threads(previous);
}
BENCHMARK(Jpeg2000Threads)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
