// File and folder operations with a failure handler.
#include "BFFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "BFArray.h"
#include "BFCalendarDate.h"
#include "BFData.h"
#include "BFDictionary.h"
#include "BFNumber.h"
#include "BFString.h"
#include "../QorFileInternal.h"

namespace {

// Carries out file operations through POSIX calls and returns success as a bool, passing failures
// of moves, links, copies and removals to an optional handler. Regular file copies all go through
// copyFile, which fills a FileBeside and publishes it under the destination's name at the end.
// Moves try rename first and turn to copy and remove when the file system differs. Folder work
// recurses or walks over this sorted listing, which leaves out "." and ".." and reports an open
// failure through *error, so callers must check it as well as the list.
std::vector<std::string> names(const std::string& folder, int* error) {
  std::vector<std::string> out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    *error = errno;
    return out;
  }
  *error = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::string child(const std::string& folder, const std::string& name) {
  return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

// What a copy of a file can meet besides a system error: a source that is
// not a regular file (a pipe would wait for a writer, a device never ends).
constexpr int kNotRegular = -1;

// The folder part for opening: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A descriptor closed at the end of its scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // Copying is ruled out because two owners would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
 private:
  int m_fd;
};

// A new file in the destination's folder that gets the destination's name
// only once it is complete and on disc. Where the file system allows, it has
// no name at all until then, so a process killed half-way leaves nothing.
class FileBeside {
 public:
  explicit FileBeside(const std::string& target) : m_target(target) {}
  ~FileBeside() {
    m_file.reset(-1);
    // m_named is still set only if publishing did not finish, so an abandoned copy takes its
    // temporary file with it.
    if (!m_named.empty()) ::unlink(m_named.c_str());
  }
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // 0, or the errno of the failure.
  int create(mode_t mode) {
    m_file.reset(::open(folderOf(m_target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777));
    // The unnamed file can later be linked only through its /proc path. Where /proc is not
    // available it is dropped for a named one.
    if (m_file.get() >= 0 && ::access(procPath().c_str(), F_OK) == 0) return 0;
    m_file.reset(-1);
    return createNamed(mode);
  }
  int fd() const { return m_file.get(); }

  // Flushes the file to disc and gives it the destination's name: over a
  // file there when `replace`, else only when the name is free (EEXIST).
  int publish(bool replace) {
    // The contents are flushed before the name appears, so a crash does not leave the
    // destination's name on data that had not reached the disc.
    if (::fsync(m_file.get()) != 0) return errno;
    if (m_named.empty()) {
      if (!replace) {
        // linkat fails with EEXIST when the name is taken, which makes the check and the naming a
        // single step.
        if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
        return syncFolder();
      }
      // A link cannot replace an existing file but rename can, so the unnamed file first gets a
      // temporary name to be renamed from.
      if (int error = nameTheFile()) return error;
    }
    if (replace) {
      if (::rename(m_named.c_str(), m_target.c_str()) != 0) return errno;
    } else {
      // rename would overwrite a file that has appeared meanwhile; link refuses it, and the
      // temporary name is then dropped.
      if (::link(m_named.c_str(), m_target.c_str()) != 0) return errno;
      ::unlink(m_named.c_str());
    }
    // Cleared so that the destructor has nothing left to unlink.
    m_named.clear();
    return syncFolder();
  }

 private:
  // This path is a symbolic link to the open file, which is why the linkat calls pass
  // AT_SYMLINK_FOLLOW.
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(m_file.get()); }

  // "<folder>/.<name>.XXXXXX", created exclusively.
  int createNamed(mode_t mode) {
    // For "dir/a.txt" the pattern is "dir/.a.txt.XXXXXX". Staying in the destination's folder
    // keeps the later rename within one file system.
    const size_t slash = m_target.find_last_of('/');
    std::string pattern = slash == std::string::npos ? "." + m_target : m_target.substr(0, slash + 1) + "." +
                                                                             m_target.substr(slash + 1);
    pattern += ".XXXXXX";
    // mkostemp writes the chosen name into its argument, so it needs a writable, terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_file.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (m_file.get() < 0) return errno;
    // Recorded before fchmod, so that the destructor removes the file if that call fails.
    m_named = name.data();
    if (::fchmod(m_file.get(), mode & 07777) != 0) return errno;
    return 0;
  }

  // Links the unnamed file under a fresh name beside the destination.
  int nameTheFile() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = folderOf(m_target) + "/.basalt-" + std::to_string(::getpid()) + "-" +
                         std::to_string(attempt) + "-" + std::to_string(::clock());
      if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_named = name;
        return 0;
      }
      // A taken name leads to another attempt under a new number; other errors end the search.
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // The new name reaches the disc with the folder.
  int syncFolder() {
    Descriptor folder(::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EINVAL and EROFS are passed over, as is a folder that cannot be opened for reading. The file
    // already has its final name here, so an error returned now leaves the destination in place.
    if (folder.get() >= 0 && ::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
  }

  std::string m_target;
  Descriptor m_file;
  std::string m_named;  // the file's temporary name, when it has one
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped and repeats
// interrupted calls. A write of zero bytes sets no errno, so ENOSPC is put there for callers that
// read it.
bool writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, bytes, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    bytes += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

// The one writer of file copies: a regular file only (opened without waiting,
// checked on the open descriptor), copied into a new file beside the
// destination that takes the destination's name once it is whole. 0, an
// errno, or kNotRegular.
int copyFile(const std::string& from, const std::string& to, bool replace) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  // An early look that saves copying a large file for nothing. The final word is publish's, since
  // the name can still be taken during the copy.
  if (!replace) {
    struct stat existing;
    if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  }
  FileBeside out(to);
  if (int error = out.create(st.st_mode)) return error;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    if (!writeAll(out.fd(), buffer, static_cast<size_t>(n))) return errno;
    basalt::FileStep("copy-block");
  }
  // The mode is set again at the end because the process's mask may have narrowed it at creation
  // and writing can clear the set-user-ID and set-group-ID bits.
  if (::fchmod(out.fd(), st.st_mode & 07777) != 0) return errno;
  return out.publish(replace);
}

}  // namespace

BFFileManager* BFFileManager::DefaultManager() {
  static BFFileManager* manager = new BFFileManager;  // lives for the process
  return manager;
}

// The dictionary lives in a local pool, so a handler that wants to keep it must retain it.
// "ToPath" is present only for operations with a destination.
bool BFFileManager::report(BFFileManagerHandler* handler, const std::string& path, const std::string& toPath,
                           int error) {
  if (!handler) return false;
  BFAutoreleasePool pool;
  BFDictionary* info = BFDictionary::Dictionary();
  info->setObjectForKey(BFString::WithText(path), "Path");
  info->setObjectForKey(BFString::WithCString(error == kNotRegular ? "Not a regular file" : std::strerror(error)),
                        "Error");
  if (!toPath.empty()) info->setObjectForKey(BFString::WithText(toPath), "ToPath");
  return handler->shouldProceedAfterError(this, info);
}

bool BFFileManager::movePath(const std::string& from, const std::string& to, BFFileManagerHandler* handler) {
  struct stat st;
  // lstat does not follow links, so even a link that leads nowhere counts as a taken name.
  if (lstat(to.c_str(), &st) == 0) {
    report(handler, from, to, EEXIST);
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  int error = errno;
  // EXDEV means that rename cannot cross file systems, the one failure a copy can get round. The
  // original is removed only after the copy has fully succeeded.
  if (error != EXDEV) {
    report(handler, from, to, error);
    return false;
  }
  // Another file system: copy, then remove the original.
  return copyPath(from, to, handler) && removeFileAtPath(from, handler);
}

bool BFFileManager::replacePath(const std::string& from, const std::string& to, BFFileManagerHandler* handler) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // Saved at once, because the lstat below can overwrite errno.
  const int error = errno;
  struct stat st;
  if (error != EXDEV || lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error == EXDEV) return movePath(from, to, handler);  // a folder or a link: only to a free name
    report(handler, from, to, error);
    return false;
  }
  // The copy is published over the old destination in one rename, so readers see the old or the
  // new contents. If removing the source then fails, the result is false although the destination
  // is already replaced.
  if (int failed = copyFile(from, to, true)) return report(handler, from, to, failed), false;
  return removeFileAtPath(from, handler);
}

bool BFFileManager::linkPath(const std::string& from, const std::string& to, BFFileManagerHandler* handler) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return report(handler, from, to, errno), false;
  // Folders, links and other non-regular files are moved instead, so for them `from` is gone
  // afterwards.
  if (!S_ISREG(st.st_mode)) return movePath(from, to, handler);
  if (link(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  // These errors say that linking is not possible here, EMLINK that the file has too many links.
  // Others, such as EEXIST, are real failures.
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS) {
    report(handler, from, to, error);
    return false;
  }
  // A file system without hard links: a copy keeps the contents as well.
  if (int failed = copyFile(from, to, false)) return report(handler, from, to, failed), false;
  return true;
}

// The free name is checked at the top only; below it, copyTree writes into folders it has just
// created.
bool BFFileManager::copyPath(const std::string& from, const std::string& to, BFFileManagerHandler* handler) {
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    report(handler, from, to, EEXIST);
    return false;
  }
  return copyTree(from, to, handler);
}

bool BFFileManager::copyTree(const std::string& from, const std::string& to, BFFileManagerHandler* handler) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return report(handler, from, to, errno), false;
  if (S_ISLNK(st.st_mode)) {
    // Some file systems report a size of 0 for links, hence the fallback of 255 bytes. readlink
    // adds no terminator, so the string is built from the returned length.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0 || symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0)
      return report(handler, from, to, errno), false;
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    // The owner's rights are added so that a read-only folder can be filled: 0555 is created as
    // 0755 and gets its own mode back after the loop.
    if (mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return report(handler, from, to, errno), false;
    int error = 0;
    bool all = true;
    for (const std::string& name : names(from, &error)) {
      if (!copyTree(child(from, name), child(to, name), handler)) {
        all = false;
        // Without a handler the first failure ends the copy. With one, the remaining entries are
        // still tried, but the result stays false.
        if (!handler) return false;
      }
    }
    // A folder that could not be listed gives an empty list, so the loop does nothing and the
    // error is reported here.
    if (error) {
      report(handler, from, to, error);
      all = false;
    }
    chmod(to.c_str(), st.st_mode & 07777);
    return all;
  }
  if (int error = copyFile(from, to, false)) return report(handler, from, to, error), false;
  return true;
}

bool BFFileManager::removeFileAtPath(const std::string& path, BFFileManagerHandler* handler) {
  struct stat st;
  // lstat makes a link to a folder count as a link: it is unlinked and the folder's contents stay.
  if (lstat(path.c_str(), &st) != 0) return report(handler, path, "", errno), false;
  if (S_ISDIR(st.st_mode)) {
    int error = 0;
    bool all = true;
    for (const std::string& name : names(path, &error)) {
      if (!removeFileAtPath(child(path, name), handler)) {
        all = false;
        if (!handler) return false;
      }
    }
    if (error) {
      report(handler, path, "", error);
      return false;
    }
    // An entry that could not be removed makes rmdir fail too, so the handler hears of the
    // enclosing folders as well.
    if (rmdir(path.c_str()) != 0) return report(handler, path, "", errno), false;
    return all;
  }
  if (unlink(path.c_str()) != 0) return report(handler, path, "", errno), false;
  return true;
}

bool BFFileManager::createDirectoryAtPath(const std::string& path, mode_t permissions) {
  if (mkdir(path.c_str(), permissions & 07777) != 0) return false;
  return chmod(path.c_str(), permissions & 07777) == 0;  // not narrowed by the process's mask
}

// Writes straight into the destination, truncating a file already there, so a failure part-way
// leaves it incomplete. Null contents make an empty file.
bool BFFileManager::createFileAtPath(const std::string& path, const BFData* contents, mode_t permissions) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions & 07777);
  if (fd < 0) return false;
  bool ok = true;
  if (contents) {
    auto* bytes = static_cast<const char*>(contents->bytes());
    for (size_t done = 0; ok && done < contents->length();) {
      ssize_t w = write(fd, bytes + done, contents->length() - done);
      if (w < 0 && errno == EINTR) continue;
      ok = w >= 0;
      if (ok) done += static_cast<size_t>(w);
    }
  }
  // close stands first so that it runs even after a failed write; it can also report a write error
  // that came late.
  ok = close(fd) == 0 && ok;
  // open ignores the mode for an existing file and applies the mask to a new one, so chmod sets it
  // in both cases.
  return ok && chmod(path.c_str(), permissions & 07777) == 0;
}

bool BFFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  // stat follows links, so a link whose target is missing does not exist here.
  bool exists = stat(path.c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

bool BFFileManager::isWritableFileAtPath(const std::string& path) const { return access(path.c_str(), W_OK) == 0; }

bool BFFileManager::isDeletableFileAtPath(const std::string& path) const {
  BFAutoreleasePool pool;
  std::string folder = BFString::WithText(path)->stringByDeletingLastPathComponent()->text();
  if (folder.empty()) folder = ".";
  // Removing a name needs write and search rights on its folder; the file's own permissions do not
  // matter.
  return fileExistsAtPath(path) && access(folder.c_str(), W_OK | X_OK) == 0;
}

BFDictionary* BFFileManager::fileAttributesAtPath(const std::string& path, bool traverseLink) const {
  struct stat st;
  if ((traverseLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return nullptr;
  BFDictionary* a = BFDictionary::Dictionary();
  a->setObjectForKey(BFNumber::WithInt(static_cast<long>(st.st_size)), BFFileSize);
  const char* type = S_ISDIR(st.st_mode)   ? BFFileTypeDirectory
                     : S_ISREG(st.st_mode) ? BFFileTypeRegular
                     : S_ISLNK(st.st_mode) ? BFFileTypeSymbolicLink
                                           : BFFileTypeUnknown;
  a->setObjectForKey(BFString::WithCString(type), BFFileType);
  double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  a->setObjectForKey(BFCalendarDate::WithSeconds(modified), BFFileModificationDate);
  // The mask cuts off the file type bits: 0100644 becomes 0644.
  a->setObjectForKey(BFNumber::WithInt(static_cast<long>(st.st_mode & 07777)), BFFilePosixPermissions);
  return a;
}

// Permissions are the one attribute applied. Without them, or when they are not a BFNumber, the
// result is false and the file is untouched.
bool BFFileManager::changeFileAttributes(const BFDictionary* attributes, const std::string& path) {
  auto* permissions = attributes ? dynamic_cast<BFNumber*>(attributes->objectForKey(BFFilePosixPermissions)) : nullptr;
  if (!permissions) return false;
  return chmod(path.c_str(), static_cast<mode_t>(permissions->intValue()) & 07777) == 0;
}

BFArray* BFFileManager::directoryContentsAtPath(const std::string& path) const {
  int error = 0;
  std::vector<std::string> list = names(path, &error);
  // Null means the folder could not be read; an empty folder gives an empty array.
  if (error) return nullptr;
  BFArray* out = BFArray::Array();
  for (const std::string& name : list) out->addObject(BFString::WithText(name));
  return out;
}

// Walks the tree with a stack instead of recursion and lists a folder before its contents. Names
// are pushed in reverse so that they pop in sorted order: a folder "a" holding "x" and "y", next
// to "b", gives a, a/x, a/y, b.
BFArray* BFFileManager::subpathsAtPath(const std::string& path) const {
  int error = 0;
  std::vector<std::string> top = names(path, &error);
  if (error) return nullptr;
  BFArray* out = BFArray::Array();
  std::vector<std::string> pending(top.rbegin(), top.rend());
  while (!pending.empty()) {
    std::string relative = pending.back();
    pending.pop_back();
    out->addObject(BFString::WithText(relative));
    struct stat st;
    // lstat keeps the walk out of linked folders, so a link back up the tree cannot make it
    // endless.
    if (lstat(child(path, relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      int ignored = 0;
      // A subfolder that cannot be read is still listed, just without entries below it.
      std::vector<std::string> below = names(child(path, relative), &ignored);
      for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(relative + "/" + *it);
    }
  }
  return out;
}
