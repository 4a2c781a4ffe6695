// Helpers of the Tagmill tests: the pydicom files, decoded frames and a small
// writer of Part 10 files (explicit VR little endian) for made-up cases.
#pragma once

#include "Tagmill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tmtest {

// Folder of pydicom's test files; empty when it is not installed.
std::filesystem::path PydicomFiles();

#define TM_REQUIRE_PYDICOM()                                                                \
  do {                                                                                      \
    if (tmtest::PydicomFiles().empty()) GTEST_SKIP() << "pydicom test files not installed"; \
  } while (0)

struct Decoded {
  int open = -1;
  int rc = -1;  // first failing result, 0 when every step worked
  DIF_IMAGE_INFO info{};
  std::vector<uint8_t> bytes;
};

// Opens, describes and decodes frame of a file, as the image loader does.
Decoded DecodeFile(const std::filesystem::path& file, int frame = 1);

// Owns an open data set.
struct OpenFile {
  explicit OpenFile(const std::filesystem::path& file);
  ~OpenFile();
  int rc;
  DIOBJ_META* meta = nullptr;
  DCM_OBJECT* ds = nullptr;
};

// Builds data sets element by element.
class DataSetBuilder {
 public:
  DataSetBuilder& Add(uint32_t tag, const char* vr, const std::vector<uint8_t>& value);
  DataSetBuilder& Text(uint32_t tag, const char* vr, std::string text);
  DataSetBuilder& US(uint32_t tag, std::vector<uint16_t> values);
  DataSetBuilder& Words(uint32_t tag, const std::vector<uint16_t>& words);  // OW
  // Sequence of undefined length whose items are the given data sets.
  DataSetBuilder& Sequence(uint32_t tag, const std::vector<std::vector<uint8_t>>& items);
  DataSetBuilder& Raw(const std::vector<uint8_t>& bytes);
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// Part 10 file bytes: preamble, meta information and data set.
std::vector<uint8_t> Part10(const std::string& transferSyntax, const std::vector<uint8_t>& dataSet);
// Grey image data set: rows x columns, 16 bits allocated, the given samples.
// (pixel data and any element after group 0028 are for the caller to add)
DataSetBuilder GreyImage(int rows, int columns, int bitsStored, int pixelRepresentation,
                         const char* photometric = "MONOCHROME2");

// Temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace tmtest
