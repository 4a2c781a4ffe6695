// The application's connections to the outside print and send servers, held
// for the whole run, and the folder of printing's temporary bitmaps.
#include "QmConfig.h"
#include "QmViewerApp.h"

#include "ErHandler.h"
#include "ErrorBox.h"
#include "framework/Dialog.h"
#include "kernel/FileSystem.h"
#include "kernel/Process.h"

namespace {

// The last answer of GetPrintTempPath.
CString& PrintTempPath() {
  static CString strPath;
  return strPath;
}

// Creates the server's dispatch; FALSE after the error box.
BOOL CreateServer(COleDispatchDriver& driver, const char* pszProgID, const char* pszFailure) {
  if (driver.CreateDispatch(pszProgID)) return TRUE;
  ZuErrorBox("QorVondraZU", pszFailure, "");
  return FALSE;
}

void ShowPrintFolderError(const CString& strText) {
  CErHandler::PrintTextEx("QmViewerApp", __LINE__, "%s", static_cast<const char*>(strText));
  AfxMessageBox(strText, MB_OK | MB_ICONSTOP);
}

}  // namespace

BOOL CQmViewerApp::StartPrintTool() {
  if (m_printTool.m_lpDispatch) return TRUE;
  if (!CreateServer(m_printTool, "QOR.PrintTool", "PrintTool failed to start")) return FALSE;
  // An automation error of the introduction reaches the caller.
  m_printTool.RegisterClient(long(::GetCurrentProcessId()));
  return TRUE;
}

BOOL CQmViewerApp::StartSendTool() {
  if (m_sendTool.m_lpDispatch) return TRUE;
  if (!CreateServer(m_sendTool, "QOR.SendTool", "SendTool failed to start")) return FALSE;
  // The send server's refusal of the introduction does not matter: the
  // connection stays.
  try {
    m_sendTool.RegisterClient(long(::GetCurrentProcessId()));
  } catch (CException* e) {
    e->Delete();
  }
  return TRUE;
}

IPrintTool& CQmViewerApp::GetPrintTool() {
  StartPrintTool();
  return m_printTool;
}

ISendTool& CQmViewerApp::GetSendTool() {
  StartSendTool();
  return m_sendTool;
}

BOOL CQmViewerApp::ReleasePrintTool() {
  if (m_printTool.m_lpDispatch) m_printTool.ReleaseDispatch();
  return TRUE;
}

BOOL CQmViewerApp::ReleaseSendTool() {
  if (m_sendTool.m_lpDispatch) m_sendTool.ReleaseDispatch();
  return TRUE;
}

CString CQmViewerApp::GetPrintTempPath() {
  CString& strPath = PrintTempPath();
  auto* pConfig = dynamic_cast<CQmConfig*>(CFxConfig::Get());
  if (!pConfig) pConfig = CQmConfig::Get();
  strPath = pConfig ? pConfig->GetPrintTempPath() : CString();
  if (strPath.IsEmpty()) {
    ShowPrintFolderError(
        "ERROR: CONFIG value for 'PrintTempPath' is empty in Polyskope.base(site)\n"
        "       e.g. PrintTempPath = \\\\printserver\\qor\\printtemp");
    return strPath;
  }
  if (::GetFileAttributes(strPath) == INVALID_FILE_ATTRIBUTES && !::CreateDirectory(strPath, nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    CString strText;
    strText.Format(
        "ERROR: Could not create the temporary printing directory\n       '%s'\n       specified in "
        "Polyskope.base(site) as 'PrintTempPath'",
        static_cast<const char*>(strPath));
    ShowPrintFolderError(strText);
    strPath.Empty();
  }
  return strPath;
}
