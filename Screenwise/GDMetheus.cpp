/*
 * Asks the display driver for one screen's frame-buffer address through a four-byte PASSTHROUGH
 * escape that names the request and the screen.
 */
#include "GDMetheus.h"

#include "Screenwise.h"
#include "framework/DC.h"
#include "gdi/Escape.h"

#include <cstring>

CGDMetheus::CGDMetheus(int nIndex, const char* pszName) : CGLMonitor(nIndex, pszName) {}

CGDMetheus::~CGDMetheus() = default;

void* CGDMetheus::GetSurfacePtr(CWnd*, CDC* pDC, DDSURFACEDESC&) {
  const uint16_t request[2] = {SW_PASSTHROUGH_FRAME_BUFFER, static_cast<uint16_t>(GetIndex())};
  uint32_t nAddress = 0;
  const int nResult =
      ::ExtEscape(pDC ? pDC->m_hDC : nullptr, PASSTHROUGH, sizeof(request), reinterpret_cast<LPCSTR>(request),
                  sizeof(nAddress), reinterpret_cast<LPSTR>(&nAddress));
  // ExtEscape gives 0 for an unsupported escape and a negative value on error; both mean no
  // address.
  if (nResult <= 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(nAddress));
}
