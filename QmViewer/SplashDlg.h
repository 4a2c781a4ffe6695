// The splash window shown while the viewer starts: a frameless popup that
// shows the program's splash picture, placed near the top left of the screen
// without taking the focus.
#pragma once

#include "framework/Dialog.h"
#include "framework/GdiObject.h"

#define IDD_SPLASH 228
#define IDB_SPLASH 258

class CSplashDlg : public CDialog {
 public:
  explicit CSplashDlg(CWnd* pParent = nullptr);

  // Where the splash's top left goes on a screen of that size: 5 % of the
  // width from the left, 20 % of the height from the top (whole pixels).
  static CPoint Placement(const CSize& screen);

  CBitmap m_bitmap;

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  DECLARE_MESSAGE_MAP()
};
