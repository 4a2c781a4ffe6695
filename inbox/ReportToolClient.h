// The inbox's one connection to the report server "QorReportTool.QorReportTool"
// (the library "Verdicta"), made on first use by temporary
// self-registration and kept until the main dialog goes.
#pragma once

#include "com/Com.h"

// The report server's dual interface, in the order of its slots.
// {997275E1-7F90-4F9F-AA11-9FA8EB8A1209}
inline constexpr IID IID_IQorReportTool = {0x997275E1, 0x7F90, 0x4F9F, {0xAA, 0x11, 0x9F, 0xA8, 0xEB, 0x8A, 0x12, 0x09}};

struct IQorReportTool : IDispatch {
  virtual HRESULT CanFind(BOOL* pVal) = 0;
  virtual HRESULT CanView(BOOL* pVal) = 0;
  virtual HRESULT CanEdit(BOOL* pVal) = 0;
  virtual HRESULT FindReport(long* pVal) = 0;
  virtual HRESULT ViewReport(long lStudyID, long* pVal) = 0;
  virtual HRESULT EditReport(long lStudyID, long* pVal) = 0;
  virtual HRESULT HasReport(long lStudyID, BOOL* pVal) = 0;
  virtual HRESULT CloseReport(long lStudyID, long* pVal) = 0;
  virtual HRESULT MoveWindow(long enumWindowType, long enumFreeSideEdge, long left, long top, long width, long height,
                             long* pVal) = 0;
  virtual HRESULT HideWindow(long enumWindowType, long* retVal) = 0;
  virtual HRESULT InitializeServer(long ParentProcessID, BOOL* pVal) = 0;
  virtual HRESULT LoadReportControl(BSTR sAddinControlName, BOOL* pVal) = 0;
};

namespace qor::inbox {

constexpr char kReportToolLibrary[] = "Verdicta";
constexpr char kReportToolProgID[] = "QorReportTool.QorReportTool";

// 1 when the report server is held afterwards, else 0; nothing is shown.
int CreateReportTool();
// Releases the report server when it is held.
void ReleaseReportTool();
// The held report server, or null.
IQorReportTool* ReportTool();
// Asks the report server to show the study's reports; false when it could
// not be created or answered an error.
bool ViewStudyReport(int nStudyID);

}  // namespace qor::inbox
