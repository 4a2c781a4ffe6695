// The framework's automation client and OLE application support: starting
// OLE, the application lock, the message filter's switches, dispatch drivers
// and their exceptions.
#pragma once

#include "base/FrameworkException.h"
#include "base/String.h"
#include "com/Com.h"

// Argument types of InvokeHelper's parameter list.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_DATE "\x07"
#define VTS_BSTR "\x08"
#define VTS_SCODE "\x0A"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_UI1 "\x11"

class COleException : public CException {
  DECLARE_DYNAMIC(COleException)

 public:
  explicit COleException(SCODE sc = S_OK) : m_sc(sc) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
  static SCODE Process(const CException* pAnyException);

  SCODE m_sc;
};

class COleDispatchException : public CException {
  DECLARE_DYNAMIC(COleDispatchException)

 public:
  COleDispatchException(LPCSTR lpszDescription, UINT nHelpID, WORD wCode);
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

  WORD m_wCode;
  SCODE m_scError = S_OK;
  CString m_strSource;
  CString m_strDescription;
  CString m_strHelpFile;
  DWORD m_dwHelpContext;
};

[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD wCode, LPCSTR lpszDescription, UINT nHelpID = 0);

// Starts COM for the calling thread (the application's main thread).
BOOL AfxOleInit();
// The application lock: clients' objects hold the application; when the
// last lock goes and the user does not control the application (it was
// started for its clients), the main thread's message loop is ended.
void AfxOleLockApp();
void AfxOleUnlockApp();
LONG AfxOleGetLockCount();
void AfxOleSetUserCtrl(BOOL bUserCtrl);
BOOL AfxOleGetUserCtrl();

// The switches of the OLE message filter. Calls to other processes here never
// show the busy or not-responding boxes; the switches and the delay before
// such a box would show are kept for callers that set them around long calls.
class COleMessageFilter {
 public:
  BOOL Register() { return m_bRegistered = TRUE; }
  void Revoke() { m_bRegistered = FALSE; }
  void EnableBusyDialog(BOOL bEnable = TRUE) { m_bEnableBusy = bEnable; }
  void EnableNotRespondingDialog(BOOL bEnable = TRUE) { m_bEnableNotResponding = bEnable; }
  void SetMessagePendingDelay(DWORD nTimeout = 5000) { m_nTimeout = nTimeout; }
  BOOL IsBusyDialogEnabled() const { return m_bEnableBusy; }
  BOOL IsNotRespondingDialogEnabled() const { return m_bEnableNotResponding; }
  DWORD GetMessagePendingDelay() const { return m_nTimeout; }

 private:
  BOOL m_bRegistered = FALSE;
  BOOL m_bEnableBusy = TRUE;
  BOOL m_bEnableNotResponding = TRUE;
  DWORD m_nTimeout = 5000;  // ms
};
// The application's message filter (made by AfxOleInit).
COleMessageFilter* AfxOleGetMessageFilter();

// Connects a sink to the source's connection point for iid (through its
// IConnectionPointContainer). With bRefCount FALSE the connection does not
// keep the sink alive: the sink's own owner does. FALSE when the source has
// no such connection point or refuses.
BOOL AfxConnectionAdvise(LPUNKNOWN pUnkSrc, REFIID iid, LPUNKNOWN pUnkSink, BOOL bRefCount, DWORD* pdwCookie);
BOOL AfxConnectionUnadvise(LPUNKNOWN pUnkSrc, REFIID iid, LPUNKNOWN pUnkSink, BOOL bRefCount, DWORD dwCookie);

class COleDispatchDriver {
 public:
  COleDispatchDriver() = default;
  explicit COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE)
      : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}
  COleDispatchDriver(const COleDispatchDriver&) = delete;
  COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;
  ~COleDispatchDriver() { ReleaseDispatch(); }

  // Creates the object by ProgID or class id (any server kind) and keeps its
  // IDispatch; FALSE with the result in pError when that fails.
  BOOL CreateDispatch(LPCSTR lpszProgID, COleException* pError = nullptr);
  BOOL CreateDispatch(REFCLSID clsid, COleException* pError = nullptr);
  void AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
  LPDISPATCH DetachDispatch();
  void ReleaseDispatch();

  // Calls a member by dispatch id. pbParamInfo lists the arguments' types
  // (VTS_*), which follow as variable arguments: VTS_I2, VTS_I4, VTS_BOOL,
  // VTS_UI1 and VTS_SCODE as int or long, VTS_R4, VTS_R8 and VTS_DATE as
  // double, VTS_BSTR as const char*, VTS_VARIANT as const VARIANT*. The result
  // is converted to vtRet and stored at pvRet: long* (VT_I4), short* (VT_I2),
  // BOOL* (VT_BOOL), float*, double* (VT_R4, VT_R8, VT_DATE), BYTE* (VT_UI1),
  // CString* (VT_BSTR), VARIANT* (VT_VARIANT). Failures throw a
  // COleDispatchException (the server's exception) or a COleException.
  void InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, const BYTE* pbParamInfo, ...);

  LPDISPATCH m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;
};
