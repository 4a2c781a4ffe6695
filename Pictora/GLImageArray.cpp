/*
 * Copies an image list slot by slot and counts either its slots or its flagged images.
 */
#include "GLImageArray.h"

#include "GLImage.h"

IMPLEMENT_DYNAMIC(CGLImageArray, CGLDataArray)

CGLImageArray::CGLImageArray(CGLImageArray* pSource) {
  UseEmptyList(FALSE);
  if (pSource) {
    // The lock keeps the count and the slots in step during the copy.
    pSource->Lock();
    const int nCount = pSource->GetSize(0);
    for (int i = 0; i < nCount; i++) Add(new CGLImage(dynamic_cast<CGLImage*>(pSource->GetAt(i))));
    pSource->Unlock();
  }
  SetText("Image array");
  Register(INFINITE);
}

int CGLImageArray::AddImage(CGLImage* pImage) {
  if (!pImage) return -1;
  return Add(pImage);
}

int CGLImageArray::GetSize(int bFlagged) {
  if (!bFlagged) return GetSize();
  int nCount = 0;
  for (int i = 0; i < GetSize(); i++) {
    auto* pImage = dynamic_cast<CGLImage*>(GetAt(i));
    // Empty slots count as slots but never as flagged images.
    if (pImage && pImage->IsFlagged()) nCount++;
  }
  return nCount;
}
