/*
 * Turns a drop at a screen point into a posted WM_DROPFILES message. InjectFileDrop builds the
 * heap block behind the handle, and once the post succeeds the receiver owns it, reads it through
 * the two query functions, which leave it unchanged, and has DragFinish delete it. Which window
 * receives the drop depends on the WS_EX_ACCEPTFILES bit that DragAcceptFiles sets or clears.
 */
#include "ui/ShellDrop.h"

#include "ui/Input.h"
#include "ui/Message.h"
#include "base/Geometry.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The data behind an HDROP: the paths and the point in the receiver's
// client coordinates.
struct HDROP__ {
  std::vector<std::string> paths;
  POINT point{};
  BOOL inClient = FALSE;
};

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  if (!IsWindow(hWnd)) return;
  const LONG_PTR style = GetWindowLongPtr(hWnd, GWL_EXSTYLE);
  SetWindowLongPtr(hWnd, GWL_EXSTYLE, fAccept ? (style | WS_EX_ACCEPTFILES) : (style & ~LONG_PTR(WS_EX_ACCEPTFILES)));
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  if (!hDrop) return 0;
  if (iFile == 0xFFFFFFFF) return static_cast<UINT>(hDrop->paths.size());
  if (iFile >= hDrop->paths.size()) return 0;
  const std::string& path = hDrop->paths[iFile];
  if (!lpszFile) return static_cast<UINT>(path.size());
  if (cch == 0) return 0;
  // One byte is kept for the terminator: a 10-character path with cch 5 copies 4 characters and
  // returns 4.
  const size_t n = std::min<size_t>(path.size(), cch - 1);
  std::memcpy(lpszFile, path.data(), n);
  lpszFile[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP hDrop, LPPOINT lppt) {
  if (!hDrop || !lppt) return FALSE;
  *lppt = hDrop->point;
  return hDrop->inClient;
}

void DragFinish(HDROP hDrop) { delete hDrop; }

namespace qor::ui {

HWND InjectFileDrop(POINT screen, const std::vector<std::string>& paths) {
  SetCursorPos(screen.x, screen.y);
  HWND target = WindowFromPoint(screen);
  while (target && !(GetWindowLongPtr(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) target = GetParent(target);
  if (!target) return nullptr;
  auto drop = std::make_unique<HDROP__>();
  drop->paths = paths;
  drop->point = screen;
  ScreenToClient(target, &drop->point);
  RECT client{};
  GetClientRect(target, &client);
  drop->inClient = PtInRect(&client, drop->point);
  if (!PostMessage(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop.get()), 0)) return nullptr;
  // Ownership passes to the receiver here; on the early return above, the unique_ptr frees the
  // block.
  drop.release();
  return target;
}

}  // namespace qor::ui
