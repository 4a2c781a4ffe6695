// CLayoutPickerDlg: a modal pop-up grid of cells that the user sweeps with
// the mouse or the arrow keys to pick a number of columns and rows. The
// caller sets the anchor (a screen rectangle the picker opens under, or
// above when there is no room), the maximum grid and optionally its current
// layout (outlined), runs DoModal and on IDOK reads m_nCols and m_nRows.
#pragma once

#include "framework/Afx.h"
#include "framework/Dialog.h"

class CLayoutPickerDlg : public CDialog {
 public:
  static constexpr UINT IDD = 180;
  static constexpr UINT IDS_PANELS = 61446;
  static constexpr UINT IDS_CANCEL = 61447;

  explicit CLayoutPickerDlg(CWnd* pParent = nullptr);
  ~CLayoutPickerDlg() override;

  // The cell under a client point: 1-based column and row, 0 beyond the grid.
  int HitColumn(int x) const;
  int HitRow(int y) const;
  // Clamps and stores the pick, repainting what changed, and shows its text.
  void SetPick(int nCols, int nRows);

  // Members, in their fixed order.
  CWnd* m_pText = nullptr;  // control 1038
  CRect m_rcAnchor{0, 0, 48, 48};
  int m_nMaxCols = 3;
  int m_nMaxRows = 3;
  int m_nCols = 0;
  int m_nRows = 0;
  int m_nCurCols = 0;
  int m_nCurRows = 0;
  HBITMAP m_hOffscreen = nullptr;
  int m_cxCell = 25;
  int m_cyCell = 25;
  int m_cxGap = 1;
  int m_cyGap = 1;
  BOOL m_bButtonDown = FALSE;

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnCaptureChanged(CWnd* pWnd) override;
  DECLARE_MESSAGE_MAP()

 private:
  void Finish(bool bAccept);
  bool HandleKey(UINT nChar);
  void DrawGrid(HDC hdc, const CRect& client);

  bool m_bFinishing = false;
};
