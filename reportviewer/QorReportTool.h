// The report viewer's COM object: finds a study's reports through the
// server's study source and shows them in the server's one report window;
// it can watch its caller's process and then give up its hold on the server.
#pragma once

#include "IQorReportTool.h"

#include "base/String.h"
#include "com/Atl.h"

#include <atomic>

class CQorReportTool final : public IDispatchDualImpl<IQorReportTool> {
 public:
  CQorReportTool();

  HRESULT CanFind(BOOL* pVal) override;
  HRESULT CanView(BOOL* pVal) override;
  HRESULT CanEdit(BOOL* pVal) override;
  HRESULT FindReport(LONG* pVal) override;
  HRESULT ViewReport(LONG lStudyID, LONG* pVal) override;
  HRESULT EditReport(LONG lStudyID, LONG* pVal) override;
  HRESULT HasReport(LONG lStudyID, BOOL* pVal) override;
  HRESULT CloseReport(LONG lStudyID, LONG* pVal) override;
  HRESULT MoveWindow(LONG enumWindowType, LONG enumFreeSideEdge, LONG left, LONG top, LONG width, LONG height,
                     LONG* pVal) override;
  HRESULT HideWindow(LONG enumWindowType, LONG* retVal) override;
  HRESULT InitializeServer(LONG ParentProcessID, BOOL* pVal) override;
  HRESULT LoadReportControl(BSTR sAddinControlName, BOOL* pVal) override;

  // Creates an object for the class factory.
  static HRESULT Create(REFIID riid, void** ppv);
  // Parent watchers whose thread has not returned yet.
  static int RunningWatchers() { return ms_nRunningWatchers.load(); }

 protected:
  void FinalRelease() override;

 private:
  ~CQorReportTool() override;
  void AddDispatchMembers();
  static DWORD WINAPI WatchParentProcess(LPVOID parameter);
  // Steps 1 to 3 of FindReport: the dialog run on its placement; the
  // patient id and accession typed, or false when it was not ended by "View".
  bool RunFindDialog(CString& patientId, CString& accession);

  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  HANDLE m_hStop = nullptr;  // set when the object goes; ends the watcher
  DWORD m_dwParentId = 0;
  static inline std::atomic<int> ms_nRunningWatchers{0};
};
