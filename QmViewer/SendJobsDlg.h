// CSendJobsDlg: "Examine Send Jobs", the jobs the send server holds for one
// destination. Modeless: made and shown by its constructor, it deletes itself
// when its window goes. The list is refreshed on opening, on request, on a
// destination change and by a timer; closing remembers the destination.
// Main thread only.
#pragma once

#include "JobListRows.h"
#include "ScalableDialog.h"

#include "framework/ControlWrappers.h"

#define IDD_SEND_JOBS 307

class CSendJobsDlg : public CScalableDialog {
  DECLARE_DYNAMIC(CSendJobsDlg)

 public:
  // With x and y both 0 or more the window's corner goes to that point.
  CSendJobsDlg(float fScale, int x, int y, CWnd* pParent = nullptr);
  ~CSendJobsDlg() override;

  CWnd m_stTotal;
  CComboBox m_cbDestination;
  CListCtrl m_lcJobs;
  int m_nSortColumn = 1;
  BOOL m_bSortAscending = FALSE;
  UINT_PTR m_nTimer = 0;

  void RefreshList();
  void SortByColumn(int nColumn);

  // The time a job was submitted, as the list shows it (local time); empty
  // for -1.
  static CString FormatSubmitTime(long nSeconds);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void PostNcDestroy() override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnDestroy() override;
  void OnRefresh();
  void OnDestinationChange();
  void OnCancelJob();
  void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
  void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  DECLARE_MESSAGE_MAP()

 private:
  void SetUpList();
  void ReadJobs();
  void SelectRow(const CString& strRemembered);
  CString RowText(int nRow) const;
  void UpdateButtons();
  long SelectedJob() const;
  void StartTimer();

  CJobRowMap m_rows;
};
