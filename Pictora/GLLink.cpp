/*
 * A link record enters the registry's list when made and leaves it when destroyed, if its slot
 * still holds it.
 */
#include "GLLink.h"

#include "GLGlobal.h"

IMPLEMENT_DYNAMIC(CGLLink, CGLData)

CGLLink::CGLLink() : CGLData(-1) {
  if (CGLGlobal* pGlobal = CGLGlobal::Get()) m_nIndex = pGlobal->GetLinks()->Add(this);
}

CGLLink::~CGLLink() {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (pGlobal && m_nIndex >= 0) {
    CGLLinkArray* pLinks = pGlobal->GetLinks();
    pLinks->Lock();
    if (pLinks->GetAt(m_nIndex) == this) pLinks->RemoveAt(m_nIndex, 1);
    pLinks->Unlock();
  }
}
