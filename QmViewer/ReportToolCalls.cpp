/*
 * Turns failing COM results into exceptions, and such exceptions into readable text and log
 * entries. CModalServerCall is placed on the stack around a server call, so that its destructor
 * restores the application's state even when CheckComCall throws.
 */
#include "ReportToolCalls.h"

#include "ErHandler.h"

#include <cstdint>
#include <cstring>

void CheckComCall(HRESULT hr, IUnknown* pObject, REFIID iid) {
  // Comes before the result is looked at, so a null object raises even with a successful hr.
  if (!pObject) _com_issue_error(E_POINTER);
  if (FAILED(hr)) _com_issue_errorex(hr, pObject, iid);
}

CString ComErrorText(const _com_error& error) {
  const _bstr_t description = error.Description();
  if (description.length() > 0) return CString(static_cast<const char*>(description));
  const HRESULT hr = error.Error();
  // The platform answers its generic text for every result it has none of.
  const char* pszText = error.ErrorMessage();
  if (pszText && *pszText && (hr == E_FAIL || std::strcmp(pszText, "Unspecified error") != 0)) return pszText;
  CString strText;
  const unsigned long nCode = static_cast<uint32_t>(hr);
  // The number counts from 0x80040200: 0x80040205 has the low word 0x205, and less 0x200 this
  // gives "IDispatch error #5".
  if (nCode > 0x80040200UL && nCode <= 0x8004FFFFUL)
    strText.Format("IDispatch error #%d", int(nCode & 0xFFFF) - 0x200);
  else
    strText.Format("Unknown error 0x%0lX", nCode);
  return strText;
}

void LogComError(int nLine, const _com_error& error) {
  const CString strText = ComErrorText(error);
  CErHandler::PrintTextEx("MainFrm", nLine, "");
  CErHandler::PrintText("%s(%d): COM Execption caught: %s, hr = %#x", "MainFrm", nLine,
                        static_cast<const char*>(strText), unsigned(error.Error()));
}

CModalServerCall::CModalServerCall() : m_pApp(AfxGetApp()), m_pFilter(AfxOleGetMessageFilter()) {
  if (m_pFilter) m_pFilter->EnableNotRespondingDialog(FALSE);
  if (m_pApp) m_pApp->EnableModeless(FALSE);
}

// Undoes the constructor's two steps in reverse order.
CModalServerCall::~CModalServerCall() {
  if (m_pApp) m_pApp->EnableModeless(TRUE);
  if (m_pFilter) m_pFilter->EnableNotRespondingDialog(TRUE);
}
