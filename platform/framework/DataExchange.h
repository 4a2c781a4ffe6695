// Dialog data exchange: DoDataExchange lists, for each member, the DDX_
// call that moves it between the member and its control, and the DDV_ calls
// that check it. Showing (m_bSaveAndValidate FALSE) writes the members into
// the controls; saving reads them back and checks them. A value that cannot
// be read or fails a check is reported in a message box, the focus goes to
// its control and the exchange stops (UpdateData answers FALSE).
#pragma once

#include "base/FrameworkException.h"
#include "base/String.h"
#include "framework/Wnd.h"

// Thrown by CDataExchange::Fail to stop an exchange whose user was already told.
class CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)

 public:
  CUserException() = default;
};
[[noreturn]] void AfxThrowUserException();

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;

  // The control of the id, remembered as the one a failure points at; a
  // missing control is a programming error reported on the trace and stops
  // the exchange.
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // Puts the focus on the last prepared control (selecting an edit's text)
  // and ends the exchange.
  [[noreturn]] void Fail();

  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
void DDX_Text(CDataExchange* pDX, int nIDC, float& value);
// Check box: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Radio group starting at nIDC (a WS_GROUP radio button): the index of the
// checked button among the group's radio buttons, -1 for none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// List box and combo box selection by index (-1: none) or by text.
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
// Trackbar position.
void DDX_Slider(CDataExchange* pDX, int nIDC, int& value);
// Binds the control to a wrapper object the first time.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal);
// Showing limits the edit (or combo box) to nChars; saving refuses a longer text.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
