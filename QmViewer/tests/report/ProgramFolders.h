// Program folders for the tests of the viewer's clients of the report,
// header, print and send servers. The module loader finds servers only in
// the program folder, so every test runs in a child of this program started
// from a folder the program makes beside the build's program folder:
// - "with": every library of the build, this program and the report and
//   header stand-ins as Verdicta.so and Tagscope.so;
// - "without": the same but for those two names (the stand-ins lie there
//   under their own names only).
// Each child gets its own settings store and runtime folder (so its
// registrations are its own) and two headless monitors side by side; a test
// of a suite named "Missing..." runs in the "without" folder. In the parent
// the test is reported skipped after its child's result was taken.
#pragma once

#include "StandInState.h"

#include <gtest/gtest.h>

#include <string>

namespace reporttest {

// True in the child that runs the test.
bool InProgramFolder();
// In the parent: runs the current test in its child and records a failure
// when the child failed. Call first in SetUp and return when it answers true
// (the test is then skipped here).
bool RanInChild();
// The folder of the build's programs (the parent's program folder).
std::string BuildFolder();

// The stand-in's state, through the library loaded by its module name in the
// program folder (which stays loaded for the rest of the child).
standin::State* StandIn(const char* pszModule);

}  // namespace reporttest

// Opens a test that runs in its program folder.
#define RUN_IN_PROGRAM_FOLDER()       \
  do {                                \
    if (reporttest::RanInChild()) {   \
      GTEST_SKIP() << "ran in child"; \
    }                                 \
  } while (0)
