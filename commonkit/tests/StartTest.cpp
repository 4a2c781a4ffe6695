// Kit start-up, the caller's pools, the output helpers, class hooks and the
// file-manager error handler, each in a child process (the state is process-wide).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ChildRun.h"
#include "QORPostLoader.h"
#include "QORStdHandler.h"
#include "foundation/BFFileManager.h"
#include "qorstd.h"
#include "qortrace.h"

namespace {

using basalt_test::RunInChild;

// Runs start-up code in children and has each one print what happened or return a number that
// names the step that failed, with 0 for success. The hooks below print the selector before the
// class name, so the order of the lines shows the order of the calls. They are registered by
// static objects before the tests run and fire only when a child processes the classes. The parent
// then compares the text and the exit status.
void Report(const char* className, const char* selector) { std::printf("%s %s\n", selector, className); }
void PosingA(const char* c, const char* s) { Report(c, s); }
void DidLoadA(const char* c, const char* s) { Report(c, s); }
void DidLoadACategory(const char* c, const char* s) { Report(c, s); }
void PosingB(const char* c, const char* s) { Report(c, s); }

// A class with a load hook in its body and one in a category; a second class
// that only poses, registered in a second registrar of the same program.
QORClassHookRegistrar ourClasses{{"StartA", &PosingA, &DidLoadA}, {"StartA(Extras)", nullptr, &DidLoadACategory}};
// The same posing hook is listed again under a category, yet the expected output has one posing
// line for StartB.
QORClassHookRegistrar ourMoreClasses{{"StartB", &PosingB, nullptr}, {"StartB(Again)", &PosingB, nullptr}};

// Posing hooks of both registrars come before the first load hook, and a class's load hook comes
// before its category's. The dashes mark the end of each step in the output.
TEST(StartTest, HooksRunOncePosingFirstAndLaterLibrariesGetTheirOwnPass) {
  auto result = RunInChild([] {
    QORPostLoader::processClasses();
    std::printf("--\n");
    // Prints nothing: hooks that have run are not run again.
    QORPostLoader::processClasses();
    std::printf("--\n");
    // The late library's hooks print during this call, before the next dashes, so the last call to
    // processClasses finds nothing left to do.
    void* library = dlopen(QOR_BIN_DIR "/BasaltHookLibrary.so", RTLD_NOW);
    if (!library) return 1;
    std::printf("--\n");
    QORPostLoader::processClasses();
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out,
            "performPosing StartA\nperformPosing StartB\ndidLoad StartA\ndidLoad StartA(Extras)\n--\n--\n"
            "performPosing LateClass\ndidLoad LateClass\n--\n");
}

// A null or unchanged current pool would mean that the first call made none, so the pool from
// before is kept for comparison.
TEST(StartTest, InitMakesOneStandardPoolAndTermDropsItForGood) {
  auto result = RunInChild([] {
    BFAutoreleasePool* before = BFAutoreleasePool::Current();
    if (qorstd_init() != 0) return 1;
    BFAutoreleasePool* standard = BFAutoreleasePool::Current();
    if (!standard || standard == before || qorstd_error_mode() != QORSTD_ERROR_MODE) return 2;
    // Repeated starts, the GUI one included, succeed but must leave the same pool on top.
    if (qorstd_init() != 0 || qorstd_gui_init() != 0 || BFAutoreleasePool::Current() != standard) return 3;
    // After the end the pool that was current at first, or none, is current again.
    if (qorstd_term() != 0 || BFAutoreleasePool::Current() != before) return 4;
    if (qorstd_init() != 0 || BFAutoreleasePool::Current() != before) return 5;  // no second pool after term
    // A pool made by hand becomes the current one at once; it is destroyed here, and a null pool
    // is accepted as well.
    void* pool = qorstd_create_autorel_pool();
    if (BFAutoreleasePool::Current() != pool) return 6;
    qorstd_destroy_autorel_pool(pool);
    qorstd_destroy_autorel_pool(nullptr);
    if (qorstd_is_windows_native()) return 7;
    qorstd_set_windows_native();
    return qorstd_is_windows_native() ? 0 : 8;
  });
  EXPECT_EQ(result.status, 0) << result.out;
  // The GUI start alone leaves the error mode at 0, whereas qorstd_init sets QORSTD_ERROR_MODE. It
  // needs a new child because the first start decides the mode.
  result = RunInChild([] { return qorstd_gui_init() == 0 && qorstd_error_mode() == 0 ? 0 : 1; });
  EXPECT_EQ(result.status, 0);
}

TEST(StartTest, PrintfAndFlush) {
  auto result = RunInChild([] {
    // A null format writes nothing and counts as 0 characters, while "answer=42;" counts as 10.
    int empty = qorstd_printf(nullptr);
    int written = qorstd_printf("%s=%d;", "answer", 42);
    // Flushed before the counts are printed, so the text must come first in the captured output.
    qorstd_flush();
    std::printf("%d %d", empty, written);
    return 0;
  });
  EXPECT_EQ(result.out, "answer=42;0 10");
}

int PrintLine(const char* line, int code) { return std::printf("%d|%s\n", code, line); }

TEST(StartTest, StdHandlerReportsAndKeepsTheFailure) {
  basalt_test::TempDir temp;
  const std::string& dir = temp.path;
  auto result = RunInChild(
      [dir] {
        tr_init_with_call_back(&PrintLine);
        // Nothing has failed yet, so there must be no last error.
        if (QORStdHandler_last_error_cString()) return 1;
        BFAutoreleasePool pool;
        BFFileManager* manager = BFFileManager::DefaultManager();
        std::string missing = dir + "/missing";
        // The source does not exist, so the move must fail; success would end the child with 2.
        if (manager->movePath(missing, dir + "/moved", QORStdHandler::handlerWithFile("mover.cpp", 7, "rename")))
          return 2;
        // The handler is given a full path here, and the warning must show only remover.cpp.
        if (manager->removeFileAtPath(missing, QORStdHandler::handlerWithFile("/src/remover.cpp", 9, "remove")))
          return 3;
        std::printf("last=%s\n", QORStdHandler_last_error_cString());
        return 0;
      },
      "", dir);
  ASSERT_EQ(result.status, 0) << result.out;
  // The system's own text for the error is asked for rather than written out, so the test does not
  // depend on its wording.
  std::string reason = std::strerror(ENOENT);
  EXPECT_NE(result.out.find("401|WARNING [mover.cpp,7 "), std::string::npos) << result.out;
  // Compared letter for letter. A move reports both paths, a removal only the one, and each has
  // its own opening words.
  EXPECT_NE(result.out.find("] NSFileNamanger failed to rename.  {Error=\"" + reason + "\" Path=\"" + dir +
                            "/missing\" ToPath=\"" + dir + "/moved\"}.\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("401|WARNING [remover.cpp,9 "), std::string::npos) << result.out;
  EXPECT_NE(
      result.out.find("] NSFileManager failed to remove.  {Error=\"" + reason + "\" Path=\"" + dir + "/missing\"}.\n"),
      std::string::npos)
      << result.out;
  // The last error keeps only the system's reason, without the paths or the operation.
  EXPECT_NE(result.out.find("last=" + reason + "\n"), std::string::npos) << result.out;
  BFFileManager::DefaultManager()->removeFileAtPath(dir, nullptr);
}

}  // namespace
