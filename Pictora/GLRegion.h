// CGLRegion: a drawable rectangle inside an engine window.
//
// Only what the registry needs exists yet: a box of type 9 named "Region"
// whose frame is drawn (0x8000), and its linking hook, which the registry
// calls when the region becomes or stops being the active one. The display
// layer completes the class (window, zoom, draw queue, sub-regions, marks)
// with its virtual operations in their full order.
#pragma once

#include "GLBox.h"

class CGLDataArray;

class AFX_EXT_CLASS CGLRegion : public CGLBox {
  DECLARE_DYNAMIC(CGLRegion)

 public:
  CGLRegion();
  ~CGLRegion() override = default;

  // Passes a link message on to the regions linked with this one; the
  // plain region has none yet and answers 0.
  virtual int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName);
};
