// The viewer as the inbox's tests meet it: a top-level window of class
// "VODOVUROZAZ:DISK:1" that appends what reaches it to the file named by
// QOR_STANDIN_LOG, one line each:
//   start <pid>
//   ready                       (window up, object served)
//   copydata <dwData> <size> <bytes, each outside 32..126 and '%' as %XX>
//   open <wParam> <lParam>          (WM_OPENSTUDY, answered 1)
//   automation <id>|<url>|<session>|<login>   (dispatch id 1 of the object)
// The copied data is answered with QOR_STANDIN_COPYDATA_ANSWER (0 when not
// set). With the argument "/Com" it also writes the registration of
// "QmViewer.QorQmViewer" and serves that object to its clients.
#include "framework/OleObjectFactory.h"
#include "framework/WinApp.h"
#include "desktop/Desktop.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kOpenStudy = 0x0400 + 106;

void Record(const std::string& line) {
  const char* log = std::getenv("QOR_STANDIN_LOG");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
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

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    Record("copydata " + std::to_string(data->dwData) + " " + std::to_string(data->cbData) + " " +
           Escaped(static_cast<const char*>(data->lpData), data->cbData));
    const char* answer = std::getenv("QOR_STANDIN_COPYDATA_ANSWER");
    return answer ? LRESULT(std::atoi(answer)) : 0;
  }
  if (msg == kOpenStudy) {
    Record("open " + std::to_string(wParam) + " " + std::to_string(lParam));
    return 1;
  }
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class CViewerStandIn : public CCmdTarget {
  DECLARE_DYNCREATE(CViewerStandIn)
  DECLARE_OLECREATE(CViewerStandIn)

 public:
  CViewerStandIn() { EnableAutomation(); }

  void LoadStudyWithPrivateID(long id, LPCTSTR url, LPCTSTR session, LPCTSTR login) {
    Record("automation " + std::to_string(id) + "|" + (url ? url : "(null)") + "|" + (session ? session : "(null)") +
           "|" + (login ? login : "(null)"));
  }

  DECLARE_DISPATCH_MAP()
};

IMPLEMENT_DYNCREATE(CViewerStandIn, CCmdTarget)
// {5B0D61F2-3C4A-4E21-9D7B-2F8A6C1E4D90}
IMPLEMENT_OLECREATE(CViewerStandIn, "QmViewer.QorQmViewer", 0x5B0D61F2, 0x3C4A, 0x4E21, 0x9D, 0x7B, 0x2F, 0x8A, 0x6C,
                    0x1E, 0x4D, 0x90)

BEGIN_DISPATCH_MAP(CViewerStandIn, CCmdTarget)
DISP_FUNCTION_ID(CViewerStandIn, "LoadStudyWithPrivateID", 1, LoadStudyWithPrivateID, VT_EMPTY,
                 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR)
END_DISPATCH_MAP()

class CStandInApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    Record("start " + std::to_string(getpid()));
    WNDCLASS wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "VODOVUROZAZ:DISK:1";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, wc.lpszClassName, "Kavo Tarsel - Advanced Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    if (!window) return FALSE;
    qor::desktop::AcceptForeignMessage(window, kOpenStudy);
    if (m_lpCmdLine && std::strstr(m_lpCmdLine, "/Com")) {
      if (!AfxOleInit()) return FALSE;
      COleObjectFactory::UpdateRegistryAll();
      COleObjectFactory::RegisterAll();
    }
    Record("ready");
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    return FALSE;
  }
  int ExitInstance() override {
    COleObjectFactory::RevokeAll();
    return CWinApp::ExitInstance();
  }
};

CStandInApp theApp;

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return AfxWinMain(nullptr, nullptr, line.data(), SW_HIDE);
}
