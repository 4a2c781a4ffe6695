// CQmConfig: the launch-application list.
#include "QmConfig.h"

#include <algorithm>
#include <cstring>

namespace {

const char* SkipBlanks(const char* psz) {
  while (*psz == ' ' || *psz == '\t') psz++;
  return psz;
}

}  // namespace

// Parts are appended, so the caller clears the array when it wants a fresh list. Blanks after a
// separator are skipped: "a  b " split at blanks gives "a" and "b". With ';' the text "a;;b" gives
// "a", an empty part and "b", while a trailing ';' adds nothing.
void CQmConfig::SplitText(const char* pszText, CStringArray& arrParts, char chSeparator) {
  const char* psz = SkipBlanks(pszText ? pszText : "");
  while (*psz) {
    const char* pszEnd = std::strchr(psz, chSeparator);
    CString strPart = pszEnd ? CString(psz, int(pszEnd - psz)) : CString(psz);
    psz = pszEnd ? SkipBlanks(pszEnd + 1) : psz + std::strlen(psz);
    strPart.Trim();
    arrParts.Add(strPart);
  }
}

void CQmConfig::ParseAppNames(const char* pszText) {
  m_arrOtherApps.RemoveAll();
  SplitText(pszText, m_arrOtherApps, ' ');
}

CString CQmConfig::GetFileTitle(const char* pszPath) {
  CString strTitle(pszPath ? pszPath : "");
  // Either separator ends a folder: the platform takes both.
  const int nSlash = std::max(strTitle.ReverseFind('\\'), strTitle.ReverseFind('/'));
  if (nSlash >= 0) strTitle = strTitle.Mid(nSlash + 1);
  const int nDot = strTitle.Find('.');
  // The first dot counts, so "C:\Apps\view.old.exe" gives "view".
  if (nDot >= 0) strTitle = strTitle.Left(nDot);
  return strTitle;
}

void CQmConfig::LoadLaunchApp(const char* pszName) {
  if (!pszName || !*pszName) return;
  CString strNode;
  strNode.Format("System`%s", pszName);
  CQmLaunchApp app;
  app.strLaunchPath = GetStringEx(strNode, "LaunchPath", "", 1);
  app.strLaunchPath.TrimLeft();
  // An application without a path is dropped, so this list can be shorter than the list of names
  // and their indexes need not match.
  if (app.strLaunchPath.IsEmpty()) return;
  app.strLaunchArguments = GetStringEx(strNode, "LaunchArguments", "", 1);
  app.strDescription = GetStringEx(strNode, "Description", "", 1);
  if (app.strDescription.IsEmpty()) app.strDescription = GetFileTitle(app.strLaunchPath);
  app.arrAllowedRoles.SetSize(0, 10);
  SplitText(GetStringEx(strNode, "AllowedRolesForLaunchingThisApp", "", 1), app.arrAllowedRoles, ' ');
  // Keeps the role list from ever being empty.
  if (app.arrAllowedRoles.GetSize() == 0) app.arrAllowedRoles.Add("none");
  m_arrLaunchApps.push_back(std::move(app));
}

void CQmConfig::LoadLaunchApps() {
  ParseAppNames(GetStringEx("System", "ListOfOtherApps", "", 1));
  // Load may run again; without this the applications would be listed twice.
  m_arrLaunchApps.clear();
  for (int i = 0; i < m_arrOtherApps.GetSize(); i++) LoadLaunchApp(m_arrOtherApps[i]);
}
