// CQmPrintLayout: the desk ("PrintLayout") of the print pages. It offers the
// selection, window/level and zoom tools on the pages' context bar and keeps
// its own window/level and zoom windows; it has no tab controls, frames or
// 3D and nuclear-medicine tools.
#pragma once

#include "QmDesk.h"

class CQmPrintCustomDlg;
class CQmPrintPatient;

class CQmPrintLayout : public CQmDesk {
 public:
  // Makes the window/level window, then the zoom window.
  CQmPrintLayout(CQmPrintPatient* pPatient, CQmPrintCustomDlg* pCustomDlg);

  // None.
  void CreateTabControls() override;
  // The select, window/level and zoom tools.
  void CreateToolBar(CGLToolBar* pBar, CPoint point, unsigned& nId) override;
  // Each button's tool window fills its menu for the region under the point
  // on the current page.
  void CreateToolMenu(CGLToolBar* pBar, CPoint point, unsigned& nId) override;
  // A zoom or window/level window (apply-to-all off); nothing for another code.
  void CreateToolWindow(unsigned nCode) override;
  // Runs the tool window that serves the code; the select tool hides the
  // shown one.
  int InvokeToolKit(int nCode, CGLToken* pToken, CGLIcon* pIcon) override;

  CQmPrintCustomDlg* GetCustomDlg() const { return m_pCustomDlg; }
  CQmPrintPatient* GetPrintPatient() const { return m_pPrintPatient; }

 private:
  CQmPrintCustomDlg* m_pCustomDlg;
  CQmPrintPatient* m_pPrintPatient;
};
