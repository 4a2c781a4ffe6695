#include "kernel/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace qor::kernel {
namespace {

// A descriptor closed when it goes out of scope, unless closed before.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }
  // Closes now and tells whether the close reported no error.
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once its symbolic links are followed; a dangling
// link gives the path it points to. ELOOP for a cycle.
int FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
    if (n < 0) return errno;
    target[n] = '\0';
    if (target[0] == '/') path = target;
    else path = FolderOf(path) + "/" + target;
  }
  return ELOOP;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates a file of a new name beside `target`: "<target>.<6 random letters>".
int CreateTemporary(const std::string& target, mode_t mode, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
      // Without the random source, vary by the attempt and the clock.
      const auto seed = static_cast<unsigned>(::getpid()) * 2654435761u + static_cast<unsigned>(attempt) * 40503u +
                        static_cast<unsigned>(::clock());
      for (size_t i = 0; i < sizeof(random); ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    name = target + ".";
    for (unsigned char r : random) name += kLetters[r % (sizeof(kLetters) - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int ReplaceFileContents(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  if (path.empty()) return ENOENT;
  std::string target = path;
  if (const int err = FollowLinks(target)) return err;

  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // No write bit is the read-only attribute, which binds the superuser too.
    if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return EACCES;
  }

  std::string temp;
  Descriptor file(CreateTemporary(target, exists ? 0600 : newFileMode, temp));
  if (file.Get() < 0) return errno;
  int err = 0;
  if (exists && ::fchmod(file.Get(), st.st_mode & 07777) != 0) err = errno;
  if (!err && !WriteAll(file.Get(), bytes)) err = errno;
  if (!err && ::fsync(file.Get()) != 0) err = errno;
  if (!file.Close() && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }

  // The rename reaches the disc with the folder.
  Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0 && ::fsync(folder.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace qor::kernel
