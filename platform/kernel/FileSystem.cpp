/*
 * Implements the Win32 file, folder and search calls on Linux system calls. Most names pass
 * through ResolvePath, and failures are turned from errno into the last error. CreateFile wraps
 * its descriptor in a FileObject behind a handle, which the read, write, seek and size calls look
 * up again through FileOf; FindFirstFile does the same with a FindSearch holding a sorted listing.
 * Linux has no share modes, so CreateFile records them as locks on bytes near the top of the
 * offset range, and DeleteFile and MoveFileEx consult those locks before touching a name.
 */
#include "kernel/FileSystem.h"

#include "kernel/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qor::kernel {
namespace {

// ---- share modes --------------------------------------------------------

// Lock bytes at the far end of the offset range: one per access a handle
// has, one per access it denies to others.
constexpr off_t kShareBase = INT64_MAX - 64;
// Each value is an offset from kShareBase, so kDeniesWrite sits at INT64_MAX - 60. ClaimShare adds
// 0, 1 or 2 to kHasRead and kDeniesRead, so both groups must stay in the order read, write,
// delete.
enum ShareByte { kHasRead = 0, kHasWrite = 1, kHasDelete = 2, kDeniesRead = 3, kDeniesWrite = 4, kDeniesDelete = 5 };

// True when a handle other than those of `fd`'s description holds a lock on the byte.
bool ByteHeldByOthers(int fd, int byte) {
  // Zeroing matters beyond tidiness: open-file-description locks require l_pid to be 0.
  struct flock lock = {};
  // Asks about a write lock because it conflicts with the read locks HoldByte takes; a read lock
  // would coexist with them and find nothing. F_OFD_GETLK just tests and places no lock.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareBase + byte;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  // The kernel rewrites l_type to F_UNLCK when nothing conflicts, and otherwise describes the lock
  // that does.
  return lock.l_type != F_UNLCK;
}

bool HoldByte(int fd, int byte) {
  struct flock lock = {};
  // A read lock lets many handles hold the same byte at once, as several readers must, but it
  // needs a descriptor open for reading. The lock belongs to the open file description and goes
  // when its last descriptor is closed, so nothing releases it by hand.
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareBase + byte;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Serialises the share checks of every open of one file, across processes.
// Anyone who can read the file can hold its gate, so it is never waited for
// long: a few tries over a short while, then the open fails as a sharing
// violation would.
class OpenGate {
 public:
  explicit OpenGate(int fd) : m_fd(fd) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
        return;
      }
      // Waits only while another holder has the gate or a signal interrupted the call; a different
      // error will not pass with time, so it gives up at once.
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      ::usleep(kPauseMicroseconds);
    }
  }
  ~OpenGate() {
    // The descriptor often outlives the gate, in ClaimShare for as long as the handle is open.
    // Without this unlock, later opens of the file would find the gate shut until then.
    if (m_held) ::flock(m_fd, LOCK_UN);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  bool Held() const { return m_held; }

 private:
  // 50 tries with 2000 microseconds between them make about a tenth of a second.
  static constexpr int kAttempts = 50;
  static constexpr useconds_t kPauseMicroseconds = 2000;
  int m_fd;
  bool m_held = false;
};

// Checks the accesses wanted against the handles open on the file and, when
// they agree, takes this handle's share bytes on `fd` (a readable descriptor).
// An open without data access (attributes only) neither checks nor claims.
bool ClaimShare(int fd, bool read, bool write, bool del, DWORD share) {
  if (!read && !write && !del) return true;
  // The gate must cover both loops below. Otherwise two openers could each pass the check before
  // either had claimed its bytes, and both would succeed.
  OpenGate gate(fd);
  if (!gate.Held()) return false;
  const bool wants[3] = {read, write, del};
  const bool shares[3] = {(share & FILE_SHARE_READ) != 0, (share & FILE_SHARE_WRITE) != 0,
                          (share & FILE_SHARE_DELETE) != 0};
  // The check runs both ways: nobody may deny what this open wants, and nobody may already have
  // what it refuses to share. A reader sharing only reads holds kHasRead, kDeniesWrite and
  // kDeniesDelete, so a later writer stops at kDeniesWrite, and a later reader that shares nothing
  // stops at kHasRead.
  for (int i = 0; i < 3; ++i) {
    if (wants[i] && ByteHeldByOthers(fd, kDeniesRead + i)) return false;
    if (!shares[i] && ByteHeldByOthers(fd, kHasRead + i)) return false;
  }
  // Claims start after the whole check has passed, so a refused open leaves no bytes behind.
  for (int i = 0; i < 3; ++i) {
    if (wants[i]) HoldByte(fd, kHasRead + i);
    if (!shares[i]) HoldByte(fd, kDeniesRead + i);
  }
  return true;
}

// True when an open handle of the file refuses to share delete access.
bool DeleteDenied(const std::string& path) {
  // O_NONBLOCK keeps a pipe from blocking the open. O_NOFOLLOW makes the open fail on a symbolic
  // link, which then counts as not denied: deleting or moving a link does not touch the file it
  // leads to.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool denied;
  {
    OpenGate gate(fd);
    // A gate that cannot be had counts as denied. The descriptor has its own file description, so
    // handles of this same process count as others too.
    denied = !gate.Held() || ByteHeldByOthers(fd, kDeniesDelete);
  }
  ::close(fd);
  return denied;
}

// ---- file objects -------------------------------------------------------

class FileObject : public KernelObject {
 public:
  FileObject(int fd, int lockFd) : m_fd(fd), m_lockFd(lockFd) {}
  ~FileObject() override {
    // The two descriptors may be the same one. Closing it twice could hit an unrelated file that
    // another thread had just been given under that number. Closing the lock descriptor also gives
    // up the share bytes.
    if (m_lockFd >= 0 && m_lockFd != m_fd) ::close(m_lockFd);
    if (m_fd >= 0) ::close(m_fd);
  }
  const char* TypeName() const override { return "File"; }
  int Fd() const { return m_fd; }

 private:
  int m_fd;
  int m_lockFd;  // the descriptor that holds the share bytes
};

// The caller keeps the returned pointer for the whole operation, so the descriptor stays open even
// if another thread closes the handle meanwhile. Null means the last error is already set.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto file = LookupHandleAs<FileObject>(h);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ERROR_FILE_NOT_FOUND when the folder of the path exists, else ERROR_PATH_NOT_FOUND.
DWORD NotFoundError(const std::string& path) {
  // For "/a/b.txt" the answer depends on whether "/a" is a folder. A bare name has an empty parent
  // and belongs to the current folder, which is taken to exist.
  std::string parent = std::filesystem::path(path).parent_path().string();
  if (parent.empty() || IsFolder(parent)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

void SetErrorForPath(int err, const std::string& path) {
  if (err == ENOENT) SetLastError(NotFoundError(path));
  else SetLastErrorFromErrno(err);
}

// Copies a text out in the system's way: the length stored without the
// terminator, or the size needed with it when the buffer is too small.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  // "abc" needs 4 bytes: a size of 3 returns 4 and copies nothing, a size of 4 returns 3. A result
  // below the size given therefore means success, and a null buffer asks for the size.
  if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// What an entry is: a folder, a file, a device (pipes, sockets and device
// nodes, which no file function opens) or a symbolic link that leads nowhere.
DWORD AttributesOf(const struct stat& st) {
  // A link shows up here only when the caller used lstat; stat reports what the link leads to.
  DWORD attributes = S_ISDIR(st.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                     : S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE
                     : S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                                           : FILE_ATTRIBUTE_DEVICE;
  // Read-only means that no write bit is set for owner, group or others, not that the current user
  // lacks access.
  if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// ---- folder listings ----------------------------------------------------

struct FoundEntry {
  std::string name;
  struct stat st;
};

// The listing is taken in full by FindFirstFile, so later changes in the folder do not show.
// m_next is the index of the entry FindNextFile returns next.
class FindSearch : public KernelObject {
 public:
  const char* TypeName() const override { return "FindSearch"; }
  std::vector<FoundEntry> m_entries;
  size_t m_next = 0;
};

void FillFindData(const FoundEntry& entry, LPWIN32_FIND_DATA data) {
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = AttributesOf(entry.st);
  // struct stat has no creation time, so the modification time stands in for it.
  data->ftCreationTime = FileTimeFromUnix(entry.st.st_mtim.tv_sec, entry.st.st_mtim.tv_nsec);
  data->ftLastAccessTime = FileTimeFromUnix(entry.st.st_atim.tv_sec, entry.st.st_atim.tv_nsec);
  data->ftLastWriteTime = FileTimeFromUnix(entry.st.st_mtim.tv_sec, entry.st.st_mtim.tv_nsec);
  uint64_t size = S_ISREG(entry.st.st_mode) ? static_cast<uint64_t>(entry.st.st_size) : 0;
  // A file of 5 GiB, 0x140000000 bytes, gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // Copies without a length check, relying on FindFirstFile having skipped names of MAX_PATH
  // characters or more.
  std::memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

bool LessNoCase(const std::string& a, const std::string& b) {
  // The rank puts "." and ".." first; by character alone, a name such as "-x" would come before
  // them.
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Names differing only in case, such as "A" and "a", get a fixed order here instead of comparing
  // as equal.
  return a < b;
}

}  // namespace

FILETIME FileTimeFromUnix(int64_t seconds, long nanoseconds) {
  // 11644473600 seconds lie between 1601-01-01 and 1970-01-01. Times before
  // 1601 give 0, times past the last one a FILETIME holds give that one.
  constexpr int64_t kLastTicks = INT64_MAX;
  int64_t since1601 = 0, ticks = 0;
  // A FILETIME counts 100 ns ticks. One second and 500 ns after 1970 gives 11644473601 * 10000000
  // + 5 = 116444736010000005.
  const int64_t fraction = std::clamp<int64_t>(nanoseconds, 0, 999999999) / 100;
  // The builtins report overflow, which would be undefined behaviour with plain signed arithmetic.
  // The sign of the seconds then picks the end of the range to use.
  if (__builtin_add_overflow(seconds, int64_t{11644473600}, &since1601) ||
      __builtin_mul_overflow(since1601, int64_t{10000000}, &ticks) || __builtin_add_overflow(ticks, fraction, &ticks))
    ticks = seconds < 0 ? 0 : kLastTicks;
  // Covers times before 1601 that did not overflow but came out negative.
  ticks = std::max<int64_t>(ticks, 0);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace qor::kernel

using namespace qor::kernel;

// The order of steps matters: open, confirm a regular file, claim the share bytes, and only then
// cut the contents. An open refused for sharing thus leaves existing data as it was, which is why
// O_TRUNC is never passed to open.
HANDLE CreateFile(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                  DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName || dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = ResolvePath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (IsFolder(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool write = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  const bool truncate = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
  if (dwCreationDisposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  // A handle without data access is for attributes: its descriptor can
  // neither read nor write, so it needs no share check. Without write
  // access it cannot cut an existing file either.
  const bool attributesOnly = !read && !write;
  // Never wait in open: a pipe would block it until a peer comes.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Cutting a file needs a writable descriptor, so CREATE_ALWAYS with read access alone still
  // opens O_RDWR. O_WRONLY is left for handles that write and do not read.
  if (write || (truncate && !attributesOnly)) flags |= read || !write ? O_RDWR : O_WRONLY;
  else flags |= O_RDONLY;
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // The mode applies to a newly created file alone, and this descriptor can still write to a file
  // created as 0444, since permissions are checked at open.
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  auto openExisting = [&] {
    return attributesOnly ? ::open(path.c_str(), O_PATH | O_CLOEXEC) : ::open(path.c_str(), flags);
  };

  int fd = -1;
  bool existed = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Create it new when it is missing, so that "existed" is known for sure.
      for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // O_EXCL makes creation and the existence test one step. If the file exists, it is opened
        // instead; if it vanishes between the two calls, ENOENT leads to another round, 16 at
        // most.
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        fd = openExisting();
        existed = fd >= 0;
        if (fd < 0 && errno != ENOENT) break;
      }
      break;
    default:
      fd = openExisting();
      existed = true;
      break;
  }
  if (fd < 0) {
    if (errno == ENXIO) SetLastError(ERROR_ACCESS_DENIED);  // a pipe with no reader
    else SetErrorForPath(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  // Only regular files are opened: pipes, sockets and devices are not files
  // of a disc, and a folder may have taken the path's place since the check.
  struct stat st;
  // Checks the opened descriptor and not the path, so a swap after the open cannot mislead it. It
  // also refuses CREATE_ALWAYS without data access on an existing file, which would have to be
  // emptied.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (attributesOnly && truncate && existed)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // O_PATH cannot create a file, so creation used an ordinary descriptor, which is now exchanged
  // for one that can neither read nor write.
  if (attributesOnly && !existed) {
    // Created just now through a readable descriptor: keep only the attributes.
    const int pathFd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_PATH | O_CLOEXEC);
    ::close(fd);
    if (pathFd < 0) {
      SetLastErrorFromErrno(errno);
      return INVALID_HANDLE_VALUE;
    }
    fd = pathFd;
  } else if (!attributesOnly) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }

  // The share bytes need a readable descriptor; a write-only handle opens one
  // of the same file beside it. A file nobody may read is left outside the
  // share rule.
  int lockFd = fd;
  // Going through /proc/self/fd reaches the very file already open, even if its path has since
  // been renamed or replaced.
  if ((flags & O_ACCMODE) == O_WRONLY)
    lockFd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Built before the remaining checks so that the early returns below close both descriptors
  // through its destructor.
  auto file = std::make_shared<FileObject>(fd, lockFd);
  if (lockFd >= 0 && !ClaimShare(lockFd, read, write, false, dwShareMode)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (truncate && existed && ::ftruncate(fd, 0) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = OpenHandle(file);
  // ERROR_ALREADY_EXISTS comes with a valid handle here: it tells callers of CREATE_ALWAYS and
  // OPEN_ALWAYS that the file was there before.
  SetLastError(existed && dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != TRUNCATE_EXISTING
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  auto* out = static_cast<char*>(lpBuffer);
  // One read may deliver less than asked, so the loop goes on until the count is met, the file
  // ends or an error occurs. After an error the bytes already read are still reported.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = ::read(file->Fd(), out + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The handle was found, so EBADF means its descriptor was not opened for reading.
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      return FALSE;
    }
    // The end of the file is a success with a short count, possibly 0.
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  const auto* in = static_cast<const char*>(lpBuffer);
  // Continues after partial writes, so TRUE means all bytes were accepted. On failure the count
  // says how many went out before it.
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::write(file->Fd(), in + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto file = FileOf(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high half, the low one is unsigned: the uint32_t cast stops its sign from spreading
  // over the high bits. Without a high half, the low one is itself the signed distance.
  int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove))
          : static_cast<int64_t>(lDistanceToMove);
  int whence = dwMoveMethod == FILE_BEGIN     ? SEEK_SET
               : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
               : dwMoveMethod == FILE_END     ? SEEK_END
                                              : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t base = whence == SEEK_SET ? 0 : ::lseek(file->Fd(), 0, whence);
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(base), distance, &target)) {
    SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Moving by -10 from position 4 gives -6 and fails with ERROR_NEGATIVE_SEEK. A target past the
  // end is allowed and does not lengthen the file by itself.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(file->Fd(), target, SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(ERROR_SUCCESS);  // lets callers tell a position of 0xFFFFFFFF from a failure
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = FileOf(hFile);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // As in SetFilePointer, lets callers tell a low half of 0xFFFFFFFF from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  off_t position = ::lseek(file->Fd(), 0, SEEK_CUR);
  // Shortens or lengthens the file to the current position; bytes added this way read as zero.
  if (position < 0 || ::ftruncate(file->Fd(), position) != 0) {
    // ftruncate answers EINVAL for a descriptor not open for writing, so that too is reported as
    // denied access.
    SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  // EINVAL and EROFS mean the descriptor does not support syncing, which counts as nothing to
  // flush.
  if (::fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Shares reads alone, so copying a file onto itself fails: opening the target for writing meets
  // this handle's kDeniesWrite before the contents are cut.
  HANDLE source = CreateFile(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  struct stat st = {};
  ::fstat(LookupHandleAs<FileObject>(source)->Fd(), &st);
  HANDLE target = CreateFile(lpNewFileName, GENERIC_WRITE, 0, nullptr, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS,
                             (st.st_mode & 0222) ? 0 : FILE_ATTRIBUTE_READONLY, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    // Saved because CloseHandle may change the last error.
    DWORD error = GetLastError();
    CloseHandle(source);
    SetLastError(error);
    return FALSE;
  }
  std::vector<char> block(1 << 20);
  BOOL ok = TRUE;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(source, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      ok = FALSE;
      break;
    }
    if (got == 0) break;
    if (!WriteFile(target, block.data(), got, &put, nullptr)) {
      ok = FALSE;
      break;
    }
  }
  DWORD error = GetLastError();
  if (ok) {
    // Set after the last write, as each write would move the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(LookupHandleAs<FileObject>(target)->Fd(), times);
  }
  CloseHandle(source);
  CloseHandle(target);
  // Removes the half-written copy. A file that CREATE_ALWAYS had already emptied does not come
  // back.
  if (!ok) {
    ::unlink(ResolvePath(lpNewFileName).c_str());
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL MoveFileEx(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string from = ResolvePath(lpExistingFileName);
  const std::string to = ResolvePath(lpNewFileName);
  struct stat st;
  // lstat looks at the name itself, so a link is moved as a link, even one that leads nowhere.
  if (::lstat(from.c_str(), &st) != 0) {
    SetErrorForPath(errno, from);
    return FALSE;
  }
  // Linux renames files that are open, so the refusal has to be made here.
  if (DeleteDenied(from)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // RENAME_NOREPLACE lets the kernel refuse an existing target within the rename, leaving no gap
  // between a check and the move.
  const unsigned int renameFlags = (dwFlags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), renameFlags) == 0) {
    if (dwFlags & MOVEFILE_WRITE_THROUGH) ::sync();
    return TRUE;
  }
  const int err = errno;
  // A rename cannot cross file systems. Regular files are copied and then deleted if the caller
  // allows it; a folder fails with the error of the rename.
  if (err == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    if (!CopyFile(from.c_str(), to.c_str(), (dwFlags & MOVEFILE_REPLACE_EXISTING) ? FALSE : TRUE)) return FALSE;
    return DeleteFile(from.c_str());
  }
  // ENOTEMPTY arises when the target is a folder with entries. Other errors are judged against the
  // target path, since the source was found above.
  if (err == EEXIST || err == ENOTEMPTY) SetLastError(ERROR_ALREADY_EXISTS);
  else SetErrorForPath(err, to);
  return FALSE;
}

BOOL MoveFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileEx(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL DeleteFile(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = ResolvePath(lpFileName);
  struct stat st;
  // Looks at the name without following it, so a link to a folder passes the folder test below and
  // the link itself is removed.
  if (::lstat(path.c_str(), &st) != 0) {
    SetErrorForPath(errno, path);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (DeleteDenied(path)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::unlink(path.c_str()) != 0) {
    SetErrorForPath(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectory(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = ResolvePath(lpPathName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    // mkdir makes the last component alone, so ENOENT and ENOTDIR both point to a parent that is
    // no usable folder.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = ResolvePath(lpPathName);
  if (::rmdir(path.c_str()) != 0) {
    if (errno == ENOTDIR) SetLastError(ERROR_DIRECTORY);
    else SetErrorForPath(errno, path);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributes(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = ResolvePath(lpFileName);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    // An empty path never reached stat, so errno holds nothing about it and ENOENT is passed
    // instead.
    SetErrorForPath(path.empty() ? ENOENT : errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

DWORD GetCurrentDirectory(DWORD nBufferLength, LPSTR lpBuffer) {
  std::error_code ec;
  // The error_code form reports a failure, such as a current folder that was removed, without
  // throwing.
  std::string current = std::filesystem::current_path(ec).string();
  if (ec) {
    SetLastErrorFromErrno(ec.value());
    return 0;
  }
  return CopyOut(current, lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectory(LPCSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = ResolvePath(lpPathName);
  // The current folder belongs to the process, so this changes how relative paths resolve in every
  // thread.
  if (path.empty() || ::chdir(path.c_str()) != 0) {
    SetErrorForPath(path.empty() ? ENOENT : errno, path);
    return FALSE;
  }
  return TRUE;
}

DWORD GetTempPath(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string folder;
  // The first variable that is set and not empty wins. The folder is not checked for existence.
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      folder = value;
      break;
    }
  }
  if (folder.empty()) folder = "/tmp";
  // Callers append a file name directly, so "/var/tmp" becomes "/var/tmp/".
  if (folder.back() != '/') folder += '/';
  return CopyOut(folder, lpBuffer, nBufferLength);
}

DWORD GetFullPathName(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::filesystem::path path = ResolvePath(lpFileName);
  if (path.is_relative()) {
    std::error_code ec;
    path = std::filesystem::current_path(ec) / path;
  }
  // Works on the text alone, so the file need not exist, and ".." drops the name before it even
  // where that name is a link.
  std::string full = path.lexically_normal().string();
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  DWORD result = CopyOut(full, lpBuffer, nBufferLength);
  // Equal sizes mean that CopyOut really copied; a buffer too small gives full.size() + 1, and
  // then there is no text for lpFilePart to point into.
  if (lpFilePart && result == full.size()) {
    size_t slash = full.find_last_of('/');
    *lpFilePart = slash == std::string::npos || slash + 1 == full.size() ? nullptr : lpBuffer + slash + 1;
  }
  return result;
}

BOOL GetDiskFreeSpaceEx(LPCSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                        ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes) {
  const std::string path = lpDirectoryName && *lpDirectoryName ? ResolvePath(lpDirectoryName) : ".";
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) {
    SetErrorForPath(errno, path);
    return FALSE;
  }
  // The block counts are in units of f_frsize, with f_bsize as the fallback when that is 0: 1000
  // blocks of 4096 are 4096000 bytes.
  const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, which f_bfree includes, so this
  // figure can be the lower one.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = vfs.f_bavail * unit;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = vfs.f_blocks * unit;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = vfs.f_bfree * unit;
  return TRUE;
}

HANDLE FindFirstFile(LPCSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view whole = lpFileName;
  size_t cut = whole.find_last_of("\\/");
  // The pattern is split off first so that just the folder is resolved: "C:\logs\*.txt" gives the
  // folder "C:\logs" and the pattern "*.txt".
  std::string_view pattern = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  // Without a separator, a drive prefix would remain in the pattern: "C:*.txt" becomes "*.txt",
  // searched in the current folder.
  if (cut == std::string_view::npos && whole.size() >= 2 && whole[1] == ':') pattern.remove_prefix(2);
  std::string folder;
  if (cut == std::string_view::npos) folder = ".";
  else if (cut == 0) folder = "/";
  else folder = ResolvePath(whole.substr(0, cut));
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindSearch>();
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name.size() >= MAX_PATH || !MatchFilePattern(pattern, name)) continue;
    FoundEntry found{name, {}};
    const std::string full = prefix + name;
    // stat follows links; where that fails, lstat still describes a link that leads nowhere. An
    // entry removed since readdir fails both and is skipped.
    if (::stat(full.c_str(), &found.st) != 0 && ::lstat(full.c_str(), &found.st) != 0) continue;
    search->m_entries.push_back(std::move(found));
  }
  if (search->m_entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir gives no particular order, so sorting makes the results repeatable.
  std::sort(search->m_entries.begin(), search->m_entries.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return LessNoCase(a.name, b.name); });
  FillFindData(search->m_entries[0], lpFindFileData);
  // Entry 0 has just been handed out, so FindNextFile goes on from 1.
  search->m_next = 1;
  SetLastError(ERROR_SUCCESS);
  return OpenHandle(search);
}

BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATA lpFindFileData) {
  auto search = LookupHandleAs<FindSearch>(hFindFile);
  if (!search || !lpFindFileData) {
    SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The index stays at the end, so further calls keep answering ERROR_NO_MORE_FILES until
  // FindClose.
  if (search->m_next >= search->m_entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFindData(search->m_entries[search->m_next++], lpFindFileData);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The type check keeps this call from closing a handle of another kind, such as an open file.
  if (!LookupHandleAs<FindSearch>(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hFindFile);
}
