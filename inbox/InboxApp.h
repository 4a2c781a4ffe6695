// CInboxApp: the inbox program. It serves "Mailwick.Application", keeps the
// program's study source and runs its main dialog until the dialog closes.
#pragma once

#include "framework/WinApp.h"

#include <memory>

class CQorBackendAbstraction;

class CInboxApp : public CWinApp {
 public:
  CInboxApp();
  ~CInboxApp() override;
  BOOL InitInstance() override;
  int ExitInstance() override;

  std::unique_ptr<CQorBackendAbstraction> m_pStudySource;
};
