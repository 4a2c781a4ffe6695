#include "ErrorBox.h"

#include "ScribbetPlatform.h"

#include <string>

void ZuErrorBox(LPCSTR pszCaption, LPCSTR pszText, LPCSTR pszDetails) {
  std::string strMessage = pszText ? pszText : "";
  strMessage += "\nDetails:\n";
  strMessage += pszDetails ? pszDetails : "";
  MessageBox(nullptr, strMessage.c_str(), pszCaption, MB_OK | MB_ICONERROR);
}
