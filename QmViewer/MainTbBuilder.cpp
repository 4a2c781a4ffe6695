#include "MainTbBuilder.h"

IMPLEMENT_DYNAMIC(CMainTbControl, CTbControl)

// The preferences command is set per bar: each bar's menu offers it.
CMainTbControl::CMainTbControl() { m_configDlgCmd = kPreferencesCommand; }

CTbControl* CMainTbBuilder::CreateToolBar() { return new CMainTbControl; }

void CMainTbBuilder::GetSizeRange(int& nLow, int& nHigh) {
  nLow = 2;
  nHigh = 15;
}

float CMainTbBuilder::GetStep() { return 0.25f; }
