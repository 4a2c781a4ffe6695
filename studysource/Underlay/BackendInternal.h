// Shared pieces of the study source's implementation (not exported).
#pragma once

#include <mutex>
#include <string>

#include "Underlay/QorBackendAbstraction.h"

namespace underlay {

// Guards the class data of CQorBackendAbstraction.
std::recursive_mutex& StudySourceLock();

// The process-wide study list and the root of its last refreshing scan.
CQorBIStudyInfoArray& SharedStudyList();
CString& LastScanRoot();

// "<folder>\<name>".
CString JoinPath(LPCTSTR pszFolder, LPCTSTR pszName);

// Reads a file whole; false when it does not open or cannot be read (a file
// larger than kMaxRecordFile is refused and logged).
constexpr DWORD kMaxRecordFile = 256u * 1024u * 1024u;
bool ReadWholeFile(LPCTSTR pszPath, std::string& sContent);

// True when the name is a plain file name: not empty, no folder part, not
// "." or "..", no drive.
bool IsPlainFileName(const CString& sName);

}  // namespace underlay
