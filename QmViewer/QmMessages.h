// The main window's private messages and command ids. Messages that other
// libraries name (engine windows, the data model) keep their names there;
// this header adds the viewer's own.
#pragma once

#include "FxMessages.h"
#include "GLFrame.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLPanel.h"
#include "GLSeries.h"

#define WM_LOADDROPPEDFILE (WM_USER + 4)
#define WM_CREATECHILDWINDOW (WM_USER + 5)
#define WM_SHOWPRINTJOBS (WM_USER + 11)
#define WM_CREATETOOLBARS (WM_USER + 24)
#define WM_REFRESHPANELS (WM_USER + 26)
#define WM_SHOWSENDJOBS (WM_USER + 28)
#define WM_SHOWREPORT (WM_USER + 29)
#define WM_SETSTATUSTEXT (WM_USER + 34)
#define WM_OPENSTUDY (WM_USER + 106)
#define WM_CLOSESTUDY (WM_USER + 108)
#define WM_CLOSEPATIENT (WM_USER + 113)
#define WM_IMAGELOADFAILURE (WM_USER + 115)
#define WM_CHECKSTUDYSIZE (WM_USER + 116)
#define WM_STUDYRELEASED (WM_USER + 117)
#define WM_RETRIEVEFROMARCHIVE (WM_USER + 118)
#define WM_NOMORESTUDIES (WM_USER + 119)
#define WM_AUTOCLOSESTUDY (WM_USER + 120)
#define WM_AUTOCLOSESTUDY2 (WM_USER + 121)

#ifndef ID_APP_EXIT
#define ID_APP_EXIT 57665
#endif
#ifndef ID_HELP
#define ID_HELP 57670
#endif

// The viewer's commands handled by the main window itself.
#define ID_SWITCH_THUMBNAILS 32919
#define ID_CROSSREF_LINES 32921
#define ID_SET_DIAGNOSIS 32922
#define ID_CLOSE_UNREPORTED 32923
#define ID_HELP_README 32924
#define ID_STUDY_LIST 32899
#define ID_PATIENT_LIST 32900
#define ID_AUTO_OPEN_NEXT 32918

// The status bar and its panes' indicators.
#define IDW_MAIN_STATUS_BAR 59393
#define ID_INDICATOR_PANE0 287
#define ID_INDICATOR_PANE1 288
#define ID_INDICATOR_PANE2 289

// String resources of the viewer.
#define IDS_APP_TITLE 57344
#define IDS_CONFIG_SHEET 129
