// The other processes the viewer meets, for the viewer's tests. Each mode
// appends what reaches it to the file that QOR_PEER_LOG names, one line
// each, first "ready <pid> <nCmdShow>" once its window is up.
//
//   QmViewerPeer window CLASS CAPTION [hidden]   a top-level window; logs
//                                                "show <0|1>" and "activate"
//   QmViewerPeer windows N                       N top-level windows ("QorPeerMany")
//   QmViewerPeer pagehost                        the page host's dialog window
//                                                ("#32770", "Altavo Kavo Tarsel");
//                                                logs "copydata <tag> <size> <bytes>"
//   QmViewerPeer app <ms|never>                  a launched application: logs
//                                                "close" and ends that long after
//                                                WM_CLOSE, or never
//   QmViewerPeer PAGE.htm                        the program of ".htm": a window
//                                                whose title follows QOR_PEER_TITLES,
//                                                "title@ms;..." from its start
//                                                ("<empty>" clears it, "<die>" ends
//                                                the program)
// Bytes of WM_COPYDATA outside 32..126, and '%', are logged as %XX.
#include "framework/WinApp.h"
#include "kernel/Clock.h"
#include "kernel/Process.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kTitleTimer = 2;

void Record(const std::string& line) {
  const char* pszLog = std::getenv("QOR_PEER_LOG");
  if (!pszLog) return;
  const int fd = ::open(pszLog, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string Escaped(const char* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 32 || c > 126 || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      text += hex;
    } else {
      text += char(c);
    }
  }
  return text;
}

struct STitleStep {
  std::string strTitle;
  DWORD nAt;
};

// The page's title schedule.
std::vector<STitleStep> g_titles;
size_t g_nNextTitle = 0;
DWORD g_nStart = 0;
// The launched application's close delay; -1: never.
long g_nCloseDelay = -1;

void ScheduleNextTitle(HWND hWnd) {
  if (g_nNextTitle >= g_titles.size()) return;
  const DWORD nNow = ::GetTickCount() - g_nStart;
  const DWORD nAt = g_titles[g_nNextTitle].nAt;
  ::SetTimer(hWnd, kTitleTimer, nAt > nNow ? nAt - nNow : 1, nullptr);
}

void ApplyTitle(HWND hWnd) {
  ::KillTimer(hWnd, kTitleTimer);
  while (g_nNextTitle < g_titles.size() && g_titles[g_nNextTitle].nAt <= ::GetTickCount() - g_nStart) {
    const std::string& strTitle = g_titles[g_nNextTitle++].strTitle;
    if (strTitle == "<die>") {
      Record("die");
      ::_exit(3);
    }
    ::SetWindowText(hWnd, strTitle == "<empty>" ? "" : strTitle.c_str());
  }
  ScheduleNextTitle(hWnd);
}

LRESULT CALLBACK PeerWindowProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  switch (nMsg) {
    case WM_COPYDATA: {
      const auto* pData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      Record("copydata " + std::to_string(pData->dwData) + " " + std::to_string(pData->cbData) + " " +
             Escaped(static_cast<const char*>(pData->lpData), pData->cbData));
      return 1;
    }
    case WM_SHOWWINDOW:
      Record("show " + std::to_string(int(wParam != 0)));
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) Record("activate");
      break;
    case WM_TIMER:
      if (wParam == kTitleTimer) {
        ApplyTitle(hWnd);
      } else if (wParam == kCloseTimer) {
        ::DestroyWindow(hWnd);
        ::PostQuitMessage(0);
      }
      return 0;
    case WM_CLOSE:
      Record("close");
      if (g_nCloseDelay < 0) return 0;
      ::SetTimer(hWnd, kCloseTimer, UINT(g_nCloseDelay > 0 ? g_nCloseDelay : 1), nullptr);
      return 0;
    default:
      break;
  }
  return ::DefWindowProc(hWnd, nMsg, wParam, lParam);
}

HWND MakeWindow(const char* pszClass, const char* pszCaption, bool bVisible) {
  WNDCLASS wc{};
  wc.lpfnWndProc = PeerWindowProc;
  wc.lpszClassName = pszClass;
  ::RegisterClass(&wc);
  return ::CreateWindowEx(0, pszClass, pszCaption, WS_OVERLAPPEDWINDOW | (bVisible ? WS_VISIBLE : 0), 0, 0, 300, 200,
                          nullptr, nullptr, nullptr, nullptr);
}

std::vector<STitleStep> ParseTitles(const char* pszSchedule) {
  std::vector<STitleStep> steps;
  std::string strRest = pszSchedule ? pszSchedule : "";
  while (!strRest.empty()) {
    const size_t nEnd = strRest.find(';');
    const std::string strStep = strRest.substr(0, nEnd);
    strRest = nEnd == std::string::npos ? std::string() : strRest.substr(nEnd + 1);
    const size_t nAt = strStep.rfind('@');
    if (nAt == std::string::npos) continue;
    steps.push_back({strStep.substr(0, nAt), DWORD(std::atol(strStep.c_str() + nAt + 1))});
  }
  return steps;
}

class CPeerApp : public CWinApp {
 public:
  std::vector<std::string> m_args;

  BOOL InitInstance() override {
    HWND hWnd = Start();
    if (!hWnd) return FALSE;
    Record("ready " + std::to_string(::getpid()) + " " + std::to_string(m_nCmdShow));
    MSG msg;
    while (::GetMessage(&msg, nullptr, 0, 0)) ::DispatchMessage(&msg);
    return FALSE;
  }

 private:
  HWND Start() {
    const std::string strMode = m_args.empty() ? std::string() : m_args[0];
    if (strMode == "window" && m_args.size() >= 3)
      return MakeWindow(m_args[1].c_str(), m_args[2].c_str(), !(m_args.size() > 3 && m_args[3] == "hidden"));
    if (strMode == "windows" && m_args.size() >= 2) {
      HWND hFirst = nullptr;
      for (long i = 0; i < std::atol(m_args[1].c_str()); i++) {
        HWND hWnd = MakeWindow("QorPeerMany", ("Peer window " + std::to_string(i)).c_str(), true);
        if (!hFirst) hFirst = hWnd;
      }
      return hFirst;
    }
    if (strMode == "pagehost") return MakeWindow("#32770", "Leaf - Altavo Kavo Tarsel Disc", true);
    if (strMode == "app" && m_args.size() >= 2) {
      g_nCloseDelay = m_args[1] == "never" ? -1 : std::atol(m_args[1].c_str());
      return MakeWindow("QorPeerApp", "Peer Application", true);
    }
    if (strMode.size() > 4 && strMode.compare(strMode.size() - 4, 4, ".htm") == 0) {
      Record("page " + strMode);
      g_titles = ParseTitles(std::getenv("QOR_PEER_TITLES"));
      g_nStart = ::GetTickCount();
      HWND hWnd = MakeWindow("QorPeerPage", "Loading", m_nCmdShow != SW_HIDE);
      // The schedule starts from the message loop, after "ready".
      if (hWnd) ScheduleNextTitle(hWnd);
      return hWnd;
    }
    return nullptr;
  }
};

CPeerApp theApp;

}  // namespace

int main(int argc, char** argv) {
  // Never outlives the test that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int i = 1; i < argc; ++i) theApp.m_args.push_back(argv[i]);
  return AfxWinMain(nullptr, nullptr, ::GetCommandLine(), SW_SHOWNORMAL);
}
