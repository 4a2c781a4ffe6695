// Asking the viewer that started the inbox to open a study: by its
// automation method, else by the copied-data request text to the first
// window of its process, else, when that window did not take the text, by
// posting WM_OPENSTUDY to it.
#pragma once

#include "framework/OleDispatch.h"

#include <string>

#ifndef WM_OPENSTUDY
#define WM_OPENSTUDY (0x0400 + 106)
#endif

// The viewer's automation object "QmViewer.QorQmViewer".
class CQorQmViewerDriver : public COleDispatchDriver {
 public:
  // Dispatch id 1, a method without result.
  void LoadStudyWithPrivateID(long lPrivateID, LPCTSTR pszSessionURL, LPCTSTR pszSessionID, LPCTSTR pszLoginID);
};

namespace qor::inbox {

constexpr char kViewerProgID[] = "QmViewer.QorQmViewer";
constexpr char kViewerClassPart[] = "VODOVUROZAZ:DISK";

// The copied-data text of a study request.
std::string StudyOpenRequest(int nPrivateID, const std::string& strSessionURL, const std::string& strLoginID);
// The user's name, or empty.
std::string LoginName();

// Opens the study in the caller's viewer (the process with the id); does
// nothing without a caller window. Nothing is shown in any case.
void OpenStudyInViewer(DWORD dwCallerID, int nPrivateID, const char* pszSessionURL);

// The first top-level window, visible or not, of the process; null for 0 or
// when it has none.
HWND FindProcessWindow(DWORD dwProcessID);
// The first top-level window whose class holds the viewer's class text.
HWND FindViewerWindow();
// The first top-level window whose caption and class match: a null pattern
// is no condition; each is compared whole or as a contained text.
HWND FindMatchingWindow(const char* pszTitle, bool bTitleExact, const char* pszClass, bool bClassExact);

}  // namespace qor::inbox

// The same for the inbox's own caller (the id on its command line).
void OpenStudyInViewer(int nPrivateID, const char* pszSessionURL);
