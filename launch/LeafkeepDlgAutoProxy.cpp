/*
 * Couples an automation object's lifetime to the program's: construction locks the application and
 * links object and main dialog to each other; destruction undoes both, leaving the dialog no
 * pointer to a dead object.
 */
#include "LeafkeepDlgAutoProxy.h"

#include "LeafkeepDlg.h"

#include "framework/WinApp.h"

IMPLEMENT_DYNCREATE(CLeafkeepDlgAutoProxy, CCmdTarget)

// {1F34980B-0E8B-4931-86AF-7C3A91A84DED}
IMPLEMENT_OLECREATE2(CLeafkeepDlgAutoProxy, "Leafkeep.Application", 0x1F34980B, 0x0E8B, 0x4931, 0x86, 0xAF, 0x7C,
                     0x3A, 0x91, 0xA8, 0x4D, 0xED)

BEGIN_DISPATCH_MAP(CLeafkeepDlgAutoProxy, CCmdTarget)
END_DISPATCH_MAP()

CLeafkeepDlgAutoProxy::CLeafkeepDlgAutoProxy() {
  EnableAutomation();
  AfxOleLockApp();
  // Attached to the program's dialog, which then hides instead of closing.
  if (CWinApp* app = AfxGetApp()) {
    // With another kind of main window, or none, the object stays unattached.
    if (auto* dialog = dynamic_cast<CLeafkeepDlg*>(app->m_pMainWnd)) {
      m_pDialog = dialog;
      dialog->m_pAutoProxy = this;
    }
  }
}

CLeafkeepDlgAutoProxy::~CLeafkeepDlgAutoProxy() {
  if (m_pDialog) m_pDialog->m_pAutoProxy = nullptr;
  AfxOleUnlockApp();
}
