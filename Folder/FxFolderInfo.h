// CFxFolderInfo: the hand-over record of one study load. The loader thread
// fills it with the patient and study records and sends it to the main
// window, which opens the study and writes the resulting CFxStudy back
// while the loader waits. The loader creates and deletes it.
#pragma once

#include "FxPatientInfo.h"
#include "FxStudyInfo.h"
#include "base/Object.h"

#include <mutex>

class CFxStudy;

class AFX_EXT_CLASS CFxFolderInfo : public CObject {
 public:
  CFxFolderInfo() = default;
  // Releases the patient and study records.
  ~CFxFolderInfo() override;
  CFxFolderInfo(const CFxFolderInfo&) = delete;
  CFxFolderInfo& operator=(const CFxFolderInfo&) = delete;

  // The stored records, borrowed.
  CFxPatientInfo* GetPatientInfo() const { return m_pPatientInfo; }
  CFxStudyInfo* GetStudyInfo() const { return m_pStudyInfo; }
  // Reference the new record, then release the previous one; null clears.
  void SetPatientInfo(CFxPatientInfo* pInfo);
  void SetStudyInfo(CFxStudyInfo* pInfo);

  // The resulting study (borrowed), written and read under the record's lock.
  void SetStudy(CFxStudy* pStudy);
  CFxStudy* GetStudy();

 private:
  CFxPatientInfo* m_pPatientInfo = nullptr;
  CFxStudyInfo* m_pStudyInfo = nullptr;
  CFxStudy* m_pStudy = nullptr;
  std::mutex m_mutex;
};
