// The single-instance check: no system object keeps the viewer single; the
// desktop's top-level windows are searched for a viewer that already runs,
// and the user chooses between a second viewer and the running one.
#include "QmViewerApp.h"
#include "WindowFinder.h"

#include "framework/Resources.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/Window.h"


namespace {

constexpr const char* kViewerClassPart = "VODOVUROZAZ";
constexpr const char* kEarlierClassPart = "Afx:400000:1000";
constexpr const char* kEarlierCaption = "QmViewer";
constexpr const char* kViewerCaption = "Kavo Tarsel - Advanced Viewer";
constexpr UINT kAppTitleString = 57344;
// Captions of sibling viewer programs that a deployment adds to the search;
// none here.
constexpr const char* const kSiblingCaptions[] = {nullptr};

// The running viewer's window and the name shown for it, or null. The
// searches run in order over one look at the desktop's windows.
HWND FindRunningViewer(CString& strName) {
  const CTopLevelWindowList windows;
  CString strCaption;
  if (HWND hWnd = windows.Find(kViewerClassPart, nullptr, FALSE, FALSE, &strCaption)) {
    strName = strCaption;
    return hWnd;
  }
  if (HWND hWnd = windows.Find(kEarlierClassPart, kEarlierCaption, FALSE, TRUE)) {
    CString strTitle;
    strName = strTitle.LoadString(kAppTitleString) ? strTitle : CString(kEarlierCaption);
    return hWnd;
  }
  if (HWND hWnd = windows.Find(kEarlierClassPart, kViewerCaption, FALSE, FALSE, &strCaption)) {
    strName = strCaption;
    return hWnd;
  }
  for (const char* pszCaption : kSiblingCaptions) {
    if (!pszCaption) continue;
    if (HWND hWnd = windows.Find(kEarlierClassPart, pszCaption, FALSE, FALSE, &strCaption)) {
      strName = strCaption;
      return hWnd;
    }
  }
  return nullptr;
}

}  // namespace

int CQmViewerApp::CheckSingleInstance() {
  CString strName;
  const HWND hRunning = FindRunningViewer(strName);
  if (!hRunning) return 0;
  CString strText;
  strText.Format("An instance of Q.O.R. \"%s\" appears to be already running! \r\n\r\nPress OK to run this together "
                 "with the other \"%s\".\r\nPress CANCEL to stop that before running a new one.\r\n",
                 static_cast<const char*>(strName), static_cast<const char*>(strName));
  CString strCaption;
  if (!strCaption.LoadString(kAppTitleString)) strCaption = m_pszAppName;
  const int nAnswer = ::MessageBox(nullptr, strText, strCaption,
                                   MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL);
  if (nAnswer == IDOK) return 0;
  ::ShowWindow(hRunning, SW_RESTORE);
  ::BringWindowToTop(hRunning);
  ::SetForegroundWindow(hRunning);
  return 1;
}
