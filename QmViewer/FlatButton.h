// CFlatButton: an owner-drawn button that shows a bitmap face with an
// optional caption. The face comes from a viewer bitmap whose cyan and
// magenta placeholders become the system's button text and face colours;
// the disabled face is that bitmap embossed onto the button face. A flat
// button shows its raised edge only while the mouse is over it.
#pragma once

#include "framework/Controls.h"
#include "framework/GdiObject.h"

#include "base/Geometry.h"
#include "base/String.h"

class CFlatButton : public CButton {
 public:
  CFlatButton();
  // Deletes both faces.
  ~CFlatButton() override;

  // Creates the owner-drawn button; builds its faces when the bitmap id
  // differs from the one it had. 1 on success, 0 on failure.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, UINT nBitmapID, BOOL bFlat);
  using CButton::Create;
  // Sets the caption when it differs (exact comparison) and rebuilds the faces.
  void SetText(const char* pszText);
  // The caption's rectangle (null: the client rectangle) and its colour (a
  // negative value -n is the system colour n); the faces are rebuilt when
  // the button has a bitmap.
  void SetTextRect(const RECT* pRect, int nColor);
  // Builds both faces from the bitmap; 0 when the bitmap is missing (the
  // button is then faceless), else 1.
  int UpdateBitmap();
  // Another face bitmap; the faces are rebuilt when it differs.
  void SetBitmapID(UINT nBitmapID);

  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

  const CString& GetCaption() const { return m_strCaption; }
  UINT GetBitmapID() const { return m_nBitmapID; }
  BOOL IsFlat() const { return m_bFlat; }
  BOOL IsHot() const { return m_bHot; }
  CBitmap& GetFace() { return m_bmpFace; }
  CBitmap& GetDisabledFace() { return m_bmpDisabled; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  DECLARE_MESSAGE_MAP()

 private:
  // The caption drawn into the face in the text colour.
  void DrawCaption(CDC& dc, const CRect& client);
  // The embossed disabled face of the bitmap, client-sized.
  void BuildDisabledFace(CDC& screen, const CRect& client);
  COLORREF TextColor() const;

  CString m_strCaption;
  int m_nTextColor = -8;
  UINT m_nBitmapID = 0;
  BOOL m_bFlat = FALSE;
  BOOL m_bHot = FALSE;
  CBitmap m_bmpFace;
  CBitmap m_bmpDisabled;
  CRect m_rectText{0, 0, 0, 0};
};
