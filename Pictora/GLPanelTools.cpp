// The panel's hosted tools: the 3D volume tool and the nuclear-medicine tool.
#include "GLPanel.h"

const IID IID_INMTool = {0x89128F92, 0x13EC, 0x11D5, {0x84, 0xB9, 0x00, 0x90, 0x27, 0x8F, 0x04, 0x53}};
const CLSID CLSID_NMTool = {0x89128F93, 0x13EC, 0x11D5, {0x84, 0xB9, 0x00, 0x90, 0x27, 0x8F, 0x04, 0x53}};
const CLSID CLSID_Qor3DTool = {0xD7CFFB86, 0xF6AF, 0x11D2, {0x91, 0x9B, 0x00, 0xA0, 0xC9, 0x71, 0x26, 0xC7}};

// Hosting controls in windows is not available yet: neither tool can be
// created, and the start reports that.
void CGLPanel::Start3DTool() {}

LRESULT CGLPanel::StartNMTool() { return m_pNMTool ? S_FALSE : E_FAIL; }

void CGLPanel::OnQuit3DTool() {
  if (!m_p3DTool) return;
  m_p3DTool->Release();
  m_p3DTool = nullptr;
  if (m_wnd3DTool.GetSafeHwnd()) m_wnd3DTool.DestroyWindow();
}

void CGLPanel::OnQuitNMTool() {
  if (m_hWnd) PostMessage(WM_GLCLOSECONTROL, 0, 0);
}

LRESULT CGLPanel::OnCloseControl(WPARAM, LPARAM) {
  CloseNMTool();
  return 0;
}

void CGLPanel::OnSaveSnapshot(short* pBuffer, long, long, short) { free(pBuffer); }

LRESULT CGLPanel::On3DSnapshotSaveFinished(WPARAM, LPARAM) { return 0; }
