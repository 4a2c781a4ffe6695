// The viewer's start up to the second configuration load (environment, log,
// configuration object, the real image loader with its readiness wait, the
// engine, both loads, the monitors and the login), in a fresh child process
// per run on the delivered configuration files. The time is the sum of the
// steps the child reports (process start and exit left out); each step also
// appears as a counter. Run it on one core:
//   taskset -c 0 build/bench/qmviewer_bench
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string ProgramFolder() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

void ViewerStartBench(benchmark::State& state) {
  std::string scratch = (std::filesystem::temp_directory_path() / "qmbench-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  ::mkdir((scratch + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
  ::setenv("QOR_SETTINGS_DIR", (scratch + "/settings").c_str(), 1);
  ::setenv("QOR_DISPLAY", "headless", 1);
  const std::string program = ProgramFolder() + "/QmViewerTestChild";
  const std::string report = scratch + "/report";
  std::map<std::string, double> steps;
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(program.c_str(), program.c_str(), "start", report.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the start failed");
      break;
    }
    // "TIME=step milliseconds" lines; the exit's close is not part of the start.
    double dTotal = 0.0;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("TIME=", 0) != 0) continue;
      const size_t blank = line.rfind(' ');
      const std::string name = line.substr(5, blank - 5);
      const double dMs = std::stod(line.substr(blank + 1));
      if (name == "close") continue;
      steps[name] += dMs;
      dTotal += dMs;
    }
    state.SetIterationTime(dTotal / 1000.0);
  }
  for (const auto& [name, dMs] : steps) {
    std::string counter = name;
    for (char& c : counter)
      if (c == ' ') c = '_';
    state.counters[counter] = benchmark::Counter(dMs / double(state.iterations()));
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}
BENCHMARK(ViewerStartBench)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
