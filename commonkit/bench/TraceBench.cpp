// The trace's cost per message: one dropped below the threshold, one written
// to the trace file (the file's size looked up every 51st message).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "qorpath.h"
#include "qortrace.h"

namespace {

// The trace owns standard error: start it once, in a scratch log folder.
void StartTrace() {
  static bool started = [] {
    char pattern[] = "/tmp/basalt-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    setenv(QORLogPathName, dir ? dir : "/tmp", 1);
    return tr_init("BasaltTrace") == 0;
  }();
  if (!started) std::abort();
}

void BM_TraceBelowThreshold(benchmark::State& state) {
  StartTrace();
  tr_ignore_traces_below_level_quietly(tr_MID);
  int i = 0;
  for (auto _ : state) tr_trace(__FILE__, __LINE__, tr_LOW, "dropped message %d", ++i);
  tr_ignore_traces_below_level_quietly(tr_LOW);
}
BENCHMARK(BM_TraceBelowThreshold);

void BM_TraceWritten(benchmark::State& state) {
  StartTrace();
  int i = 0;
  for (auto _ : state) tr_trace(__FILE__, __LINE__, tr_APP, "written message %d with a little text", ++i);
}
BENCHMARK(BM_TraceWritten);

}  // namespace
