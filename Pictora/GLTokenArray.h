// CGLTokenArray: the list of a series' cells, one per image. It references
// each cell; a series keeps the slots in display order.
#pragma once

#include "GLDataArray.h"

class CGLToken;

class AFX_EXT_CLASS CGLTokenArray : public CGLDataArray {
  DECLARE_DYNAMIC(CGLTokenArray)

 public:
  CGLTokenArray() = default;
  ~CGLTokenArray() override = default;

  // The cell in slot nIndex; null outside the list or for an empty slot.
  CGLToken* GetToken(int nIndex) const;
};
