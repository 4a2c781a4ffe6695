// Input state: capture, focus, activation, the cursor and the key state, and
// the one way input enters the system: the injection functions below, which
// the display back end and the tests both use.
#pragma once

#include "ui/Window.h"
#include "base/Messages.h"

#define IDC_ARROW (reinterpret_cast<LPCSTR>(32512))
#define IDC_IBEAM (reinterpret_cast<LPCSTR>(32513))
#define IDC_WAIT (reinterpret_cast<LPCSTR>(32514))
#define IDC_CROSS (reinterpret_cast<LPCSTR>(32515))
#define IDC_UPARROW (reinterpret_cast<LPCSTR>(32516))
#define IDC_SIZENWSE (reinterpret_cast<LPCSTR>(32642))
#define IDC_SIZENESW (reinterpret_cast<LPCSTR>(32643))
#define IDC_SIZEWE (reinterpret_cast<LPCSTR>(32644))
#define IDC_SIZENS (reinterpret_cast<LPCSTR>(32645))
#define IDC_SIZEALL (reinterpret_cast<LPCSTR>(32646))
#define IDC_NO (reinterpret_cast<LPCSTR>(32648))
#define IDC_HAND (reinterpret_cast<LPCSTR>(32649))
#define IDC_APPSTARTING (reinterpret_cast<LPCSTR>(32650))
#define IDC_HELP (reinterpret_cast<LPCSTR>(32651))

#define GET_WHEEL_DELTA_WPARAM(wParam) (static_cast<short>(HIWORD(wParam)))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);

BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int X, int Y);
int ShowCursor(BOOL bShow);
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
// Standard shapes (hInstance null and an IDC_* id); resource cursors come
// from the module resource table of the framework.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
// A monochrome cursor from its AND and XOR planes (rows of whole words):
// AND 1 XOR 0 transparent, AND 0 XOR 0 black, AND 0 XOR 1 white, AND 1 XOR 1
// shown black (there is no screen inversion). DestroyCursor frees it.
HCURSOR CreateCursor(HINSTANCE hInst, int xHotSpot, int yHotSpot, int nWidth, int nHeight, const void* pvANDPlane,
                     const void* pvXORPlane);
BOOL DestroyCursor(HCURSOR hCursor);
SHORT GetKeyState(int nVirtKey);
SHORT GetAsyncKeyState(int vKey);
UINT GetDoubleClickTime();

namespace qor::ui {

// Injected input. Mouse positions are desktop (screen) coordinates; the
// message goes to the capture window, or else to the window under the point
// (the wheel goes to the focus window). Keys go to the focus window, or to the
// active window when nothing has the focus. `time` is the message time in
// milliseconds (0: now); double clicks compare these times, so tests can
// give them explicitly.
enum class MouseButton { Left, Right, Middle };
void InjectMouseMove(POINT screen, DWORD time = 0);
void InjectMouseButton(POINT screen, MouseButton button, bool down, DWORD time = 0);
void InjectMouseWheel(POINT screen, int delta, DWORD time = 0);
void InjectKey(UINT virtualKey, bool down, DWORD time = 0);

// Sends WM_CANCELMODE to the window holding the mouse capture when it
// belongs to the calling thread (a message box or a modal dialog starts);
// DefWindowProc releases the capture on it.
void CancelCaptureMode();

}  // namespace qor::ui
