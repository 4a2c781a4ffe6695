// CSeriesChooserDlg: the modeless window "Please Select Desired Series" that
// shows every study of the current patient as a labelled row with a series
// strip. A thumbnail click puts that series into the current panel of the
// active frame and closes the window. Its radio buttons decide where the
// tab controls' strips go (none, top, left, right, side), stored per
// modality in the configuration. The main window owns the one chooser.
#pragma once

#include "SeriesStrip.h"

#include "FontScaledDialog.h"

#include <functional>
#include <memory>
#include <vector>

class CFxPatient;
class CQmDesk;

// The chooser's template and controls.
enum : UINT {
  IDD_SERIES_CHOOSER = 317,
  IDC_CHOOSER_RIGHT = 1241,
  IDC_CHOOSER_LEFT = 1240,
  IDC_CHOOSER_CLOSE = 1028,
  IDC_CHOOSER_TOP = 1238,
  IDC_CHOOSER_HIDE = 1237,
  IDC_CHOOSER_SIDE = 1239,
};
// The radio buttons' bitmaps.
enum : UINT { IDB_CHOOSER_HIDE = 349, IDB_CHOOSER_TOP = 336, IDB_CHOOSER_LEFT = 337, IDB_CHOOSER_RIGHT = 339,
              IDB_CHOOSER_SIDE = 340 };
// Strip positions (also the values kept per modality).
enum { BAR_HIDE = 0, BAR_TOP = 1, BAR_LEFT = 2, BAR_RIGHT = 3, BAR_SIDE = 4, BAR_NEXT = 5 };

class CSeriesChooserDlg : public CFontScaledDialog {
 public:
  explicit CSeriesChooserDlg(CWnd* pParent);
  // Deletes the strips.
  ~CSeriesChooserDlg() override;

  // The modeless window from template 317.
  BOOL Create(CWnd* pParent);
  using CFontScaledDialog::Create;
  // One strip per study of the current patient; a source gives the new
  // area (its window rectangle).
  void Rebuild(CWnd* pSource);
  // Rebuild for that patient's studies.
  void RebuildFor(CFxPatient* pPatient, CWnd* pSource);
  // UpdateStudyButtons of every strip of the chooser and of every tab
  // control of the current desk.
  void RefreshStrips();
  // Places the strips of the current desk's tab controls (5: the position
  // after the current one) and stores the position per modality.
  void SetStripPosition(int nPosition, BOOL bUpdateButtons);
  // SetStripPosition on that desk's tab controls.
  void SetStripPositionOn(CQmDesk* pDesk, int nPosition, BOOL bUpdateButtons);

  // The current desk (the main window's); replaceable for tests.
  std::function<CQmDesk*()> m_pfnCurrentDesk;
  CQmDesk* CurrentDesk();

  int GetPosition() const { return m_nPosition; }
  int GetStripCount() const { return int(m_arrStrips.size()); }
  CSeriesStrip* GetStrip(int nIndex) const;
  // The first strip shown (the scroll position).
  int GetScrollPosition() const { return m_nScroll; }
  // The strip row height: the smaller of the folder height and icon width.
  static int GetRowHeight();
  // The scroll range's end: the number of strips not shown.
  int GetScrollMax() const { return m_nScrollMax; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnPaint() override;
  void OnGetMinMaxInfo(MINMAXINFO* lpMMI) override;
  LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);
  LRESULT OnVScrollMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnDragRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnPullRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnDropRegion(WPARAM wParam, LPARAM lParam);
  LRESULT ForwardToMain(UINT nMessage, WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void Layout();
  void SetRadioBitmaps();
  void OnRadio(UINT nID);
  // Sets the radio button of the position and clears the others.
  void CheckRadio(int nPosition);
  // The strip (of this chooser) whose window sent a command, or null.
  CSeriesStrip* StripOfWindow(HWND hWnd) const;

  CButton m_btnRight;
  CButton m_btnLeft;
  CButton m_btnClose;
  CButton m_btnTop;
  CButton m_btnHide;
  CButton m_btnSide;
  std::vector<std::unique_ptr<CSeriesStrip>> m_arrStrips;
  int m_nPosition = BAR_TOP;
  CRect m_rectArea{0, 0, 0, 0};
  int m_nScroll = 0;
  int m_nScrollMax = 0;
  CWnd* m_pParent = nullptr;
  // The radio bitmaps handed to the buttons (deleted with the window).
  std::vector<HBITMAP> m_arrBitmaps;
};
