// Wrappers of the built-in static and push-button controls.
#pragma once

#include "controls/CommCtrl.h"
#include "framework/Wnd.h"
#include "ui/Controls.h"

class CStatic : public CWnd {
 public:
  BOOL Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF) {
    return CWnd::Create("Static", lpszText, dwStyle, rect, pParentWnd, nID);
  }
};

// An owner-drawn button (BS_OWNERDRAW) is drawn by DrawItem of its object,
// whatever its parent: the parent is asked first, and what it leaves comes
// back to the button (also when the button was made top-level).
class CButton : public CWnd {
 public:
  BOOL Create(LPCSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("Button", lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, WPARAM(bHighlight)); }
  UINT GetButtonStyle() const { return UINT(GetStyle() & BS_TYPEMASK); }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, LPARAM(bRedraw)); }
  HBITMAP SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
  }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }

  // Owner drawing: both do nothing here.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

 protected:
  // WM_DRAWITEM for this button and WM_MEASUREITEM go to the two above.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
