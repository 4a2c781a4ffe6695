// CQmTileDlg: the floating window of the layout tool. It keeps the layout
// presets of the current study's modality (configuration nodes under
// "Preset`<modality>" with the entries "Layout" = "columns, rows" and
// "Type") and offers them in the layout tool's menu; choosing one sets the
// active panel's grid and lets the display script apply the panel settings.
#pragma once

#include "QmToolDlg.h"

#include "CfList.h"
#include "base/String.h"
#include "framework/ControlWrappers.h"

#include <vector>

class CFxStudy;

struct LAYOUT_PRESET {
  CString strName;
  int nCols = 0;
  int nRows = 0;
  int nType = 0;
};

class CQmTileDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmTileDlg)

 public:
  static constexpr UINT IDD = 189;

  explicit CQmTileDlg(CWnd* pOwner = nullptr);
  ~CQmTileDlg() override;

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }

  // Rebuilds the preset and protocol lists for the frame under the cursor;
  // FALSE when there is no frame, study, record or desk.
  BOOL RebuildLists();
  const std::vector<LAYOUT_PRESET>& GetPresets() const { return m_aPresets; }

  // Members, in their fixed order.
  std::vector<LAYOUT_PRESET> m_aPresets;
  CCfList m_listProtocols;  // the protocols offered (items of the store)
  CComboBox m_wndProtocols;  // control 1107
  CComboBox m_wndLayouts;    // control 1098
  int m_nPreset = -1;
  int m_nPlaceMode = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnRButtonDblClk(UINT nFlags, CPoint point) override;
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitReset(WPARAM wParam, LPARAM lParam);
  void OnLayoutMode();
  DECLARE_MESSAGE_MAP()

 private:
  BOOL ApplyPreset(CGLIcon* pIcon);
};
