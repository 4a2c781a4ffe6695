// _com_error and the raising of COM errors.
#include "com/ComSupport.h"

namespace qor::com {

// Gives results a text and turns them into thrown _com_error objects. An error owns one counted
// reference to an optional IErrorInfo; copies share that object, and the getters ask it anew on
// each call, giving empty or zero values when there is none. _com_issue_errorex fetches the error
// info a server left and hands its reference to the error it throws.
const char* ResultText(HRESULT hr) {
  switch (hr) {
    case S_OK: return "No error";
    case E_POINTER: return "Invalid pointer";
    case E_NOINTERFACE: return "No such interface supported";
    case E_NOTIMPL: return "Not implemented";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case E_OUTOFMEMORY: return "Not enough memory is available to complete this operation.";
    case E_ACCESSDENIED: return "Access is denied.";
    case REGDB_E_CLASSNOTREG: return "Class not registered";
    case CO_E_CLASSSTRING: return "Invalid class string";
    case CO_E_DLLNOTFOUND: return "DLL for class not found";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed";
    case RPC_E_DISCONNECTED: return "The object invoked has disconnected from its clients.";
    case RPC_E_TIMEOUT: return "This operation returned because the timeout period expired.";
    case DISP_E_MEMBERNOTFOUND: return "Member not found.";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
    case DISP_E_TYPEMISMATCH: return "Type mismatch.";
    case DISP_E_BADVARTYPE: return "Bad variable type.";
    case DISP_E_UNKNOWNNAME: return "Unknown name.";
    case DISP_E_EXCEPTION: return "Exception occurred.";
    default: return hr < 0 ? "Unspecified error" : "";
  }
}

}  // namespace qor::com

// Without addRef the error takes over the caller's reference, which the destructor gives back.
_com_error::_com_error(HRESULT hr, IErrorInfo* info, bool addRef) : m_hr(hr), m_info(info) {
  if (m_info && addRef) m_info->AddRef();
}

_com_error::_com_error(const _com_error& that) : m_hr(that.m_hr), m_info(that.m_info) {
  if (m_info) m_info->AddRef();
}

_com_error& _com_error::operator=(const _com_error& that) {
  if (this != &that) {
    // The new info gains its reference before the old one is released: both may be the same
    // object, with its last reference held here.
    if (that.m_info) that.m_info->AddRef();
    if (m_info) m_info->Release();
    m_hr = that.m_hr;
    m_info = that.m_info;
  }
  return *this;
}

_com_error::~_com_error() {
  if (m_info) m_info->Release();
}

// Maps 0x80040200 to 0x8004FFFF onto a code from 0: 0x80040205 gives 5. A result outside that
// range gives 0 too.
WORD _com_error::WCode() const {
  const DWORD code = DWORD(m_hr);
  return code >= 0x80040200u && code <= 0x8004FFFFu ? WORD(code - 0x80040200u) : 0;
}

IErrorInfo* _com_error::ErrorInfo() const {
  if (m_info) m_info->AddRef();
  return m_info;
}

namespace {
// A getter that fails leaves b null, which makes an empty string. The false hands the BSTR to
// _bstr_t without a copy.
_bstr_t Take(IErrorInfo* info, HRESULT (IErrorInfo::*get)(BSTR*)) {
  BSTR b = nullptr;
  if (info) (info->*get)(&b);
  return _bstr_t(b, false);
}
}  // namespace

_bstr_t _com_error::Description() const { return Take(m_info, &IErrorInfo::GetDescription); }
_bstr_t _com_error::Source() const { return Take(m_info, &IErrorInfo::GetSource); }
_bstr_t _com_error::HelpFile() const { return Take(m_info, &IErrorInfo::GetHelpFile); }

DWORD _com_error::HelpContext() const {
  DWORD context = 0;
  if (m_info) m_info->GetHelpContext(&context);
  return context;
}

struct _GUID _com_error::GUID() const {
  struct _GUID g{};
  if (m_info) m_info->GetGUID(&g);
  return g;
}

const char* _com_error::ErrorMessage() const { return qor::com::ResultText(m_hr); }

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* info = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (punk && SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    // S_FALSE is a success code that means no, hence the comparisons with S_OK.
    if (support->InterfaceSupportsErrorInfo(riid) == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
    support->Release();
  }
  // addRef stays false, so the reference from GetErrorInfo moves into the error.
  throw _com_error(hr, info);
}
