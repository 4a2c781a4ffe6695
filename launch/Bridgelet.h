// Bridgelet: the viewer's way to its outside tools. Only the inbox (Trayhold)
// is live: it is found by its caption "InBox", started when missing, shown on
// top and hidden. The other entry points exist so that the viewer links, and
// answer a fixed result. Every argument belongs to the viewer; the bridge
// reads none of them.
#pragma once

#include "base/Geometry.h"

class CWnd;

int ExToolInit();
int ExToolExit();

// Finds the inbox or starts it; 1 in every case.
int ExStartInBox();
// Finds or starts the inbox, shows it normally and makes it topmost; 1.
int ExOpenInBox(CRect rect);
// Finds or starts the inbox, hides it and drops topmost; 1.
int ExCloseInBox();

int ExStartFolderFinder();
int ExOpenFolderFinder(CRect rect);
int ExCloseFolderFinder();
int ExSetDiagnosis(int notify, int studyId, int scale, CRect rect);
int ExStartPriorStudies();
int ExOpenPriorStudies(CRect rect, long studyId);
int ExClosePriorStudies();
int ExStartScheduleBox();
int ExOpenScheduleBox(CRect rect);
int ExCloseScheduleBox();

// 0: the study may be closed.
int ExCloseStudy(int studyId, CWnd* pWnd, CRect rect, float scale, int closingPatient, int securityLevel,
                 int moreFollow, int reported, int notify);
int ExOpenNextStudy();

// Kept for the library's interface; it holds and does nothing.
class CQorWEBReportTool {
 public:
  CQorWEBReportTool();
  ~CQorWEBReportTool();
  CQorWEBReportTool(const CQorWEBReportTool&) = default;
  CQorWEBReportTool& operator=(const CQorWEBReportTool& other);
};
