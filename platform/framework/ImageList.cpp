// Image lists.
#include "framework/ImageList.h"
#include "framework/Resources.h"

// Builds image lists, fills them from bitmaps and manages the handle. Both Create methods go
// through Attach, which destroys the previous list only once the new handle has proved non-null,
// so a failed ImageList_Create leaves the old list in place.
BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
  return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
  CBitmap strip;
  if (!strip.LoadBitmap(nBitmapID)) return FALSE;
  BITMAP info{};
  strip.GetBitmap(&info);
  // The strip's width gives the initial number of images: 96 pixels at cx 16 make 6. Testing cx
  // first keeps the division from running with 0.
  if (cx <= 0 ||
      !Create(cx, info.bmHeight, ILC_COLOR24 | (crMask != CLR_NONE ? ILC_MASK : 0), info.bmWidth / cx, nGrow))
    return FALSE;
  // Add returns the index of the first new image, or -1 on failure, so index 0 is a success.
  return (crMask != CLR_NONE ? Add(&strip, crMask) : Add(&strip, static_cast<CBitmap*>(nullptr))) >= 0;
}

BOOL CImageList::Attach(HIMAGELIST hImageList) {
  if (!hImageList) return FALSE;
  DeleteImageList();
  m_hImageList = hImageList;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  m_hImageList = nullptr;
  return h;
}

// Detach clears the member before the list is destroyed, so a second call finds null and returns
// FALSE.
BOOL CImageList::DeleteImageList() { return m_hImageList ? ImageList_Destroy(Detach()) : FALSE; }

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask) {
  return ImageList_Add(m_hImageList, pbmImage ? static_cast<HBITMAP>(pbmImage->m_hObject) : nullptr,
                       pbmMask ? static_cast<HBITMAP>(pbmMask->m_hObject) : nullptr);
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) {
  return ImageList_AddMasked(m_hImageList, pbmImage ? static_cast<HBITMAP>(pbmImage->m_hObject) : nullptr, crMask);
}

BOOL CImageList::Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
  return ImageList_Replace(m_hImageList, nImage, pbmImage ? static_cast<HBITMAP>(pbmImage->m_hObject) : nullptr,
                           pbmMask ? static_cast<HBITMAP>(pbmMask->m_hObject) : nullptr);
}
