// PNG and JPEG images of pages, decoded to 32-bit BGRA rows (top row first).
// Other formats, broken files and images over 8192 pixels a side are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::page {

struct CPageImage {
  static constexpr int kMaxSide = 8192;
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::vector<uint8_t> m_bgra;

  bool Decode(const std::string& bytes, std::string* error);
};

}  // namespace qor::page
