/*
 * Finds the inbox window by its caption, starts the program when there is none, and shows or hides
 * the window for the viewer. The three live entry points run through FindOrStartInBox, and the
 * other functions answer a constant. No window handle is kept between calls, so each call searches
 * anew and copes with an inbox that has ended meanwhile. A call that has to start the inbox blocks
 * its caller until the window appears or the looks run out.
 */
#include "Bridgelet.h"

#include "kernel/Clock.h"
#include "kernel/Handle.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"
#include "ui/Window.h"

#include <string>

namespace {

constexpr const char* kInBoxCaption = "InBox";
constexpr int kInBoxLooks = 200;
constexpr DWORD kInBoxLookPause = 100;

#ifndef CREATE_NEW_CONSOLE
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010u;
#endif

// A null class accepts any window class; the caption alone decides.
HWND FindInBox() { return FindWindow(nullptr, kInBoxCaption); }

// Starts the inbox from the program folder (never along PATH), telling it
// our process id so that it ends with us.
bool StartInBox() {
  const std::string program = qor::kernel::ProgramFolder() + "/Trayhold";
  // A std::string and not a literal, because CreateProcess takes a writable command line. Its
  // first word stands as the program's name; the file that runs is given by the full path in
  // program.
  std::string commandLine = "Trayhold /CallerProcessID=" + std::to_string(GetCurrentProcessId());
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process))
    return false;
  // The inbox outlives the call; its handles are not needed here.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The inbox window, started when there is none; null when it could not be
// started or showed no window within about 20 s.
HWND FindOrStartInBox() {
  if (HWND inbox = FindInBox()) return inbox;
  if (!StartInBox()) return nullptr;
  // 200 looks with a pause of 100 ms make the 20 s. The first look comes at once after the start.
  for (int look = 0; look < kInBoxLooks; ++look) {
    if (HWND inbox = FindInBox()) return inbox;
    Sleep(kInBoxLookPause);
  }
  return nullptr;
}

// Hiding takes the same way as showing, so a close request without an inbox starts one and then
// hides it.
void ShowInBox(int showCommand) {
  HWND inbox = FindOrStartInBox();
  if (!inbox) return;
  ShowWindow(inbox, showCommand);
  // The zeros for place and size are ignored because of the two flags; the call changes the
  // stacking order.
  SetWindowPos(inbox, showCommand == SW_HIDE ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

int DoNothingTrue() { return 1; }
int DoNothingFalse() { return 0; }

}  // namespace

int ExToolInit() { return DoNothingTrue(); }
int ExToolExit() { return DoNothingTrue(); }

int ExStartInBox() {
  FindOrStartInBox();
  return 1;
}

int ExOpenInBox(CRect) {
  ShowInBox(SW_SHOWNORMAL);
  return 1;
}

int ExCloseInBox() {
  ShowInBox(SW_HIDE);
  return 1;
}

int ExStartFolderFinder() { return DoNothingTrue(); }
int ExOpenFolderFinder(CRect) { return DoNothingTrue(); }
int ExCloseFolderFinder() { return DoNothingTrue(); }
int ExSetDiagnosis(int, int, int, CRect) { return DoNothingTrue(); }
int ExStartPriorStudies() { return DoNothingTrue(); }
int ExOpenPriorStudies(CRect, long) { return DoNothingTrue(); }
int ExClosePriorStudies() { return DoNothingTrue(); }
int ExStartScheduleBox() { return DoNothingTrue(); }
int ExOpenScheduleBox(CRect) { return DoNothingTrue(); }
int ExCloseScheduleBox() { return DoNothingTrue(); }
int ExCloseStudy(int, CWnd*, CRect, float, int, int, int, int, int) { return DoNothingFalse(); }
int ExOpenNextStudy() { return DoNothingFalse(); }

CQorWEBReportTool::CQorWEBReportTool() = default;
CQorWEBReportTool::~CQorWEBReportTool() = default;
// The class has no members, so there is nothing to copy.
CQorWEBReportTool& CQorWEBReportTool::operator=(const CQorWEBReportTool&) { return *this; }
