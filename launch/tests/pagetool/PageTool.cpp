// A library a test page names: exports taking zero to six texts that append
// "call <name>|<arguments...>" to the file named by QOR_STANDIN_LOG, and
// icons registered under its module name (which ones depends on the build:
// TOOL_ICONS 2 gives 101 red and 200 green, 1 gives 101 blue, 0 none).
#include "framework/Resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

void Record(const std::string& name, std::initializer_list<const char*> arguments) {
  std::string line = "call " + name;
  for (const char* a : arguments) line += std::string("|") + (a ? a : "(null)");
  line += "\n";
  const char* log = std::getenv("QOR_STANDIN_LOG");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

[[maybe_unused]] qor::framework::ResourceImage Solid(uint32_t colour) {
  return qor::framework::ResourceImage{16, 16, std::vector<uint32_t>(256, colour), {}};
}

const HINSTANCE g_resources = [] {
  qor::framework::ModuleResources resources;
#if TOOL_ICONS == 2
  resources.icons[101] = Solid(0xFFFF0000u);
  resources.icons[200] = Solid(0xFF00FF00u);
#elif TOOL_ICONS == 1
  resources.icons[101] = Solid(0xFF0000FFu);
#endif
  return qor::framework::RegisterModuleResources(TOOL_NAME, std::move(resources));
}();

}  // namespace

extern "C" {

void None() { Record("None", {}); }
void Two(const char* a, const char* b) { Record("Two", {a, b}); }
void Bye(const char* a) { Record("Bye", {a}); }
void Six(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f) {
  Record("Six", {a, b, c, d, e, f});
}

}
