// CGTToolKit: the base of the interactive tool kits. It gives the kit's small
// window its message handling (the drag loop that turns mouse movement into
// ProcessData steps, click or double click by time, wheel steps, timers, the
// right click that cancels a drag) and the thumbnail of the kit's cell.
//
// The behaviours that several kits share are protected pieces here; a kit's
// override calls the piece it uses, so each behaviour has one implementation.
#pragma once

#include "GLToolKit.h"

class CGLBitmap;
class CGLRegion;

// Mouse-key flags of the kits beyond the Windows ones.
constexpr UINT GT_FLAG_WHEEL = 0x1000;   // the step comes from the mouse wheel
constexpr UINT GT_FLAG_KITWND = 0x2000;  // the gesture happens in the kit's own window

class AFX_EXT_CLASS CGTToolKit : public CGLToolKit {
  DECLARE_DYNAMIC(CGTToolKit)

 public:
  CGTToolKit();
  ~CGTToolKit() override;

  // The thumbnail of the cell's image, or the tool background without one.
  void Draw(CDC* pDC) override;
  // One wheel step: a vertical drag step of minus the delta; the owner hears
  // of the end of the gesture 100 ms after the last step.
  int MouseWheel(UINT nFlags, short zDelta, CPoint point) override;
  // Only the annotation kit selects objects.
  int SelectObject(CPoint point) override;

  // --- added virtual operation ---

  // A new picture (one reference for the caller) of the cell's current image
  // fitted into rcDest with its aspect kept, with the part rcSource (the part
  // the cell shows when empty) outlined; null without cell, image, pixels or
  // destination.
  virtual CGLBitmap* TakeBitmap(CDC* pDC, CRect rcDest, CRect rcSource);

  // The image rectangle w x h fitted into dest with its aspect kept and
  // centred; empty when either side is not positive.
  static CRect FitRect(int w, int h, CRect dest);

 protected:
  // --- shared behaviours ---

  // Binds the series' current cell when a series (or any cell) is given.
  void AttachCurrentCell(int& nMode, CGLToken* pToken);
  // (zoom of the cell, 0, 6); (0, 0, 6) without a cell; answers 0.
  int GetZoomValue(CGLVector& value);
  // Starts the drag; the cell then draws with output mode 1 and no overlay.
  int CaptureFixedDrawing(CPoint point, UINT nFlags);
  // Starts the drag; the configuration chooses the cell's draw mode.
  int CaptureConfiguredDrawing(CPoint point, UINT nFlags);
  // Puts the cell's draw mode of the drag's start back, then ends the drag.
  void ReleaseRestoringDrawMode(CPoint point, UINT nFlags, int bReleaseCapture);
  // A drag step that only refreshes the kit while the cell has a series.
  int RefreshOnly(CGLToken* pToken);
  // The tool cursor follows the function, then the base capture.
  void CaptureWithFunctionCursor(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption);
  // The cell's series takes its zoom and shift; -1 without a cell.
  int ApplyViewToSeries();

  // Posts a notice to the owner window, nothing without one.
  void PostToOwner(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0);

  // --- the kit window's messages ---

  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnRButtonUp(UINT nFlags, CPoint point) override;
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint point) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnCaptureChanged(CWnd* pWnd) override;
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
  void OnPaint() override;
  void OnClose() override;
  void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  LRESULT OnRelease(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // The notice of the end of a gesture: passed to the owner once the queue
  // is empty, else checked again on timer 0.
  void PassReleaseWhenIdle();
};
