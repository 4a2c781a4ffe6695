// CQmDesk: everything one patient shows on the screens. It holds one series
// tab control per monitor, the frames that show the patient's studies (the
// gallery among them), the floating tool windows and the active frame, and
// it lays studies out through the main window's display script.
//
// Only the current desk (CMainFrame::GetDesk (-1)) is shown and places
// frames; the main window, the configuration object, the tool windows, the
// tab controls and the series chooser reach it through its virtual
// operations. The print layout's page model derives from it and replaces
// CreateTabControls, CreateToolBar, CreateToolMenu, CreateToolWindow and
// InvokeToolKit.
//
// Ownership: the patient owns the desk; the desk owns its tab controls and
// tool windows; frames belong to their folders and are never deleted here;
// the script belongs to the main window. Everything runs on the main thread.
#pragma once

#include "GLArray.h"
#include "GLCommand.h"
#include "GLData.h"
#include "base/Collections.h"
#include "base/Geometry.h"
#include "base/String.h"

#include <vector>

class CFxFrame;
class CFxSeries;
class CFxSeriesAssignment;
class CFxStudy;
class CGLIcon;
class CGLMonitor;
class CGLPanel;
class CGLRegion;
class CGLToken;
class CGLToolBar;
class CProtocolSaveOptions;
class CQmPatient;
class CQmScript;
class CQmToolDlg;
class CSeriesTabCtrl;
class CWnd;

typedef TGLArray<CSeriesTabCtrl> CSeriesTabCtrlArray;
typedef TGLArray<CQmToolDlg> CQmToolDlgArray;

class CQmDesk : public CGLData {
 public:
  // The script is taken from the main window; the eight tool windows are
  // made at once (level, zoom, glass, stack, tile, rotate, annotate, link).
  explicit CQmDesk(CQmPatient* pPatient);
  // Deletes the tool windows, frees the frame list (not the frames) and
  // deletes the tab controls, in this order.
  ~CQmDesk() override;
  CQmDesk(const CQmDesk&) = delete;
  CQmDesk& operator=(const CQmDesk&) = delete;

  // --- virtual operations (their order is fixed) ---

  // Protocol name and node kept on the study of a frame that is the current
  // frame of the folder of some tab control's selected tab (tab 0 when none
  // is selected); null leaves a text as it is. TRUE when stored.
  virtual BOOL SetStudyProtocol(CFxFrame* pFrame, const char* pszName, const char* pszNode);
  virtual const char* GetStudyProtocolName(CFxFrame* pFrame);
  virtual const char* GetStudyProtocolNode(CFxFrame* pFrame);
  // One tab control per monitor; nothing without a main window.
  virtual void CreateTabControls();
  // Fills an image context bar from "System`ContextMenu`Entry", or the
  // default bar.
  virtual void CreateToolBar(CGLToolBar* pBar, CPoint point, unsigned& nId);
  // Lets the tool window of each bar button fill its menu for the series
  // under the point.
  virtual void CreateToolMenu(CGLToolBar* pBar, CPoint point, unsigned& nId);
  // The tool-window factory: one hidden, disabled window at the top right
  // of monitor 0 for a known code.
  virtual void CreateToolWindow(unsigned nCode);
  // Shows a newly added study; 0, or -1 for null or a study already shown.
  virtual int OpenStudy(CFxStudy* pStudy, CGLData* pTarget);
  // A series was added to its study (null: only the tab controls repaint);
  // -1.
  virtual int OnSeriesLoaded(CFxSeries* pSeries);
  // A series is complete; -1.
  virtual int OnSeriesAdded(CFxSeries* pSeries);
  // Layout of the main window; 0.
  virtual int Refresh();
  virtual void Show(BOOL bKeepPlace, int nRefresh);
  virtual void Hide();
  // The script's protocol operations on a frame; 1 without a script.
  virtual int LoadProtocol(CFxFrame* pFrame, CString strBody);
  // The save options and the procedure codes travel as pointers (they do
  // not fit an int on a 64-bit system).
  virtual int SaveProtocol(CFxFrame* pFrame, CString strName, int nUnused, CProtocolSaveOptions* pOptions);
  virtual int DeleteProtocol(CFxFrame* pFrame, CString strModality, CStringArray* pCodes);
  virtual int SetDefaultProtocol(CFxFrame* pFrame, CString strFirst, CString strSecond, CString strThird);
  // A frame with a study closes the study; otherwise it is detached.
  virtual BOOL RemoveFrame(CFxFrame* pFrame);
  // Takes the frame out of the list and the tab controls; TRUE when no
  // frame is left, 0 for null.
  virtual BOOL DetachFrame(CFxFrame* pFrame);
  virtual void RedrawFrames();
  virtual CSeriesTabCtrlArray* GetTabControls();
  virtual CSeriesTabCtrl* GetTabControl(int nIndex);
  virtual CSeriesTabCtrl* GetTabControlForRect(CRect rect);
  virtual CSeriesTabCtrl* GetTabControlAt(int x, int y);
  virtual void SetActiveFrame(CFxFrame* pFrame);
  // The first frame of the study (null: the patient's current study) that
  // is no tab control's preview frame.
  virtual CFxFrame* FindFrame(CFxStudy* pStudy);
  virtual CFxFrame* GetActiveFrame();
  virtual CFxFrame* GetFrame(int nIndex);
  // The topmost listed frame on the monitor of the rectangle.
  virtual CFxFrame* GetFrameForRect(CRect rect);
  virtual CFxFrame* GetFrameAt(int x, int y);
  virtual CPtrArray* GetFrames();
  virtual int GetFrameCount();
  virtual CFxFrame* GetGalleryAt(int x, int y);
  // The gallery frame, built on first use.
  virtual CFxFrame* GetGallery(CRect rect);
  virtual BOOL CloseGallery();
  virtual int AddFrame(CFxFrame* pFrame);
  virtual void ShowTab(CSeriesTabCtrl* pTabCtrl, int nPlaceMode, int nRefresh);
  virtual void PlaceFrame(CFxFrame* pFrame, CRect area, CRect bounds, int nMode);
  virtual void TrimFrames(CFxFrame* pFrame);
  // TRUE when no frame is left.
  virtual BOOL CloseStudy(CFxStudy* pStudy);
  // As CloseStudy, leaving the other frames' panels as they are.
  virtual BOOL RemoveStudy(CFxStudy* pStudy);
  // State of a main-toolbar command on the monitor of the rectangle.
  virtual int GetCommandState(unsigned nId, CRect rect);
  virtual int IsToolActive(unsigned nCode, CRect rect);
  virtual void OnPaletteChanged(CWnd* pFocusWnd);
  virtual void OnQueryNewPalette();
  // The main window's button presses (screen point, key flags): nothing.
  virtual void OnMouseDown(int x, int y, UINT nFlags);
  // The screen rectangle frames may take from that tab control on.
  virtual CRect GetTabArea(CSeriesTabCtrl* pTabCtrl);
  virtual CRect GetFrameArea();
  virtual void Layout(CWnd* pMainWnd);
  // Shows the window on the monitor under the cursor and hides the others.
  virtual void PlaceToolWindow(CQmToolDlg* pWnd);
  // Runs a GL command on the token; 0.
  virtual int InvokeToolKit(int nCode, CGLToken* pToken, CGLIcon* pIcon);
  // Undoes the images' turn states of the frame's study.
  virtual void ApplyTurnStates(CFxFrame* pFrame);
  virtual CFxSeriesAssignment* GetSeriesAssignment(CFxStudy* pStudy);
  virtual CGLArray* GetDelayedPlacement(CFxStudy* pStudy);
  // A study of the patient closes: every tool window hears of it.
  virtual void OnCloseStudy(CFxStudy* pStudy);
  // The tool window serving the code on the monitor of the rectangle (code
  // 0: the window shown now), or null.
  virtual CQmToolDlg* FindToolWindow(CRect rect, int nCode);

  // --- plain operations ---
  // The same at a screen point, and on the monitor of a region's outermost
  // engine window.
  CQmToolDlg* FindToolWindow(int x, int y, int nCode);
  CQmToolDlg* FindToolWindow(CGLRegion* pRegion, int nCode);
  // TRUE when this desk is the main window's current desk.
  BOOL IsCurrentDesk();

  CQmToolDlgArray* GetToolWindows() { return &m_arrToolWnds; }
  CQmScript* GetScript() const { return m_pScript; }
  CQmPatient* GetPatient() const { return m_pPatient; }
  int GetToolCursor() const { return m_nToolCursor; }

 protected:
  // A desk without the eight tool windows, for a desk that makes its own.
  CQmDesk(CQmPatient* pPatient, bool bDeskTools);
  // Creates the window with the desk's list as owner list, hidden and
  // disabled at the top right of monitor 0, and appends it (deletes it
  // when it cannot be created or there is no monitor 0).
  void AdoptToolWindow(CQmToolDlg* pWnd);
  // Deletes every tool window (each entry cleared before its window goes).
  void DeleteToolWindows();

  // Members, in their fixed order.
  CSeriesTabCtrlArray m_arrTabCtrls;
  CPtrArray m_arrFrames;
  CQmToolDlgArray m_arrToolWnds;
  CRect m_rcFrameArea;
  CFxFrame* m_pGallery = nullptr;
  CFxFrame* m_pActiveFrame = nullptr;
  CQmScript* m_pScript = nullptr;
  CQmPatient* m_pPatient = nullptr;
  int m_nToolCursor = -1;

 private:
  // Steps of the operations above (QmDesk*.cpp).
  int IndexOfFrame(CFxFrame* pFrame) const;
  BOOL CloseStudyFrames(CFxStudy* pStudy, BOOL bClearPanels);
  CSeriesTabCtrl* TargetTabControl(CGLData* pTarget);
  void LoadPriorStudies(CFxSeries* pSeries);
  void SendPatientToNMTool(CGLPanel* pPanel);
  // The tool windows' part of the destructor, of Hide and of PlaceFrame.
  void HideToolWindows();
  void AttachShownTool(CFxFrame* pFrame, CRect area);
  int PageState(unsigned nCode, CRect rect);
  // The first monitor whose rectangle meets the rectangle, or null.
  static CGLMonitor* FirstMonitorMeeting(CRect rect);
};

// A new tool window for the code's tool (level, zoom, glass, stack, tile,
// rotate, annotate or link), null for any other code.
CQmToolDlg* QmDeskNewToolWindow(unsigned nCode, CWnd* pOwner);

// The GL command code of a context-bar keyword, 0 when it names none.
int QmDeskCommandOfKeyword(const char* pszKeyword);

class CFxStudyInfo;
class CFxStudyInfoArray;
class CPriorRule;

// The private ids of the patient's earlier studies that the rule asks to
// load with the current study, newest first. The rule is not changed (its
// count is counted down on a copy). An invalid exam date gives none; entries
// with invalid dates are never chosen.
std::vector<int> QmDeskChoosePriorStudies(const CPriorRule& rule, const CFxStudyInfo& current,
                                          CFxStudyInfoArray& history);
