// Stand-ins for the programs the launch tools start and drive: the inbox
// (built as "Trayhold") and the viewer (built as "ViewerStandIn", reached
// through a "Lumiscope" link in a test's disc folder). Each appends what it
// sees to the file named by QOR_STANDIN_LOG, one line at a time:
//   start <pid> <current folder> <arguments...>
//   open <wParam> <lParam>      (viewer: WM_OPENSTUDY; answers wParam + 1000)
//   close                       (viewer: WM_CLOSE; the stand-in ends)
// Its window answers kStateQuery with bit 0 visible, bit 1 topmost; the
// viewer's takes another caption on kRename.
// The viewer stand-in ends at once, showing no window, when QOR_STANDIN_EXIT
// is set; QOR_STANDIN_CAPTION replaces its caption.
#include "StandInProtocol.h"

#include "desktop/Desktop.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void Record(const std::string& line) {
  const char* log = std::getenv("QOR_STANDIN_LOG");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == qor::standin::kStateQuery) {
    const bool topmost = (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    return (IsWindowVisible(hwnd) ? 1 : 0) | (topmost ? 2 : 0);
  }
#ifdef QOR_STANDIN_VIEWER
  if (msg == qor::standin::kOpenStudy) {
    Record("open " + std::to_string(wParam) + " " + std::to_string(lParam));
    return LRESULT(wParam + 1000);
  }
  if (msg == qor::standin::kRename) {
    SetWindowText(hwnd, "Renamed stand-in");
    return 1;
  }
  if (msg == WM_CLOSE) {
    Record("close");
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
#endif
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  char folder[4096] = "?";
  (void)!getcwd(folder, sizeof folder);
  std::string line = "start " + std::to_string(getpid()) + " " + folder;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  Record(line);
#ifdef QOR_STANDIN_VIEWER
  if (std::getenv("QOR_STANDIN_EXIT")) return 0;
  const char* className = "VODOVUROZAZ:DISK:StandIn";
  const char* caption = std::getenv("QOR_STANDIN_CAPTION");
  if (!caption) caption = "Kavo Tarsel - Advanced Viewer";
#else
  const char* className = "TrayholdStandIn";
  const char* caption = "InBox";
#endif
  WNDCLASS wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = className;
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, className, caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  if (!window) return 3;
  qor::desktop::AcceptForeignMessage(window, qor::standin::kStateQuery);
  qor::desktop::AcceptForeignMessage(window, qor::standin::kOpenStudy);
  qor::desktop::AcceptForeignMessage(window, qor::standin::kRename);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  return 0;
}
