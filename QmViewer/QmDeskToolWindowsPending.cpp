// The tool windows' operations until the windows themselves arrive: the
// desk holds none.
#include "QmDesk.h"

void CQmDesk::CreateToolWindow(unsigned) {}
CQmToolDlg* CQmDesk::FindToolWindow(CRect, int) { return nullptr; }
CQmToolDlg* CQmDesk::FindToolWindow(int, int, int) { return nullptr; }
CQmToolDlg* CQmDesk::FindToolWindow(CGLRegion*, int) { return nullptr; }
void CQmDesk::PlaceToolWindow(CQmToolDlg*) {}
void CQmDesk::CreateToolMenu(CGLToolBar*, CPoint, unsigned&) {}
int CQmDesk::InvokeToolKit(int, CGLToken*, CGLIcon*) { return 0; }
void CQmDesk::DeleteToolWindows() {}
void CQmDesk::HideToolWindows() {}
void CQmDesk::AttachShownTool(CFxFrame*, CRect) {}
void CQmDesk::OnCloseStudy(CFxStudy*) {}
