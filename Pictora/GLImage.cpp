/*
 * An image passes enabling, fetching and turning on to the buffers in its list and finds them
 * there by kind. SetBuffer looks for a slot of the same kind to replace, while AddBuffer adds
 * without looking.
 */
#include "GLImage.h"

IMPLEMENT_DYNAMIC(CGLBufferArray, CGLDataArray)
IMPLEMENT_DYNAMIC(CGLImage, CGLBuffer)

CGLImage::CGLImage(CGLImage* pSource) {
  SetType(8);
  if (!pSource) return;
  m_arrBuffers.Copy(&pSource->m_arrBuffers);
  SetText(pSource->GetText());
  double dLow = pSource->GetMinValue();
  double dHigh = pSource->GetMaxValue();
  // SetRange takes both ends by reference, so they are passed as named variables.
  CGLBuffer::SetRange(dLow, dHigh);
  SetRect(pSource->GetRect(), CSize(0, 0));
  m_nColorMode = pSource->m_nColorMode;
  // An atomic cannot be assigned from another, so each flag is loaded first, one after the other
  // and not as one snapshot.
  m_bViewed = pSource->m_bViewed.load();
  m_bFlagged = pSource->m_bFlagged.load();
  m_nDisplayFlaggedMode = pSource->m_nDisplayFlaggedMode.load();
}

CGLImage::~CGLImage() { m_arrBuffers.RemoveAll(); }

BOOL CGLImage::Enable(BOOL bEnable) {
  Lock();
  for (int i = 0; i < m_arrBuffers.GetSize(); i++) {
    // A slot can be empty, so the pointer is tested.
    if (CGLData* pBuffer = m_arrBuffers.GetAt(i)) pBuffer->Enable(bEnable);
  }
  Unlock();
  return CGLBuffer::Enable(bEnable);
}

int CGLImage::Fetch(int, int) {
  for (int i = 0; i < m_arrBuffers.GetSize(); i++) {
    if (CGLData* pBuffer = m_arrBuffers.GetAt(i)) pBuffer->Fetch(-1, 1);
  }
  return 0;
}

int CGLImage::DeleteBuffer(CGLBuffer* pBuffer) { return m_arrBuffers.Delete(pBuffer); }
int CGLImage::SearchBuffer(CGLBuffer* pBuffer) { return m_arrBuffers.Search(pBuffer); }

CGLBuffer* CGLImage::GetBuffer(int nKind, int nIndex) {
  // Only the low 16 bits select the kind: 0x10001 looks for kind 1.
  const int nWanted = nKind & 0xFFFF;
  if (nWanted == 0 && nIndex < 0) return this;
  return static_cast<CGLBuffer*>(m_arrBuffers.GetData(nWanted, nIndex));
}

void CGLImage::SetBuffer(CGLBuffer* pBuffer) {
  if (!pBuffer) return;
  const int nSlot = m_arrBuffers.GetTypeIndex(CGLDataArray::KindOf(pBuffer));
  if (m_arrBuffers.IsIndexValid(nSlot)) m_arrBuffers.SetAt(nSlot, pBuffer);
  else AddBuffer(pBuffer);
}

int CGLImage::AddBuffer(CGLBuffer* pBuffer) {
  if (!pBuffer) return 0;
  return m_arrBuffers.Add(pBuffer);
}

int CGLImage::Rotate(int nHow, CGLVector v) {
  // An image without a pixel buffer still turns its own geometry.
  if (CGLBuffer* pPixels = GetBuffer(1, -1)) pPixels->Rotate(nHow, v);
  return CGLBuffer::Rotate(nHow, v);
}
