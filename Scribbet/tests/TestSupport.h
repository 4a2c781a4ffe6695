// Helpers for the logging tests: a temporary folder, file reading, and child
// processes that start from a fresh state (the log opens once per process).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace scribbet_test {

// A fresh folder under the system's temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::string ReadFile(const std::string& path);

struct ChildResult {
  bool exited = false;  // ended by exit, not by a signal
  int code = -1;        // exit code, or the signal number
  std::string output;   // what it wrote to standard output
};

// Runs this test program again as a child that carries out the named
// scenario (see ChildScenarios.cpp) with the given arguments.
ChildResult RunChild(const std::string& scenario, const std::vector<std::string>& args);

// The value of "KEY=value" lines in a child's output; empty when missing.
std::string OutputValue(const std::string& output, const std::string& key);

}  // namespace scribbet_test
