// Device contexts: CDC over an HDC, and the window DCs that acquire and give
// back their HDC themselves (CPaintDC for WM_PAINT, CClientDC, CWindowDC).
#pragma once

#include "base/Geometry.h"
#include "base/String.h"
#include "framework/GdiObject.h"
#include "ui/Paint.h"

// Gives drawing code an object over an HDC, with most members forwarding straight to the GDI call
// of the same name. Drawing goes through m_hDC, while text measuring reads m_hAttribDC; Attach and
// Detach set and clear the two together. The SelectObject overloads for pens, brushes, fonts and
// bitmaps go through the private Select and wrap the previous object, which callers normally
// select back before deleting their own. The three derived classes obtain a window's DC on
// construction and return it on destruction, so their scope decides how long it is held.
class CWnd;

// Owns the handle it holds: the destructor calls DeleteDC on whatever has not been detached.
class CDC : public CObject {
 public:
  CDC() = default;
  ~CDC() override;
  // Copying is barred because two objects holding one handle would both delete it.
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  // Used for text extents only in this class; it equals m_hDC after Attach and is null after
  // Detach.
  HDC m_hAttribDC = nullptr;
  // Lets a CDC be passed where GDI expects an HDC; ownership stays with the object.
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }

  // Returns a shared wrapper kept in a map, so the caller must not delete it; null gives null.
  // Since ~CDC deletes a held handle, the wrapper has to be detached before its entry is dropped.
  static CDC* FromHandle(HDC hDC);
  // A process-wide brush of alternating pixels (text colour on background
  // colour where it is drawn); the caller never deletes it.
  static CBrush* GetHalftoneBrush();
  BOOL Attach(HDC hDC);
  // Gives the handle to the caller, who must then release it in the way it was obtained.
  HDC Detach();
  // A null pDC makes a memory DC compatible with the screen. A new memory DC has a 1 by 1
  // monochrome bitmap, so select a bitmap before drawing.
  BOOL CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr)); }
  BOOL DeleteDC();
  int SaveDC() { return ::SaveDC(m_hDC); }
  // Takes the level SaveDC returned, or a negative count relative to now: -1 restores the latest
  // save. Levels saved after the restored one are discarded.
  BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
  int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }
  // Null for a memory DC, which belongs to no window.
  CWnd* GetWindow() const;

  // Objects. The answer is a temporary wrapper of the object that was selected.
  CPen* SelectObject(CPen* pPen) { return CPen::FromHandle(static_cast<HPEN>(Select(pPen))); }
  CBrush* SelectObject(CBrush* pBrush) { return CBrush::FromHandle(static_cast<HBRUSH>(Select(pBrush))); }
  CFont* SelectObject(CFont* pFont) { return CFont::FromHandle(static_cast<HFONT>(Select(pFont))); }
  CBitmap* SelectObject(CBitmap* pBitmap) { return CBitmap::FromHandle(static_cast<HBITMAP>(Select(pBitmap))); }
  CGdiObject* SelectObject(CGdiObject* pObject) { return CGdiObject::FromHandle(Select(pObject)); }
  // Regions differ from the other overloads: GDI clips to a copy, so the CRgn may be deleted
  // afterwards, and the result is a region type, not the previous object. Null removes the clip
  // region.
  int SelectObject(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr); }
  HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
  CGdiObject* SelectStockObject(int nIndex) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
  }
  // Selecting alone does not map the colours; call RealizePalette afterwards.
  CPalette* SelectPalette(CPalette* pPalette, BOOL bForceBackground);
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }
  CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }

  // Attributes.
  COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
  int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
  int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
  UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
  int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
  CPoint SetViewportOrg(int x, int y);
  CPoint SetWindowOrg(int x, int y);
  CPoint SetBrushOrg(int x, int y);

  // Clipping.
  int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }
  // Can only shrink the clip region; to widen it again, restore a saved state or select another
  // region.
  int IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
  int IntersectClipRect(LPCRECT lpRect) {
    return IntersectClipRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
  }
  int ExcludeClipRect(int x1, int y1, int x2, int y2) { return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2); }
  int ExcludeClipRect(LPCRECT lpRect) {
    return ExcludeClipRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
  }
  int SelectClipRgn(CRgn* pRgn) { return SelectObject(pRgn); }
  int SelectClipRgn(CRgn* pRgn, int nMode) {
    // A null region is valid only with RGN_COPY, where it resets clipping to the default.
    return ::ExtSelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr, nMode);
  }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
  BOOL RectVisible(LPCRECT lpRect) const { return ::RectVisible(m_hDC, lpRect); }

  // Drawing.
  CPoint MoveTo(int x, int y);
  // Returns the previous position, so a caller can move back to it later.
  CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
  // Draws up to but not including the end point, then makes that point the current position.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
  BOOL Polyline(const POINT* lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
  // Closes the figure from the last point to the first, which Polyline does not do.
  BOOL Polygon(const POINT* lpPoints, int nCount) { return ::Polygon(m_hDC, lpPoints, nCount); }
  BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
  BOOL Rectangle(LPCRECT lpRect) { return Rectangle(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  BOOL Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
  BOOL Ellipse(LPCRECT lpRect) { return Ellipse(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  // The brush is dereferenced without a check, so pBrush must not be null; the same holds for
  // FrameRect and FillRgn.
  void FillRect(LPCRECT lpRect, CBrush* pBrush) { ::FillRect(m_hDC, lpRect, static_cast<HBRUSH>(pBrush->m_hObject)); }
  void FrameRect(LPCRECT lpRect, CBrush* pBrush) { ::FrameRect(m_hDC, lpRect, static_cast<HBRUSH>(pBrush->m_hObject)); }
  // Inverting the same rectangle twice restores the pixels.
  void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
  void FillSolidRect(LPCRECT lpRect, COLORREF clr);
  // Takes a size, not a corner: x = 10 and cx = 5 fill columns 10 to 14.
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
  void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight);
  BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
  // Drawn by XOR, so a second call with the same rectangle erases it.
  void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
  BOOL FillRgn(CRgn* pRgn, CBrush* pBrush) {
    return ::FillRgn(m_hDC, static_cast<HRGN>(pRgn->m_hObject), static_cast<HBRUSH>(pBrush->m_hObject));
  }
  COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop) {
    return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop);
  }
  BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    // A null source suits raster operations that read no source, such as PATCOPY or BLACKNESS.
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
  }
  BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth, int nSrcHeight,
                  DWORD dwRop) {
    // The stretch mode of this destination DC, set by SetStretchBltMode, decides how pixels are
    // merged or dropped when shrinking.
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, nSrcWidth,
                        nSrcHeight, dwRop);
  }

  // Text.
  BOOL TextOut(int x, int y, LPCSTR lpszString, int nCount) { return ::TextOut(m_hDC, x, y, lpszString, nCount); }
  BOOL TextOut(int x, int y, const CString& str) { return TextOut(x, y, str.GetString(), str.GetLength()); }
  BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCSTR lpszString, UINT nCount, LPINT lpDxWidths) {
    return ::ExtTextOut(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
  }
  // A count of -1 means the text is null-terminated. With DT_CALCRECT nothing is drawn and lpRect
  // is resized to fit the text.
  int DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    return ::DrawText(m_hDC, lpszString, nCount, lpRect, nFormat);
  }
  int DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
    return DrawText(str.GetString(), str.GetLength(), lpRect, nFormat);
  }
  // Measures with the font currently selected, so select the font first; a failed call yields a
  // zero size.
  CSize GetTextExtent(LPCSTR lpszString, int nCount) const;
  CSize GetTextExtent(const CString& str) const { return GetTextExtent(str.GetString(), str.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRIC lpMetrics) const { return ::GetTextMetrics(m_hDC, lpMetrics); }

 private:
  // A null wrapper leaves the DC unchanged and yields null, so passing one does not deselect
  // anything.
  HGDIOBJ Select(CGdiObject* pObject) { return pObject ? ::SelectObject(m_hDC, pObject->m_hObject) : nullptr; }
};

// BeginPaint and EndPaint around the object's life.
class CPaintDC : public CDC {
 public:
  // Needs a real window, as pWnd is dereferenced unchecked; the other two window DCs accept null
  // and then cover the screen.
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  // Filled by BeginPaint and needed unchanged by EndPaint; rcPaint in it bounds the area to
  // repaint.
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// GetDC and ReleaseDC around the object's life.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override;

 protected:
  // Kept because ReleaseDC needs the same window that GetDC was given.
  HWND m_hWnd;
};

// GetWindowDC and ReleaseDC around the object's life.
class CWindowDC : public CDC {
 public:
  // Covers the whole window including its frame and caption, with the origin at the window's
  // top-left corner, not that of the client area.
  explicit CWindowDC(CWnd* pWnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};
