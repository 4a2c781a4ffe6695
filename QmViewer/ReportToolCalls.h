// What the main window's clients of the report tool and the header viewer
// share: a failing call raises a COM error that carries the server's error
// info, the text such an error is shown or logged with, and the modeless
// state around calls that may pump messages.
#pragma once

#include "com/ComSupport.h"
#include "framework/OleDispatch.h"
#include "framework/WinApp.h"

// Raises a failing result as a COM error with the error info the object
// left for the interface; a null object raises E_POINTER.
void CheckComCall(HRESULT hr, IUnknown* pObject, REFIID iid);

// The error's text: the description the server supplied, else the
// platform's text for the result, else "IDispatch error #%d" (results
// 0x80040201 to 0x8004FFFF) or "Unknown error 0x%0lX".
CString ComErrorText(const _com_error& error);

// The log entry of a COM error caught by the main window's report paths.
void LogComError(int nLine, const _com_error& error);

// While a server's call may pump messages: the application's modeless
// windows disabled and the message filter's not-responding dialog off; both
// come back on every way out.
class CModalServerCall {
 public:
  CModalServerCall();
  ~CModalServerCall();
  CModalServerCall(const CModalServerCall&) = delete;
  CModalServerCall& operator=(const CModalServerCall&) = delete;

 private:
  CWinApp* m_pApp;
  COleMessageFilter* m_pFilter;
};
