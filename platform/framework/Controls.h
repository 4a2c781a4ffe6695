// Wrappers of the built-in static and push-button controls.
#pragma once

#include "framework/Wnd.h"
#include "ui/Controls.h"

class CStatic : public CWnd {
 public:
  BOOL Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF) {
    return CWnd::Create("Static", lpszText, dwStyle, rect, pParentWnd, nID);
  }
};

class CButton : public CWnd {
 public:
  BOOL Create(LPCSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("Button", lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, WPARAM(bHighlight)); }
  UINT GetButtonStyle() const { return UINT(GetStyle() & BS_TYPEMASK); }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, LPARAM(bRedraw)); }
};
