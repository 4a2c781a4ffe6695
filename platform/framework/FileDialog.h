// The file-open dialog as a dialog object. The filter is given as pairs of
// description and pattern separated by '|' ("Images|*.dcm|All files|*.*||");
// a lone pattern ("*.*") is its own description. DoModal answers IDOK with
// the chosen path, or IDCANCEL (also when the dialog failed).
#pragma once

#include "controls/CommDlg.h"
#include "framework/Dialog.h"

#include <string>
#include <vector>

class CFileDialog : public CDialog {
 public:
  explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr);

  int DoModal() override;

  // The chosen path, its file name, the name without its extension, and the extension.
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileTitle() const;
  CString GetFileExt() const;

  // What the dialog is asked with; lpstrInitialDir and lpstrTitle may be set
  // before DoModal (they must outlive it).
  OPENFILENAME m_ofn{};

 protected:
  BOOL m_bOpenFileDialog;

 private:
  std::string m_strDefExt;
  std::vector<char> m_filter;  // double-zero terminated pairs
  std::vector<char> m_file;    // the path buffer
};
