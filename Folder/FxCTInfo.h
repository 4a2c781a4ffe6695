// CFxCTInfo: the image information of a computed tomography image; the
// loader fills value slots 9 to 32.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxCTInfo : public CFxImageInfo {
 public:
  // Value slot 21.
  const char* GetVendorModel() override;
};
