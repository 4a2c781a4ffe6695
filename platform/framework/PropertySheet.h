// Property sheets: a dialog with a row of tabs across the top, one page per
// tab, and the OK, Cancel and Apply buttons below.
//
// A page (CPropertyPage) is a dialog made from its own template as a child of
// the sheet; its tab shows the template's caption. Pages are made when they
// are first shown. Switching tabs asks the page being left (OnKillActive,
// which checks its data); a page that refuses keeps the selection. The page
// being shown then gets OnSetActive.
//
// A page that has changes calls SetModified, which enables Apply. Apply (and
// OK) first ask the active page to be left, then run OnApply on every page
// made so far; the first page that refuses becomes the active page and
// stops the rest. After Apply every page is unmodified and Apply is disabled
// again. Cancel runs OnReset on every page made so far.
//
// DoModal runs the sheet modal and answers IDOK or IDCANCEL. Create makes a
// modeless sheet; OK and Cancel destroy it (a class that makes its sheets
// with new deletes them in PostNcDestroy).
#pragma once

#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

#include <vector>

class CPropertySheet;

// Messages of a page to its sheet.
#define PSM_CHANGED (WM_USER + 104)    // wParam: the page's window
#define PSM_UNCHANGED (WM_USER + 109)  // wParam: the page's window

// Sheet flags (m_psh.dwFlags).
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_MODELESS 0x00000400

// Child ids of the sheet's own controls.
#define ID_APPLY_NOW 0x3021
#define AFX_IDC_TAB_CONTROL 0x3020

// What the sheet keeps of its settings.
struct PROPSHEETHEADER {
  DWORD dwFlags = 0;
  UINT nStartPage = 0;
};

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)

 public:
  // nIDCaption: a string resource for the tab instead of the template's caption.
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
  explicit CPropertyPage(LPCSTR lpszTemplateName, UINT nIDCaption = 0);
  // A page deleted while its sheet lives leaves the sheet.
  ~CPropertyPage() override;

  // The page is about to be shown (after its window exists); FALSE keeps it hidden.
  virtual BOOL OnSetActive();
  // The page is about to be left: reads and checks its data; FALSE keeps it.
  virtual BOOL OnKillActive();
  // Apply or OK: runs OnOK; FALSE refuses (the sheet stays and shows this page).
  virtual BOOL OnApply();
  // Cancel: runs OnCancel.
  virtual void OnReset();
  // The page's part of OK and Cancel; both do nothing here (the sheet ends, not the page).
  void OnOK() override;
  void OnCancel() override;

  // Marks the page changed (Apply becomes enabled) or unchanged.
  void SetModified(BOOL bChanged = TRUE);
  BOOL IsModified() const { return m_bModified; }
  // The text of the page's tab.
  CString GetCaption() const;

 protected:
  // Keys go to the sheet, which handles the page's controls with its own.
  BOOL PreTranslateMessage(MSG* pMsg) override;

 private:
  friend class CPropertySheet;
  // Makes the page's window inside the sheet, hidden, at the rectangle.
  BOOL CreatePage(CPropertySheet* pSheet, const RECT& rect);
  // The page's size in pixels as its template lays it out; (0, 0) without a template.
  CSize GetTemplateSize() const;

  UINT m_nIDCaption = 0;
  BOOL m_bModified = FALSE;
  CPropertySheet* m_pSheet = nullptr;
};

class CPropertySheet : public CDialog {
  DECLARE_DYNAMIC(CPropertySheet)

 public:
  CPropertySheet() = default;
  // The caption from a string resource or a text; iSelectPage is shown first.
  explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  explicit CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CPropertySheet() override;

  // Pages stay the caller's: the sheet never deletes them. A sheet that owns
  // its pages may delete them in its OnDestroy.
  void AddPage(CPropertyPage* pPage);
  void RemovePage(CPropertyPage* pPage);
  void RemovePage(int nPage);
  int GetPageCount() const { return int(m_pages.size()); }
  CPropertyPage* GetPage(int nPage) const;
  int GetPageIndex(const CPropertyPage* pPage) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  // FALSE when the active page refuses to be left or there is no such page.
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage);
  void SetTitle(LPCSTR lpszText);
  CTabCtrl* GetTabControl() const { return m_wndTab.m_hWnd ? &m_wndTab : nullptr; }

  int DoModal() override;
  BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = DWORD(-1), DWORD dwExStyle = 0);
  // Runs after the tabs, pages and buttons are in place; derived sheets
  // place themselves here.
  BOOL OnInitDialog() override;

  PROPSHEETHEADER m_psh;

 protected:
  void OnDestroy() override;

  void OnTabSelChanging(NMHDR* pNMHDR, LRESULT* pResult);
  void OnTabSelChange(NMHDR* pNMHDR, LRESULT* pResult);
  void OnSheetOK();
  void OnSheetCancel();
  void OnApplyNow();
  LRESULT OnPageChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnPageUnchanged(WPARAM wParam, LPARAM lParam);
  LRESULT HandleSheetInit(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

 private:
  friend class CPropertyPage;
  // Takes a page that is being deleted off the sheet, without showing another.
  void ForgetPage(CPropertyPage* pPage);
  qor::framework::DialogTemplate SheetTemplate(DWORD dwStyle, DWORD dwExStyle) const;
  // Makes the tabs, the buttons and the first page, and sizes the sheet.
  void BuildSheet();
  // Makes the page's window if it has none yet.
  BOOL EnsurePage(CPropertyPage* pPage);
  // Leaves the active page and shows nPage; FALSE when the active page refuses.
  BOOL SwitchTo(int nPage, bool bAskActive);
  void ShowPage(int nPage);
  // Apply on every page made so far; FALSE when one refuses.
  BOOL ApplyPages();
  void UpdateApplyButton();
  void Finish(int nResult);

  std::vector<CPropertyPage*> m_pages;
  CString m_strCaption;
  mutable CTabCtrl m_wndTab;
  int m_nActive = -1;
  CRect m_rectPage;  // where pages go, in the sheet's client coordinates
  bool m_bModeless = false;
};
