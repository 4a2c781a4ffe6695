// The clipboard: one per process for now (see ClipboardStore).
//
// A thread opens it for one window (or none), empties it, puts data on it
// and closes it; while it is open nobody else can open it. The clipboard
// owns every handle put on it: global memory blocks (GlobalFree), and the
// GDI objects of CF_BITMAP and CF_PALETTE (DeleteObject). A handle taken
// with GetClipboardData stays the clipboard's and is good until the
// clipboard is next emptied.
#pragma once

#include "ui/Window.h"
#include "base/Messages.h"
#include "kernel/Errors.h"

// Fails (ERROR_ACCESS_DENIED) while another window or thread has it open.
BOOL OpenClipboard(HWND hWndNewOwner);
BOOL CloseClipboard();
// Frees what the clipboard holds; the caller must have it open.
BOOL EmptyClipboard();
// Puts the handle on the open clipboard in place of what that format held,
// and the clipboard owns it from then on; null (the caller still owning the
// handle) when the clipboard is not open here or the handle is not a live
// object of the kind the format needs.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// What the format holds on the open clipboard, or null.
HANDLE GetClipboardData(UINT uFormat);
// Whether the format is there; the clipboard need not be open.
BOOL IsClipboardFormatAvailable(UINT format);
// The id of a named format (from 0xC000); the same name, whatever its case,
// gives the same id. 0 for an empty name.
UINT RegisterClipboardFormat(LPCSTR lpszFormat);

namespace qor::ui {

// Where the clipboard's state lives: who has it open and what it holds. The
// process keeps its own by default; a store shared between processes plugs
// in here. Calls come from any thread and are not serialised.
class ClipboardStore {
 public:
  virtual ~ClipboardStore() = default;
  // Opens for the window and thread, or answers false when someone else has it.
  virtual bool Open(HWND owner, DWORD threadId) = 0;
  // Closes when that thread has it open; false otherwise.
  virtual bool Close(DWORD threadId) = 0;
  virtual bool IsOpenedBy(DWORD threadId) = 0;
  // Frees what is held.
  virtual void Empty() = 0;
  // Takes ownership of a checked handle, freeing what the format held.
  virtual void Put(UINT format, HANDLE data) = 0;
  virtual HANDLE Get(UINT format) = 0;
};

// Installs a store (null: back to the process's own). The store must outlive its use.
void SetClipboardStore(ClipboardStore* store);

}  // namespace qor::ui
