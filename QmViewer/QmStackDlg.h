// CQmStackDlg: the floating window of the cine and paging tool: the rate
// slider and buttons, and wrap or back-and-forth play.
#pragma once

#include "QmToolDlg.h"

class CGTToolKit;

class CQmStackDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmStackDlg)

 public:
  static constexpr UINT IDD = 165;

  explicit CQmStackDlg(CWnd* pOwner = nullptr);

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }
  virtual CGTToolKit* GetKit() { return m_pKit; }

  CString m_strInfo;
  BOOL m_bWrap = FALSE;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnSlider(WPARAM wParam, LPARAM lParam);
  void OnRate(UINT nID);
  void OnWrap();
  void OnCine();
  void OnPaging();
  DECLARE_MESSAGE_MAP()

 private:
  void SetRate(CGLToken* pToken, int nRate);
};
