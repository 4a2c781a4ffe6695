// CQmLinkDlg: the floating window of the series link tool: whether the
// alignment applies within a study or across the patient's studies, the
// stored choice of cross-study linking ("System`Link" "CrossStudy"), and
// the reset of the alignment.
#pragma once

#include "QmToolDlg.h"

class CQmLinkDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmLinkDlg)

 public:
  static constexpr UINT IDD = 269;

  explicit CQmLinkDlg(CWnd* pOwner = nullptr);

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }

  BOOL m_bSameStudy = FALSE;
  BOOL m_bCrossStudy = FALSE;
  BOOL m_bDifferentStudies = FALSE;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitIgnored(WPARAM wParam, LPARAM lParam);
  void OnSameStudy();
  void OnDifferentStudies();
  void OnCrossStudy();
  void OnReset();
  DECLARE_MESSAGE_MAP()

 private:
  // Sets every open study of the current patient to the link mode; the
  // number of open studies.
  int SetLinkModes(int nMode);
  void SelectLinkFunction();
};
