/*
 * Keeps a reference-counted list of marks for an image cell and draws them through a device
 * context. AddMark creates the list on first use, RemoveMark and FindMark work on it under the
 * annotation's lock, and TakeMark hands a mark out with its own reference. Draw walks the list
 * under the list's lock instead.
 */
#include "GLAnnotation.h"

#include "GLMark.h"
#include "GLMarkArray.h"

IMPLEMENT_DYNAMIC(CGLAnnotation, CGLBitmap)

CGLAnnotation::CGLAnnotation(CGLAnnotation*) { SetType(13); }

CGLAnnotation::~CGLAnnotation() { SetMarks(nullptr); }

int CGLAnnotation::Create(int, int, void*) { return 0; }

void CGLAnnotation::Clear() {}

CGLMarkArray* CGLAnnotation::GetMarks() { return m_pMarks; }

// With the new reference taken first, passing the list already held cannot free it on the way.
void CGLAnnotation::SetMarks(CGLMarkArray* pMarks) {
  if (pMarks) pMarks->Attach();
  CGLMarkArray* pOld = m_pMarks;
  m_pMarks = pMarks;
  if (pOld) pOld->Release();
}

int CGLAnnotation::AddMark(CGLMark* pMark) {
  Lock();
  if (!m_pMarks) {
    m_pMarks = new CGLMarkArray;
    m_pMarks->Attach();
  }
  const int nIndex = m_pMarks->Add(pMark);
  Unlock();
  return nIndex;
}

void CGLAnnotation::RemoveMark(int nIndex) {
  Lock();
  if (m_pMarks) m_pMarks->RemoveAt(nIndex, 1);
  Unlock();
}

int CGLAnnotation::FindMark(CGLMark* pMark) {
  Lock();
  int nFound = 0;
  if (m_pMarks && pMark) {
    for (int i = 0; i < m_pMarks->CGLDataArray::GetSize() && !nFound; i++) nFound = m_pMarks->GetAt(i) == pMark;
  }
  Unlock();
  return nFound;
}

CGLMark* CGLAnnotation::TakeMark(int nIndex) {
  Lock();
  CGLMarkArray* pMarks = m_pMarks;
  // This extra reference keeps the list alive once the annotation's lock is released, even if
  // SetMarks replaces it meanwhile.
  if (pMarks) pMarks->Attach();
  Unlock();
  if (!pMarks) return nullptr;

  pMarks->Lock();
  auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(nIndex));
  if (pMark) pMark->Attach();
  pMarks->Unlock();
  pMarks->Release();
  return pMark;
}

void CGLAnnotation::Draw(CDC* pDC, CRgn* pRegion, CRect from, CRect to, CGLBuffer*, int nMode, int*) {
  CGLMarkArray* pMarks = m_pMarks;
  if (!pMarks) return;
  pMarks->Lock();
  for (int i = 0; i < pMarks->CGLDataArray::GetSize(); i++) {
    auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
    if (!pMark) continue;
    pMark->SetEditAnnot(m_bEditAnnot);
    pMark->Draw(pDC, pRegion, from, to, nullptr, nMode | 0x20000, nullptr);
  }
  pMarks->Unlock();
}
