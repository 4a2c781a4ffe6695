// CFxSeries: a series of a study as the engine shows it. Its owner is the
// study; its record (CFxSeriesInfo) is the engine series' information. The
// study creates it when an image starts a new series and ends it when the
// load finishes.
//
// CFxSeriesArray: a study's list of series, holding a reference on each and
// always appending at the end.
#pragma once

#include "FxSeriesInfo.h"
#include "GLDataArray.h"
#include "GLSeries.h"

class CFxStudy;

class AFX_EXT_CLASS CFxSeries : public CGLSeries {
 public:
  // The series of the study (its owner), without a record.
  explicit CFxSeries(CFxStudy* pStudy);
  // Releases the record.
  ~CFxSeries() override;

  // --- CGLSeries operations replaced here ---
  // With a link group: spreads the link to the group's other members and to
  // the study (and through it to every linked study), each once per call;
  // then the engine series' own link.
  int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) override;
  // "Modality", then "`" and the study's modality, then "`" and its
  // procedure (each when not empty and the study has a record).
  CString GetConfigKey() override;

  // The owner study (borrowed); null once the study has let the series go.
  CFxStudy* GetStudy() const { return m_pStudy; }
  // Sets the owner study (the engine owner too); null clears both.
  void SetStudy(CFxStudy* pStudy);
  CFxSeriesInfo* GetSeriesInfo() const { return static_cast<CFxSeriesInfo*>(GetInfoPtr()); }
  // The record becomes the series' information and, when given, its
  // Description the series' text.
  void SetInfo(CFxSeriesInfo* pInfo);
  int IsLoaded() const { return m_bLoaded; }
  void SetLoaded(int bLoaded) { m_bLoaded = bLoaded; }

 private:
  CFxStudy* m_pStudy = nullptr;
  int m_bLoaded = 0;
};

class AFX_EXT_CLASS CFxSeriesArray : public CGLDataArray {
 public:
  CFxSeriesArray() { UseEmptyList(FALSE); }
  CFxSeries* GetAt(int nIndex) const { return static_cast<CFxSeries*>(CGLDataArray::GetAt(nIndex)); }
  CFxSeries* operator[](int nIndex) const { return GetAt(nIndex); }
};
