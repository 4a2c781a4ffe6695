// CGDMetheus: one screen of a Metheus display board. Its frame buffer is
// reached through the driver's pass-through escape.
#pragma once

#include "GLMonitor.h"

class AFX_EXT_CLASS CGDMetheus : public CGLMonitor {
 public:
  CGDMetheus(int nIndex, const char* pszName);
  ~CGDMetheus() override;

  // The frame-buffer address of this monitor's screen, null when the
  // driver does not give it. The surface description is not used.
  void* GetSurfacePtr(CWnd* pWnd, CDC* pDC, DDSURFACEDESC& desc) override;
};
