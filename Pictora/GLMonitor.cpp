/*
 * Stands for one monitor as a drawing target and puts image buffers on it, either through the
 * window's device context or by writing straight into the DirectDraw primary surface. Refresh
 * prepares the surface and records its layout and the monitor's place on the desktop; DrawBuffer
 * relies on both and picks the path for each call. The direct path locks the surface, copies the
 * visible pieces and unlocks it again, and a surface lost on the way sends it back through
 * Refresh. Without DirectDraw, buffers are drawn through the device context.
 */
#include "GLMonitor.h"

#include "GLConfig.h"
#include "GLGlobal.h"
#include "ErHandler.h"
#include "framework/DC.h"
#include "framework/Wnd.h"
#include "kernel/Clock.h"
#include "ui/System.h"

#include <vector>

IMPLEMENT_DYNAMIC(CGLMonitor, CGLBuffer)

namespace {

// How often a lost or busy surface is tried again before the drawing gives up.
constexpr int kLockAttempts = 100;

void Log(int nLine, const char* pszFormat, HRESULT hr) {
  CErHandler::PrintTextEx("GLMonitor", nLine, "");
  CErHandler::PrintText(pszFormat, static_cast<int>(hr));
}

void ClearDescription(DDSURFACEDESC& desc) {
  desc = DDSURFACEDESC{};
  desc.dwSize = sizeof(DDSURFACEDESC);
}

// Releases a clipper when it goes out of scope.
struct ClipperRef {
  LPDIRECTDRAWCLIPPER p = nullptr;
  ~ClipperRef() {
    if (p) p->Release();
  }
};

}  // namespace

CGLMonitor::CGLMonitor(int nIndex, const char* pszName) : m_nIndex(nIndex) {
  SetType(1);
  SetText(pszName);
  ClearDescription(m_desc);
}

CGLMonitor::~CGLMonitor() {
  SetData(nullptr, 0, 4, FALSE);
  if (m_pSurface) m_pSurface->Release();
  if (m_pDirectDraw) m_pDirectDraw->Release();
}

// Answers success without doing anything: DrawBuffer locks the surface itself for each direct
// copy.
BOOL CGLMonitor::Lock(DWORD) { return 1; }

BOOL CGLMonitor::Unlock() { return 1; }

int CGLMonitor::Create(int nSlot, int, void*) {
  if (nSlot >= 0) m_nIndex = nSlot;
  return Refresh(nullptr, -1, -1, CRect());
}

// The callback captures nothing, so its state travels through lParam. For index 1 the first
// monitor is passed over, the second is stored, and FALSE ends the enumeration. A negative index
// or one past the end leaves the rectangle empty.
CRect CGLMonitor::GetDisplayRect(int nIndex) {
  struct Search {
    int nWanted;
    int nSeen;
    CRect rect;
  } search{nIndex, 0, CRect()};
  auto pfnVisit = [](HMONITOR hMonitor, HDC, LPRECT, LPARAM lParam) -> BOOL {
    auto* pSearch = reinterpret_cast<Search*>(lParam);
    if (pSearch->nSeen++ != pSearch->nWanted) return TRUE;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfo(hMonitor, &info)) pSearch->rect = info.rcMonitor;
    return FALSE;
  };
  if (nIndex >= 0) ::EnumDisplayMonitors(nullptr, nullptr, pfnVisit, reinterpret_cast<LPARAM>(&search));
  return search.rect;
}

// Answers 1 whether or not a surface could be made, so the answer says nothing about direct
// drawing. An existing DirectDraw object is used again, while the surface is made anew.
int CGLMonitor::Refresh(CGLData*, int, int, CRect) {
  if (m_pSurface) {
    m_pSurface->Release();
    m_pSurface = nullptr;
  }
  if (!m_pDirectDraw) {
    const HRESULT hr = ::DirectDrawCreate(nullptr, &m_pDirectDraw, nullptr);
    if (hr != DD_OK) m_pDirectDraw = nullptr;
    Log(60, "Create Direct Draw object, code %d ", hr);
  }
  SetData(nullptr, 0, 4, FALSE);
  ClearDescription(m_desc);

  // Every monitor has its place on the desktop, surface or not, so that the
  // windows on it find it.
  if (GetRect().IsRectEmpty()) {
    const CRect rect = GetDisplayRect(m_nIndex);
    if (!rect.IsRectEmpty()) SetRect(rect, CSize(0, 0));
  }

  if (!m_pDirectDraw || !CGLConfig::Get().UseDirectDraw()) return 1;

  HRESULT hr = m_pDirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  if (hr != DD_OK) {
    Log(95, "Failed to set Direct Draw cooperative level, code %d", hr);
    m_pDirectDraw->Release();
    // With the pointer cleared, the next Refresh creates a new DirectDraw object.
    m_pDirectDraw = nullptr;
    return 1;
  }

  DDSURFACEDESC create;
  ClearDescription(create);
  create.dwFlags = DDSD_CAPS;
  create.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
  hr = m_pDirectDraw->CreateSurface(&create, &m_pSurface, nullptr);
  if (hr != DD_OK) m_pSurface = nullptr;
  Log(74, "Create Direct Draw surface, code %d", hr);
  if (!m_pSurface) {
    Log(90, "Failed to lock Direct Draw surface, code %d", hr);
    return 1;
  }

  // The lock only fills the description.
  hr = m_pSurface->Lock(nullptr, &m_desc, DDLOCK_WAIT, nullptr);
  if (hr != DD_OK) {
    Log(90, "Failed to lock Direct Draw surface, code %d", hr);
    return 1;
  }
  m_pSurface->Unlock(nullptr);

  // The rectangle is still empty here when the display lookup found nothing; the monitor is then
  // taken to start at (0, 0) with the surface's size.
  if (GetRect().IsRectEmpty()) SetRect(CRect(0, 0, int(m_desc.dwWidth), int(m_desc.dwHeight)), CSize(0, 0));
  const CRect rect = GetRect();
  SetSize(rect.Width(), rect.Height(), int(m_desc.ddpfPixelFormat.dwRGBBitCount));
  SetPitch(m_desc.lPitch);
  return 1;
}

void* CGLMonitor::GetSurfacePtr(CWnd*, CDC*, DDSURFACEDESC& desc) {
  if (!desc.lpSurface) return nullptr;
  // Surface pixel (0, 0) is the top-left corner of the whole desktop.
  const CRect rect = GetRect();
  const int nBytes = int((desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8);
  // The desktop's origin can be negative, so it is subtracted: with 8 bits per pixel, a desktop
  // starting at x = -1280 and a monitor at x = 0 with the same top, the offset is 1280 bytes.
  const ptrdiff_t nOrigin = static_cast<ptrdiff_t>(rect.top - ::GetSystemMetrics(SM_YVIRTUALSCREEN)) * desc.lPitch +
                            static_cast<ptrdiff_t>(rect.left - ::GetSystemMetrics(SM_XVIRTUALSCREEN)) * nBytes;
  return static_cast<BYTE*>(desc.lpSurface) + nOrigin + m_dwOffset;
}

LPDIRECTDRAW CGLMonitor::GetDirectDraw() { return m_pDirectDraw; }

LPDIRECTDRAWSURFACE CGLMonitor::GetDrawSurface() { return m_pSurface; }

void CGLMonitor::Clear(CWnd* pWnd, CDC* pDC, CRect rect) { DrawRect(pWnd, pDC, rect, RGB(0, 0, 0)); }

void CGLMonitor::DrawRect(CWnd*, CDC* pDC, CRect rect, COLORREF color) {
  if (!pDC || !pDC->m_hDC) return;
  HBRUSH hBrush = ::CreateSolidBrush(color);
  ::FillRect(pDC->m_hDC, &rect, hBrush);
  ::DeleteObject(hBrush);
}

void CGLMonitor::DrawBuffer(CWnd* pWnd, CDC* pDC, CGLBuffer* pBuffer, CRect source, CRect destination,
                            CGLBuffer* pTable, int nMode, int* pStop) {
  if (!pBuffer) return;
  // The direct path needs a mode whose second hex digit from the right is 1 (0x13 passes, 0x23
  // does not) and 8 bits per pixel on both the context and the monitor. Other calls are left to
  // the buffer's own Draw.
  const bool bDirect = m_pSurface && (nMode & 0xF0) == 0x10 && pDC && pDC->GetDeviceCaps(BITSPIXEL) == 8 &&
                       GetBitsPerUnit() == 8 && pWnd && ::IsWindow(pWnd->m_hWnd);
  if (!bDirect) {
    if (pDC) pBuffer->Draw(pDC, source, destination, pTable, nullptr, pStop);
    return;
  }

  if (HPALETTE hPalette = CGLConfig::Get().GetPalette()) {
    ::SelectPalette(pDC->m_hDC, hPalette, FALSE);
    ::RealizePalette(pDC->m_hDC);
  }
  CRect screen = destination;
  CPoint origin(0, 0);
  ::ClientToScreen(pWnd->m_hWnd, &origin);
  screen.OffsetRect(origin);

  // Tied to the window, the clipper tells which parts of it are visible, so that the direct copy
  // does not paint over windows in front of it.
  ClipperRef clipper;
  HRESULT hr = m_pDirectDraw ? m_pDirectDraw->CreateClipper(0, &clipper.p, nullptr) : DDERR_INVALIDOBJECT;
  if (hr == DD_OK) hr = clipper.p->SetHWnd(0, pWnd->m_hWnd);
  if (hr != DD_OK) {
    Log(136, "ERROR creating Direct Draw clipper, code %d", hr);
    return;
  }

  DDSURFACEDESC desc;
  for (int nAttempt = 0;; nAttempt++) {
    ClearDescription(desc);
    hr = m_pSurface ? m_pSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) : DDERR_SURFACELOST;
    if (hr == DD_OK || nAttempt + 1 >= kLockAttempts) break;
    // A lost surface is rebuilt by Refresh, a busy one is only waited for. If Refresh makes no
    // surface, m_pSurface is null and the next round ends the loop.
    if (hr == DDERR_SURFACELOST && m_pSurface) {
      CErHandler::PrintMessage("GLMonitor", 151, "Refresh Direct Draw surface.");
      Refresh(nullptr, -1, -1, CRect());
    } else if (hr == DDERR_SURFACEBUSY) {
      ::Sleep(0);
    } else {
      break;
    }
  }
  if (hr != DD_OK) {
    Log(188, "Could not lock Direct Draw surface, code %d", hr);
    return;
  }
  // CopyToSurface can return early without drawing, so the unlock stays here, where it follows
  // each of its returns.
  CopyToSurface(pWnd, pDC, clipper.p, pBuffer, source, screen, pTable, nMode, pStop, desc);
  m_pSurface->Unlock(nullptr);
}

void CGLMonitor::CopyToSurface(CWnd* pWnd, CDC* pDC, LPDIRECTDRAWCLIPPER pClipper, CGLBuffer* pBuffer, CRect source,
                               CRect screen, CGLBuffer* pTable, int nMode, int* pStop, DDSURFACEDESC& desc) {
  void* pOrigin = GetSurfacePtr(pWnd, pDC, desc);
  if (!pOrigin) return;
  DWORD nSize = 0;
  // The first call asks only for the size of the clip list; the second fills a block of that size.
  if (pClipper->GetClipList(&screen, nullptr, &nSize) != DD_OK || nSize < sizeof(RGNDATAHEADER)) return;
  std::vector<BYTE> clipBlock(nSize);
  auto* pClip = reinterpret_cast<RGNDATA*>(clipBlock.data());
  if (pClipper->GetClipList(&screen, pClip, &nSize) != DD_OK) return;
  const DWORD nCount = std::min<DWORD>(pClip->rdh.nCount, DWORD((nSize - sizeof(RGNDATAHEADER)) / sizeof(RECT)));
  const auto* pRects = reinterpret_cast<const RECT*>(pClip->Buffer);

  // A view of the monitor's part of the surface, in the monitor's own pixels;
  // every piece is clamped to it before a pixel is written.
  const CRect monitor = GetRect();
  CGLBuffer view;
  view.SetSize(monitor.Width(), monitor.Height(), GetBitsPerUnit());
  view.SetPitch(desc.lPitch);
  view.SetData(pOrigin, UINT(desc.lPitch) * UINT(monitor.Height()), 4, FALSE);
  for (DWORD i = 0; i < nCount; i++) {
    CRect piece;
    if (!piece.IntersectRect(&pRects[i], &monitor)) continue;
    CRect moved = source;
    // Piece and screen are both in screen coordinates here: a piece starting 30 pixels right of
    // the destination's left edge takes its pixels from 30 further right in the source. The shift
    // to the monitor's own pixels must therefore come after this.
    moved.OffsetRect(piece.left - screen.left, piece.top - screen.top);
    piece.OffsetRect(-monitor.left, -monitor.top);
    pBuffer->Copy(&view, moved, piece, nMode, pTable, pStop);
  }
  // The surface memory is valid only until DrawBuffer unlocks it, so the view gives it up before
  // it is destroyed.
  view.SetData(nullptr, 0, 4, FALSE);
}

CGLMonitor* CGLMonitor::Get(int nIndex) { return CGLGlobal::Get()->GetMonitor(nIndex); }

int CGLMonitor::Get(CWnd* pWnd, int& nIndex, CGLMonitor*& pMonitor) {
  return CGLGlobal::Get()->GetMonitor(pWnd, nIndex, pMonitor);
}

int CGLMonitor::Get(CRect rect, int& nIndex, CGLMonitor*& pMonitor) {
  return CGLGlobal::Get()->GetMonitor(rect, nIndex, pMonitor);
}
