// Launchpin: starts the viewer from the disc and hands it a study, or closes it.
//
//   Launchpin <viewer folder> <study id | WM_CLOSE>
//
// "%20" in the folder reads as a blank. Exit codes: 0 the message was sent,
// or a close request found no viewer; 1 the launcher could not reach the
// desktop, or the viewer it started showed no window; 2 too few arguments.
#include "ViewerStart.h"

#include "desktop/Desktop.h"
#include "kernel/Path.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace qor::launch;

HWND FindViewer() { return FindWindow(nullptr, kViewerCaption); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Usage: Launchpin <viewer folder> <study id | WM_CLOSE>\n", stderr);
    return 2;
  }
  if (!qor::desktop::Start()) {
    std::fputs("Fatal Error: MFC initialization failed\n", stderr);
    return 1;
  }
  const std::string folder = DecodeBlanks(argv[1]);
  const bool close = qor::kernel::EqualNoCase(argv[2], "WM_CLOSE");

  HWND viewer = FindViewer();
  if (!viewer) {
    if (close) return 0;
    const std::string program = qor::kernel::ResolvePath(folder + "/Lumiscope");
    viewer = StartAndWaitForWindow(program, kDiscModeSwitch, nullptr, FindViewer, 100);
    if (!viewer) {
      std::fputs("Viewer did not start\n", stderr);
      return 1;
    }
  }
  if (close) SendMessage(viewer, WM_CLOSE, 0, 0);
  else SendMessage(viewer, kOpenStudyMessage, WPARAM(std::atoi(argv[2])), 0);
  return 0;
}
