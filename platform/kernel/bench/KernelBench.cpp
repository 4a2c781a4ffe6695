// Path resolution on disc-sized folders and loading a large settings file.
#include "kernel/Environment.h"
#include "kernel/Path.h"
#include "kernel/Settings.h"
#include "../tests/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Scratch = ScratchFolder;

// A folder as a disc holds it: upper-case names, untouched for long.
void AgeFolder(const std::string& folder) {
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
}

// Folders changed in the last two seconds are not indexed for good: let the
// new tree settle before measuring.
void LetSettle() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

std::string ImageName(int i, bool upper) {
  char name[32];
  std::snprintf(name, sizeof(name), upper ? "IM%05d.DCM" : "im%05d.dcm", i);
  return name;
}

// Opening every file of a large folder by a name in another case.
void BM_ResolveNamesInAnotherCase(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Scratch scratch;
  const std::string folder = scratch.Path() + "/DICOM";
  std::filesystem::create_directory(folder);
  for (int i = 0; i < files; ++i) std::ofstream(folder + "/" + ImageName(i, true));
  AgeFolder(folder);
  AgeFolder(scratch.Path());
  LetSettle();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qor::kernel::ResolvePath(scratch.Path() + "/dicom/" + ImageName(i, false)));
    i = (i + 1) % files;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveNamesInAnotherCase)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A path of many components, each in another case than on disc.
void BM_ResolveLongPath(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Scratch scratch;
  std::string written = scratch.Path(), asked = scratch.Path();
  for (int i = 0; i < depth; ++i) {
    written += "/Level";
    asked += "/LEVEL";
  }
  std::filesystem::create_directories(written);
  for (std::string folder = written; folder.size() > scratch.Path().size(); folder.resize(folder.rfind('/')))
    AgeFolder(folder);
  AgeFolder(scratch.Path());
  LetSettle();
  for (auto _ : state) benchmark::DoNotOptimize(qor::kernel::ResolvePath(asked + "/missing.txt"));
  state.SetComplexityN(depth);
}
BENCHMARK(BM_ResolveLongPath)->Arg(64)->Arg(256)->Arg(600)->Complexity()->Unit(benchmark::kMicrosecond);

// The first read after another process saved a settings file of one key
// with many values.
void BM_SettingsLoadManyValues(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  Scratch scratch[2];
  std::string text = "[HKEY_CURRENT_USER\\Big]\n";
  for (int i = 0; i < values; ++i) text += "\"Value" + std::to_string(i) + "\"=sz:\"" + std::to_string(i) + "\"\n";
  for (const Scratch& s : scratch) std::ofstream(s.Path() + "/settings.reg") << text;
  int turn = 0;
  for (auto _ : state) {
    // Another folder each time: the store reads its file again.
    SetEnvironmentVariable("QOR_SETTINGS_DIR", scratch[turn ^= 1].Path().c_str());
    HKEY key = nullptr;
    RegOpenKeyEx(HKEY_CURRENT_USER, "Big", 0, KEY_READ, &key);
    RegCloseKey(key);
  }
  SetEnvironmentVariable("QOR_SETTINGS_DIR", nullptr);
}
BENCHMARK(BM_SettingsLoadManyValues)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
