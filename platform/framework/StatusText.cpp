// The status-text poster of the application framework: texts that libraries
// without window code hand to the kernel's seam reach the main window's
// status bar as a posted WM_STATUSBARTEXT. Installed when the framework is
// loaded.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "kernel/StatusText.h"
#include "ui/Message.h"
#include "ui/Window.h"

// Pane in wParam, a malloc'ed text (or none) in lParam, freed by the window.
#ifndef WM_STATUSBARTEXT
#define WM_STATUSBARTEXT (WM_USER + 35)
#endif

namespace {

std::mutex g_lock;
HWND g_hRememberedMain = nullptr;

// The application's main window for the calling thread; a worker thread has
// none and uses the one remembered from the main thread while it lives.
HWND MainWindowForStatus() {
  CWnd* pMain = AfxGetMainWnd();
  std::lock_guard<std::mutex> guard(g_lock);
  if (HWND hMain = pMain ? pMain->GetSafeHwnd() : nullptr) return g_hRememberedMain = hMain;
  if (g_hRememberedMain && !IsWindow(g_hRememberedMain)) g_hRememberedMain = nullptr;
  return g_hRememberedMain;
}

BOOL PostToMainWindow(int nPane, LPCSTR pszText) {
  HWND hMain = MainWindowForStatus();
  if (!hMain) return FALSE;
  HWND hStatus = FindWindowEx(hMain, nullptr, "msctls_statusbar32", nullptr);
  if (!hStatus || !IsWindow(hStatus) || !IsWindowVisible(hStatus)) return FALSE;
  char* pszCopy = nullptr;
  if (pszText && *pszText) {
    const size_t n = std::strlen(pszText) + 1;
    pszCopy = static_cast<char*>(std::malloc(n));
    if (pszCopy) std::memcpy(pszCopy, pszText, n);
  }
  const BOOL bPosted =
      PostMessage(hMain, WM_STATUSBARTEXT, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(pszCopy));
  if (!bPosted) std::free(pszCopy);
  return bPosted;
}

[[maybe_unused]] const bool g_installed = (qor::kernel::SetStatusTextPoster(PostToMainWindow), true);

}  // namespace
