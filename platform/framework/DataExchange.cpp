// Dialog data exchange and validation.
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/FormatMessage.h"

#include "controls/CommCtrl.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

// Moves values between dialog members and their controls in either direction. The DDX_ functions
// get their control through PrepareCtrl or PrepareEditCtrl, which record it in the CDataExchange,
// and then read or write as m_bSaveAndValidate tells. A refused value goes through Refuse to Fail,
// which uses that record to place the focus and throws CUserException. A DDV_ call must therefore
// directly follow the DDX_ call of the control it checks, or the focus and the text limit go to
// another control.
IMPLEMENT_DYNAMIC(CUserException, CException)

void AfxThrowUserException() { throw new CUserException; }

namespace {

constexpr UINT kBoxType = MB_OK | MB_ICONEXCLAMATION;

CString TextOf(HWND hwnd) {
  CString text;
  CWnd::FromHandle(hwnd)->GetWindowText(text);
  return text;
}

// Does not return: Fail throws. The message has to come first, and callers rely on the throw to
// skip the assignments after a failed parse.
void Refuse(CDataExchange* pDX, const CString& text) {
  AfxMessageBox(text, kBoxType);
  pDX->Fail();
}

// Reads a whole number from an edit: optional blanks around an optional sign
// and decimal digits, within [lo, hi].
bool ParseInteger(CString text, long long lo, long long hi, long long& value) {
  text.Trim();
  if (text.IsEmpty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // A stop before the end of the text means stray characters: "12abc" stops at the a and is
  // refused. errno catches numbers beyond long long, which the range test could not see because
  // strtoll clamps them.
  if (errno || !end || *end || v < lo || v > hi) return false;
  value = v;
  return true;
}

bool ParseReal(CString text, double& value) {
  text.Trim();
  if (text.IsEmpty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno == ERANGE || !end || *end) return false;
  value = v;
  return true;
}

// Shared by the int, UINT and long overloads. The caller's lo and hi must be the limits of T,
// since the cast after parsing relies on them, and printfFormat must match T.
template <typename T>
void ExchangeInteger(CDataExchange* pDX, int nIDC, T& value, long long lo, long long hi, const char* printfFormat) {
  HWND edit = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    long long v = 0;
    if (!ParseInteger(TextOf(edit), lo, hi, v)) Refuse(pDX, "Enter a whole number.");
    value = T(v);
  } else {
    // A 64-bit number takes at most 20 characters with its sign, so 32 is enough.
    char text[32];
    std::snprintf(text, sizeof text, printfFormat, value);
    SetWindowText(edit, text);
  }
}

void ExchangeReal(CDataExchange* pDX, int nIDC, double& value, int digits) {
  HWND edit = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // ParseReal writes value only on success, so refused text leaves the member as it was.
    if (!ParseReal(TextOf(edit), value)) Refuse(pDX, "Enter a number.");
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    SetWindowText(edit, text);
  }
}

// The DDV_ functions run in both directions, but a member out of range is still shown. When
// saving, the DDX_ call has already stored the value, so the member keeps it after the refusal. A
// 150 checked against 0 and 100 gives "Enter a value between 0 and 100."
void RangeFailed(CDataExchange* pDX, const std::string& lo, const std::string& hi) {
  if (!pDX->m_bSaveAndValidate) return;  // only values being read are refused
  const char* inserts[] = {lo.c_str(), hi.c_str()};
  CString text;
  AfxFormatStrings(text, "Enter a value between %1 and %2.", inserts, 2);
  Refuse(pDX, text);
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND control = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC);
  if (!control) {
    AfxTrace("data exchange: no control with id %d\n", nIDC);
    AfxThrowNotSupportedException();
  }
  m_hWndLastControl = control;
  // Cleared for each control, so that an earlier edit's flag does not carry over to a button or
  // list. PrepareEditCtrl has to set it after this call.
  m_bEditLastControl = FALSE;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND control = PrepareCtrl(nIDC);
  m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) {
    if (m_bEditLastControl) {
      // Goes through the dialog manager, which also selects the text and updates the default
      // button's look.
      SetDialogFocus(m_pDlgWnd->GetSafeHwnd(), m_hWndLastControl);
    } else {
      ::SetFocus(m_hWndLastControl);
    }
  }
  AfxThrowUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND edit = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = TextOf(edit);
  else SetWindowText(edit, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { ExchangeInteger(pDX, nIDC, value, INT_MIN, INT_MAX, "%d"); }
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { ExchangeInteger(pDX, nIDC, value, 0, UINT_MAX, "%u"); }
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
  ExchangeInteger(pDX, nIDC, value, LONG_MIN, LONG_MAX, "%ld");
}

// DBL_DIG significant digits hide binary rounding: 0.1 is shown as 0.1, not as
// 0.10000000000000001.
void DDX_Text(CDataExchange* pDX, int nIDC, double& value) { ExchangeReal(pDX, nIDC, value, DBL_DIG); }

void DDX_Text(CDataExchange* pDX, int nIDC, float& value) {
  // Exchanged through a double. When showing, v is unchanged and converts back to the same float;
  // when a save is refused, the exception skips the assignment and the member stays.
  double v = value;
  ExchangeReal(pDX, nIDC, v, FLT_DIG);
  value = float(v);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND button = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = int(::SendMessage(button, BM_GETCHECK, 0, 0));
  else ::SendMessage(button, BM_SETCHECK, WPARAM(value), 0);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND first = pDX->PrepareCtrl(nIDC);
  // The answer when no button of the group turns out to be checked.
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c != first && (GetWindowLongPtr(c, GWL_STYLE) & WS_GROUP)) break;
    // Other controls inside the group are passed over without being counted. With radio A, a
    // static, then radio B, a checked B gives 1.
    if (!(::SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (pDX->m_bSaveAndValidate) {
      if (::SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessage(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND list = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) index = int(::SendMessage(list, LB_GETCURSEL, 0, 0));
  else ::SendMessage(list, LB_SETCURSEL, WPARAM(index), 0);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND list = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // Emptied first, so that a list without a selection gives an empty string rather than the old
    // value.
    value.Empty();
    const int sel = int(::SendMessage(list, LB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const int length = int(::SendMessage(list, LB_GETTEXTLEN, WPARAM(sel), 0));
    if (length < 0) return;
    // One more than the length, for the terminating zero that LB_GETTEXT writes.
    char* buffer = value.GetBuffer(length + 1);
    ::SendMessage(list, LB_GETTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(buffer));
    value.ReleaseBuffer();
  } else if (::SendMessage(list, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString())) == LB_ERR) {
    ::SendMessage(list, LB_SETCURSEL, WPARAM(-1), 0);
  }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND combo = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) index = int(::SendMessage(combo, CB_GETCURSEL, 0, 0));
  else ::SendMessage(combo, CB_SETCURSEL, WPARAM(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND combo = pDX->PrepareCtrl(nIDC);
  // The low two style bits hold the combo type. A drop-down list has no edit, so its text is taken
  // from the selected entry; the other types may hold typed text that differs from the selection.
  const bool dropList = (GetWindowLongPtr(combo, GWL_STYLE) & 0x3) == CBS_DROPDOWNLIST;
  if (pDX->m_bSaveAndValidate) {
    const int sel = int(::SendMessage(combo, CB_GETCURSEL, 0, 0));
    if (dropList && sel >= 0) {
      const int length = int(::SendMessage(combo, CB_GETLBTEXTLEN, WPARAM(sel), 0));
      char* buffer = value.GetBuffer(length + 1);
      ::SendMessage(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(buffer));
      value.ReleaseBuffer();
    } else {
      value = TextOf(combo);
    }
  } else if (::SendMessage(combo, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR &&
             !dropList) {
    SetWindowText(combo, value);  // a text of its own in the combo's edit
  }
}

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
  HWND slider = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = int(::SendMessage(slider, TBM_GETPOS, 0, 0));
  else ::SendMessage(slider, TBM_SETPOS, TRUE, LPARAM(value));
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // Later exchanges find the wrapper bound and leave at once, without changing the last prepared
  // control.
  if (rControl.m_hWnd) return;
  HWND control = pDX->PrepareCtrl(nIDC);
  if (!rControl.SubclassWindow(control)) {
    AfxTrace("data exchange: control %d is bound to another object\n", nIDC);
    AfxThrowNotSupportedException();
  }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  if (value < minVal || value > maxVal) RangeFailed(pDX, std::to_string(minVal), std::to_string(maxVal));
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  if (value < minVal || value > maxVal) RangeFailed(pDX, std::to_string(minVal), std::to_string(maxVal));
}

void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) {
  if (value < minVal || value > maxVal) RangeFailed(pDX, std::to_string(minVal), std::to_string(maxVal));
}

// The limits are shown with six significant digits, so 1000000 appears as 1e+06.
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal) {
  if (value < minVal || value > maxVal) {
    char lo[32], hi[32];
    std::snprintf(lo, sizeof lo, "%g", minVal);
    std::snprintf(hi, sizeof hi, "%g", maxVal);
    RangeFailed(pDX, lo, hi);
  }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  // The control left by the preceding DDX_ call; the text limit is set on it when showing, and a
  // refusal puts the focus there when saving.
  HWND control = pDX->m_hWndLastControl;
  if (!pDX->m_bSaveAndValidate) {
    if (!control) return;
    char className[32] = {};
    GetClassName(control, className, sizeof className);
    // Window class names ignore case, and a combo box takes its limit by a message of its own.
    const bool combo = strcasecmp(className, WC_COMBOBOX) == 0;
    ::SendMessage(control, combo ? CB_LIMITTEXT : EM_LIMITTEXT, WPARAM(nChars), 0);
    return;
  }
  if (value.GetLength() > nChars) {
    const std::string count = std::to_string(nChars);
    const char* inserts[] = {count.c_str()};
    CString text;
    AfxFormatStrings(text, "Enter no more than %1 characters.", inserts, 1);
    Refuse(pDX, text);
  }
}
