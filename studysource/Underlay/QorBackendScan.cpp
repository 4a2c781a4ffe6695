// The disc scan: the folder walk and the reading of each study folder.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Ledgerly/QorBILog.h"
#include "Underlay/BackendInternal.h"
#include "Underlay/QorBackendAbstraction.h"
#include "Underlay/StudyFileCheck.h"
#include "kernel/FileSystem.h"
#include "kernel/Path.h"

using underlay::JoinPath;

namespace {

// A folder listing through the platform, entry by entry.
class CFolderListing {
 public:
  CFolderListing(LPCTSTR pszFolder, LPCTSTR pszPattern) {
    m_hFind = FindFirstFile(JoinPath(pszFolder, pszPattern), &m_data);
    m_bHave = m_hFind != INVALID_HANDLE_VALUE;
  }
  ~CFolderListing() {
    if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
  }
  CFolderListing(const CFolderListing&) = delete;
  CFolderListing& operator=(const CFolderListing&) = delete;

  bool Valid() const { return m_hFind != INVALID_HANDLE_VALUE; }
  bool Next(WIN32_FIND_DATA& data) {
    if (!m_bHave) return false;
    data = m_data;
    m_bHave = FindNextFile(m_hFind, &m_data);
    return true;
  }

 private:
  HANDLE m_hFind = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATA m_data{};
  bool m_bHave = false;
};

bool IsDotEntry(const char* pszName) { return std::string_view(pszName) == "." || std::string_view(pszName) == ".."; }

// Identity of a folder on the disc, so that a link back to a folder being
// walked is not followed again.
using FolderId = std::pair<dev_t, ino_t>;

bool FolderIdentity(LPCTSTR pszFolder, FolderId& id) {
  struct stat st {};
  std::string path = qor::kernel::ResolvePath(pszFolder);
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

int Walk(LPCTSTR pszFolder, LPCTSTR pszPattern, QorFileCallback pfnCallback, void* pData, int nDepth,
         std::set<FolderId>& visited) {
  CFolderListing listing(pszFolder, "*.*");
  if (!listing.Valid()) return 0;
  int nFiles = 0;
  int nSubfolders = 0;
  WIN32_FIND_DATA data;
  while (listing.Next(data)) {
    if (std::string_view(data.cFileName) == ".") {
      if (nDepth == 0)
        nFiles += CQorBackendAbstraction::FindFilesInDirectory(pszFolder, pszPattern, pfnCallback, pData);
      continue;
    }
    if (IsDotEntry(data.cFileName) || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    CString sSub = JoinPath(pszFolder, data.cFileName);
    FolderId id;
    if (!FolderIdentity(sSub, id) || !visited.insert(id).second) continue;
    nFiles += CQorBackendAbstraction::FindFilesInDirectory(sSub, pszPattern, pfnCallback, pData);
    nFiles += Walk(sSub, pszPattern, pfnCallback, pData, nDepth + ++nSubfolders, visited);
  }
  return nFiles;
}

}  // namespace

int CQorBackendAbstraction::RecurseDirectories(LPCTSTR pszFolder, LPCTSTR pszPattern, QorFileCallback pfnCallback,
                                               void* pData, int nDepth) {
  if (!pszFolder || !pszPattern) return 0;
  std::set<FolderId> visited;
  FolderId top;
  if (FolderIdentity(pszFolder, top)) visited.insert(top);
  return Walk(pszFolder, pszPattern, pfnCallback, pData, nDepth, visited);
}

int CQorBackendAbstraction::FindFilesInDirectory(LPCTSTR pszFolder, LPCTSTR pszPattern, QorFileCallback pfnCallback,
                                                 void* pData) {
  if (!pszFolder) return 0;
  CFolderListing listing(pszFolder, pszPattern ? pszPattern : "*.*");
  int nFiles = 0;
  WIN32_FIND_DATA data;
  while (listing.Next(data)) {
    if (IsDotEntry(data.cFileName) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    ++nFiles;
    if (pfnCallback) pfnCallback(JoinPath(pszFolder, data.cFileName), pData);
  }
  return nFiles;
}

int CQorBackendAbstraction::CollectFilePath(LPCTSTR pszPath, void* pList) {
  if (!pszPath || !*pszPath || !pList) return 0;
  static_cast<CStringArray*>(pList)->Add(CString(pszPath));
  return 1;
}

int CQorBackendAbstraction::ScanStudyFolders(LPCTSTR pszRoot, CStringArray* psaStudies,
                                             CQorBIStudyInfoArray& aStudies) {
  std::lock_guard guard(underlay::StudySourceLock());
  return ScanStudyFoldersLocked(pszRoot, psaStudies, aStudies);
}

namespace {

// The files of a study folder by their names in lower case; of several case
// variants of one name ("baginfo.txt", "BAGINFO.TXT") the first in the
// listing's order is the one read.
class CStudyFolderFiles {
 public:
  explicit CStudyFolderFiles(const CString& sFolder) : m_sFolder(sFolder) {
    CFolderListing listing(sFolder, "*.*");
    WIN32_FIND_DATA data;
    while (listing.Next(data))
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) m_names.emplace(Lower(data.cFileName), data.cFileName);
  }

  // Reads the record file of that name whole; false when the folder has none
  // or it cannot be read.
  bool Read(const char* pszName, std::string& sContent) const {
    sContent.clear();
    auto it = m_names.find(Lower(pszName));
    return it != m_names.end() && underlay::ReadWholeFile(JoinPath(m_sFolder, it->second.c_str()), sContent);
  }

 private:
  static std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  }

  CString m_sFolder;
  std::map<std::string, std::string> m_names;
};

// Counts each image of the study into its series, making the series that
// are missing.
void CountImagesIntoSeries(CQorBIStudyInfo& study) {
  for (int i = 0; i < study.m_aImageInfo.GetSize(); ++i) {
    const CString& sKey = study.m_aImageInfo.GetAt(i)->m_sSeriesKey;
    CQorBISeriesInfo* pSeries = study.FindSeries(sKey);
    if (!pSeries) {
      pSeries = new CQorBISeriesInfo;
      pSeries->m_sSeriesKey = sKey;
      study.AddSeriesInfo(pSeries);
    }
    ++pSeries->m_nImageCount;
  }
}

// Drops the image records whose file may not be read: a name that is not a
// plain file name, or a file whose real path leads out of the study folder.
// Records of files that are missing stay (their load reports them).
void DropImagesOutsideFolder(CQorBIImageInfoArray& images, const CString& sFolder) {
  for (int i = images.GetSize() - 1; i >= 0; --i) {
    CQorBIImageInfo* pImage = images.GetAt(i);
    const underlay::EStudyFile eCheck = underlay::CheckStudyFile(sFolder, pImage->m_sFileName);
    if (eCheck != underlay::EStudyFile::NotPlainName && eCheck != underlay::EStudyFile::Outside) continue;
    QORBI_LOG("%s: image file '%s' %s; its record is dropped", static_cast<LPCTSTR>(sFolder),
              static_cast<LPCTSTR>(pImage->m_sFileName), underlay::StudyFileRefusal(eCheck));
    delete pImage;
    images.RemoveAt(i);
  }
}

// True when the baginfo.txt text gave the record nothing: none of its keys
// was found.
bool BagInfoReadNothing(CQorBIStudyInfo& study) {
  CQorBIStudyInfo blank;
  blank.CreateIndirectFromBagInfo("");
  CString sRead, sBlank;
  study.Dump(sRead);
  study.m_PatientInfo.Dump(sRead);
  blank.Dump(sBlank);
  blank.m_PatientInfo.Dump(sBlank);
  return sRead == sBlank;
}

// Reads one study folder's files into the study record.
void ReadStudyFolder(const CString& sFolder, CQorBIStudyInfo& study) {
  const CStudyFolderFiles files(sFolder);
  const auto folder = static_cast<LPCTSTR>(sFolder);
  std::string sContent;
  CQorBackendAbstraction::PostStatusText(2, "FETCH StudyInfo");
  if (files.Read("StudyInfo.txt", sContent)) {
    study.CreateIndirect(sContent.c_str());
    if (!study.m_bValid) QORBI_LOG("%s: StudyInfo.txt holds no study block", folder);
  } else if (files.Read("baginfo.txt", sContent)) {
    study.CreateIndirectFromBagInfo(sContent.c_str());
    if (BagInfoReadNothing(study)) QORBI_LOG("%s: baginfo.txt holds none of its keys", folder);
    if (files.Read("images.fix", sContent)) {
      study.m_aImageInfo.CreateIndirectFromImagesFix(sContent.c_str());
      if (study.m_aImageInfo.GetSize() == 0) QORBI_LOG("%s: images.fix holds no readable entry", folder);
      DropImagesOutsideFolder(study.m_aImageInfo, sFolder);
      CountImagesIntoSeries(study);
    }
  } else {
    QORBI_LOG("%s: neither StudyInfo.txt nor baginfo.txt can be read", folder);
  }

  CQorBackendAbstraction::PostStatusText(2, "FETCH PatientInfo");
  if (files.Read("PatientInfo.txt", sContent)) {
    study.m_PatientInfo.CreateIndirect(sContent.c_str());
    if (!study.m_PatientInfo.m_bValid) QORBI_LOG("%s: PatientInfo.txt holds no patient block", folder);
  }

  CQorBackendAbstraction::PostStatusText(2, "FETCH ImageList");
  if (files.Read("ImageInfo.txt", sContent)) {
    study.m_aImageInfo.CreateIndirect(sContent.c_str());
    if (study.m_aImageInfo.m_nErrorCode != 0)
      QORBI_LOG("%s: ImageInfo.txt gives error %d (%s)", folder, study.m_aImageInfo.m_nErrorCode,
                static_cast<LPCTSTR>(study.m_aImageInfo.m_sErrorDescription));
  }
  DropImagesOutsideFolder(study.m_aImageInfo, sFolder);
  study.m_aImageInfo.setDirectoryName(sFolder);

  CQorBackendAbstraction::PostStatusText(2, "FETCH ReportInfo");
  if (files.Read("ReportInfo.txt", sContent) &&
      study.m_aReportInfo.CreateIndirect(sContent.c_str()) == sContent.c_str())
    QORBI_LOG("%s: ReportInfo.txt holds no report block", folder);
  study.m_aReportInfo.setDirectoryName(sFolder);
}

// A folder path that holds a character ending a value of the record texts
// cannot be written into them without corrupting them.
bool HoldsRecordTerminator(const CString& sPath) { return sPath.FindOneOf(";|,\r\n") >= 0; }

}  // namespace

int CQorBackendAbstraction::ScanStudyFoldersLocked(LPCTSTR pszRoot, CStringArray* psaStudies,
                                                   CQorBIStudyInfoArray& aStudies) {
  const CString sRoot(pszRoot);  // pszRoot may point into m_sSessionURL
  PostStatusText(1, "FETCH Studies ...");
  m_sSessionURL = sRoot;
  PostStatusText(2, "RecurseDirectories ...");
  CStringArray saPaths;
  RecurseDirectories(sRoot, "baginfo.txt", CollectFilePath, &saPaths, 0);

  aStudies.DeleteAll();
  std::set<std::string> folders;
  int nStudies = 0;
  for (const CString& sPath : saPaths) {
    CString sFolder;
    GetParentPath(sPath, sFolder);
    // Case variants of baginfo.txt in one folder name one study.
    if (!folders.insert(sFolder.str()).second) continue;
    if (HoldsRecordTerminator(sFolder)) {
      QORBI_LOG("%s: not read as a study folder: its path holds one of ; | , CR LF, which end record values",
                static_cast<LPCTSTR>(sFolder));
      continue;
    }
    ++nStudies;
    auto* pStudy = new CQorBIStudyInfo;
    ReadStudyFolder(sFolder, *pStudy);
    aStudies.Add(pStudy);
    if (psaStudies) {
      CString sText;
      pStudy->m_PatientInfo.Dump(sText);
      pStudy->Dump(sText);
      pStudy->m_aImageInfo.Dump(sText);
      psaStudies->Add(sText);
    }
  }
  PostStatusText(2, nullptr);
  PostStatusText(1, nullptr);
  return nStudies;
}
