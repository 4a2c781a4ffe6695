// CLdStudyEnd: the end marker queued behind a study's image requests. It
// tells the study that its load ended (the notify code LD_FLAG_END_OF_STUDY)
// and then hands the heap memory freed during the load back to the system,
// so that what stays resident is the study's own images.
#pragma once

#include "GLLoadData.h"

class AFX_EXT_CLASS CLdStudyEnd : public CGLLoadData {
 public:
  // pTarget may be null (a study that could not be opened).
  CLdStudyEnd(CGLDataArray* pTarget, int nID);

  int Process(CGLLoader* pLoader) override;
};
