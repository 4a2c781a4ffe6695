// The customise page "ToolBars" (every bar listed, shown or hidden, new,
// renamed and deleted user bars, the icon size slider), its button palette
// from which new buttons are dragged onto the bars, and the library's own
// modeless sheet "Customize" that holds the page.
#pragma once

#include "TbControl.h"

#include "framework/Afx.h"
#include "framework/PropertySheet.h"

#define IDD_TB_CUSTOMIZE_TOOLBARS 6302
#define IDS_TB_CUSTOMIZE 6301
#define IDC_TB_PROMPT 6202
#define IDC_TB_LIST 6204
#define IDC_TB_NAME 6205
#define IDC_TB_NEW 6206
#define IDC_TB_DELETE 6207
#define IDC_TB_UPDATE 6208
#define IDC_TB_SLIDER 6211
#define IDC_TB_GROUP 6212
#define IDC_TB_BUTTONS 6213
#define IDC_TB_VERSION 6214

// The palette's layout in a client area.
struct CTbDrawMetrics {
  int gapX = 16, gapY = 16;
  int columns = 0, visibleRows = 0, totalRows = 0;
  int xMargin = 0, yMargin = 0;
  static CTbDrawMetrics Compute(CSize client, CSize image, int count);
};

class CTbButtonsControl : public CWnd {
 public:
  CTbButtonsControl() = default;
  ~CTbButtonsControl() override;

  BOOL LoadButtons(UINT nBitmapID, UINT nToolBarID);
  void SetPromptWindow(CWnd* pPrompt) { m_pPrompt = pPrompt; }
  CTbDrawMetrics GetMetrics() const;
  // The palette index of a visible cell under a client point, or -1.
  int IndexAt(CPoint point) const;
  int GetFirstRow() const { return m_nFirstRow; }
  int GetSelected() const { return m_nSelected; }
  int GetButtonCount() const { return int(m_commands.size()); }
  UINT GetCommand(int nIndex) const;
  // Scrolls to a first visible row within the range and repaints.
  void ScrollTo(int nRow);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Paint();
  void UpdateScrollBar();
  void OnPress(CPoint point);
  void OnRelease(CPoint screen);

  HBITMAP m_hBitmap = nullptr;
  UINT m_nBitmapID = 0;
  CSize m_sizeImage{0, 0};
  std::vector<UINT> m_commands;
  int m_nFirstRow = 0;
  int m_nSelected = -1;
  CWnd* m_pPrompt = nullptr;
  BOOL m_bPaletteDrag = FALSE;
};

class CTbCustomizeToolBars : public CPropertyPage {
 public:
  CTbCustomizeToolBars(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame);
  ~CTbCustomizeToolBars() override;

  void OnReset() override;
  BOOL LoadButtons(UINT nBitmapID, UINT nToolBarID) { return m_wndButtons.LoadButtons(nBitmapID, nToolBarID); }
  CTbControl* GetSelectedToolBar(BOOL bUserOnly);
  // The version line for a product folder (empty: the product text alone).
  static CString VersionLine(LPCSTR pszRootPath);

  CCheckListBox m_listToolBars;
  CEdit m_editName;
  CSliderCtrl m_sliderSize;
  CTbButtonsControl m_wndButtons;
  CStatic m_staticPrompt, m_staticVersion;

  void OnSelChange();
  void OnDblClk();
  void OnNew();
  void OnDelete();
  void OnUpdateName();

 protected:
  BOOL OnInitDialog() override;
  // The slider moved: the selected bar takes its icon size.
  LRESULT OnVScrollMessage(WPARAM wParam, LPARAM lParam);
  BOOL AddToolBar(CTbControl* pBar);
  void ShowBar(CTbControl* pBar, BOOL bShow);

  UINT m_nBitmapID, m_nToolBarID;
  CFrameWnd* m_pFrame;
  CFont m_fontPrompt;
  DECLARE_MESSAGE_MAP()
};

class CTbCustomizeDlg : public CPropertySheet {
 public:
  explicit CTbCustomizeDlg(CWnd* pParent);
  static CTbCustomizeDlg* CreateCustomizeDlg(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame);
  CTbCustomizeToolBars* m_pPage = nullptr;

 protected:
  void OnDestroy() override;
  void PostNcDestroy() override;
};
