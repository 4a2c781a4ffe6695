// Controls hosted in windows and their events.
#include "framework/OleControlSite.h"

#include <atomic>

// The sink that the control's connection point calls: an IDispatch for the
// control's event interface that hands each event to its site.
class COleControlSite::EventSink final : public IDispatch {
 public:
  explicit EventSink(COleControlSite* site) : m_site(site) {}
  virtual ~EventSink() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The event interface's own id is accepted too, because a connection point may ask the sink
    // for it. Once m_site is null only the two standard ids are left.
    if (riid != IID_IUnknown && riid != IID_IDispatch && !(m_site && riid == m_site->m_iidEvents))
      return (*ppv = nullptr), E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone after delete this.
    const ULONG n = --m_refs;
    if (!n) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override { return pctinfo ? (*pctinfo = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override {
    if (result) VariantInit(result);
    if (!m_site) return S_OK;  // the window went: nobody listens
    // A handler may destroy the control's window, and with it the site, this
    // sink and the control: all stay until the event has been handled.
    AddRef();
    // Read before the event is fired, because the site may no longer exist when FireEvent returns.
    // From there on only locals and this sink are used.
    IUnknown* control = m_site->m_pObject;
    if (control) control->AddRef();
    const HRESULT hr = m_site->FireEvent(dispid, params, excep, argErr);
    if (control) control->Release();
    Release();
    return hr;
  }

  // Not owned. The site sets it to null in its destructor, since the control may hold the sink for
  // longer than the site lives.
  COleControlSite* m_site;

 private:
  // Starts at 1 for the site's own reference, which ~COleControlSite releases.
  std::atomic<ULONG> m_refs{1};
};

COleControlSite::~COleControlSite() {
  if (m_pEventSink) {
    // The connection is cut while m_pObject is still held, as the call needs the control. A cookie
    // of 0 means that no connection was made.
    if (m_dwEventSink) AfxConnectionUnadvise(m_pObject, m_iidEvents, m_pEventSink, TRUE, m_dwEventSink);
    m_dwEventSink = 0;
    // Cut off before the release: if the control still holds a reference, its later events end in
    // Invoke without touching the site.
    m_pEventSink->m_site = nullptr;
    m_pEventSink->Release();
    m_pEventSink = nullptr;
  }
  if (m_pObject) m_pObject->Release();
  m_pObject = nullptr;
}

HRESULT COleControlSite::CreateControl(REFCLSID clsid, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                                       CWnd* pParentWnd, UINT nID) {
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&m_pObject));
  if (FAILED(hr)) {
    m_pObject = nullptr;
    return hr;
  }
  const DWORD style = pParentWnd ? (dwStyle | WS_CHILD) : dwStyle;
  if (!m_pWndCtrl->CreateEx(0, AfxRegisterWndClass(0), lpszWindowName ? lpszWindowName : "", style, rect, pParentWnd,
                            nID)) {
    // Without a window the control is of no use, so it is released and the site is left as empty
    // as before the call.
    m_pObject->Release();
    m_pObject = nullptr;
    return E_FAIL;
  }
  m_nID = nID;
  IProvideClassInfo2* info = nullptr;
  // Events are optional: a control that does not name a default event interface, or refuses the
  // connection, is still created and S_OK is returned.
  if (SUCCEEDED(m_pObject->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info)))) {
    GUID events{};
    hr = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
    info->Release();
    if (SUCCEEDED(hr)) {
      m_iidEvents = events;
      m_pEventSink = new EventSink(this);
      if (!AfxConnectionAdvise(m_pObject, m_iidEvents, m_pEventSink, TRUE, &m_dwEventSink)) m_dwEventSink = 0;
    }
  }
  return S_OK;
}

HRESULT COleControlSite::FireEvent(DISPID dispid, DISPPARAMS* pDispParams, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  HWND hwnd = m_pWndCtrl ? m_pWndCtrl->GetSafeHwnd() : nullptr;
  CWnd* parent = hwnd ? CWnd::FromHandlePermanent(::GetParent(hwnd)) : nullptr;
  // The parent is looked up anew for each event. If it has no permanent CWnd object, the event is
  // dropped and reported as handled.
  if (!parent) return S_OK;
  AFX_EVENT event(AFX_EVENT::event, dispid, pDispParams, pExcepInfo, puArgErr);
  parent->OnEvent(m_nID, &event, nullptr);
  // Only the local event is read here, because the handler may have destroyed the site.
  return event.m_hResult;
}

// --- The window's side --------------------------------------------------------------

BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                         UINT nID) {
  // A window hosts one control at most, and the site creates the window itself, so there must be
  // none yet.
  if (m_pCtrlSite || m_hWnd) return FALSE;
  auto* site = new COleControlSite(this);
  if (FAILED(site->CreateControl(clsid, lpszWindowName, dwStyle, rect, pParentWnd, nID))) {
    delete site;
    return FALSE;
  }
  // Set only after success: while the window is being created, GetControlUnknown still returns
  // null.
  m_pCtrlSite = site;
  return TRUE;
}

BOOL CWnd::CreateControl(LPCSTR lpszClass, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                         UINT nID) {
  CLSID clsid{};
  if (!lpszClass || FAILED(CLSIDFromProgID(lpszClass, &clsid))) return FALSE;
  return CreateControl(clsid, lpszWindowName, dwStyle, rect, pParentWnd, nID);
}

// No reference is added, so a caller that keeps the pointer must call AddRef itself.
IUnknown* CWnd::GetControlUnknown() { return m_pCtrlSite ? m_pCtrlSite->m_pObject : nullptr; }

void qor::framework::ReleaseControlSite(CWnd* pWnd) {
  COleControlSite* site = pWnd->m_pCtrlSite;
  // Cleared before the delete, so code that runs while the control is released finds no site. A
  // window without a control passes through, as deleting null does nothing.
  pWnd->m_pCtrlSite = nullptr;
  delete site;
}
