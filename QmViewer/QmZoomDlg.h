// CQmZoomDlg: the floating window of the zoom and pan tool: the mode
// buttons, a zoom slider, fixed zoom steps and real size from the tool
// menu, applied to one image or the whole series.
#pragma once

#include "QmToolDlg.h"

class CQmZoomDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmZoomDlg)

 public:
  static constexpr UINT IDD = 162;

  explicit CQmZoomDlg(CWnd* pOwner = nullptr);

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }

  // The zoom at which the token's image shows in its real size.
  static float RealSizeZoom(CGLToken* pToken);

  CString m_strInfo;
  BOOL m_bApplyAll = TRUE;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  LRESULT OnKitRelease(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnSlider(WPARAM wParam, LPARAM lParam);
  void OnZoomMode();
  void OnPanMode();
  void OnApplyAll();
  DECLARE_MESSAGE_MAP()

 private:
  void SelectMode(int nButton, int nTool);
};
