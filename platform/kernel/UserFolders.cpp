/*
 * Chooses the user's settings and runtime folders from environment variables and makes or checks
 * them. Both choices end in MakePrivateFolder, which creates the path and then examines what is
 * really there, so a folder just made and one found pass the same tests. Refusals go through
 * Refuse, which fills in the reason if wanted and yields the empty string.
 */
#include "kernel/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qor::kernel {
namespace {

std::string Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return {};
}

const char* NonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Makes each missing folder on the way, 0700; the last one's mkdir result.
int MakeFolderPath(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a", then "/a/b", and the last
  // mkdir makes the full path. A parent that already exists is no error.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  }
  return ::mkdir(path.c_str(), 0700);
}

}  // namespace

std::string MakePrivateFolder(const std::string& path, std::string* why) {
  if (path.empty()) return Refuse(why, "no folder named");
  if (MakeFolderPath(path) != 0 && errno != EEXIST)
    return Refuse(why, path + " cannot be made: " + std::strerror(errno));
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and the link test below could never
  // be true.
  if (::lstat(path.c_str(), &st) != 0) return Refuse(why, path + ": " + std::strerror(errno));
  char detail[64];
  if (S_ISLNK(st.st_mode)) return Refuse(why, path + " is a link");
  if (!S_ISDIR(st.st_mode)) return Refuse(why, path + " is not a folder");
  if (st.st_uid != ::getuid()) {
    std::snprintf(detail, sizeof(detail), " belongs to uid %u", static_cast<unsigned>(st.st_uid));
    return Refuse(why, path + detail);
  }
  // Any group or other bit refuses the folder: 0750 & 077 is 050, and the reason then shows mode
  // 0750.
  if (st.st_mode & 077) {
    std::snprintf(detail, sizeof(detail), " has mode %04o, not 0700", static_cast<unsigned>(st.st_mode & 07777));
    return Refuse(why, path + detail);
  }
  return path;
}

std::string UserConfigFolder(std::string* why) {
  // The first variable that is set decides. If its folder is refused, the refusal is returned and
  // the later variables are not tried.
  if (const char* folder = NonEmpty("QOR_SETTINGS_DIR")) return MakePrivateFolder(folder, why);
  if (const char* config = NonEmpty("XDG_CONFIG_HOME")) return MakePrivateFolder(std::string(config) + "/qor", why);
  if (const char* home = NonEmpty("HOME")) return MakePrivateFolder(std::string(home) + "/.config/qor", why);
  return Refuse(why, "neither QOR_SETTINGS_DIR, XDG_CONFIG_HOME nor HOME is set");
}

std::string UserRuntimeFolder(std::string* why) {
  if (const char* runtime = NonEmpty("XDG_RUNTIME_DIR")) return MakePrivateFolder(std::string(runtime) + "/qor", why);
  // /tmp is shared by all users, so this name may already exist under another owner; the ownership
  // check then refuses it.
  return MakePrivateFolder("/tmp/qor-" + std::to_string(static_cast<unsigned>(::getuid())), why);
}

}  // namespace qor::kernel
