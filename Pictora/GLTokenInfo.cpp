/*
 * Swaps one counted reference, attaching before releasing so that setting the same object again
 * cannot destroy it.
 */
#include "GLTokenInfo.h"

CTokenInfo::~CTokenInfo() { SetData(nullptr); }

void CTokenInfo::SetData(CGLData* pData) {
  if (pData) pData->Attach();
  CGLData* pOld = m_pData;
  m_pData = pData;
  if (pOld) pOld->Release();
}
