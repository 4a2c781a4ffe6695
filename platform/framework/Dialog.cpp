// Dialogs and the dialog manager: creation from templates, the modal loop,
// keyboard navigation, default buttons, dialog items, command updates of
// controls and message boxes.
#include "framework/Dialog.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

#include "controls/CommCtrl.h"
#include "gdi/Gdi.h"
#include "kernel/MessageBox.h"
#include "ui/System.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using qor::framework::DialogTemplate;

// Builds dialog windows from templates, runs them modally or modeless, and handles their keyboard
// use. DoModal and Create both reach CreateFromTemplate, which makes the window and its controls
// and then sends WM_INITDIALOG. Keys offered to PreTranslateMessage go to IsDialogMessage, which
// turns them into WM_NEXTDLGCTL or WM_COMMAND for the dialog; DefWindowProc and the message map
// answer these. m_nDefID and m_hWndFocus carry the default button and the focus to restore, and
// clearing m_bModalLoop is what ends a modal loop.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

// Asks a control which keys it wants and what kind it is. With msg the control can decide for that
// one key; a null window answers 0, which matches no kind.
LRESULT DlgCode(HWND hwnd, MSG* msg = nullptr) {
  return hwnd ? ::SendMessage(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)) : 0;
}

bool IsPushButton(HWND hwnd) { return (DlgCode(hwnd) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

DWORD StyleOf(HWND hwnd) { return DWORD(GetWindowLongPtr(hwnd, GWL_STYLE)); }

bool CanTakeFocus(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }

// The controls of a dialog in tab order: its children in z-order, with the
// children of a WS_EX_CONTROLPARENT child (a page inside a sheet) in its place.
void CollectControls(HWND parent, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindowLongPtr(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      // A hidden or disabled page is left out whole, because its children may still report
      // themselves enabled.
      if (CanTakeFocus(c)) CollectControls(c, out);
    } else {
      out.push_back(c);
    }
  }
}

// The siblings that form hCtl's group: from the WS_GROUP control at or
// before it up to the next WS_GROUP control.
std::vector<HWND> GroupOf(HWND hCtl) {
  HWND first = hCtl;
  // Stops at the first sibling when no control before hCtl has WS_GROUP. For siblings G1, a, b,
  // G2, c, where the G controls carry the style, starting at b gives G1, a, b.
  while (!(StyleOf(first) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  std::vector<HWND> group{first};
  for (HWND c = GetWindow(first, GW_HWNDNEXT); c && !(StyleOf(c) & WS_GROUP); c = GetWindow(c, GW_HWNDNEXT))
    group.push_back(c);
  return group;
}

// Null for a window that is not bound to a CDialog, which the callers treat as failure or skip.
CDialog* DialogOf(HWND hwnd) { return dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd)); }

HWND DialogDefaultButton(HWND hDlg) {
  const DWORD def = DWORD(::SendMessage(hDlg, DM_GETDEFID, 0, 0));
  // The low word is an id only when the high word is DC_HASDEFID; without it the dialog has no
  // default button.
  return HIWORD(def) == DC_HASDEFID ? GetDlgItem(hDlg, LOWORD(def)) : nullptr;
}

// Gives the default look to the focused push button, or else to the
// dialog's default button, and takes it from every other push button.
void UpdateDefaultLook(HWND hDlg, HWND hFocus) {
  // With OK as default, focus on Cancel moves the look to Cancel, and focus on an edit gives it
  // back to OK. m_nDefID stays the same throughout.
  HWND wanted = hFocus && IsPushButton(hFocus) ? hFocus : DialogDefaultButton(hDlg);
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const LRESULT code = DlgCode(c);
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    const bool isDefault = (code & DLGC_DEFPUSHBUTTON) != 0;
    // Sent only where the look changes, which spares the other buttons a repaint.
    if (isDefault != (c == wanted)) ::SendMessage(c, BM_SETSTYLE, c == wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

// Presses a button the way a click does: WM_COMMAND with BN_CLICKED to the dialog.
void PressButton(HWND hDlg, int id, HWND hButton) {
  // A missing button still sends the command, so Escape works in a dialog without a Cancel button.
  // A disabled one beeps and sends nothing.
  if (hButton && !IsWindowEnabled(hButton)) {
    MessageBeep(0);
    return;
  }
  ::SendMessage(hDlg, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(hButton));
}

HWND OwnerTopLevel(CWnd* pParentWnd) {
  HWND parent = pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr;
  // Without a usable parent the main window becomes the owner. The root is taken because a modal
  // dialog has to disable the whole top-level window, not just a child of it.
  if (!parent) {
    CWnd* main = AfxGetMainWnd();
    parent = main ? main->GetSafeHwnd() : nullptr;
  }
  return parent && IsWindow(parent) ? GetAncestor(parent, GA_ROOT) : nullptr;
}

LPCSTR DialogClass() {
  static const bool controls = (InitCommonControls(), true);  // dialogs hold common controls
  (void)controls;
  // Dialogs answer GetClassName with the system's dialog class name, which
  // other programs search for.
  static LPCSTR name = [] {
    static const char kDialogClass[] = "#32770";
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &::DefWindowProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kDialogClass;
    WNDCLASS existing{};
    // Runs once for the process. Registration fails if the class already exists, which
    // GetClassInfo then accepts; the name is null when neither succeeds.
    return RegisterClass(&wc) || GetClassInfo(nullptr, kDialogClass, &existing) ? kDialogClass : nullptr;
  }();
  return name;
}

// The command state of one control of a dialog.
class CControlCmdUI : public CCmdUI {
 public:
  HWND m_hWndControl = nullptr;
  HWND m_hWndDialog = nullptr;

  void Enable(BOOL bOn) override {
    CCmdUI::Enable(bOn);
    // The focus moves on before the control is disabled, since a disabled window gets no keyboard
    // input. GetNextDlgTabItem answers the control itself when there is nowhere else to go.
    if (!bOn && GetFocus() == m_hWndControl)
      if (HWND next = GetNextDlgTabItem(m_hWndDialog, m_hWndControl, FALSE); next && next != m_hWndControl)
        SetDialogFocus(m_hWndDialog, next);
    EnableWindow(m_hWndControl, bOn);
  }
  void SetCheck(int nCheck) override {
    CCmdUI::SetCheck(nCheck);
    if (DlgCode(m_hWndControl) & DLGC_BUTTON) ::SendMessage(m_hWndControl, BM_SETCHECK, WPARAM(nCheck), 0);
  }
  void SetText(LPCSTR lpszText) override {
    CCmdUI::SetText(lpszText);
    CString current;
    CWnd::FromHandle(m_hWndControl)->GetWindowText(current);
    // Compared first, so that repeated updates with the same text do not repaint the control.
    if (current != (lpszText ? lpszText : "")) ::SetWindowText(m_hWndControl, lpszText);
  }
};

}  // namespace

void SetDialogFocus(HWND hDlg, HWND hCtl) {
  if (!hCtl) return;
  // Selects the whole text, so that typing replaces it.
  if (DlgCode(hCtl) & DLGC_HASSETSEL) ::SendMessage(hCtl, EM_SETSEL, 0, -1);
  HWND dialog = GetParent(hCtl);  // a page inside a sheet keeps its own default button
  UpdateDefaultLook(dialog ? dialog : hDlg, hCtl);
  ::SetFocus(hCtl);
  // Remembered for WM_SETFOCUS, which returns the focus here when the dialog gets it back.
  if (CDialog* dlg = DialogOf(hDlg)) dlg->m_hWndFocus = hCtl;
}

// ---------------------------------------------------------------------------
// The dialog manager.

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> controls;
  CollectControls(hDlg, controls);
  const int n = int(controls.size());
  // Stays -1 when hCtl is null or not among the controls; the search then starts at the first
  // control, or at the last when going back.
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (controls[size_t(i)] == hCtl) at = i;
  for (int step = 1; step <= n; ++step) {
    // Adding n * 2 keeps the sum positive, as step goes up to n. With four controls, going back
    // from index 0 gives (0 - 1 + 8) % 4 = 3, and going forward from 3 gives 12 % 4 = 0. The last
    // step comes back to hCtl itself.
    int i = at < 0 ? (bPrevious ? n - step : step - 1) : (at + (bPrevious ? -step : step) + n * 2) % n;
    HWND c = controls[size_t(i)];
    if ((StyleOf(c) & WS_TABSTOP) && CanTakeFocus(c)) return c;
  }
  return hCtl;
}

HWND GetNextDlgGroupItem(HWND, HWND hCtl, BOOL bPrevious) {
  if (!hCtl) return nullptr;
  const std::vector<HWND> group = GroupOf(hCtl);
  const int n = int(group.size());
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (group[size_t(i)] == hCtl) at = i;
  for (int step = 1; step < n; ++step) {
    // Wraps within the group. One n is enough here, because step stays below n.
    HWND c = group[size_t((at + (bPrevious ? -step : step) + n) % n)];
    if (CanTakeFocus(c)) return c;
  }
  return hCtl;
}

// Tab into a group of radio buttons lands on the checked one.
static HWND CheckedRadioOf(HWND hCtl) {
  // Anything but an unchecked radio button is returned as it is. If no button of the group is
  // checked, the focus stays with hCtl.
  if (!(DlgCode(hCtl) & DLGC_RADIOBUTTON) || ::SendMessage(hCtl, BM_GETCHECK, 0, 0) == BST_CHECKED) return hCtl;
  for (HWND c : GroupOf(hCtl))
    if ((DlgCode(c) & DLGC_RADIOBUTTON) && CanTakeFocus(c) && ::SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED)
      return c;
  return hCtl;
}

BOOL IsDialogMessage(HWND hDlg, LPMSG msg) {
  // FALSE means that the message belongs to another window and the caller still has to dispatch
  // it. After this test the message is used up here, and dispatching it again would deliver it
  // twice.
  if (!hDlg || !msg || (msg->hwnd != hDlg && !IsChild(hDlg, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    const LRESULT code = DlgCode(msg->hwnd, msg);
    const bool wantsAll = (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0;
    switch (msg->wParam) {
      case VK_TAB:
        // Leaving the switch hands the key to the control through the dispatch below, as for an
        // edit that takes tabs itself.
        if (wantsAll || (code & DLGC_WANTTAB)) break;
        ::SendMessage(hDlg, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
        return TRUE;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: {
        if (wantsAll || (code & DLGC_WANTARROWS)) break;
        HWND focus = GetFocus();
        if (!focus || !IsChild(hDlg, focus)) break;
        // Left and up go back, right and down go forward, whatever the layout of the group.
        HWND next = GetNextDlgGroupItem(hDlg, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
        if (next && next != focus) {
          SetDialogFocus(hDlg, next);
          // An automatic radio button is clicked, so that it is checked and the dialog is told.
          // The type is tested together with DLGC_RADIOBUTTON because these style bits mean
          // something else on other controls.
          const DWORD type = StyleOf(next) & BS_TYPEMASK;
          if ((DlgCode(next) & DLGC_RADIOBUTTON) && type == BS_AUTORADIOBUTTON) ::SendMessage(next, BM_CLICK, 0, 0);
        }
        return TRUE;
      }
      case VK_RETURN: {
        if (wantsAll) break;
        HWND focus = GetFocus();
        if (focus && IsChild(hDlg, focus) && IsPushButton(focus)) {
          // The command goes to the button's own parent, so a button on a page reports to the
          // page.
          PressButton(GetParent(focus), GetDlgCtrlID(focus), focus);
        } else {
          const DWORD def = DWORD(::SendMessage(hDlg, DM_GETDEFID, 0, 0));
          // Enter without a default button acts as OK, even if the dialog has no such button.
          const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          PressButton(hDlg, id, GetDlgItem(hDlg, id));
        }
        return TRUE;
      }
      case VK_ESCAPE:
        if (wantsAll) break;
        PressButton(hDlg, IDCANCEL, GetDlgItem(hDlg, IDCANCEL));
        return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

// Works for CDialog windows; any other handle gives FALSE.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  CDialog* dlg = DialogOf(hDlg);
  if (!dlg) return FALSE;
  dlg->EndDialog(int(nResult));
  return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  CDialog* dlg = DialogOf(hDlg);
  if (!dlg || !lpRect) return FALSE;
  qor::framework::DialogUnitsToPixels(dlg->m_baseUnits, lpRect);
  return TRUE;
}

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item && SetWindowText(item, lpString);
}

UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) {
    // Leaves the caller an empty string instead of an unset buffer when the item is missing.
    if (lpString && cchMax > 0) *lpString = 0;
    return 0;
  }
  return UINT(GetWindowText(item, lpString, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  char text[16];
  // The same bits are shown either way: 0xFFFFFFFF gives "-1" signed and "4294967295" unsigned.
  if (bSigned) std::snprintf(text, sizeof text, "%d", int(uValue));
  else std::snprintf(text, sizeof text, "%u", uValue);
  return SetDlgItemText(hDlg, nIDDlgItem, text);
}

UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  // Set first, so that every early return counts as a failure. This flag is what tells a real 0
  // from text that could not be read.
  if (lpTranslated) *lpTranslated = FALSE;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) return 0;
  CString text;
  CWnd::FromHandle(item)->GetWindowText(text);
  text.Trim();
  // strtoull accepts a minus sign and wraps, so "-1" has to be refused before it is parsed as
  // unsigned.
  if (text.IsEmpty() || (!bSigned && text[0] == '-')) return 0;
  char* end = nullptr;
  errno = 0;
  const long long value = bSigned ? std::strtoll(text, &end, 10) : (long long)std::strtoull(text, &end, 10);
  if (errno || !end || *end) return 0;
  // An unsigned number above the long long range turns negative in the cast, which the value < 0
  // test catches.
  if (bSigned ? (value < INT32_MIN || value > INT32_MAX) : (value < 0 || value > (long long)UINT32_MAX)) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return UINT(value);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (!item) return FALSE;
  ::SendMessage(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  return item ? UINT(::SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends are included, and ids without a control are skipped. An nIDCheckButton outside the
// range clears the whole group.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    if (HWND item = GetDlgItem(hDlg, id))
      ::SendMessage(item, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? ::SendMessage(item, Msg, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------
// Dialog items on any window.

void CWnd::SetDlgItemText(int nID, LPCSTR lpszString) { ::SetDlgItemText(m_hWnd, nID, lpszString); }

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  rString.Empty();
  if (CWnd* item = GetDlgItem(nID)) item->GetWindowText(rString);
  return rString.GetLength();
}

int CWnd::GetDlgItemText(int nID, LPSTR lpStr, int nMaxCount) const {
  return int(::GetDlgItemText(m_hWnd, nID, lpStr, nMaxCount));
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
  return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
UINT CWnd::IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
}

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessage(m_hWnd, nID, message, wParam, lParam);
}

void CWnd::UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
  if (!pTarget) return;
  CControlCmdUI state;
  state.m_hWndDialog = m_hWnd;
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    // Cut to 16 bits, so that an id of -1 compares equal to 0xFFFF.
    const UINT id = UINT(WORD(::GetDlgCtrlID(c)));
    if (id == 0 || id == 0xFFFF) continue;  // unnamed statics
    state.m_nID = id;
    state.m_hWndControl = c;
    // Without a handler only push buttons are disabled: check boxes, radio
    // buttons, group boxes and the other controls keep working.
    bool disable = bDisableIfNoHndler && (DlgCode(c) & DLGC_BUTTON);
    // The bits name a button type only on buttons. Other controls already have disable false, so a
    // chance match there changes nothing.
    const DWORD type = StyleOf(c) & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_GROUPBOX || type == BS_AUTORADIOBUTTON)
      disable = false;
    state.DoUpdate(pTarget, disable);
  }
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  RECT self{}, around{};
  ::GetWindowRect(m_hWnd, &self);
  const bool child = (GetStyle() & WS_CHILD) != 0;
  // A child is centred in the client area of this window. Other windows are centred over its frame
  // if it is visible and not minimised, and otherwise in the work area of their monitor.
  HWND center = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetParent(m_hWnd);
  if (child && center) {
    ::GetClientRect(center, &around);
    ::MapWindowPoints(center, nullptr, reinterpret_cast<LPPOINT>(&around), 2);
  } else if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
    ::GetWindowRect(center, &around);
  } else {
    MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
    GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
    around = info.rcWork;
  }
  const int cx = self.right - self.left, cy = self.bottom - self.top;
  // In screen coordinates: a 200 by 100 window in an area from 0,0 to 1000,800 goes to 400,350.
  POINT pt{(around.left + around.right) / 2 - cx / 2, (around.top + around.bottom) / 2 - cy / 2};
  // A child's position counts from its real parent, even when it was centred on another window.
  if (child) ::ScreenToClient(::GetParent(m_hWnd), &pt);
  ::SetWindowPos(m_hWnd, nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// CDialog.

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
  // A value below 0x10000 is a numeric id carried in the pointer and must not be read as text. A
  // real name is copied, so the caller's string need not outlive the constructor.
  if (reinterpret_cast<uintptr_t>(lpszTemplateName) < 0x10000) {
    m_lpszTemplateName = lpszTemplateName;
    m_nIDHelp = UINT(reinterpret_cast<uintptr_t>(lpszTemplateName));
  } else {
    m_strTemplateName = lpszTemplateName;
    m_lpszTemplateName = m_strTemplateName.c_str();
  }
}

CDialog::~CDialog() {
  // Destroyed here, while the object is still a dialog, rather than by CWnd.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  ReleaseFont();
}

void CDialog::ReleaseFont() {
  if (m_hFont) DeleteObject(m_hFont);
  m_hFont = nullptr;
}

const DialogTemplate* CDialog::ResolveTemplate() const {
  // A template given to InitModalIndirect takes precedence over the name.
  if (m_lpDialogTemplate) return m_lpDialogTemplate;
  return qor::framework::FindDialogTemplate(nullptr, m_lpszTemplateName);
}

BOOL CDialog::CreateFromTemplate(const DialogTemplate& t, HWND hWndParent) {
  if (m_hWnd) return FALSE;
  ReleaseFont();
  m_baseUnits = qor::framework::DialogBaseUnits(t.fontFace, t.pointSize);
  m_hFont = qor::framework::CreateDialogFont(t.fontFace, t.pointSize);
  // Default button and focus are reset because the same object may create its window again.
  m_nDefID = 0;
  m_hWndFocus = nullptr;

  // Created hidden, so that the user does not see it being filled; it is shown at the end or by
  // the modal loop.
  DWORD style = t.style & ~WS_VISIBLE;
  DWORD exStyle = t.exStyle;
  if (style & DS_CONTROL) {
    style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)) | WS_CHILD;
    // Makes CollectControls descend into the page, so that its controls join the tab order of the
    // dialog around it.
    exStyle |= WS_EX_CONTROLPARENT;
  }
  RECT r{t.x, t.y, t.x + t.cx, t.y + t.cy};
  qor::framework::DialogUnitsToPixels(m_baseUnits, &r);
  // The template measures the client area, so the frame is added around it.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  // Template positions count from the owner's client area unless DS_ABSALIGN is set. An owner
  // whose client area starts at 100,50 on the screen moves the rectangle by that much.
  if (!(style & WS_CHILD) && !(style & DS_ABSALIGN) && hWndParent) {
    POINT origin{0, 0};
    ::ClientToScreen(hWndParent, &origin);
    OffsetRect(&r, origin.x, origin.y);
  }
  if (!CreateEx(exStyle, DialogClass(), t.caption.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                hWndParent, nullptr))
    return FALSE;

  HFONT font = m_hFont ? m_hFont : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  for (const auto& item : t.items) {
    RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
    qor::framework::DialogUnitsToPixels(m_baseUnits, &ir);
    HWND control = ::CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                    ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, m_hWnd,
                                    reinterpret_cast<HMENU>(uintptr_t(WORD(item.id))), nullptr, nullptr);
    if (!control) {
      AfxTrace("dialog \"%s\": no control of class \"%s\" (id %u)\n", t.caption.c_str(), item.className.c_str(),
               item.id);
      // One control that cannot be made fails the whole dialog.
      DestroyWindow();
      return FALSE;
    }
    // Below the controls before it: z-order is the tab order.
    ::SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    ::SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The first default push button of the template becomes the default. It has to be known before
    // WM_INITDIALOG, whose handler may ask for it or change it.
    if (!m_nDefID && (DlgCode(control) & DLGC_DEFPUSHBUTTON)) m_nDefID = item.id;
  }

  HWND first = GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
  const LRESULT setFocus = SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
  if (!m_hWnd) return FALSE;  // destroyed while initialising
  // A handler that returns FALSE keeps the focus it has set itself. The handler may also have
  // destroyed the control, hence IsWindow.
  if (setFocus && first && IsWindow(first)) { SetDialogFocus(m_hWnd, CheckedRadioOf(first)); }
  // After WM_INITDIALOG, so that a size changed by the handler counts.
  if (t.style & DS_CENTER) CenterWindow();
  if ((t.style & WS_VISIBLE) && !m_bModal) ShowWindow(SW_SHOWNORMAL);
  return TRUE;
}

BOOL CDialog::Create(LPCSTR lpszTemplateName, CWnd* pParentWnd) {
  if (reinterpret_cast<uintptr_t>(lpszTemplateName) < 0x10000) {
    if (!m_nIDHelp) m_nIDHelp = UINT(reinterpret_cast<uintptr_t>(lpszTemplateName));
    m_lpszTemplateName = lpszTemplateName;
  } else {
    m_strTemplateName = std::string(lpszTemplateName);  // may be our own name
    m_lpszTemplateName = m_strTemplateName.c_str();
  }
  const DialogTemplate* t = qor::framework::FindDialogTemplate(nullptr, m_lpszTemplateName);
  if (!t) return FALSE;
  // Copied, because handlers that run during creation may change the registry.
  const DialogTemplate copy = *t;
  return CreateIndirect(copy, pParentWnd);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd); }

BOOL CDialog::CreateIndirect(const DialogTemplate& dialogTemplate, CWnd* pParentWnd) {
  m_pParentWnd = pParentWnd;
  HWND parent = nullptr;
  // A page or child needs the very window it sits in as parent. Other dialogs are owned by its
  // top-level window.
  if ((dialogTemplate.style & (WS_CHILD | DS_CONTROL)) && pParentWnd) parent = pParentWnd->GetSafeHwnd();
  else parent = OwnerTopLevel(pParentWnd);
  return CreateFromTemplate(dialogTemplate, parent);
}

BOOL CDialog::InitModalIndirect(const DialogTemplate& dialogTemplate, CWnd* pParentWnd) {
  // Kept by value, so that the caller's template may go before DoModal. A null pParentWnd leaves
  // the parent from the constructor.
  m_indirect = dialogTemplate;
  m_lpDialogTemplate = &m_indirect;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return TRUE;
}

int CDialog::DoModal() {
  const DialogTemplate* found = ResolveTemplate();
  if (!found) return -1;
  const DialogTemplate t = *found;  // the registry may change while the dialog runs

  // A drag or a tracking loop of this thread ends before the dialog starts.
  qor::ui::CancelCaptureMode();
  HWND owner = OwnerTopLevel(m_pParentWnd);
  // An owner that was already disabled, say by an outer dialog, is not enabled again at the end.
  const bool disableOwner = owner && ::IsWindowEnabled(owner);
  if (disableOwner) ::EnableWindow(owner, FALSE);

  m_bModal = true;
  m_bModalLoop = true;  // EndDialog in OnInitDialog ends the dialog before its loop
  // Stands until EndModalLoop records a result.
  m_nModalResult = -1;
  if (CreateFromTemplate(t, owner)) {
    if (m_bModalLoop) RunModalLoop();
    if (m_hWnd)
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  // The owner comes back before the dialog goes, so that it is activated again.
  if (disableOwner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (owner && ::IsWindow(owner) && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
  // Cleared before the window is destroyed: with the flag still set, OnNcDestroy would replace the
  // result by IDCANCEL.
  m_bModalLoop = false;
  DestroyWindow();
  m_bModal = false;
  return m_nModalResult;
}

int CDialog::RunModalLoop(DWORD) {
  // Sets the flag again, which is why DoModal tests it before calling: a dialog ended in
  // OnInitDialog would otherwise start its loop.
  m_bModalLoop = true;
  if (m_hWnd && !IsWindowVisible()) ShowWindow(SW_SHOWNORMAL);
  HWND owner = ::GetParent(m_hWnd);
  MSG msg{};
  while (m_bModalLoop && m_hWnd) {
    // Each time the queue runs empty, the owner and the dialog are told once, and then GetMessage
    // waits.
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (owner && ::IsWindow(owner))
        ::SendMessage(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, 0);
      // An idle handler may have ended or destroyed the dialog; going on would wait for a message
      // that may not come.
      if (!m_bModalLoop || !m_hWnd) break;
    }
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // The thread is told to end: the dialog ends, and so does the next loop out.
      PostQuitMessage(int(msg.wParam));
      EndModalLoop(-1);
      break;
    }
    CWinThread* thread = AfxGetThread();
    // A message that was taken, such as a key used by IsDialogMessage, has already been dispatched
    // or handled.
    const BOOL taken = thread ? thread->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(nullptr, &msg);
    if (!taken) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return m_nModalResult;
}

BOOL CDialog::ContinueModal() { return m_bModalLoop; }

void CDialog::EndModalLoop(int nResult) {
  m_nModalResult = nResult;
  if (m_bModalLoop) {
    m_bModalLoop = false;
    if (m_hWnd) PostMessage(WM_NULL);  // wakes the loop if it waits
  }
}

void CDialog::EndDialog(int nResult) {
  // A modeless dialog is hidden, not destroyed; its window lives until someone destroys it.
  if (m_bModal) {
    EndModalLoop(nResult);
  } else {
    m_nModalResult = nResult;
    if (m_hWnd) ShowWindow(SW_HIDE);
  }
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A refused value keeps the dialog open, with the focus on the control at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  // Saved rather than cleared afterwards, so that a nested UpdateData does not lift the lock of
  // the outer one.
  const bool wasLocked = m_bInUpdateData;
  m_bInUpdateData = true;
  CDataExchange dx(this, bSaveAndValidate);
  BOOL ok = TRUE;
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    e->Delete();
    ok = FALSE;
  } catch (...) {
    // Without this, an exception passing through would leave the lock set, and the dialog would go
    // on dropping its controls' notifications.
    m_bInUpdateData = wasLocked;
    throw;
  }
  m_bInUpdateData = wasLocked;
  return ok;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM && lParam) {
    auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
    // A check list box draws its own items, so the dialog passes the request back to the object
    // bound to it.
    if (auto* box = dynamic_cast<CCheckListBox*>(FromHandlePermanent(draw->hwndItem))) {
      box->DrawItem(draw);
      return TRUE;
    }
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Writing to a control makes it send notifications such as EN_CHANGE, which would look like
  // input by the user. Commands without a control window, such as those from menus, have lParam 0
  // and still pass.
  if (m_bInUpdateData && lParam) return TRUE;
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (m_bInUpdateData) return TRUE;
  return CWnd::OnNotify(wParam, lParam, pResult);
}

void CDialog::NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  // The 1 in lParam says that wParam is a window rather than a direction.
  if (pWndCtrl) ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), 1);
}

void CDialog::SetDefID(UINT nID) { ::SendMessage(m_hWnd, DM_SETDEFID, nID, 0); }
DWORD CDialog::GetDefID() const { return DWORD(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }

void CDialog::MapDialogRect(LPRECT lpRect) const { qor::framework::DialogUnitsToPixels(m_baseUnits, lpRect); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // IsDialogMessage also dispatches what it does not use, so messages other than keys are kept
  // from it and left to the caller.
  if (!m_hWnd || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  return IsDialogMessage(pMsg);
}

BOOL CDialog::IsDialogMessage(LPMSG lpMsg) { return ::IsDialogMessage(m_hWnd, lpMsg); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Closing counts as Cancel, so OnCancel decides what happens, and a disabled Cancel button
    // blocks it with a beep.
    case WM_CLOSE: PressButton(m_hWnd, IDCANCEL, ::GetDlgItem(m_hWnd, IDCANCEL)); return 0;
    case DM_GETDEFID: return m_nDefID ? LRESULT(MAKELONG(WORD(m_nDefID), DC_HASDEFID)) : 0;
    case DM_SETDEFID: {
      m_nDefID = UINT(wParam);
      HWND focus = ::GetFocus();
      // Redrawn at once, but a focused push button keeps the default look over the new default.
      UpdateDefaultLook(m_hWnd, focus && ::IsChild(m_hWnd, focus) ? focus : nullptr);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target = nullptr;
      if (LOWORD(lParam)) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        HWND focus = ::GetFocus();
        // Focus outside the dialog starts the search from the first control, or from the last when
        // going back.
        if (focus && !::IsChild(m_hWnd, focus)) focus = nullptr;
        target = GetNextDlgTabItem(m_hWnd, focus, wParam != 0);
        if (target) target = CheckedRadioOf(target);
      }
      SetDialogFocus(m_hWnd, target);
      return 0;
    }
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m_hFont);
    case WM_SETFOCUS: {
      // The dialog passes the focus on to the control that had it last. If that one is gone,
      // hidden or disabled, the first tab stop gets it.
      HWND back = m_hWndFocus && ::IsWindow(m_hWndFocus) && CanTakeFocus(m_hWndFocus)
                      ? m_hWndFocus
                      : GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
      if (back) SetDialogFocus(m_hWnd, back);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        // Noted when the window loses activation, since the user may have moved the focus by
        // mouse, past SetDialogFocus.
        if (focus && ::IsChild(m_hWnd, focus)) m_hWndFocus = focus;
      }
      break;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

void CDialog::OnNcDestroy() {
  // A window destroyed while its loop still runs ends as cancelled; a result set earlier by
  // EndDialog is kept.
  EndModalLoop(m_bModalLoop ? IDCANCEL : m_nModalResult);
  m_hWndFocus = nullptr;
  // Held in a local, because the object may be gone after the base call. Clearing m_hFont keeps
  // the destructor from deleting the font a second time.
  HFONT font = m_hFont;
  m_hFont = nullptr;
  CWnd::OnNcDestroy();  // may delete this
  if (font) DeleteObject(font);
}

// ---------------------------------------------------------------------------
// Message boxes.

int CWinApp::DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT) {
  // The active window comes first, so that a box raised from a dialog is owned by that dialog
  // rather than by the main window.
  HWND owner = ::GetActiveWindow();
  if (!owner) {
    CWnd* main = AfxGetMainWnd();
    owner = main ? main->GetSafeHwnd() : nullptr;
  }
  if (owner) owner = ::GetAncestor(owner, GA_ROOT);
  return ::MessageBox(owner, lpszPrompt, m_pszAppName, nType);
}

void CWinApp::EnableModeless(BOOL bEnable) {
  CWnd* main = GetMainWnd();
  HWND hwnd = main ? main->GetSafeHwnd() : nullptr;
  if (!bEnable) {
    // Calls nest: only the first disable touches the main window, and only the matching last
    // enable restores it. After two disables and one enable the count is 1 and the window stays
    // disabled.
    if (m_nModelessDisabled++ == 0 && hwnd) {
      // Remembered, so that a main window already disabled by something else is not enabled at the
      // end.
      m_bMainWasEnabled = ::IsWindowEnabled(hwnd) != FALSE;
      ::EnableWindow(hwnd, FALSE);
    }
  } else if (m_nModelessDisabled > 0 && --m_nModelessDisabled == 0 && hwnd && m_bMainWasEnabled) {
    ::EnableWindow(hwnd, TRUE);
  }
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(lpszText, nType, nIDHelp);
  HWND owner = ::GetActiveWindow();
  return ::MessageBox(owner ? ::GetAncestor(owner, GA_ROOT) : nullptr, lpszText, nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  // A help id of -1 means none was given, and the id of the prompt serves instead.
  return AfxMessageBox(text, nType, nIDHelp == UINT(-1) ? nIDPrompt : nIDHelp);
}
