// CMainFrame: the viewer's one top-level window. It carries the status bar
// and the list of open patients, and it is the hub through which the loader
// thread, the engine, the launchers and the inbox reach the user interface
// (the messages of QmMessages.h). Other programs find it by its class name,
// which begins with "VODOVUROZAZ:DISK:", and its caption.
#pragma once

#include "QmMessages.h"

#include "FxPatientArray.h"
#include "framework/FrameWnd.h"
#include "framework/StatusBar.h"

#include "base/DateTime.h"
#include "framework/Dialog.h"
#include "kernel/SystemInfo.h"

#include <functional>
#include <vector>

class CCfItem;
class CCfList;
class CFxStudyInfo;
class CGLMenu;
class CGLSeries;
class CMenu;
class CFxFrame;
class CFxSeries;
class CFxStudy;
class CGLFrame;
class CGLWindow;
class CQmDesk;
class CQmPrintCustomDlg;
class CQmScript;
class CQmToolInfo;
class CMainTbBuilder;
class CSeriesChooserDlg;
class CSeriesTabCtrl;
class CReportToolEvents;
class CNoStudiesNotifyDlg;
struct IDICOMHeader;
struct IQorReportTool;

// The window's caption and the start of its class name.
constexpr const char* kMainFrameCaption = "Kavo Tarsel - Advanced Viewer";
constexpr const char* kMainFrameClassBase = "VODOVUROZAZ:DISK";

// The open patients; the viewer's patients are made by its desks' code.
class CMainPatientArray : public CFxPatientArray {
 public:
  ~CMainPatientArray() override;
  CFxPatient* CreatePatient() override;
};

// An application started from the viewer.
struct CLaunchedApp {
  CString strPath;
  DWORD nProcessId = 0;
  // The process and its main thread, owned by the list; the main thread's
  // id (0: no windows are asked to close).
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD nThreadId = 0;
};

// The path root, then part1 and part2 (trimmed, each joined with the
// separator when not empty); part2 takes the separator also after an empty
// result. Answers strOut.
CString& BuildConfigPath(CString& strOut, const char* pszRoot, CString strPart1, CString strPart2,
                         const char* pszSeparator);
// Six random capital letters followed by a process-wide counter (at least
// four digits).
CString MakeUniqueName();
// The patient's age at the exam ("15D", "13M", "52Y"); empty when either
// date is not valid or no rule gives an age.
CString PatientAgeText(const COleDateTime& birth, const COleDateTime& exam);
// "Female", "Male", "Other" or empty.
CString PatientSexText(char chSex);

// What the main window hands to the bridge when it asks whether a study may
// close.
struct CCloseStudyQuestion {
  int nStudyId = 0;
  CWnd* pWnd = nullptr;
  CRect rectMonitor;
  float fScale = 1.0f;
  int bClosingPatient = 0;
  int nSecurityLevel = 0;
  int bMoreFollow = 0;
  int bReported = 0;
  int bNotify = 0;
};

// Patient menu commands: 32815 + the patient's index.
constexpr UINT kPatientMenuFirst = 32815;
constexpr UINT kPatientMenuLast = 32865;

// The window's title cut to its first 22 characters; FALSE for a null
// window or an empty title.
BOOL ReadTitlePrefix(HWND hWnd, CString& strTitle);

// Clicks the middle of the frame's first panel and lets the capture go.
void ClickFirstPanel(CGLFrame* pFrame);
// TRUE when the text can be read up to its terminating zero.
BOOL IsReadableText(const char* pszText);

class CMainFrame : public CFrameWnd {
  DECLARE_DYNAMIC(CMainFrame)

 public:
  CMainFrame();
  ~CMainFrame() override;

  // Registers the class and creates the window over the monitor under the
  // cursor.
  BOOL Create();
  static CMainFrame* Get();

  // -1 is the current patient; without one, the print pages' patient while
  // the print customisation window exists.
  CFxPatient* GetPatient(int nPatient);
  // -1 is the current desk: the print pages' desk while the shown print
  // customisation window is under the cursor.
  CQmDesk* GetDesk(int nPatient);
  // The print customisation window, made on first use at the top-left
  // corner of the monitor under the cursor and placed there again later;
  // null when it cannot be made.
  CQmPrintCustomDlg* GetPrintCustomDlg();
  void DeletePrintCustomDlg();
  // The print pages' patient (null without the window) and their desk while
  // the shown window is under the cursor (else null).
  CFxPatient* GetPrintPatient();
  CQmDesk* GetPrintDeskUnderCursor();
  void CreateChildWindow(CGLWindow* pWindow, CRect* pRect);
  void GetToolBarButtonRect(CPoint point, CRect* pRect);
  void RecalcLayout(BOOL bNotify = TRUE) override;

  CFxStudy* GetCurrentStudy();
  int GetCurrentStudyId();
  void RepairTabStrips(CQmDesk* pDesk);
  void LaunchApplication(CString strPath, CString strArguments);

  // --- opening a study ---
  // Brings an open study to front or asks the engine to load it; 0.
  int OnOpenStudy(int nStudyId, void* pTarget, int nOption);
  // Hides the desk of every patient but the current one.
  void HideOtherDesks();

  // --- load notifications ---
  // Sorts the patient's studies newest first, labels them ("A", "R%d") and
  // heads their series ("%s:%d").
  void SortStudies(CFxPatient* pPatient);
  void OnEndStudy(CFxStudy* pStudy);
  // Applies a display protocol (its header item) to the active frame of the
  // current desk; nothing for null.
  void ApplyProtocol(CCfItem* pItem);
  int GetPendingOpens() const { return m_nPendingOpens; }

  // --- closing ---
  // Closes every study of the patient (null: the current one); FALSE when
  // the user cancelled. The patient stays listed.
  BOOL ClosePatient(CFxPatient* pPatient, BOOL bNoQuestions);
  // The close question put to the bridge; its answer (2 cancels).
  int OnCloseStudy(int nStudyId, int bMoreFollow);
  void CloseStudy(CFxFrame* pFrame, CQmDesk* pDesk, CFxStudy* pStudy, BOOL bForce, BOOL bNotify);
  void RemovePatient(CFxPatient* pPatient);

  // --- patients and caption ---
  int SelectPatient(int nIndex);
  int SelectPatientFromMenu(int nIndex);
  void UpdatePatientCaption();
  // The List of Patients menu: one entry per patient (the first 51).
  void BuildPatientListMenu(CMenu& menu);
  // TCN_SELCHANGE of a study tab strip; FALSE for another control.
  BOOL OnTabSelChange(UINT nID);
  CQmToolInfo* GetToolInfo() const { return m_pToolInfo; }

  // --- memory ---
  // The report of the open patients and the machine's memory, to the
  // statistics log; the header is a format with one "%s" for the time.
  void LogMemoryStatus(CString strHeader);

  // --- start view ---
  int ShowStartView();
  void OpenNextStudy();
  void CloseNoStudiesNotice();
  // The choice of command 32918's menu (0x110001 next study, 0x110002 the
  // automatic mode switched; anything else: nothing).
  void OnAutoOpenChoice(int nCommand);
  static CNoStudiesNotifyDlg* GetNoStudiesNotice();

  // The bridge's close question; replaceable for tests.
  std::function<int(const CCloseStudyQuestion&)> m_pfnCloseStudy;
  // The machine's memory figures; replaceable for tests.
  std::function<BOOL(MEMORYSTATUSEX&)> m_pfnMemoryStatus;
  // Runs a modal dialog of the main window; replaceable for tests.
  std::function<INT_PTR(CDialog&)> m_pfnDoModal;
  // The bridge's closing of the folder finder and the in-box (outside disc
  // mode); replaceable for tests.
  std::function<void()> m_pfnCloseFinderAndInBox;
  // The bridge's request for the next study; replaceable for tests.
  std::function<int()> m_pfnOpenNextStudy;

  // --- display protocols (command 32777, MainFrmProtocols.cpp) ---
  void OnDisplayProtocol();
  // The menu's items for the active frame's study; the study's protocols
  // go into the list (an item's integer value is its index there).
  void BuildProtocolMenu(CGLMenu& menu, CCfList& list);
  // The menu's choice: its command number and the item's integer value.
  void RunProtocolCommand(int nCommand, int nValue, CCfList& list);
  void MakeDefaultProtocol(CString strModality, CStringArray* pCodes, CStringArray* pProcedures);
  void SaveProtocol(CString strModality, CStringArray* pCodes, CStringArray* pProcedures, CString* pProcedure,
                    BOOL bSaveAs);
  void DeleteProtocol(CString strModality, CStringArray* pCodes);
  void RemoveProtocolEntries(CString strHeader, CString strModality, CStringArray* pCodes);
  void MoveProtocolToOthers(CString strModality, CStringArray* pCodes);
  void ShowOtherProtocols(CString strModality, CStringArray* pProcedures);
  // Desk, active frame, its study and information; TRUE when all exist.
  BOOL ProtocolContext(CQmDesk*& pDesk, CFxFrame*& pFrame, CFxStudy*& pStudy, CFxStudyInfo*& pInfo);
  CQmScript* ProtocolScript(CQmDesk* pDesk);
  // Applies the first protocol offered for the active frame's study.
  void ApplyFirstStudyProtocol();
  // --- end of display protocols ---

  // The staged exit: WM_CLOSE and ID_APP_EXIT.
  void OnExit();
  // The step the next exit run takes (0 to 10).
  static int GetExitStep();
  // One main window a process: its construction starts the count afresh.
  static void ResetExitStep();

  // Disc mode's in-box: asks a running page host to show its in-box page,
  // else opens the disc's "inbox.htm" hidden in the program associated with
  // it and waits for its title's signal; TRUE when the host was asked or
  // the page signalled that the in-box is up.
  BOOL ShowHtmlInBox();
  // The pause between two looks at the started page's windows and title.
  DWORD m_nHtmlInBoxStep = 100;

  // The closing-applications question of the exit's step 1 over the list of
  // launched applications; 1057 cancels the exit. Replaceable for tests.
  std::function<int(std::vector<CLaunchedApp>&)> m_pfnCloseApps;

  // Members, in their fixed order.
  int m_bClosingPatient = 0;
  CStatusBar m_wndStatusBar;
  CQmScript* m_pScript = nullptr;
  CMainTbBuilder* m_pTbBuilder = nullptr;
  CQmToolInfo* m_pToolInfo = nullptr;
  CMainPatientArray m_patients;
  CQmPrintCustomDlg* m_pPrintCustomDlg = nullptr;
  std::vector<CLaunchedApp> m_launchedApps;
  int m_bAutoOpenPending = 0;
  CSeriesChooserDlg* m_pSeriesChooser = nullptr;
  int m_bSortedByNumber = 0;
  int m_nHasReportStudyId = 0;
  WORD m_nPendingOpens = 0;
  IDICOMHeader* m_spHeaderViewer = nullptr;
  int m_nHeaderStudyId = 0;
  IQorReportTool* m_spReportTool = nullptr;
  CReportToolEvents* m_pReportToolEvents = nullptr;

 protected:
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Window services.
  int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
  void OnDestroy() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnPaint() override;
  void OnPaletteChanged(CWnd* pFocusWnd) override;
  BOOL OnQueryNewPalette() override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnClose() override;
  LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);

  // Private messages.
  LRESULT OnCopyImageToGallery(WPARAM wParam, LPARAM lParam);
  LRESULT OnPrintToken(WPARAM wParam, LPARAM lParam);
  LRESULT OnLoadDroppedFile(WPARAM wParam, LPARAM lParam);
  LRESULT OnCreateChildWindow(WPARAM wParam, LPARAM lParam);
  LRESULT OnFlagImages(WPARAM wParam, LPARAM lParam);
  // The DICOM header of the cell's current image (wParam the cell); 1 when
  // handled, 0 when nothing could be shown.
  LRESULT OnViewHeader(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowPrintJobs(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowDesk(WPARAM wParam, LPARAM lParam);
  LRESULT OnDropRegion(WPARAM wParam, LPARAM lParam);
  LRESULT OnCreateToolBars(WPARAM wParam, LPARAM lParam);
  LRESULT OnGLCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnRefreshPanels(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetDropTargets(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowSendJobs(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowReport(WPARAM wParam, LPARAM lParam);
  LRESULT OnChooseSeries(WPARAM wParam, LPARAM lParam);
  LRESULT OnSelectStudy(WPARAM wParam, LPARAM lParam);
  LRESULT OnIsStudyLoading(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetStatusText(WPARAM wParam, LPARAM lParam);
  LRESULT OnStatusBarText(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenStudy(WPARAM wParam, LPARAM lParam);
  LRESULT OnCreateFolder(WPARAM wParam, LPARAM lParam);
  LRESULT OnCloseStudy(WPARAM wParam, LPARAM lParam);
  LRESULT OnAddStudy(WPARAM wParam, LPARAM lParam);
  LRESULT OnAddSeries(WPARAM wParam, LPARAM lParam);
  LRESULT OnEndSeries(WPARAM wParam, LPARAM lParam);
  LRESULT OnClosePatient(WPARAM wParam, LPARAM lParam);
  LRESULT OnEndStudy(WPARAM wParam, LPARAM lParam);
  LRESULT OnImageLoadFailure(WPARAM wParam, LPARAM lParam);
  LRESULT OnCheckStudySize(WPARAM wParam, LPARAM lParam);
  LRESULT OnStudyReleased(WPARAM wParam, LPARAM lParam);
  LRESULT OnRetrieveFromArchive(WPARAM wParam, LPARAM lParam);
  LRESULT OnNoMoreStudies(WPARAM wParam, LPARAM lParam);
  LRESULT OnAutoCloseStudy(WPARAM wParam, LPARAM lParam);
  LRESULT OnCloseNoStudies(WPARAM wParam, LPARAM lParam);
  LRESULT OnCopyData(WPARAM wParam, LPARAM lParam);

  // Commands.
  void OnAppExit();
  void OnSwitchThumbnails();
  void OnCrossRefLinesMenu();
  void OnSetDiagnosis();
  void OnCloseUnreported();
  void OnHelpReadme();
  void OnPatientMenu(UINT nID);
  void OnPatientListCommand();
  void OnStudyListCommand();
  void OnAutoOpenMenu();

 private:
  void CreateStatusBar();
  void CreateSeriesChooser();
  // Accepts from other processes the messages they may send.
  void AcceptForeignMessages();
  // The exit's first two steps; FALSE when the exit was cancelled.
  void CloseAllPatients();
  BOOL SavePreferencesAndCloseApps();
  // The pending-open count; one wait-cursor level while it is above 0.
  void RaisePendingOpens();
  void LowerPendingOpens();
  // The tab strip under the mouse cursor of the current desk, or null.
  CSeriesTabCtrl* TabStripUnderCursor();
  // Steps of OnOpenStudy.
  BOOL OpenLimitReached();
  void CloseFinderAndInBox();
  void LoadNewStudy(int nStudyId, void* pTarget, int nOption);
  void ShowOpenStudy(int nPatient, int nStudyId, void* pTarget);
  // The owner check of a series' notices: the desk of the patient that
  // still holds the series' study, or null.
  CQmDesk* DeskOfSeries(CFxSeries* pSeries, CFxPatient** ppPatient = nullptr);
  // Tells every loader to drop the study and waits up to 2000 ms in all
  // for their threads to come back to idle, serving sent messages.
  void CloseAndSyncLoaders(int nStudyId);
  void CloseInLoaders(int nStudyId);
  void SyncLoaders();
  // Runs the queue until it is empty or done() answers true; a quit taken
  // from the queue ends the pump and is posted again.
  void PumpWhile(const std::function<bool()>& done);
  // Steps of CloseStudy.
  BOOL CloseStudyOfPatient(CFxPatient* pPatient, CQmDesk* pDesk, CFxStudy* pStudy, BOOL bForce, BOOL bNotify);
  void AfterClose();
  void ApplyProtocolOfFrame(CQmDesk* pDesk, CFxFrame* pFrame, CFxStudy* pStudy);
  // The report tool's and the header viewer's windows hidden.
  void HideReportTool();
  void HideHeaderViewer();
  // The report tool's window placed on the monitor under the mouse pointer.
  void PlaceReportWindow();
  // The patient's line of the caption's patient list.
  CString PatientItemText(CFxPatient* pPatient);
  INT_PTR RunDialog(CDialog& dialog);

  // --- commands, command state, menus and toolbars ---
 public:
  // Makes sure m_spReportTool is set (created at most once a process);
  // TRUE when a report tool is held afterwards.
  BOOL StartReportTool();
  // Drops the report tool; always TRUE.
  BOOL ReleaseReportTool();
  // The report window for the study; FALSE for 0 or without a report tool.
  BOOL ShowReport(int nStudyId);
  BOOL IsRoleAllowed(const CStringArray& arrRoles);

  // Shows a drop-down menu at the screen point and answers the chosen
  // item's index, -1 for none; replaceable for tests.
  std::function<int(CGLMenu&, int, int)> m_pfnShowMenu;
  // The bridge's in-box and folder finder on a monitor; replaceable for tests.
  std::function<void(CRect)> m_pfnOpenInBox;
  std::function<void(CRect)> m_pfnOpenFolderFinder;
  // Runs the study list dialog; replaceable for tests.
  std::function<INT_PTR(CDialog&)> m_pfnRunStudyList;

  // A tool button (ids 1 to 50) and a view command (ids 51 to 99).
  void RunToolButton(UINT nID);
  void RunViewCommand(UINT nID);
  // Re-Order Images' choice on the series: 0 by position, 1 by image number.
  void ReorderSeries(CFxFrame* pFrame, CGLSeries* pSeries, int nChoice);
  void FlagSelectedImages();
  // The tool code of a tool button, 0 for an id without a tool.
  static int ToolButtonCode(UINT nID);
  // The left edge of a menu at the anchor with its widest item, kept on the
  // monitor.
  static int MenuLeft(int nLeft, int nWidest, CRect monitor);
  // Where a job list opens: the monitor's corner (left 0 becomes 1), the
  // button's lower left without a monitor.
  static CPoint JobListPoint(CRect monitor, CRect button);

 protected:
  void OnToolButton(UINT nID);
  void OnViewCommand(UINT nID);
  void OnFlagImagesCommand();
  void OnQuickViewer();
  void OnInBox();
  void OnPrintMenu();
  void OnSendMenu();
  void OnLaunchMenu();
  void OnConfiguration();
  void OnToggleOverlay();
  void OnToolBarShow(UINT nID);
  void OnToolBarMenu(UINT nID);
  // The report commands 32909 to 32911.
  void OnEditReport();
  void OnViewReport();
  void OnFindReport();

 private:
  // The command state of CN_UPDATE_COMMAND_UI; FALSE when no rule answers.
  BOOL UpdateCommandState(CCmdUI* pCmdUI, BOOL& bAnswer);
  BOOL UpdateReportCommand(CCmdUI* pCmdUI);
  BOOL AskHasReport(IQorReportTool* pTool, int nStudyId);
  BOOL IsDisplayProtocolFrame(CQmDesk* pDesk);
  BOOL HasAllowedLaunchApp();
  void EmbedToolInfo(class CTbControl* pMainBar);
  // The drop-down menus under a toolbar button: the menu's rectangle below
  // the button under the cursor (moved down nSteps more times by 200); FALSE
  // without a button.
  BOOL DropDownRect(int nSteps, CRect& rectMenu, CRect& rectButton);
  // Shows the filled menu at the rectangle's corner kept on the cursor's
  // monitor; the chosen item's command, -1 for none.
  int TrackDropDown(CGLMenu& menu, CRect rectMenu);
  void ShowHtmlInBoxAndMinimize();
  void OpenInBoxOnCursorMonitor();
  void OpenFolderFinderOnCursorMonitor();

  DECLARE_MESSAGE_MAP()
};

// The widths of status panes 1 and 2 for a client area of that width.
void MainStatusPaneWidths(int nClientWidth, int& nPane1, int& nPane2);
