/*
 * Passes a study to the program that started this one, going from the richest way of delivery to
 * the poorest. OpenStudyInViewer needs a window of the caller before it tries anything, then stops
 * at the first way that works. The window searches share one pattern: EnumWindows gets a pointer
 * to a search record on the stack, and the callback writes the first hit into it and ends the
 * enumeration.
 */
#include "ViewerRequest.h"

#include "InboxEnvironment.h"

#include "kernel/SystemInfo.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <cstring>
#include <exception>

void CQorQmViewerDriver::LoadStudyWithPrivateID(long lPrivateID, LPCTSTR pszSessionURL, LPCTSTR pszSessionID,
                                                 LPCTSTR pszLoginID) {
  // One type code per argument, joined from adjacent literals. InvokeHelper reads its variable
  // arguments by this list, so number, order and types must match the call below.
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR;
  InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, lPrivateID, pszSessionURL, pszSessionID, pszLoginID);
}

namespace qor::inbox {
namespace {

constexpr int kNameChars = 128;  // caption and class texts read, with the zero

struct WindowSearch {
  const char* pszTitle;
  bool bTitleExact;
  const char* pszClass;
  bool bClassExact;
  HWND hFound;
};

bool Matches(const char* pszText, const char* pszPattern, bool bExact) {
  // A null pattern passes before the text is looked at.
  if (!pszPattern) return true;
  return bExact ? std::strcmp(pszText, pszPattern) == 0 : std::strstr(pszText, pszPattern) != nullptr;
}

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  // Zero-filled, so a failed read leaves an empty text. Texts are cut at 127 characters, so a
  // longer exact pattern can't match.
  char szTitle[kNameChars] = {};
  char szClass[kNameChars] = {};
  ::GetWindowText(hWnd, szTitle, kNameChars);
  ::GetClassName(hWnd, szClass, kNameChars);
  if (!Matches(szTitle, search->pszTitle, search->bTitleExact) ||
      !Matches(szClass, search->pszClass, search->bClassExact))
    return TRUE;
  search->hFound = hWnd;
  return FALSE;
}

// Tries the automation method; true when the call returned without error.
bool DeliverByAutomation(int nPrivateID, const char* pszSessionURL, const std::string& strLogin) {
  CQorQmViewerDriver viewer;
  try {
    if (!viewer.CreateDispatch(kViewerProgID)) return false;
    viewer.LoadStudyWithPrivateID(nPrivateID, pszSessionURL, "", strLogin.c_str());
    return true;
  } catch (const std::exception&) {
    return false;
  } catch (CException* pError) {
    // Framework exceptions are thrown as pointers and must be freed by their own Delete.
    pError->Delete();
    return false;
  }
}

}  // namespace

// Gives three "name=value" lines, the first being "StudyPrivateID=7" for study 7. The values go in
// unchanged.
std::string StudyOpenRequest(int nPrivateID, const std::string& strSessionURL, const std::string& strLoginID) {
  return "StudyPrivateID=" + std::to_string(nPrivateID) + "\r\nSessionURL=" + strSessionURL +
         "\r\nSessionLoginID=" + strLoginID + "\r\n";
}

std::string LoginName() {
  char szName[kNameChars - 1] = {};
  DWORD dwSize = sizeof szName;
  // Also fails when the name does not fit the buffer, and the login is then empty.
  if (!::GetUserName(szName, &dwSize)) return {};
  return szName;
}

HWND FindMatchingWindow(const char* pszTitle, bool bTitleExact, const char* pszClass, bool bClassExact) {
  WindowSearch search{pszTitle, bTitleExact, pszClass, bClassExact, nullptr};
  ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

HWND FindViewerWindow() { return FindMatchingWindow(nullptr, false, kViewerClassPart, false); }

HWND FindProcessWindow(DWORD dwProcessID) {
  if (dwProcessID == 0) return nullptr;
  std::pair<DWORD, HWND> search{dwProcessID, nullptr};
  ::EnumWindows(
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(lParam);
        DWORD dwOwner = 0;
        ::GetWindowThreadProcessId(hWnd, &dwOwner);
        if (dwOwner != found->first) return TRUE;
        found->second = hWnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

void OpenStudyInViewer(DWORD dwCallerID, int nPrivateID, const char* pszSessionURL) {
  const HWND hCaller = FindProcessWindow(dwCallerID);
  // Without this check automation would be tried even for a caller that has no window.
  if (!hCaller) return;
  const std::string strLogin = LoginName();
  const char* pszURL = pszSessionURL ? pszSessionURL : "";
  if (DeliverByAutomation(nPrivateID, pszURL, strLogin)) return;
  const std::string strRequest = StudyOpenRequest(nPrivateID, pszURL, strLogin);
  // The size leaves out the closing zero, so the receiver must go by the count. The text is not
  // copied here; it stays valid because SendMessage returns only after the window has handled it.
  COPYDATASTRUCT data{0, DWORD(strRequest.size()), const_cast<char*>(strRequest.data())};
  // An answer of 0 means the text was not taken. The posted message carries the study number
  // alone, without URL or login.
  if (::SendMessage(hCaller, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 0)
    ::PostMessage(hCaller, WM_OPENSTUDY, WPARAM(nPrivateID), 0);
}

}  // namespace qor::inbox

void OpenStudyInViewer(int nPrivateID, const char* pszSessionURL) {
  qor::inbox::OpenStudyInViewer(GetCallerProcessID(), nPrivateID, pszSessionURL);
}
