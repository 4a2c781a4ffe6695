// CGLToolBar: a grid of icon buttons (CGLIcon) in a window of its own, either
// a floating palette that pops up at the cursor and runs its own loop until
// the user picks a button, or a child strip inside an owner window that
// forwards its commands to the owner. Cells enable the buttons that apply to
// them (CGLRegion::CreateToolBar). Every bar is registered as a drop target
// for its whole life.
#pragma once

#include "base/Geometry.h"
#include "framework/Dialog.h"

#include <vector>

class CGLIcon;
class CGLMenu;
class CGLRegion;

class AFX_EXT_CLASS CGLToolBar : public CDialog {
  DECLARE_DYNAMIC(CGLToolBar)

 public:
  CGLToolBar();
  ~CGLToolBar() override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  virtual int GetButtonCount();
  virtual CGLIcon* GetButton(CPoint point);
  virtual CGLIcon* GetButton(CGLRegion* pRegion);
  virtual CGLIcon* GetButton(int nIndex);
  virtual int GetIndex(CPoint point);
  virtual BOOL Create(CPoint point, int nFrameMode, CWnd* pOwner);
  virtual CGLIcon* AddItem(int nCommand, int bEnable, int nStyle);
  virtual CGLIcon* AddButton(int nCommand, int bEnable, int nStyle);
  virtual void RemoveAll();
  virtual void Remove(int nIndex, int nCount);
  // Enables or disables the button with that control identifier.
  virtual void Enable(int nCommand, int bEnable);
  virtual CGLIcon* Show(int& nCommand, CPoint point, UINT& nFlags);
  virtual int PushButton(CGLIcon* pButton, int bSelect);
  virtual int PushButton(CPoint point, int bSelect);
  virtual void Command(int nCommand, int nIgnored);
  virtual int GetFrameMode();
  virtual CRect GetButtonRect();
  virtual void SetButtonRect(CRect rect);
  virtual HBITMAP GetButtonBitmap(int nCommand, CRect& rect);
  virtual HICON GetButtonIcon(int nCommand, CRect& rect);
  virtual void SetRowCount(int nRows);
  virtual void SetColCount(int nColumns);
  virtual void SelectItem(int nIndex);
  virtual CGLIcon* GetIcon(int nIndex);
  using CDialog::Create;

  // --- plain operations ---

  int GetResult() const { return m_nResult; }
  void SetFrameMode(int nMode) { m_nFrameMode = nMode; }

 protected:
  std::vector<CGLIcon*> m_arrButtons;
  int m_nPressed = -1;
  int m_nResult = -1;
  int m_bTracking = 0;
  int m_bHotTracking = 1;
  int m_bDone = 1;
  int m_bHold = 0;
  int m_bMenuCreated = 0;
  int m_nExitFlags = 0;
  double m_dCurrentIndex = 0.0;
  double m_dOpenTime = 0.0;
  CPoint m_ptLast{0, 0};
  CPoint m_ptPos{0, 0};
  int m_nColumns = 1;
  int m_nRows = 1;
  int m_nFrameMode = 0;
  CRect m_rectButton{0, 0, 0, 0};
  CWnd* m_pOwner = nullptr;
  CGLMenu* m_pMenu = nullptr;

  // --- the palette's and the strip's message handling ---

  // A button's click (BN_CLICKED) and focus (BN_SETFOCUS), found by the
  // button's window: its notification carries only the low 16 bits of the id.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The icons' drag, pull and drop messages, the system keys and the
  // application's activation.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnRButtonUp(UINT nFlags, CPoint point) override;
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
  DECLARE_MESSAGE_MAP()

 private:
  // The enabled button under a point of the bar's client area, or null.
  CGLIcon* EnabledButtonAt(CPoint point);
  CGLIcon* ButtonOfWindow(HWND hWnd);
  int IndexOf(CGLIcon* pButton);
  // Takes the highlight off the pressed button.
  void Unhighlight();
  // Closes the open submenu and opens the button's at its right edge.
  void OpenMenuOf(CGLIcon* pButton);
  // Whether the palette was opened less than 0.25 s ago.
  bool JustOpened();
  void DeleteButtons();
};
