// CQmGlassDlg: the floating window of the magnifying glass: its filter
// (smooth to sharp) and a window and level taken from the magnified area.
#pragma once

#include "QmToolDlg.h"

class CQmGlassDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmGlassDlg)

 public:
  static constexpr UINT IDD = 190;

  explicit CQmGlassDlg(CWnd* pOwner = nullptr);

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  UINT GetDialogID() override { return IDD; }

  BOOL m_bAutoLevel = FALSE;
  BOOL m_bAutoEqualize = FALSE;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnSlider(WPARAM wParam, LPARAM lParam);
  void OnSmooth();
  void OnNormal();
  void OnSharp();
  void OnEqualize();
  void OnAutoEqualize();
  void OnApply();
  void OnAutoLevel();
  DECLARE_MESSAGE_MAP()

 private:
  void SetFilter(double dFactor);
};
