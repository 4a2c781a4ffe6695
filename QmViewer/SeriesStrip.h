// CSeriesStrip: a window that shows one study as a row or a column of
// thumbnail buttons, one per series, with page buttons when they do not all
// fit and, inside a tab control, buttons that step to the previous or next
// study of the patient. Clicking a thumbnail shows that series in the current
// panel of the active frame; pulling one out of a tab control's strip starts
// the engine's drag of that series.
#pragma once

#include "FlatButton.h"

#include "GLArray.h"
#include "framework/ControlWrappers.h"

#include <vector>

class CDC;
class CFxFrame;
class CFxSeries;
class CFxStudy;
class CGLBitmap;
class CGLIcon;
class CQmDesk;

// Control ids of the strip's own buttons.
enum : UINT {
  IDC_STRIP_STAR = 1234,
  IDC_STRIP_CLOSE = 1028,
  IDC_STRIP_PREV_STUDY = 1240,
  IDC_STRIP_NEXT_STUDY = 1241,
  IDC_STRIP_PREV_PAGE = 1242,
  IDC_STRIP_NEXT_PAGE = 1243,
};
// Thumbnail i has the control id 0xb0000 + i.
constexpr UINT kStripThumbnailBaseId = 0xb0000;
// A thumbnail click reaches the strip's owner as WM_COMMAND with
// kStripThumbnailCommand | index (index below 0x8000) and the strip as lParam.
constexpr UINT kStripThumbnailCommand = 0x8000;
// Bitmaps of the strip's buttons.
enum : UINT { IDB_STRIP_CLOSE = 158, IDB_STRIP_ARROW_LEFT = 327, IDB_STRIP_ARROW_RIGHT = 328, IDB_STRIP_ARROW_UP = 329,
              IDB_STRIP_ARROW_DOWN = 330 };
// Posted to a strip: fill again with its study and the frame in lParam.
#ifndef WM_STRIPREFILL
#define WM_STRIPREFILL (WM_USER + 21)
#endif

class CSeriesStrip : public CWnd {
 public:
  // Which optional buttons a strip has.
  enum { FLAG_STAR = 1, FLAG_CLOSE = 2, FLAG_STUDY_BUTTONS = 4 };

  CSeriesStrip();
  ~CSeriesStrip() override;

  // With a parent: a child window of the strip's class with a dialog frame;
  // without one: a topmost tool window "Tools". Creates the buttons the
  // flags ask for, both page buttons and the tooltip.
  BOOL Create(CRect rect, CWnd* pParent, int nFlags);
  using CWnd::Create;
  // Shows a study (null clears the strip), marking the series that the
  // frame shows.
  void Fill(CFxStudy* pStudy, CFxFrame* pFrame);
  // Removes every thumbnail and its tooltip tool.
  void Clear(BOOL bRedraw);
  // Stores the area and lays the strip out.
  void MoveTo(CRect rect);
  // The area while the strip is visible, else an empty rectangle.
  CRect GetArea();
  // Sets the previous and next study buttons from the study's place among
  // the current patient's studies; empties the strip when its study left.
  void UpdateStudyButtons();
  // Shows series index of the strip's study in the current panel of the
  // current desk's active frame; FALSE when something was missing.
  BOOL ShowSeries(int nIndex);
  // ShowSeries in that desk's active frame.
  BOOL ShowSeriesIn(CQmDesk* pDesk, int nIndex);

  // The window that receives the thumbnail clicks and drag messages.
  void SetOwner(CWnd* pOwner) { m_pOwner = pOwner; }
  CWnd* GetStripOwner() const { return m_pOwner; }
  CFxStudy* GetStudy() const { return m_pStudy; }
  const CString& GetLabel() const { return m_strLabel; }
  BOOL IsEmpty() const { return m_bEmpty; }
  int GetFirstShown() const { return m_nFirstShown; }
  int GetButtonSize() const { return m_nButtonSize; }
  int GetThumbnailCount() const { return m_arrThumbnails.GetSize(); }
  CGLIcon* GetThumbnail(int nIndex) const;
  // The thumbnail's index when the window is one of the strip's thumbnails, else -1.
  int FindThumbnail(HWND hWnd) const;
  CFlatButton& GetCloseButton() { return m_btnClose; }
  CFlatButton& GetPrevStudyButton() { return m_btnPrevStudy; }
  CFlatButton& GetNextStudyButton() { return m_btnNextStudy; }
  CFlatButton& GetPrevPageButton() { return m_btnPrevPage; }
  CFlatButton& GetNextPageButton() { return m_btnNextPage; }
  CButton& GetStarButton() { return m_btnStar; }
  CToolTipCtrl& GetToolTip() { return m_toolTip; }
  // The number of thumbnails hidden before and after the shown ones.
  int GetHiddenBefore() const { return m_nHiddenBefore; }
  int GetHiddenAfter() const { return m_nHiddenAfter; }

 protected:
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnPaint() override;
  void OnDestroy() override;
  LRESULT OnDragRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnPullRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnDropRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnRefill(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // Steps of Fill and MoveTo.
  void MakeThumbnails();
  CGLBitmap* MakeThumbnailBitmap(CDC* pDC, CFxSeries* pSeries, int nSide, int nScreenBits, bool bMarked);
  CRect CurrentArea();
  CFxFrame* RefillFrame(CFxFrame* pFrame);
  void PlaceButtons(const CRect& client, bool bColumn);
  void PlaceThumbnails(const CRect& client, bool bColumn);
  void SetPageButtons();
  void StepStudy(int nStep);
  void SetButtonFaces(bool bColumn);

  int m_nButtonSize = 24;
  int m_nFirstShown = 0;
  int m_nFlags = 0;
  TGLArray<CGLIcon> m_arrThumbnails;
  CRect m_rectArea{0, 0, 0, 0};
  CWnd* m_pOwner = nullptr;
  BOOL m_bEmpty = TRUE;
  CButton m_btnStar;
  CFlatButton m_btnClose;
  CFlatButton m_btnPrevStudy;
  CFlatButton m_btnNextStudy;
  CFlatButton m_btnPrevPage;
  CFlatButton m_btnNextPage;
  CString m_strLabel;
  CFxStudy* m_pStudy = nullptr;
  CToolTipCtrl m_toolTip;
  // Layout results kept for the page buttons.
  int m_nHiddenBefore = 0;
  int m_nHiddenAfter = 0;
  int m_bColumnFaces = -1;
  // The thumbnails' side, and which series the frame of the last fill showed.
  int m_nCellSize = 0;
  std::vector<bool> m_arrMarked;
};
