// CQmPrintDlg: the floating window of the print tool. It chooses a printer
// and the print settings, and builds print jobs from the active frame's
// study: the selected images, the selected series, the whole study, the
// flagged images, or a capture of the screens (one job per study shown). It
// also opens the print customisation window and the print job list.
//
// No desk asks its factory for this window; the factory makes it when asked.
// A print screen's captures go into a folder of their own per job inside
// the print folder (see PrintJobFiles.h). Main thread only.
#pragma once

#include "PrintJobFiles.h"
#include "QmToolDlg.h"

#include "base/String.h"
#include "framework/ControlWrappers.h"
#include "framework/Controls.h"

#include <functional>
#include <string>
#include <vector>

class CFxFrame;
class CGLMenu;
class CPrintItem;
class CPrintJobsDlg;
class IPrintTool;

// What the print window counts on a frame.
struct CQmPrintCounts {
  int nSelectedImages = 0;
  int nSelectedSeries = 0;
  int nSeriesImages = 0;  // the images of the selected series
  int nStudyImages = 0;
  int nFlaggedImages = 0;
  bool bCustomPagesOpen = false;  // the print customisation window is shown
};

// The checks of the window that make up a file's print options.
struct CQmPrintChecks {
  BOOL bInverted = FALSE;
  BOOL bAnnotations = FALSE;
  BOOL bTextOverlay = FALSE;
  BOOL bOrientationMarks = FALSE;
  BOOL bScaleMarks = FALSE;
};

class CQmPrintDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmPrintDlg)

 public:
  static constexpr UINT IDD = 263;
  // The action buttons, each the mode it shows the window in.
  static constexpr int kPrintScreen = 1160, kPrintStudy = 1161, kPrintSeries = 1162, kPrintImages = 1163,
                       kPrintFlagged = 1167;
  static constexpr int kExamineJobs = 1165, kPrintCustom = 1166;

  explicit CQmPrintDlg(CWnd* pOwner = nullptr);
  ~CQmPrintDlg() override;

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }

  // Counts on a frame (none for null).
  static CQmPrintCounts Count(CFxFrame* pFrame);
  // The text of an action button's menu item; empty when the item is left
  // out (the flagged images when there are none, any other button).
  static CString ActionText(int nButton, const CQmPrintCounts& counts);
  // The text of the custom pages item.
  static CString CustomText(const CQmPrintCounts& counts);
  // Fills the print button's menu; every item's text is also written on the
  // window's matching button when the window is given.
  static void FillMenu(CGLMenu* pMenu, const CQmPrintCounts& counts, CWnd* pWindow);
  // Pages of a job: items over images per page, rounded up, times copies
  // (values not above 0 count as 1).
  static int PageCount(int nItems, int nPerPage, int nCopies);
  // A file's print options and a job's options, in the server's words.
  static CString FileOptions(const CPrintItem& item, const CQmPrintChecks& checks);
  static CString JobOptions(int nOrientation, BOOL bBanner);

  // Shows one action button (with the window cut below Cancel) and the
  // controls of its mode, then refreshes.
  void ShowMode(int nButton);
  int GetMode() const { return m_nMode; }
  // Fills the lists and writes the texts (only while visible).
  void Refresh();

  // Members, in their fixed order.
  CComboBox m_cbPrinter;          // 1189
  CComboBox m_cbImagesPerPage;    // 1185
  CSpinButtonCtrl m_spinCopies;   // 1005
  CButton m_btnExamineJobs;       // 1165
  CButton m_btnPrintCustom;       // 1166
  CButton m_btnActions[4];        // 1160 to 1163
  int m_nCopies = 1;
  BOOL m_bAnnotations = TRUE;
  BOOL m_bBanner = TRUE;
  BOOL m_bInverted = FALSE;
  BOOL m_bOrientationMarks = TRUE;
  BOOL m_bScaleMarks = TRUE;
  BOOL m_bTextOverlay = TRUE;
  int m_nOrientation = 2;
  int m_nPriority = 0;
  CString m_strPrinter;

  // Runs the job list modally; the tests give their own.
  std::function<void(CPrintJobsDlg&)> m_pfnRunJobList;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Cancel (id 1): reads the values, makes the select tool current, hides.
  void OnOK() override;
  void OnCancel() override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnPrinterChange();
  void OnImagesPerPageChange();
  void OnPrintCustom();
  void OnExamineJobs();
  void OnPrintScreenButton();
  void OnPrintStudy();
  void OnPrintSeries();
  void OnPrintImages();
  void OnPrintFlagged();
  LRESULT OnRefreshMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnPrintScreenMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnKitMessage(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  struct ScreenGroup;

  CFxFrame* ActiveFrame();
  void RefreshImagesPerPage();
  void RefreshOrientation();
  BOOL BannerChosen();
  // Steps of printing images: the job of the kind, true when the window is
  // to close.
  void PrintItemsOf(int nKind);
  bool PrintItems(int nKind);
  bool BuildItemsJob(IPrintTool* pTool, CFxFrame* pFrame, int nItems, const CString& strJob);
  // Steps of the print screen.
  void PrintScreen();
  std::vector<ScreenGroup> CaptureMonitors(const CString& strFolder, int nNumber);
  void SubmitScreenGroups(IPrintTool* pTool, std::vector<ScreenGroup>& groups);
  void CloseToSelectTool();

  int m_nMode = kPrintStudy;
  // The place of button 1161 in client coordinates, where the mode's button goes.
  CRect m_rcActionPlace{0, 0, 0, 0};
  CPrintSubmittedFolders m_submittedFolders;
};
