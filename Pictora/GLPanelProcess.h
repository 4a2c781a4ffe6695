// CGLPanelProcess: a panel's drawing thread. Its body is the panel's drawing
// loop (CGLWindow::Process); without a panel it answers -1.
#pragma once

#include "GLProcess.h"

#include "base/Base.h"

class CGLPanel;

class AFX_EXT_CLASS CGLPanelProcess : public CGLProcess {
 public:
  explicit CGLPanelProcess(CGLPanel* pPanel) : m_pPanel(pPanel) {}
  ~CGLPanelProcess() override;
  int Process() override;
  CGLPanel* GetPanel() const { return m_pPanel; }

 private:
  CGLPanel* m_pPanel;
};
