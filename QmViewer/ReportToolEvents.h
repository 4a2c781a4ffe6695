// CReportToolEvents: the main window's sink of the report tool's events. The
// report tool offers no connection point, so the viewer never connects it;
// the sink is only ever disconnected, and its events run when a source
// calls them through the event interface.
#pragma once

#include "framework/Automation.h"
#include "framework/CmdTarget.h"

class CReportToolEvents : public CCmdTarget {
  DECLARE_DYNCREATE(CReportToolEvents)

 public:
  CReportToolEvents();
  ~CReportToolEvents() override;

  // Ends the connection with its source; FALSE (nothing changed) when the
  // source refuses. TRUE without a source.
  BOOL Unadvise();

  // The connection: its cookie (0 when none) and its source (null when none).
  DWORD m_dwCookie = 0;
  IUnknown* m_pUnkSrc = nullptr;

 protected:
  // The report window of a study was closed: the next command-state update
  // asks again whether the study has reports, and with "ReportCloseNotify"
  // set the study is closed.
  void ReportClosed(long nStudyId);
  void ViewImages(long) {}
  void KeyPressed(long) {}
  void WindowClosed(long) {}
  void WindowMoved(long, long, long, long, long) {}

  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
};
