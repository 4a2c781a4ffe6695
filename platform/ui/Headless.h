// The desktop as the display back end shows it: composing the visible
// top-level windows and taking screenshots, for tests and for running the
// programs without a screen.
#pragma once

#include "display/Backend.h"
#include "ui/Window.h"

#include <string>

namespace qor::ui {

// Hands the visible top-level windows, bottom first, to the back end.
void PresentDesktop();
// The desktop after presenting it.
qor::display::Image CaptureDesktop();
// One window (its whole rectangle, non-client area included) as its
// top-level surface holds it; child windows are cut from their top-level
// window. An empty image for an unknown window.
qor::display::Image CaptureWindow(HWND hwnd);
// PNG files of the two; false with a message when the file cannot be written.
bool SaveDesktopScreenshot(const std::string& path, std::string* error = nullptr);
bool SaveWindowScreenshot(HWND hwnd, const std::string& path, std::string* error = nullptr);

// With QOR_HEADLESS_SCREENSHOT=FILE on the headless back end the desktop is
// written to FILE (PNG) while the program runs: every interval when it
// changed and shows a window, and once more as the last visible top-level
// window goes. The interval (100 ms) and the counts are for tests.
void SetHeadlessScreenshotInterval(DWORD ms);
struct HeadlessScreenshotCounts {
  unsigned composes = 0;  // passes of the writer
  unsigned writes = 0;    // files written
};
HeadlessScreenshotCounts GetHeadlessScreenshotCounts();

}  // namespace qor::ui
