// CGLIcon: a small owner-drawn button that shows a bitmap with an optional
// caption and can be dragged. It is a button of a floating tool bar and the
// floating image of a region the user drags from one frame to another:
// while dragged, the drop target under the cursor (the registry's) is asked
// what a drop there would do and the icon marks its image ("+" to stack,
// "X" refused); on release the region is dropped there.
#pragma once

#include "framework/Controls.h"

class CGLBitmap;
class CGLMenu;
class CGLRegion;

// Sent by a dragged icon to the drop target under the cursor (wParam -1,
// lParam the region): the reply is the draw mode to show (1 accept, 2 stack,
// 3 refuse).
#ifndef WM_DRAGREGION
#define WM_DRAGREGION (WM_USER + 16)
#endif
// Sent by a child icon to its parent when the mouse leaves it with the left
// button down (wParam the icon): the parent starts the drag.
#ifndef WM_PULLREGION
#define WM_PULLREGION (WM_USER + 17)
#endif
// Sent on release to the drop target under the cursor, else to the main
// window (wParam 1, lParam the region): the reply is the drag result.
#ifndef WM_DROPREGION
#define WM_DROPREGION (WM_USER + 18)
#endif

class AFX_EXT_CLASS CGLIcon : public CButton {
 public:
  // The bitmap may be null; the shift comes from the configuration.
  explicit CGLIcon(CGLBitmap* pBitmap = nullptr);
  // Ends a capture, destroys the window and the button's image, drops the
  // bitmaps and the region, deletes the menu.
  ~CGLIcon() override;

  // --- virtual operations (their order is fixed for derived libraries) ---

  // Paints the output image (built first when missing) into the item, moved
  // right and down by the shift while pressed; without a bitmap the item is
  // filled with the desktop colour.
  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
  // Builds the output image from the bitmap, the caption (white, centred,
  // at the bottom) and the draw mode (2 "+", 3 "X"); nothing without a bitmap.
  virtual void Refresh();
  // The icon owns the menu: the previous one is deleted.
  virtual void SetMenu(CGLMenu* pMenu);
  virtual CGLMenu* GetMenu();
  virtual CGLBitmap* GetBitmap();
  virtual CGLRegion* GetRegion();
  virtual void SetShift(int nShift);
  // Hands the handle to the button as its image (the icon owns it) and
  // deletes the image the button had.
  virtual void SetBitmap(HBITMAP hBitmap);
  // These three take a reference on the new object, then drop the old one.
  virtual void SetBitmap(CGLBitmap* pBitmap);
  virtual void SetOutput(CGLBitmap* pOutput);
  virtual void SetRegion(CGLRegion* pRegion);
  // A visible owner-drawn child of the parent at the bitmap's rectangle, or
  // without parent a hidden topmost owner-drawn tool window "Tools" of the
  // bitmap's size; then the caption. FALSE when the window was not made.
  virtual BOOL CreateIcon(CGLBitmap* pBitmap, const char* pszText, CWnd* pParent);
  // Paints the icon now.
  virtual void Draw();
  // Centres the window on the screen point and shows it (size and z-order kept).
  virtual void Show(CPoint point);
  // Starts a drag from the source window: captures the mouse and shows the
  // icon at the point.
  virtual void StartDrag(CWnd* pSource, CPoint point);
  // One step of a drag: a negative mode asks the drop target under the
  // cursor (WM_DRAGREGION) for the mode to show; the icon is painted and the
  // thread's messages handled until a mouse move, the drag's end or a quit
  // (posted again). Answers whether the drag goes on.
  virtual int Drag(int nMode);

  // The caption; Refresh follows.
  void SetText(const char* pszText);
  CString GetText() const { return m_strText; }
  // Refresh follows only a change.
  void SetDrawMode(int nMode);
  int GetDrawMode() const { return m_nDrawMode; }
  int GetDragResult() const { return m_nDragResult; }
  CWnd* GetDragTarget() const { return m_pDragTarget; }

 protected:
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnCaptureChanged(CWnd* pWnd) override;
  void OnDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  // Ends a drag: repaints and drops the region on the target under the cursor.
  void Drop();
  // Takes a reference on pNew, drops the one on rpHeld, stores pNew.
  template <class T>
  static void Hold(T*& rpHeld, T* pNew);

  CGLBitmap* m_pBitmap = nullptr;
  CGLBitmap* m_pOutput = nullptr;
  CGLRegion* m_pRegion = nullptr;
  int m_nShift = 0;
  int m_nDragResult = 0;
  CWnd* m_pDragTarget = nullptr;
  CWnd* m_pDragSource = nullptr;
  int m_bDragging = 0;
  CString m_strText;
  int m_nDrawMode = 0;
  CGLMenu* m_pMenu = nullptr;
};
