/*
 * Turns module names and paths into shared library files and hands those to the dynamic loader. A
 * bare name goes through ModuleFileForName, which looks in the program folder only, while a path
 * goes through ModuleFileForPath, which looks in the folder that the path names. The loading
 * functions pass the file found to dlopen, whose handle serves as the HMODULE for symbol lookup,
 * file name queries and release. Failures are reported by an empty or null result, or a zero
 * count, with the last error set.
 */
#include "kernel/Module.h"

#include "kernel/Handle.h"
#include "kernel/Path.h"

#include <sys/stat.h>

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace qor::kernel {

const std::string& ProgramPath() {
  static const std::string path = [] {
    // readlink writes no terminator, so the string is cut to the length returned; a failed call
    // leaves the path empty.
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    buffer.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return buffer;
  }();
  return path;
}

std::string ProgramFolder() {
  const std::string& path = ProgramPath();
  size_t slash = path.rfind('/');
  // "/opt/app/tool" gives "/opt/app", "/tool" gives "/", and a path without a slash gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool EndsWithNoCase(const std::string& text, const char* ending) {
  size_t n = std::strlen(ending);
  return text.size() >= n && EqualNoCase(text.substr(text.size() - n), ending);
}

}  // namespace

std::string ModuleFileForName(const char* name) {
  // Refusing separators and drive colons keeps the name from leading out of the program folder.
  if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::string base = name;
  // "Verdicta.DLL" becomes "Verdicta"; a bare ".dll" becomes empty and is refused below.
  if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
  if (base.empty() || base == "." || base == "..") {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  const std::string wanted = base + ".so";
  const std::string folder = ProgramFolder();
  std::string exact = folder + "/" + wanted;
  // The exact spelling wins over entries that differ only in case, and spares reading the folder.
  if (access(exact.c_str(), F_OK) == 0) return exact;

  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (dir) {
    while (dirent* entry = readdir(dir.get())) {
      if (EqualNoCase(entry->d_name, wanted)) return folder + "/" + entry->d_name;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return {};
}

std::string ModuleFileForPath(const char* path) {
  std::string resolved = path ? ResolvePath(path) : std::string();
  const size_t slash = resolved.find_last_of('/');
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  // Only one ending is dropped: "X.dll" and "X.so" both give "X", but "X.so.dll" gives "X.so" and
  // so looks for "X.so.so".
  if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
  else if (EndsWithNoCase(base, ".so")) base.resize(base.size() - 3);
  if (base.empty() || base == "." || base == "..") {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  const std::string folder = slash == std::string::npos ? std::string(".") : resolved.substr(0, slash == 0 ? 1 : slash);
  const std::string wanted = base + ".so";
  // stat follows symbolic links, so a link to a regular file counts, while a folder named like a
  // library does not.
  auto regular = [](const std::string& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  };
  // The root folder is its own separator, so it is left out here to get "/X.so" and not "//X.so".
  const std::string exact = (folder == "/" ? "" : folder) + "/" + wanted;
  if (regular(exact)) return exact;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (dir) {
    while (dirent* entry = readdir(dir.get())) {
      const std::string file = (folder == "/" ? "" : folder) + "/" + entry->d_name;
      if (EqualNoCase(entry->d_name, wanted) && regular(file)) return file;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return {};
}

}  // namespace qor::kernel

using namespace qor::kernel;

HMODULE qor::kernel::LoadModuleFromPath(const char* path) {
  const std::string file = ModuleFileForPath(path);
  if (file.empty()) return nullptr;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

HMODULE LoadLibrary(LPCSTR lpLibFileName) {
  std::string path = ModuleFileForName(lpLibFileName);
  if (path.empty()) return nullptr;
  // The path holds a slash, so dlopen takes it as it stands and makes no search of its own.
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  // dlclose drops one reference, so each successful load needs its own release before the library
  // can go.
  if (!hLibModule || dlclose(hLibModule) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!hModule || !lpProcName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(hModule, lpProcName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandle(LPCSTR lpModuleName) {
  if (!lpModuleName) {
    // Opened once and kept, so repeated calls give the same handle, which GetModuleFileName
    // compares against.
    static void* program = dlopen(nullptr, RTLD_NOW);
    return static_cast<HMODULE>(program);
  }
  std::string path = ModuleFileForName(lpModuleName);
  if (path.empty()) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(handle);  // NOLOAD still counts a reference; the module stays loaded by its owner
  return static_cast<HMODULE>(handle);
}

DWORD GetModuleFileName(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!hModule || hModule == GetModuleHandle(nullptr)) {
    path = ProgramPath();
  } else {
    link_map* map = nullptr;
    if (dlinfo(hModule, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = map->l_name;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminator needs a place too: a path of 10 characters does not fit in 10 bytes, so 9 are
  // copied and 10 is returned, while with 11 bytes it fits whole.
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
