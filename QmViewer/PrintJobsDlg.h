// CPrintJobsDlg: "Examine Print Jobs", the jobs the print server holds for
// one printer. The user picks the printer, shows or hides completed jobs,
// sorts by a column header and cancels an open job. Run modally; the list is
// refreshed on opening, on request and once more than the refresh period has
// passed since the last refresh. Main thread only.
#pragma once

#include "JobListRows.h"
#include "ScalableDialog.h"

#include "framework/ControlWrappers.h"
#include "framework/GdiObject.h"

#include <functional>
#include <map>

#define IDD_PRINT_JOBS 267

class IPrintTool;

class CPrintJobsDlg : public CScalableDialog {
  DECLARE_DYNAMIC(CPrintJobsDlg)

 public:
  CPrintJobsDlg(int nPrinter, LPCSTR lpszPrinterName, CWnd* pParent = nullptr);
  ~CPrintJobsDlg() override;

  CComboBox m_cbPrinter;
  CWnd m_stTotal;
  CListCtrl m_lcJobs;
  CString m_strPrinter;
  int m_nPrinter;
  CFont m_fontList;
  int m_nSortColumn = 1;
  BOOL m_bSortAscending = FALSE;
  DWORD m_dwRefreshPeriod = 30000;
  DWORD m_dwLastRefresh = 0;
  // The tick count of the timed refresh (tests give their own clock).
  std::function<DWORD()> m_clock;

  // Lists the printer's jobs again.
  void RefreshList();
  // A click on a column header.
  void SortByColumn(int nColumn);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnDestroy() override;
  void OnRefresh();
  void OnIncludeCompleted();
  void OnCancelJob();
  void OnPrinterChange();
  void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
  void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  LRESULT OnRefreshMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void SetUpList();
  void ReadJobs(IPrintTool& tool);
  void AddRow(long nJob, CJobRow row, const CString& strStatusText, const CString& strSubmittedOn);
  void SortList();
  void UpdateButtons();
  long SelectedJob() const;

  CJobRowMap m_rows;
  // What does not change once a job is submitted (all but its status and
  // status text), kept from the last refresh for the jobs it listed, so that
  // a later refresh asks the server three calls for a job it saw before.
  struct CKnownJob {
    CJobRow row;
    CString strSubmittedOn;
  };
  std::map<long, CKnownJob> m_known;
  int m_nKnownPrinter = -1;
};
