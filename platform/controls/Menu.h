// Menus: menu objects with items (strings, separators, sub-menus, checks,
// grey and owner-drawn items), pop-up menus tracked by a modal loop driven by
// the mouse and the keys, and the system menu of a window.
//
// While a pop-up menu is tracked, its owner gets WM_ENTERMENULOOP,
// WM_INITMENUPOPUP for each menu that opens, WM_MENUSELECT as the highlight
// moves, WM_ENTERIDLE (MSGF_MENU) whenever the loop waits for input, and
// WM_EXITMENULOOP. The menu takes the mouse capture and every key.
#pragma once

#include "base/Messages.h"
#include "ui/Window.h"

#define MF_END 0x00000080L
#define MF_MOUSESELECT 0x00008000L
#define MF_SYSMENU 0x00002000L
#define MSGF_MENU 2
#define WM_UNINITMENUPOPUP 0x0125
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define MENU_CLASS "#32768"

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);
BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
BOOL InsertMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
BOOL ModifyMenu(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
// DeleteMenu destroys a sub-menu of the item; RemoveMenu leaves it to the caller.
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// The item's previous state (MF_GRAYED/MF_DISABLED, or MF_CHECKED), -1 when there is no such item.
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
int GetMenuItemCount(HMENU hMenu);
// The command id, or -1 (as UINT) for a sub-menu or a missing item.
UINT GetMenuItemID(HMENU hMenu, int nPos);
HMENU GetSubMenu(HMENU hMenu, int nPos);
int GetMenuString(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags);
BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos);

// Tracks a pop-up menu at (x, y) in screen coordinates. With TPM_RETURNCMD
// the chosen command is the result (0 when none); otherwise the choice is
// posted to hWnd as WM_COMMAND (unless TPM_NONOTIFY) and the result is TRUE
// when an item was chosen.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);
BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm);
BOOL EndMenu();

// The window's own copy of the system menu (restore, move, size, minimise,
// maximise, close), which the caller may extend; bRevert drops the copy.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);

namespace qor::controls {
// Shows the window's system menu at a screen point and sends the chosen
// command to the window as WM_SYSCOMMAND; the command, or 0.
UINT TrackSystemMenu(HWND hwnd, POINT screen);
}  // namespace qor::controls
