// A report tool in this process for the tests of the main window's report
// commands: the answers are set by the test, every call is counted, and a
// failing result can be set for every call or for HasReport alone.
#pragma once

#include "IQorReportTool.h"

#include <functional>

namespace shelltest {

class FakeReportTool : public IQorReportTool {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IQorReportTool) {
      *ppv = static_cast<IQorReportTool*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++m_nRefs); }
  ULONG Release() override { return ULONG(--m_nRefs); }
  HRESULT GetTypeInfoCount(UINT* pCount) override {
    *pCount = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT CanFind(BOOL* pVal) override { return Answer(m_bCanFind, pVal); }
  HRESULT CanView(BOOL* pVal) override { return Answer(m_bCanView, pVal); }
  HRESULT CanEdit(BOOL* pVal) override { return Answer(m_bCanEdit, pVal); }
  HRESULT FindReport(LONG*) override { return S_OK; }
  HRESULT ViewReport(LONG, LONG*) override { return S_OK; }
  HRESULT EditReport(LONG, LONG*) override { return S_OK; }
  HRESULT HasReport(LONG nStudyId, BOOL* pVal) override {
    m_nHasReport++;
    m_nAskedStudy = nStudyId;
    if (m_onHasReport) m_onHasReport();
    if (FAILED(m_hrFailHasReport)) return m_hrFailHasReport;
    return Answer(m_bHasReport, pVal);
  }
  HRESULT CloseReport(LONG, LONG*) override { return S_OK; }
  HRESULT MoveWindow(LONG, LONG, LONG, LONG, LONG, LONG, LONG*) override { return S_OK; }
  HRESULT HideWindow(LONG, LONG*) override { return S_OK; }
  HRESULT InitializeServer(LONG, BOOL*) override { return S_OK; }
  HRESULT LoadReportControl(BSTR, BOOL*) override { return S_OK; }

  int m_nRefs = 0;
  int m_nCalls = 0;
  int m_nHasReport = 0;
  BOOL m_bCanFind = -1, m_bCanView = -1, m_bCanEdit = -1, m_bHasReport = -1;
  HRESULT m_hrFail = S_OK;
  // HasReport alone can fail, and runs this first.
  HRESULT m_hrFailHasReport = S_OK;
  std::function<void()> m_onHasReport;
  LONG m_nAskedStudy = -1;

 private:
  HRESULT Answer(BOOL bAnswer, BOOL* pVal) {
    m_nCalls++;
    if (FAILED(m_hrFail)) return m_hrFail;
    *pVal = bAnswer;
    return S_OK;
  }
};

}  // namespace shelltest
