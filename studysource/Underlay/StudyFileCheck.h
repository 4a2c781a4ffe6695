// Whether a file that a study record names may be read: the records of a
// disc are outside input, and a name with a folder part or a link leading
// out of the study folder would read any file of the computer.
#pragma once

#include "base/String.h"
#include "base/Types.h"

#include <string>

namespace underlay {

enum class EStudyFile {
  Inside,        // a plain name whose real path lies inside the folder
  NotPlainName,  // empty, ".", "..", a folder part or a drive
  Outside,       // its real path (links followed) lies outside the folder
  Missing,       // the folder or the file (or a link's target) is not there
};

// Checks the file pszName of the study folder pszFolder (a path as the
// records write it). For Inside, *pRealPath (when given) receives the file's
// real path: opening that path opens the file that was checked.
EStudyFile CheckStudyFile(LPCTSTR pszFolder, LPCTSTR pszName, std::string* pRealPath = nullptr);

// A short text of a refusal for log lines ("is not a plain file name", ...).
const char* StudyFileRefusal(EStudyFile eCheck);

}  // namespace underlay
