#include "kernel/Path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <vector>

namespace qor::kernel {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` equal to `name` without regard to case; empty when none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return {};
  std::string best;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view candidate = entry->d_name;
    if (EqualNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  return best;
}

bool Match(std::string_view p, std::string_view n) {
  // Iterative matcher with back-tracking to the last star.
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && Lower(p[pi]) == Lower(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool MatchFilePattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  return Match(pattern, name);
}

std::string ResolvePath(std::string_view path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path.remove_prefix(2);
  if (path.empty()) return {};

  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));

  const bool absolute = path.front() == '\\' || path.front() == '/';
  std::string result = absolute ? "/" : "";
  bool resolving = true;
  for (const std::string& part : parts) {
    std::string folder = result;
    if (!result.empty() && result.back() != '/') result += '/';
    if (resolving && part != "." && part != ".." && !Exists(result + part)) {
      std::string found = FindNoCase(folder, part);
      if (found.empty()) {
        resolving = false;
      } else {
        result += found;
        continue;
      }
    }
    result += part;
  }
  // "\" alone, or a drive with its root, names the root folder.
  if (result.empty()) result = absolute ? "/" : ".";
  return result;
}

}  // namespace qor::kernel
