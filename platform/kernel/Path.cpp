#include "kernel/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qor::kernel {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A descriptor closed when it goes out of scope.
class Folder {
 public:
  explicit Folder(int fd) : m_fd(fd) {}
  ~Folder() { Reset(-1); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// The entries of a folder by lower-case name, each the entry first in byte
// order among those of that name.
using FolderIndex = std::unordered_map<std::string, std::string>;

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = Lower(c);
  return lower;
}

FolderIndex ReadFolder(int folderFd) {
  FolderIndex index;
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return index;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    ::close(fd);
    return index;
  }
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    auto [it, added] = index.try_emplace(LowerName(name), name);
    if (!added && name < it->second) it->second = name;
  }
  return index;
}

// Folder indexes, kept by (device, inode) and valid while the folder's
// modification and change times stay as they were (the change time, which
// nobody can set, tells a new folder that got a freed inode and an old time
// stamp). A folder changed within the last moments may change again within
// the same time stamp, so its index is not kept.
class FolderIndexCache {
 public:
  // The entry of the folder equal to `name` without regard to case; empty
  // when there is none.
  std::string Find(int folderFd, std::string_view name) {
    struct stat st;
    if (::fstat(folderFd, &st) != 0) return {};
    const Key key{st.st_dev, st.st_ino};
    const std::string lower = LowerName(name);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_folders.find(key);
      if (it != m_folders.end() && SameTime(it->second.modified, st.st_mtim) &&
          SameTime(it->second.changed, st.st_ctim))
        return Lookup(it->second.index, lower);
    }
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    FolderIndex index = ReadFolder(folderFd);
    std::string found = Lookup(index, lower);
    if (now.tv_sec - std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) > kSettledSeconds) {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_folders.size() >= kMaxFolders) m_folders.clear();
      m_folders[key] = Entry{st.st_mtim, st.st_ctim, std::move(index)};
    }
    return found;
  }

 private:
  struct Key {
    dev_t device;
    ino_t inode;
    bool operator==(const Key& other) const { return device == other.device && inode == other.inode; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(key.inode) * 31u + static_cast<uint64_t>(key.device));
    }
  };
  struct Entry {
    struct timespec modified;
    struct timespec changed;
    FolderIndex index;
  };
  static constexpr time_t kSettledSeconds = 2;
  static constexpr size_t kMaxFolders = 1024;

  static bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  static std::string Lookup(const FolderIndex& index, const std::string& lower) {
    auto it = index.find(lower);
    return it == index.end() ? std::string() : it->second;
  }

  std::mutex m_lock;
  std::unordered_map<Key, Entry, KeyHash> m_folders;
};

FolderIndexCache& Indexes() {
  static FolderIndexCache* cache = new FolderIndexCache;  // lives until the process ends
  return *cache;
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

  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }

  // Each component is looked up in the folder reached so far, held open, so
  // that the work grows with the path's length and not with its square.
  const bool absolute = path.front() == '\\' || path.front() == '/';
  std::string result = absolute ? "/" : "";
  result.reserve(path.size() + 1);
  Folder folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  bool resolving = folder.Get() >= 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!result.empty() && result.back() != '/') result += '/';
    if (!resolving) {
      result += parts[i];
      continue;
    }
    std::string name(parts[i]);
    struct stat st;
    if (name != "." && name != ".." && ::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      std::string found = Indexes().Find(folder.Get(), name);
      if (found.empty()) resolving = false;
      else name = std::move(found);
    }
    result += name;
    if (resolving && i + 1 < parts.size()) {
      folder.Reset(::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      resolving = folder.Get() >= 0;
    }
  }
  // "\" alone, or a drive with its root, names the root folder.
  if (result.empty()) result = absolute ? "/" : ".";
  return result;
}

}  // namespace qor::kernel
