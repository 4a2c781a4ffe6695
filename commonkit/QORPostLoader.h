// Class hooks: every library of the process registers its classes'
// "performPosing" and "didLoad" hooks when it loads, and each hook runs
// exactly once per process. A pass runs every hook not yet run, all posing
// hooks before any load hook; a library registered after a pass has run
// (loaded later) gets a pass of its own at once.
#ifndef BASALT_QORPOSTLOADER_H
#define BASALT_QORPOSTLOADER_H

#include <cstddef>
#include <initializer_list>

#include "BasaltExport.h"

// A hook receives its class's name and the hook's selector name.
using QORClassHookFunction = void (*)(const char* className, const char* selector);

// One class (or category) of a library: either hook may be null.
struct QORClassHook {
  const char* className;
  QORClassHookFunction performPosing;
  QORClassHookFunction didLoad;
};

class BASALT_API QORPostLoader {
 public:
  // Runs every posing hook not yet run, then every load hook not yet run.
  static void processClasses();
  // Registers a library's hooks; once a pass has run, runs a pass for them.
  static void registerClasses(const QORClassHook* hooks, size_t count);
};

// A library's static registrar:
//   static QORClassHookRegistrar registrar{{"MyClass", &posing, &didLoad}};
struct BASALT_API QORClassHookRegistrar {
  QORClassHookRegistrar(std::initializer_list<QORClassHook> hooks) {
    QORPostLoader::registerClasses(hooks.begin(), hooks.size());
  }
};

#endif
