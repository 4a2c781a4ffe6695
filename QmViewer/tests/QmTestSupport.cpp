/*
 * Gives a test a throwaway folder, a child process with a changed environment, and readers for the
 * report that child leaves. A test builds its paths from a Scratch and hands them to RunChild,
 * which blocks until the child has ended, so the report is complete when it is read. Both report
 * readers split at the first equals sign, so a value may hold more of them.
 */
#include "QmTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qmtest {

Scratch::Scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qmviewer-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure m_path
  // stays empty and the destructor does nothing.
  if (::mkdtemp(pattern.data())) m_path = pattern;
}

Scratch::~Scratch() {
  std::error_code ec;
  if (m_path.empty()) return;
  // Folders the tests closed up are opened again so that all goes.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the increment, which is what descends into the folder. Links are left out
    // because chmod would follow them to their target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

int RunChild(const std::vector<std::string>& args, const EnvChanges& env, const std::string& folder) {
  std::vector<std::string> arrEnv;
  for (char** p = environ; *p; ++p) {
    const std::string entry(*p);
    const std::string name = entry.substr(0, entry.find('='));
    // A changed name is dropped here even when its new value is nullopt; that is how a variable
    // gets removed.
    if (!env.count(name)) arrEnv.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) arrEnv.push_back(name + "=" + *value);
  std::vector<char*> envp;
  // The pointers refer into arrEnv, so they are taken only once it has stopped growing.
  for (std::string& entry : arrEnv) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = std::string(QOR_BIN_DIR) + "/QmViewerTestChild";
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Between fork and exec only calls that are safe in a child of a threaded process.
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::map<std::string, std::string> ReadReport(const std::string& path) {
  std::map<std::string, std::string> report;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return report;
}

std::vector<std::string> ReportValues(const std::string& path, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + "=") == 0) values.push_back(line.substr(name.size() + 1));
  return values;
}

}  // namespace qmtest
