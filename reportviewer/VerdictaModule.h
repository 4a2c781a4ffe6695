// The report viewer server's module: its COM module (object map, lock
// count, registration), its resources, its one study source and the state
// that every object of the server shares.
#pragma once

#include "com/Atl.h"
#include "framework/Afx.h"
#include "Underlay/QorBackendAbstraction.h"

class CReportViewerDlg;

CComModule& VerdictaModule();
// Registers the server's resources (both dialog templates, strings and the
// sort arrows) on the first call; the module handle.
HINSTANCE VerdictaResources();

// The server's study source, made on first use, gone when the library unloads.
CQorBackendAbstraction& GetReportBackend();

// What the objects of one process share.
struct SReportServerState {
  CString m_strDateFormat = "%d-%b-%Y %H:%M";
  CRect m_rcReport{0, 0, 0, 0};       // given by MoveWindow; all 0 while unset
  CRect m_rcFindPlacement{0, 0, 0, 0};
  bool m_bFindPlaced = false;         // the find dialog's rectangle was set
  // The answer cache of HasReport.
  int m_nCachedStudyID = 0;
  int m_nCachedPatientID = 0;
  int m_nCachedReportCount = 0;
  // The report window object, made with the first live object and deleted
  // with the last.
  CReportViewerDlg* m_pReportDlg = nullptr;
  int m_nLiveObjects = 0;
};
SReportServerState& ReportServerState();

// Resource ids of the server.
enum : UINT {
  IDD_FIND_REPORT = 201,
  IDD_REPORT_VIEWER = 202,
  IDI_SORT_ASCENDING = 203,
  IDI_SORT_DESCENDING = 204,
  IDS_NO_REPORTS = 106,
  IDS_UNKNOWN_ERROR = 110,
  IDS_COLUMN_STUDY_DATE = 200,
  IDS_COLUMN_STUDY_DESCRIPTION = 201,
  IDS_COLUMN_ACCESSION = 202,
  IDS_COLUMN_REPORT_DATE = 203,
  IDS_COLUMN_REPORT_DESCRIPTION = 204,
};

// While it lives, the server's own resources are searched first (dialog
// templates and strings of other modules may share its ids).
class CVerdictaResourceScope {
 public:
  CVerdictaResourceScope();
  ~CVerdictaResourceScope();
  CVerdictaResourceScope(const CVerdictaResourceScope&) = delete;
  CVerdictaResourceScope& operator=(const CVerdictaResourceScope&) = delete;

 private:
  HINSTANCE m_hPrevious;
};
