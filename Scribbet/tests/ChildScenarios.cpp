// Scenarios that a test runs in a child process of its own (see RunChild):
// the child starts as this program with SCRIBBET_CHILD set, carries out the
// scenario before the tests would run, reports on standard output and exits.
#include "ErHandler.h"
#include "ErHandlerPerf.h"
#include "kernel/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

const char* Arg(int index) {
  const std::string name = "SCRIBBET_ARG" + std::to_string(index);
  return std::getenv(name.c_str());
}

// A path argument in a buffer of exactly its size, so that a write past its
// end is caught; "<null>" stands for no path.
std::unique_ptr<char[]> PathBuffer(const char* arg) {
  if (!arg || std::strcmp(arg, "<null>") == 0) return nullptr;
  auto buffer = std::make_unique<char[]>(std::strlen(arg) + 1);
  std::memcpy(buffer.get(), arg, std::strlen(arg) + 1);
  return buffer;
}

// Opens the log with ARG0 as the path and, when ARG1 is given, constructs a
// second handler with that path and a text that looks like a format.
int OpenScenario() {
  auto path = PathBuffer(Arg(0));
  {
    CErHandler first("first handler", path.get());
    std::printf("LOG=%s\nBUF=%s\n", static_cast<LPCSTR>(CErHandler::m_Stream.GetFileName()),
                path ? path.get() : "<null>");
    if (Arg(1)) {
      auto second = PathBuffer(Arg(1));
      CErHandler other("second %s %d handler", second.get());
      std::printf("LOG2=%s\n", static_cast<LPCSTR>(CErHandler::m_Stream.GetFileName()));
    }
  }
  // Closed: a handler made now does not open the log again.
  CErHandler late("after close", nullptr);
  CErHandler::m_Stream.Flush();
  return 0;
}

int PerfScenario() {
  auto path = PathBuffer(Arg(0));
  {
    CErHandlerPerf perf("perf start", path.get());
    std::printf("LOG=%s\nBUF=%s\n", static_cast<LPCSTR>(CErHandlerPerf::m_Stream.GetFileName()),
                path ? path.get() : "<null>");
    CErHandlerPerf::PrintText("value %d", 42);
  }
  CErHandlerPerf::m_Stream.Flush();
  return 0;
}

// ARG0: a map file; ARG1: queries "section:offset" joined by commas.
int MapScenario() {
  std::printf("LOADED=%d\n", CErHandler::LoadMapFile(Arg(0)));
  std::string queries = Arg(1) ? Arg(1) : "";
  size_t start = 0;
  int n = 0;
  while (start < queries.size()) {
    size_t end = queries.find(',', start);
    if (end == std::string::npos) end = queries.size();
    const std::string query = queries.substr(start, end - start);
    start = end + 1;
    const DWORD section = static_cast<DWORD>(std::strtoul(query.c_str(), nullptr, 16));
    const DWORD_PTR offset = static_cast<DWORD_PTR>(std::strtoull(query.c_str() + query.find(':') + 1, nullptr, 16));
    DWORD_PTR displacement = 0;
    const LPCSTR name = CErHandler::FindMapSymbol(section, offset, displacement);
    if (name) std::printf("Q%d=%s+%lX\n", n++, name, static_cast<unsigned long>(displacement));
    else std::printf("Q%d=-\n", n++);
  }
  return 0;
}

}  // namespace

// The crash site: a function of this program, with a frame pointer, that
// writes through the pointer it is given.
__attribute__((noinline, no_sanitize("address", "undefined"))) void ScribbetCrashSite(int* target, int value) {
  *target = value;
  asm volatile("" ::: "memory");
}

namespace {

__attribute__((noinline)) void CallCrashSite(int* target) {
  ScribbetCrashSite(target, 7);
  asm volatile("" ::: "memory");
}

// ARG0: the log path. The child faults; the crash filter reports into the log
// and ends the process when the box is answered with Cancel, as a user would.
int CrashScenario() {
  qor::kernel::MessageBoxScript script;
  script.Answer(IDCANCEL);
  auto path = PathBuffer(Arg(0));
  CErHandler handler("crash test", path.get());
  int* volatile target = nullptr;
  CallCrashSite(target);
  return 0;
}

const std::map<std::string, int (*)()>& Scenarios() {
  static const std::map<std::string, int (*)()> scenarios = {
      {"open", OpenScenario}, {"perf", PerfScenario}, {"map", MapScenario}, {"crash", CrashScenario}};
  return scenarios;
}

struct Dispatcher {
  Dispatcher() {
    const char* name = std::getenv("SCRIBBET_CHILD");
    if (!name) return;
    auto it = Scenarios().find(name);
    const int code = it == Scenarios().end() ? 99 : it->second();
    std::fflush(stdout);
    std::exit(code);
  }
} g_dispatcher;

}  // namespace
