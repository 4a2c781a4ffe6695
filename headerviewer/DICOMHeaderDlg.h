// The header window: the header of one DICOM file, all its tags in one list
// or a chosen few (with the sequence items down to a nesting level) in the
// other. One per server process (sm_pMe).
#pragma once

#include "FontScaledDialog.h"

#include "framework/Afx.h"
#include "framework/ControlWrappers.h"

#include <atomic>
#include <string>
#include <vector>

// Ends the header window (its server's thread loop when the server runs for
// another process).
#define WM_HEADER_TERMINATE (WM_USER + 1)

class __attribute__((visibility("default"))) DICOMHeaderDlg : public CFontScaledDialog {
 public:
  enum { IDC_LIST_SELECTED = 1023, IDC_LIST_ALL = 1022, IDC_SHOW_SELECTED = 1024, IDC_LEVEL_MINUS = 4,
         IDC_LEVEL_PLUS = 3, IDC_OPEN_LABEL = 202, IDC_DUMP_LABEL = 203, IDC_OPEN_TIME = 204, IDC_DUMP_TIME = 205,
         IDC_BLANK = 206 };

  DICOMHeaderDlg(const char* file, CWnd* pParent, const char* extra);
  ~DICOMHeaderDlg() override;

  void SetParentWnd(CWnd* pParent);
  // Creates the window when needed and lists the file (or the one it holds);
  // 0 when the window cannot be made.
  int UpdateDialogContent(const char* file);
  void RedrawContols();
  void GetSelectedList();
  void SetSelectionFromList();
  void CopySelectedItems();
  void SelectLevelNObjects(int level);

  // When the server runs for another process, the quit of WM_HEADER_TERMINATE
  // ends the thread's loop with this code.
  static constexpr int kTerminateExitCode = 77;
  static void SetServesOtherProcess(bool other) { ms_bServesOtherProcess = other; }
  // The window of the one header window object, for the caller watch (any
  // thread); null while there is none.
  static HWND WindowForWatcher() { return ms_hwndWatched.load(); }

  static DICOMHeaderDlg* sm_pMe;

  CListCtrl m_lstSelected;
  CListCtrl m_lstAll;
  CString m_strFilePath;
  CString m_strExtraCaption;
  int m_nShowSelected = 0;
  int m_nLevel = 0;
  int m_nFirstShow = 1;
  WINDOWPLACEMENT m_placement{};
  bool m_bPlacedByCaller = false;  // m_placement was given for the next show
  std::vector<CString> m_astrSelected;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void PostNcDestroy() override;
  LRESULT OnTerminate(WPARAM, LPARAM);
  void OnSaveSelection();
  void OnShowImportantTags();
  void OnLevelPlus();
  void OnLevelMinus();
  DECLARE_MESSAGE_MAP()

 private:
  void ListFile();
  void SetupColumns(CListCtrl& list, bool withRepresentation);
  void ReadCheckBox();

  bool m_bDeleteWithWindow = false;
  static inline bool ms_bServesOtherProcess = false;
  static inline std::atomic<HWND> ms_hwndWatched{nullptr};
};
