// CGTSendKit: the kit of the send tool window. Like the print kit it draws
// nothing of its own and gives the cell a fixed drawing while the user drags;
// a double click reaches the owner window.
#pragma once

#include "GTToolKit.h"

class AFX_EXT_CLASS CGTSendKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTSendKit)

 public:
  CGTSendKit();
  ~CGTSendKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  void Draw(CDC* pDC) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  int Execute(int nCommand, int nArgument) override;

 protected:
  DECLARE_MESSAGE_MAP()
};
