// What the viewer launchers share: the viewer's window contract and the
// start of a program followed by a bounded wait for its window.
#pragma once

#include "base/Types.h"

#include <functional>
#include <string>

namespace qor::launch {

// The viewer's main window: its caption, the start of its class name, and
// the message that opens a study (wParam the study's private id, lParam 0).
constexpr const char* kViewerCaption = "Kavo Tarsel - Advanced Viewer";
constexpr const char* kViewerClassPrefix = "VODOVUROZAZ:DISK";
constexpr UINT kOpenStudyMessage = 0x0400 + 106;
// The switch that puts the viewer into disc mode.
constexpr const char* kDiscModeSwitch = "/Tarsel";
// How long a launcher waits for the window of a viewer it started.
constexpr DWORD kViewerWaitLimit = 30000;

// Starts program (a full path) with the one argument, in the working folder
// (null: ours), without a shell and without handing it our handles; then
// looks for its window with find() every pauseMs until it shows, the process
// ends, or limitMs passed. The window, or null when the start failed, the
// process ended first or the time ran out. The process handle is closed.
HWND StartAndWaitForWindow(const std::string& program, const std::string& argument, const char* workingFolder,
                           const std::function<HWND()>& find, DWORD pauseMs, DWORD limitMs = kViewerWaitLimit);

// The text with every "%20" read as one blank.
std::string DecodeBlanks(std::string text);

}  // namespace qor::launch
