/*
 * Gives the tests temporary folders, whole-file reads and child processes. RunChild starts the
 * running program again through /proc/self/exe, passes the scenario and its arguments as
 * environment variables, and collects standard output through a pipe. OutputValue then picks
 * single values out of that output.
 */
#include "TestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace scribbet_test {

TempDir::TempDir() {
  std::random_device rd;
  m_path =
      std::filesystem::temp_directory_path() / ("scribbet-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, the
  // same as an empty file.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

ChildResult RunChild(const std::string& scenario, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("SCRIBBET_CHILD=" + scenario);
  for (size_t i = 0; i < args.size(); ++i) env.push_back("SCRIBBET_ARG" + std::to_string(i) + "=" + args[i]);
  std::vector<char*> envp;
  // These pointers refer into the strings of env, so env must not change from here until the
  // spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {program.data(), nullptr};

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ChildResult result;
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  char buffer[4096];
  // Reading ends when no write end is left open, so the parent had to close its own first.
  // Draining the pipe before waitpid keeps a child with much output from blocking on a full pipe.
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return result;
}

std::string OutputValue(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  // The "=" is part of the comparison, so key "A" does not match "AB=1". The first matching line
  // wins.
  while (std::getline(lines, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return std::string();
}

}  // namespace scribbet_test
