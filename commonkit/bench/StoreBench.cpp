// Speed of the configuration lookup on a cached group and of the byte-wise
// file comparison.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Basalt.h"

namespace {

// Times two operations on data made in a scratch folder: configuration lookups by name, and the
// comparison of two equal files. Each benchmark first lowers the trace output, writes its files
// and makes one untimed call, so that the loop measures the warm case. Each then deletes its files
// and the folder. A lookup or comparison that does not return 0 ends the run with an error instead
// of a figure. The folder comes from mkdtemp, with "/tmp" when that fails.
std::string ScratchDir() {
  char pattern[] = "/tmp/basalt-bench-XXXXXX";
  return mkdtemp(pattern) ? pattern : "/tmp";
}

// cf_get on a group of 1,000 entries, after the first lookup read the files.
void BasaltCfGet(benchmark::State& state) {
  tr_ignore_traces_below_level_quietly(tr_NONE);
  tr_ignore_warnings_below_level_quietly(tr_NONE);
  const std::string dir = ScratchDir();
  setenv("QOR_SYS_CONFIG_PATH", dir.c_str(), 1);
  setenv("QOR_SITE_CONFIG_PATH", dir.c_str(), 1);
  setenv("QOR_USER_CONFIG_PATH", dir.c_str(), 1);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "param" + std::to_string(i) + "\tUSER\tvalue" + std::to_string(i) + " more\n";
  FILE* f = std::fopen((dir + "/bench.base").c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  cf_init("bench");
  char* values[cf_MAX_VALUES];
  int privilege = 0, count = 0, i = 0;
  cf_get(cf_ALL, "bench", "param0", &privilege, &count, values);
  cf_free(values, count);
  std::remove((dir + "/bench.base").c_str());  // later lookups cannot read it
  std::vector<std::string> names;
  // 7 and 1000 share no factor, so the 1,000 names are all different, in steps of 7: PARAM0,
  // PARAM7, and PARAM1 at k = 143. They are in upper case and the file's are in lower case, so the
  // lookup must match across case.
  for (int k = 0; k < 1000; ++k) names.push_back("PARAM" + std::to_string(k * 7 % 1000));
  for (auto _ : state) {
    if (cf_get(cf_ALL, "bench", names[i++ % 1000].c_str(), &privilege, &count, values) != 0) {
      state.SkipWithError("lookup failed");
      break;
    }
    // Freed inside the loop, so the figure covers a lookup together with the release of its
    // values.
    cf_free(values, count);
  }
  cf_term();
  rmdir(dir.c_str());
}
BENCHMARK(BasaltCfGet);

// Two equal 64 MB files from the page cache with the default buffer.
void BasaltBinaryDiff(benchmark::State& state) {
  tr_ignore_traces_below_level_quietly(tr_NONE);
  const std::string dir = ScratchDir();
  const size_t size = 64u << 20;
  std::string block(1 << 20, '\0');
  for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>(k * 31 + 7);
  for (const char* name : {"/a.bin", "/b.bin"}) {
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    for (size_t done = 0; done < size; done += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const std::string a = dir + "/a.bin", b = dir + "/b.bin";
  ut_binary_diff(a.c_str(), b.c_str(), 0, nullptr);  // into the page cache
  for (auto _ : state) {
    if (ut_binary_diff(a.c_str(), b.c_str(), 0, nullptr) != 0) {
      state.SkipWithError("files differ");
      break;
    }
  }
  // Counts the length of one file per pass, so the rate is in bytes compared, not in bytes read
  // from both files.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  std::remove(a.c_str());
  std::remove(b.c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BasaltBinaryDiff)->Unit(benchmark::kMillisecond);

}  // namespace
