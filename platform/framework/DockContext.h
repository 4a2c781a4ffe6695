// The drag tracker of a control bar: a press on the bar starts StartDrag,
// which runs its own message loop with the mouse captured; the outline that
// follows the mouse is drawn inverted on the screen. Over a dock bar of the
// frame the bar docks there when the button is released, elsewhere it floats
// in a mini frame. Escape or the right button cancels; Ctrl held down keeps
// the bar floating.
#pragma once

#include "framework/ControlBar.h"

class CDockContext {
 public:
  explicit CDockContext(CControlBar* pBar);
  virtual ~CDockContext();
  CDockContext(const CDockContext&) = delete;
  CDockContext& operator=(const CDockContext&) = delete;

  virtual void StartDrag(CPoint pt);  // screen coordinates
  // Resizes a floating bar from the sizing border of its mini frame
  // (nHitTest HTLEFT ... HTBOTTOMRIGHT); the bar takes the width whose
  // layout fits where the button is let go.
  virtual void StartResize(int nHitTest, CPoint pt);
  void Stretch(CPoint pt);
  void EndResize();
  void Move(CPoint pt);
  void EndDrag();
  void OnKey(int nChar, BOOL bDown);
  // Docks a floating bar where it was last docked, or floats a docked one where it last floated.
  virtual void ToggleDocking();

  void InitLoop();
  // Runs the resize from m_rectDragHorz (the bar) and m_rectFrameDragHorz (its frame).
  void ResizeLoop(CPoint pt);
  void CancelLoop();
  virtual BOOL Track();
  // A mouse move of the tracking loop (screen coordinates): moves or stretches the outline.
  virtual void TrackMove(CPoint pt);
  void DrawFocusRect(BOOL bRemoveRect = FALSE);
  // The side (CBRS_ALIGN_*) the current drag rectangles would dock at, or 0.
  DWORD CanDock();
  CDockBar* GetDockBar(DWORD dwOverDockStyle);

  CControlBar* m_pBar;
  CFrameWnd* m_pDockSite;
  DWORD m_dwDockStyle = 0;      // sides allowed
  DWORD m_dwOverDockStyle = 0;  // side under the mouse
  DWORD m_dwStyle = 0;          // the bar's style when the drag started
  BOOL m_bFlip = FALSE;         // Shift: the other orientation
  BOOL m_bForceFrame = FALSE;   // Ctrl: float, never dock
  BOOL m_bDragging = FALSE;
  int m_nHitTest = 0;        // the sizing border held while resizing, else 0
  CRect m_rectFrameBorders;  // while resizing: how far the frame reaches beyond the bar on each side
  CPoint m_ptLast;
  CRect m_rectLast;
  CSize m_sizeLast;
  BOOL m_bDitherLast = FALSE;
  CRect m_rectDragHorz, m_rectDragVert;            // docked across and upright
  CRect m_rectFrameDragHorz, m_rectFrameDragVert;  // floating (with the mini frame's borders)
  HDC m_hDC = nullptr;

  // Where the bar was last docked and last floated.
  UINT m_uMRUDockID = 0;
  CRect m_rectMRUDockPos;  // in the dock bar's client coordinates
  DWORD m_dwMRUFloatStyle = 0;
  CPoint m_ptMRUFloatPos{-1, -1};
};
