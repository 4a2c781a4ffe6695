// The watch on the process that started the inbox: when it ends, the inbox
// saves its settings and ends too, with exit code 0.
#pragma once

#include "base/Types.h"

#include <functional>

// Sent by the watcher to the main dialog, which saves its settings on its own
// thread and answers 1 when the file was written.
constexpr UINT WM_INBOX_SAVESETTINGS = 0x0400 + 0x1A0;

namespace qor::inbox {

// How long the watcher waits for the dialog's save.
constexpr UINT kSaveWaitMs = 5000;

// Keeps the caller's id and the dialog's window; when the id is not 0 and
// the window exists, starts the watcher thread. Whether it was started.
BOOL StartCallerWatch(DWORD dwCallerID, HWND hDialog);
// The values the watch keeps.
DWORD WatchedCallerID();
HWND WatchedDialog();

// Whether the process with the id runs: it opens, and a wait of no time
// does not find it ended (a process that ended but was not yet reaped still
// opens).
bool CallerProcessRuns(DWORD dwProcessID);

// What the watcher does last once the caller ended; by default it ends this
// process at once with the code. Tests put their own.
void SetProcessEnd(std::function<void(UINT)> end);

}  // namespace qor::inbox
