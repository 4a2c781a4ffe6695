// Study export and the file helpers it uses.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Ledgerly/QorBILog.h"
#include "Underlay/BackendInternal.h"
#include "Underlay/QorBackendAbstraction.h"
#include "kernel/FileSystem.h"
#include "kernel/Path.h"

using underlay::JoinPath;

namespace {

// ReverseFind gives -1 when the character is absent, so the larger result is the last separator of
// either kind, or -1 when there is none.
int LastSeparator(const CString& sPath) { return std::max(sPath.ReverseFind('\\'), sPath.ReverseFind('/')); }

}  // namespace

CString& CQorBackendAbstraction::GetLastPathComponent(LPCTSTR pszPath, CString& sComponent) {
  CString sPath(pszPath);
  int n = LastSeparator(sPath);
  sComponent = n < 0 ? sPath : sPath.Mid(n + 1);
  return sComponent;
}

CString& CQorBackendAbstraction::GetParentPath(LPCTSTR pszPath, CString& sParent) {
  CString sPath(pszPath);
  int n = LastSeparator(sPath);
  sParent = n < 0 ? sPath : sPath.Left(n);
  return sParent;
}

int CQorBackendAbstraction::GetFileNumber(LPCTSTR pszPath) {
  CString sName;
  GetLastPathComponent(pszPath, sName);
  // The extension goes first so that its digits do not count: "IM12_034.jp2" gives 34, not 2.
  int nDot = sName.ReverseFind('.');
  if (nDot >= 0) sName = sName.Left(nDot);
  int nLast = sName.GetLength() - 1;
  while (nLast >= 0 && !std::isdigit(static_cast<unsigned char>(sName[nLast]))) --nLast;
  if (nLast < 0) return -1;
  int nFirst = nLast;
  while (nFirst > 0 && std::isdigit(static_cast<unsigned char>(sName[nFirst - 1]))) --nFirst;
  long long nNumber = 0;
  for (int i = nFirst; i <= nLast; ++i) {
    nNumber = nNumber * 10 + (sName[i] - '0');
    // Tested after each digit, so a long run of digits stops at INT_MAX before the sum can
    // overflow.
    if (nNumber > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(nNumber);
}

int CQorBackendAbstraction::MyWriteFile(LPCTSTR pszPath, const void* pBytes, int nLength) {
  // A null block is accepted only together with length 0, which creates an empty file.
  if (!pszPath || nLength < 0 || (nLength > 0 && !pBytes)) return 0;
  HANDLE hFile = CreateFile(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    QORBI_LOG("Cannot create %s (error %u)", pszPath, GetLastError());
    return 0;
  }
  DWORD dwWritten = 0;
  // A short write counts as a failure. The file was emptied on opening, so a failure can leave it
  // empty or partly written.
  BOOL bOk = nLength == 0 || (WriteFile(hFile, pBytes, static_cast<DWORD>(nLength), &dwWritten, nullptr) &&
                              dwWritten == static_cast<DWORD>(nLength));
  // A failed close also fails the write, since the data may not have reached the file.
  if (!CloseHandle(hFile)) bOk = FALSE;
  if (!bOk) QORBI_LOG("Cannot write %d bytes to %s (error %u)", nLength, pszPath, GetLastError());
  return bOk ? 1 : 0;
}

int CQorBackendAbstraction::MyCopyFile(LPCTSTR pszSource, LPCTSTR pszDestinationFolder) {
  if (!pszSource || !pszDestinationFolder) return 0;
  CString sName;
  GetLastPathComponent(pszSource, sName);
  CString sTarget = JoinPath(pszDestinationFolder, sName);
  // FALSE lets the copy replace a file of the same name in the target folder.
  if (!CopyFile(pszSource, sTarget, FALSE)) {
    QORBI_LOG("Cannot copy %s to %s (error %u)", pszSource, static_cast<LPCTSTR>(sTarget), GetLastError());
    return 0;
  }
  return 1;
}

int CQorBackendAbstraction::MyCopyFiles(const CStringArray& saPaths, LPCTSTR pszDestinationFolder) {
  // One failure does not stop the loop; the remaining files are still copied and only the result
  // shows it.
  int nResult = 1;
  for (const CString& sPath : saPaths)
    if (!MyCopyFile(sPath, pszDestinationFolder)) nResult = 0;
  return nResult;
}

int CQorBackendAbstraction::MyCopyDir(LPCTSTR pszSource, LPCTSTR pszDestination, LPCTSTR pszPattern) {
  CStringArray saPaths;
  // The number of matches is not looked at: a folder with no matching file leaves the list empty,
  // and MyCopyFiles answers 1 for that.
  FindFilesInDirectory(pszSource, pszPattern ? pszPattern : "*.*", CollectFilePath, &saPaths);
  return MyCopyFiles(saPaths, pszDestination);
}

namespace {

// Creates the destination and the new folder below it (one level each).
bool MakeExportFolders(LPCTSTR pszDestination, LPCTSTR pszNewFolder) {
  bool bCreated = CreateDirectory(pszDestination, nullptr);
  if (CreateDirectory(pszNewFolder, nullptr)) return true;
  // An existing folder is accepted, so a repeated export writes into the same folder again.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return true;
  return bCreated;
}

// The folder as the file system names it, links and "." / ".." resolved
// as far as it exists.
std::filesystem::path RealFolder(const CString& sFolder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(qor::kernel::ResolvePath(sFolder.str()), ec);
  if (ec) path = std::filesystem::path(qor::kernel::ResolvePath(sFolder.str())).lexically_normal();
  return path;
}

// True when the folder is the other folder or lies inside it.
bool IsSameOrInside(const CString& sFolder, const CString& sOther) {
  // Compared component by component, not as text, so "study10" is not taken to lie inside
  // "study1".
  const std::filesystem::path folder = RealFolder(sFolder), other = RealFolder(sOther);
  auto f = folder.begin();
  for (auto o = other.begin(); o != other.end(); ++o, ++f) {
    if (o->empty()) continue;  // a trailing separator
    // Running out of components first means that the folder lies above the other one, not inside
    // it.
    if (f == folder.end() || *f != *o) return false;
  }
  return true;
}

// A 0 ends the list before nCount is reached, so a file whose number is 0 can't be selected.
bool IsSelected(int nNumber, int nCount, const int* pnNumbers) {
  for (int i = 0; i < nCount && pnNumbers[i] != 0; ++i)
    if (pnNumbers[i] == nNumber) return true;
  return false;
}

}  // namespace

// The checks come first and return 0 before anything is created, leaving *ppszPath untouched. Once
// the folder exists, a failed step only sets nResult to 0 and the export carries on with the rest.
int CQorBackendAbstraction::ExportStudy(int nStudyID, LPCTSTR pszDestination, BOOL bAnnotations, BOOL bReports,
                                        int nCount, const int* pnNumbers, char** ppszPath) {
  if (!pszDestination || !*pszDestination) return 0;
  std::lock_guard guard(underlay::StudySourceLock());

  // This query comes before FindStudy because it refreshes the shared list that FindStudy
  // searches.
  CString sImageList;
  GetStudyImageList(nStudyID, eImageListAll, sImageList);
  // The source folder comes from the study record itself: its text form
  // cannot be trusted to read back as the same folder.
  const CQorBIStudyInfo* pStudy = underlay::SharedStudyList().FindStudy(nStudyID);
  // At least one image is required, because the study folder is taken from the first one.
  if (!pStudy || pStudy->m_aImageInfo.GetSize() == 0 || pStudy->m_aImageInfo.m_nErrorCode != 0) return 0;

  // Copied out of the record at once: the queries below refresh the shared list again, and pStudy
  // is not used after this line.
  const CString sSource = pStudy->m_aImageInfo.GetAt(0)->m_sDirectory;
  CString sFolderName;
  GetLastPathComponent(sSource, sFolderName);
  if (!underlay::IsPlainFileName(sFolderName)) {
    QORBI_LOG("Study %d: study folder %s has no name to export under", nStudyID, static_cast<LPCTSTR>(sSource));
    return 0;
  }
  const CString sNewFolder = JoinPath(pszDestination, sFolderName);
  // If the destination is the parent of the study folder, the new folder is the study folder
  // itself, and the writes below would empty and replace the study's own files. The test therefore
  // runs before any folder is made.
  if (IsSameOrInside(sNewFolder, sSource)) {
    QORBI_LOG("Study %d: export folder %s is the study folder %s or lies inside it; nothing exported", nStudyID,
              static_cast<LPCTSTR>(sNewFolder), static_cast<LPCTSTR>(sSource));
    return 0;
  }

  CString sPatient, sStudy;
  GetPatientInfoForStudy(nStudyID, sPatient);
  GetStudyInfo(nStudyID, sStudy);

  if (!MakeExportFolders(pszDestination, sNewFolder)) {
    QORBI_LOG("Study %d: cannot create %s (error %u)", nStudyID, static_cast<LPCTSTR>(sNewFolder), GetLastError());
    return 0;
  }

  int nResult = 1;
  auto write = [&](LPCTSTR pszName, const CString& sText) {
    if (!MyWriteFile(JoinPath(sNewFolder, pszName), static_cast<LPCTSTR>(sText), sText.GetLength())) nResult = 0;
  };
  // These three files are written before the *.txt copy below, so a file of the same name in the
  // study folder replaces the one written here.
  write("StudyInfo.txt", sStudy);
  write("PatientInfo.txt", sPatient);
  write("ImageInfo.txt", sImageList);

  if (bReports) {
    CString sReportList;
    GetStudyReportList(nStudyID, sReportList);
    CQorBIReportInfoArray aReports;
    // The list text is read back into records; an entry's position then serves as the report index
    // for GetStudyReportData.
    aReports.CreateIndirect(sReportList);
    for (int i = 0; i < aReports.GetSize(); ++i) {
      CQorBIReportInfo* pReport = aReports.GetAt(i);
      // The return value says nothing, as it is 0 in every case, so the next line tests the size
      // and the block instead.
      GetStudyReportData(nStudyID, i, &pReport->m_eFormat, &pReport->m_pData, &pReport->m_nDataSize);
      if (pReport->m_nDataSize != 0 && pReport->m_pData) pReport->SetFileName(i);
    }
    // Without reports no ReportInfo.txt is written, and that is not a failure.
    if (aReports.GetSize() > 0) {
      CString sReportInfo;
      aReports.Dump(sReportInfo);
      write("ReportInfo.txt", sReportInfo);
      for (int i = 0; i < aReports.GetSize(); ++i) {
        const CQorBIReportInfo* pReport = aReports.GetAt(i);
        // The name is joined to the export folder, so one that is more than a plain name could
        // lead elsewhere. Such a report is skipped and the export answers 0, but the other reports
        // are still written.
        if (!underlay::IsPlainFileName(pReport->m_sFileName)) {
          QORBI_LOG("Study %d: report file name '%s' is not a plain file name; not written", nStudyID,
                    static_cast<LPCTSTR>(pReport->m_sFileName));
          nResult = 0;
          continue;
        }
        if (!MyWriteFile(JoinPath(sNewFolder, pReport->m_sFileName), pReport->m_pData, pReport->m_nDataSize))
          nResult = 0;
      }
    }
  }

  if (!MyCopyDir(sSource, sNewFolder, "*.fix")) nResult = 0;
  if (!MyCopyDir(sSource, sNewFolder, "*.txt")) nResult = 0;
  if (bAnnotations && !MyCopyDir(sSource, sNewFolder, "*.ann")) nResult = 0;

  CStringArray saDicom;
  FindFilesInDirectory(sSource, "*.dcm", CollectFilePath, &saDicom);
  // A count of 0 or a missing number list selects all images.
  const bool bSelect = nCount > 0 && pnNumbers;
  int nCopied = 0;
  for (const CString& sPath : saDicom) {
    // With the numbers 3, 7, 0, 9 and a count of 4, only files numbered 3 and 7 are copied,
    // because the 0 ends the list.
    if (bSelect && !IsSelected(GetFileNumber(sPath), nCount, pnNumbers)) continue;
    if (MyCopyFile(sPath, sNewFolder)) ++nCopied;
    else nResult = 0;
  }
  // An export without a single image counts as failed, also when no file had a selected number.
  if (nCopied == 0) {
    QORBI_LOG("Study %d: no image file was copied from %s", nStudyID, static_cast<LPCTSTR>(sSource));
    nResult = 0;
  }

  // The path is handed out even when nResult is 0, so the caller must free it in that case too. It
  // is null when memory ran out, which does not change the result.
  if (ppszPath) {
    *ppszPath = static_cast<char*>(std::malloc(static_cast<size_t>(sNewFolder.GetLength()) + 1));
    if (*ppszPath)
      std::memcpy(*ppszPath, static_cast<LPCTSTR>(sNewFolder), static_cast<size_t>(sNewFolder.GetLength()) + 1);
  }
  return nResult;
}
