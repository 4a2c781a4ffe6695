// CQmRotateDlg: the floating window of the rotate tool: five buttons that
// turn and flip the series, and the view modes from the tool menu.
#pragma once

#include "QmToolDlg.h"

class CQmRotateDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmRotateDlg)

 public:
  static constexpr UINT IDD = 231;

  explicit CQmRotateDlg(CWnd* pOwner = nullptr);
  ~CQmRotateDlg() override;

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }

  BOOL m_bApplyAll = FALSE;

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnKitRelease(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  void OnRotateButton(UINT nID);
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP m_hBitmaps[5] = {};
};
