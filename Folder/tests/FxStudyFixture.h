// Images and studies as the loader makes them: an image whose information
// carries its own series record, and a study with a record.
#pragma once

#include "FxImageInfo.h"
#include "FxMRInfo.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLImage.h"

#include <string>

namespace fxtest {

struct ImageSpec {
  const char* pszUID = "1.1";
  int nSeriesNumber = 1;
  const char* pszKey = "";  // slot 3 and the record's SubsequenceNo
  bool bScout = false;
  const char* pszDescription = "Axial";
  bool bRecord = true;  // the information has a series record
  bool bInfo = true;    // the image has an information
};

// A new image (not referenced) as the loader appends it.
inline CGLImage* MakeImage(const ImageSpec& spec) {
  auto* pImage = new CGLImage;
  if (!spec.bInfo) return pImage;
  auto* pInfo = new CFxMRInfo;
  if (spec.bRecord) {
    auto* pRecord = new CFxSeriesInfo;
    pRecord->SetSeriesUID(spec.pszUID);
    pRecord->SetSeriesNumber(spec.nSeriesNumber);
    pRecord->SetSubsequenceNo(spec.pszKey);
    pRecord->SetDescription(spec.pszDescription);
    pInfo->SetSeriesInfo(pRecord);
  }
  pInfo->SetValue(FX_SLOT_SUBSEQUENCE, spec.pszKey);
  pInfo->SetIsScout(spec.bScout);
  pImage->AddBuffer(pInfo);
  return pImage;
}

inline CFxImageInfo* InfoOf(CGLImage* pImage) { return dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)); }

// A study record with a valid exam date (or an invalid one).
inline CFxStudyInfo* MakeStudyInfo(int nFormalID, bool bValidDate = true) {
  auto* pInfo = new CFxStudyInfo;
  pInfo->SetFormalID(nFormalID);
  pInfo->SetModality("MR");
  COleDateTime date;
  if (bValidDate) date.SetDateTime(2024, 3, 5, 14, 30, 0);
  else date.SetStatus(COleDateTime::invalid);
  pInfo->SetExamDate(date);
  return pInfo;
}

// A source series the study record announces.
inline CFxSeriesInfo* AddSourceSeries(CFxStudyInfo* pStudyInfo, const char* pszUID, int nBagID) {
  auto* pSource = new CFxSeriesInfo;
  pSource->SetSeriesUID(pszUID);
  pSource->SetBagID(nBagID);
  pSource->SetDescription("announced");
  pStudyInfo->GetSeriesInfo().Add(pSource);
  return pSource;
}

// A referenced study that releases itself.
class StudyRef {
 public:
  explicit StudyRef(CFxStudyInfo* pInfo = nullptr) : m_pStudy(new CFxStudy) {
    m_pStudy->Attach();
    if (pInfo) m_pStudy->SetInfo(pInfo);
  }
  ~StudyRef() {
    if (m_pStudy) m_pStudy->Release();
  }
  StudyRef(const StudyRef&) = delete;
  StudyRef& operator=(const StudyRef&) = delete;
  CFxStudy* operator->() const { return m_pStudy; }
  CFxStudy* Get() const { return m_pStudy; }
  // Lets the study go here (it is destroyed when this held the last reference).
  CFxStudy* Detach() { return std::exchange(m_pStudy, nullptr); }

  // Appends the image and notifies, as the loader does.
  void Append(const ImageSpec& spec, int nNotify = 0) {
    m_pStudy->AddImage(MakeImage(spec));
    m_pStudy->Notify(nNotify, -1);
  }

 private:
  CFxStudy* m_pStudy;
};

}  // namespace fxtest
