// Dispatch drivers, OLE exceptions and the OLE application lock.
#include "framework/OleDispatch.h"

#include "framework/WinApp.h"
#include "kernel/Thread.h"
#include "ui/Message.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

// Calls members of automation objects through IDispatch, turns failures of those calls into
// exceptions, and decides when an application started for its clients ends. A driver has to be
// filled by CreateDispatch or AttachDispatch before InvokeHelper can pack C++ arguments into
// variants, make the call and convert the result back. Creation reports failure by its return
// value, while InvokeHelper throws. The lock count, the user-control flag and the thread id noted
// by AfxOleInit are shared by the whole process, and the last unlock reads all three. The
// connection functions at the end keep a sink's reference count balanced between advise and
// unadvise.
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

namespace {

std::atomic<LONG> g_appLocks{0};
std::atomic<bool> g_userCtrl{true};
DWORD g_oleThread = 0;

}  // namespace

BOOL COleException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyMessage(qor::com::ResultText(m_sc), lpszError, nMaxError, pnHelpContext);
}

// Maps an exception to the result code that a COM caller can receive. A dispatch exception without
// a code of its own gives E_FAIL, since its zero m_scError would read as success. A null pointer
// fails every cast and ends as E_UNEXPECTED.
SCODE COleException::Process(const CException* e) {
  if (auto* ole = dynamic_cast<const COleException*>(e)) return ole->m_sc;
  if (auto* disp = dynamic_cast<const COleDispatchException*>(e)) return disp->m_scError ? disp->m_scError : E_FAIL;
  if (dynamic_cast<const CMemoryException*>(e)) return E_OUTOFMEMORY;
  if (dynamic_cast<const CNotSupportedException*>(e)) return E_NOTIMPL;
  return E_UNEXPECTED;
}

COleDispatchException::COleDispatchException(LPCSTR description, UINT helpId, WORD code)
    : m_wCode(code), m_strDescription(description ? description : ""), m_dwHelpContext(helpId) {}

BOOL COleDispatchException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  const char* text =
      m_strDescription.IsEmpty() ? qor::com::ResultText(m_scError) : static_cast<LPCSTR>(m_strDescription);
  // CopyMessage gets no help context pointer here, because the context to report is this
  // exception's own, stored on the next line.
  BOOL r = CopyMessage(text, lpszError, nMaxError, nullptr);
  if (pnHelpContext) *pnHelpContext = m_dwHelpContext;
  return r;
}

// Exceptions are thrown as heap pointers, so the handler that ends one has to call its Delete.
void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }

void AfxThrowOleDispatchException(WORD code, LPCSTR description, UINT helpId) {
  throw new COleDispatchException(description, helpId, code);
}

BOOL AfxOleInit() {
  if (FAILED(OleInitialize(nullptr))) return FALSE;
  // The thread id is kept so that AfxOleUnlockApp can end this thread's message loop when there is
  // no main window to close.
  g_oleThread = GetCurrentThreadId();
  AfxOleGetMessageFilter()->Register();
  return TRUE;
}

COleMessageFilter* AfxOleGetMessageFilter() {
  static COleMessageFilter filter;
  return &filter;
}

void AfxOleLockApp() { ++g_appLocks; }

void AfxOleUnlockApp() {
  // The loop lowers the count only while it is above zero, so a surplus unlock changes nothing. A
  // failed exchange reloads now and the test runs again. With a count of 1, just the caller that
  // stores 0 goes on to the shutdown test, even when several threads unlock at once.
  LONG now = g_appLocks.load();
  do {
    if (now <= 0) return;
  } while (!g_appLocks.compare_exchange_weak(now, now - 1));
  if (now - 1 == 0 && !g_userCtrl.load()) {
    // Started for its clients and none is left: end the application.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd())
      ::PostMessage(app->m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
    else if (g_oleThread) PostThreadMessage(g_oleThread, WM_QUIT, 0, 0);
  }
}

LONG AfxOleGetLockCount() { return g_appLocks.load(); }
void AfxOleSetUserCtrl(BOOL bUserCtrl) { g_userCtrl = bUserCtrl != FALSE; }
BOOL AfxOleGetUserCtrl() { return g_userCtrl.load(); }

// --- Dispatch driver ------------------------------------------------------------

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
  // The old object goes first, so a failed creation leaves the driver empty.
  ReleaseDispatch();
  IDispatch* dispatch = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (SUCCEEDED(hr)) hr = OleRun(dispatch);
  if (FAILED(hr)) {
    // OleRun can fail after the object was created; its reference is then given back here.
    if (dispatch) dispatch->Release();
    if (error) error->m_sc = hr;
    return FALSE;
  }
  AttachDispatch(dispatch, TRUE);
  return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCSTR progId, COleException* error) {
  CLSID clsid{};
  // An unknown ProgID returns before anything is released, so the driver keeps the object it had.
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) {
    if (error) error->m_sc = hr;
    return FALSE;
  }
  return CreateDispatch(clsid, error);
}

// Takes over the caller's reference without an AddRef. With autoRelease FALSE the caller stays the
// owner and must keep the object alive while the driver uses it.
void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease) {
  ReleaseDispatch();
  m_lpDispatch = dispatch;
  m_bAutoRelease = autoRelease;
}

// Hands the pointer out without releasing it; a reference the driver owned is now the caller's to
// release.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH d = m_lpDispatch;
  m_lpDispatch = nullptr;
  return d;
}

void COleDispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
  m_lpDispatch = nullptr;
}

void COleDispatchDriver::InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramInfo,
                                      ...) {
  if (!m_lpDispatch) AfxThrowOleException(E_POINTER);
  // The arguments in order, then reversed into DISPPARAMS.
  std::vector<VARIANT> args;
  va_list list;
  va_start(list, paramInfo);
  bool bad = false;
  // Each byte of paramInfo is a VARTYPE, and a zero byte or a null list ends it. The va_arg types
  // follow C's promotions: short, BYTE and BOOL arrive as int, and float arrives as double.
  for (const BYTE* p = paramInfo; p && *p && !bad; ++p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = *p;
    switch (*p) {
      case VT_I2: v.iVal = SHORT(va_arg(list, int)); break;
      case VT_I4: v.lVal = LONG(va_arg(list, long)); break;
      case VT_ERROR: v.scode = SCODE(va_arg(list, long)); break;
      case VT_BOOL: v.boolVal = va_arg(list, int) ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_UI1: v.bVal = BYTE(va_arg(list, int)); break;
      case VT_R4: v.fltVal = FLOAT(va_arg(list, double)); break;
      case VT_R8:
      case VT_DATE: v.dblVal = va_arg(list, double); break;
      case VT_BSTR: {
        const char* text = va_arg(list, const char*);
        v.bstrVal = SysAllocString(text);  // a null text stays a null BSTR
        break;
      }
      case VT_VARIANT: {
        const VARIANT* given = va_arg(list, const VARIANT*);
        // VariantCopy clears its target first, so the type is set back to VT_EMPTY; a null
        // argument stays an empty variant.
        v.vt = VT_EMPTY;
        if (given) VariantCopy(&v, given);
        break;
      }
      default: bad = true; break;
    }
    args.push_back(v);
  }
  va_end(list);
  auto clear = [&] {
    for (auto& a : args) VariantClear(&a);
  };
  if (bad) {
    clear();
    AfxThrowOleException(DISP_E_BADVARTYPE);
  }
  // Invoke expects the last argument first: (I2, BSTR) is passed as (BSTR, I2). The copies share
  // strings and objects with args, so only args is cleared.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
  // A property put must name its new value DISPID_PROPERTYPUT. The name belongs to rgvarg[0],
  // which after the reversal is the last argument given; index arguments come before it in the
  // call.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  UINT argErr = 0;
  HRESULT hr =
      m_lpDispatch->Invoke(dispid, IID_NULL, 0, flags, &params, vtRet == VT_EMPTY ? nullptr : &result, &excep, &argErr);
  clear();
  if (FAILED(hr)) {
    VariantClear(&result);
    if (hr == DISP_E_EXCEPTION) {
      // A server may postpone filling in the texts, so its callback has to run before they are
      // read.
      if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
      auto* e = new COleDispatchException(excep.bstrDescription, excep.dwHelpContext, excep.wCode);
      e->m_scError = excep.scode ? excep.scode : hr;
      e->m_strSource = excep.bstrSource ? excep.bstrSource : "";
      e->m_strHelpFile = excep.bstrHelpFile ? excep.bstrHelpFile : "";
      // The exception holds its own copies by now, and the three strings belong to the caller of
      // Invoke.
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
      throw e;
    }
    AfxThrowOleException(hr);
  }
  if (vtRet == VT_EMPTY || !pvRet) {
    VariantClear(&result);
    return;
  }
  if (vtRet == VT_VARIANT) {
    auto* out = static_cast<VARIANT*>(pvRet);
    // The caller's variant must be initialized, as its old content is cleared. The result then
    // moves into it with its string or object, so it is not cleared here.
    VariantClear(out);
    *out = result;
    return;
  }
  VARIANT converted;
  VariantInit(&converted);
  // Lets the server answer in another type: a VT_I2 result of 5 reaches a caller who asked for
  // VT_I4 as the long 5. A value that cannot be converted throws, and pvRet stays untouched.
  hr = VariantChangeType(&converted, &result, 0, vtRet);
  VariantClear(&result);
  if (FAILED(hr)) AfxThrowOleException(hr);
  switch (vtRet) {
    case VT_I2: *static_cast<short*>(pvRet) = converted.iVal; break;
    case VT_I4: *static_cast<long*>(pvRet) = converted.lVal; break;
    case VT_ERROR: *static_cast<SCODE*>(pvRet) = converted.scode; break;
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = converted.boolVal != 0; break;
    case VT_UI1: *static_cast<BYTE*>(pvRet) = converted.bVal; break;
    case VT_R4: *static_cast<float*>(pvRet) = converted.fltVal; break;
    case VT_R8:
    case VT_DATE: *static_cast<double*>(pvRet) = converted.dblVal; break;
    case VT_BSTR: *static_cast<CString*>(pvRet) = converted.bstrVal ? CString(converted.bstrVal) : CString(); break;
    default: break;
  }
  VariantClear(&converted);
}

// --- Connection points -----------------------------------------------------------

namespace {

// Returns the connection point with a reference that the caller must release, or null. The
// container is needed just for the lookup.
IConnectionPoint* FindPoint(LPUNKNOWN source, REFIID iid) {
  if (!source) return nullptr;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
    return nullptr;
  IConnectionPoint* point = nullptr;
  if (FAILED(container->FindConnectionPoint(iid, &point))) point = nullptr;
  container->Release();
  return point;
}

}  // namespace

BOOL AfxConnectionAdvise(LPUNKNOWN source, REFIID iid, LPUNKNOWN sink, BOOL refCount, DWORD* cookie) {
  if (!sink || !cookie) return FALSE;
  IConnectionPoint* point = FindPoint(source, iid);
  if (!point) return FALSE;
  const bool ok = SUCCEEDED(point->Advise(sink, cookie));
  point->Release();
  if (ok && !refCount) sink->Release();  // the source's reference is not counted
  return ok;
}

BOOL AfxConnectionUnadvise(LPUNKNOWN source, REFIID iid, LPUNKNOWN sink, BOOL refCount, DWORD cookie) {
  IConnectionPoint* point = FindPoint(source, iid);
  if (!point) return FALSE;
  // Advise dropped the source's reference, so it is restored before the source releases it;
  // otherwise the count would fall one too low. If Unadvise fails, the source releases nothing and
  // the extra reference is taken back.
  if (!refCount && sink) sink->AddRef();  // given back by the source's Unadvise
  const bool ok = SUCCEEDED(point->Unadvise(cookie));
  if (!ok && !refCount && sink) sink->Release();
  point->Release();
  return ok;
}
