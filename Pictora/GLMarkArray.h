// CGLMarkArray: the list of the marks of one image cell. A data list with
// slot reuse and references on: it holds a reference on every mark, and a
// removed mark leaves an empty slot that the next addition takes.
#pragma once

#include "GLDataArray.h"

class AFX_EXT_CLASS CGLMarkArray : public CGLDataArray {
 public:
  CGLMarkArray();
  ~CGLMarkArray() override = default;
};
