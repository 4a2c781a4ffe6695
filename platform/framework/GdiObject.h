// GDI object wrappers. Each owns its handle: the destructor deletes it,
// unless it was detached. FromHandle gives a temporary wrapper that does not
// own the handle and lives until the thread's next idle time.
#pragma once

#include "base/Object.h"
#include "base/Types.h"
#include "gdi/Gdi.h"

// Wraps GDI handles in typed classes around one untyped m_hObject. The inline create methods pass
// the new handle to Attach and return its result, so a wrapper starts empty and is filled by
// creating, loading or attaching. The typed operators and the region and palette calls cast
// m_hObject back without checking it, so the handle must be of the kind its class names. Whatever
// is still held at destruction is deleted; call Detach first if the handle has to outlive the
// object.
class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  // The derived classes here add no data, so this one virtual destructor serves them all. By the
  // GDI rules an object must be selected out of its device context before it is deleted, so the
  // wrapper has to outlive the selection.
  ~CGdiObject() override { DeleteObject(); }
  // A copy would hold the same handle, and both destructors would delete it.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  // The handle is only lent: the wrapper remains its owner, so the receiver must not delete it.
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }

  static CGdiObject* FromHandle(HGDIOBJ hObject);
  BOOL Attach(HGDIOBJ hObject);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // The leading :: is needed, because an unqualified GetObject would find this member instead of
  // the API function.
  int GetObject(int nCount, LPVOID lpObject) const { return ::GetObject(m_hObject, nCount, lpObject); }
  BOOL CreateStockObject(int nIndex);
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // A constructor cannot return the result of CreatePen; check GetSafeHandle afterwards where a
  // failure matters.
  CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  // The cast changes only the pointer's type, and the base FromHandle is not told which class the
  // caller wants. The same holds in the other wrappers, so they should stay free of data members
  // and virtual functions of their own.
  static CPen* FromHandle(HPEN hPen) { return static_cast<CPen*>(CGdiObject::FromHandle(hPen)); }
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
  }
  BOOL CreatePenIndirect(LOGPEN* lpLogPen) { return Attach(::CreatePenIndirect(lpLogPen)); }
};

class CBitmap;

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // Being explicit, this keeps a plain color value from silently turning into a brush that is
  // created and deleted within one call.
  explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
  CBrush(int nIndex, COLORREF crColor) { CreateHatchBrush(nIndex, crColor); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  static CBrush* FromHandle(HBRUSH hBrush) { return static_cast<CBrush*>(CGdiObject::FromHandle(hBrush)); }
  BOOL CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
  BOOL CreateHatchBrush(int nIndex, COLORREF crColor) { return Attach(::CreateHatchBrush(nIndex, crColor)); }
  BOOL CreatePatternBrush(CBitmap* pBitmap);
  BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush) { return Attach(::CreateBrushIndirect(lpLogBrush)); }
};

class CFont : public CGdiObject {
 public:
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  static CFont* FromHandle(HFONT hFont) { return static_cast<CFont*>(CGdiObject::FromHandle(hFont)); }
  BOOL CreateFontIndirect(const LOGFONT* lpLogFont) { return Attach(::CreateFontIndirect(lpLogFont)); }
  BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                  BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                  BYTE nQuality, BYTE nPitchAndFamily, LPCSTR lpszFacename) {
    return Attach(::CreateFont(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                               nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
  }
  // Gives the number of bytes copied, 0 on failure, so the result is good as a truth value but is
  // not a font property.
  int GetLogFont(LOGFONT* pLogFont) { return GetObject(sizeof(LOGFONT), pLogFont); }
  // A font of that face nPointSize tenths of a point high, for the pixels
  // per inch of pDC (of the screen when null); the height is rounded to the
  // nearest pixel.
  BOOL CreatePointFont(int nPointSize, LPCSTR lpszFaceName, class CDC* pDC = nullptr);
  // The character height (a negative logical height) CreatePointFont uses.
  static int PointFontHeight(int nPointSize, class CDC* pDC = nullptr);
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* FromHandle(HBITMAP hBitmap) { return static_cast<CBitmap*>(CGdiObject::FromHandle(hBitmap)); }
  // From the resource tables of the modules (see Resources.h).
  BOOL LoadBitmap(UINT nIDResource);
  // CreateBitmap expects each row of lpBits padded to 16 bits: a row of 20 pixels at 1 bit each
  // takes 4 bytes, not 3. With null bits the contents are undefined.
  BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits) {
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
  }
  BOOL CreateCompatibleBitmap(class CDC* pDC, int nWidth, int nHeight);
  int GetBitmap(BITMAP* pBitMap) { return GetObject(sizeof(BITMAP), pBitMap); }
};

class CRgn : public CGdiObject {
 public:
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
  static CRgn* FromHandle(HRGN hRgn) { return static_cast<CRgn*>(CGdiObject::FromHandle(hRgn)); }
  BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
  BOOL CreateRectRgnIndirect(LPCRECT lpRect) { return Attach(::CreateRectRgnIndirect(lpRect)); }
  // Reshapes the region already held, where CreateRectRgn makes a new one, so a region must exist
  // first.
  void SetRectRgn(int x1, int y1, int x2, int y2) { ::SetRectRgn(static_cast<HRGN>(m_hObject), x1, y1, x2, y2); }
  // The result replaces the contents of this object's region, which must therefore exist
  // beforehand; an empty one from CreateRectRgn(0, 0, 0, 0) will do. pRgn1 must not be null, while
  // pRgn2 may be, as RGN_COPY uses only the first source.
  int CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(pRgn1->m_hObject),
                        pRgn2 ? static_cast<HRGN>(pRgn2->m_hObject) : nullptr, nCombineMode);
  }
  int OffsetRgn(int x, int y) { return ::OffsetRgn(static_cast<HRGN>(m_hObject), x, y); }
  // The result is the kind of region, not a success flag: an empty region gives NULLREGION, which
  // is nonzero, and only ERROR is 0.
  int GetRgnBox(LPRECT lpRect) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), lpRect); }
  // The right and bottom edges lie outside: a region made from (0, 0, 10, 10) contains (9, 9) but
  // not (10, 10).
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
  BOOL RectInRegion(LPCRECT lpRect) const { return ::RectInRegion(static_cast<HRGN>(m_hObject), lpRect); }
};

class CPalette : public CGdiObject {
 public:
  operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
  static CPalette* FromHandle(HPALETTE hPalette) { return static_cast<CPalette*>(CGdiObject::FromHandle(hPalette)); }
  BOOL CreatePalette(LPLOGPALETTE lpLogPalette) { return Attach(::CreatePalette(lpLogPalette)); }
  BOOL CreateHalftonePalette(class CDC* pDC);
  // With a null lpPaletteColors the API returns the number of entries in the palette, which can be
  // used to size the buffer.
  UINT GetPaletteEntries(UINT nStartIndex, UINT nNumEntries, LPPALETTEENTRY lpPaletteColors) const {
    return ::GetPaletteEntries(static_cast<HPALETTE>(m_hObject), nStartIndex, nNumEntries, lpPaletteColors);
  }
  UINT SetPaletteEntries(UINT nStartIndex, UINT nNumEntries, LPPALETTEENTRY lpPaletteColors) {
    return ::SetPaletteEntries(static_cast<HPALETTE>(m_hObject), nStartIndex, nNumEntries, lpPaletteColors);
  }
  UINT GetNearestPaletteIndex(COLORREF crColor) const {
    return ::GetNearestPaletteIndex(static_cast<HPALETTE>(m_hObject), crColor);
  }
};
