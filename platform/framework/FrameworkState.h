// What the framework keeps per thread. Only the framework's sources include this.
#pragma once

#include "framework/DC.h"
#include "framework/Wnd.h"

#include <memory>
#include <unordered_map>

class CWinThread;

namespace qor::framework {

struct ThreadState {
  ~ThreadState();            // temporaries let go of their handles
  CWnd* pWndInit = nullptr;  // the object of the window being created
  HHOOK hCbtHook = nullptr;
  MSG lastSent{};                // the message AfxWndProc is handling, for Default()
  CWinThread* thread = nullptr;  // the thread object running on this thread
  std::unordered_map<HWND, std::unique_ptr<CWnd>> tempWindows;
  std::unordered_map<HDC, std::unique_ptr<CDC>> tempDCs;
  std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> tempObjects;
};

ThreadState& Thread();
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
// Lets go of this thread's temporary menu objects (CMenu::FromHandle).
void DeleteTemporaryMenus();

}  // namespace qor::framework
