#include "InboxApp.h"

#include "InboxResources.h"
#include "MailwickDlg.h"
#include "ReportToolClient.h"

#include "Underlay/QorBackendAbstraction.h"
#include "framework/OleObjectFactory.h"

CInboxApp::CInboxApp() : CWinApp("Trayhold") {}

CInboxApp::~CInboxApp() = default;

BOOL CInboxApp::InitInstance() {
  qor::inbox::InboxResources();
  if (!AfxOleInit()) {
    AfxMessageBox(qor::inbox::IDP_OLE_INIT_FAILED);
    return FALSE;
  }
  AfxEnableControlContainer();
  // Started for a client the option leaves the command line and the class
  // object is published; else the registration is written.
  if (RunEmbedded() || RunAutomated()) COleObjectFactory::RegisterAll();
  else COleObjectFactory::UpdateRegistryAll();

  m_pStudySource = std::make_unique<CQorBackendAbstraction>("Mailwick", nullptr);
  qor::inbox::SetStudySource(m_pStudySource.get());

  CMailwickDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal(float(dialog.m_dScale), CRect(0, 0, 0, 0));
  if (dialog.m_hWnd) dialog.DestroyWindow();
  m_pMainWnd = nullptr;
  return FALSE;  // the program ends with its dialog
}

int CInboxApp::ExitInstance() {
  qor::inbox::ReleaseReportTool();
  qor::inbox::SetStudySource(nullptr);
  m_pStudySource.reset();
  COleObjectFactory::RevokeAll();
  return CWinApp::ExitInstance();
}
