// The small owned frame that holds a floating control bar in its own dock bar.
#pragma once

#include "framework/DockBar.h"
#include "framework/FrameWnd.h"

class CMiniDockFrameWnd : public CFrameWnd {
  DECLARE_DYNAMIC(CMiniDockFrameWnd)

 public:
  CMiniDockFrameWnd();
  virtual BOOL Create(CWnd* pParent, DWORD dwBarStyle);
  // Sizes the frame around its dock bar.
  void RecalcLayout(BOOL bNotify = TRUE) override;

  CDockBar m_wndDockBar{TRUE};

 protected:
  void OnClose() override;
  // A press on the sizing border (a frame that holds a freely sized bar has
  // one) resizes that bar through its dock context.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()
};
