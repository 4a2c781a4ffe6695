// CSeriesTabCtrl: the owner-drawn tab control across the top of one
// monitor's part of the main window. One tab per study folder of the patient
// (and one for the gallery), a header that shows the selected study, a small
// button bar at the header's right end and an embedded series strip. It
// decides which frame its monitor shows, offers the study list, close,
// layout, preview, image-filter and link commands and takes part in the
// engine's drag and drop of series.
#pragma once

#include "SeriesStrip.h"

#include "GLArray.h"
#include "GLData.h"
#include "framework/ControlWrappers.h"

#include <functional>
#include <vector>

class CFxFolder;
class CFxFrame;
class CFxStudy;
class CFxStudyInfo;
class CGLMonitor;
class CGLToolBar;
class CQmDesk;
class CSeriesTabCtrl;

// The tab controls' ids: 1033 plus the monitor index (the main window takes
// TCN_SELCHANGE from 1033 to 1049).
constexpr UINT kSeriesTabCtrlFirstId = 1033;
constexpr UINT kSeriesTabCtrlLastId = 1049;
// The button bar's id.
constexpr UINT kSeriesTabBarId = 17;

// Codes of the bar's buttons (and two second faces).
enum : int {
  TAB_CMD_CLOSE = 0x210000,
  TAB_CMD_EXPAND = 0x220000,
  TAB_CMD_STUDY_LIST = 0x230000,
  TAB_CMD_LAYOUT = 0x240000,
  TAB_CMD_PREVIEW_OFF = 0x250000,
  TAB_CMD_PREVIEW = 0x260000,
  TAB_CMD_IMAGE_FILTER = 0x270000,
  TAB_CMD_ONE_STUDY = 0x280000,
  TAB_CMD_LINK = 0xe0000,
};

// The token that travels with an open request: its one extra member points
// back at the tab control that asked. The tab control clears the pointer
// before it lets its reference go.
class CSeriesTabTarget : public CGLData {
 public:
  explicit CSeriesTabTarget(CSeriesTabCtrl* pTabCtrl) : CGLData(-1), m_pTabCtrl(pTabCtrl) {}
  CSeriesTabCtrl* m_pTabCtrl;
};

// One line of a tab control's popup menus, built before it is shown.
struct CTabMenuItem {
  enum Kind { STUDY, ALL_STUDIES, GALLERY, CLOSE_UNREPORTED, CLOSE_REPORTED, ALL_IMAGES, FLAGGED_IMAGES };
  CString strText;
  Kind nKind = STUDY;
  int nValue = 0;  // a study's private id
};
using CTabMenu = std::vector<CTabMenuItem>;

class CSeriesTabCtrl : public CTabCtrl {
 public:
  // Makes the target token and registers the drop target.
  explicit CSeriesTabCtrl(CQmDesk* pDesk);
  // Releases every tab's folder (last first) and deletes the tabs, removes
  // the drop target, deletes the bar and the preview frame (taken out of the
  // desk's frames first), clears the token's back pointer and releases it,
  // and destroys the strip.
  ~CSeriesTabCtrl() override;

  // The window (id 1033 + index), the strip and the button bar.
  BOOL Create(int nIndex);
  using CTabCtrl::Create;
  // Inserts a tab for the folder (-1 at the end), referencing it; the
  // index, -1 without a window or folder.
  int AddFolderTab(CFxFolder* pFolder, int nIndex);
  // Deletes the first tab of the study; the number of tabs left.
  int RemoveStudyTab(CFxStudy* pStudy);
  // Every tab's folder drops the frame; a folder left without frames loses
  // its tab.
  void ForgetFrame(CFxFrame* pFrame);
  // Passes the series to the folder of every tab whose study owns it.
  void AddSeries(CGLData* pSeries);

  // Index -1: the selected tab, tab 0 when none is selected.
  CFxFolder* GetFolder(int nIndex);
  CFxStudy* GetStudy(int nIndex);
  // The shown frame, else the current frame of the selected tab's folder.
  CFxFrame* GetActiveFrame();
  CFxFrame* GetPreviewFrame() const { return m_pPreviewFrame; }
  CFxFrame* GetShownFrame() const { return m_pShownFrame; }
  // i < 0: the last bar.
  CGLToolBar* GetBar(int nIndex);
  // The client area below the header less the strip (client coordinates).
  CRect GetDisplayArea();

  // Selects a tab (-1 none) and sets the button states.
  void SelectTab(int nIndex);
  void RefreshTab(int nIndex, BOOL bFillStrip);
  void SelectAndShow(int nIndex, int nPlaceMode);
  // Empties the strip and selects no tab.
  void ClearSeries();
  void Activate(int nPlaceMode);
  void ShowFrame(CFxFrame* pFrame);
  void PreviewFolder(CFxFrame* pFrame);
  // 0x11 beyond the monitor's left edge, 0x41 beyond its right, 0x51 both, else 0.
  int GetFrameEdges();
  // -1 hidden, 0 a side column, 1 a band below the header.
  void PlaceStrip(int nPosition);

  // A bar button's command by its code (the bar posts code >> 16 as id).
  void RunBarCommand(int nCode);

  // The menus as they would be shown.
  void BuildStudyListMenu(CTabMenu& menu);
  // What the close button does with the selected study: CLOSE_NOTHING,
  // CLOSE_GALLERY, CLOSE_AT_ONCE, or CLOSE_ASK with the menu (empty unless
  // the user is a radiologist: the study then closes without asking).
  enum { CLOSE_NOTHING, CLOSE_GALLERY, CLOSE_AT_ONCE, CLOSE_ASK };
  int BuildCloseMenu(CTabMenu& menu);
  void BuildImageFilterMenu(CTabMenu& menu);
  // The flag values of the images of the strip study's series shown in the
  // desk's frames (frames whose study's load state is 3 or that have none).
  int CountFlaggedImages();

  void SetMonitor(CGLMonitor* pMonitor) { m_pMonitor = pMonitor; }
  CGLMonitor* GetMonitor() const { return m_pMonitor; }
  CQmDesk* GetDesk() const { return m_pDesk; }
  CSeriesTabTarget* GetTargetToken() const { return m_pTargetToken; }
  CSeriesStrip& GetStrip() { return m_wndStrip; }
  BOOL IsFlaggedOnly() const { return m_bFlaggedOnly; }
  // The strip size: the smaller of the folder height and the icon width.
  static int GetStripSize();
  // The header's height from the configuration.
  static int GetHeaderHeight();
  // The face a bar button shows (the study-list and preview buttons change theirs).
  int GetButtonFace(int nButton) const;

  // Shows a popup menu and answers the chosen line (-1 when dismissed);
  // replaceable for tests.
  std::function<int(const CTabMenu& menu, CPoint point)> m_pfnChooseMenuItem;
  // Runs the layout picker on the point's monitor: FALSE on Cancel, else
  // the columns and rows; replaceable for tests.
  std::function<BOOL(CPoint point, int& nCols, int& nRows)> m_pfnPickLayout;

  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnLButtonDblClk(UINT nFlags, CPoint point) override;
  LRESULT OnShowDesk(WPARAM wParam, LPARAM lParam);
  LRESULT OnDragRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnPullRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnDropRegion(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // Bar commands.
  void CloseSelected();
  void ShowStudyList();
  void PickLayout();
  BOOL RunLayoutPicker(CRect button, int& nCols, int& nRows);
  void TogglePreview();
  void ChooseImageFilter();
  void ToggleLink();
  // A strip's link switch (ids 256 to 767).
  void SwitchLink(UINT nID);
  // Shows a built menu below the bar; the chosen line or -1.
  int ChooseFromMenu(const CTabMenu& menu, int nWidth);
  CPoint MenuPoint();
  // The patient's listed studies (status 2 or 3).
  int CountListedStudies();
  CString StudyItemText(CFxStudyInfo* pRecord);
  void CaptionPanels(CFxFrame* pFrame, CFxStudy* pStudy);
  void RelinkFrame(CFxFrame* pFrame);
  void ReleaseTab(int nIndex);
  bool IsDeskFrame(CFxFrame* pFrame);
  void DeletePreviewFrame();
  void CreateBar();
  void SetButtonFace(int nButton, int nFace);
  static CString HeaderText(CFxFolder* pFolder);
  // Calls the function for the current series of every panel of the desk's
  // frames that belongs to the strip's study (frames whose study's load
  // state is 3, or that have none).
  template <class Visit>
  void ForStripSeries(Visit visit);

  CGLMonitor* m_pMonitor = nullptr;
  CQmDesk* m_pDesk = nullptr;
  TGLArray<CGLToolBar> m_arrBars;
  CFxFrame* m_pPreviewFrame = nullptr;
  CFxFrame* m_pShownFrame = nullptr;
  BOOL m_bFlaggedOnly = FALSE;
  CSeriesTabTarget* m_pTargetToken = nullptr;
  CSeriesStrip m_wndStrip;
  // The folder the preview frame holds a reference on.
  CFxFolder* m_pPreviewFolder = nullptr;
  // The faces the study-list and preview buttons show.
  int m_nStudyListFace = TAB_CMD_STUDY_LIST;
  int m_nPreviewFace = TAB_CMD_PREVIEW;
};
