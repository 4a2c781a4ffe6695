/*
 * Ties an engine series to its study and its record. SetStudy changes the study pointer and the
 * engine owner together; the record sits in the engine's information slot, which the destructor
 * clears. Link spreads a link through group and study, with the list as its guard against cycles.
 */
#include "FxSeries.h"

#include "FxStudy.h"
#include "GLLink.h"

CFxSeries::CFxSeries(CFxStudy* pStudy) {
  SetText("");
  SetStudy(pStudy);
}

void CFxSeries::SetStudy(CFxStudy* pStudy) {
  m_pStudy = pStudy;
  SetOwner(pStudy);
}

CFxSeries::~CFxSeries() { SetInfoPtr(nullptr); }

void CFxSeries::SetInfo(CFxSeriesInfo* pInfo) {
  SetInfoPtr(pInfo);
  if (pInfo) SetText(pInfo->GetDescription());
}

CString CFxSeries::GetConfigKey() {
  CString strKey = "Modality";
  CFxStudy* pStudy = GetStudy();
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (pInfo) {
    // Modality CT with procedure HEAD gives "Modality`CT`HEAD"; an empty part drops its backquote
    // too.
    if (!pInfo->GetModality().IsEmpty()) strKey += "`" + pInfo->GetModality();
    if (!pInfo->GetProcedure().IsEmpty()) strKey += "`" + pInfo->GetProcedure();
  }
  return strKey;
}

int CFxSeries::Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) {
  CGLLink* pLink = GetLink();
  const bool bMembers = pLink && pLink->GetOwners() && pLink->GetOwners()->GetSize() > 0;
  // A series already in the list is on the current path, so it does not spread again. A null list
  // skips the spread as well and leaves just the engine's own link.
  if (GetRefCount() > 0 && bMembers && pList && pList->Search(this) < 0) {
    pLink->HoldData();
    const int nEntry = pList->GetSize();
    pList->InsertAt(nEntry, this);
    int nPos = 0;
    while (CGLData* pMember = pLink->TakeOwner(&nPos)) {
      if (pMember != this && pMember != pOther)
        if (auto* pRegion = dynamic_cast<CGLRegion*>(pMember)) pRegion->Link(pList, pOther, nMode, v, pszName);
      pMember->Release();
    }
    pLink->FreeData();
    if (CFxStudy* pStudy = GetStudy()) pStudy->Link(pList, pOther, nMode, v, pszName);
    // Drops this series and whatever was added after it, so the caller gets its list back at the
    // old length.
    if (pList->GetSize() > nEntry) pList->RemoveAt(nEntry, pList->GetSize() - nEntry);
  }
  return CGLSeries::Link(pList, pOther, nMode, v, pszName);
}
