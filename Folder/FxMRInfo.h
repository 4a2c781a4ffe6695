// CFxMRInfo: the image information of a magnetic resonance image; the
// loader fills value slots 3 and 9 to 42.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxMRInfo : public CFxImageInfo {
  DECLARE_DYNAMIC(CFxMRInfo)

 public:
  // The plain overlay, then (overlay on) the window text, the ruler and
  // the value slots.
  int Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) override;
  using CGLBuffer::Draw;
  // Value slot 31.
  const char* GetVendorModel() override;
};
