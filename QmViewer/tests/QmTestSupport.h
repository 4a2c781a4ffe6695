// Helpers of the viewer's tests: scratch folders, files, and child runs of
// QmViewerTestChild with an environment of their own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder (mode 0700) removed with all it holds.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
unsigned ModeOf(const std::string& path);

// Environment changes of a child: a value, or nullopt to remove the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs QmViewerTestChild with the arguments in the folder (empty: the
// current one); its exit code, -1 when it did not start or end normally.
int RunChild(const std::vector<std::string>& args, const EnvChanges& env, const std::string& folder = {});

// The "NAME=value" lines of a child's report; repeated names keep the last.
std::map<std::string, std::string> ReadReport(const std::string& path);
// Every value of a repeated name.
std::vector<std::string> ReportValues(const std::string& path, const std::string& name);

}  // namespace qmtest
