// File and folder operations with a failure handler.
#include "BFFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "BFArray.h"
#include "BFCalendarDate.h"
#include "BFData.h"
#include "BFDictionary.h"
#include "BFNumber.h"
#include "BFString.h"

namespace {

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

int copyFile(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  char buffer[65536];
  int error = 0;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno;
        break;
      }
      done += w;
    }
    if (error) break;
  }
  close(in);
  if (close(out) != 0 && !error) error = errno;
  if (error) unlink(to.c_str());
  return error;
}

}  // namespace

BFFileManager* BFFileManager::DefaultManager() {
  static BFFileManager* manager = new BFFileManager;  // lives for the process
  return manager;
}

bool BFFileManager::report(BFFileManagerHandler* handler, const std::string& path, const std::string& toPath,
                           int error) {
  if (!handler) return false;
  BFAutoreleasePool pool;
  BFDictionary* info = BFDictionary::Dictionary();
  info->setObjectForKey(BFString::WithText(path), "Path");
  info->setObjectForKey(BFString::WithCString(std::strerror(error)), "Error");
  if (!toPath.empty()) info->setObjectForKey(BFString::WithText(toPath), "ToPath");
  return handler->shouldProceedAfterError(this, info);
}

bool BFFileManager::movePath(const std::string& from, const std::string& to, BFFileManagerHandler* handler) {
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    report(handler, from, to, EEXIST);
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  int error = errno;
  if (error != EXDEV) {
    report(handler, from, to, error);
    return false;
  }
  // Another file system: copy, then remove the original.
  return copyPath(from, to, handler) && removeFileAtPath(from, handler);
}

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
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0 || symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0)
      return report(handler, from, to, errno), false;
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    if (mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return report(handler, from, to, errno), false;
    int error = 0;
    bool all = true;
    for (const std::string& name : names(from, &error)) {
      if (!copyTree(child(from, name), child(to, name), handler)) {
        all = false;
        if (!handler) return false;
      }
    }
    if (error) {
      report(handler, from, to, error);
      all = false;
    }
    chmod(to.c_str(), st.st_mode & 07777);
    return all;
  }
  if (int error = copyFile(from, to, st.st_mode)) return report(handler, from, to, error), false;
  return true;
}

bool BFFileManager::removeFileAtPath(const std::string& path, BFFileManagerHandler* handler) {
  struct stat st;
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
  ok = close(fd) == 0 && ok;
  return ok && chmod(path.c_str(), permissions & 07777) == 0;
}

bool BFFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

bool BFFileManager::isWritableFileAtPath(const std::string& path) const { return access(path.c_str(), W_OK) == 0; }

bool BFFileManager::isDeletableFileAtPath(const std::string& path) const {
  BFAutoreleasePool pool;
  std::string folder = BFString::WithText(path)->stringByDeletingLastPathComponent()->text();
  if (folder.empty()) folder = ".";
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
  a->setObjectForKey(BFNumber::WithInt(static_cast<long>(st.st_mode & 07777)), BFFilePosixPermissions);
  return a;
}

bool BFFileManager::changeFileAttributes(const BFDictionary* attributes, const std::string& path) {
  auto* permissions = attributes ? dynamic_cast<BFNumber*>(attributes->objectForKey(BFFilePosixPermissions)) : nullptr;
  if (!permissions) return false;
  return chmod(path.c_str(), static_cast<mode_t>(permissions->intValue()) & 07777) == 0;
}

BFArray* BFFileManager::directoryContentsAtPath(const std::string& path) const {
  int error = 0;
  std::vector<std::string> list = names(path, &error);
  if (error) return nullptr;
  BFArray* out = BFArray::Array();
  for (const std::string& name : list) out->addObject(BFString::WithText(name));
  return out;
}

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
    if (lstat(child(path, relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      int ignored = 0;
      std::vector<std::string> below = names(child(path, relative), &ignored);
      for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(relative + "/" + *it);
    }
  }
  return out;
}
