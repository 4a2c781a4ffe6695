#include "LdPACSStudy.h"

#include "ErHandler.h"
#include "FxFolderInfo.h"
#include "FxMessages.h"
#include "FxPatientInfo.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLLoadData.h"
#include "GLLoader.h"
#include "LdPACSParent.h"
#include "LdStudyEnd.h"
#include "Ledgerly/QorBIImageInfo.h"
#include "Ledgerly/QorBIPatientInfo.h"
#include "Ledgerly/QorBIStudyInfo.h"
#include "Underlay/QorBackendAbstraction.h"
#include "Underlay/StudyFileCheck.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Image-list status codes.
constexpr int kListUsable = 0;
constexpr int kListEmpty = -1;
constexpr int kListInError = -2999;

void Log(const char* pszFormat, int nID) {
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText(pszFormat, nID);
}

void Status(const char* pszFormat, int nID) {
  CString str;
  str.Format(pszFormat, nID);
  CGLGlobal::SetStatusBarText(1, str);
}

// The main window answers WM_CREATEFOLDER with the study it opened, with one
// reference for us: the study is the image list that its images and its end
// marker go to, and the user may close it on the main thread at any time
// after the answer. The holder lets go of that reference when done.
class CAnsweredStudy {
 public:
  explicit CAnsweredStudy(LRESULT lResult) : m_pStudy(reinterpret_cast<CFxStudy*>(lResult)) {}
  ~CAnsweredStudy() {
    if (m_pStudy) m_pStudy->Release(nullptr);
  }
  CAnsweredStudy(const CAnsweredStudy&) = delete;
  CAnsweredStudy& operator=(const CAnsweredStudy&) = delete;
  CFxStudy* Get() const { return m_pStudy; }

 private:
  CFxStudy* m_pStudy;
};

// Asks the main window to open the folder and queues the end marker for
// whatever study it names (none when it opened none).
void RequestFolderAndEnd(CGLLoader* pLoader, CFxFolderInfo& folder, void* pOptions, int nID) {
  const CAnsweredStudy study(CGLGlobal::SendMessageMainWnd(WM_CREATEFOLDER, reinterpret_cast<WPARAM>(&folder),
                                                           reinterpret_cast<LPARAM>(pOptions)));
  pLoader->Attach(new CLdStudyEnd(study.Get(), nID), TRUE);
}

// The path of every image record's file, "<folder>\<name>"; empty for a
// record refused with a log line: a name that is not a plain file name, or
// a file whose real path (links followed) lies outside the study folder.
std::vector<CString> ReadableImageFiles(CQorBIImageInfoArray& images, int nID) {
  std::vector<CString> files(size_t(images.GetSize()));
  for (int i = 0; i < images.GetSize(); ++i) {
    const CQorBIImageInfo* pRecord = images[i];
    const underlay::EStudyFile eCheck = underlay::CheckStudyFile(pRecord->m_sDirectory, pRecord->m_sFileName);
    if (eCheck == underlay::EStudyFile::NotPlainName || eCheck == underlay::EStudyFile::Outside) {
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText("Study ID: %d, image file '%s' %s: refused.", nID,
                            static_cast<const char*>(pRecord->m_sFileName), underlay::StudyFileRefusal(eCheck));
      continue;
    }
    files[size_t(i)].Format("%s\\%s", static_cast<const char*>(pRecord->m_sDirectory),
                            static_cast<const char*>(pRecord->m_sFileName));
  }
  return files;
}

double ExamDateKey(CFxStudyInfo* pInfo) {
  const COleDateTime& date = pInfo->GetExamDate();
  return date.GetStatus() == COleDateTime::valid ? static_cast<double>(static_cast<DATE>(date)) : -1.0;
}

void RequestFiles(CFxStudy* pStudy, const std::vector<CLdStudyFile>& arrFiles, size_t nFirst, size_t nEnd, int nID) {
  for (size_t i = nFirst; i < nEnd; ++i)
    CGLGlobal::Get()->LoadFile(pStudy, arrFiles[i].strPath, nID, arrFiles[i].nFlags);
}

// The rest of a study's files and its end marker, queued from the loader
// thread once the study's first file is committed: the first image waits
// neither for the rest to be queued nor for their decoding, and the images
// still reach the study in file order. Skipped (the study closed), it
// queues the end marker alone, skipped.
class CLdStudyFiles : public CGLLoadItem {
 public:
  CLdStudyFiles(CFxStudy* pStudy, std::vector<CLdStudyFile> arrFiles, size_t nFirst, int nID)
      : CGLLoadItem(nID), m_pStudy(pStudy), m_arrFiles(std::move(arrFiles)), m_nFirst(nFirst) {
    m_pStudy->Attach();
  }
  ~CLdStudyFiles() override { m_pStudy->Release(nullptr); }

  int Process(CGLLoader* pLoader) override {
    std::unique_ptr<CLdStudyFiles> self(this);
    if (!pLoader) return 0;
    auto* pParent = dynamic_cast<CLdPACSParent*>(pLoader);
    if (pParent) pParent->SetRunningStudy(this);
    if (!GetSkipFlag()) RequestFiles(m_pStudy, m_arrFiles, m_nFirst, m_arrFiles.size(), GetID());
    if (pParent) pParent->SetRunningStudy(nullptr);
    // Skipped like the end marker it stands for would have been.
    auto* pEnd = new CLdStudyEnd(m_pStudy, GetID());
    if (GetSkipFlag()) pEnd->SetSkipFlag(1);
    pLoader->Attach(pEnd, TRUE);
    return 0;
  }

 private:
  CFxStudy* m_pStudy;
  std::vector<CLdStudyFile> m_arrFiles;
  size_t m_nFirst;
};

}  // namespace

// The first file, then the request that queues the rest behind it.
void QueueStudyFiles(CGLLoader* pLoader, CFxStudy* pStudy, std::vector<CLdStudyFile> arrFiles, int nID) {
  if (arrFiles.size() <= 1) {
    RequestFiles(pStudy, arrFiles, 0, arrFiles.size(), nID);
    pLoader->Attach(new CLdStudyEnd(pStudy, nID), TRUE);
    return;
  }
  RequestFiles(pStudy, arrFiles, 0, 1, nID);
  pLoader->Attach(new CLdStudyFiles(pStudy, std::move(arrFiles), 1, nID), TRUE);
}

int ConvertSeriesRecord(CFxSeriesInfo* pInfo, CQorBISeriesInfo* pRecord) {
  if (!pRecord) return 0;
  pInfo->SetBagID(0);
  pInfo->SetFormalID(pRecord->m_nFormalID);
  pInfo->SetSeriesUID(pRecord->m_sSeriesKey);
  return 1;
}

int ConvertStudyRecord(CFxStudyInfo* pInfo, CString* pText) {
  if (!pText || !pInfo) return 0;
  CQorBIStudyInfo record;
  record.CreateIndirect(*pText);
  if (!record.m_bValid) return 0;
  pInfo->SetStudyUID(record.m_sUniqueID);
  pInfo->SetFormalID(record.m_nPrivateID);
  pInfo->SetPublicID(record.m_sPublicID);
  pInfo->SetStatus(record.m_nPACSStatus);
  pInfo->SetExamDate(record.m_dtExamDate);
  CString strModality = record.m_sModality;
  strModality.Trim();
  pInfo->SetModality(strModality);
  pInfo->SetFacility(record.m_sFacility);
  pInfo->SetAccession(record.m_sAccession);
  pInfo->SetDescription(record.m_sDescription);

  const int nProcedures = record.m_aProcedures.GetSize();
  if (nProcedures > 0) {
    CString strProcedure = record.m_aProcedures[0]->m_sProcedure;
    strProcedure.Trim();
    pInfo->SetProcedure(strProcedure);
    // By code, compared in upper case; equal codes keep their order.
    std::vector<CQorBIProcedureInfo*> sorted;
    for (int i = 0; i < nProcedures; ++i) sorted.push_back(record.m_aProcedures[i]);
    std::stable_sort(sorted.begin(), sorted.end(), [](CQorBIProcedureInfo* a, CQorBIProcedureInfo* b) {
      CString strA = a->m_sProcedureCode, strB = b->m_sProcedureCode;
      return strA.MakeUpper().Compare(strB.MakeUpper()) < 0;
    });
    CStringArray arrCodes, arrNames;
    CArray<int, int> arrIDs;
    arrCodes.Copy(pInfo->GetProcedureCodes());
    arrNames.Copy(pInfo->GetProcedures());
    arrIDs.Copy(pInfo->GetProcedureIDs());
    for (CQorBIProcedureInfo* p : sorted) {
      arrCodes.Add(p->m_sProcedureCode);
      arrNames.Add(p->m_sProcedure);
      arrIDs.Add(p->m_nProcedureID);
    }
    pInfo->SetProcedureXs(arrCodes, arrNames, arrIDs);
  }
  for (int i = 0; i < record.m_aSeriesInfo.GetSize(); ++i) {
    auto* pSeries = new CFxSeriesInfo();
    pSeries->Attach();
    ConvertSeriesRecord(pSeries, record.m_aSeriesInfo[i]);
    pInfo->GetSeriesInfo().Add(pSeries);
    pSeries->Release();
  }
  pInfo->SetDiagnoses(record.m_saDiagnoses);
  return 1;
}

int ConvertPatientRecord(CFxPatientInfo* pInfo, CString* pText) {
  if (!pText || !pInfo) return 0;
  CQorBIPatientInfo record;
  record.CreateIndirect(*pText);
  if (!record.m_bValid) return 0;
  pInfo->SetFormalID(record.m_nPrivateID);
  pInfo->SetMedicalID(record.m_sPublicID);
  pInfo->SetBirthDate(record.m_dtBirthDate);
  pInfo->SetLastName(record.m_sLastName);
  pInfo->SetFirstName(record.m_sFirstName);
  pInfo->SetMiddleName(record.m_sMiddleName);
  pInfo->SetGender(record.m_cGender ? record.m_cGender : 'O');

  // The patient's other studies that were performed or reported, oldest
  // first; undated ones before every dated one.
  std::vector<CFxStudyInfo*> listed;
  CQorBackendAbstraction* pBackend = CLdPACSParent::GetBackend();
  for (int i = 0; pBackend && i < record.m_anStudyPrivateIDs.GetSize(); ++i) {
    CString strText;
    pBackend->GetStudyInfo(record.m_anStudyPrivateIDs[i], strText);
    auto* pStudy = new CFxStudyInfo();
    pStudy->Attach();
    ConvertStudyRecord(pStudy, &strText);
    if (pStudy->GetStatus() != CFxStudyInfo::STATUS_SCHEDULED &&
        pStudy->GetStatus() != CFxStudyInfo::STATUS_IN_PROGRESS)
      listed.push_back(pStudy);
    else pStudy->Release();
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](CFxStudyInfo* a, CFxStudyInfo* b) { return ExamDateKey(a) < ExamDateKey(b); });
  for (CFxStudyInfo* pStudy : listed) {
    pInfo->GetStudies().Add(pStudy);
    pStudy->Release();
  }
  return 1;
}

CLdPACSStudy::CLdPACSStudy(int nStudyID, int nParam, void* pOptions)
    : CGLLoadItem(nStudyID, pOptions), m_nParam(nParam) {}

int CLdPACSStudy::Process(CGLLoader* pLoader) {
  // The item deletes itself on every path.
  std::unique_ptr<CLdPACSStudy> self(this);
  if (!pLoader) return 0;
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Enter CLdPACSStudy::Process");
  SetSkipFlag(0);
  const int nID = GetID();
  // Close reaches the running load through its loader.
  auto* pParent = dynamic_cast<CLdPACSParent*>(pLoader);
  if (pParent) pParent->SetRunningStudy(this);
  struct Running {
    CLdPACSParent* pParent;
    ~Running() {
      if (pParent) pParent->SetRunningStudy(nullptr);
    }
  } running{pParent};

  CFxFolderInfo folder;
  auto* pStudyInfo = new CFxStudyInfo();
  auto* pPatientInfo = new CFxPatientInfo();
  folder.SetStudyInfo(pStudyInfo);
  folder.SetPatientInfo(pPatientInfo);
  pStudyInfo->m_nLoadState = CFxStudyInfo::LOAD_LOADING;

  CQorBackendAbstraction* pBackend = CLdPACSParent::GetBackend();
  CString strStudy, strPatient, strList;
  CQorBIImageInfoArray images;
  int nListStatus = kListEmpty;
  if (pBackend) {
    Status("FETCH StudyInfo   StudyID=%d", nID);
    pBackend->GetStudyInfo(nID, strStudy);
    // A record that does not convert: the folder is requested for a
    // patient named after the failure, and the load ends.
    auto Fail = [&](const char* pszLog, const CString& strText, const char* pszFirstName, const char* pszStatus) {
      CErHandler::PrintTextEx(__FILE__, __LINE__, "");
      CErHandler::PrintText(pszLog, nID, static_cast<const char*>(strText));
      pStudyInfo->m_nLoadState = CFxStudyInfo::LOAD_GIVEN_UP;
      pPatientInfo->SetLastName("Failed");
      pPatientInfo->SetFirstName(pszFirstName);
      RequestFolderAndEnd(pLoader, folder, GetOptions(), nID);
      Status(pszStatus, nID);
      return 0;
    };
    if (!ConvertStudyRecord(pStudyInfo, &strStudy))
      return Fail("CLdPACSStudy::GetStudyInfo failed for StudyID = %d!\nStudy Info:\n%s\n", strStudy, "Study",
                  "FAIL  StudyInfo   StudyID=%d");
    Status("FETCH PatientInfo StudyID=%d", nID);
    pBackend->GetPatientInfoForStudy(nID, strPatient);
    if (!ConvertPatientRecord(pPatientInfo, &strPatient))
      return Fail("CLdPACSStudy::GetPatientInfo failed for StudyID = %d!\nStudy Info:\n%s\n", strPatient, "Patient",
                  "FAIL  PatientInfo StudyID=%d");
    Status("FETCH ImageList   StudyID=%d", nID);
    pBackend->GetStudyImageList(nID, eImageListAll, strList);
    if (!strStudy.IsEmpty() && !strList.IsEmpty()) {
      images.CreateIndirect(strList);
      nListStatus = images.m_nErrorCode == 0 ? kListUsable : kListInError;
    }
  } else {
    // Without a study source (Init failed) there is no image list to use.
    Log("Study ID: %d, no study source.", nID);
  }

  if (nListStatus != kListUsable) {
    Log("Study ID: %d, OpenStudy failed ! ", nID);
    pStudyInfo->m_nLoadState = CFxStudyInfo::LOAD_GIVEN_UP;
    CGLGlobal::SendMessageMainWnd(WM_ADDSERIES, 0, 1);
    pLoader->Attach(new CLdStudyEnd(nullptr, nID), TRUE);
    return 0;
  }

  CGLGlobal::PostMessageMainWnd(WM_CLOSENOSTUDIES, 0, 0);
  Log("Try to load the study ID: %d.", nID);
  Log("Study ID: %d, SendMessage(WM_CREATEFOLDER... .", nID);
  const CAnsweredStudy study(CGLGlobal::SendMessageMainWnd(WM_CREATEFOLDER, reinterpret_cast<WPARAM>(&folder),
                                                           reinterpret_cast<LPARAM>(GetOptions())));
  if (CFxStudy* pStudy = study.Get()) {
    Log("Study ID: %d, folder was created.", nID);
    pStudy->SetLoaderId(pLoader->GetThreadId());
    if (GetSkipFlag()) {
      // The viewer closed the study meanwhile.
      Log("Study ID: %d, skip flag = true, close study.", nID);
      pLoader->Attach(new CLdStudyEnd(pStudy, nID), TRUE);
      return 0;
    }
    const std::vector<CString> files = ReadableImageFiles(images, nID);
    const int nImages = int(std::count_if(files.begin(), files.end(), [](const CString& s) { return !s.IsEmpty(); }));
    pStudy->SetNumberOfStudyImages(pStudy->GetNumberOfStudyImages() + nImages);
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Study ID: %d has %d files.", nID, nImages);
    std::vector<CLdStudyFile> arrFiles;
    for (int i = 0; i < images.GetSize(); ++i) {
      if (files[i].IsEmpty()) continue;
      const int nFlags = LD_FLAG_STUDY_IMAGE | (images[i]->m_sLoadFlag.IsEmpty() ? 0 : LD_FLAG_LOAD_FLAG_TEXT);
      arrFiles.push_back({files[i], nFlags});
    }
    QueueStudyFiles(pLoader, pStudy, std::move(arrFiles), nID);
    Log("Study ID: %d has been successfully loaded.", nID);
    return 0;
  }
  Log("Study ID: %d, pacs_NO_LOCAL_COPY, close study.", nID);
  Log("Study ID: %d, pacs_NO_LOCAL_COPY, close study.", nID);
  pStudyInfo->m_nLoadState = CFxStudyInfo::LOAD_GIVEN_UP;
  pPatientInfo->SetLastName("Archived " + pPatientInfo->GetLastName());
  RequestFolderAndEnd(pLoader, folder, GetOptions(), nID);
  return 0;
}
