// CGLMonitor: one display device, a pixel buffer whose pixels, while a
// drawing lasts, are the locked memory of the primary DirectDraw surface.
//
// The box rectangle is the monitor's area on the desktop (screen
// coordinates); the registry finds the monitor of a point, a rectangle or a
// window by it. A monitor listed without a rectangle takes the one the
// display back end reports for its index, whether DirectDraw is used or not.
// The drawing threads put finished cells on screen through DrawBuffer:
// straight into the surface, clipped to the window, when the display runs at
// 8 bits per pixel and the caller asks for it; otherwise through the
// buffer's own GDI drawing.
//
// A monitor is never locked: Refresh and DrawBuffer may run at once on
// several drawing threads; DirectDraw's surface lock serialises the access
// to the surface memory.
#pragma once

#include "GLArray.h"
#include "GLBuffer.h"

#include "ui/DirectDraw.h"

class CGLBuffer;
class CWnd;
class CDC;

class AFX_EXT_CLASS CGLMonitor : public CGLBuffer {
  DECLARE_DYNAMIC(CGLMonitor)

 public:
  CGLMonitor(int nIndex, const char* pszName);
  // Releases the surface, then the DirectDraw object.
  ~CGLMonitor() override;

  // A monitor is never locked.
  BOOL Lock(DWORD dwTimeout = INFINITE) override;
  BOOL Unlock() override;
  // The registry passes the monitor's slot in its list: the monitor takes it
  // as its index (so that every listed monitor has its own), then Refresh.
  int Create(int nSlot, int nSize, void* pData) override;
  // (Re)creates the DirectDraw objects and reads the surface geometry.
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // The address of the monitor's pixel (0, 0) in the locked surface
  // described by desc, plus the offset.
  virtual void* GetSurfacePtr(CWnd* pWnd, CDC* pDC, DDSURFACEDESC& desc);
  virtual LPDIRECTDRAW GetDirectDraw();
  virtual LPDIRECTDRAWSURFACE GetDrawSurface();
  // DrawRect with black.
  virtual void Clear(CWnd* pWnd, CDC* pDC, CRect rect);
  // Fills rect on dc through GDI.
  virtual void DrawRect(CWnd* pWnd, CDC* pDC, CRect rect, COLORREF color);
  // Puts the buffer's source rectangle on the window's destination rectangle.
  virtual void DrawBuffer(CWnd* pWnd, CDC* pDC, CGLBuffer* pBuffer, CRect source, CRect destination, CGLBuffer* pTable,
                          int nMode, int* pStop);

  using CGLBuffer::Create;

  int GetIndex() const { return m_nIndex; }
  void SetIndex(int nIndex) { m_nIndex = nIndex; }
  void SetOffset(DWORD dwOffset) { m_dwOffset = dwOffset; }

  // Forward to the registry's GetMonitor of the same arguments.
  static CGLMonitor* Get(int nIndex);
  static int Get(CWnd* pWnd, int& nIndex, CGLMonitor*& pMonitor);
  static int Get(CRect rect, int& nIndex, CGLMonitor*& pMonitor);

  // The rectangle the display back end reports for its monitor nIndex;
  // empty when there is none.
  static CRect GetDisplayRect(int nIndex);

 protected:
  LPDIRECTDRAWSURFACE m_pSurface = nullptr;
  DDSURFACEDESC m_desc{};
  LPDIRECTDRAW m_pDirectDraw = nullptr;
  int m_nIndex;
  DWORD m_dwOffset = 0;

 private:
  // Writes the buffer into the locked surface piece by piece of the clip list.
  void CopyToSurface(CWnd* pWnd, CDC* pDC, LPDIRECTDRAWCLIPPER pClipper, CGLBuffer* pBuffer, CRect source, CRect screen,
                     CGLBuffer* pTable, int nMode, int* pStop, DDSURFACEDESC& desc);
};
