// CStudyListDlg: "Study List For Current Patient", the studies the study
// source knows for one of the open patients (not only the open ones), with
// date, modality, procedures, diagnoses, report status and load state. The
// chosen studies are asked of the main window with WM_OPENSTUDY, aimed at
// the tab strip that was under the pointer when the dialog opened. The
// dialog holds a reference on its patient and on every listed record while
// it runs, so that an exit run inside its modal loop frees neither.
#pragma once

#include "base/DateTime.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"

#include <vector>

class CMainFrame;
class CFxPatient;
class CFxStudyInfo;

#define IDD_STUDY_LIST 176

class CStudyListDlg : public CDialog {
  DECLARE_DYNAMIC(CStudyListDlg)

 public:
  CStudyListDlg(CWnd* pMainWnd, int nPatient);
  ~CStudyListDlg() override;
  CStudyListDlg(const CStudyListDlg&) = delete;
  CStudyListDlg& operator=(const CStudyListDlg&) = delete;

  virtual void FillPatients();
  virtual void FillStudies();
  // Makes the dialog's patient current and asks for every selected study in
  // list order; nothing when the patient is no longer open.
  virtual void OpenSelected();

  // The list column's text for an exam date ("(unknown date)" when invalid).
  static CString DateText(const COleDateTime& date);

  CString m_strOpenText;
  int m_nPatient;
  CMainFrame* m_pMainFrame;
  void* m_pViewTarget = nullptr;
  CListCtrl m_list;
  CComboBox m_combo;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnOpen();
  void OnPatientChange();
  void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  void OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
  DECLARE_MESSAGE_MAP()

 private:
  void TakeViewTarget();
  void SizeToMonitor();
  void LayOut();
  void InsertColumns();
  // The item's texts; column widths seen so far are raised.
  void AddRecord(CFxPatient* pPatient, CFxStudyInfo* pRecord, std::vector<int>& widths);
  // The monitor under the pointer, else the main window's rectangle.
  CRect PlacementRect() const;
  void CentreOn(const CRect& rectSelf, UINT nFlags);
  void HoldPatient(CFxPatient* pPatient);
  void ReleaseRecords();

  CFxPatient* m_pHeldPatient = nullptr;
  std::vector<CFxStudyInfo*> m_heldRecords;
};
