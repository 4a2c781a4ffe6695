// A scratch tree for the file and configuration tests, with the kit's path
// keys pointed into it, and a recorder of the errors the kit reports.
#ifndef BASALT_TESTS_KITTESTSUPPORT_H
#define BASALT_TESTS_KITTESTSUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "qortrace.h"

namespace basalt_test {

// Titles of the errors reported since the last Clear().
class ErrorLog {
 public:
  ErrorLog() {
    Titles().clear();
    tr_set_error_handler(&Record);
    tr_ignore_traces_below_level_quietly(tr_NONE);
    tr_ignore_warnings_below_level_quietly(tr_NONE);
  }
  ~ErrorLog() { tr_set_error_handler(nullptr); }
  static std::vector<std::string>& Titles() {
    static std::vector<std::string> titles;
    return titles;
  }
  bool Saw(const std::string& title) const {
    for (const std::string& t : Titles())
      if (t == title) return true;
    return false;
  }
  void Clear() { Titles().clear(); }

 private:
  static void Record(int, const char* title, const char*, const char*) { Titles().push_back(title ? title : ""); }
};

// A temporary tree removed at the end; the configuration, temporary and log
// folders of the kit point into it.
class ScratchTree {
 public:
  ScratchTree() : m_root(MakeTempDir()) {
    setenv("QOR_SYS_CONFIG_PATH", (m_root + "/sys").c_str(), 1);
    setenv("QOR_SITE_CONFIG_PATH", (m_root + "/site").c_str(), 1);
    setenv("QOR_USER_CONFIG_PATH", (m_root + "/user").c_str(), 1);
    setenv("QOR_TEMP_PATH", (m_root + "/temp").c_str(), 1);
    mkdir((m_root + "/temp").c_str(), 0755);
  }
  ~ScratchTree() {
    const std::string command = "chmod -R u+rwx '" + m_root + "' 2>/dev/null; rm -rf '" + m_root + "'";
    if (std::system(command.c_str()) != 0) return;
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& root() const { return m_root; }
  std::string at(const std::string& relative) const { return m_root + "/" + relative; }
  // Writes a file, making its folders.
  void file(const std::string& relative, const std::string& text) const {
    dir(relative.substr(0, relative.find_last_of('/') == std::string::npos ? 0 : relative.find_last_of('/')));
    WriteFile(at(relative), text);
  }
  void dir(const std::string& relative) const {
    std::string path;
    for (size_t i = 0; i <= relative.size(); ++i) {
      if (i == relative.size() || relative[i] == '/') {
        if (!path.empty()) mkdir(at(path).c_str(), 0755);
      }
      if (i < relative.size()) path += relative[i];
    }
  }
  bool exists(const std::string& relative) const {
    struct stat st;
    return lstat(at(relative).c_str(), &st) == 0;
  }
  std::string read(const std::string& relative) const { return ReadFile(at(relative)); }

 private:
  std::string m_root;
};

}  // namespace basalt_test

#endif
