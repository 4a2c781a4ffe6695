// The folder a page view may read, and the resolution of the addresses that
// pages name (documents, scripts, sheets, images, frames, location.href).
//
// Only file addresses and plain paths are served. "\" counts as "/", names
// match without regard to case, and a path is refused before anything is
// opened unless it lies inside the root, both as written and with every
// symbolic link followed.
#pragma once

#include <cstddef>
#include <string>

namespace qor::page {

class CPageRoot {
 public:
  // The folder (made absolute, links followed); false when it is no folder.
  bool SetRoot(const std::string& folder, std::string* error = nullptr);
  const std::string& GetRoot() const { return m_sRoot; }

  // The real path of the regular file an address names. Relative addresses
  // go from the folder of baseFile (a real path), or from the root.
  bool Resolve(const std::string& address, const std::string& baseFile, std::string* path,
               std::string* error) const;
  // Reads a resolved file of at most maxBytes bytes.
  static bool Read(const std::string& path, size_t maxBytes, std::string* bytes, std::string* error);

 private:
  bool Inside(const std::string& path) const;
  std::string m_sRoot;
};

// "file://" + the absolute path with blanks as %20, nothing else encoded.
std::string PageFileUrl(const std::string& path);
// True for addresses with a "javascript:" scheme (any case).
bool IsScriptAddress(const std::string& address);

}  // namespace qor::page
