// Device contexts and GDI object wrappers.
#include "framework/DC.h"
#include "framework/FrameworkState.h"
#include "framework/Wnd.h"

#include <cstring>

using qor::framework::Thread;

// Ties raw GDI handles to C++ wrappers and does the drawing work that takes more than one GDI
// call. The two FromHandle functions look a handle up in maps reached through Thread() and add a
// wrapper on the first request, so later lookups return the same object while its entry stays.
// Created handles pass through Attach, and deletion passes through Detach, which empties the
// wrapper first. The window DCs attach in their constructors and must detach in their destructors,
// before ~CDC runs.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) {
  if (!hObject) return nullptr;
  auto& temp = Thread().tempObjects;
  auto it = temp.find(hObject);
  if (it != temp.end()) return it->second.get();
  // Made of the class of the object, so that the typed FromHandle may cast it.
  std::unique_ptr<CGdiObject> object;
  switch (::GetObjectType(hObject)) {
    case OBJ_PEN: object = std::make_unique<CPen>(); break;
    case OBJ_BRUSH: object = std::make_unique<CBrush>(); break;
    case OBJ_FONT: object = std::make_unique<CFont>(); break;
    case OBJ_BITMAP: object = std::make_unique<CBitmap>(); break;
    case OBJ_REGION: object = std::make_unique<CRgn>(); break;
    case OBJ_PAL: object = std::make_unique<CPalette>(); break;
    default: object = std::make_unique<CGdiObject>(); break;
  }
  object->m_hObject = hObject;
  return temp.emplace(hObject, std::move(object)).first->second.get();
}

// A null handle is refused before anything is deleted, so a failed create call passed in here
// leaves the old object in place.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  if (!hObject) return FALSE;
  DeleteObject();
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

// Detach empties the wrapper before the delete, so it holds nothing afterwards even if GDI
// refuses, and a second call returns FALSE.
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  return ::DeleteObject(Detach());
}

// Unlike Attach, this drops the old object even when nIndex yields no handle, which leaves the
// wrapper empty.
BOOL CGdiObject::CreateStockObject(int nIndex) {
  DeleteObject();
  m_hObject = ::GetStockObject(nIndex);
  return m_hObject != nullptr;
}

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
  return pBitmap && Attach(::CreatePatternBrush(static_cast<HBITMAP>(pBitmap->m_hObject)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, nWidth, nHeight));
}

BOOL CPalette::CreateHalftonePalette(CDC* pDC) { return Attach(::CreateHalftonePalette(pDC ? pDC->m_hDC : nullptr)); }

// DeleteDC suits created DCs only; one from BeginPaint or GetDC has to be detached before this
// runs.
CDC::~CDC() {
  if (m_hDC) ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC hDC) {
  if (!hDC) return nullptr;
  auto& temp = Thread().tempDCs;
  auto it = temp.find(hDC);
  if (it != temp.end()) return it->second.get();
  auto dc = std::make_unique<CDC>();
  dc->m_hDC = dc->m_hAttribDC = hDC;
  return temp.emplace(hDC, std::move(dc)).first->second.get();
}

// A held DC is never replaced: the call fails instead, where CGdiObject::Attach would delete the
// old object.
BOOL CDC::Attach(HDC hDC) {
  if (!hDC || m_hDC) return FALSE;
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::DeleteDC() { return m_hDC ? ::DeleteDC(Detach()) : FALSE; }

CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
  return CPalette::FromHandle(
      ::SelectPalette(m_hDC, pPalette ? static_cast<HPALETTE>(pPalette->m_hObject) : nullptr, bForceBackground));
}

CPoint CDC::SetViewportOrg(int x, int y) {
  // Zeroed so that a failed call reports (0, 0); the three functions below do the same.
  POINT old{};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT old{};
  ::SetWindowOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CPoint CDC::SetBrushOrg(int x, int y) {
  POINT old{};
  ::SetBrushOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  // An opaque text call with no characters paints just the rectangle in the background colour, so
  // no brush is needed; the caller's colour is put back afterwards.
  const COLORREF old = ::SetBkColor(m_hDC, clr);
  ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, clr);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight) {
  Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clrTopLeft,
             clrBottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight) {
  // With x = y = 0, cx = 10 and cy = 8, the top covers columns 0 to 8 and the left side rows 0 to
  // 6. The negative sizes below reach back from 10 to column 9 and from 8 to row 7, so the
  // top-right and bottom-left corners take clrBottomRight.
  FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
  FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
  FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
  FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

CSize CDC::GetTextExtent(LPCSTR lpszString, int nCount) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32(m_hAttribDC, lpszString, nCount, &size);
  return CSize(size);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

// Detach supplies the handle to release and also clears it, so ~CDC finds nothing to delete.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

// ---------------------------------------------------------------------------
// Point fonts

int CFont::PointFontHeight(int nPointSize, CDC* pDC) {
  HDC hDC = pDC ? pDC->m_hDC : ::GetDC(nullptr);
  int nPixelsPerInch = hDC ? ::GetDeviceCaps(hDC, LOGPIXELSY) : 0;
  if (!pDC && hDC) ::ReleaseDC(nullptr, hDC);
  if (nPixelsPerInch <= 0) nPixelsPerInch = 96;
  // Sizes are tenths of a point, 720 to the inch, and 360 rounds to nearest: 120 at 96 pixels per
  // inch gives 11880 / 720 = 16, returned as -16. A negative height asks GDI for character height,
  // not cell height.
  const long long nTenths = static_cast<long long>(nPointSize < 0 ? -nPointSize : nPointSize) * nPixelsPerInch;
  return -static_cast<int>((nTenths + 360) / 720);
}

BOOL CFont::CreatePointFont(int nPointSize, LPCSTR lpszFaceName, CDC* pDC) {
  LOGFONT lf{};
  lf.lfHeight = PointFontHeight(nPointSize, pDC);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // Copies one byte less than the field holds; lf was zeroed, so a long name is cut but still
  // terminated.
  if (lpszFaceName) std::strncpy(lf.lfFaceName, lpszFaceName, sizeof(lf.lfFaceName) - 1);
  return CreateFontIndirect(&lf);
}
