// Processes: starting programs, opening running ones, waiting for them,
// their exit codes and ending them.
//
// A program is started with a real argument vector and never through a
// shell; it inherits the environment and gets the working folder asked for.
// Every process object holds the process by a pidfd, so waiting for it,
// reading its end and ending it can never reach another process that got a
// reused id. Process handles are waitable (signalled once the process ended).
//
// Exit codes: a program that returned or exited gives its exit status; one
// ended by TerminateProcess gives the code passed there; one killed by any
// other signal gives 128 + the signal number. The exit code of a process that
// is not our child cannot be learnt: it reads 0 once the process has ended.
#pragma once

#include "kernel/Errors.h"
#include "kernel/Waitable.h"

#include <string>
#include <vector>

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#define SYNCHRONIZE 0x00100000u
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

// dwFlags of STARTUPINFO: wShowWindow becomes the child's first show
// command (the framework's CWinApp::m_nCmdShow).
#define STARTF_USESHOWWINDOW 0x00000001u

typedef struct tagSTARTUPINFO {
  DWORD cb;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwFlags;
  WORD wShowWindow;
} STARTUPINFO, *LPSTARTUPINFO;

typedef struct tagPROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // a second handle on the process (its main thread ends with it)
  DWORD dwProcessId;
  DWORD dwThreadId;  // the main thread's id, which is the process id
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts lpApplicationName (or, when null, the first word of the command
// line) with the argument vector split from lpCommandLine by the usual
// quoting rules (see SplitCommandLine). A program named without a folder is
// looked for in the program folder, then along PATH; a ".exe" ending is
// dropped when no file has it. lpEnvironment must be null (the environment
// is inherited); lpCurrentDirectory null keeps ours.
BOOL CreateProcess(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPVOID lpProcessAttributes, LPVOID lpThreadAttributes,
                   BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                   LPSTARTUPINFO lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
// Opens a running process by id (any access asked for is granted).
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// Ends the process at once; the current process (GetCurrentProcess) ends without clean-up.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
DWORD GetProcessId(HANDLE hProcess);
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
// The program's full path and its arguments as one line, quoted so that
// SplitCommandLine gives them back unchanged. Made once, at the first call.
LPSTR GetCommandLine();

namespace qor::kernel {

// Splits a command line into its arguments: blanks separate them, double
// quotes group, a quote preceded by backslashes keeps half of them and is
// literal when their number is odd, "" inside quotes is one quote. The first
// argument (the program) ends at its closing quote or first blank, with
// backslashes kept as they are.
std::vector<std::string> SplitCommandLine(const char* commandLine);
// The command line that SplitCommandLine splits into argv again. The program
// is quoted when it holds a blank (it cannot hold a quote); each argument is
// quoted when it is empty or holds a blank or a quote, with its quotes and
// the backslashes before them escaped.
std::string JoinCommandLine(const std::vector<std::string>& argv);

// Starts argv[0] (a path, or a name looked for as CreateProcess does) with
// the given arguments; returns a process handle or null (error set).
HANDLE StartProcess(const std::vector<std::string>& argv, const char* workingFolder, DWORD* processId);
// The same, handing the child its first show command (SW_HIDE, ...) in the
// variable kShowWindowVariable, which the framework's program entry reads
// and removes.
constexpr const char* kShowWindowVariable = "QOR_SHOW_WINDOW";
HANDLE StartProcessShown(const std::vector<std::string>& argv, const char* workingFolder, DWORD* processId,
                         int nShowWindow);

}  // namespace qor::kernel
