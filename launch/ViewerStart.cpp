/*
 * Starts a process and polls the caller's finder for its window. The pause between two looks is a
 * wait on the process handle, so an early exit ends the polling at once.
 */
#include "ViewerStart.h"

#include "base/Messages.h"
#include "kernel/Clock.h"
#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "kernel/Waitable.h"

namespace qor::launch {

HWND StartAndWaitForWindow(const std::string& program, const std::string& argument, const char* workingFolder,
                           const std::function<HWND()>& find, DWORD pauseMs, DWORD limitMs) {
  // The quotes keep a program path with blanks in one piece; the argument follows unquoted.
  std::string commandLine = "\"" + program + "\" " + argument;
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  if (!CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, workingFolder,
                     &startup, &process))
    return nullptr;
  CloseHandle(process.hThread);
  HWND window = nullptr;
  const DWORD start = GetTickCount();
  for (;;) {
    if ((window = find()) != nullptr) break;
    // Unsigned subtraction stays right when the tick count wraps. The finder has run by now, so
    // even a limit of 0 gives one look.
    if (GetTickCount() - start >= limitMs) break;
    // The pause ends early when the process ends: its window never comes.
    if (WaitForSingleObject(process.hProcess, pauseMs) == WAIT_OBJECT_0) break;
  }
  CloseHandle(process.hProcess);
  return window;
}

std::string DecodeBlanks(std::string text) {
  for (size_t at = text.find("%20"); at != std::string::npos; at = text.find("%20", at + 1))
    text.replace(at, 3, " ");
  return text;
}

}  // namespace qor::launch
