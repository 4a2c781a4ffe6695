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

}  // namespace qor::ui
