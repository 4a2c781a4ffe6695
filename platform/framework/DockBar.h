// The dock bars: one along each side of a frame (and one inside every
// floating mini frame) holding docked control bars in rows. m_arrBars lists
// the bars row by row; a null entry ends a row.
#pragma once

#include "framework/ControlBar.h"

#include <vector>

class CDockBar : public CControlBar {
  DECLARE_DYNAMIC(CDockBar)

 public:
  explicit CDockBar(BOOL bFloating = FALSE);
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID);

  // Docks the bar here; lpRect (screen coordinates) is where it goes, null: a new last row.
  virtual void DockControlBar(CControlBar* pBar, LPCRECT lpRect = nullptr);
  // Takes the bar out of the rows; a floating dock bar left empty destroys its mini frame.
  virtual BOOL RemoveControlBar(CControlBar* pBar);
  int GetDockedCount() const;
  int GetDockedVisibleCount() const;

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

  BOOL m_bFloating;
  std::vector<CControlBar*> m_arrBars;  // null entries end rows

 protected:
  // Where a bar dropped at rect (client coordinates) goes in m_arrBars.
  size_t Insert(CControlBar* pBar, const CRect& rect);
  LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()
};
