/*
 * Finds the viewer's window, starts the viewer when there is none, and sends it an open or close
 * message. Both exported functions search through FindAdvancedViewer, which keeps its last hit in
 * g_viewer; StartAdvancedViewer reads the window from there after the launch. The launch hands the
 * same search to StartAndWaitForWindow as its test for the new window.
 */
#include "Kindler.h"

#include "ViewerStart.h"

#include "desktop/Desktop.h"
#include "kernel/Path.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace qor::launch;

constexpr DWORD kLaunchLookPause = 200;

// What a window search looks for; a null pattern accepts every window.
struct WindowSearch {
  const char* classPattern = nullptr;
  const char* captionPattern = nullptr;
  bool exactCaption = false;
  bool exactClass = false;
  HWND found = nullptr;
};

// Without exact the pattern may stand anywhere in the text, so even the class "prefix" matches in
// the middle of a name.
bool Matches(const char* text, const char* pattern, bool exact) {
  if (!pattern) return true;
  return exact ? std::strcmp(text, pattern) == 0 : std::strstr(text, pattern) != nullptr;
}

// Stops at the first window that passes both tests. Captions and class names are compared by their
// first 127 characters, the room in the buffers.
BOOL CALLBACK TestWindow(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  char caption[128] = {};
  char className[128] = {};
  GetWindowText(hwnd, caption, sizeof caption);
  GetClassName(hwnd, className, sizeof className);
  if (!Matches(caption, search->captionPattern, search->exactCaption) ||
      !Matches(className, search->classPattern, search->exactClass))
    return TRUE;
  search->found = hwnd;
  return FALSE;
}

// The viewer window last found; kept while it names a window.
std::atomic<HWND> g_viewer{nullptr};

HWND FindAdvancedViewer() {
  HWND cached = g_viewer.load();
  // IsWindow drops a handle whose window has gone, so a viewer that was closed is searched for
  // again.
  if (cached && IsWindow(cached)) return cached;
  qor::desktop::Start();
  WindowSearch search;
  search.classPattern = kViewerClassPrefix;
  search.captionPattern = kViewerCaption;
  EnumWindows(TestWindow, reinterpret_cast<LPARAM>(&search));
  g_viewer = search.found;
  return search.found;
}

// The viewer program in "<parent of the current folder>/Viewer/", or empty.
std::string FindViewerProgram(std::string* viewerFolder) {
  // From the current folder "/disc/Tools" the viewer folder becomes "/disc/Viewer" and the program
  // "/disc/Viewer/Lumiscope"; anything but a regular file there counts as no program.
  char current[4096] = {};
  if (!getcwd(current, sizeof current)) return {};
  std::string folder = current;
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return {};
  *viewerFolder = qor::kernel::ResolvePath(folder.substr(0, slash) + "/Viewer");
  const std::string program = qor::kernel::ResolvePath(*viewerFolder + "/Lumiscope");
  struct stat info {};
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return program;
}

void LaunchAdvancedViewer() {
  std::string viewerFolder;
  const std::string program = FindViewerProgram(&viewerFolder);
  if (program.empty()) return;
  StartAndWaitForWindow(program, kDiscModeSwitch, viewerFolder.c_str(), FindAdvancedViewer, kLaunchLookPause);
}

}  // namespace

extern "C" int StartAdvancedViewer(const char* studyId) {
  if (!FindAdvancedViewer()) LaunchAdvancedViewer();
  HWND viewer = g_viewer.load();
  if (!viewer) return 0;
  // A null text and one without leading digits both give id 0, and the message is still sent.
  const long id = studyId ? std::strtol(studyId, nullptr, 10) : 0;
  return int(SendMessage(viewer, kOpenStudyMessage, WPARAM(id), 0));
}

extern "C" int CloseAdvancedViewer() {
  HWND viewer = FindAdvancedViewer();
  if (!viewer) return 0;
  return int(SendMessage(viewer, WM_CLOSE, 0, 0));
}
