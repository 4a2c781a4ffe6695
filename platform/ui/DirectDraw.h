// Direct access to the screen: one DirectDraw device per monitor, the primary
// surface (a buffer the size of the whole desktop) locked for writing, and
// clippers that hand out what is visible of a window.
//
// Pixels written into the locked primary surface reach the windows under
// them when the surface is unlocked: every pixel that changed since the lock
// is copied into the top-level window that shows it there. Surface pixel
// (0, 0) is the virtual screen's top-left corner; clip lists are in screen
// coordinates, as window rectangles are.
//
// The interfaces count references like COM objects (AddRef, Release) but are
// self-contained: nothing here depends on the COM layer.
#pragma once

#include "base/ComTypes.h"
#include "base/Types.h"
#include "gdi/Gdi.h"

#define QOR_DDERR(code) (static_cast<HRESULT>(0x88760000u | (code)))
#define DD_OK 0
#define DDERR_GENERIC (static_cast<HRESULT>(0x80004005u))
#define DDERR_INVALIDPARAMS (static_cast<HRESULT>(0x80070057u))
#define DDERR_UNSUPPORTED (static_cast<HRESULT>(0x80004001u))
#define DDERR_INVALIDOBJECT QOR_DDERR(130)
#define DDERR_NOCLIPLIST QOR_DDERR(205)
#define DDERR_REGIONTOOSMALL QOR_DDERR(410)
#define DDERR_SURFACEBUSY QOR_DDERR(430)
#define DDERR_SURFACELOST QOR_DDERR(450)
#define DDERR_NOTLOCKED QOR_DDERR(584)

// SetCooperativeLevel.
#define DDSCL_NORMAL 0x00000008L

// Surface description fields and capabilities.
#define DDSD_CAPS 0x00000001L
#define DDSD_HEIGHT 0x00000002L
#define DDSD_WIDTH 0x00000004L
#define DDSD_PITCH 0x00000008L
#define DDSD_PIXELFORMAT 0x00001000L
#define DDSD_LPSURFACE 0x00000800L
#define DDSCAPS_PRIMARYSURFACE 0x00000200L
#define DDSCAPS_VIDEOMEMORY 0x00004000L
#define DDPF_RGB 0x00000040L

// Lock.
#define DDLOCK_WAIT 0x00000001L
#define DDLOCK_READONLY 0x00000010L
#define DDLOCK_WRITEONLY 0x00000020L

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT;

typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS;

typedef struct _DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
} DDSURFACEDESC, *LPDDSURFACEDESC;

struct IDirectDrawClipper {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Binds the clipper to a window (flags must be 0).
  virtual HRESULT SetHWnd(DWORD flags, HWND hWnd) = 0;
  virtual HRESULT GetHWnd(HWND* phWnd) = 0;
  // What is visible of the window's client area, in screen coordinates,
  // cut to `clip` when given. With a null `data`, *size receives the bytes
  // needed; a smaller *size gives DDERR_REGIONTOOSMALL.
  virtual HRESULT GetClipList(LPRECT clip, LPRGNDATA data, LPDWORD size) = 0;

 protected:
  virtual ~IDirectDrawClipper() = default;
};

struct IDirectDrawSurface {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Locks the surface (or the rectangle of it) and fills the description:
  // width, height, pitch, pixel format and the memory of its top-left pixel.
  // One lock at a time: DDLOCK_WAIT waits for it, otherwise a locked surface
  // answers DDERR_SURFACEBUSY. A surface made before the desktop changed size
  // answers DDERR_SURFACELOST: make a new one.
  virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
  // Ends the lock; what was written reaches the windows under it.
  virtual HRESULT Unlock(LPVOID rect) = 0;
  virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;

 protected:
  virtual ~IDirectDrawSurface() = default;
};

struct IDirectDraw {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD flags) = 0;
  // Only the primary surface (DDSD_CAPS with DDSCAPS_PRIMARYSURFACE) exists.
  virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** surface, void* outer) = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer) = 0;

 protected:
  virtual ~IDirectDraw() = default;
};

typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;

// Called once per monitor: the primary first with a null GUID. The
// description names the monitor; returning FALSE ends the enumeration.
typedef BOOL(CALLBACK* LPDDENUMCALLBACK)(GUID* lpGUID, LPSTR lpDriverDescription, LPSTR lpDriverName, LPVOID lpContext);
HRESULT DirectDrawEnumerate(LPDDENUMCALLBACK lpCallback, LPVOID lpContext);
#define DirectDrawEnumerateA DirectDrawEnumerate
// The device of a monitor as the enumeration named it (null: the primary).
HRESULT DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, void* pUnkOuter);
HRESULT DirectDrawCreateClipper(DWORD dwFlags, LPDIRECTDRAWCLIPPER* lplpDDClipper, void* pUnkOuter);
