// CQmPrintCustomDlg: the modeless window "Print Customization" in which the
// user composes print pages. Images are dropped (or inserted) onto the page
// shown in the window; pages are added, browsed, laid out in columns and
// rows, turned and deleted; Print renders every page into a bitmap file and
// sends all of them as one job to the print server.
//
// The pages hold the images of one patient: the first image names the
// patient, an image of another patient is refused, and the captions, the
// stored study id and BagID and the job name come from the images' own
// patient and study. Each job's files go into a folder of their own (mode
// 0700) inside the print folder; the folder of a job that was not submitted
// is removed with its files, a submitted job's folder once the server has
// emptied it. Main thread only.
#pragma once

#include "PrintJobFiles.h"
#include "ScalableDialog.h"

#include "framework/ControlWrappers.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#define IDD_PRINT_CUSTOM 262

class CGLRegion;
class CPrintPagePanel;
class CQmPrintPatient;
class IPrintTool;

// Messages of the window.
constexpr UINT WM_PRINTCREATEPAGE = WM_USER + 1;  // wParam a page, lParam a rectangle or 0
constexpr UINT WM_PRINTUPDATELAYOUT = WM_USER + 21;

class CQmPrintCustomDlg : public CScalableDialog {
  DECLARE_DYNAMIC(CQmPrintCustomDlg)

 public:
  explicit CQmPrintCustomDlg(CWnd* pParent = nullptr);
  // Deletes the pages and the print patient; removes the folders of
  // submitted jobs that their server has emptied.
  ~CQmPrintCustomDlg() override;

  // Adds the image of a dropped or named region to the pages; FALSE when
  // nothing was added (no region or image, a region of the current page,
  // an image of another patient than the pages').
  BOOL AddImage(CGLRegion* pRegion);
  // Deletes every page; the current page becomes -1 and the pages' patient
  // is forgotten.
  void ResetPages();
  // Shows the current page and sizes the window to it.
  void UpdateLayout();
  // With an index of 0 or more that index becomes current; the current index
  // is clamped to the list (an empty list first gets a new page); the
  // current page, its index written back.
  CPrintPagePanel* GetPage(int& nIndex);
  // Adds a page after the current one (a copy of its layout) or, without
  // pages, a 2 x 2 portrait page; it becomes current. An empty rectangle
  // places it on the page area.
  CPrintPagePanel* AddPage(CRect rect);
  // The current page or null, without making one.
  CPrintPagePanel* GetCurrentPage();
  int GetPageCount() const { return int(m_arrPages.size()); }
  CPrintPagePanel* GetPageAt(int nIndex) const;
  int GetCurrentIndex() const { return m_nCurrentPage; }
  // Sets the current page's grid and moves the images beyond it, page after
  // page, onto new pages; the current index stays.
  void SetPageGrid(int nCols, int nRows);
  // The pages' patient: name and medical id (empty while no image is on
  // the pages).
  const CString& GetPatientName() const { return m_strPatientName; }
  const CString& GetPatientID() const { return m_strPatientID; }
  // The print patient whose desk serves the pages.
  CQmPrintPatient* GetPrintPatient() const { return m_pPrintPatient; }

  // Page commands (buttons and combo boxes).
  void OnPreviousPage();
  void OnNextPage();
  void OnAddPage();
  void OnDeletePage();
  void OnPrinterChange();
  void OnOrientationChange();
  void OnLayout();

  // Members, in their fixed order.
  int m_nCurrentPage = -1;
  std::vector<std::unique_ptr<CPrintPagePanel>> m_arrPages;
  CSpinButtonCtrl m_spinCopies;
  CComboBox m_cbPrinter;
  CString m_strPrinter;
  BOOL m_bBanner = TRUE;
  int m_nCopies = 1;
  CWnd* m_pParentWnd = nullptr;
  CQmPrintPatient* m_pPrintPatient = nullptr;
  int m_nStudyFormalID = 0;
  int m_nBagID = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Print.
  void OnOK() override;
  void OnCancel() override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  LRESULT OnCreatePage(WPARAM wParam, LPARAM lParam);
  LRESULT OnDragOver(WPARAM wParam, LPARAM lParam);
  LRESULT OnDrop(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateLayoutMessage(WPARAM wParam, LPARAM lParam);
  // Print, Cancel, the page buttons and the layout button are drawn here.
  LRESULT OnDrawItemMessage(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // Steps of Print.
  void PrintPages(IPrintTool* pTool, const CString& strFolder);
  void RenderPages(IPrintTool* pTool, long nJob, BOOL bBanner, const std::string& strJobFolder);
  // The page area in client coordinates (control 1175).
  CRect PageAreaRect();
  void HideCurrentPage();
  void PostLayout();
  // Steps of the drawing.
  void DrawCaptionButton(HDC hdc, CRect rect, UINT nID, bool bPressed);
  void DrawPageButton(HDC hdc, CRect rect, UINT nBitmap, bool bPressed, bool bDisabled);
  void DrawLayoutButton(HDC hdc, CRect rect);

  CString m_strPatientName;
  CString m_strPatientID;
  // Folders of submitted jobs, removed once the server has emptied them.
  CPrintSubmittedFolders m_submittedFolders;
  // The page buttons' pictures, loaded on first use (bitmap id, handle).
  std::vector<std::pair<UINT, HBITMAP>> m_arrButtonBitmaps;
};

// The folder for temporary print files: the configuration's "PrintTempPath",
// made when missing. Empty, after an error is shown, when the entry is empty
// or the folder cannot be made.
CString QmGetPrintTempPath();
