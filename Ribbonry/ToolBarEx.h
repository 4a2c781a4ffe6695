// CToolBarEx: the toolbar of the library. On top of the framework's toolbar
// it draws a flat look with hot tracking, a gripper and thin borders in the
// library's dock bars, reports its drawing to its owner (NM_CUSTOMDRAW),
// embosses disabled buttons, holds child controls in place of wide
// separators and lets the user rearrange buttons by dragging them (Alt held
// down, or while the customise page is open), within a bar, onto another
// bar or off every bar.
#pragma once

#include "framework/Afx.h"
#include "framework/DC.h"
#include "framework/ToolBar.h"

#include <memory>
#include <vector>

class CToolBarEx : public CToolBar {
  DECLARE_DYNAMIC(CToolBarEx)

 public:
  CToolBarEx();
  ~CToolBarEx() override;

  // Sides the bar may dock at; gives it the library's dock context.
  virtual void EnableDocking(DWORD dwDockStyle);
  virtual void DrawDisabledButton(CDC& dc, const CRect& rect) const;
  virtual void DrawSeparator(CDC& dc, CRect& rect) const;
  virtual void DrawGripper(CDC& dc) const;
  virtual void Draw3DBorders(CDC& dc, CRect& rect);
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  void SetFlatLook(BOOL bFlat);
  BOOL IsFlatLook() const { return m_bFlatLook; }
  void GetSizes(CSize& sizeButton, CSize& sizeImage) const;
  BOOL HasButtonText() const;
  // The window the bar was created in: notifications and queries go there.
  CWnd* GetParentFrame() const;
  void InvalidateButton(int nIndex);
  BOOL IsSeparator(int nIndex) const;
  BOOL IsControl(int nIndex) const;
  // A new bitmap of the image size with the image of the button holding the command (caller owns).
  HBITMAP GetBitmap(UINT nCommand);
  void RecalcLayout();
  BOOL GetMainToolBarFlag() const { return m_bMainToolBar; }
  void SetMainToolBarFlag(BOOL bMain) { m_bMainToolBar = bMain; }
  static int GetConfigDlgCmd() { return m_configDlgCmd; }
  static void SetConfigDlgCmd(int nCmd) { m_configDlgCmd = nCmd; }
  void SetColors(COLORREF face, COLORREF highlight, COLORREF shadow, COLORREF pressed);

  // Embedded controls.
  CWnd* CtrlInsert(CRuntimeClass* pClass, const CRect& rect, UINT nID, int nBefore = -1, DWORD dwStyle = 0);
  CWnd* CtrlReplace(CRuntimeClass* pClass, const CRect& rect, UINT nID, DWORD dwStyle = 0);
  CWnd* GetControl(int nIndexOrID, BOOL bByID = FALSE) const;
  void RepositionControls();

  // Dragging buttons.
  static BOOL IsCustomizeMode();
  static BOOL IsValidDropTarget(CWnd* pWnd, CToolBarEx** ppBar = nullptr);
  int FindDropButton(CPoint ptScreen) const;
  CRect GetMarkerRect(int nIndex) const;
  static void SetMarker(CToolBarEx* pBar, CPoint ptScreen);
  BOOL DoQueryInsert(const TBBUTTON& button, int nIndex);
  BOOL DoQueryDelete(int nIndex);
  BOOL QueryDeleteInsert(const TBBUTTON& button, BOOL bDelete, int nIndex);
  // The press (or the move) at a screen point.
  BOOL BeginDrag(CPoint ptScreen);
  static void DragMove(CPoint ptScreen);
  void EndDrag(BOOL bDrop);
  void CheckMoveControl(CToolBarEx* pTarget, const TBBUTTON& button);
  void RemoveTrailingSeparators();
  // The two drag cursors (drop allowed, drop refused); the caller destroys them.
  static void CreateDragCursors();
  static void DestroyDragCursors();

  static int m_nDragButton;
  static BOOL m_bDragging;
  static BOOL m_bDragCursor;
  static HCURSOR m_hDragCursor, m_hNoDragCursor, m_hOrigCursor;
  static CToolBarEx* m_pDropBar;
  static CPoint m_ptDrop;
  static BOOL m_CustomizeMode;

 protected:
  // The image of an image index drawn at the given size on the face colour (caller owns).
  HBITMAP GetBitmap(int nImage, CSize size);
  CWnd* CreateControl(CRuntimeClass* pClass, const CRect& rect, UINT nID, DWORD dwStyle);
  void CalculateOffsets();
  // The image list the paint uses; bOwn tells whether the bar built it.
  HIMAGELIST PaintImageList(BOOL& bOwn) const;
  void FlatPaint();
  LRESULT CustomDraw(DWORD stage, HDC hdc, const CRect& rect, UINT item, UINT state);
  void DrawMarker(CDC& dc, const CRect& rect) const;
  LRESULT AddBitmapToWell(WPARAM wParam, LPARAM lParam);
  void DeleteButtonAndControl(int nIndex);
  void OnHover(CPoint point);
  int ButtonAt(CPoint point, BOOL bSkipSeparators) const;
  void RefuseBox(BOOL bEssential) const;
  // Moves the dragged button within this bar; TRUE when something changed.
  void DropWithin(int nTarget);
  void DropOnto(CToolBarEx* pTarget, int nTarget);
  BOOL IsEssential(UINT nCommand) const;
  int CountCommand(UINT nCommand) const;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  BOOL m_bFlatLook = TRUE;
  int m_nImageXOffset = 0, m_nImageYOffset = 0;
  COLORREF m_clrBtnFace, m_clrBtnHilight, m_clrBtnShadow, m_clrPressedBack;
  int m_nHotButton = -1;
  UINT_PTR m_nHoverTimer = 0;
  std::vector<UINT> m_savedStyles;
  HWND m_hOwnerWnd = nullptr;
  BOOL m_bOwnImageList = FALSE;
  CFont m_fontText;
  std::vector<CWnd*>* m_pOwnedControls = nullptr;
  BOOL m_bFlatBorders = FALSE;
  BOOL m_bMainToolBar = FALSE;
  BOOL m_bFocusDrag = FALSE;

  static int m_configDlgCmd;

  friend class CToolDockBar;
  friend class CTbButtonsControl;
};

// The window rectangle in window coordinates, with the client area taken out of the DC's clipping.
CRect PrepareNonClientPaint(CWnd& wnd, CDC& dc);

// Replaces the frame's dock bars of the sides in dwDockStyle by the library's.
void FrameEnableDocking(CFrameWnd* pFrame, DWORD dwDockStyle);
