// CQmLevelDlg: the floating window of the window and level tool. It shows
// the width and centre of the bound image's display window, takes typed
// values, offers the built-in presets and the named presets of the image's
// modality (configuration nodes "LEVEL`<modality>`<name>" with the entry
// "Range" = "low, high"), saves and deletes named presets, and can apply
// the setting to every image of the series.
#pragma once

#include "QmToolDlg.h"

#include "base/String.h"
#include "framework/ControlWrappers.h"

#include <vector>

struct LEVEL_PRESET {
  int nCode = 0;
  double dLow = 0.0;
  double dHigh = 0.0;
  CString strName;
  // The configuration node the preset was read from; empty for the
  // built-in presets.
  CString strNode;
};

class CQmLevelDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmLevelDlg)

 public:
  static constexpr UINT IDD = 161;
  static constexpr int CODE_ORIGINAL = 0x30001;
  static constexpr int CODE_ESTIMATE = 0x30002;
  static constexpr int CODE_INVERT = 0x30003;
  static constexpr int CODE_CONFIGURED = 0x30004;

  explicit CQmLevelDlg(CWnd* pOwner = nullptr);
  ~CQmLevelDlg() override;

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }
  // A colour image (its first buffer neither 16 bits nor 8 or fewer), or no
  // image or kit: the series-wide actions are skipped.
  virtual BOOL IsTrueColor(CGLToken* pToken);

  // Rebuilds the preset list for the token (the kit's when null).
  void RebuildPresets(CGLToken* pToken);
  // Selects the preset of that name in the list; FALSE when there is none.
  BOOL SelectPreset(const CString& strName);
  const std::vector<LEVEL_PRESET>& GetPresets() const { return m_aPresets; }
  // The selected preset of the list control, or null.
  const LEVEL_PRESET* GetSelectedPreset() const;
  // The modality of the token's image (empty without record).
  static CString ModalityOf(CGLToken* pToken);
  // Whether a preset name or modality text may name a configuration node:
  // not empty, and without a backquote, "=" or a control character.
  static bool IsNodeNameUsable(const CString& strText);

  // Members, in their fixed order.
  BOOL m_bTyping = FALSE;
  std::vector<LEVEL_PRESET> m_aPresets;
  CComboBox m_wndPresets;  // control 1081
  BOOL m_bApplyAll = FALSE;
  CString m_strLevel;
  CString m_strWindow;
  int m_nLevel = 0;
  int m_nWindow = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnKitCapture(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitRelease(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  void OnPresetChosen();
  void OnWindowChanged();
  void OnLevelChanged();
  void OnApplyAll();
  void OnSaveAs();
  void OnDelete();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyAcrossSeries(bool bKeepOnImage);
  void ApplyTyped();
  void OnTextChanged(bool bLevel);
  void SelectPresetMatchingDisplay(CGLToken* pToken, const CString& strModality);
  BOOL ApplyMenuPreset(CGLToken* pToken, int nFunction, CGLIcon* pIcon);
  void GiveKitRange(double dLow, double dHigh, int nCode);

  bool m_bInTextChange = false;
};
