/*
 * Works out which file a page name means and which folder a page may read. Names are first handled
 * as text, with either separator accepted and nothing looked up on disk; the functions that
 * compare folders use real paths instead, so links and ".." cannot make two spellings of one
 * folder look different.
 */
#include "PagePaths.h"

#include "kernel/Module.h"
#include "kernel/Path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <vector>

namespace {

constexpr size_t kMaxCanonicalPath = 260;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path must not be empty, which ResolvePagePath checks first. "C:page.htm" counts as absolute
// too, since only the colon is tested.
bool IsAbsolute(const std::string& path) {
  if (path.find("://") != std::string::npos) return true;  // a URL
  if (path.size() >= 5 && qor::kernel::EqualNoCase(path.substr(0, 5), "file:")) return true;
  if (IsSeparator(path[0])) return true;  // network, UNC or "/" path
  return path.size() >= 2 && path[1] == ':';  // drive path or drive root
}

// Removes "." and ".." segments; the separators stay as written. A ".."
// that would climb above the start is dropped.
std::string Canonicalise(const std::string& path) {
  size_t start = 0;
  while (start < path.size() && IsSeparator(path[start])) ++start;
  if (path.size() >= 2 && path[1] == ':') {
    start = 2;
    while (start < path.size() && IsSeparator(path[start])) ++start;
  }
  // The drive and leading separators are set apart so that no ".." can remove them.
  const std::string head = path.substr(0, start);
  std::vector<std::string> segments;
  std::vector<char> separators;
  size_t at = start;
  // Each segment is stored with the separator that follows it, so ".." takes both away:
  // "/disc/pages/../img/a.gif" drops "pages/" and becomes "/disc/img/a.gif".
  while (at <= path.size()) {
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string segment = path.substr(at, end - at);
    const char separator = end < path.size() ? path[end] : '\0';
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
        separators.pop_back();
      }
    } else if (segment != "." && !(segment.empty() && separator)) {
      // An empty segment before a separator is skipped, which turns "a//b" into "a/b".
      segments.push_back(segment);
      separators.push_back(separator);
    }
    if (end >= path.size()) break;
    at = end + 1;
  }
  std::string result = head;
  for (size_t i = 0; i < segments.size(); ++i) {
    result += segments[i];
    if (separators[i]) result += separators[i];
  }
  return result;
}

}  // namespace

std::string ResolvePagePath(const std::string& path, const std::string& reference) {
  if (path.empty()) return path;
  std::string full = path;
  if (!IsAbsolute(path)) {
    const size_t slash = reference.find_last_of("\\/");
    // A reference without any separator has no folder to lend, so the path stays relative.
    if (slash != std::string::npos) full = reference.substr(0, slash + 1) + path;
  }
  if (full.find("://") != std::string::npos) return full;  // URLs are left to their scheme
  const std::string canonical = Canonicalise(full);
  return canonical.size() > kMaxCanonicalPath ? full : canonical;
}

std::string FindDefaultPage(const std::string& folder) {
  std::string where = folder;
  if (where.empty()) where = qor::kernel::ProgramFolder() + "/";
  if (!IsSeparator(where.back())) where += '/';
  const std::string resolved = qor::kernel::ResolvePath(where);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(resolved.c_str()), closedir);
  if (!dir) return {};
  while (dirent* entry = readdir(dir.get())) {
    if (!qor::kernel::MatchFilePattern("*.htm", entry->d_name)) continue;
    const std::string file = resolved + (resolved.back() == '/' ? "" : "/") + entry->d_name;
    struct stat info {};
    // stat follows links, so a link to a page counts, while a dangling link or a folder named like
    // a page is passed over.
    if (stat(file.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return file;
  }
  return {};
}

namespace qor::launch {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool PathInside(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  if (folder == "/") return path[0] == '/';
  // The separator after the prefix must match as well: "/disc/pages2/a.htm" is not inside
  // "/disc/pages". The folder itself does not count as inside.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string FileUrlPath(const std::string& url) {
  if (url.size() <= 7 || !kernel::EqualNoCase(url.substr(0, 7), "file://")) return {};
  return url.substr(7);
}

std::string DiscRootFor(const std::string& pagePath) {
  const std::string page = RealPath(kernel::ResolvePath(pagePath));
  if (page.empty()) return {};
  const std::string folder = page.substr(0, page.find_last_of('/'));
  const size_t up = folder.find_last_of('/');
  const std::string parent = up == std::string::npos || up == 0 ? std::string("/") : folder.substr(0, up);
  const std::string program = RealPath(kernel::ProgramFolder());
  const std::string programParent = program.substr(0, program.find_last_of('/'));
  // With the page in /disc/pages and the program in /disc/Viewer both parents are /disc, which is
  // returned. A program in the page's own folder does not widen the result.
  if (!program.empty() && program != folder && programParent == parent) return parent;
  return folder;
}

}  // namespace qor::launch
