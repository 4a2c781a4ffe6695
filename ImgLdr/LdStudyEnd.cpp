#include "LdStudyEnd.h"

#include "LdPACSParent.h"

#include <malloc.h>

CLdStudyEnd::CLdStudyEnd(CGLDataArray* pTarget, int nID) : CGLLoadData("", pTarget, nID, LD_FLAG_END_OF_STUDY) {}

int CLdStudyEnd::Process(CGLLoader* pLoader) {
  // The base notifies the study and deletes this request.
  const int nResult = CGLLoadData::Process(pLoader);
  // The decoding threads free a block or more per image; without this the
  // freed arenas stay mapped after the load.
  ::malloc_trim(0);
  return nResult;
}
