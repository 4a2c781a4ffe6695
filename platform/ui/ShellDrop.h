// Files dropped from the desktop shell onto a window.
//
// A window that accepts files (DragAcceptFiles, the WS_EX_ACCEPTFILES style)
// receives WM_DROPFILES with an HDROP in wParam: the dropped paths and the
// drop point. The receiver reads them with DragQueryFile and DragQueryPoint
// and frees the handle with DragFinish. Drops enter the system through
// qor::ui::InjectFileDrop, which the display back end and the tests use.
#pragma once

#include "ui/Window.h"

#include <string>
#include <vector>

QOR_DECLARE_HANDLE(HDROP);

void DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF: the number of files. lpszFile null: the length of the
// name (without the terminator). Otherwise copies at most cch - 1
// characters and a terminator and answers the characters copied.
UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
// The drop point in the client coordinates of the receiving window; TRUE
// when it lies in its client area.
BOOL DragQueryPoint(HDROP hDrop, LPPOINT lppt);
void DragFinish(HDROP hDrop);

namespace qor::ui {

// Drops the paths at a screen point: the cursor moves there, and the first
// window from the one under the point up its parents that accepts files
// gets WM_DROPFILES (posted). Answers that window, null when none accepts
// files (nothing is posted then).
HWND InjectFileDrop(POINT screen, const std::vector<std::string>& paths);

}  // namespace qor::ui
