// CFxMRInfo: the image information of a magnetic resonance image; the
// loader fills value slots 3 and 9 to 42.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxMRInfo : public CFxImageInfo {
  DECLARE_DYNAMIC(CFxMRInfo)

 public:
  // Value slot 31.
  const char* GetVendorModel() override;
};
