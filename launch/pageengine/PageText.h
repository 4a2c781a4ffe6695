// Text of pages, scripts and sheets: the bytes as UTF-8 when they form valid
// UTF-8 (a byte-order mark dropped), else read as Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace qor::page {

bool IsValidUtf8(std::string_view bytes);
std::string DecodePageText(std::string_view bytes);
// ASCII lower case (tag and attribute names, schemes).
std::string AsciiLower(std::string_view text);

}  // namespace qor::page
