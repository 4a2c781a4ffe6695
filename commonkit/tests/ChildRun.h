// Runs a piece of console code in a child process with its standard input
// taken from a text and its standard output captured; the kit's state is
// process-wide, so every run starts from a fresh copy of it.
#ifndef BASALT_TESTS_CHILDRUN_H
#define BASALT_TESTS_CHILDRUN_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace basalt_test {

struct ChildResult {
  int status =
      -1;  // exit status, or -1 when the child did not exit normally (not 0 also when the leak checker found leaks)
  std::string out;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder under the system's temporary folder.
inline std::string MakeTempDir() {
  char pattern[] = "/tmp/basalt-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// A fresh temporary folder, removed with everything in it when it goes.
struct TempDir {
  std::string path = MakeTempDir();
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code error;
    if (path != "/tmp") std::filesystem::remove_all(path, error);
  }
};

inline ChildResult RunInChild(const std::function<int()>& body, const std::string& stdinText = "",
                              const std::string& dir = "") {
  // A folder made here is the child's alone and goes with the run.
  std::optional<TempDir> own;
  if (dir.empty()) own.emplace();
  const std::string work = own ? own->path : dir;
  std::string inPath = work + "/stdin.txt", outPath = work + "/stdout.txt";
  WriteFile(inPath, stdinText);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(120);
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    int status = body();
    std::fflush(stdout);
    // A normal exit, so that the leak checker of the sanitizer build looks at the child too.
    std::exit(status);
  }
  ChildResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadFile(outPath);
  return result;
}

}  // namespace basalt_test

#endif
