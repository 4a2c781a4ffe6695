// CWindowsHook: one hook of the calling thread, handed to the installed
// object's HookProc; CPopupPlacementHook: the viewer's call-window-procedure
// hook that centres every dialog the main window owns on the monitor under
// the cursor as it first shows.
#pragma once

#include "base/Base.h"
#include "ui/Message.h"

class CWnd;

class CWindowsHook : public CObject {
 public:
  CWindowsHook() = default;
  ~CWindowsHook() override;
  CWindowsHook(const CWindowsHook&) = delete;
  CWindowsHook& operator=(const CWindowsHook&) = delete;

  // Installs a hook of that type; on success this object gets its calls.
  BOOL Hook(int nHookType);
  virtual HINSTANCE GetModule() { return nullptr; }
  virtual DWORD GetThreadId();
  // TRUE when nothing is installed any more.
  virtual BOOL Unhook();
  virtual LRESULT HookProc(int nCode, WPARAM wParam, LPARAM lParam) = 0;

  HHOOK m_hHook = nullptr;
  // Set by HookProc to keep the call from the next hook.
  int m_bHandled = 0;

 private:
  static LRESULT CALLBACK StaticHookProc(int nCode, WPARAM wParam, LPARAM lParam);
};

class CPopupPlacementHook : public CWindowsHook {
 public:
  LRESULT HookProc(int nCode, WPARAM wParam, LPARAM lParam) override;
  static BOOL CenterOnCursorMonitor(HWND hWnd);
};
