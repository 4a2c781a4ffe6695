/*
 * Answers queries about studies, patients, images and reports from one process-wide list filled by
 * scanning a root folder. A typical query takes the lock, refreshes the list if the root has
 * changed, finds the record by id and dumps it as text. Session values, list and last scanned root
 * are shared by all instances, so they are touched only with the lock held. Report contents are
 * not taken from the list: they are read from disk on request and handed over in a new block.
 */
#include "Underlay/QorBackendAbstraction.h"

#include <cstdlib>
#include <cstring>

#include "Ledgerly/QorBILog.h"
#include "Underlay/BackendInternal.h"
#include "base/Messages.h"
#include "kernel/FileSystem.h"
#include "kernel/StatusText.h"
#include "ui/Input.h"

CString CQorBackendAbstraction::m_sSessionURL;
CString CQorBackendAbstraction::m_sSessionID;
CString CQorBackendAbstraction::m_sSessionLoginID;
BOOL CQorBackendAbstraction::m_sbUserIsRadiologist = FALSE;
eDICOM_TRANSFER_METHOD CQorBackendAbstraction::m_seDICOMCompressionMethod = 0;

namespace underlay {

std::recursive_mutex& StudySourceLock() {
  // Recursive because a query may call another while it holds the lock, as GetPatientReportCount
  // does. This and the two objects below are built on first use, so they do not depend on the
  // initialization order of other files.
  static std::recursive_mutex lock;
  return lock;
}

CQorBIStudyInfoArray& SharedStudyList() {
  static CQorBIStudyInfoArray list;
  return list;
}

CString& LastScanRoot() {
  static CString root;
  return root;
}

CString JoinPath(LPCTSTR pszFolder, LPCTSTR pszName) {
  CString s(pszFolder);
  s += '\\';
  s += pszName;
  return s;
}

bool ReadWholeFile(LPCTSTR pszPath, std::string& sContent) {
  sContent.clear();
  HANDLE hFile = CreateFile(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  DWORD dwHigh = 0;
  // INVALID_FILE_SIZE is also a possible low half of a real size, so only the error code tells a
  // failure. It is cleared first, or an older error could be taken for one of this call.
  SetLastError(0);
  DWORD dwSize = GetFileSize(hFile, &dwHigh);
  bool bOk = false;
  if (dwSize == INVALID_FILE_SIZE && GetLastError() != 0) {
    QORBI_LOG("Cannot read the size of %s", pszPath);
  } else if (dwHigh != 0 || dwSize > kMaxRecordFile) {
    QORBI_LOG("%s is too large to be read (%u bytes and more)", pszPath, dwSize);
  } else {
    sContent.resize(dwSize);
    DWORD dwRead = 0;
    // An empty file succeeds without a read. A read that delivers fewer bytes than the size counts
    // as failure, and the content is cleared so that no partial text gets out.
    bOk = dwSize == 0 || (ReadFile(hFile, sContent.data(), dwSize, &dwRead, nullptr) && dwRead == dwSize);
    if (!bOk) {
      QORBI_LOG("Cannot read %s", pszPath);
      sContent.clear();
    }
  }
  CloseHandle(hFile);
  return bOk;
}

bool IsPlainFileName(const CString& sName) {
  if (sName.IsEmpty() || sName == "." || sName == "..") return false;
  // The colon rules out drive forms such as "C:a.txt", which contain no separator.
  return sName.FindOneOf("\\/:") < 0;
}

}  // namespace underlay

using underlay::StudySourceLock;

namespace {

// The parent of the current folder: the current folder up to its last
// separator ("/" for a folder right below the root).
CString ParentOfCurrentFolder() {
  char szFolder[4096] = {};
  DWORD n = GetCurrentDirectory(sizeof szFolder, szFolder);
  // When the buffer is too small, the call returns the size needed instead of the length written,
  // so a result of 4096 or more means no usable path.
  if (n == 0 || n >= sizeof szFolder) return CString();
  CString sParent;
  CQorBackendAbstraction::GetParentPath(szFolder, sParent);
  if (sParent.IsEmpty() && (szFolder[0] == '/' || szFolder[0] == '\\')) sParent = "/";
  return sParent;
}

}  // namespace

// The arguments are not used: the state is static, so an instance carries no session of its own.
CQorBackendAbstraction::CQorBackendAbstraction(LPCTSTR, LPCTSTR) {}

CQorBackendAbstraction::~CQorBackendAbstraction() = default;

// A null argument leaves its value as it is. Nothing is scanned here; a changed URL differs from
// the last scan root, which makes the next query scan.
void CQorBackendAbstraction::setSession(LPCTSTR pszSessionURL, LPCTSTR pszSessionID, LPCTSTR pszLoginID) {
  std::lock_guard guard(StudySourceLock());
  if (pszSessionURL && m_sSessionURL != pszSessionURL) m_sSessionURL = pszSessionURL;
  if (pszSessionID && m_sSessionID != pszSessionID) m_sSessionID = pszSessionID;
  if (pszLoginID && m_sSessionLoginID != pszLoginID) m_sSessionLoginID = pszLoginID;
}

int CQorBackendAbstraction::RefreshStudyList(LPCTSTR pszRoot) {
  std::lock_guard guard(StudySourceLock());
  return RefreshStudyListLocked(pszRoot);
}

int CQorBackendAbstraction::RefreshStudyListLocked(LPCTSTR pszRoot) {
  if (pszRoot && *pszRoot && m_sSessionURL != pszRoot) m_sSessionURL = pszRoot;
  // An empty root falls back to the parent of the current folder. If that is empty too before any
  // scan, it equals the initial last root and the function returns 0 without scanning.
  if (m_sSessionURL.IsEmpty()) m_sSessionURL = ParentOfCurrentFolder();
  CString& sLastRoot = underlay::LastScanRoot();
  if (m_sSessionURL == sLastRoot) return 0;
  // Recorded before the scan, so the same root is not scanned again by later queries, whatever the
  // scan returns. Files changed under an unchanged root are not noticed here.
  sLastRoot = m_sSessionURL;
  return ScanStudyFoldersLocked(m_sSessionURL, nullptr, underlay::SharedStudyList());
}

int CQorBackendAbstraction::FetchStudiesPerformed(CStringArray& saStudies, LPCTSTR pszRoot, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  CString sRoot(pszRoot);
  if (sRoot.IsEmpty()) {
    if (m_sSessionURL.IsEmpty()) m_sSessionURL = ParentOfCurrentFolder();
    sRoot = m_sSessionURL;
  }
  // The root given here becomes the session root for later queries. The last scan root is not
  // updated, so if it differs, the next query scans this folder once more.
  m_sSessionURL = sRoot;
  return ScanStudyFoldersLocked(sRoot, &saStudies, underlay::SharedStudyList());
}

// ---- queries ---------------------------------------------------------------

int CQorBackendAbstraction::GetStudyInfo(int nStudyID, CString& sText, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  // Null keeps the session root; with that root already scanned, this costs one string comparison.
  RefreshStudyListLocked(nullptr);
  CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  if (!pStudy) return 0;
  pStudy->Dump(sText);
  return 1;
}

int CQorBackendAbstraction::GetPatientInfoForStudy(int nStudyID, CString& sText, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  RefreshStudyListLocked(nullptr);
  CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  // A study can be in the list without a usable patient; that counts as not found.
  if (!pStudy || !pStudy->m_PatientInfo.IsValid()) return 0;
  pStudy->m_PatientInfo.Dump(sText);
  return 1;
}

int CQorBackendAbstraction::GetPatientInfoForPublicID(LPCTSTR pszPublicID, CString& sText, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  RefreshStudyListLocked(nullptr);
  CQorBIPatientInfo* pPatient = underlay::SharedStudyList().FindPatientWithPublicID(pszPublicID);
  if (!pPatient) return 0;
  pPatient->Dump(sText);
  return 1;
}

int CQorBackendAbstraction::GetStudyImageList(int nStudyID, eImageListParams, CString& sText, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  RefreshStudyListLocked(nullptr);
  CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  if (!pStudy) return 0;
  pStudy->m_aImageInfo.Dump(sText);
  return 1;
}

int CQorBackendAbstraction::GetStudyReportList(int nStudyID, CString& sText, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  RefreshStudyListLocked(nullptr);
  CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  if (!pStudy) return 0;
  pStudy->m_aReportInfo.Dump(sText);
  return 1;
}

int CQorBackendAbstraction::GetStudyReportCount(int nStudyID, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  RefreshStudyListLocked(nullptr);
  CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  // Counts the report records held, not the study's m_nReportCount, which may come from text.
  return pStudy ? pStudy->m_aReportInfo.GetSize() : 0;
}

int CQorBackendAbstraction::GetPatientReportCount(int nPatientID, LPCTSTR, LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  RefreshStudyListLocked(nullptr);
  CQorBIPatientInfo* pPatient = underlay::SharedStudyList().FindPatientWithPrivateID(nPatientID);
  if (!pPatient) return 0;
  int nCount = 0;
  // Each call locks and refreshes again. The root is unchanged by then, so the refresh returns at
  // once and does not rescan the list that pPatient points into.
  for (int nStudyID : pPatient->m_anStudyPrivateIDs) nCount += GetStudyReportCount(nStudyID);
  return nCount;
}

int CQorBackendAbstraction::GetStudyReportData(int nStudyID, int nIndex, eQorBIReportFormat* peFormat, BYTE** ppData,
                                               int* pnSize, LPCTSTR, LPCTSTR) {
  if (nStudyID <= 0 || nIndex < 0 || !peFormat || !ppData || !pnSize) return 0;
  std::lock_guard guard(StudySourceLock());
  *pnSize = 0;
  RefreshStudyListLocked(nullptr);
  CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  if (!pStudy || nIndex >= pStudy->m_aReportInfo.GetSize()) return 0;
  const CQorBIReportInfo* pReport = pStudy->m_aReportInfo.GetAt(nIndex);
  // The name comes from a record and is joined to the directory below; a separator or ".." in it
  // would lead out of that directory.
  if (!underlay::IsPlainFileName(pReport->m_sFileName)) {
    QORBI_LOG("Study %d: report file name '%s' is not a plain file name; refused", nStudyID,
              static_cast<LPCTSTR>(pReport->m_sFileName));
    return 0;
  }
  std::string sContent;
  CString sPath = underlay::JoinPath(pReport->m_sDirectory, pReport->m_sFileName);
  if (!underlay::ReadWholeFile(sPath, sContent)) {
    QORBI_LOG("Study %d: report file %s cannot be read", nStudyID, static_cast<LPCTSTR>(sPath));
    return 0;
  }
  *peFormat = pReport->m_eFormat;
  // An empty file leaves the size at 0 and *ppData untouched, though the format has been set.
  if (sContent.empty()) return 0;
  // The block comes from malloc and passes to the caller, who must release it with free. The extra
  // byte holds a closing zero that the size leaves out: 5 bytes of content take 6.
  auto* pData = static_cast<BYTE*>(std::malloc(sContent.size() + 1));
  if (!pData) {
    QORBI_LOG("Study %d: no memory for %zu bytes of report data", nStudyID, sContent.size());
    return 0;
  }
  std::memcpy(pData, sContent.data(), sContent.size());
  pData[sContent.size()] = 0;
  *ppData = pData;
  *pnSize = static_cast<int>(sContent.size());
  return 0;
}

int CQorBackendAbstraction::MarkStudyReported(int, LPCTSTR, LPCTSTR, LPCTSTR) { return 0; }

BOOL CQorBackendAbstraction::IsUserRadiologist(LPCTSTR) {
  std::lock_guard guard(StudySourceLock());
  return m_sbUserIsRadiologist;
}

// ---- status texts ------------------------------------------------------------

// The texts go through the kernel's seam, which the application framework
// serves: the study source itself links no window code.
BOOL CQorBackendAbstraction::PostStatusText(int nPane, LPCTSTR pszText) {
  return qor::kernel::PostStatusText(nPane, pszText);
}

// Returns the choice of the last call that found a key held, so the keys need not stay down. The
// tests run in order and a later one overrides: Shift with 4 gives 40, and 3 with 5 gives 50.
eDICOM_TRANSFER_METHOD CQorBackendAbstraction::GetDICOMCompressionFromKeyboard() {
  static eDICOM_TRANSFER_METHOD s_eLast = 0;
  std::lock_guard guard(StudySourceLock());
  // The high bit of the result tells that the key is down at this moment.
  auto held = [](int nKey) { return (GetAsyncKeyState(nKey) & 0x8000) != 0; };
  if (held(VK_SHIFT)) s_eLast = 0;
  if (held('0') || held(VK_NUMPAD0)) s_eLast = -1;
  if (held('1') || held(VK_NUMPAD0 + 1)) s_eLast = 1;
  for (int nDigit = 2; nDigit <= 9; ++nDigit)
    if (held('0' + nDigit)) s_eLast = 10 * nDigit;
  // The number pad gives the negative value, so 3 there means -30 against 30 on the main row. It
  // is tested last and wins when both are held.
  for (int nDigit = 2; nDigit <= 9; ++nDigit)
    if (held(VK_NUMPAD0 + nDigit)) s_eLast = -10 * nDigit;
  return s_eLast;
}
