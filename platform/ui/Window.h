// Window classes and windows: creation and destruction, the tree of parents,
// owners and children, z-order, show state, positions and coordinates,
// window data (GetWindowLong) and text, enumeration and lookup.
//
// One tree per process. A window belongs to the thread that created it; its
// window procedure runs only on that thread (SendMessage from another thread
// is carried over, see Message.h). Every function here may be called from
// any thread.
#pragma once

#include "base/Messages.h"
#include "base/Types.h"

#include <string>
#include <vector>

typedef WORD ATOM;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASS, WNDCLASSA, *LPWNDCLASS;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEX, WNDCLASSEXA, *LPWNDCLASSEX;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCT, CREATESTRUCTA, *LPCREATESTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

typedef struct tagNCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))

#define GCL_STYLE (-26)
#define GCLP_HCURSOR (-12)
#define GCLP_HBRBACKGROUND (-10)

#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002

// System commands beyond base/Messages.h.
#ifndef SC_MOUSEMENU
#define SC_MOUSEMENU 0xF090
#endif

ATOM RegisterClass(const WNDCLASS* lpWndClass);
ATOM RegisterClassA(const WNDCLASS* lpWndClass);
ATOM RegisterClassEx(const WNDCLASSEX* lpWndClass);
BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance);
BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpClassName, WNDCLASS* lpWndClass);
int GetClassName(HWND hWnd, LPSTR lpClassName, int nMaxCount);
ULONG_PTR GetClassLongPtr(HWND hWnd, int nIndex);
ULONG_PTR SetClassLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                  HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
HWND GetDesktopWindow();

// Parent for a child window, owner for an owned top-level window.
HWND GetParent(HWND hWnd);
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
HWND GetWindow(HWND hWnd, UINT uCmd);
HWND GetTopWindow(HWND hWnd);
HWND GetAncestor(HWND hwnd, UINT gaFlags);
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
HWND FindWindow(LPCSTR lpClassName, LPCSTR lpWindowName);
HWND FindWindowEx(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow);
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);

BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
BOOL BringWindowToTop(HWND hWnd);

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);

// Show state and the normal (restored) rectangle of a window, in the
// coordinates of GetWindowRect's parent space. A maximised window keeps its
// normal rectangle for the restore; SetWindowPlacement of a maximised window
// changes only that rectangle until the window is restored.
#ifndef WPF_SETMINPOSITION
#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002
#endif
typedef struct tagWINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT, *LPWINDOWPLACEMENT;
typedef const WINDOWPLACEMENT* LPCWINDOWPLACEMENT;
BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);
HWND WindowFromPoint(POINT Point);
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);

int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetWindowTextLength(HWND hWnd);
BOOL SetWindowText(HWND hWnd, LPCSTR lpString);
LONG GetWindowLong(HWND hWnd, int nIndex);
LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong);
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

namespace qor::ui {
// Top-level windows of the user's other processes, reached through one seam
// that the desktop bus fills. A foreign handle has a non-zero upper half
// (its process id); without the seam every call sees this process only.
struct ForeignWindow {
  HWND hwnd = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  std::string className;
  std::string caption;
  bool visible = false;
  bool topmost = false;
};
class ForeignWindows {
 public:
  virtual ~ForeignWindows() = default;
  // Every top-level window of the desktop in enumeration order: processes by
  // their last activation, each in its own z-order; `own` are this process's
  // top-level windows in z-order.
  virtual std::vector<ForeignWindow> List(const std::vector<ForeignWindow>& own) = 0;
  // One foreign window, read live from its owner; false when it is gone.
  virtual bool Describe(HWND hwnd, ForeignWindow* out) = 0;
  // Messages to a foreign window; *error is set to a last-error code on
  // failure. A time-out of 0 is the bus's own (30 s unless a test sets it).
  virtual LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, DWORD* error) = 0;
  virtual BOOL Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // Requests that the owner carries out on its window.
  virtual BOOL Show(HWND hwnd, int cmd) = 0;
  virtual BOOL SetPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) = 0;
  virtual BOOL SetForeground(HWND hwnd) = 0;
  // This process made one of its windows active, or created a top-level window.
  virtual void OwnWindowActivated() = 0;
  virtual void OwnTopLevelCreated() = 0;
};
void SetForeignWindows(ForeignWindows* foreign);
ForeignWindows* Foreign(HWND hwnd);  // the seam when hwnd is a foreign handle, else null
ForeignWindows* ForeignSeam();       // the seam, or null
// This process's top-level windows in z-order, read without calling any of them.
std::vector<ForeignWindow> OwnTopLevels();

// Hooks of the control library, which lies above this layer and installs
// them when it loads. They are called without any lock of the layer held.
//
// Asked to register a class that CreateWindowEx or GetClassInfo did not find,
// before they give up (and before the built-in "Button" and "Static").
using ClassRegistrar = void (*)(LPCSTR className);
void SetClassRegistrar(ClassRegistrar registrar);
// The window scroll bars that WS_VSCROLL and WS_HSCROLL reserve. DefWindowProc
// hands it WM_NCPAINT (after drawing the frame), WM_NCLBUTTONDOWN and
// WM_NCLBUTTONDBLCLK on HTVSCROLL or HTHSCROLL, and WM_NCDESTROY.
using ScrollBarHandler = void (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void SetScrollBarHandler(ScrollBarHandler handler);
// Shows the window's system menu at a screen point; DefWindowProc calls it
// for Alt+Space and a click on the caption icon (WM_SYSCOMMAND SC_KEYMENU
// with a space, SC_MOUSEMENU).
using SystemMenuTracker = UINT (*)(HWND hwnd, POINT screen);
void SetSystemMenuTracker(SystemMenuTracker tracker);
}  // namespace qor::ui
