// Per-thread message queues: posting and sending, retrieving and dispatching,
// quit, timers, waits that include the queue, and hooks.
//
// Every thread gets its queue on first use. A send to a window of another
// thread blocks the sender until the window's thread has run the handler;
// while it waits, messages sent to the sender's own windows are served, so
// two threads sending to each other do not deadlock. Posted messages come out
// in order; WM_QUIT comes when no posted message is left, then WM_PAINT for
// windows with an update region, then WM_TIMER for due timers.
#pragma once

#include <functional>

#include "ui/Window.h"
#include "base/Messages.h"

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG, *PMSG;

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *LPCWPSTRUCT;

// WH_CBT, HCBT_CREATEWND: wParam is the new window, lParam points to this.
// Called on the creating thread before the window gets any message; a
// non-zero answer refuses the window.
typedef struct tagCBT_CREATEWNDA {
  CREATESTRUCT* lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWND, *LPCBT_CREATEWND;

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

#define HCBT_CREATEWND 3
#define MSGF_DIALOGBOX 0

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Hands a message box to another thread without waiting for it: the box is
// queued to that thread and shown there (through MessageBox, so a test's
// script records it) when the thread next takes messages; its answer is
// dropped. FALSE when the thread has no message queue or has ended.
BOOL PostThreadMessageBox(DWORD idThread, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                           DWORD_PTR* lpdwResult);
BOOL InSendMessage();
namespace qor::ui {
// Sends msg to a window of another thread of this process and waits for its
// handler, asking wanted() every checkMs whether the answer is still wanted.
// When it no longer is and the handler has not started, the message is taken
// back and never runs: false. A started handler is always waited for (it may
// hold the caller's data). True with *result when the handler ran.
bool SendWhileWanted(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, const std::function<bool()>& wanted,
                     DWORD checkMs, LRESULT* result);
}  // namespace qor::ui
void PostQuitMessage(int nExitCode);

BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessage(const MSG* lpMsg);
DWORD GetMessageTime();
DWORD GetMessagePos();
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState();
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags);
UINT RegisterWindowMessage(LPCSTR lpString);

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
BOOL CallMsgFilter(LPMSG lpMsg, int nCode);
