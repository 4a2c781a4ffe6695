// The small sample disc for tests in other folders: written by the program
// folder's MakeSampleDisc into a folder the test names, once per program.
#pragma once

#include "kernel/Process.h"
#include "kernel/Waitable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qor::test {

// The disc written to folder/disc on the first call; later calls answer the
// same path whatever folder they name.
inline const std::filesystem::path& SmallSampleDisc(const std::filesystem::path& folder) {
  static const std::filesystem::path disc = [&folder] {
    const std::filesystem::path path = folder / "disc";
    HANDLE maker = qor::kernel::StartProcess(
        {std::string(QOR_BIN_DIR) + "/MakeSampleDisc", "--output", path.string(), "--size", "small"}, nullptr, nullptr);
    EXPECT_NE(maker, nullptr);
    if (maker) {
      WaitForSingleObject(maker, 120000);
      CloseHandle(maker);
    }
    return path;
  }();
  return disc;
}

}  // namespace qor::test
