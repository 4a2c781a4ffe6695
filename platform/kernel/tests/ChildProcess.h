// The test program doubles as the child process of the process and crash
// tests: started with QOR_KERNEL_TEST_CHILD set in its environment, it does
// the named job before main runs and exits (see ChildMain.cpp).
#pragma once

#include <string>
#include <vector>

namespace kernel_test {

// Full path of this test program.
std::string TestProgram();

// Starts this program as a child doing `job`, with extra arguments; QOR_KERNEL_TEST_OUT
// names the file the child writes its findings to. Returns the process handle.
void* StartChild(const std::string& job, const std::string& outFile, const std::vector<std::string>& args = {},
                 const char* workingFolder = nullptr);

// The lines of a file, empty when it is missing.
std::vector<std::string> ReadLines(const std::string& path);

// A fresh temporary folder, removed with its contents by the destructor.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::string path;
};

}  // namespace kernel_test
