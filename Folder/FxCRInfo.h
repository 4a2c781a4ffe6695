// CFxCRInfo: the image information of a computed radiography image. Its
// date slots 5 and 6 come from the image's own date.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxCRInfo : public CFxImageInfo {
 public:
  // The plain overlay, then the window text bottom right, whatever the
  // overlay mode.
  int Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) override;
  using CGLBuffer::Draw;
  // 5: the image date as "%d-%b-%Y %I:%M%p"; 6: its time as "%I:%M%p";
  // any other slot the empty text.
  CString GetImageDate(int n) override;
  using CFxImageInfo::GetImageDate;
};
