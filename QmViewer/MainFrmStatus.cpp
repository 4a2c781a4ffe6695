// Status panes, the current-study questions, text helpers and the small
// commands of the main window.
#include "MainFrm.h"

#include "QmDesk.h"
#include "FxFrame.h"

#include "Bridgelet.h"
#include "ErHandler.h"
#include "QmConfig.h"

#include "FxStudy.h"
#include "GLFrame.h"
#include "GLPanel.h"
#include "kernel/FileSystem.h"
#include "kernel/Process.h"
#include "kernel/Shell.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------
// Status panes

BOOL IsReadableText(const char* pszText) {
  if (!pszText) return FALSE;
  // Reads the text through the kernel in pieces that stay within a page, so
  // that an unmapped address answers an error instead of a fault.
  constexpr size_t kPage = 4096;
  // Text without a terminator within about 1 MiB counts as unreadable, which bounds the loop.
  constexpr size_t kLimit = 1 << 20;
  char buffer[kPage];
  for (size_t nRead = 0; nRead < kLimit;) {
    const uintptr_t address = uintptr_t(pszText) + nRead;
    // The first piece ends at the page boundary and later ones are whole pages. An address ending
    // in 0xFF0 has offset 4080, so it reads 16 bytes first and then 4096 at a time; a piece
    // therefore fits the buffer.
    const size_t nPiece = kPage - (address % kPage);
    iovec local{buffer, nPiece};
    iovec remote{reinterpret_cast<void*>(address), nPiece};
    // A failed read gives -1 and a partial one a smaller count; both mean that the piece can't be
    // read in full.
    if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != ssize_t(nPiece)) return FALSE;
    // The terminator is enough: bytes after it don't belong to the text, and the following page
    // need not be mapped.
    if (std::memchr(buffer, 0, nPiece)) return TRUE;
    nRead += nPiece;
  }
  return FALSE;
}

// wParam is the pane and lParam the address of its text. The address comes as a bare number, so it
// is tested before use, and unreadable text is passed on as null.
LRESULT CMainFrame::OnSetStatusText(WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd || !m_wndStatusBar.m_hWnd || !::IsWindow(m_wndStatusBar.m_hWnd)) return 0;
  const char* pszText = reinterpret_cast<const char*>(lParam);
  if (!IsReadableText(pszText)) pszText = nullptr;
  return m_wndStatusBar.SetPaneText(int(wParam), pszText, TRUE);
}

// Takes over the text: lParam must be null or come from malloc. It is freed after the pane has
// been set, and also when there is no status bar, so the sender must not touch it again.
LRESULT CMainFrame::OnStatusBarText(WPARAM wParam, LPARAM lParam) {
  const LRESULT nResult = OnSetStatusText(wParam, lParam);
  std::free(reinterpret_cast<char*>(lParam));
  return nResult;
}

// ---------------------------------------------------------------------------
// Current study and the current desk's messages

CFxStudy* CMainFrame::GetCurrentStudy() {
  // The study is that of the desk's first frame; a missing desk or frame gives null.
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetFrame(0) : nullptr;
  return pFrame ? pFrame->GetStudy() : nullptr;
}

// Gives -1 when there is no study or it has no information, the value OnSetDiagnosis tests for.
int CMainFrame::GetCurrentStudyId() {
  CFxStudy* pStudy = GetCurrentStudy();
  return pStudy && pStudy->GetInfo() ? pStudy->GetInfo()->GetFormalID() : -1;
}

// Answers 1 only while a study is present and still loading; no study counts as not loading.
LRESULT CMainFrame::OnIsStudyLoading(WPARAM, LPARAM) {
  CFxStudy* pStudy = GetCurrentStudy();
  if (!pStudy) return 0;
  return pStudy->IsLoadingFinished() ? 0 : 1;
}

LRESULT CMainFrame::OnRefreshPanels(WPARAM, LPARAM) { return 0; }

LRESULT CMainFrame::OnGetDropTargets(WPARAM, LPARAM) { return 0; }

LRESULT CMainFrame::OnDropRegion(WPARAM, LPARAM) { return 1; }

LRESULT CMainFrame::OnSelectStudy(WPARAM, LPARAM) { return 0; }

void CMainFrame::RepairTabStrips(CQmDesk*) {}

void CMainFrame::LaunchApplication(CString, CString) {}

// ---------------------------------------------------------------------------
// Text helpers

CString& BuildConfigPath(CString& strOut, const char* pszRoot, CString strPart1, CString strPart2,
                         const char* pszSeparator) {
  if (!pszSeparator) pszSeparator = "";
  strPart1.Trim();
  strPart2.Trim();
  strOut = pszRoot ? pszRoot : "";
  if (!strPart1.IsEmpty()) {
    // An empty root gets no separator before the first part, so the path doesn't start with one.
    if (!strOut.IsEmpty()) strOut += pszSeparator;
    strOut += strPart1;
  }
  if (!strPart2.IsEmpty()) {
    // Here the separator is added whatever precedes it. Root "A" with " B ", "C" and "/" gives
    // "A/B/C"; an empty root and first part give "/C".
    strOut += pszSeparator;
    strOut += strPart2;
  }
  return strOut;
}

CString MakeUniqueName() {
  static int s_nCounter = 0;
  CString strLetters, strName;
  for (int i = 0; i < 6; i++) {
    strLetters += char('A' + std::rand() % 26);
    // Each round overwrites the name, so the sixth one stays: six letters and the last counter
    // value. The counter moves by 6 a call, giving 0005 and then 0011. It keeps names apart within
    // the process even if the random letters repeat.
    strName.Format("%s%04d", static_cast<const char*>(strLetters), s_nCounter++);
  }
  return strName;
}

void ClickFirstPanel(CGLFrame* pFrame) {
  if (!pFrame || pFrame->GetPanelCount() == 0) return;
  CGLPanel* pPanel = pFrame->GetPanel(0);
  if (!pPanel || !pPanel->m_hWnd) return;
  CRect rect;
  pPanel->GetWindowRect(&rect);
  // Mouse messages carry client coordinates, so half the size is used and not the screen position:
  // a panel of 640 by 480 is clicked at 320, 240.
  const int x = rect.Width() / 2, y = rect.Height() / 2;
  // Sent, not posted, so the panel has handled the press on return. No button-up follows, so any
  // capture the press took is released by hand.
  pPanel->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(WORD(x), WORD(y)));
  ::ReleaseCapture();
}

// ---------------------------------------------------------------------------
// Commands

void CMainFrame::OnSwitchThumbnails() {}

void CMainFrame::OnCrossRefLinesMenu() {}

void CMainFrame::OnSetDiagnosis() {
  const int nStudyId = GetCurrentStudyId();
  if (nStudyId == -1) return;
  CQmConfig* pConfig = CQmConfig::Get();
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  ExSetDiagnosis(pConfig->GetIndex("System", nullptr, "EnableStudyReportedNotification", 0), nStudyId,
                 pConfig->GetToolScale(), rect);
}

namespace {

#ifndef STARTF_USESHOWWINDOW
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
#endif

// Texts for the results of ShellExecute, where values up to 32 mean failure.
const char* ShellErrorText(INT_PTR nResult) {
  switch (nResult) {
    case 0: return "The operating system is out of memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    // The space after \xae ends the hex escape, which would otherwise take in any hex digits that
    // follow.
    case 11: return "The .exe file is invalid (non-Win32\xae .exe or error in .exe image).";
    case 26: return "A sharing violation occurred.";
    case 27: return "The file name association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31:
      return "There is no application associated with the given file name extension. This error will also be "
             "returned if you attempt to print a file that is not printable.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "Unknown error occurred.";
  }
}

// Starts the program associated with the file, maximised; FALSE when none is
// associated or it did not start.
BOOL StartAssociatedProgram(const std::string& strFolder, const char* pszFile) {
  char szProgram[MAX_PATH] = {};
  if (INT_PTR(::FindExecutable(pszFile, strFolder.c_str(), szProgram)) <= 32) return FALSE;
  // Both paths are quoted because they may contain spaces. The folder must already end in a slash,
  // as the file name is appended directly.
  std::string strLine = std::string("\"") + szProgram + "\" \"" + strFolder + pszFile + "\"";
  STARTUPINFO startup{};
  startup.cb = sizeof(startup);
  // Without this flag the show mode below is ignored.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  PROCESS_INFORMATION process{};
  // With no application name given, the program is taken from the first quoted part of the line.
  // CreateProcess wants a writable line, hence data() of a non-const string.
  if (!::CreateProcess(nullptr, strLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return FALSE;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Closing the two handles doesn't end the program; it runs on by itself.
  return TRUE;
}

}  // namespace

void CMainFrame::OnHelpReadme() {
  try {
    char szCurrent[MAX_PATH] = {};
    ::GetCurrentDirectory(sizeof(szCurrent), szCurrent);
    const std::string strFolder = std::string(szCurrent) + "/";
    // The HTML file is first tried with its associated program, maximised. If that fails, the loop
    // opens the three files in turn through the shell until one succeeds.
    BOOL bShown = StartAssociatedProgram(strFolder, "readme.htm");
    INT_PTR nResult = 0;
    for (const char* pszFile : {"readme.htm", "readme.rtf", "readme.txt"}) {
      if (bShown) break;
      // Holds the result of the latest attempt, so after a complete failure the log explains the
      // one for readme.txt.
      nResult = INT_PTR(
          ::ShellExecute(m_hWnd, "open", (strFolder + pszFile).c_str(), nullptr, szCurrent, SW_SHOWNORMAL));
      bShown = nResult > 32;
    }
    if (!bShown) {
      CErHandler::PrintTextEx("MainFrm", __LINE__, "");
      CErHandler::PrintText("ERROR on help file: \r\n%s\r\n%s\r\n", (strFolder + "readme.txt").c_str(),
                            ShellErrorText(nResult));
      return;
    }
    // Puts the main window directly behind the foreground window without activating, moving or
    // resizing it, so that a help window in front stays there.
    SetWindowPos(CWnd::FromHandle(::GetForegroundWindow()), 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  } catch (...) {
  }
}
