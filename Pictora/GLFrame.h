// CGLFrame: the engine window that holds one page of panels.
//
// A frame's client area is tiled with CGLPanel windows, each showing one
// series. It lays its panels out in a grid (over the whole client area or
// over the part of it on one monitor), keeps them in creation order and,
// separately, in display order, knows the current panel, passes commands to
// the panel under a point or to the current one and tells the application's
// main window about every command (WM_USER+25). It is the engine's drop
// target for dragged series (WM_USER+16 asks for a drop mode, WM_USER+18
// drops) and for files from the shell (WM_DROPFILES).
//
// Every window of a frame belongs to the frame's thread: a panel added from
// another thread gets its window through a synchronous WM_USER+1 to the
// frame. The data model's frame derives from this class and overrides
// AddPanel and AddSeries.
#pragma once

#include "GLArray.h"
#include "GLWindow.h"

#include "ui/ShellDrop.h"

#include <vector>

class CGLPanel;
class CGLMonitor;
typedef TGLArray<CGLPanel> CGLPanelArray;

// Sent to the frame's own window: creates a panel's window on the frame's
// thread (wParam CGLPanel**, lParam CRect*).
#define WM_GLCREATEPANEL (WM_USER + 1)
// Posted to the frame's parent after a drop of a series that was not refused.
#ifndef WM_SHOWDESK
#define WM_SHOWDESK (WM_USER + 12)
#endif
// Sent by a dragged icon to the drop target under the cursor: the answer is a
// drop mode (lParam the dragged region). In-process only.
#define WM_GLDRAGREGION (WM_USER + 16)
// Sent by a dragged icon on release: the answer is a drop result (lParam the
// dragged region); also posted to the main window at the end of every drop.
// In-process only.
#define WM_GLDROPREGION (WM_USER + 18)
// Sent to the main window after every command a frame executes (wParam the
// command, lParam the frame or a drop request array).
#define WM_GLCOMMAND (WM_USER + 25)

// Replies to WM_GLDRAGREGION.
enum { GL_DROPMODE_ACCEPT = 1, GL_DROPMODE_STACK = 2, GL_DROPMODE_REFUSE = 3 };
// Replies to WM_GLDROPREGION.
enum { GL_DROP_NONE = 0, GL_DROP_EXCHANGED = 1, GL_DROP_PLACED = 2, GL_DROP_REFUSED = 3 };
// Commands sent with WM_GLCOMMAND for a series dropped from outside any panel.
enum : int { GL_CMD_DROP_REQUEST = 0x1200000, GL_CMD_DROP_CONFIRM = 0x11F0000, GL_CMD_DROP_EXTRA = 0x1210000 };

class AFX_EXT_CLASS CGLFrame : public CGLWindow {
  DECLARE_DYNAMIC(CGLFrame)

 public:
  CGLFrame(CGLWindow* pParent, int nValue);
  ~CGLFrame() override;
  // Tells every panel's drawing thread to stop before the frame's own
  // thread is waited for, so that the panels' threads end side by side
  // (each panel then waits for its own, already ending, thread).
  void Terminate() override;

  // --- overridden window operations ---

  BOOL Enable(BOOL bEnable) override;
  CGLRegion* GetRegion(int nIndex) override;
  CGLRegion* GetRegion(CPoint point) override;
  // The first shown series (of a panel with a client area) that uses the
  // same image list as pSeries; null when none does.
  CGLSeries* GetSeries(CGLSeries* pSeries) override;
  CGLSeries* GetSeries(int nIndex) override;
  CGLSeries* GetSeries(CPoint point) override;
  void Draw(CDC* pDC, CRect rect) override;
  int Refresh() override;
  void Resize(int cx, int cy) override;
  void SetPos(int x, int y, int cx, int cy, UINT nFlags) override;
  BOOL Create(CWnd* pParent, CRect rect) override;
  int ProcessData(int& nCommand, CGLRegion* pRegion, CPoint& point, double dx, double dy, UINT nFlags) override;
  int Execute(int nCommand, int nValue, CPoint point, UINT nFlags) override;
  int IsToolActive(int nCommand) override;
  int SetScale(double dScale) override;
  CGLRegion* Drag(CGLIcon* pIcon, CGLRegion* pRegion) override;
  void RecalcLayout(CGLWindow* pWnd, CRect rect) override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // The first panel (creation order) whose window rectangle holds the screen point.
  virtual CGLPanel* GetPanel(CPoint point);
  virtual CGLSeries* SetSeries(CGLPanel* pPanel, CGLSeries* pSeries);
  // rect in client coordinates; an empty rect not at (0, 0) is a screen
  // point at which the panel is wanted (the free space around it is used).
  virtual CGLPanel* AddPanel(CGLPanel* pPanel, CRect rect);
  // Hook for a series that no window shows yet: returns the series to show,
  // holding one reference for the caller.
  virtual CGLSeries* AddSeries(CGLSeries* pSeries, CGLPanel* pPanel, int nFlag);
  virtual void EndSeries(CGLSeries* pSeries);
  virtual void RemoveSeries(CGLSeries* pSeries);
  // Rows and columns for a panel count (rows >= columns); always 1.
  virtual int CalcLayout(int& nCols, int& nRows, int& nCount);
  virtual int SetLayout(int nCols, int nRows, CGLMonitor* pMonitor);
  virtual int SetLayout(int nCols, int nRows);
  virtual const char* GetBlankPanelText(CGLPanel* pPanel);

  // --- plain operations ---

  int GetPanelCount() const { return m_arrPanels.GetSize(); }
  int GetDisplayedPanelCount();
  CGLPanelArray* GetPanels() { return &m_arrPanels; }
  int GetPanelIndex() const { return m_nPanel; }
  int GetRowCount() const { return m_nRows; }
  int GetColCount() const { return m_nCols; }
  int GetLinkMode() const { return m_nLinkMode; }
  // index < 0: the current panel.
  CGLPanel* GetPanel(int nIndex);
  // position < 0: the current panel; else the panel shown at that position.
  CGLPanel* GetOrderedPanel(int nPosition);
  void SetPanel(CGLPanel* pPanel);
  void SetPanel(int nIndex);
  // Takes the panel out of the list without deleting it; the new count.
  int RemovePanel(CGLPanel* pPanel);
  // Creates the panel's window on the frame's thread (WM_GLCREATEPANEL).
  void CreatePanel(CGLPanel*& pPanel, CRect& rect);
  void SetLinkMode(int nMode);
  // Loads a file into the series of the panel at the screen point; the
  // loader's result, 0 when no panel or series could be had.
  int LoadImage(CString strPath, CPoint point);
  // A solid brush of the colour for window classes; kept for the process.
  static HBRUSH GetBrush(COLORREF color);
  // The display order (entry k: the panel index shown at position k).
  const std::vector<int>& GetOrder() const { return m_arrOrder; }

 protected:
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnPaint() override;
  void OnPaletteChanged(CWnd* pFocusWnd) override;
  BOOL OnQueryNewPalette() override;
  LRESULT OnCreatePanel(WPARAM wParam, LPARAM lParam);
  LRESULT OnDragRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnDropRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnDropFilesMessage(WPARAM wParam, LPARAM lParam);
  void OnDropFiles(HDROP hDropInfo);
  DECLARE_MESSAGE_MAP()

  // Fills rect (client coordinates) with the frame background colour; a
  // null pDC draws through a device context of the frame's window.
  void FillBackground(CDC* pDC, CRect rect);
  // Settles the grid of a layout (stored counts, panel count); false when
  // the frame still has none.
  bool SettleGrid(int& nCols, int& nRows, int& nCount);
  // Places the first nCount panels of the list from the bottom-right cell of
  // area backwards; the number placed.
  int PlaceGrid(const std::vector<CGLPanel*>& panels, CRect area, int nCols, int nRows, int nCount, bool bStretch);
  CRect FreeSpaceAt(CPoint point);
  void SwapPanels(CGLWindow* pFirst, CGLWindow* pSecond);
  void PlacePanel(CGLPanel* pPanel, double x, double y, double cx, double cy);

  CGLPanelArray m_arrPanels;
  std::vector<int> m_arrOrder;
  int m_nPanel = -1;
  int m_nLastCount = -1;
  int m_nRows = 0;
  int m_nCols = 0;
  int m_nLinkMode = 1;
};
