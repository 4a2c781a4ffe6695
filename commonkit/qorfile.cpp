// File and folder utilities.
#include "qorfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QorFileInternal.h"
#include "foundation/BFArray.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFFileManager.h"
#include "foundation/BFNumber.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFString.h"
#include "QORStdHandler.h"
#include "qorpath.h"
#include "qorstd.h"
#include "qorstr.h"

// Provides a C interface for removing, measuring, copying, renaming, locking and listing files,
// along with path, template and thread helpers. The public functions check their arguments, report
// through tr_error and leave most changes on disk to BFFileManager, whose failure reasons come
// back through QORStdHandler. Operations that remove, measure or copy whole trees first pass the
// root test, which treats a null or empty path as the root. Folder copies merge into an existing
// destination, and renames keep a backup link until the new file is in place. The retry settings,
// the copy callback and the step hook are plain globals shared by all callers.
#define UT_ERROR(inform, title, ...) tr_error(__FILE__, __LINE__, inform, title, "Basalt", __VA_ARGS__)
#define UT_TRACE(level, ...) tr_trace(__FILE__, __LINE__, level, __VA_ARGS__)
#define UT_WARN(level, ...) tr_warning(__FILE__, __LINE__, level, __VA_ARGS__)

namespace {

constexpr int kLog = 200;
constexpr int kProgrammer = 201;

// Retries come on top of the first attempt: 10 retries make 11 attempts. With 100 ms after each
// failure, a step that keeps failing takes about 1.1 seconds.
int g_renameRetries = 10;
int g_renamePauseMs = 100;
// Called by CopyEntries after an entry has been copied; null means that nobody is told.
ut_copy_callback_t g_copyCallback = nullptr;

const char* NullText(const char* text) { return text ? "NULL" : "\"\""; }
bool Empty(const char* text) { return !text || !*text; }

// The reason the last file-manager failure gave, for a report.
const char* LastReason() {
  const char* reason = QORStdHandler_last_error_cString();
  return reason ? reason : "unknown reason";
}

BFFileManager* FileManager() { return BFFileManager::DefaultManager(); }

// Follows links, so a link to a folder counts as a folder.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a dangling link exists here although stat would not find it. The rename code
// depends on this to see whatever occupies a name.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in a folder without "." and "..", sorted; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  // The folder is closed before the names are used, so recursive callers hold no descriptors.
  // Sorting makes the order independent of the file system. When the folder cannot be opened,
  // names keeps its old content.
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  names.clear();
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// Zero and negative values return at once, which also spares the unsigned conversion below from a
// negative number.
void Pause(int milliseconds) {
  if (milliseconds > 0) usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

// Fills a caller's buffer of size + 1 bytes.
void Fill(char* buffer, const std::string& text, int size) {
  if (size < 0) size = 0;
  qorstr_cpy(buffer, text.c_str(), size);
}

// Returns ut_ERR_REFUSED so that callers can report and return in one statement. Those whose error
// result is -1 drop this value with a comma expression.
int RefuseRoot(const char* function, const char* path, const char* what) {
  UT_ERROR(kProgrammer, "DangerousOperation", "%s (\"%s\") refuses to %s.", function, path, what);
  return ut_ERR_REFUSED;
}

// Walks a tree for its size: links followed, each folder once.
class SizeWalk {
 public:
  // Sizes are added to what total already holds, so the caller has to start it at 0. One object
  // serves one walk, because the folders it has seen are remembered.
  int run(const std::string& path, uint64_t* total) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      UT_ERROR(kLog, "", "Failed to get file attributes for %s", path.c_str());
      return -1;
    }
    return add(path, st, total);
  }

 private:
  int add(const std::string& path, const struct stat& st, uint64_t* total) {
    // Device and inode identify a folder whatever path led to it. A link back to a parent folder
    // therefore ends here instead of recursing forever.
    if (S_ISDIR(st.st_mode) && !m_seen.insert({st.st_dev, st.st_ino}).second) return 0;  // met again through a link
    *total += static_cast<uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return 0;
    std::vector<std::string> names;
    if (!ListFolder(path, names)) {
      UT_ERROR(kLog, "", "Failed to get sub-paths in %s", path.c_str());
      return -1;
    }
    for (const std::string& name : names) {
      std::string child = path.back() == '/' ? path + name : path + "/" + name;
      struct stat cst;
      // stat fails on a dangling link, and the lstat below tells that case from a real failure,
      // which ends the walk.
      if (stat(child.c_str(), &cst) != 0) {
        if (lstat(child.c_str(), &cst) == 0 && S_ISLNK(cst.st_mode)) continue;  // a dangling link has no size
        UT_ERROR(kLog, "", "Failed to get file attributes for %s", child.c_str());
        return -1;
      }
      if (add(child, cst, total) != 0) return -1;
    }
    return 0;
  }

  // Device and inode of each folder entered so far.
  std::set<std::pair<dev_t, ino_t>> m_seen;
};

// The sum is kept in a local variable and stored only at the end, so a failed walk leaves 0 in
// size and not a partial total.
int PathSize(const char* path, uint64_t* size) {
  if (!size) return -1;
  *size = 0;
  if (Empty(path)) {
    UT_ERROR(kLog, "", "The path is not specified!");
    return -1;
  }
  if (!Exists(path)) {
    UT_WARN(tr_LOW, "File/directory %s does not exists.  Cannot get size.", path);
    return -1;
  }
  if (IsDirectory(path) && basalt::ResolvesToRoot(path)) {
    RefuseRoot("ut_get_path_size", path, "measure the root directory");
    return -1;
  }
  uint64_t total = 0;
  if (SizeWalk().run(path, &total) != 0) return -1;
  *size = total;
  return 0;
}

int DirCopy(const std::string& src, const std::string& dst);

// Copies the entries of one source folder into an existing destination folder.
int CopyEntries(const std::string& src, const std::string& dst) {
  // Merges into dst: a subfolder present on both sides is entered, and an entry new to dst is
  // copied whole by ut_file_copy. The first failure stops the copy, and what was copied before it
  // stays.
  std::vector<std::string> names;
  if (!ListFolder(src, names)) {
    UT_ERROR(kLog, "", "Could not open source directory '%s'.", src.c_str());
    return -1;
  }
  for (const std::string& name : names) {
    const std::string from = basalt::JoinWithin(src, name);
    const std::string to = basalt::JoinWithin(dst, name);
    if (from.empty() || to.empty()) {
      UT_ERROR(kLog, "", "The path of '%s' in '%s' or '%s' is longer than %zu characters.", name.c_str(), src.c_str(),
               dst.c_str(), basalt::kMaxPath);
      return -1;
    }
    struct stat sst;
    // The link target decides here, so a dangling link in the source ends the copy with -1.
    if (stat(from.c_str(), &sst) != 0) {
      UT_ERROR(kLog, "", "Could not get info on source entry '%s'.", from.c_str());
      return -1;
    }
    int result = 0;
    struct stat dstat;
    if (stat(to.c_str(), &dstat) == 0) {
      // An existing destination file is never overwritten, whether the source entry is a file or a
      // folder, and it has its own result code.
      if (!S_ISDIR(dstat.st_mode)) {
        UT_ERROR(kLog, "", "Source path '%s' already exists as a destination file.", from.c_str());
        result = ut_ERR_DIR_COPY_EXISTS;
      } else if (!S_ISDIR(sst.st_mode)) {
        UT_ERROR(kLog, "", "Source file '%s' already exists as a destination directory.", from.c_str());
        result = -1;
      } else {
        result = CopyEntries(from, to);
      }
    } else {
      result = ut_file_copy(from.c_str(), to.c_str());
      // The callback gets the bare name, once for each entry copied whole. A new subfolder thus
      // gives one call for itself and none for its contents, while a merged one gives calls for
      // the new entries inside it.
      if (result == 0 && g_copyCallback) g_copyCallback(name.c_str());
    }
    if (result != 0) return result;
  }
  return 0;
}

int DirCopy(const std::string& src, const std::string& dst) {
  bool isDir = false;
  if (!FileManager()->fileExistsAtPath(src, &isDir)) {
    UT_ERROR(kLog, "", "The source directory '%s' does not exist.", src.c_str());
    return -1;
  }
  if (!isDir) {
    UT_ERROR(kLog, "", "The source directory path '%s' does not specify a directory.", src.c_str());
    return -1;
  }
  // The comma drops ut_ERR_REFUSED, so callers of the folder copy get -1 here.
  if (basalt::ResolvesToRoot(src.c_str())) return RefuseRoot("ut_dir_copy", src.c_str(), "copy the root directory"), -1;
  if (FileManager()->fileExistsAtPath(dst, &isDir) && !isDir) {
    UT_ERROR(kLog, "", "The destination directory path '%s' specifies an existing file.", dst.c_str());
    return -1;
  }
  // This has to come before the destination is created, or a copy into its own source could meet
  // its own output. Identical paths count as inside too.
  if (basalt::PathIsInside(dst, src)) {
    UT_ERROR(kLog, "", "The destination directory '%s' lies inside the source directory '%s'.", dst.c_str(),
             src.c_str());
    return -1;
  }
  // The code from ut_force_dir is passed on unchanged, so a caller can see other values than -1.
  if (int code = ut_force_dir(dst.c_str())) {
    UT_ERROR(kLog, "", "The destination directory '%s' could not be created.", dst.c_str());
    return code;
  }
  return CopyEntries(src, dst);
}

// One attempt after another with a pause after each failure.
template <typename F>
bool Attempt(int attempts, F&& step) {
  // With 0 attempts the step is not run and the result is false; ut_file_rename passes at least 1.
  // The pause also follows the last failure.
  for (int i = 0; i < attempts; ++i) {
    if (step()) return true;
    Pause(g_renamePauseMs);
  }
  return false;
}

bool Move(const std::string& from, const std::string& to) {
  BFAutoreleasePool pool;  // the handler lives for the call
  return FileManager()->movePath(from, to, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "rename"));
}

// Moves over a file at `to` in one step (across file systems: a whole copy
// beside it, renamed over it).
bool Replace(const std::string& from, const std::string& to) {
  BFAutoreleasePool pool;
  return FileManager()->replacePath(from, to, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "rename"));
}

// The backup as a second name of the destination, which keeps its own.
bool Link(const std::string& from, const std::string& to) {
  BFAutoreleasePool pool;
  return FileManager()->linkPath(from, to, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "rename"));
}

bool Remove(const std::string& path) {
  BFAutoreleasePool pool;
  return FileManager()->removeFileAtPath(path, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "remove"));
}

// Puts things back after a failed rename. The destination is never removed
// while its backup can replace it in one step.
void UndoRename(const std::string& s, const std::string& d, const std::string& backup, bool moveTried, bool backedUp) {
  UT_TRACE(tr_MID, "There was an error renaming \"%s\" to \"%s\".", s.c_str(), d.c_str());
  // Without an attempted move both names are as they were, so only the restoring of a backup
  // further down can still apply.
  if (moveTried) {
    UT_TRACE(tr_LOW, "We tried movePath:toPath:.  Lets see what happened.");
    // Both names are looked up before anything changes, since the repair depends on which of them
    // is left after the failure.
    const bool destination = Exists(d), source = Exists(s);
    if (destination && source) {
      UT_TRACE(tr_LOW, "Source file \"%s\" exists.  Simply remove destination file", s.c_str());
      // With a backup the destination is left alone here, because Replace further down overwrites
      // it in one step and its name never disappears.
      if (!backedUp && !Remove(d))
        UT_ERROR(kProgrammer, "Utility",
                 "Rename from \"%s\" to \"%s\" failed but both files exist and we failed to remove \"%s\"!  This "
                 "should not happen.  %s.",
                 s.c_str(), d.c_str(), d.c_str(), LastReason());
    } else if (destination) {
      UT_TRACE(tr_LOW, "Source file \"%s\" does not exists.  Rename dest. to source.", s.c_str());
      // With a backup the source name is linked back to the moved file and d stays until the
      // backup replaces it. For example, when removing the backup fails after a good move, only d
      // exists: the link restores s, and Replace then gives d its old content. Without a backup
      // the file is simply moved back.
      const bool back = backedUp ? FileManager()->linkPath(d, s, nullptr) : Move(d, s);
      if (!back)
        UT_ERROR(kProgrammer, "Utility",
                 "Rename from \"%s\" to \"%s\" failed.  Only \"%s\" exists and we failed to rename it back to "
                 "\"%s\".  %s.",
                 s.c_str(), d.c_str(), d.c_str(), s.c_str(), LastReason());
    } else {
      UT_TRACE(tr_LOW, "Destination file \"%s\" does not exists.", d.c_str());
      if (source) UT_TRACE(tr_LOW, "Source file \"%s\" exists.  Phew!", s.c_str());
      else
        UT_ERROR(kProgrammer, "Utility",
                 "Rename from \"%s\" to \"%s\" failed and neither of those files exist any more.  WE LOST THE FILE!",
                 s.c_str(), d.c_str());
    }
  } else {
    UT_TRACE(tr_LOW, "We didn't even try to rename \"%s\".", s.c_str());
  }
  if (backedUp) {
    UT_TRACE(tr_LOW, "Restoring destination file \"%s\" from backup file \"%s\".", d.c_str(), backup.c_str());
    // If the move never took effect, d and the backup are still two names of one file. Renaming
    // one over the other then does nothing and succeeds, which is why the backup may remain and is
    // removed separately.
    if (!Replace(backup, d))
      UT_ERROR(kProgrammer, "Utility",
               "Failed to restore destination file \"%s\" from destination backup file \"%s\".  %s.", d.c_str(),
               backup.c_str(), LastReason());
    // A rename between two names of one file leaves both.
    else if (Exists(backup))
      Remove(backup);
  }
}

// '#' takes a digit, 'a' a letter and 'x' either, while other template characters stand for
// themselves. A template therefore cannot ask for a literal '#', 'a' or 'x'.
bool FitsClass(char t, unsigned char c) {
  switch (t) {
    case '#': return std::isdigit(c) != 0;
    case 'a': return qorchar_is_alpha(c) != 0;
    case 'x': return std::isdigit(c) || qorchar_is_alpha(c);
    default: return static_cast<unsigned char>(t) == c;
  }
}

// Has to name the same characters that FitsClass treats as classes; ut_convert_str_to_format uses
// it to tell slots from literal text.
bool IsPlaceholder(char t) { return t == '#' || t == 'a' || t == 'x'; }

int LockRegion(int fd, short type) {
  // F_GETFD changes nothing and fails for a descriptor that is not open. The lseek below also
  // turns away pipes and sockets, which have no position.
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return ut_ERR_BAD_HANDLE;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return ut_ERR_BAD_HANDLE;
  // The braces set all fields to zero. Locks of the F_OFD kind require l_pid to be 0, or fcntl
  // fails with EINVAL.
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  // The region is the first 2147483647 bytes, whatever the file's length. Locking and unlocking
  // use the same region, so an unlock releases all that was locked.
  region.l_len = 0x7fffffff;
  int result = 0;
  // The lock belongs to the open file description and not to the process, so two separate opens in
  // one process exclude each other. The call does not wait: a lock held elsewhere gives EAGAIN or
  // EACCES at once.
  if (fcntl(fd, F_OFD_SETLK, &region) != 0) {
    if (errno == EAGAIN || errno == EACCES) result = ut_ERR_LOCKED;
    else if (errno == EBADF) result = ut_ERR_BAD_HANDLE;
    else result = -1;
  }
  if (lseek(fd, position, SEEK_SET) < 0) return ut_ERR_BAD_HANDLE;
  return result;
}

}  // namespace

namespace basalt {

namespace {
FileStepHook g_fileStepHook = nullptr;
}  // namespace

void SetFileStepHook(FileStepHook hook) { g_fileStepHook = hook; }

// Runs the hook in the calling thread, between two steps of an operation. ut_file_rename announces
// "rename-backup" before the move and "rename-moved" after it.
void FileStep(const char* step) {
  if (g_fileStepHook) g_fileStepHook(step);
}

std::string StandardAbsolutePath(const std::string& path) {
  BFAutoreleasePool pool;
  std::string absolute = path;
  // A leading backslash counts as absolute too. If the working folder cannot be read, the path is
  // standardised as given and may stay relative.
  if (absolute.empty() || (absolute[0] != '/' && absolute[0] != '\\')) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
  }
  return BFString::WithText(absolute)->stringByStandardizingPath()->text();
}

bool ResolvesToRoot(const char* path) {
  // The raw text is tested first, which catches drive roots and also null and empty paths, so null
  // never reaches the std::string below. The second test catches a path that becomes the root once
  // it is absolute and standardised.
  if (ut_is_root_directory(path)) return true;
  return ut_is_root_directory(StandardAbsolutePath(path).c_str());
}

// An empty result means that the path is longer than kMaxPath, and callers have to test for it. A
// joined path is never empty otherwise, as it holds at least a separator. A directory that ends in
// a slash gets no second one.
std::string JoinWithin(const std::string& dir, const std::string& name) {
  std::string joined = (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) ? dir + name : dir + "/" + name;
  return joined.size() > kMaxPath ? std::string() : joined;
}

bool PathIsInside(const std::string& inner, const std::string& outer) {
  // Resolve what exists of each path, then compare the standardised texts.
  auto resolve = [](const std::string& path) {
    // realpath needs an existing path, so trailing parts move from head to tail until the rest
    // resolves. If /data/link points to /srv/store, then /data/link/new/x fails twice, /data/link
    // resolves, and the result is /srv/store/new/x. This lets a destination that does not exist
    // yet be judged by its real place.
    std::string head = StandardAbsolutePath(path), tail;
    for (;;) {
      char real[PATH_MAX];
      if (realpath(head.c_str(), real)) return StandardAbsolutePath(std::string(real) + tail);
      const size_t slash = head.find_last_of('/');
      // Nothing is left to strip, so the standardised text of the whole path has to do.
      if (slash == std::string::npos || head == "/") return StandardAbsolutePath(path);
      tail = head.substr(slash) + tail;
      head = slash == 0 ? "/" : head.substr(0, slash);
    }
  };
  const std::string in = resolve(inner), out = resolve(outer);
  if (in == out) return true;
  // The closing slash makes the comparison stop at whole names: /a/bc is not inside /a/b. The root
  // already ends in one.
  const std::string prefix = out == "/" ? out : out + "/";
  return in.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace basalt

extern "C" {

// ---- Removing and emptying ----

int ut_remove_path(const char* path) {
  UT_TRACE(tr_MID, "ut_remove_path (\"%s\") called", path ? path : "<NULL>");
  if (Empty(path)) {
    UT_ERROR(kProgrammer, "InvalidDirectory", "Cannot cannot remove %s path.", NullText(path));
    return ut_ERR_REFUSED;
  }
  // A refusal and a failed removal have different results: ut_ERR_REFUSED means that nothing was
  // touched, while -1 means that the removal was tried.
  if (basalt::ResolvesToRoot(path)) return RefuseRoot("ut_remove_path", path, "remove the root directory");
  if (!Remove(path)) {
    UT_ERROR(kLog, "", "Failed to remove all files or directory in %s.  %s.", path, LastReason());
    return -1;
  }
  return 0;
}

int ut_remove_temp_path(const char* name) {
  UT_TRACE(tr_MID, "ut_remove_temp_path (\"%s\") called", name ? name : "<NULL>");
  if (Empty(name)) {
    UT_ERROR(kProgrammer, "InvalidDirectory", "Cannot cannot remove %s path.", NullText(name));
    return ut_ERR_REFUSED;
  }
  BFAutoreleasePool pool;
  BFString* temp = ut_qor_path_with_name(QORTempPathName);
  if (!temp || temp->length() == 0) {
    UT_ERROR(kLog, "", "Failed to allocate NSString for filename");
    return ut_ERR_REFUSED;
  }
  // The name is split at both kinds of slash, and one part equal to ".." is enough to refuse it.
  // "a/../b" is refused although it would stay in the temp folder, while "a..b" is an ordinary
  // name.
  bool parentStep = false;
  BFArray* parts = BFString::WithCString(name)->componentsSeparatedByString("/");
  for (BFObject* part : parts->objects()) {
    BFArray* pieces = static_cast<BFString*>(part)->componentsSeparatedByString("\\");
    for (BFObject* piece : pieces->objects()) parentStep = parentStep || static_cast<BFString*>(piece)->text() == "..";
  }
  const std::string path = temp->stringByAppendingPathComponent(name)->text();
  if (path.size() > basalt::kMaxPath) {
    UT_ERROR(kLog, "", "Failed to allocate NSString for filename");
    return ut_ERR_REFUSED;
  }
  // Comparing the standardised forms also refuses a name that leads back to the temp folder
  // itself, so that only something below it can be removed.
  if (ut_is_root_directory(name) || parentStep ||
      basalt::StandardAbsolutePath(path) == basalt::StandardAbsolutePath(temp->text()))
    return RefuseRoot("ut_remove_temp_path", name, "remove the temp directory");
  if (basalt::ResolvesToRoot(path.c_str())) return RefuseRoot("ut_remove_temp_path", name, "remove the root directory");
  if (!Remove(path)) {
    UT_ERROR(kLog, "", "Failed to remove all files or directory in %s.  %s.", path.c_str(), LastReason());
    return -1;
  }
  return 0;
}

int ut_empty_dir(const char* dir) {
  UT_TRACE(tr_MID, "ut_empty_dir (\"%s\") called", dir ? dir : "<NULL>");
  if (Empty(dir)) {
    UT_ERROR(kProgrammer, "InvalidDirectory", "Cannot cannot empty the %s directory.", NullText(dir));
    return ut_ERR_REFUSED;
  }
  if (basalt::ResolvesToRoot(dir)) return RefuseRoot("ut_empty_dir", dir, "empty the root directory");
  BFAutoreleasePool pool;
  BFArray* names = FileManager()->directoryContentsAtPath(dir);
  // A folder that cannot be listed gives ut_ERR_REFUSED, as nothing has been removed yet.
  if (!names) {
    UT_ERROR(kLog, "InvalidDirectory", "Cannot get a list of contents.  Cannot empty \"%s\".", dir);
    return ut_ERR_REFUSED;
  }
  int result = 0;
  // A failed entry does not stop the loop, so as much as possible is removed and -1 tells that
  // something is left. The folder itself stays.
  for (BFObject* name : names->objects()) {
    const std::string path = BFString::WithCString(dir)
                                 ->stringByAppendingPathComponent(static_cast<BFString*>(name)->text().c_str())
                                 ->text();
    if (!Remove(path)) {
      UT_ERROR(kLog, "Remove", "Failed to remove \"%s\".  Cannot empty \"%s\".  %s.", path.c_str(), dir, LastReason());
      result = -1;
    }
  }
  return result;
}

// ---- Sizes ----

int ut_get_path_size(const char* path, uint32_t* size) {
  if (!size) return -1;
  uint64_t total = 0;
  *size = 0;
  if (PathSize(path, &total) != 0) return -1;
  *size = total > 0xffffffffULL ? 0xffffffffU : static_cast<uint32_t>(total);
  return 0;
}

int ut_get_longlong_path_size(const char* path, uint64_t* size) { return PathSize(path, size); }

// ---- Folders ----

int ut_make_temp_dir(char* newTmpDirName, const char* name) {
  if (!newTmpDirName) {
    UT_ERROR(kLog, "", "The newTmpDirName is not specified!");
    return -1;
  }
  // Emptied first, so the caller finds an empty text after any later failure. The buffer needs
  // room for kMaxPath characters and the terminator.
  newTmpDirName[0] = '\0';
  BFAutoreleasePool pool;
  BFString* temp = ut_qor_path_with_name(QORTempPathName);
  if (!temp) {
    UT_ERROR(kLog, "", "Failed to allocate NSString for filename");
    return -1;
  }
  BFString* path = temp;
  if (!Empty(name)) path = path->stringByAppendingPathComponent(name);
  // ut_force_dir also succeeds for a folder that already exists. The unique last part is what
  // gives each call a folder of its own, even when the same name is passed.
  path = path->stringByAppendingPathComponent(BFProcessInfo::GloballyUniqueString().c_str());
  if (path->length() > basalt::kMaxPath) {
    UT_ERROR(kLog, "", "Failed to construct complete path");
    return -1;
  }
  if (ut_force_dir(path->cString()) != 0) {
    UT_ERROR(kLog, "", "Failed to make directory as path for path:%s", path->cString());
    return -1;
  }
  qorstr_cpy(newTmpDirName, path->cString(), static_cast<int>(basalt::kMaxPath));
  return 0;
}

int ut_force_dir_with_perm(const char* path, unsigned short permissions) {
  UT_TRACE(tr_LOW, "ut_force_dir_with_perm (%s, 0x%04x%s)", path ? path : "<NULL>", permissions,
           permissions ? "" : "=default");
  if (Empty(path)) {
    UT_ERROR(kLog, "EmptyPath", "Cannot create directory with name: %s", NullText(path));
    return ut_ERR_REFUSED;
  }
  BFAutoreleasePool pool;
  // Permissions of 0 mean the default: without attributes, ut_ensure_directory_at_path works out
  // the mode from the umask.
  BFDictionary* attributes = permissions ? ut_file_create_permissions(permissions) : nullptr;
  if (!ut_ensure_directory_at_path(BFString::WithCString(path), attributes)) {
    UT_ERROR(kLog, "FailedForce", "Failed to create directory \"%s\".", path);
    return -1;
  }
  return 0;
}

int ut_force_dir(const char* path) { return ut_force_dir_with_perm(path, 0); }

unsigned char ut_does_dir_exist(const char* dirName) {
  if (!dirName) {
    tr_error(__FILE__, __LINE__, kLog, "ut_does_dir_exist", "", "dirName argument is NULL");
    return 0;
  }
  struct stat st;
  if (stat(dirName, &st) != 0) {
    // Saved before tracing, because a call in between may change errno.
    const int code = errno;
    UT_TRACE(tr_LOW, "Could not get attributes for '%s' (result code=%d)", dirName, code);
    // These two codes mean plain absence and are only traced. Others, such as a parent folder
    // without access, are reported as errors, though the answer is 0 in both cases.
    if (code != ENOENT && code != ENOTDIR)
      UT_ERROR(kLog, "", "Error occured while trying to retrieve information on %s.", dirName);
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    UT_ERROR(kLog, "", "%s exists but is not a directory.", dirName);
    return 0;
  }
  return 1;
}

unsigned char ut_is_root_directory(const char* path) {
  // Null and empty count as the root, so that callers about to remove or copy something refuse
  // them.
  if (Empty(path)) {
    for (int i = 0; i < 2; ++i)
      UT_ERROR(kProgrammer, "InvalidPath",
               "%s is sometimes considered to be the root directory.  It should not be used.  Returning YES... %s "
               "is a root directroy.",
               NullText(path), NullText(path));
    return 1;
  }
  const size_t n = std::strlen(path);
  // A test of the text alone, without looking at the disk. "/", "\", "C:" and "C:/" are roots,
  // while "C:x" and anything longer than 3 characters are not.
  if (n > 3) return 0;
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (n == 1) return slash(path[0]);
  if (!std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return 0;
  return n == 2 || slash(path[2]);
}

int ut_file_count_for_dir(const char* dirName, unsigned char countDirs) {
  if (!dirName) {
    UT_ERROR(kLog, "Invalid Parameter", "NULL value given for dir_name param");
    return -1;
  }
  if (std::strlen(dirName) + 4 > basalt::kMaxPath) {  // the listing pattern "\*.*" must fit
    UT_ERROR(kLog, "", "The folder name \"%s\" is too long to list.", dirName);
    return -1;
  }
  DIR* dir = opendir(dirName);
  if (!dir) return -1;
  int count = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Counts direct entries without going deeper. IsDirectory follows links, so a link to a folder
    // is left out together with the real folders.
    if (!countDirs) {
      const std::string child = std::string(dirName) + "/" + e->d_name;
      if (IsDirectory(child)) continue;
    }
    ++count;
  }
  closedir(dir);
  return count;
}

}  // extern "C"

struct ut_native_dir_s {
  // Index of the next name to hand out. The names are a snapshot taken on opening, so later
  // changes in the folder are not seen.
  size_t position = 0;
  std::vector<std::string> names;
  // Holds the name last returned, with room for 255 characters and the terminator, the longest
  // name common Linux file systems allow.
  char name[256] = {};
};

extern "C" {

ut_native_dir_t* ut_native_opendir(const char* dirName) {
  // The listing comes in the order of the file system and includes "." and "..", which callers
  // have to skip themselves.
  DIR* dir = dirName ? opendir(dirName) : nullptr;
  if (!dir) {
    UT_ERROR(kLog, "ut_native_opendir() error", "Error opening directory: %s.", dirName ? dirName : "NULL");
    return nullptr;
  }
  auto* handle = new (std::nothrow) ut_native_dir_s;
  if (!handle) {
    closedir(dir);
    UT_ERROR(kLog, "ut_native_opendir() memory error", "Error opening directory: %s. No mem for dir handle.", dirName);
    return nullptr;
  }
  while (dirent* e = readdir(dir)) handle->names.emplace_back(e->d_name);
  closedir(dir);
  return handle;
}

// The returned pointer leads into the handle: the next read overwrites it and closing frees it.
// Null marks the end of the list and also a null handle.
const char* ut_native_readdir(ut_native_dir_t* handle) {
  if (!handle) {
    UT_ERROR(kLog, "ut_native_readdir() handle error", "Directory handle is NULL.  Cannot read.");
    return nullptr;
  }
  if (handle->position >= handle->names.size()) return nullptr;
  qorstr_cpy(handle->name, handle->names[handle->position++].c_str(), 255);
  return handle->name;
}

int ut_native_closedir(ut_native_dir_t* handle) {
  if (!handle) {
    UT_ERROR(kLog, "ut_native_closedir() handle error", "Directory handle is NULL.  Cannot close.");
    return -1;
  }
  // The system's folder was already closed on opening, so freeing the snapshot is all that is left
  // to do. The handle must not be used afterwards.
  delete handle;
  return 0;
}

// ---- Copying ----

int ut_file_copy(const char* oldPath, const char* newPath) {
  if (Empty(oldPath) || Empty(newPath)) {
    UT_ERROR(kLog, "", "The old or new path is not specified!");
    return -1;
  }
  if (!Exists(oldPath)) {
    UT_ERROR(kLog, "", "Old Path %s does not exists.  Cannot copy.", oldPath);
    return -1;
  }
  // Folders are copied whole as well. A destination inside the source is refused before copying
  // starts, since the copy could otherwise take in its own output.
  if (IsDirectory(oldPath)) {
    if (basalt::ResolvesToRoot(oldPath)) return RefuseRoot("ut_file_copy", oldPath, "copy the root directory"), -1;
    if (basalt::PathIsInside(newPath, oldPath)) {
      UT_ERROR(kLog, "COPY FAILURE", "Failed to copy %s to %s.  %s.", oldPath, newPath,
               "The destination lies inside the source");
      return -1;
    }
  }
  BFAutoreleasePool pool;
  if (!FileManager()->copyPath(oldPath, newPath, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "copy"))) {
    UT_ERROR(kLog, "COPY FAILURE", "Failed to copy %s to %s.  %s.", oldPath, newPath, LastReason());
    return -1;
  }
  return 0;
}

int ut_dir_copy(const char* srcDir, const char* dstDir) {
  // Null has to be caught here, because DirCopy takes std::string arguments, which cannot be built
  // from a null pointer.
  if (Empty(srcDir)) {
    UT_ERROR(kLog, "", "The source directory is not specified.");
    return -1;
  }
  if (Empty(dstDir)) {
    UT_ERROR(kLog, "", "The destination directory is not specified.");
    return -1;
  }
  return DirCopy(srcDir, dstDir);
}

ut_copy_callback_t ut_set_callback(ut_copy_callback_t callback) {
  // The return value is the callback just set, not the one it replaces.
  g_copyCallback = callback;
  return callback;
}

int ut_dir_copy_with_callback(const char* srcDir, const char* dstDir, ut_copy_callback_t callback) {
  if (!callback) UT_WARN(tr_LOW, "cbfunc is NULL.");
  // The callback applies to this copy alone: the earlier one is put back whether the copy succeeds
  // or fails. It is a global, so it takes effect for the whole process in the meantime.
  ut_copy_callback_t previous = g_copyCallback;
  g_copyCallback = callback;
  const int result = ut_dir_copy(srcDir, dstDir);
  g_copyCallback = previous;
  return result;
}

// ---- Path pieces ----

void ut_file_build_full_path(char* buffer, const char* dir, const char* name, int size) {
  if (!buffer) return (void)UT_ERROR(kLog, "", "The buffer is not specified!");
  if (!dir) return (void)UT_ERROR(kLog, "", "The full path is not specified!");
  BFAutoreleasePool pool;
  BFString* base = BFString::WithCString(dir);
  // Without a name, the folder is returned with a separator added: "a" becomes "a/".
  const std::string joined = Empty(name) ? base->text() + "/" : base->stringByAppendingPathComponent(name)->text();
  Fill(buffer, joined, size);
}

void ut_file_add_separator(char* text, int size) {
  if (!text) return (void)UT_ERROR(kLog, "", "fullPathBfr is NULL.  Cannot add separator.");
  const int n = static_cast<int>(std::strlen(text));
  // The size counts characters without the terminator, so the buffer needs size + 1 bytes. With a
  // size of 10, a text of 9 characters still gets its slash, and one of 10 is left unchanged.
  if (n == 0 || n >= size || text[n - 1] == '/' || text[n - 1] == '\\') return;  // an empty text stays empty
  text[n] = '/';
  text[n + 1] = '\0';
}

// Produces functions that share their checks and differ in the expression, which sees the path as
// p. The pool lives until the result is copied into the caller's buffer. A comma in the expression
// must stand inside parentheses, or the preprocessor takes it for another argument.
#define UT_PATH_PIECE(function, expression)                                        \
  void function(char* buffer, const char* path, int size) {                        \
    if (!buffer) return (void)UT_ERROR(kLog, "", "The buffer is not specified!");  \
    if (!path) return (void)UT_ERROR(kLog, "", "The full path is not specified!"); \
    BFAutoreleasePool pool;                                                        \
    BFString* p = BFString::WithCString(path);                                     \
    Fill(buffer, (expression)->text(), size);                                      \
  }

UT_PATH_PIECE(ut_file_extract_name, p->lastPathComponent())
UT_PATH_PIECE(ut_file_extract_name_sans_ext, [&] {
  BFString* last = p->lastPathComponent();
  const std::string ext = last->pathExtension()->text();
  // The extra 1 removes the dot: "scan.tar.gz" has 11 characters and the extension "gz", so the
  // first 8 remain, "scan.tar".
  return ext.empty() ? last : BFString::WithText(last->text().substr(0, last->length() - ext.size() - 1));
}())
UT_PATH_PIECE(ut_file_extract_ext, p->pathExtension())
UT_PATH_PIECE(ut_file_extract_parent_dir, p->stringByDeletingLastPathComponent())

const char* ut_last_path_component(const char* path) {
  // The text belongs to an autoreleased string and is valid until the caller's pool is drained. A
  // pool inside this function would free it before the caller could read it. The two functions
  // below follow the same rule.
  return path ? BFString::WithCString(path)->lastPathComponent()->cString() : nullptr;
}

const char* ut_delete_last_path_component(const char* path) {
  return path ? BFString::WithCString(path)->stringByDeletingLastPathComponent()->cString() : nullptr;
}

const char* ut_append_path_component(const char* path, const char* component) {
  return path ? BFString::WithCString(path)->stringByAppendingPathComponent(component)->cString() : nullptr;
}

int ut_file_extract_image_number(const char* path) {
  if (Empty(path)) {
    UT_ERROR(kLog, "", "The file name is not specified!");
    return -1;
  }
  BFAutoreleasePool pool;
  std::string last = BFString::WithCString(path)->lastPathComponent()->text();
  // Lower case makes the match independent of how the name is written: "VIEW0012.DCM" gives 12.
  for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int number = -1;
  if (std::sscanf(last.c_str(), "view%d.dcm", &number) != 1) return -1;
  return number;
}

// ---- Rename, permissions, existence, locks, times ----

void ut_set_file_rename_retry(int retries, int pauseMilliseconds) {
  // Negative values are accepted: ut_file_rename then makes a single attempt, and Pause returns at
  // once.
  g_renameRetries = retries;
  g_renamePauseMs = pauseMilliseconds;
}

// Works in the order backup, move, removal of the backup, and calls UndoRename at each failure
// once the names are accepted. Equal names succeed without the source being looked up.
int ut_file_rename(const char* source, const char* destination) {
  UT_TRACE(tr_LOW, "ut_file_rename (s=\"%s\", d=\"%s\") called", source ? source : "<NULL>",
           destination ? destination : "<NULL>");
  if (Empty(source)) {
    UT_ERROR(kProgrammer, "Utility", "Cannot atomically rename.  Source filename is %s.", NullText(source));
    return -1;
  }
  if (Empty(destination)) {
    UT_ERROR(kProgrammer, "Utility", "Cannot atomically rename.  Destination filename is %s.", NullText(destination));
    return -1;
  }
  const std::string s = source, d = destination;
  if (s == d) {
    UT_WARN(tr_LOW, "Source file and destination file have the same name \"%s\".  Not bothering to rename.", source);
    return 0;
  }
  const int attempts = std::max(g_renameRetries, 0) + 1;
  // A source that is not there yet gets time to appear, about one second with the default
  // settings.
  for (int i = 0; !Exists(s) && i < g_renameRetries; ++i) Pause(g_renamePauseMs);
  if (!Exists(s)) {
    UT_ERROR(kProgrammer, "Utility", "Cannot rename.  Source file \"%s\" does not exist.", source);
    UndoRename(s, d, "", false, false);
    return -1;
  }
  if (!FileManager()->isDeletableFileAtPath(s) || !FileManager()->isWritableFileAtPath(s)) {
    const bool deletable = FileManager()->isDeletableFileAtPath(s);
    UT_ERROR(kProgrammer, "Utility", "Cannot rename.  We do not have permission to %s \"%s\".",
             deletable ? "write" : "delete", source);
    UndoRename(s, d, "", false, false);
    return -1;
  }
  BFAutoreleasePool pool;
  // The backup lies in the destination's own folder and so on the same file system, which a hard
  // link requires.
  const std::string backup = d + "." + ut_BACKUP_EXTENSION;
  // A backup left by an interrupted rename would stand in the way of the new link, so whatever
  // holds that name is removed first.
  if (Exists(backup)) {
    UT_WARN(tr_LOW, "The backup of the destination file \"%s\" already exists.  Trying to delete.", destination);
    if (!Attempt(attempts, [&] { return Remove(backup); })) {
      UT_ERROR(kProgrammer, "Utility", "Failed to delete backup of destination file \"%s\".  %s.", destination,
               LastReason());
      UndoRename(s, d, backup, false, false);
      return -1;
    }
  }
  // The destination keeps its name throughout: the backup is a second name
  // of it, and the source takes its place in one step.
  bool backedUp = false;
  // Without an existing destination there is nothing to restore, and backedUp stays false, which
  // makes UndoRename take its other branches.
  if (Exists(d)) {
    UT_TRACE(tr_LOW, "Backing up \"%s\" to \"%s\" during atomic rename.", destination, backup.c_str());
    if (!Attempt(attempts, [&] { return Link(d, backup); })) {
      UT_ERROR(kProgrammer, "Utility", "Failed to rename \"%s\" to \"%s\".  %s.", destination, backup.c_str(),
               LastReason());
      UndoRename(s, d, backup, false, false);
      return -1;
    }
    backedUp = true;
  }
  basalt::FileStep("rename-backup");
  if (!Attempt(attempts, [&] { return Replace(s, d); })) {
    UT_ERROR(kProgrammer, "Utility", "Failed to move \"%s\" to \"%s\".  %s.", source, destination, LastReason());
    UndoRename(s, d, backup, true, backedUp);
    return -1;
  }
  basalt::FileStep("rename-moved");
  if (backedUp) {
    UT_TRACE(tr_LOW, "Removing backup \"%s\" of clobbered file \"%s\"", backup.c_str(), destination);
    // A backup that cannot be removed undoes the whole rename, although the move had worked. A
    // result of -1 therefore means that the old state was to be restored.
    if (!Remove(backup)) {
      UT_ERROR(kProgrammer, "Utility", "Failed to remove destination file backup \"%s\".  %s.", backup.c_str(),
               LastReason());
      UndoRename(s, d, backup, true, backedUp);
      return -1;
    }
  }
  UT_TRACE(tr_LOW, "Successfully renamed \"%s\" to \"%s\".", source, destination);
  return 0;
}

int ut_file_set_permissions(const char* path, unsigned short permissions) {
  UT_TRACE(tr_LOW, "ut_file_set_permissions (\"%s\", 0x%04X) called", path ? path : "<NULL>", permissions);
  if (Empty(path)) {
    UT_ERROR(kProgrammer, "Utility", "uf_file_set_permissions called with %s filename.", NullText(path));
    return -1;
  }
  BFAutoreleasePool pool;
  // Here 0 is taken literally as a mode without permissions, unlike in ut_force_dir_with_perm,
  // where it stands for the default.
  BFDictionary* attributes = ut_file_create_permissions(permissions);
  if (!attributes) return -1;
  if (!FileManager()->changeFileAttributes(attributes, path)) {
    UT_ERROR(kProgrammer, "Utility", "Failed to change file attributes of \"%s\".", path);
    return -1;
  }
  return 0;
}

unsigned char ut_does_file_exist(const char* fname) {
  if (!fname) {
    tr_error(__FILE__, __LINE__, kLog, "ut_does_file_exist", "", "fname argument is NULL");
    return 0;
  }
  // A folder at this path counts as existing too.
  return FileManager()->fileExistsAtPath(fname) ? 1 : 0;
}

// A write lock needs a descriptor open for writing; otherwise fcntl gives EBADF and the result is
// ut_ERR_BAD_HANDLE.
int ut_file_try_lock(int fd) { return LockRegion(fd, F_WRLCK); }

int ut_file_unlock(int fd) { return LockRegion(fd, F_UNLCK); }

int ut_file_last_modified_time(const char* fname, uint32_t* seconds) {
  // Set before the checks, so a failure leaves 0. The pointer may be null when a caller only wants
  // to know whether the file can be examined.
  if (seconds) *seconds = 0;
  if (!fname) {
    UT_ERROR(kLog, "ut_file_last_modified_time", "fname passed in is nil");
    return -1;
  }
  struct stat st;
  if (stat(fname, &st) != 0) {
    UT_ERROR(kLog, "NSFileManager -fileAttributesAtPath: error",
             "Failed to get File Attributes from NSFileManager for  path \"%s\".", fname);
    return -1;
  }
  if (seconds) *seconds = static_cast<uint32_t>(st.st_mtim.tv_sec);
  return 0;
}

// ---- Format templates ----

unsigned char ut_verify_input_str_with_format(const char* text, const char* format) {
  if (Empty(text) || Empty(format)) {
    UT_ERROR(kProgrammer, "Size", "No input or template string to check");
    return 0;
  }
  // With equal lengths, one index serves both texts in the loop below. "12-ab" fits "##-aa", while
  // "123-ab" is already turned away here.
  if (std::strlen(text) != std::strlen(format)) {
    UT_ERROR(kProgrammer, "Size", "input len NEQ format len");
    return 0;
  }
  for (size_t i = 0; format[i]; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (FitsClass(format[i], c)) continue;
    if (format[i] == '#') UT_WARN(tr_HIGH, "Input char '%c' is not a digit", c);
    else if (format[i] == 'a') UT_WARN(tr_HIGH, "Input char '%c' is not alphabet", c);
    else if (format[i] == 'x') UT_WARN(tr_HIGH, "Input char '%c' is not alpha numeric", c);
    return 0;
  }
  return 1;
}

unsigned char ut_verify_str_with_format_match_wildcards(const char* text, const char* format) {
  if (!text || !format) return 0;
  // A template without wildcards goes to the strict check, which also reports what did not fit.
  // The loop below stays silent.
  if (!std::strpbrk(format, "*?")) return ut_verify_input_str_with_format(text, format);
  size_t i = 0;
  for (; format[i]; ++i) {
    // A star accepts whatever is left, even nothing, and ends the check: "##*" takes both "12" and
    // "12xyz".
    if (format[i] == '*') return 1;
    if (!text[i]) return 0;  // the text ended before the template
    if (format[i] == '?') continue;
    if (!FitsClass(format[i], static_cast<unsigned char>(text[i]))) return 0;
  }
  // When the template is used up, leftover text means no match.
  return text[i] ? 0 : 1;
}

int ut_convert_str_to_format(const char* text, const char* format, char* out, int size) {
  if (!out) return -1;
  out[0] = '\0';
  if (Empty(text) || Empty(format)) {
    UT_WARN(tr_LOW, "WARNING:input_str or format is empty");
    return 0;
  }
  // Text of the template's length is taken as already formatted and copied without being checked.
  if (std::strlen(text) == std::strlen(format)) {
    qorstr_cpy(out, text, size);
    return 0;
  }
  std::string result;
  size_t t = 0, f = 0;
  const size_t limit = size > 0 ? static_cast<size_t>(size) : 0;
  // Literal template characters missing from the text are inserted. "19990131" with "####-##-##"
  // takes 1999, adds a dash because '0' is not one, and ends as "1999-01-31". Text characters are
  // not checked against the class of their slot.
  while (text[t] && format[f] && result.size() < limit) {
    if (IsPlaceholder(format[f]) || format[f] == text[t]) result += text[t++];
    else result += format[f];
    ++f;
  }
  // Once the text is used up, the remaining literals are added and empty slots are skipped: "12"
  // in "(##)" becomes "(12)", and "12" in "####-##" becomes "12-".
  if (!text[t]) {
    for (; format[f] && result.size() < limit; ++f)
      if (!IsPlaceholder(format[f])) result += format[f];
  }
  // Either the text has more characters than the template can take, or the size limit was reached
  // before the template ended.
  if (text[t] || format[f]) return -1;  // the out stays empty
  qorstr_cpy(out, result.c_str(), size);
  return 0;
}

// ---- Host and thread ----

const char* ut_gethostname(void) {
  // Looked up on the first call and then kept, so the pointer stays valid while the program runs,
  // and a later change of the host name is not seen.
  static const std::string host = BFProcessInfo::HostName();
  return host.c_str();
}

void ut_sleep(int seconds) {
  if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

void ut_msleep(int milliseconds) { Pause(milliseconds); }

int ut_set_thread_priority(int priority) {
  static const char* const kNames[] = {"HIGH", "NORMAL", "LOW"};
  // Indexed by priority, like the names above. Linux normally lets an unprivileged thread raise
  // its nice value but not lower it, so HIGH can fail, as can going back from LOW to NORMAL.
  static const int kNice[] = {-1, 0, 1};
  if (priority < 0 || priority > 2) {
    UT_WARN(tr_HIGH, "Invalid thread priority value passed in:%d. Thread priority will not be set", priority);
    return -1;
  }
  // On Linux a thread's nice value is its own: the calling thread's id names it.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice[priority]) != 0) {
    UT_ERROR(kLog, "setThreadPriority", "Failed to set thread priority");
    return -1;
  }
  UT_TRACE(tr_HIGH, "Set process priority level to %s", kNames[priority]);
  return 0;
}

int ut_thread_priority_from_string(const char* text) {
  if (text && qorstr_icmp(text, "high") == 0) return 0;
  if (text && qorstr_icmp(text, "normal") == 0) return 1;
  if (text && qorstr_icmp(text, "low") == 0) return 2;
  UT_ERROR(kLog, "ut_thread_priority_from_string",
           "Invalid priority string value:'%s'\nIt should be one of these: High or Low or Normal\nThe default "
           "returned is set to NORMAL\n",
           text ? text : "NULL");
  // Null and unknown texts give the same number as "normal", so the caller cannot tell them apart
  // by the result.
  return 1;
}

void ut_free_string_array(int count, char** array) {
  if (!array) {
    UT_ERROR(kProgrammer, "Invalid Parameter", "Invalid NULL parameter to ut_free_string_array()!");
    return;
  }
  // The strings and the array itself must come from malloc or its relatives. Null entries do no
  // harm, because free ignores them.
  for (int i = 0; i < count; ++i) std::free(array[i]);
  std::free(array);
}

}  // extern "C"

BFDictionary* ut_file_create_permissions(unsigned short permissions) {
  // The dictionary is not released here, so callers open their pool before calling.
  BFDictionary* attributes = BFDictionary::Dictionary();
  attributes->setObjectForKey(BFNumber::WithInt(permissions), BFFilePosixPermissions);
  return attributes;
}

unsigned char ut_ensure_directory_at_path(BFString* path, BFDictionary* attributes) {
  if (!path || path->length() == 0) return 0;
  BFAutoreleasePool pool;
  BFString* standard = path->stringByStandardizingPath();
  bool isDir = false;
  // What already exists decides the answer: a folder is accepted with its permissions unchanged,
  // and a file in its place is a failure.
  if (FileManager()->fileExistsAtPath(standard->text(), &isDir)) return isDir ? 1 : 0;
  BFString* parent = standard->stringByDeletingLastPathComponent();
  // Parents are made first and with the same attributes. For /a/b/c with only /a present, the call
  // for /a/b finds /a, creates b, and then c follows. The recursion ends at an existing path, or
  // where a path is its own parent or has none.
  if (parent->length() > 0 && parent->text() != standard->text() && !ut_ensure_directory_at_path(parent, attributes))
    return 0;
  // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
  // to the whole process. A mask of 022 gives the mode 0755.
  mode_t mode = 0777 & ~[] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }();
  // A permission number in the attributes replaces the mode worked out above; an entry of another
  // type is ignored by the cast.
  if (auto* p = attributes ? dynamic_cast<BFNumber*>(attributes->objectForKey(BFFilePosixPermissions)) : nullptr)
    mode = static_cast<mode_t>(p->intValue());
  if (FileManager()->createDirectoryAtPath(standard->text(), mode)) return 1;
  return FileManager()->fileExistsAtPath(standard->text(), &isDir) && isDir ? 1 : 0;  // made by someone else meanwhile
}
