// What the loader benchmarks share: the 300-slice CT series (512 x 512,
// 16 bits, written with GDCM), the process's CPU time and resident memory,
// and the load's reference: the same files opened and decoded by Tagmill on
// several threads with every block kept.
#pragma once

#include "Tagmill.h"

#include <benchmark/benchmark.h>

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loaderbench {

namespace fs = std::filesystem;

constexpr int kSlices = 300;
constexpr int kSide = 512;

// The run's folder of series, removed when the process ends.
class RunFolder {
 public:
  RunFolder() : m_path(fs::temp_directory_path() / ("loader-series-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(m_path);
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

inline const fs::path& Folder() {
  static const RunFolder folder;
  return folder.Path();
}

// A CT-like slice: a disc of soft tissue with a bone ring in air, with a
// little texture so that the lossless coder has real work.
inline std::vector<uint16_t> SliceSamples(int n) {
  std::vector<uint16_t> samples(size_t(kSide) * kSide);
  uint32_t noise = 2463534242u + uint32_t(n);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const int r2 = dx * dx + dy * dy;
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      int v = r2 < 200 * 200 ? 1064 : (r2 < 220 * 220 ? 2200 : 24);
      v += int(noise % 24) + (n % 16);
      samples[size_t(y) * kSide + x] = uint16_t(v);
    }
  }
  return samples;
}

inline std::vector<std::string> WriteSeries(gdcm::TransferSyntax::TSType syntax) {
  const fs::path folder = Folder() / std::to_string(int(syntax));
  std::vector<std::string> files;
  fs::create_directories(folder);
  for (int n = 1; n <= kSlices; ++n) {
    const std::vector<uint16_t> samples = SliceSamples(n);
    gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
    const unsigned int dims[2] = {unsigned(kSide), unsigned(kSide)};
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
    gdcm::DataSet& ds = writer.GetFile().GetDataSet();
    auto Put = [&](uint16_t g, uint16_t e, gdcm::VR vr, std::string text) {
      if (text.size() % 2) text += ' ';
      gdcm::DataElement de(gdcm::Tag(g, e));
      de.SetVR(vr);
      de.SetByteValue(text.data(), uint32_t(text.size()));
      ds.Replace(de);
    };
    Put(0x0008, 0x0060, gdcm::VR::CS, "CT");
    Put(0x0020, 0x0013, gdcm::VR::IS, std::to_string(n));
    Put(0x0020, 0x0032, gdcm::VR::DS, "0\\0\\" + std::to_string(n));
    Put(0x0028, 0x0030, gdcm::VR::DS, "0.7\\0.7");
    Put(0x0028, 0x1052, gdcm::VR::DS, "-1024");
    Put(0x0028, 0x1053, gdcm::VR::DS, "1");
    files.push_back((folder / ("IM" + std::to_string(n) + ".dcm")).string());
    writer.SetFileName(files.back().c_str());
    writer.Write();
  }
  return files;
}

// The series of that syntax, written once per run.
inline const std::vector<std::string>& Series(gdcm::TransferSyntax::TSType syntax) {
  static std::mutex lock;
  static std::map<int, std::vector<std::string>> written;
  std::lock_guard guard(lock);
  std::vector<std::string>& files = written[int(syntax)];
  if (files.empty()) files = WriteSeries(syntax);
  return files;
}

// Tagmill's open, image information and decode of one file, best of five.
inline double SliceMilliseconds(const std::string& file) {
  double dBest = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    DIOBJ_META* meta = nullptr;
    DCM_OBJECT* ds = nullptr;
    DIF_IMAGE_INFO* info = nullptr;
    void* block = nullptr;
    DIOBJ_UI uid = {};
    int type = 0;
    if (diobj_open_from_file(file.c_str(), &meta, &ds) == TM_OK && dif_get_image_info(ds, &info) == TM_OK &&
        diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid) == TM_OK && dif_cmp_get_type(uid, &type) == TM_OK)
      dif_get_image_data_at(ds, info, type, 1, &block);
    dif_free_image_data(&block);
    dif_free_image_info(&info);
    if (meta) diobj_close_meta_info(&meta);
    if (ds) diobj_close_dcm_object(&ds);
    dBest =
        std::min(dBest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return dBest;
}

// CPU seconds of the whole process (every thread) so far.
inline double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident bytes of the process.
inline double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long nPages = 0, nResident = 0;
  statm >> nPages >> nResident;
  return double(nResident) * double(::sysconf(_SC_PAGESIZE));
}

struct Measure {
  double ms = 0.0;
  double cpuSeconds = 0.0;
};

// The load's reference: every file opened and decoded by Tagmill on
// nThreads threads, each decoded block kept until all are done.
inline Measure DecodeAllKept(const std::vector<std::string>& files, int nThreads) {
  std::vector<void*> blocks(files.size(), nullptr);
  std::atomic<size_t> next{0};
  const double dCpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < nThreads; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        DIOBJ_META* meta = nullptr;
        DCM_OBJECT* ds = nullptr;
        DIF_IMAGE_INFO* info = nullptr;
        DIOBJ_UI uid = {};
        int type = 0;
        if (diobj_open_from_file(files[i].c_str(), &meta, &ds) == TM_OK && dif_get_image_info(ds, &info) == TM_OK &&
            diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid) == TM_OK && dif_cmp_get_type(uid, &type) == TM_OK)
          dif_get_image_data_at(ds, info, type, 1, &blocks[i]);
        dif_free_image_info(&info);
        if (meta) diobj_close_meta_info(&meta);
        if (ds) diobj_close_dcm_object(&ds);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Measure measure;
  measure.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  measure.cpuSeconds = ProcessCpuSeconds() - dCpu;
  for (void*& block : blocks) dif_free_image_data(&block);
  return measure;
}

}  // namespace loaderbench
