// CLeafkeepApp: the page host program. It serves "Leafkeep.Application" and
// shows its dialog on the page given on its command line.
#pragma once

#include "framework/WinApp.h"

class CLeafkeepApp : public CWinApp {
 public:
  CLeafkeepApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
};
