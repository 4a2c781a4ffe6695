// The print, send and launch menus under their toolbar buttons, and the role
// check of the launch list.
#include "MainFrm.h"

#include "GLGlobal.h"

BOOL CMainFrame::IsRoleAllowed(const CStringArray& arrRoles) {
  for (int i = 0; i < arrRoles.GetSize(); i++) {
    const CString strRole = arrRoles.GetAt(i);
    if (strRole.CompareNoCase("all") == 0) return TRUE;
    if (strRole == "none") return FALSE;
    CGLGlobal* pGlobal = CGLGlobal::Get();
    if (pGlobal && pGlobal->HasUserThisRole(strRole)) return TRUE;
  }
  return FALSE;
}
