// The hand-over to the disc's HTML in-box in disc mode: a running page host
// is asked to go to its in-box page; otherwise the disc's "inbox.htm" is
// opened, hidden, in the program the class store associates with it, which
// reports through its window title that the in-box came up and is then
// ended.
#include "MainFrm.h"
#include "WindowFinder.h"

#include "LeafkeepProtocol.h"

#include "kernel/Clock.h"
#include "kernel/Process.h"
#include "kernel/Shell.h"
#include "kernel/Thread.h"
#include "kernel/Waitable.h"
#include "ui/Window.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kPageHostClass = "#32770";
constexpr const char* kPageHostTitle = "Altavo Kavo Tarsel";
constexpr char kGotoInbox[] = "GotoInbox()";
constexpr const char* kStartPage = "inbox.htm";
constexpr const char* kWorking = "Will_Invoke_Html_InBox";
constexpr const char* kDone = "Done_Invoke_Html_InBox";
constexpr int kTitlePrefix = 22;
constexpr int kSignalRounds = 80;
constexpr int kTitleRounds = 20;

std::string CurrentFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : folder.string();
}

// A disc whose root (the parent of the viewer's folder) holds exactly three
// folders gets no hand-over.
bool ParentHoldsThreeFolders(const std::string& strFolder) {
  size_t nCut = strFolder.rfind('\\');
  if (nCut == std::string::npos) nCut = strFolder.rfind('/');
  if (nCut == std::string::npos || nCut == 0) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(strFolder.substr(0, nCut), ec), end;
  int nFolders = 0;
  for (; !ec && it != end && nFolders < 4; it.increment(ec))
    if (it->is_directory(ec)) nFolders++;
  return nFolders == 3;
}

struct SSignalSearch {
  HWND hFound = nullptr;
};

}  // namespace

BOOL ReadTitlePrefix(HWND hWnd, CString& strTitle) {
  if (!hWnd) return FALSE;
  char szTitle[256] = {};
  if (::GetWindowText(hWnd, szTitle, sizeof(szTitle)) <= 0 || !szTitle[0]) return FALSE;
  szTitle[kTitlePrefix] = '\0';
  strTitle = szTitle;
  return TRUE;
}

BOOL CALLBACK FindSignalWindow(HWND hWnd, LPARAM lParam) {
  CString strTitle;
  if (!ReadTitlePrefix(hWnd, strTitle)) return TRUE;
  if (strTitle != kWorking && strTitle != kDone) return TRUE;
  reinterpret_cast<SSignalSearch*>(lParam)->hFound = hWnd;
  return FALSE;
}

BOOL CMainFrame::ShowHtmlInBox() {
  const std::string strFolder = CurrentFolder();
  if (ParentHoldsThreeFolders(strFolder)) return FALSE;

  if (HWND hHost = FindTopLevelWindow(kPageHostClass, kPageHostTitle, FALSE, FALSE)) {
    COPYDATASTRUCT data{SCRIPT_COPYDATA_TAG, sizeof(kGotoInbox), const_cast<char*>(kGotoInbox)};
    ::SendMessage(hHost, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&data));
    return TRUE;
  }

  // Only the class store's association: a program that the desktop's own
  // defaults would pick shows no title handshake and would be ended.
  char szProgram[MAX_PATH] = {};
  qor::kernel::FindExecutableInStore(kStartPage, strFolder.c_str(), szProgram);
  if (!szProgram[0]) return FALSE;
  std::string strCommand = "\"" + std::string(szProgram) + "\" \"" + strFolder + "/" + kStartPage + "\"";
  STARTUPINFO startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!::CreateProcess(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return FALSE;

  SSignalSearch search;
  for (int i = 0; i < kSignalRounds && !search.hFound; i++) {
    ::EnumThreadWindows(process.dwThreadId, FindSignalWindow, reinterpret_cast<LPARAM>(&search));
    if (search.hFound) break;
    // A program that ended shows no title any more.
    if (::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    ::Sleep(m_nHtmlInBoxStep);
  }
  BOOL bDone = FALSE;
  if (search.hFound) {
    ::ShowWindow(search.hFound, SW_HIDE);
    for (int i = 0; i < kTitleRounds; i++) {
      CString strTitle;
      if (!ReadTitlePrefix(search.hFound, strTitle)) break;
      if (strTitle == kDone) {
        bDone = TRUE;
        break;
      }
      if (strTitle != kWorking) break;
      ::Sleep(m_nHtmlInBoxStep);
    }
  }
  ::TerminateProcess(process.hProcess, 0);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return bDone;
}
