// CToolBar: the toolbar control as a control bar. Buttons come from a
// toolbar template of the module resources (LoadToolBar, Resources.h) or from SetButtons;
// the images from the template's bitmap. At idle time every button asks the
// frame whether its command is enabled and checked.
#pragma once

#include "framework/ControlBar.h"
#include "framework/ControlWrappers.h"
#include "framework/Resources.h"
#include "controls/ToolbarControl.h"

#include <vector>

// Button styles of SetButtonStyle/GetButtonStyle: the control's style in the
// low word, its state in the high word (with the enabled bit meaning disabled).
#define TBBS_BUTTON MAKELONG(TBSTYLE_BUTTON, 0)
#define TBBS_SEPARATOR MAKELONG(TBSTYLE_SEP, 0)
#define TBBS_CHECKBOX MAKELONG(TBSTYLE_CHECK, 0)
#define TBBS_GROUP MAKELONG(TBSTYLE_GROUP, 0)
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
#define TBBS_DROPDOWN MAKELONG(TBSTYLE_DROPDOWN, 0)
#define TBBS_AUTOSIZE MAKELONG(TBSTYLE_AUTOSIZE, 0)
#define TBBS_CHECKED MAKELONG(0, TBSTATE_CHECKED)
#define TBBS_PRESSED MAKELONG(0, TBSTATE_PRESSED)
#define TBBS_DISABLED MAKELONG(0, TBSTATE_ENABLED)
#define TBBS_INDETERMINATE MAKELONG(0, TBSTATE_INDETERMINATE)
#define TBBS_HIDDEN MAKELONG(0, TBSTATE_HIDDEN)
#define TBBS_WRAPPED MAKELONG(0, TBSTATE_WRAP)

// Thin wrapper of the toolbar control's messages.
class CToolBarCtrl : public CWnd {
 public:
  int GetButtonCount() const { return int(SendMessage(TB_BUTTONCOUNT)); }
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const {
    return BOOL(SendMessage(TB_GETITEMRECT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpRect)));
  }
  BOOL GetRect(int nID, LPRECT lpRect) const {
    return BOOL(SendMessage(TB_GETRECT, WPARAM(nID), reinterpret_cast<LPARAM>(lpRect)));
  }
  BOOL GetButton(int nIndex, LPTBBUTTON lpButton) const {
    return BOOL(SendMessage(TB_GETBUTTON, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpButton)));
  }
  BOOL DeleteButton(int nIndex) { return BOOL(SendMessage(TB_DELETEBUTTON, WPARAM(nIndex))); }
  BOOL InsertButton(int nIndex, LPCTBBUTTON lpButton) {
    return BOOL(SendMessage(TB_INSERTBUTTON, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpButton)));
  }
  BOOL AddButtons(int nNumButtons, LPCTBBUTTON lpButtons) {
    return BOOL(SendMessage(TB_ADDBUTTONS, WPARAM(nNumButtons), reinterpret_cast<LPARAM>(lpButtons)));
  }
  BOOL MoveButton(UINT nOldPos, UINT nNewPos) { return BOOL(SendMessage(TB_MOVEBUTTON, nOldPos, LPARAM(nNewPos))); }
  UINT CommandToIndex(UINT nID) const { return UINT(SendMessage(TB_COMMANDTOINDEX, nID)); }
  BOOL SetState(int nID, UINT nState) { return BOOL(SendMessage(TB_SETSTATE, WPARAM(nID), MAKELPARAM(nState, 0))); }
  int GetState(int nID) const { return int(SendMessage(TB_GETSTATE, WPARAM(nID))); }
  BOOL EnableButton(int nID, BOOL bEnable = TRUE) {
    return BOOL(SendMessage(TB_ENABLEBUTTON, WPARAM(nID), MAKELPARAM(bEnable, 0)));
  }
  BOOL CheckButton(int nID, BOOL bCheck = TRUE) {
    return BOOL(SendMessage(TB_CHECKBUTTON, WPARAM(nID), MAKELPARAM(bCheck, 0)));
  }
  BOOL PressButton(int nID, BOOL bPress = TRUE) {
    return BOOL(SendMessage(TB_PRESSBUTTON, WPARAM(nID), MAKELPARAM(bPress, 0)));
  }
  BOOL HideButton(int nID, BOOL bHide = TRUE) {
    return BOOL(SendMessage(TB_HIDEBUTTON, WPARAM(nID), MAKELPARAM(bHide, 0)));
  }
  BOOL IsButtonEnabled(int nID) const { return BOOL(SendMessage(TB_ISBUTTONENABLED, WPARAM(nID))); }
  BOOL IsButtonChecked(int nID) const { return BOOL(SendMessage(TB_ISBUTTONCHECKED, WPARAM(nID))); }
  BOOL IsButtonHidden(int nID) const { return BOOL(SendMessage(TB_ISBUTTONHIDDEN, WPARAM(nID))); }
  int AddBitmap(int nNumButtons, CBitmap* pBitmap);
  int AddStrings(LPCSTR lpszStrings) {
    return int(SendMessage(TB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszStrings)));
  }
  BOOL SetButtonSize(CSize size) { return BOOL(SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  BOOL SetBitmapSize(CSize size) { return BOOL(SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  HIMAGELIST SetImageList(HIMAGELIST h) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(h)));
  }
  HIMAGELIST GetImageList() const { return reinterpret_cast<HIMAGELIST>(SendMessage(TB_GETIMAGELIST)); }
  HIMAGELIST SetHotImageList(HIMAGELIST h) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(h)));
  }
  HIMAGELIST SetDisabledImageList(HIMAGELIST h) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(h)));
  }
  int HitTest(LPPOINT ppt) const { return int(SendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(ppt))); }
  int GetButtonInfo(int nID, TBBUTTONINFO* ptbbi) const {
    return int(SendMessage(TB_GETBUTTONINFO, WPARAM(nID), reinterpret_cast<LPARAM>(ptbbi)));
  }
  BOOL SetButtonInfo(int nID, TBBUTTONINFO* ptbbi) {
    return BOOL(SendMessage(TB_SETBUTTONINFO, WPARAM(nID), reinterpret_cast<LPARAM>(ptbbi)));
  }
  BOOL SetCmdID(int nIndex, UINT nID) { return BOOL(SendMessage(TB_SETCMDID, WPARAM(nIndex), LPARAM(nID))); }
  int GetBitmap(int nID) const { return int(SendMessage(TB_GETBITMAP, WPARAM(nID))); }
  DWORD SetExtendedStyle(DWORD dwExStyle) { return DWORD(SendMessage(TB_SETEXTENDEDSTYLE, 0, LPARAM(dwExStyle))); }
  DWORD GetToolBarStyle() const { return DWORD(SendMessage(TB_GETSTYLE)); }
  void SetToolBarStyle(DWORD dwStyle) { SendMessage(TB_SETSTYLE, 0, LPARAM(dwStyle)); }
  int GetRows() const { return int(SendMessage(TB_GETROWS)); }
  HWND SetOwner(CWnd* pWnd) {
    return reinterpret_cast<HWND>(SendMessage(TB_SETPARENT, reinterpret_cast<WPARAM>(pWnd ? pWnd->m_hWnd : nullptr)));
  }
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)

 public:
  CToolBar();
  ~CToolBar() override;

  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = TBSTYLE_FLAT,
                DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect rcBorders = CRect(0, 0, 0, 0),
                UINT nID = AFX_IDW_TOOLBAR);

  void SetSizes(SIZE sizeButton, SIZE sizeImage);
  void SetHeight(int cyHeight);
  BOOL LoadToolBar(UINT nIDResource);
  BOOL LoadBitmap(UINT nIDResource);
  // The image well: the bar keeps the bitmap and deletes it with the bar.
  BOOL SetBitmap(HBITMAP hbmImageWell);
  // Buttons with these commands (ID_SEPARATOR: a separator); null ids: nIDCount blank buttons.
  BOOL SetButtons(const UINT* lpIDArray, int nIDCount);

  int CommandToIndex(UINT nIDFind) const;
  UINT GetItemID(int nIndex) const;
  virtual void GetItemRect(int nIndex, LPRECT lpRect) const;
  UINT GetButtonStyle(int nIndex) const;
  void SetButtonStyle(int nIndex, UINT nStyle);
  void GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const;
  void SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage);
  BOOL SetButtonText(int nIndex, LPCSTR lpszText);
  CString GetButtonText(int nIndex) const;
  CToolBarCtrl& GetToolBarCtrl() const;
  int GetCount() const { return GetToolBarCtrl().GetButtonCount(); }

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  CSize CalcDynamicLayout(int nLength, DWORD nMode) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
  int HitTestItem(CPoint point) const override;
  UINT GetItemCommand(int nIndex) const override;

  CSize m_sizeButton{23, 22};
  CSize m_sizeImage{16, 15};
  HBITMAP m_hbmImageWell = nullptr;
  HINSTANCE m_hInstImageWell = nullptr;
  int m_nRsrcImageWell = 0;

 protected:
  // Bars with CBRS_TOOLTIPS (or a control with TBSTYLE_TOOLTIPS) show the tip
  // of the button under the mouse: the tool tip holds one tool, the button
  // the mouse is over, whose text the owner gives with TTN_NEEDTEXT.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;
  BOOL WantsToolTips() const;
  void RelayToolTip(UINT message, WPARAM wParam, LPARAM lParam);

  // Sets the wrap flags for rows at most nWidth wide (-1: one row, 0: one column)
  // and answers the size of the buttons' area.
  CSize WrapButtons(int nWidth);
  CSize CalcLayout(DWORD dwMode, int nLength = -1);
  BOOL GetButton(int nIndex, TBBUTTON* pButton) const;
  BOOL SetButton(int nIndex, const TBBUTTON& button);

  mutable CToolBarCtrl m_ctrl;
  CToolTipCtrl m_wndToolTip;
  UINT m_nToolTipCommand = 0;  // the command of the tool the tip holds (0: none)
  DECLARE_MESSAGE_MAP()
};
