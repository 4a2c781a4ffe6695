// CMailwickDlg: the inbox's main dialog. It lists the studies of the disc's
// study folder, one row each, in a sortable list whose columns, and the
// suppression of the Quick Start window, are kept in "Trayhold.user"; it
// opens the chosen study in the viewer, and below a dividing line it has an
// expert panel (keypad + twice opens it, keypad - twice closes it) with the
// study's record texts, its export and its reports.
#pragma once

#include "FontScaledDialog.h"
#include "InboxSettings.h"

#include "Ledgerly/QorBIStudyInfo.h"
#include "framework/ControlWrappers.h"
#include "framework/GdiObject.h"
#include "framework/ImageList.h"

#include <memory>
#include <optional>
#include <string>

class CMailwickDlgAutoProxy;
class CQorBackendAbstraction;

namespace qor::inbox {
// The program's study source, set by the application object; the dialog
// makes one of its own when none is set.
void SetStudySource(CQorBackendAbstraction* pSource);
CQorBackendAbstraction* GetStudySource();
// The column table of the list, built once at initialisation.
CInboxColumnTable& InboxColumnTable();
}  // namespace qor::inbox

class CMailwickDlg : public CFontScaledDialog {
 public:
  explicit CMailwickDlg(CWnd* pParent = nullptr);
  ~CMailwickDlg() override;

  CMailwickDlgAutoProxy* m_pAutoProxy = nullptr;

  // Writes the list's header (titles and widths) and the suppression into
  // "Trayhold.user"; 1 when written, else 0.
  int SaveUserSettings();
  // The file's text, or nothing; sets the suppression when the text asks.
  std::optional<std::string> LoadUserSettings();

  void FillStudyList();
  int FetchStudies();
  void SortStudyList(int nColumn, BOOL bToggle);
  void ShowStudyDetails(int nRow);
  void ShowStudyCaption(const CQorBIStudyInfo* pStudy);
  // Asks the caller's viewer to open the study.
  void OpenStudy(int nStudyID);
  // Whether the dialog may close (else it is hidden).
  BOOL CanExit();

  bool IsExpertPanelShown() const { return m_bExpertPanel; }
  int GetSortColumn() const { return m_nSortColumn; }
  int GetSortDirection() const { return m_nSortDirection; }
  CListCtrl& GetStudyList() { return m_listStudies; }
  const CString& GetStudyFolder() const { return m_strStudyFolder; }
  CQorBIStudyInfoArray& GetStudies() { return m_aStudies; }

  // The list's header control.
  HWND ListHeader() const;
  // The average character width the column table is measured in.
  int AveCharWidth() const;

  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  // The process whose viewer opens studies (the command line's caller id).
  virtual DWORD CallerID() const;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void OnPaint() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

  // Buttons and list notifications.
  void OnUpdateInbox();
  void OnViewStudy();
  void OnShowDetails();
  void OnGetFileInfo();
  void OnExport();
  void OnBrowse();
  void OnViewReports();
  void OnMarkReported();
  void OnListClick(NMHDR* pNMHDR, LRESULT* pResult);
  void OnListDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
  void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
  LRESULT OnSaveSettingsRequest(WPARAM wParam, LPARAM lParam);

  CQorBackendAbstraction& StudySource();

 private:
  void ShowQuickStart(CWnd* pParent, bool bTopmost);
  void BuildColumns();
  void CreateSortImages();
  void MeasureWindow();
  void ShowExpertPanel(bool bShow);
  // The key-up filter of the expert panel; true when the message is used.
  bool HandleKeyUp(const MSG& msg);
  void FillRow(int nRow, CQorBIStudyInfo* pStudy);
  // The id in box 1008.
  int StudyIDInBox();
  static int CALLBACK CompareRows(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

  int m_nFullWidth = 0;
  int m_nFullHeight = 0;
  int m_nCollapsedWidth = 0;
  int m_nCollapsedHeight = 0;
  int m_nSortColumn = 3;
  int m_nSortDirection = 1;
  CQorBIStudyInfoArray m_aStudies;
  CString m_strDateFormat;
  CListCtrl m_listStudies;
  CString m_strStudyFolder;
  int m_nShowDetails = 0;
  CString m_strCaptionPatient;
  CString m_strCaptionFirst;
  HICON m_hIcon = nullptr;
  CImageList m_imageSort;
  int m_nImageAscending = -1;
  int m_nImageDescending = -1;
  CFont m_fontBold;
  bool m_bExpertPanel = false;
  bool m_bKeySeen = false;
  DWORD m_dwPreviousKeyTime = 0;
  std::unique_ptr<CQorBackendAbstraction> m_pOwnSource;
};
