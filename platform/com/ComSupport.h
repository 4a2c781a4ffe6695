// The compiler-support classes that interface wrappers use: _bstr_t,
// _com_error with the error info a server left, and _com_ptr_t, whose
// operator-> raises E_POINTER as a _com_error when it holds nothing.
//
//   _COM_SMARTPTR_TYPEDEF(IQorReportTool, IID_IQorReportTool);  // IQorReportToolPtr
#pragma once

#include "com/Com.h"

#include <utility>

class _bstr_t {
 public:
  _bstr_t() = default;
  _bstr_t(const char* s) : m_b(SysAllocString(s)) {}  // NOLINT: converts like the original
  _bstr_t(BSTR b, bool copy) : m_b(copy ? (b ? SysAllocStringByteLen(b, SysStringByteLen(b)) : nullptr) : b) {}
  _bstr_t(const _bstr_t& o) : _bstr_t(o.m_b, true) {}
  _bstr_t& operator=(const _bstr_t& o) {
    if (this != &o) {
      SysFreeString(m_b);
      m_b = o.m_b ? SysAllocStringByteLen(o.m_b, SysStringByteLen(o.m_b)) : nullptr;
    }
    return *this;
  }
  ~_bstr_t() { SysFreeString(m_b); }
  operator const char*() const { return m_b; }  // null when empty
  operator BSTR() const { return m_b; }
  unsigned int length() const { return SysStringLen(m_b); }

 private:
  BSTR m_b = nullptr;
};

class _com_error {
 public:
  explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false);
  _com_error(const _com_error& that);
  _com_error& operator=(const _com_error& that);
  virtual ~_com_error();

  HRESULT Error() const { return m_hr; }
  WORD WCode() const;
  IErrorInfo* ErrorInfo() const;  // AddRef'd, or null
  _bstr_t Description() const;
  _bstr_t Source() const;
  _bstr_t HelpFile() const;
  DWORD HelpContext() const;
  struct _GUID GUID() const;
  // The system's text for the result.
  const char* ErrorMessage() const;

 private:
  HRESULT m_hr;
  IErrorInfo* m_info;
};

[[noreturn]] void _com_issue_error(HRESULT hr);
// Raises hr with the error info that punk's object left for riid, when it
// says it supports error info for that interface.
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);

template <class I, const IID* piid>
class _com_ptr_t {
 public:
  _com_ptr_t() = default;
  _com_ptr_t(std::nullptr_t) {}
  _com_ptr_t(I* p, bool addRef = true) : m_p(p) {
    if (m_p && addRef) m_p->AddRef();
  }
  _com_ptr_t(const _com_ptr_t& o) : _com_ptr_t(o.m_p) {}
  _com_ptr_t(_com_ptr_t&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  _com_ptr_t& operator=(const _com_ptr_t& o) { return *this = o.m_p; }
  _com_ptr_t& operator=(I* p) {
    if (p) p->AddRef();
    Reset();
    m_p = p;
    return *this;
  }
  _com_ptr_t& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  ~_com_ptr_t() { Reset(); }

  HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    Reset();
    return CoCreateInstance(clsid, outer, ctx, *piid, reinterpret_cast<void**>(&m_p));
  }
  HRESULT CreateInstance(LPCSTR progId, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    CLSID clsid{};
    const HRESULT hr = CLSIDFromProgID(progId, &clsid);
    return FAILED(hr) ? hr : CreateInstance(clsid, outer, ctx);
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) const { return m_p ? m_p->QueryInterface(riid, ppv) : E_POINTER; }

  I* operator->() const {
    if (!m_p) _com_issue_error(E_POINTER);
    return m_p;
  }
  operator I*() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  I** operator&() {
    Reset();
    return &m_p;
  }
  I* GetInterfacePtr() const { return m_p; }
  void Attach(I* p) {
    Reset();
    m_p = p;
  }
  I* Detach() { return std::exchange(m_p, nullptr); }
  // Releases the interface; raises E_POINTER when there is none.
  void Release() {
    if (!m_p) _com_issue_error(E_POINTER);
    Reset();
  }

 private:
  void Reset() {
    if (m_p) std::exchange(m_p, nullptr)->Release();
  }
  I* m_p = nullptr;
};

#define _COM_SMARTPTR_TYPEDEF(Interface, iid) typedef _com_ptr_t<Interface, &iid> Interface##Ptr

_COM_SMARTPTR_TYPEDEF(IDispatch, IID_IDispatch);
_COM_SMARTPTR_TYPEDEF(IUnknown, IID_IUnknown);
