#include "ErrorBox.h"

#include "ScribbetPlatform.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "ui/Input.h"
#include "ui/Message.h"

#include <string>

void ZuErrorBox(LPCSTR pszCaption, LPCSTR pszText, LPCSTR pszDetails) {
  // A drag or tracking loop that holds the mouse ends before the box shows.
  if (HWND hwndCapture = GetCapture()) SendMessage(hwndCapture, WM_CANCELMODE, 0, 0);

  std::string strMessage = pszText ? pszText : "";
  strMessage += "\nDetails:\n";
  strMessage += pszDetails ? pszDetails : "";

  CWnd* pMainWnd = AfxGetMainWnd();
  HWND hwndOwner = pMainWnd ? pMainWnd->GetSafeHwnd() : nullptr;
  MessageBox(hwndOwner, strMessage.c_str(), pszCaption, MB_OK | MB_ICONERROR);
}
