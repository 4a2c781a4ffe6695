/*
 * Checks the slot against the list, then narrows its object with a checked cast.
 */
#include "GLTokenArray.h"

#include "GLToken.h"

IMPLEMENT_DYNAMIC(CGLTokenArray, CGLDataArray)

CGLToken* CGLTokenArray::GetToken(int nIndex) const {
  if (!IsIndexValid(nIndex)) return nullptr;
  return dynamic_cast<CGLToken*>(GetAt(nIndex));
}
