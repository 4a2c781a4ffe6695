// CQmAnnotateDlg: the floating window of the measurement and annotation
// tool. It chooses the kind of mark the annotation kit draws, the marks'
// colour, text size and persistence, calibrates the scale, clears marks and
// numbers spine labels; the kit asks it for the next label through
// IUIAnnotate.
#pragma once

#include "QmToolDlg.h"
#include "UIAnnotate.h"

#include "base/String.h"

class CGTAnnotateKit;

class CQmAnnotateDlg : public CQmToolDlg, public IUIAnnotate {
  DECLARE_DYNAMIC(CQmAnnotateDlg)

 public:
  static constexpr UINT IDD = 261;
  static constexpr int LABEL_COUNT = 25;

  explicit CQmAnnotateDlg(CWnd* pOwner = nullptr);
  ~CQmAnnotateDlg() override;

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  void OnCloseStudy(CFxStudy* pStudy) override;
  UINT GetDialogID() override { return IDD; }
  // Closes the tool, asking first when marks would lose their scale.
  virtual void CloseTool();

  // The window's side of the kit's questions.
  int ResetLabel();
  CString NextLabel();
  BOOL IsApplyToAll();

  // The label list ("C1" to "C7", "T1" to "T12", "L1" to "L6", then an
  // empty entry) and the process-wide numbering state.
  static const char* const s_aLabels[LABEL_COUNT + 1];
  static int s_nNextLabel;
  static BOOL s_bNumberUp;
  static BOOL s_bApplyToAll;

  CGTAnnotateKit* GetAnnotateKit() const;

  // Members after the controls, in their fixed order.
  CString m_strInfo;
  BOOL m_bArrow = FALSE, m_bEllipse = FALSE, m_bDelete = FALSE, m_bAngle = FALSE, m_bDistance = FALSE,
       m_bRoi = FALSE, m_bPointAttenuation = FALSE, m_bText = FALSE, m_bTextAuto = FALSE, m_bShowOnAll = FALSE,
       m_bCalibrate = FALSE;
  BOOL m_bPersistent = FALSE;
  float m_fScale = 10.0f;
  int m_nTool = 0;
  int m_cxFull = 0;
  int m_cyFull = 0;
  int m_nLabel = 0;

 protected:
  // IUIAnnotate, for the kit.
  int Reinitialize() override { return ResetLabel(); }
  CString GetNextLabel() override { return NextLabel(); }
  int IsLabelShared() override { return IsApplyToAll(); }

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  LRESULT OnKitRefresh(WPARAM wParam, LPARAM lParam);
  void OnToolButton(UINT nID);
  void OnDeleteAllButton();
  void OnCalibrateButton();
  void OnPersistent();
  void OnColour();
  void OnSizeChosen();
  void OnSizeUp();
  void OnSizeDown();
  void OnUpdateScale();
  void OnScaleChanged();
  void OnScaleLeft();
  void OnStatistics();
  void OnLabelChosen();
  void OnUp();
  void OnDown();
  void OnApplyToAll();
  DECLARE_MESSAGE_MAP()

 private:
  void ChooseTool(int nFunction, bool bFromInvoke);
  void DeleteAll();
  void CloseEditors();
  void ForceDirection();
  void ShowLabel();
  void StepSize(int nStep);
  void LoadBitmaps();
};
