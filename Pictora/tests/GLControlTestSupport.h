// Helpers of the tests of menus and icons: a settings store of the test's
// own, a clock the test sets, and pumping this thread's queue.
#pragma once

#include "GLSync.h"

#include "kernel/Settings.h"
#include "base/Geometry.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace controltest {

// QOR_SETTINGS_DIR points at a fresh folder while the object lives.
class ScopedSettings {
 public:
  ScopedSettings() {
    char szTemplate[] = "/tmp/glcontrol-settings-XXXXXX";
    const char* pszFolder = ::mkdtemp(szTemplate);
    EXPECT_NE(pszFolder, nullptr);
    m_strFolder = pszFolder ? pszFolder : "";
    if (const char* pszOld = std::getenv("QOR_SETTINGS_DIR")) m_strOld = pszOld, m_bHadOld = true;
    ::setenv("QOR_SETTINGS_DIR", m_strFolder.c_str(), 1);
  }
  ~ScopedSettings() {
    if (m_bHadOld) ::setenv("QOR_SETTINGS_DIR", m_strOld.c_str(), 1);
    else ::unsetenv("QOR_SETTINGS_DIR");
    std::error_code error;
    std::filesystem::remove_all(m_strFolder, error);
  }
  // Writes (or, with a null pData, deletes) a value of the desktop's window metrics.
  static void SetMetric(const char* pszName, DWORD nType, const void* pData, DWORD nSize) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    if (pData) {
      EXPECT_EQ(RegSetValueEx(hKey, pszName, 0, nType, static_cast<const BYTE*>(pData), nSize), ERROR_SUCCESS);
    } else {
      RegDeleteValue(hKey, pszName);
    }
    RegCloseKey(hKey);
  }

 private:
  std::string m_strFolder;
  std::string m_strOld;
  bool m_bHadOld = false;
};

// CGLSync::GetClock answers Now() while the object lives.
class ScopedClock {
 public:
  ScopedClock() {
    Now() = 100.0;
    m_pfnOld = CGLSync::SetClockSource(&Read);
  }
  ~ScopedClock() { CGLSync::SetClockSource(m_pfnOld); }
  static std::atomic<double>& Now() {
    static std::atomic<double> s_dNow{100.0};
    return s_dNow;
  }

 private:
  static double Read() { return Now().load(); }
  CGLSync::ClockSource m_pfnOld = nullptr;
};

// A window of a class of the test's own, registered on first use.
inline HWND CreateClassWindow(const char* pszClass, WNDPROC pfnProc, CRect rect,
                              DWORD dwStyle = WS_POPUP | WS_VISIBLE) {
  WNDCLASS existing{};
  if (!::GetClassInfo(nullptr, pszClass, &existing)) {
    WNDCLASS wc{};
    wc.lpfnWndProc = pfnProc;
    wc.lpszClassName = pszClass;
    EXPECT_NE(::RegisterClass(&wc), 0);
  }
  return ::CreateWindowEx(0, pszClass, "", dwStyle, rect.left, rect.top, rect.Width(), rect.Height(), nullptr, nullptr,
                          nullptr, nullptr);
}

// Dispatches what waits in this thread's queue.
inline void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

}  // namespace controltest
