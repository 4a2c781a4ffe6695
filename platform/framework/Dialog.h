// Dialogs: windows made from a dialog template, modal or modeless, with the
// dialog manager's keyboard handling and data exchange with their controls.
//
// A modal dialog (DoModal) runs its own message loop with its owner's
// top-level window disabled, until EndDialog; DoModal answers the code given
// to EndDialog (IDOK, IDCANCEL or any other), or -1 when the dialog could not
// be made. A modeless dialog (Create, CreateIndirect) lives until it is
// destroyed; a class that makes its modeless dialogs with new deletes them in
// PostNcDestroy.
//
// Keyboard (IsDialogMessage, called by PreTranslateMessage): Tab and
// Shift+Tab move the focus among the visible, enabled WS_TABSTOP controls;
// the arrow keys move within a group (a WS_GROUP control and those after it
// up to the next WS_GROUP), checking automatic radio buttons on the way;
// Enter presses the focused push button, or else the default button
// (DM_GETDEFID), or else IDOK; Escape sends IDCANCEL. A control that asks
// for a key through WM_GETDLGCODE (DLGC_WANTTAB, DLGC_WANTARROWS,
// DLGC_WANTALLKEYS) gets it instead.
#pragma once

#include "framework/DialogTemplate.h"
#include "base/Messages.h"
#include "framework/Wnd.h"

#ifndef DM_GETDEFID
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#endif
#ifndef DLGC_WANTMESSAGE
#define DLGC_WANTMESSAGE 0x0004
#endif
#ifndef DLGC_HASSETSEL
#define DLGC_HASSETSEL 0x0008
#define DLGC_RADIOBUTTON 0x0040
#endif

class CDataExchange;

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog() = default;
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Modeless: makes the dialog from a registered template or from one in
  // memory (copied); FALSE when there is no such template or the window was
  // not made.
  virtual BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual BOOL CreateIndirect(const qor::framework::DialogTemplate& dialogTemplate, CWnd* pParentWnd = nullptr);

  // Modal: from the template named at construction, or from the one given to
  // InitModalIndirect (which wins while it is set).
  virtual int DoModal();
  BOOL InitModalIndirect(const qor::framework::DialogTemplate& dialogTemplate, CWnd* pParentWnd = nullptr);
  void EndDialog(int nResult);

  // Called with WM_INITDIALOG: shows the members (UpdateData(FALSE)); TRUE
  // lets the dialog give the focus to its first tab stop.
  virtual BOOL OnInitDialog();
  // IDOK reads and checks the members, then ends with IDOK; IDCANCEL ends
  // with IDCANCEL.
  virtual void OnOK();
  virtual void OnCancel();

  // Data exchange (DataExchange.h): TRUE reads and checks the controls into
  // the members, FALSE shows the members. A failed check leaves the focus on
  // the control at fault and answers FALSE.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* pDX);

  // Focus and the default button.
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* pWndCtrl);
  void SetDefID(UINT nID);
  DWORD GetDefID() const;
  void MapDialogRect(LPRECT lpRect) const;

  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL IsDialogMessage(LPMSG lpMsg);
  friend BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
  friend void SetDialogFocus(HWND hDlg, HWND hCtl);

  // The loop of DoModal; it also serves windows that are modal for a while.
  int RunModalLoop(DWORD dwFlags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int nResult);

 protected:
  // The dialog manager's own handling of what the maps leave: WM_CLOSE as
  // IDCANCEL, DM_GETDEFID and DM_SETDEFID, WM_NEXTDLGCTL, WM_GETFONT, the
  // focus coming back to the control that had it.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // WM_DRAWITEM of a check list box goes to its object.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // While UpdateData runs, the controls' notifications (the echo of the
  // exchange itself) reach no handler.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  void OnNcDestroy() override;
  LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

  // The template: a registered name or id, or one held in memory.
  LPCSTR m_lpszTemplateName = nullptr;
  const qor::framework::DialogTemplate* m_lpDialogTemplate = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;

  DECLARE_MESSAGE_MAP()

 private:
  // Makes the window from the template and sends WM_INITDIALOG.
  BOOL CreateFromTemplate(const qor::framework::DialogTemplate& dialogTemplate, HWND hWndParent);
  const qor::framework::DialogTemplate* ResolveTemplate() const;

  void ReleaseFont();

  std::string m_strTemplateName;  // the text of a template given by name
  SIZE m_baseUnits{8, 16};
  HFONT m_hFont = nullptr;  // the template's font, owned
  UINT m_nDefID = 0;
  HWND m_hWndFocus = nullptr;  // the control that had the focus last
  qor::framework::DialogTemplate m_indirect;
  bool m_bModalLoop = false;
  bool m_bModal = false;
  bool m_bInUpdateData = false;  // notifications locked out
};

// The dialog manager for any window that holds controls.
// Moves the focus to a control of the dialog: an edit's text is selected,
// and the default look follows push buttons.
void SetDialogFocus(HWND hDlg, HWND hCtl);
BOOL IsDialogMessage(HWND hDlg, LPMSG lpMsg);
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Converts dialog units of the dialog's font to pixels; FALSE for a window
// that is not a dialog.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);

// Message boxes with the application's title as caption, over CWinApp::DoMessageBox.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = UINT(-1));

// Message-map entries of control notifications: void OnSomething().
#ifndef ON_EN_CHANGE
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#endif
