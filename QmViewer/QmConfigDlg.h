// CQmConfigDlg: the modeless sheet that hosts the toolbar customisation
// page. It fits itself to the monitor under the cursor and owns its pages:
// its window's end deletes them and the sheet.
#pragma once

#include "framework/PropertySheet.h"

class CQmConfigDlg : public CPropertySheet {
 public:
  CQmConfigDlg(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage);

  // The sheet's window rectangle for its client rectangle on a monitor: a
  // sheet wider than the monitor gets the monitor's width less 2 % on each
  // side and its own height less 10 % at top and bottom.
  static CRect FitToMonitor(const CRect& rectClient, const CRect& rectMonitor);
  // The monitor under the cursor; else the main window's; else the desktop.
  static CRect PlacementMonitor();

  CWnd* m_pParentWnd = nullptr;

 protected:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void PostNcDestroy() override;
};
