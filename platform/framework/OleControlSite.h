// The site of a control hosted in a window (CWnd::CreateControl): it holds
// the control object, gives the window its id and place among the parent's
// children, and takes the control's events to the parent's event sink map.
//
// The control tells the interface of its events through IProvideClassInfo2
// (GUIDKIND_DEFAULT_SOURCE_DISP_IID); the site connects to that connection
// point of the control. A control without it raises no events here.
#pragma once

#include "framework/Automation.h"
#include "framework/Wnd.h"

class COleControlSite {
 public:
  explicit COleControlSite(CWnd* pWndCtrl) : m_pWndCtrl(pWndCtrl) {}
  // Disconnects the events and releases the control.
  ~COleControlSite();
  COleControlSite(const COleControlSite&) = delete;
  COleControlSite& operator=(const COleControlSite&) = delete;

  // Creates the control and the window that hosts it; a failure leaves neither.
  HRESULT CreateControl(REFCLSID clsid, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID);
  // Runs an event of the control: the parent window's sink map handles it.
  HRESULT FireEvent(DISPID dispid, DISPPARAMS* pDispParams, EXCEPINFO* pExcepInfo, UINT* puArgErr);

  CWnd* m_pWndCtrl;
  IUnknown* m_pObject = nullptr;
  UINT m_nID = 0;
  IID m_iidEvents{};
  DWORD m_dwEventSink = 0;  // the connection's cookie, 0 when not connected

 private:
  class EventSink;
  EventSink* m_pEventSink = nullptr;
};
