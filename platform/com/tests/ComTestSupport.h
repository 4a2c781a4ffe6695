// What tests of COM servers share: the class store's values as text, and a
// message pump that tells whether a quit came.
#pragma once

#include "com/Com.h"
#include "kernel/Settings.h"
#include "ui/Message.h"

#include <chrono>
#include <string>
#include <thread>

namespace qor::test {

// A value under HKEY_CLASSES_ROOT; "<no key>" or "<no value>" when missing.
inline std::string ClassValue(const std::string& key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  char buf[512] = {};
  DWORD size = sizeof(buf) - 1, type = 0;
  LONG r = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  return r == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

inline bool ClassKeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Serves this thread's messages for a while; false when a quit came.
inline bool PumpFor(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return false;
      DispatchMessage(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qor::test
