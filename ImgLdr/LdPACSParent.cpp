#include "LdPACSParent.h"

#include "ErHandler.h"
#include "LdDICOMFile.h"
#include "LdFilePool.h"
#include "LdPACSStudy.h"
#include "Tagmill.h"
#include "Underlay/QorBackendAbstraction.h"
#include "CfList.h"
#include "kernel/Sync.h"
#include "kernel/SystemInfo.h"
#include "ui/Message.h"

#include <cstdlib>
#include <memory>

namespace {

// Created by the first successful Init, deleted by Terminate once the
// loader thread has stopped; used by the loader thread alone in between.
CQorBackendAbstraction* g_pBackend = nullptr;

// The folder that an environment variable names; empty (with a log line)
// when it is unset or empty, so that the layer is skipped.
CString ConfigFolder(const char* pszVariable) {
  const char* pszValue = std::getenv(pszVariable);
  if (!pszValue || !*pszValue) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("%s is not set: its configuration layer is skipped", pszVariable);
    return CString();
  }
  return CString(pszValue);
}

// A user name may only name a file of the configuration folder.
bool IsPlainUserName(const CString& strUser) {
  if (strUser.IsEmpty()) return true;
  if (strUser.Find('\\') >= 0 || strUser.Find('/') >= 0 || strUser.Find(':') >= 0) return false;
  return strUser.Find("..") < 0;
}

}  // namespace

CLdPACSParent::CLdPACSParent(const char* pszServer, const char* pszApplication, CCfList* pConfigList)
    : CGLLoader(pszServer), m_pConfigList(pConfigList), m_strApplication(pszApplication) {
  m_arrRoles.SetSize(0, 10);
}

CLdPACSParent::~CLdPACSParent() {
  // The thread calls this object's hooks: it must stop while they exist.
  Terminate();
}

CQorBackendAbstraction* CLdPACSParent::GetBackend() { return g_pBackend; }

CString CLdPACSParent::GetUser() {
  std::lock_guard guard(m_lock);
  return m_strUser;
}

int CLdPACSParent::Terminate() {
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Terminate CLdPACSParent(Loader) thread ID = %04X ...", static_cast<unsigned>(GetThreadId()));
  const int nResult = CGLProcess::Terminate();
  // A thread left running may still use the study source and the pool.
  if (nResult) {
    delete g_pBackend;
    g_pBackend = nullptr;
    std::unique_ptr<CLdFilePool> pPool;
    {
      std::lock_guard guard(m_lock);
      pPool = std::move(m_pPool);
    }
  }
  return nResult;
}

int CLdPACSParent::Init() {
  // The thread's queue exists from here on, so that a WM_LOADERSYNC posted
  // before the first Idle is kept for it.
  MSG msg;
  ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);

  char szComputer[129] = {};
  DWORD dwSize = sizeof(szComputer) - 1;
  if (!::GetComputerName(szComputer, &dwSize)) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Function ::GetComputerName call failed in LdPACS init");
    return 0;
  }
  CString strClient;
  strClient.Format("%s:%s", szComputer, static_cast<const char*>(m_strApplication));
  if (!g_pBackend) g_pBackend = new CQorBackendAbstraction(strClient, "Polyscope_pacs");

  if (m_pConfigList) {
    // Base and site on one level: a site entry replaces the base entry.
    const CString strSys = ConfigFolder("QOR_SYS_CONFIG_PATH");
    if (!strSys.IsEmpty()) {
      CString strPath;
      strPath.Format("%s\\%s.base", static_cast<const char*>(strSys), static_cast<const char*>(m_strApplication));
      m_pConfigList->LoadFile(strPath, -1);
      m_pConfigList->SetLevel(m_pConfigList->GetLevel() - 1);
    }
    const CString strSite = ConfigFolder("QOR_SITE_CONFIG_PATH");
    if (!strSite.IsEmpty()) {
      CString strPath;
      strPath.Format("%s\\%s.site", static_cast<const char*>(strSite), static_cast<const char*>(m_strApplication));
      m_pConfigList->LoadFile(strPath, -1);
    }
  }

  const int nCode = misnote_init(m_strApplication, 0);
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Init DICOM library, code %d", nCode);
  misnote_enable(1);
  return 1;
}

void CLdPACSParent::SetRunningStudy(CGLLoadItem* pItem) {
  std::lock_guard guard(m_lock);
  m_pRunningStudy = pItem;
}

int CLdPACSParent::Close(int nID) {
  const int nResult = CGLLoader::Close(nID);
  {
    std::lock_guard guard(m_lock);
    if (m_pRunningStudy && (nID == -1 || m_pRunningStudy->GetID() == nID)) m_pRunningStudy->SetSkipFlag(1);
  }
  if (nID == -1) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Terminate PACS & DICOM libraries.");
  }
  return nResult;
}

void CLdPACSParent::Idle() {
  // A request queued during the pause before Idle runs first: the sync
  // message promises that the requests before it are done.
  if (GetQueueSize() > 0) return;
  MSG msg;
  if (!::PeekMessage(&msg, nullptr, WM_USER, WM_USER + 1, PM_REMOVE)) return;
  if (msg.message == WM_LOADERSYNC && msg.lParam) ::SetEvent(reinterpret_cast<HANDLE>(msg.lParam));
}

int CLdPACSParent::TestName(const char*) { return 1; }

int CLdPACSParent::Load(const char* pszFile, CGLDataArray* pTarget, int nID, int nNotify) {
  CString strUpper(pszFile ? pszFile : "");
  strUpper.MakeUpper();
  if (strUpper.IsEmpty()) return LoadSeries("", nID, 0, nullptr);
  if (strUpper.Left(4) == ".DCM") return 0;
  // The name stays as given: the platform resolves its case when opening.
  return LoadImageA(pszFile, pTarget, nID, nNotify);
}

int CLdPACSParent::LoadImageA(const char* pszFile, CGLDataArray* pTarget, int nID, int nNotify) {
  auto* pItem = new CLdDICOMFile(pszFile, pTarget, nID, nNotify);
  {
    std::lock_guard guard(m_lock);
    if (!m_pPool) m_pPool = std::make_unique<CLdFilePool>();
    pItem->PrepareOn(*m_pPool);
  }
  Attach(pItem, TRUE);
  return 1;
}

int CLdPACSParent::LoadSeries(const char*, int nID, int nParam, void* pOptions) {
  Attach(new CLdPACSStudy(nID, nParam, pOptions), TRUE);
  return 1;
}

int CLdPACSParent::SaveSeries(CGLSeries*, int) { return 1; }

int CLdPACSParent::Login(const char* pszUser) {
  {
    std::lock_guard guard(m_lock);
    m_strUser = pszUser ? pszUser : "";
  }
  Execute(new CLdConfig(), FALSE, INFINITE);
  return 1;
}

int CLdPACSParent::HasUserThisRole(CString strRole) {
  for (int i = 0; i < m_arrRoles.GetSize(); ++i) {
    if (m_arrRoles[i].CompareNoCase(strRole) == 0) return 1;
  }
  return 0;
}

int CLdPACSParent::GetUserId() { return m_nUserId; }

int CLdConfig::Load(CGLLoader* pLoader) {
  auto* pParent = dynamic_cast<CLdPACSParent*>(pLoader);
  if (!pParent) return 0;
  CCfList* pList = pParent->GetConfigList();
  if (!pList) return 1;
  const CString strUser = pParent->GetUser();
  if (!IsPlainUserName(strUser)) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("User name \"%s\" names no configuration file: no user layer",
                          static_cast<const char*>(strUser));
    return 1;
  }
  const CString strFolder = ConfigFolder("QOR_USER_CONFIG_PATH");
  if (strFolder.IsEmpty()) return 1;
  CString strPath;
  strPath.Format("%s\\%s.user.%s", static_cast<const char*>(strFolder),
                 static_cast<const char*>(pParent->GetApplicationName()), static_cast<const char*>(strUser));
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Load config file %s", static_cast<const char*>(strPath));
  if (!pList->LoadFile(strPath, 2)) {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Could not load config file %s", static_cast<const char*>(strPath));
  }
  return 1;
}

extern "C" CGLLoader* CreateDataLoader(const char* pszServer, const char* pszApplication, CCfList* pConfigList) {
  return new CLdPACSParent(pszServer, pszApplication, pConfigList);
}
