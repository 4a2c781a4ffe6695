// Property sheets and their pages.
#include "framework/PropertySheet.h"

#include "gdi/Gdi.h"

#include <algorithm>

using qor::framework::DialogTemplate;

namespace {

// The gap between two buttons is one pixel less than this, 6, in both the start position and the
// step in BuildSheet.
constexpr int kMargin = 7;  // pixels around the tabs and between the buttons
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
const CSize kEmptyPageSize(250, 150);  // a sheet without pages, or pages without templates

// The page's first control that takes the focus by Tab, judged by its own
// styles: the sheet may not be shown yet.
HWND FirstTabStop(HWND hPage) {
  // Looks at direct children in z-order, which is also the tab order. The mask includes
  // WS_DISABLED while the expected value does not, so a disabled control is skipped.
  for (HWND c = ::GetWindow(hPage, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    const DWORD style = DWORD(::GetWindowLongPtr(c, GWL_STYLE));
    if ((style & (WS_VISIBLE | WS_TABSTOP | WS_DISABLED)) == (WS_VISIBLE | WS_TABSTOP)) return c;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// CPropertyPage.

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate), m_nIDCaption(nIDCaption) {}

CPropertyPage::CPropertyPage(LPCSTR lpszTemplateName, UINT nIDCaption)
    : CDialog(lpszTemplateName), m_nIDCaption(nIDCaption) {}

CPropertyPage::~CPropertyPage() {
  // A page may be destroyed before its sheet; the sheet must then drop its pointer. The sheet's
  // destructor clears m_pSheet for the opposite order.
  if (m_pSheet) m_pSheet->ForgetPage(this);
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }

// Moves the controls' contents into the page's members. FALSE, when a value is not accepted, keeps
// the page active and also stops OK and Apply.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

// Empty, so that OnApply's call does not close the page as a dialog of its own. OnCancel is empty
// for the same reason, as OnReset calls it.
void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(BOOL bChanged) {
  // The flag is set before the message goes out, because the sheet's handler reads the flags of
  // its pages to enable or disable Apply. A page without a window just keeps the flag.
  m_bModified = bChanged;
  HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (sheet) ::SendMessage(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

CString CPropertyPage::GetCaption() const {
  CString caption;
  // The string resource comes first, then the template's caption; with neither, the tab gets an
  // empty text.
  if (m_nIDCaption && caption.LoadString(m_nIDCaption)) return caption;
  const DialogTemplate* t =
      m_lpDialogTemplate ? m_lpDialogTemplate : qor::framework::FindDialogTemplate(nullptr, m_lpszTemplateName);
  if (t) caption = t->caption.c_str();
  return caption;
}

CSize CPropertyPage::GetTemplateSize() const {
  const DialogTemplate* t =
      m_lpDialogTemplate ? m_lpDialogTemplate : qor::framework::FindDialogTemplate(nullptr, m_lpszTemplateName);
  // A page without a template counts as 0 by 0 and so does not enlarge the sheet.
  if (!t) return CSize(0, 0);
  RECT r{0, 0, t->cx, t->cy};
  // Template sizes are in dialog units, which depend on the font, so two pages with equal numbers
  // but different fonts can differ in pixels.
  qor::framework::DialogUnitsToPixels(qor::framework::DialogBaseUnits(t->fontFace, t->pointSize), &r);
  return CSize(r.right - r.left, r.bottom - r.top);
}

BOOL CPropertyPage::CreatePage(CPropertySheet* pSheet, const RECT& rect) {
  const DialogTemplate* found =
      m_lpDialogTemplate ? m_lpDialogTemplate : qor::framework::FindDialogTemplate(nullptr, m_lpszTemplateName);
  if (!found) return FALSE;
  // The page becomes a borderless child of the sheet, whatever its template says.
  DialogTemplate t = *found;
  t.style =
      (t.style & ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME | DS_CENTER)) |
      WS_CHILD | DS_CONTROL;
  t.x = t.y = 0;
  // Set before the window exists, so that code run during its creation can already reach the
  // sheet.
  m_pSheet = pSheet;
  if (!CreateIndirect(t, pSheet)) return FALSE;
  ::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

BOOL CPropertyPage::PreTranslateMessage(MSG*) { return FALSE; }

// ---------------------------------------------------------------------------
// CPropertySheet.

IMPLEMENT_DYNAMIC(CPropertySheet, CDialog)

BEGIN_MESSAGE_MAP(CPropertySheet, CDialog)
ON_MESSAGE(WM_INITDIALOG, HandleSheetInit)
ON_WM_DESTROY()
ON_NOTIFY(TCN_SELCHANGING, AFX_IDC_TAB_CONTROL, OnTabSelChanging)
ON_NOTIFY(TCN_SELCHANGE, AFX_IDC_TAB_CONTROL, OnTabSelChange)
ON_COMMAND(IDOK, OnSheetOK)
ON_COMMAND(IDCANCEL, OnSheetCancel)
ON_COMMAND(ID_APPLY_NOW, OnApplyNow)
ON_MESSAGE(PSM_CHANGED, OnPageChanged)
ON_MESSAGE(PSM_UNCHANGED, OnPageUnchanged)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  m_pParentWnd = pParentWnd;
  m_psh.nStartPage = iSelectPage;
  m_strCaption.LoadString(nIDCaption);
}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) : m_strCaption(pszCaption) {
  m_pParentWnd = pParentWnd;
  m_psh.nStartPage = iSelectPage;
}

CPropertySheet::~CPropertySheet() {
  // The window is destroyed only while it still maps to this object. The pages are not owned here:
  // they are merely detached, so that their later destructors do not call a sheet that is gone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  for (CPropertyPage* page : m_pages) page->m_pSheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
  // A null page or one already in the sheet is ignored, so a page has a single index.
  if (!pPage || GetPageIndex(pPage) >= 0) return;
  pPage->m_pSheet = this;
  m_pages.push_back(pPage);
  // On a sheet that is already built, the page gets its tab at once, and page 0 is shown if none
  // was active. Before that, BuildSheet makes the tabs.
  if (m_wndTab.m_hWnd) {
    m_wndTab.InsertItem(GetPageCount() - 1, pPage->GetCaption());
    if (m_nActive < 0) ShowPage(0);
  }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) { RemovePage(GetPageIndex(pPage)); }

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return;
  CPropertyPage* page = m_pages[size_t(nPage)];
  m_pages.erase(m_pages.begin() + nPage);
  // The page is out of the list and detached before its window goes, so nothing run by the
  // destruction finds it in the sheet.
  page->m_pSheet = nullptr;
  if (page->m_hWnd) page->DestroyWindow();
  if (!m_wndTab.m_hWnd) return;
  m_wndTab.DeleteItem(nPage);
  // Later pages move down by one: with page 2 active, removing page 0 makes the same page number
  // 1.
  if (nPage < m_nActive) {
    --m_nActive;
    m_wndTab.SetCurSel(m_nActive);
  } else if (nPage == m_nActive) {
    // Reset first, or ShowPage would take the page that moved into this index for the old one. The
    // follower takes over, or the new last page: removing page 2 of 3 shows page 1.
    m_nActive = -1;
    if (GetPageCount() > 0) ShowPage(std::min(nPage, GetPageCount() - 1));
  }
  UpdateApplyButton();
}

// Called from the page's destructor, so it just repairs the list, the active index and the tabs.
// Unlike RemovePage it shows no other page when the active one goes.
void CPropertySheet::ForgetPage(CPropertyPage* pPage) {
  const int index = GetPageIndex(pPage);
  if (index < 0) return;
  m_pages.erase(m_pages.begin() + index);
  pPage->m_pSheet = nullptr;
  if (index < m_nActive) --m_nActive;
  else if (index == m_nActive) m_nActive = -1;
  if (m_wndTab.m_hWnd) m_wndTab.DeleteItem(index);
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
  return nPage >= 0 && nPage < GetPageCount() ? m_pages[size_t(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* pPage) const {
  const auto it = std::find(m_pages.begin(), m_pages.end(), pPage);
  return it == m_pages.end() ? -1 : int(it - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_hWnd ? m_nActive : int(m_psh.nStartPage)); }

// Without a window there is no active page yet, so the planned start page is reported.
int CPropertySheet::GetActiveIndex() const { return m_hWnd ? m_nActive : int(m_psh.nStartPage); }

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    // Before the window exists this only notes the start page; no page is asked or created.
    m_psh.nStartPage = UINT(nPage);
    return TRUE;
  }
  return SwitchTo(nPage, true);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }

void CPropertySheet::SetTitle(LPCSTR lpszText) {
  m_strCaption = lpszText;
  if (m_hWnd) SetWindowText(m_strCaption);
}

DialogTemplate CPropertySheet::SheetTemplate(DWORD dwStyle, DWORD dwExStyle) const {
  DialogTemplate t;
  t.style = dwStyle | DS_SETFONT;
  t.exStyle = dwExStyle | WS_EX_CONTROLPARENT;
  t.cx = 100;  // the real size follows from the pages
  t.cy = 100;
  t.caption = m_strCaption.GetString();
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  return t;
}

int CPropertySheet::DoModal() {
  m_bModeless = false;
  // Clears what an earlier Create may have left, as the same object can be shown either way.
  m_psh.dwFlags &= ~DWORD(PSH_MODELESS);
  InitModalIndirect(SheetTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0), m_pParentWnd);
  return CDialog::DoModal();
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle) {
  // The default applies only to -1. A style given by the caller replaces it whole, so WS_VISIBLE
  // must then be included for the sheet to show at once.
  if (dwStyle == DWORD(-1)) dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
  m_bModeless = true;
  m_psh.dwFlags |= PSH_MODELESS;
  // A null parent keeps the one given to the constructor.
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return CreateIndirect(SheetTemplate(dwStyle, dwExStyle), m_pParentWnd);
}

LRESULT CPropertySheet::HandleSheetInit(WPARAM, LPARAM) {
  // Tabs, buttons and the start page exist before OnInitDialog runs, so an override can work with
  // them.
  BuildSheet();
  // FALSE from OnInitDialog means that it set the focus itself. The window is checked as well,
  // because the override may have closed the sheet.
  if (OnInitDialog() && m_hWnd) {
    // The focus goes to the first control of the page, or to the tabs.
    CPropertyPage* page = GetActivePage();
    HWND first = page && page->m_hWnd ? FirstTabStop(page->m_hWnd) : nullptr;
    SetDialogFocus(m_hWnd, first ? first : m_wndTab.m_hWnd);
  }
  return FALSE;  // the focus is set
}

BOOL CPropertySheet::OnInitDialog() { return CDialog::OnInitDialog(); }

void CPropertySheet::BuildSheet() {
  CSize pageSize(0, 0);
  // Width and height are maximized separately, so pages of 200 by 100 and 150 by 180 give room for
  // 200 by 180.
  for (const CPropertyPage* page : m_pages) {
    const CSize size = page->GetTemplateSize();
    pageSize.cx = std::max(pageSize.cx, size.cx);
    pageSize.cy = std::max(pageSize.cy, size.cy);
  }
  if (pageSize.cx <= 0 || pageSize.cy <= 0) pageSize = kEmptyPageSize;

  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  m_wndTab.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, CRect(0, 0, pageSize.cx, pageSize.cy), this,
                  AFX_IDC_TAB_CONTROL);
  m_wndTab.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (int i = 0; i < GetPageCount(); ++i) m_wndTab.InsertItem(i, m_pages[size_t(i)]->GetCaption());

  // The tabs are as big as a page needs, below the margin.
  CRect tab(0, 0, pageSize.cx, pageSize.cy);
  // AdjustRect with TRUE grows the page area to the whole tab control, which is then shifted so
  // that its corner lies at (7, 7). The call with FALSE goes back the other way and gives
  // m_rectPage, where EnsurePage puts every page.
  m_wndTab.AdjustRect(TRUE, &tab);
  tab.OffsetRect(kMargin - tab.left, kMargin - tab.top);
  m_wndTab.MoveWindow(&tab, FALSE);
  m_rectPage = tab;
  m_wndTab.AdjustRect(FALSE, &m_rectPage);

  // The buttons line up at the right below the tabs, in tab order after them.
  struct Button {
    UINT id;
    const char* text;
    DWORD style;
  };
  std::vector<Button> buttons{{IDOK, "OK", BS_DEFPUSHBUTTON}, {IDCANCEL, "Cancel", BS_PUSHBUTTON}};
  // Apply starts disabled; UpdateApplyButton enables it once a page reports a change.
  if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_DISABLED});
  const int y = tab.bottom + kMargin;
  // Three buttons need 3 * 75 + 2 * 6 = 237 pixels, so the first starts 237 left of the tabs'
  // right edge. With steps of 81 the last one ends exactly at that edge.
  int x = tab.right - int(buttons.size()) * kButtonWidth - (int(buttons.size()) - 1) * (kMargin - 1);
  for (const Button& b : buttons) {
    HWND button =
        ::CreateWindowEx(0, "Button", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style, x, y, kButtonWidth,
                         kButtonHeight, m_hWnd, reinterpret_cast<HMENU>(uintptr_t(b.id)), nullptr, nullptr);
    if (button) {
      ::SetWindowPos(button, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
      ::SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    x += kButtonWidth + kMargin - 1;
  }
  SetDefID(IDOK);

  // This is the client area with a margin at the right and bottom; AdjustWindowRectEx adds the
  // frame and caption that the style asks for.
  RECT window{0, 0, tab.right + kMargin, y + kButtonHeight + kMargin};
  ::AdjustWindowRectEx(&window, GetStyle(), FALSE, GetExStyle());
  SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  SetWindowText(m_strCaption);

  m_nActive = -1;
  // Clamped, since the start page was never checked against the number of pages: start page 5 of 3
  // pages shows page 2.
  if (GetPageCount() > 0) ShowPage(std::clamp(int(m_psh.nStartPage), 0, GetPageCount() - 1));
}

// Pages get their windows when first shown, so a page that was never visited has none, and the
// apply and reset loops skip it.
BOOL CPropertySheet::EnsurePage(CPropertyPage* pPage) {
  if (pPage->m_hWnd) return TRUE;
  if (!pPage->CreatePage(this, m_rectPage)) return FALSE;
  // In tab order the page's controls come right after the tabs.
  ::SetWindowPos(pPage->m_hWnd, m_wndTab.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

BOOL CPropertySheet::SwitchTo(int nPage, bool bAskActive) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  if (nPage == m_nActive) return TRUE;
  if (bAskActive && m_nActive >= 0 && !m_pages[size_t(m_nActive)]->OnKillActive()) return FALSE;
  ShowPage(nPage);
  // ShowPage returns nothing and may be refused by the new page, so success is read from the
  // active index.
  return m_nActive == nPage;
}

void CPropertySheet::ShowPage(int nPage) {
  // nPage must be valid, as it is not checked here. The old page is not asked either; callers that
  // need its consent call OnKillActive first.
  CPropertyPage* page = m_pages[size_t(nPage)];
  CPropertyPage* old = GetPage(m_nActive);
  // Noted before the page is created or activated, since both can move the focus.
  const HWND focus = ::GetFocus();
  if (!EnsurePage(page) || !page->OnSetActive()) {
    // The page stays hidden; the tabs keep showing the active page.
    m_wndTab.SetCurSel(m_nActive);
    return;
  }
  m_nActive = nPage;
  m_wndTab.SetCurSel(nPage);
  // The new page is shown before the old one is hidden, so the page area is not left empty between
  // the two.
  page->ShowWindow(SW_SHOW);
  if (old && old != page && old->m_hWnd) old->ShowWindow(SW_HIDE);
  // A focus left in the page now hidden moves to the new page; one that the
  // new page took while it was made goes back where it was.
  if (focus && old && old != page && old->m_hWnd && ::IsChild(old->m_hWnd, focus)) {
    HWND first = FirstTabStop(page->m_hWnd);
    SetDialogFocus(m_hWnd, first ? first : m_wndTab.m_hWnd);
  } else if (focus && ::GetFocus() != focus && ::IsWindow(focus) && ::IsChild(m_hWnd, focus)) {
    SetDialogFocus(m_hWnd, focus);
  }
}

void CPropertySheet::OnTabSelChanging(NMHDR*, LRESULT* pResult) {
  // A page that refuses to be left keeps the selection.
  CPropertyPage* active = GetPage(m_nActive);
  *pResult = active && !active->OnKillActive() ? TRUE : FALSE;
}

void CPropertySheet::OnTabSelChange(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  // The tab control has already moved and OnTabSelChanging has asked the old page, so ShowPage is
  // called directly; going through SwitchTo with the question would validate twice.
  const int selected = m_wndTab.GetCurSel();
  if (selected >= 0 && selected < GetPageCount()) ShowPage(selected);
}

// Applies the pages in order and stops at the first refusal. If page 1 of 3 refuses, page 0 stays
// applied with its flag cleared, page 2 is not asked, and page 1 is shown to the user.
BOOL CPropertySheet::ApplyPages() {
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = m_pages[size_t(i)];
    if (!page->m_hWnd) continue;  // never shown: nothing to apply
    if (!page->OnApply()) {
      if (i != m_nActive) ShowPage(i);
      UpdateApplyButton();
      return FALSE;
    }
    page->m_bModified = FALSE;
  }
  UpdateApplyButton();
  return TRUE;
}

void CPropertySheet::UpdateApplyButton() {
  if (!m_hWnd) return;
  HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW);
  if (!apply) return;
  const bool modified =
      std::any_of(m_pages.begin(), m_pages.end(), [](const CPropertyPage* p) { return p->m_bModified; });
  // The focus moves to OK before the button is disabled, because a disabled window that keeps the
  // focus would swallow the keyboard input.
  if (!modified && ::GetFocus() == apply) SetDialogFocus(m_hWnd, ::GetDlgItem(m_hWnd, IDOK));
  ::EnableWindow(apply, modified);
}

void CPropertySheet::OnSheetOK() {
  CPropertyPage* active = GetPage(m_nActive);
  // The active page has not been left yet, so its data is taken over here before the pages are
  // applied; a refusal keeps the sheet open.
  if (active && !active->OnKillActive()) return;
  if (!ApplyPages()) return;
  Finish(IDOK);
}

void CPropertySheet::OnSheetCancel() {
  // Cancel cannot be refused: OnKillActive is not called, and pages with a window are merely told
  // to reset.
  for (CPropertyPage* page : m_pages)
    if (page->m_hWnd) page->OnReset();
  Finish(IDCANCEL);
}

void CPropertySheet::OnApplyNow() {
  CPropertyPage* active = GetPage(m_nActive);
  if (active && !active->OnKillActive()) return;
  ApplyPages();
}

LRESULT CPropertySheet::OnPageChanged(WPARAM, LPARAM) {
  UpdateApplyButton();
  return 0;
}

LRESULT CPropertySheet::OnPageUnchanged(WPARAM, LPARAM) {
  UpdateApplyButton();
  return 0;
}

void CPropertySheet::Finish(int nResult) {
  // A modal sheet ends its loop and DoModal returns the result. A modeless one has no loop, so the
  // result is stored before the window goes, and members must not be touched afterwards.
  if (!m_bModeless) {
    EndDialog(nResult);
    return;
  }
  m_nModalResult = nResult;
  DestroyWindow();  // may delete this
}

void CPropertySheet::OnDestroy() {
  // The page windows go with the sheet, so no page is active any more; a later Create or DoModal
  // builds the sheet again from the start page.
  m_nActive = -1;
  CDialog::OnDestroy();
}
