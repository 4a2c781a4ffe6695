// Class hooks: each registered hook runs once per process, posing hooks of a
// pass before its load hooks.
#include "QORPostLoader.h"

#include <unordered_set>
#include <vector>

#include "foundation/BFObject.h"

namespace {

struct HookState {
  std::vector<QORClassHook> classes;
  std::unordered_set<QORClassHookFunction> called;  // by address, not owned
  bool passRun = false;
  bool running = false;
  bool pending = false;  // registered while a pass was running
};

HookState& hooks() {
  static HookState* s = new HookState;  // lives for the process
  return *s;
}

void sendToAllClasses(const char* selector, QORClassHookFunction QORClassHook::*member) {
  HookState& s = hooks();
  // A hook may load a library that registers more classes: walk by index.
  for (size_t i = 0; i < s.classes.size(); ++i) {
    QORClassHook entry = s.classes[i];
    QORClassHookFunction hook = entry.*member;
    if (!hook || !s.called.insert(hook).second) continue;
    BFAutoreleasePool pool;
    hook(entry.className, selector);
  }
}

}  // namespace

void QORPostLoader::processClasses() {
  HookState& s = hooks();
  if (s.running) {
    s.pending = true;
    return;
  }
  s.passRun = s.running = true;
  do {
    s.pending = false;
    sendToAllClasses("performPosing", &QORClassHook::performPosing);
    sendToAllClasses("didLoad", &QORClassHook::didLoad);
  } while (s.pending);
  s.running = false;
}

void QORPostLoader::registerClasses(const QORClassHook* list, size_t count) {
  HookState& s = hooks();
  s.classes.insert(s.classes.end(), list, list + count);
  if (s.passRun) processClasses();
}
