/*
 * Waits on a detached thread for another process to end, then has the dialog save and runs a
 * replaceable end function. The thread works from its own copies of the id and window, so a later
 * StartCallerWatch changes what the getters return but not a watch already running. The end
 * function is shared between threads under g_endLock.
 */
#include "CallerWatch.h"

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace qor::inbox {
namespace {

constexpr DWORD kWaitRights = SYNCHRONIZE | PROCESS_TERMINATE;

std::atomic<DWORD> g_dwCallerID{0};
std::atomic<HWND> g_hDialog{nullptr};

std::mutex g_endLock;
std::function<void(UINT)>& ProcessEnd() {
  static std::function<void(UINT)> end = [](UINT nCode) { TerminateProcess(GetCurrentProcess(), nCode); };
  return end;
}

void WatchCallerProcess(DWORD dwCallerID, HWND hDialog) {
  HANDLE hProcess = OpenProcess(kWaitRights, FALSE, dwCallerID);
  if (!hProcess) return;
  const DWORD dwWait = WaitForSingleObject(hProcess, INFINITE);
  CloseHandle(hProcess);
  // A failed wait does not show that the caller ended, so the program keeps running.
  if (dwWait != WAIT_OBJECT_0) return;
  // The dialog's own thread saves, so that a save there and this one never
  // interleave; a dialog that does not answer in time is not waited for.
  DWORD_PTR dwResult = 0;
  SendMessageTimeout(hDialog, WM_INBOX_SAVESETTINGS, 0, 0, SMTO_ABORTIFHUNG, kSaveWaitMs, &dwResult);
  // Copied under the lock but called after its release, so an end function that itself calls
  // SetProcessEnd does not deadlock.
  std::function<void(UINT)> end;
  {
    std::lock_guard<std::mutex> lock(g_endLock);
    end = ProcessEnd();
  }
  end(0);
}

}  // namespace

BOOL StartCallerWatch(DWORD dwCallerID, HWND hDialog) {
  // Stored before the check, so the getters return these values even when no thread starts.
  g_dwCallerID = dwCallerID;
  g_hDialog = hDialog;
  if (dwCallerID == 0 || !hDialog || !::IsWindow(hDialog)) return FALSE;
  std::thread(WatchCallerProcess, dwCallerID, hDialog).detach();
  return TRUE;
}

DWORD WatchedCallerID() { return g_dwCallerID; }
HWND WatchedDialog() { return g_hDialog; }

bool CallerProcessRuns(DWORD dwProcessID) {
  if (dwProcessID == 0) return false;
  HANDLE hProcess = OpenProcess(kWaitRights, FALSE, dwProcessID);
  if (!hProcess) return false;
  const bool bRuns = WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
  CloseHandle(hProcess);
  return bRuns;
}

void SetProcessEnd(std::function<void(UINT)> end) {
  std::lock_guard<std::mutex> lock(g_endLock);
  ProcessEnd() = std::move(end);
}

}  // namespace qor::inbox
