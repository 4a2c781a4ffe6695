// CFxCTInfo: the image information of a computed tomography image; the
// loader fills value slots 9 to 32.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxCTInfo : public CFxImageInfo {
 public:
  // The plain overlay, then (overlay on) the window text, the ruler and
  // the value slots.
  int Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) override;
  using CGLBuffer::Draw;
  // Value slot 21.
  const char* GetVendorModel() override;
};
