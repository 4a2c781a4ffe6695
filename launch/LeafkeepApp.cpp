#include "LeafkeepApp.h"

#include "LeafkeepDlg.h"
#include "LeafkeepResources.h"

#include "framework/OleObjectFactory.h"

#include <string>

CLeafkeepApp::CLeafkeepApp() : CWinApp("Leafkeep") {}

BOOL CLeafkeepApp::InitInstance() {
  if (!AfxOleInit()) {
    AfxMessageBox("OLE initialization failed.  Make sure that the OLE libraries are the correct version.");
    return FALSE;
  }
  AfxEnableControlContainer();
  qor::launch::LeafkeepResources();
  // Started for a client the option leaves the command line and the class
  // object is published; else the registration is written.
  if (RunEmbedded() || RunAutomated()) COleObjectFactory::RegisterAll();
  else COleObjectFactory::UpdateRegistryAll();

  CLeafkeepDlg dialog(m_lpCmdLine ? m_lpCmdLine : "");
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;  // the program ends with its dialog
}

int CLeafkeepApp::ExitInstance() {
  COleObjectFactory::RevokeAll();
  return CWinApp::ExitInstance();
}

CLeafkeepApp theApp;

// The page is the arguments after the program's name, joined by blanks.
int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return AfxWinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
}
