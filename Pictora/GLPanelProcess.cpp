#include "GLPanelProcess.h"

#include "GLPanel.h"

CGLPanelProcess::~CGLPanelProcess() {
  // The body runs the panel's code: it ends before the object goes.
  if (GetThread()) CGLProcess::Terminate();
}

int CGLPanelProcess::Process() { return m_pPanel ? m_pPanel->Process() : -1; }
