/*
 * Links an automation object to the running dialog for the object's lifetime, during which it also
 * holds a lock on the application. Each side clears the other's pointer when it is destroyed, so
 * either may go first.
 */
#include "MailwickDlgAutoProxy.h"

#include "MailwickDlg.h"

#include "framework/WinApp.h"

IMPLEMENT_DYNCREATE(CMailwickDlgAutoProxy, CCmdTarget)

// {86D17610-7E6C-4C1B-A4C1-937C1B7DCE0E}
IMPLEMENT_OLECREATE2(CMailwickDlgAutoProxy, "Mailwick.Application", 0x86D17610, 0x7E6C, 0x4C1B, 0xA4, 0xC1, 0x93,
                     0x7C, 0x1B, 0x7D, 0xCE, 0x0E)

BEGIN_DISPATCH_MAP(CMailwickDlgAutoProxy, CCmdTarget)
END_DISPATCH_MAP()

// Its dispatch interface, which has no members, answers its own id too.
BEGIN_INTERFACE_MAP(CMailwickDlgAutoProxy, CCmdTarget)
INTERFACE_PART(CMailwickDlgAutoProxy, IID_IMailwick, Dispatch)
END_INTERFACE_MAP()

CMailwickDlgAutoProxy::CMailwickDlgAutoProxy() {
  EnableAutomation();
  AfxOleLockApp();
  if (CWinApp* app = AfxGetApp()) {
    // Without a main window of this type m_pDialog stays null.
    if (auto* dialog = dynamic_cast<CMailwickDlg*>(app->m_pMainWnd)) {
      m_pDialog = dialog;
      dialog->m_pAutoProxy = this;
    }
  }
}

CMailwickDlgAutoProxy::~CMailwickDlgAutoProxy() {
  if (m_pDialog) m_pDialog->m_pAutoProxy = nullptr;
  AfxOleUnlockApp();
}
