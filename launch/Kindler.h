// Kindler: starts the viewer with a study, or closes it; its two functions
// fit the page host's export convention (C functions taking texts).
#pragma once

extern "C" {

// Finds the viewer's window, starting the viewer from "../Viewer/" of the
// current folder when there is none, and sends it the open-study message
// with the decimal study id; the viewer's answer, or 0 without a window.
int StartAdvancedViewer(const char* studyId);
// Sends WM_CLOSE to a running viewer and answers its reply; 0 when none runs.
int CloseAdvancedViewer();

}
