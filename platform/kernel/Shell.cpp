// Associations of documents with programs: the settings store's classes,
// then the desktop's MIME defaults; the program started without a shell.
#include "kernel/Shell.h"

#include "kernel/Handle.h"
#include "kernel/Path.h"
#include "kernel/Process.h"
#include "kernel/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qor::kernel {
namespace {

// Turns a document path into the argument vector of the program that opens it. Associate drives
// the work: LocateDocument checks the file and makes its path full, Extension yields the lookup
// key, then FromStore and, unless the caller wants the store only, FromDesktop each return a
// Found. LocateProgram then checks that the program exists and supplies its full path. FindProgram
// reports only that path, while ShellExecute starts the whole vector. Failures travel as SE_ERR_
// codes, with 0 meaning success inside the file, and become an HINSTANCE only at the outer calls.
constexpr intptr_t kSuccess = 42;  // any result above 32

// The result is a number carried in a pointer type, so callers compare it with 32 and must not use
// it as a module handle.
HINSTANCE ShellCode(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The document's full path, or the error code when it is not there.
intptr_t LocateDocument(LPCSTR file, LPCSTR directory, std::string* path) {
  if (!file || !*file) return SE_ERR_FNF;
  std::string name = file;
  // A leading slash of either kind or a drive letter such as "C:" counts as absolute, and then the
  // directory argument is ignored.
  const bool absolute = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
  if (!absolute && directory && *directory) name = std::string(directory) + "/" + name;
  std::string resolved = ResolvePath(name);
  // The path may still be relative after ResolvePath. It is anchored to the current folder here
  // because the program may be started in another folder, where a relative name would point
  // elsewhere.
  if (!resolved.empty() && resolved[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd))) return SE_ERR_PNF;
    resolved = std::string(cwd) + "/" + resolved;
  }
  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0) {
    const size_t slash = resolved.find_last_of('/');
    // Tells a missing file from a missing folder by testing the parent. For "/x.htm" the last
    // slash is at 0, so one character is kept and "/" is tested instead of an empty string.
    return IsDirectory(resolved.substr(0, slash ? slash : 1)) ? SE_ERR_FNF : SE_ERR_PNF;
  }
  *path = resolved;
  return 0;
}

// The name ending after the last dot of the last component, lower case; empty when none.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "/a.b/readme" has no extension, and
  // neither has "notes." with nothing after its dot. "/a/report.tar.gz" gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return {};
  return Lower(path.substr(dot + 1));
}

// What one source found: a command's argument vector (its program not yet
// looked for) or why not.
struct Found {
  // Starts as "no association", so a source that finds nothing can return it untouched. argv is
  // meaningful only when error is 0.
  intptr_t error = SE_ERR_NOASSOC;
  std::vector<std::string> argv;
};

// --- The settings store ---------------------------------------------------

std::optional<std::string> StoreText(const std::string& key) {
  // Reads the key's default value. No result means the key could not be opened; an empty string
  // means it opened but gave no readable text, so callers test for both.
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
  std::string text;
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(h, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The extra zero byte keeps the buffer terminated even if the stored data has no terminator of
    // its own. The value can change between the size query and this read; if the read then fails,
    // the text stays empty.
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueEx(h, "", nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) == ERROR_SUCCESS)
      text = data.data();
  }
  RegCloseKey(h);
  return text;
}

// Replaces each "%1" and "%L" by the document; false when there was none.
bool PutDocumentInto(std::string& arg, const std::string& document) {
  bool put = false;
  for (size_t at = 0; (at = arg.find('%', at)) != std::string::npos;) {
    if (at + 1 < arg.size() && (arg[at + 1] == '1' || arg[at + 1] == 'L' || arg[at + 1] == 'l')) {
      arg.replace(at, 2, document);
      // Steps over the inserted path so that a "%1" within the document's own name is not replaced
      // again. With "/a/%1.htm" put into "%1", the scan resumes at 9, the end; resuming at 0 would
      // never finish.
      at += document.size();
      put = true;
    } else {
      ++at;
    }
  }
  return put;
}

Found FromStore(const std::string& extension, const std::string& document) {
  Found found;
  // The class name comes from the extension's key, and the command from that class. A missing or
  // empty class means no association, whereas a class without a command is reported as incomplete.
  const auto cls = StoreText("." + extension);
  if (!cls || cls->empty()) return found;
  const auto command = StoreText(*cls + "\\shell\\open\\command");
  if (!command || command->find_first_not_of(" \t") == std::string::npos) {
    found.error = SE_ERR_ASSOCINCOMPLETE;
    return found;
  }
  bool put = false;
  // The command line is split before the document is put in, so a path with blanks remains one
  // argument.
  for (std::string& arg : SplitCommandLine(command->c_str())) {
    if (arg == "%*") continue;  // no further arguments are given
    // The first argument is the program and is left as written. PutDocumentInto stands before the
    // "|| put" so that it runs for later arguments too, even once the document has been placed.
    if (!found.argv.empty()) put = PutDocumentInto(arg, document) || put;
    found.argv.push_back(arg);
  }
  if (!put) found.argv.push_back(document);
  found.error = 0;
  return found;
}

// --- The desktop's defaults -------------------------------------------------

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> SplitList(const std::string& list, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts are dropped, so "a::b" gives "a" and "b". When no separator is left, end becomes
  // the size and start moves one past it, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string DataHome() {
  const std::string home = Env("XDG_DATA_HOME");
  return !home.empty() ? home : Env("HOME") + "/.local/share";
}

std::vector<std::string> DataFolders() {
  // The order is the priority: the user's own folder comes before the system-wide ones, and
  // FromDesktop takes the first usable entry it meets.
  std::vector<std::string> folders{DataHome()};
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (auto& d : SplitList(dirs, ':')) folders.push_back(d);
  return folders;
}

std::vector<std::string> MimeAppsLists() {
  std::string configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = Env("HOME") + "/.config";
  // Configuration folders come before data folders, and the user's before the system's.
  // FromDesktop searches the lists in this order, so an earlier file's choice wins.
  std::vector<std::string> files{configHome + "/mimeapps.list"};
  std::string configDirs = Env("XDG_CONFIG_DIRS");
  if (configDirs.empty()) configDirs = "/etc/xdg";
  for (auto& d : SplitList(configDirs, ':')) files.push_back(d + "/mimeapps.list");
  for (auto& d : DataFolders()) files.push_back(d + "/applications/mimeapps.list");
  return files;
}

// The MIME types that the shared globs give the extension, best weight first.
std::vector<std::string> MimeTypes(const std::string& extension) {
  int best = -1;
  std::vector<std::string> types;
  const std::string glob = "*." + extension;
  for (const auto& folder : DataFolders()) {
    std::ifstream in(folder + "/mime/globs2");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const auto fields = SplitList(line, ':');  // weight:type:glob[:flags]
      // The whole glob must match, so a "*.tar.gz" line does not apply to the extension "gz". The
      // extension is already lower case, hence only the file's side is lowered.
      if (fields.size() < 3 || Lower(fields[2]) != glob) continue;
      const int weight = std::atoi(fields[0].c_str());
      // Only a weight above the best so far goes to the front; the rest are appended in reading
      // order. Weights 50, 80, 60 leave the types ordered 80, 50, 60, so only the first place is
      // sure to hold the highest weight.
      if (weight > best) {
        best = weight;
        types.insert(types.begin(), fields[1]);
      } else {
        types.push_back(fields[1]);
      }
    }
  }
  if (types.empty()) {
    // The kinds of document the system opens, for a desktop without globs.
    static const std::pair<const char*, const char*> known[] = {
        {"htm", "text/html"}, {"html", "text/html"}, {"rtf", "application/rtf"}, {"txt", "text/plain"}};
    for (const auto& [ext, type] : known)
      if (extension == ext) types.emplace_back(type);
  }
  return types;
}

// The key=value lines of one [group] of an ini-style file.
std::vector<std::pair<std::string, std::string>> GroupEntries(const std::string& path, const std::string& group) {
  std::vector<std::pair<std::string, std::string>> entries;
  // A file that cannot be opened yields no lines and thus an empty result, so callers can try
  // paths without checking that they exist.
  std::ifstream in(path);
  bool inGroup = false;
  for (std::string line; std::getline(in, line);) {
    // The carriage return must go before the header test, or "[group]" in a file with CR LF line
    // ends would not compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[" + group + "]";
      continue;
    }
    // Splits at the first "=", so a value may itself contain more of them, as in "Exec=app
    // --mode=view".
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // For a value of blanks only, the search returns npos and erase clears the whole string.
    value.erase(0, value.find_first_not_of(' '));
    entries.emplace_back(key, value);
  }
  return entries;
}

// The arguments of an Exec line: its string escapes undone, then blanks
// separating and double quotes grouping (\" \` \$ \\ inside quotes).
std::vector<std::string> SplitExec(const std::string& exec) {
  // Two passes are needed because the line is escaped twice. Inside quotes, four backslashes in
  // the file become two in this pass and a single one in the next.
  std::string text;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\' || i + 1 == exec.size()) {
      text += exec[i];
      continue;
    }
    const char next = exec[++i];
    switch (next) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      // An unknown escape keeps its backslash, so that \" or \$ reaches the quoting pass intact.
      default: text += '\\', text += next;
    }
  }
  std::vector<std::string> args;
  std::string arg;
  // "any" records that an argument has begun even if it holds no characters, so a quoted empty
  // string "" still yields an empty argument, while a run of blanks yields none.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1])) arg += text[++i];
      else arg += c;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (any) args.push_back(arg);
      arg.clear();
      any = false;
      continue;
    } else if (c == '"') {
      quoted = true;
    } else {
      arg += c;
    }
    any = true;
  }
  if (any) args.push_back(arg);
  return args;
}

// The Exec line's arguments with its field codes filled in.
std::vector<std::string> ExpandExec(const std::vector<std::string>& args, const std::string& document) {
  std::vector<std::string> argv;
  bool put = false;
  for (const std::string& arg : args) {
    std::string out;
    bool dropped = false;
    // Codes are expanded after splitting and into a separate string, so blanks or "%" in the
    // document's path are neither split nor expanded again.
    for (size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] != '%' || i + 1 == arg.size()) {
        out += arg[i];
        continue;
      }
      const char code = arg[++i];
      if (std::strchr("fFuU", code)) {
        out += document;
        put = true;
      } else if (code == '%') {
        out += '%';
      } else if (arg.size() == 2) {
        dropped = true;  // a code standing alone that has nothing to give here (%i %c %k ...)
      }
    }
    if (!dropped) argv.push_back(out);
  }
  if (!put) argv.push_back(document);
  return argv;
}

Found FromDesktop(const std::string& extension, const std::string& document) {
  Found found;
  // The nesting sets the precedence: MIME type first, then list file, then the order of ids in the
  // entry, then data folder. The first desktop entry with a usable Exec line ends the search;
  // whether its program exists is checked later by Associate.
  for (const std::string& type : MimeTypes(extension)) {
    for (const std::string& list : MimeAppsLists()) {
      for (const auto& [key, value] : GroupEntries(list, "Default Applications")) {
        if (key != type) continue;
        for (const std::string& id : SplitList(value, ';')) {
          found.error = SE_ERR_ASSOCINCOMPLETE;  // named, unless it is installed with an Exec line
          for (const std::string& folder : DataFolders()) {
            const std::string file = folder + "/applications/" + id;
            // An entry without a Type line is treated as an application.
            std::string exec, kind = "Application", hidden;
            for (const auto& [k, v] : GroupEntries(file, "Desktop Entry")) {
              if (k == "Exec") exec = v;
              if (k == "Type") kind = v;
              if (k == "Hidden") hidden = v;
            }
            if (exec.empty() || kind != "Application" || hidden == "true") continue;
            const auto args = SplitExec(exec);
            if (args.empty()) continue;
            found.argv = ExpandExec(args, document);
            found.error = 0;
            return found;
          }
        }
      }
    }
  }
  return found;
}

// --- Both ---------------------------------------------------------------------

bool IsExecutable(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because folders usually pass the X_OK check too.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's full path: a path as it stands, a name along PATH.
std::string LocateProgram(const std::string& program) {
  // A name with a separator of either kind is taken as a path and is not looked up along PATH.
  if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos) {
    const std::string path = ResolvePath(program);
    return IsExecutable(path) ? path : std::string();
  }
  // SplitList drops empty entries, so an empty part of PATH does not stand for the current folder.
  for (const std::string& folder : SplitList(Env("PATH"), ':'))
    if (IsExecutable(folder + "/" + program)) return folder + "/" + program;
  return {};
}

// The command that opens the document: the store's, else (unless storeOnly)
// the desktop's. A source whose program is missing gives way to the next.
intptr_t Associate(LPCSTR file, LPCSTR directory, bool storeOnly, std::vector<std::string>* argv) {
  std::string document;
  if (const intptr_t error = LocateDocument(file, directory, &document)) return error;
  const std::string extension = Extension(document);
  if (extension.empty()) return SE_ERR_NOASSOC;
  intptr_t error = SE_ERR_NOASSOC;
  for (int source = 0; source < (storeOnly ? 1 : 2); ++source) {
    Found found = source == 0 ? FromStore(extension, document) : FromDesktop(extension, document);
    if (found.error) {
      // The first specific error is kept: if the store reports 27 and the desktop 31, the caller
      // gets 27. A missing program, below, overwrites it with 2.
      if (error == SE_ERR_NOASSOC) error = found.error;
      continue;
    }
    const std::string program = LocateProgram(found.argv[0]);
    if (program.empty()) {
      error = SE_ERR_FNF;
      continue;
    }
    // The full path replaces the name, so FindProgram and ShellExecute both use exactly the file
    // that was checked.
    found.argv[0] = program;
    *argv = std::move(found.argv);
    return 0;
  }
  return error;
}

HINSTANCE FindProgram(LPCSTR file, LPCSTR directory, LPSTR result, bool storeOnly) {
  // Cleared before anything can fail, so each error return leaves an empty string. The buffer
  // itself may be null.
  if (result) *result = '\0';
  std::vector<std::string> argv;
  if (const intptr_t error = Associate(file, directory, storeOnly, &argv)) return ShellCode(error);
  // The terminator needs a place too, so the longest path that fits has MAX_PATH - 1 characters. A
  // longer one is reported as not found instead of being cut.
  if (argv[0].size() >= MAX_PATH) return ShellCode(SE_ERR_FNF);
  if (result) std::memcpy(result, argv[0].c_str(), argv[0].size() + 1);
  return ShellCode(kSuccess);
}

}  // namespace

HINSTANCE FindExecutableInStore(LPCSTR lpFile, LPCSTR lpDirectory, LPSTR lpResult) {
  return FindProgram(lpFile, lpDirectory, lpResult, true);
}

}  // namespace qor::kernel

HINSTANCE FindExecutable(LPCSTR lpFile, LPCSTR lpDirectory, LPSTR lpResult) {
  return qor::kernel::FindProgram(lpFile, lpDirectory, lpResult, false);
}

HINSTANCE ShellExecute(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR lpDirectory, INT) {
  using namespace qor::kernel;
  // A null or empty verb means "open", which is compared without regard to case.
  if (lpOperation && *lpOperation && !EqualNoCase(lpOperation, "open")) return ShellCode(SE_ERR_NOASSOC);
  std::vector<std::string> argv;
  if (const intptr_t error = Associate(lpFile, lpDirectory, false, &argv)) return ShellCode(error);
  // The directory serves twice: Associate resolves a relative document name against it, and the
  // program is started in it. Without one, a null folder is passed on.
  const std::string folder = lpDirectory && *lpDirectory ? ResolvePath(lpDirectory) : std::string();
  HANDLE process = StartProcess(argv, folder.empty() ? nullptr : folder.c_str(), nullptr);
  // The last error must be read right after StartProcess, before another call can change it.
  // Anything but "file not found" is reported as access denied.
  if (!process) return ShellCode(GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_ACCESSDENIED);
  CloseHandle(process);  // the child is collected when it ends
  return ShellCode(kSuccess);
}
