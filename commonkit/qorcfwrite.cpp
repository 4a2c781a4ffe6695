// The configuration store's writers: setting and removing a parameter in one
// domain's file. A file is rewritten whole and put in place in one step, so a
// failure at any point leaves the old file as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QorCfInternal.h"
#include "QorFileInternal.h"
#include "foundation/BFFileManager.h"
#include "foundation/BFString.h"
#include "kernel/AtomicFile.h"
#include "qorcf.h"
#include "qorfile.h"
#include "qorstr.h"

namespace basalt::cf {
namespace {

constexpr int kLog = tr_INFORM_LOG;
constexpr int kProgrammer = tr_INFORM_PROGRAMMER;

// A rewrite step's own report: title "cf", no module.
#define CF_STEP_ERROR(...) tr_error(__FILE__, __LINE__, kLog, "cf", nullptr, __VA_ARGS__)

bool NeedsQuotes(const char* text) { return !*text || std::strpbrk(text, " \t") != nullptr; }

// The name of the entry a line begins, or empty for a blank or comment line.
std::string EntryName(const std::string& line) {
  std::string text;
  Continues(line, &text);
  std::vector<std::string> tokens = Tokens(text);
  if (tokens.empty() || tokens[0][0] == '#') return {};
  return tokens[0];
}

bool Blank(const std::string& line) { return !qorstr_has_non_white_space(line.c_str()); }

enum { kEntry = 0, kEnd = 1 };

// Reads one entry, its continuation lines joined (the continued lines begin with a tab).
int ReadEntry(FILE* f, const std::string& path, std::string& entry) {
  std::string line;
  if (!ReadLine(f, line)) return kEnd;
  if (EntryName(line).empty()) {
    entry.clear();
    return kEntry;
  }
  bool more = Continues(line, &entry);
  while (more) {
    if (!ReadLine(f, line)) {
      CF_ERROR(kLog, "UNEX_EOF", "Unexpected end of file in file %s\n\t\tentry: %s", path.c_str(), entry.c_str());
      return cf_ERR_UNEXPECTED_EOF;
    }
    if (Blank(line)) continue;
    std::string text;
    more = Continues(line, &text);
    entry += text;
    if (entry.size() > static_cast<size_t>(kMaxLine)) entry.resize(kMaxLine);
  }
  return kEntry;
}

// The slot's stream still reads the file now at the path (not one replaced since).
bool SameFile(FILE* stream, const std::string& path) {
  struct stat open, now;
  return fstat(fileno(stream), &open) == 0 && stat(path.c_str(), &now) == 0 && open.st_dev == now.st_dev &&
         open.st_ino == now.st_ino && open.st_size == now.st_size && open.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         open.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

// Searches the file for the parameter, beginning where the last search of the
// same file found its entry and wrapping round once.
int find_entry(const std::string& path, int domain, const char* parameter, int* privilege,
               std::vector<std::string>* values) {
  Slot& slot = Module().slots[domain];
  long begin = 0;
  if (slot.stream && slot.file == path && SameFile(slot.stream, path)) {
    begin = slot.start ? slot.start : std::ftell(slot.stream);
    if (begin < 0) begin = 0;
  } else {
    CloseSlot(domain);
    slot.stream = std::fopen(path.c_str(), "r");
    if (!slot.stream) {
      CF_TRACE(tr_LOW, "Unable to access configuration file %s", path.c_str());
      return cf_ERR_FILE_NACCESS;
    }
    slot.file = path;
  }
  FILE* f = slot.stream;
  std::fseek(f, begin, SEEK_SET);
  bool wrapped = false;
  for (;;) {
    const long start = std::ftell(f);
    if (wrapped && start >= begin) return cf_ERR_NOT_FOUND;
    std::string entry;
    const int read = ReadEntry(f, path, entry);
    if (read == cf_ERR_UNEXPECTED_EOF) return read;
    if (read == kEnd) {
      if (begin == 0 || wrapped) {
        CF_TRACE(tr_LOW, "The entire file has been searched ...");
        return cf_ERR_NOT_FOUND;
      }
      std::rewind(f);
      wrapped = true;
      continue;
    }
    std::vector<std::string> tokens = Tokens(entry);
    if (tokens.empty() || qorstr_icmp(tokens[0].c_str(), parameter) != 0) continue;
    slot.start = start;
    slot.end = std::ftell(f) - 2;
    const int level = PrivilegeFromWord(tokens.size() > 1 ? tokens[1].c_str() : nullptr);
    if (level < 0) {
      CF_ERROR(kLog, "BAD_PRIV", "Invalid privilege value (%s) in entry for '%s'",
               tokens.size() > 1 ? tokens[1].c_str() : "non-existent", tokens[0].c_str());
      return cf_ERR_BAD_PRIV;
    }
    *privilege = level;
    values->assign(tokens.begin() + 2, tokens.end());
    return 0;
  }
}

// The file's lines as the search and the table reader see them: pieces of at
// most kMaxLine characters, each with its line feed when it has one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    end = std::min(end, at + static_cast<size_t>(kMaxLine));
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Rewrites the file without the entries of the name, putting `replacement`
// in the first one's place: the later ones go too, since the table takes the
// last entry of a name and would otherwise keep the old value. A rewrite that
// found no entry of the name fails and leaves the file.
int RewriteEntries(const std::string& path, int domain, const char* parameter, const std::string& replacement) {
  CloseSlot(domain);
  std::string text;
  if (!ReadWhole(path, text)) {
    CF_STEP_ERROR("Unable to read configuration file %s", path.c_str());
    return cf_ERR_FILE_NWRITE;
  }
  const std::vector<std::string> lines = Lines(text);
  std::string out;
  bool done = false;
  for (size_t i = 0; i < lines.size();) {
    const std::string name = EntryName(lines[i]);
    const bool drop = !name.empty() && qorstr_icmp(name.c_str(), parameter) == 0;
    // The entry's lines: the first and, while it continues, the next non-blank line each.
    size_t end = i + 1;
    for (bool more = !name.empty() && Continues(lines[i]); more && end < lines.size(); ++end) {
      if (!Blank(lines[end])) more = Continues(lines[end]);
    }
    if (drop) {
      if (!done) out += replacement;
      done = true;
    } else {
      for (size_t k = i; k < end; ++k) out += lines[k];
    }
    i = end;
  }
  if (!done) {
    CF_STEP_ERROR("No entry '%s' to rewrite in configuration file %s", parameter, path.c_str());
    return cf_ERR_FILE_NWRITE;
  }
  return ReplaceWholeFile(path, out);
}

int replace_entry(const std::string& path, int domain, const char* parameter, const std::string& line) {
  return RewriteEntries(path, domain, parameter, line);
}

int remove_entry(const std::string& path, int domain, const char* parameter) {
  return RewriteEntries(path, domain, parameter, "");
}

// An advisory lock on a file beside a group file ("<file>.lock"), held from
// the search to the replaced file, so that processes writing one group file
// take turns instead of each replacing the file with its own reading of it.
class GroupFileLock {
 public:
  explicit GroupFileLock(const std::string& path)
      : m_fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0664)) {
    if (m_fd < 0) {
      CF_STEP_ERROR("Unable to open lock file %s.lock: %s", path.c_str(), std::strerror(errno));
      return;
    }
    while (flock(m_fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      CF_STEP_ERROR("Unable to lock %s.lock: %s", path.c_str(), std::strerror(errno));
      close(m_fd);
      m_fd = -1;
      return;
    }
  }
  ~GroupFileLock() {
    if (m_fd >= 0) close(m_fd);  // releases the lock
  }
  GroupFileLock(const GroupFileLock&) = delete;
  GroupFileLock& operator=(const GroupFileLock&) = delete;
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

int add_entry(const std::string& path, int domain, const std::string& line) {
  CloseSlot(domain);
  std::string text;
  if (!ReadWhole(path, text)) {
    CF_STEP_ERROR("copy:'%s' to '%s' failed: failed to copy", path.c_str(), path.c_str());
    return cf_ERR_FILE_NWRITE;
  }
  return ReplaceWholeFile(path, text + "\n" + line);
}

int WriteChecks(const char* function, int domain) {
  if (!CheckInit(function)) return cf_ERR_NOT_INIT;
  return CheckDomain(domain);
}

std::string FileFor(int domain, const char* group) {
  std::string path = GroupFilePath(domain, group);
  if (path.empty())
    tr_error(__FILE__, __LINE__, kLog, "cf", "File Creation Error", "Unable to create configuration file: %s",
             group ? group : "(null)");
  return path;
}

}  // namespace

int mk_entry(std::string& out, const char* name, int privilege, int count, const char* const* values) {
  out.clear();
  const char* n = name ? name : "";
  std::string prefix = NeedsQuotes(n) ? std::string("\"") + n + "\"" : std::string(n);
  prefix += '\t';
  prefix += PrivilegeWord(privilege);
  prefix += '\t';
  bool overflow = prefix.size() > static_cast<size_t>(kMaxLine);
  std::string text = prefix;
  size_t estimate = prefix.size() + 6;
  for (int i = 0; !overflow && i < count; ++i) {
    const char* v = values && values[i] ? values[i] : "";
    const bool quoted = NeedsQuotes(v);
    size_t width = std::strlen(v) + 1 + (quoted ? 2 : 0);
    bool wrap = false;
    if (estimate + width > 79) {
      wrap = true;
      width += 3;
      estimate = 4;
    } else {
      estimate += width + 1;
    }
    if (text.size() + width > static_cast<size_t>(kMaxLine)) {
      overflow = true;
      break;
    }
    if (wrap) text += "\\\n\t";
    text += quoted ? std::string("\"") + v + "\"" : std::string(v);
    if (i + 1 < count) text += ' ';
  }
  if (overflow) {
    CF_ERROR(kLog, "BUFFER OVERFLOW",
             "Unable to format configuration variable \"%s\" as the maximum internal buffer size (%d) has been "
             "exceeded",
             n, kMaxLine + 1);
    return cf_ERR_BUFFER_OVERFLOW;
  }
  out = text + "\n";
  return 0;
}

// Creates every missing folder of the path, parent before child.
int force_dir(BFString* dir) {
  std::vector<std::string> missing;
  for (BFString* d = dir; d->length() > 0; d = d->stringByDeletingLastPathComponent()) {
    bool isDir = false;
    if (BFFileManager::DefaultManager()->fileExistsAtPath(d->text(), &isDir)) {
      if (!isDir) {
        tr_error(__FILE__, __LINE__, kLog, "cf", "Directory Creation Error",
                 "There is already a non-directory file with the name: %s", d->cString());
        return cf_ERR_FILE_CREATE;
      }
      break;
    }
    missing.push_back(d->text());
    if (d->text() == "/" || d->text() == ".") break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    bool isDir = false;
    if (!BFFileManager::DefaultManager()->createDirectoryAtPath(*it, 0775) &&
        !(BFFileManager::DefaultManager()->fileExistsAtPath(*it, &isDir) && isDir)) {
      tr_error(__FILE__, __LINE__, kLog, "cf", "Directory Creation Error",
               "Unable to create a directory with the name: %s", it->c_str());
      return cf_ERR_FILE_CREATE;
    }
  }
  return 0;
}

int force_file(const std::string& path) {
  BFAutoreleasePool pool;
  BFString* standard = BFString::WithText(path)->stringByStandardizingPath();
  if (standard->length() == 0) {
    tr_error(__FILE__, __LINE__, kLog, "cf", "Directory Creation Error", "Unable to standardize file path: %s",
             path.c_str());
    return cf_ERR_FILE_CREATE;
  }
  if (int code = force_dir(standard->stringByDeletingLastPathComponent())) return code;
  if (BFFileManager::DefaultManager()->fileExistsAtPath(path)) return 0;
  // Never truncating: another process may have made and filled it just now.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
  if (fd < 0 && errno == EEXIST) return 0;
  bool made = fd >= 0 && fchmod(fd, 0664) == 0;
  if (fd >= 0 && close(fd) != 0) made = false;
  if (!made) {
    tr_error(__FILE__, __LINE__, kLog, "cf", "File Creation Error", "Unable to create configuration file: %s",
             path.c_str());
    return cf_ERR_FILE_CREATE;
  }
  return 0;
}

int ReplaceWholeFile(const std::string& path, const std::string& text) {
  if (const int error = qor::kernel::ReplaceFileContents(path, text, 0664)) {
    CF_STEP_ERROR("rename:'%s' failed: %s", path.c_str(), std::strerror(error));
    return cf_ERR_FILE_NWRITE;
  }
  return 0;
}

}  // namespace basalt::cf

using namespace basalt::cf;

extern "C" {

int cf_set(int domain, const char* group, const char* parameter, int privilege, int count, const char* const* values) {
  CF_TRACE(tr_MID, "cf_set (%s, \"%s\", \"%s\", %s, %d, %x) called.", DomainName(domain), group ? group : "(null)",
           parameter ? parameter : "(null)", PrivilegeName(privilege), count, Hex(values));
  if (int code = WriteChecks("cf_set()", domain)) return code;
  if (int code = CheckEntry(domain, privilege, count)) return code;
  const std::string path = FileFor(domain, group);
  if (path.empty()) return cf_ERR_FILE_CREATE;
  CF_TRACE(tr_HIGH, "Writing parameter '%s' of group '%s' to '%s'", parameter ? parameter : "", group, path.c_str());
  if (int code = force_file(path)) return code;
  GroupFileLock lock(path);
  if (!lock.held()) return cf_ERR_FILE_NWRITE;
  int level = cf_USER_PRIV;
  std::vector<std::string> old;
  const int found = find_entry(path, domain, parameter ? parameter : "", &level, &old);
  CF_TRACE(tr_LOW, "Look-up attempt returned: %d", found);
  if (found != 0 && found != cf_ERR_NOT_FOUND) return found;
  std::string line;
  if (int code = mk_entry(line, parameter, privilege, count, values)) {
    CF_ERROR(kLog, "mk_entry", "Failed to build new entry line");
    return code;
  }
  if (found == 0) {
    if (Module().privilege < level) {
      CF_ERROR(kLog, "INSUF_PRIV", "In sufficient privilege to change parameter %s\n\t privilege level %s is required",
               parameter, PrivilegeName(level));
      return cf_ERR_INSUFFICIENT_PRIV;
    }
    if (int code = replace_entry(path, domain, parameter, line)) {
      CF_ERROR(kLog, "FILE_NWRITE", "Unable to remove entry and rewrite file %s.", path.c_str());
      return code;
    }
    return 0;
  }
  CF_TRACE(tr_LOW, "Adding new parameter to end of file");
  if (int code = add_entry(path, domain, line)) {
    CF_ERROR(kLog, "FILE_NWRITE", "Unable to rewrite file %s.", path.c_str());
    return code;
  }
  return 0;
}

int cf_rm(int domain, const char* group, const char* parameter) {
  CF_TRACE(tr_MID, "cf_rm (%s, \"%s\", \"%s\") called.", DomainName(domain), group ? group : "(null)",
           parameter ? parameter : "(null)");
  if (int code = WriteChecks("cf_rm()", domain)) return code;
  const std::string path = FileFor(domain, group);
  if (path.empty()) return cf_ERR_FILE_NACCESS;
  std::optional<GroupFileLock> lock;  // a missing file is only searched
  if (access(path.c_str(), F_OK) == 0 && !lock.emplace(path).held()) return cf_ERR_FILE_NWRITE;
  int level = cf_USER_PRIV;
  std::vector<std::string> old;
  if (int found = find_entry(path, domain, parameter ? parameter : "", &level, &old)) return found;
  if (Module().privilege < level) {
    CF_ERROR(kLog, "INSUF_PRIV", "Insufficient privilege to change paramger %s.\n\t privilege level %s is required",
             parameter, PrivilegeName(level));
    return cf_ERR_INSUFFICIENT_PRIV;
  }
  if (int code = remove_entry(path, domain, parameter)) {
    CF_ERROR(kLog, "FILE_NWRITE", "Unable to rewrite file %s.", path.c_str());
    return code;
  }
  return 0;
}

}  // extern "C"
