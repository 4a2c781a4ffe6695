/*
 * Decides whether a file named by a study record may be opened, by comparing real paths with links
 * followed instead of the paths as written. CheckStudyFile turns down a name that is not plain
 * before it touches the disc, then resolves folder and file and tests that the file's path begins
 * with the folder's. StudyFileRefusal puts the outcome into words for the log.
 */
#include "Underlay/StudyFileCheck.h"

#include "Underlay/BackendInternal.h"
#include "kernel/Path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace underlay {

namespace {

// The real path of a path as the records write it; false when it (or a
// link's target) does not exist.
bool RealPath(LPCTSTR pszPath, std::string& sReal) {
  const std::string sResolved = qor::kernel::ResolvePath(pszPath);
  if (sResolved.empty()) return false;
  // With a null buffer realpath allocates the result with malloc, so it has to go back through
  // free.
  std::unique_ptr<char, decltype(&std::free)> pReal(::realpath(sResolved.c_str(), nullptr), &std::free);
  if (!pReal) return false;
  sReal = pReal.get();
  return true;
}

}  // namespace

EStudyFile CheckStudyFile(LPCTSTR pszFolder, LPCTSTR pszName, std::string* pRealPath) {
  if (!pszName || !IsPlainFileName(pszName)) return EStudyFile::NotPlainName;
  std::string sFolder, sFile;
  if (!pszFolder || !RealPath(pszFolder, sFolder) || !RealPath(JoinPath(pszFolder, pszName), sFile))
    return EStudyFile::Missing;
  // Without the closing slash a sibling would match: /d/s1 is a prefix of /d/s10/a.dcm. The root
  // folder already ends in one.
  if (sFolder.back() != '/') sFolder += '/';
  if (sFile.size() <= sFolder.size() || sFile.compare(0, sFolder.size(), sFolder) != 0) return EStudyFile::Outside;
  if (pRealPath) *pRealPath = std::move(sFile);
  return EStudyFile::Inside;
}

const char* StudyFileRefusal(EStudyFile eCheck) {
  switch (eCheck) {
    case EStudyFile::Inside: return "lies in the study folder";
    case EStudyFile::NotPlainName: return "is not a plain file name";
    case EStudyFile::Outside: return "leads out of the study folder";
    case EStudyFile::Missing: return "cannot be found";
  }
  return "";
}

}  // namespace underlay
