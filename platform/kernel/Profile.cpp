// Reading initialisation files.
#include "kernel/Profile.h"
#include "kernel/Path.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Text made of blanks alone comes back empty, which FindValue skips as an empty line.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the file anew on each call and returns the first match, also when the section appears in
// several places. A key with nothing after the '=' gives an empty text, not nullopt, so the
// caller's default is not used.
std::optional<std::string> FindValue(const char* file, const char* section, const char* key) {
  std::ifstream in(qor::kernel::ResolvePath(file));
  if (!in) return std::nullopt;
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      inSection = end != std::string::npos && qor::kernel::EqualNoCase(Trim(line.substr(1, end - 1)), section);
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos || !qor::kernel::EqualNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string value = Trim(line.substr(eq + 1));
    // Quotes go after trimming, so blanks inside them survive. The size test keeps a lone quote
    // from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize,
                              LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  std::optional<std::string> value;
  if (lpAppName && lpKeyName && lpFileName) value = FindValue(lpFileName, lpAppName, lpKeyName);
  const std::string text = value ? *value : Trim(lpDefault ? lpDefault : "");
  // One place is kept for the terminator: "hello" with nSize 4 is cut to "hel" and answers 3.
  const size_t n = std::min<size_t>(text.size(), nSize - 1);
  std::memcpy(lpReturnedString, text.data(), n);
  lpReturnedString[n] = '\0';
  return DWORD(n);
}
