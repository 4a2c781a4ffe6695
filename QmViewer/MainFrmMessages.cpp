// The main window's private messages whose work belongs to the desks, the
// study opening and closing paths and the report and header clients.
#include "MainFrm.h"

#include "QmDesk.h"

#include "GLWindow.h"

#include "ui/ShellDrop.h"

#include <string>
#include <vector>

LRESULT CMainFrame::OnDropFiles(WPARAM wParam, LPARAM) {
  HDROP hDrop = reinterpret_cast<HDROP>(wParam);
  if (!hDrop) return 0;
  const UINT nFiles = ::DragQueryFile(hDrop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < nFiles; i++) {
    // The whole name, whatever its length.
    const UINT nLength = ::DragQueryFile(hDrop, i, nullptr, 0);
    std::vector<char> name(nLength + 1, '\0');
    ::DragQueryFile(hDrop, i, name.data(), nLength + 1);
    SendMessage(WM_LOADDROPPEDFILE, reinterpret_cast<WPARAM>(name.data()), 0);
  }
  ::DragFinish(hDrop);
  return 0;
}

LRESULT CMainFrame::OnCopyImageToGallery(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnLoadDroppedFile(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnCreateChildWindow(WPARAM wParam, LPARAM lParam) {
  auto* pWindow = reinterpret_cast<CGLWindow*>(wParam);
  if (!pWindow) return 0;
  const CRect rect = lParam ? *reinterpret_cast<const CRect*>(lParam) : CRect(0, 0, 0, 0);
  pWindow->Create(this, rect);
  return 0;
}
LRESULT CMainFrame::OnShowDesk(WPARAM wParam, LPARAM) {
  if (CQmDesk* pDesk = GetDesk(-1)) pDesk->Show(1, int(wParam));
  return 0;
}
LRESULT CMainFrame::OnGLCommand(WPARAM, LPARAM) { return 0; }
LRESULT CMainFrame::OnChooseSeries(WPARAM, LPARAM) { return 0; }




