// CGLImageArray: a series' list of images. It references each image, never
// reuses a freed slot (indices are image numbers) and registers itself with
// the data registry when it is made.
#pragma once

#include "GLDataArray.h"

class CGLImage;

class AFX_EXT_CLASS CGLImageArray : public CGLDataArray {
  DECLARE_DYNAMIC(CGLImageArray)

 public:
  // With a source: a new image made from each of its images (an empty one
  // for an empty slot), sharing their buffers.
  explicit CGLImageArray(CGLImageArray* pSource = nullptr);
  ~CGLImageArray() override = default;

  // The slot, -1 for null.
  int AddImage(CGLImage* pImage);
  // 0: the number of slots; otherwise the number of flagged images.
  int GetSize(int bFlagged);
  using CGLDataArray::GetSize;
};
