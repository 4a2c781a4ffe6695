// The main window's private messages that the data model and the loader
// send or post to it.
#pragma once

#include "base/Messages.h"

// Posted when a study's images change; wParam the study's private id.
#define WM_SELECTSTUDY (WM_USER + 31)
// Sent by the loader thread; wParam the CFxFolderInfo, lParam the load
// request's parameter; the result is the CFxStudy, 0 when it failed.
#define WM_CREATEFOLDER (WM_USER + 107)
// Sent when a patient takes a study; wParam the CFxStudy, lParam the load
// request's parameter.
#define WM_ADDSTUDY (WM_USER + 109)
// Sent when a study takes a series; wParam the CFxSeries. The loader sends
// wParam 0 and lParam 1 when a study's load fails.
#define WM_ADDSERIES (WM_USER + 110)
// Sent once per series when a study's load ends; wParam the CFxSeries.
#define WM_ENDSERIES (WM_USER + 111)
// Sent when a study's load ends; wParam the CFxStudy.
#define WM_ENDSTUDY (WM_USER + 114)
// Posted by the loader (0, 0) as it starts on a study.
#define WM_CLOSENOSTUDIES (WM_USER + 122)
