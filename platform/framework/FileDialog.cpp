// The file-open dialog over the controls' GetOpenFileName.
#include "framework/FileDialog.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kPathBuffer = 4096;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags, LPCSTR lpszFilter,
                         CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_file(kPathBuffer, '\0') {
  m_pParentWnd = pParentWnd;
  m_ofn.lStructSize = sizeof(OPENFILENAME);
  m_ofn.Flags = dwFlags;
  if (lpszDefExt) {
    m_strDefExt = lpszDefExt;
    m_ofn.lpstrDefExt = m_strDefExt.c_str();
  }
  if (lpszFileName) std::strncpy(m_file.data(), lpszFileName, m_file.size() - 1);
  if (lpszFilter && *lpszFilter) {
    m_filter.assign(lpszFilter, lpszFilter + std::strlen(lpszFilter));
    std::replace(m_filter.begin(), m_filter.end(), '|', '\0');
    m_filter.push_back('\0');
    m_filter.push_back('\0');
    m_ofn.lpstrFilter = m_filter.data();
  }
}

int CFileDialog::DoModal() {
  m_ofn.lpstrFile = m_file.data();
  m_ofn.nMaxFile = DWORD(m_file.size());
  if (!m_ofn.hwndOwner) {
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!owner) {
      CWnd* main = AfxGetMainWnd();
      owner = main ? main->GetSafeHwnd() : nullptr;
    }
    m_ofn.hwndOwner = owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
  }
  if (GetOpenFileName(&m_ofn)) return IDOK;
  m_file[0] = '\0';
  return IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_file.data()); }

CString CFileDialog::GetFileName() const {
  const CString path = GetPathName();
  const int cut = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
  return path.Mid(cut + 1);
}

CString CFileDialog::GetFileExt() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  return dot < 0 ? name : name.Left(dot);
}
