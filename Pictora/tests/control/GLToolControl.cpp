// Stand-ins for the panel's hosted tools, an in-process server built with
// the tests: the 3D tool records every method call (dispatch id and the
// argument types and values in order) and answers as the test sets; the NM
// tool answers INMTool and keeps the patient data it is handed, as text.
// Both raise their events through a connection point when the test invokes
// dispatch id 100 (Fire) on them.
#include "base/DateTime.h"
#include "com/Atl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Both class ids are written again as text in the registry macros further down. They have to
// change together, or the registry would name a class that the object map does not serve.
const CLSID CLSID_Qor3DTool = {0xD7CFFB86, 0xF6AF, 0x11D2, {0x91, 0x9B, 0x00, 0xA0, 0xC9, 0x71, 0x26, 0xC7}};
const CLSID CLSID_NMTool = {0x89128F93, 0x13EC, 0x11D5, {0x84, 0xB9, 0x00, 0x90, 0x27, 0x8F, 0x04, 0x53}};
const IID IID_INMTool = {0x89128F92, 0x13EC, 0x11D5, {0x84, 0xB9, 0x00, 0x90, 0x27, 0x8F, 0x04, 0x53}};
const IID DIID_3DToolEvents = {0x5E0C1A01, 0x2B7D, 0x4C11, {0x9A, 0x10, 0x3E, 0x22, 0x41, 0x7C, 0x05, 0x01}};
const IID DIID_NMToolEvents = {0x5E0C1A02, 0x2B7D, 0x4C11, {0x9A, 0x10, 0x3E, 0x22, 0x41, 0x7C, 0x05, 0x01}};

CComModule g_module;
// Counted in the constructor and destructor, which do not take g_lock, hence atomic.
std::atomic<int> g_live{0};
// Guards the call log, the preset answers and the patient text with its answer. All of these are
// shared by every tool in the process, not kept per object.
std::mutex g_lock;
std::string g_calls;
std::map<DISPID, long> g_results;  // 1 true, 0 false, a failure code raises
std::string g_patient;              // the last patient data, as text
HRESULT g_patientAnswer = S_OK;

// Gives type and value, so a test can tell a long 5, "I4=5", from a short 5, "I2=5". For a byte
// pointer just the type is written, as its address would differ from run to run; types not listed
// appear by number, such as "vt11".
std::string Describe(const VARIANT& v) {
  char text[64];
  switch (v.vt) {
    case VT_I4: std::snprintf(text, sizeof text, "I4=%ld", static_cast<long>(v.lVal)); break;
    case VT_I2: std::snprintf(text, sizeof text, "I2=%d", v.iVal); break;
    case VT_R4: std::snprintf(text, sizeof text, "R4=%g", v.fltVal); break;
    case VT_R8: std::snprintf(text, sizeof text, "R8=%g", v.dblVal); break;
    case VT_UI1 | VT_BYREF: std::snprintf(text, sizeof text, "UI1*"); break;
    default: std::snprintf(text, sizeof text, "vt%d", v.vt); break;
  }
  return text;
}

// The patient data as text: texts in quotes, dates as "date:YYYY-MM-DD",
// numbers as they are, arrays in brackets.
std::string DescribeData(const VARIANT& v) {
  if (v.vt == (VT_ARRAY | VT_VARIANT)) {
    // Starting from 0 and -1 means that if the bounds cannot be read, the loop does not run and
    // the text is "[]".
    LONG nLower = 0, nUpper = -1;
    SafeArrayGetLBound(v.parray, 1, &nLower);
    SafeArrayGetUBound(v.parray, 1, &nUpper);
    std::string text = "[";
    for (LONG i = nLower; i <= nUpper; i++) {
      VARIANT element;
      VariantInit(&element);
      // The element arrives as a copy, so it is cleared on each pass once its text is taken.
      // Arrays inside arrays come out as nested brackets through the recursion.
      SafeArrayGetElement(v.parray, &i, &element);
      text += (i > nLower ? "," : "") + DescribeData(element);
      VariantClear(&element);
    }
    return text + "]";
  }
  char text[64];
  switch (v.vt) {
    // A null BSTR is a valid empty string and is written as two quotes, the same as one of length
    // zero.
    case VT_BSTR: return std::string("\"") + (v.bstrVal ? v.bstrVal : "") + "\"";
    case VT_DATE: {
      const COleDateTime date(v.date);
      std::snprintf(text, sizeof text, "date:%04d-%02d-%02d", date.GetYear(), date.GetMonth(), date.GetDay());
      return text;
    }
    default: return Describe(v);
  }
}

}  // namespace

// The nuclear-medicine tool's interface as its callers declare it: the
// first method after IDispatch's.
struct INMTool : IDispatch {
  virtual HRESULT SetPatientData(VARIANT data) = 0;
};

namespace {

// One class plays both tools: m_bNM decides whether INMTool is answered and which event interface
// is offered. The object is also its own connection point and container, so a reference taken
// through any of these interfaces counts on the same m_nRefs.
class ToolControl final : public INMTool,
                          public IConnectionPointContainer,
                          public IConnectionPoint,
                          public IProvideClassInfo2 {
 public:
  explicit ToolControl(bool bNM) : m_bNM(bNM) { ++g_live; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Several bases derive from IUnknown, so the cast goes through IDispatch to give one fixed
    // pointer, which COM requires for object identity. The same pointer serves INMTool, which
    // extends IDispatch and nothing else.
    if (riid == IID_IUnknown || riid == IID_IDispatch) *ppv = static_cast<IDispatch*>(this);
    else if (m_bNM && riid == IID_INMTool) *ppv = static_cast<IDispatch*>(this);
    else if (riid == IID_IConnectionPointContainer) *ppv = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
      *ppv = static_cast<IProvideClassInfo2*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Called directly through the interface and not through Invoke, so a hand-over leaves no entry
  // in g_calls.
  HRESULT SetPatientData(VARIANT data) override {
    std::lock_guard guard(g_lock);
    g_patient = DescribeData(data);
    return g_patientAnswer;
  }
  ULONG AddRef() override { return ++m_nRefs; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone once delete has run.
    const ULONG n = --m_nRefs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* pn) override { return pn ? (*pn = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    const UINT n = params ? params->cArgs : 0;
    // Handled before the lock and the log, so firing leaves no trace in the recorded calls. The
    // event handler may also call back into this tool, which would block on g_lock if it were held
    // during Fire. Without an argument the end event is raised.
    if (dispid == 100) return Fire(n ? params->rgvarg[0].lVal : 1);
    long nAnswer = 1;
    {
      std::lock_guard guard(g_lock);
      g_calls += std::to_string(dispid) + ":";
      // DISPPARAMS holds the arguments last first, so they are read from the end to log them in
      // call order. Method 7 called with a long 1 and a short 2 is logged as "7:I4=1,I2=2;".
      for (UINT i = 0; i < n; i++) g_calls += (i ? "," : "") + Describe(params->rgvarg[n - 1 - i]);
      g_calls += ";";
      if (auto it = g_results.find(dispid); it != g_results.end()) nAnswer = it->second;
    }
    // A negative preset is returned as the failure code itself and the result is left untouched.
    // With no preset the answer stays 1, which is reported as VARIANT_TRUE.
    if (nAnswer < 0) return static_cast<HRESULT>(nAnswer);
    if (result) {
      VariantInit(result);
      result->vt = VT_BOOL;
      result->boolVal = nAnswer ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    // Only the tool's own event interface is found; asking the 3D tool for the NM events, or the
    // reverse, is refused.
    if (riid != Events()) return CONNECT_E_NOCONNECTION;
    *pp = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override { return iid ? (*iid = Events(), S_OK) : E_POINTER; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override {
    if (!pp) return E_POINTER;
    *pp = this;
    AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    // There is room for one sink, which is why the cookie can be the constant 1. A second Advise
    // fails until Unadvise has been called.
    if (m_sink) return CONNECT_E_CANNOTCONNECT;
    // The reference this query adds is the one m_sink keeps; Unadvise or the destructor gives it
    // back.
    if (FAILED(sink->QueryInterface(Events(), reinterpret_cast<void**>(&m_sink)))) return CONNECT_E_CANNOTCONNECT;
    *cookie = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (cookie != 1 || !m_sink) return CONNECT_E_NOCONNECTION;
    // The member is cleared before the release, so if that release leads back into this object it
    // finds no sink.
    std::exchange(m_sink, nullptr)->Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    // A host learns the event interface from here, since GetClassInfo offers no type information.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = Events();
    return S_OK;
  }

 private:
  // Private, so an object can end only through Release.
  ~ToolControl() {
    if (m_sink) m_sink->Release();
    --g_live;
  }
  const IID& Events() const { return m_bNM ? DIID_NMToolEvents : DIID_3DToolEvents; }

  // Event 1 (the end) or 2 (a snapshot: a buffer the receiver owns, two
  // longs and a short).
  HRESULT Fire(long which) {
    // Without a listener nothing is raised, and S_FALSE tells the test so without counting as a
    // failure.
    if (!m_sink) return S_FALSE;
    // The handler may disconnect its sink or drop the last outside reference to the tool. These
    // two extra references keep both alive until the call has returned.
    AddRef();
    IDispatch* sink = m_sink;
    sink->AddRef();
    HRESULT hr;
    if (which == 1) {
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      hr = sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    } else {
      auto* buffer = static_cast<short*>(std::malloc(4 * sizeof(short)));
      for (int i = 0; i < 4; i++) buffer[i] = static_cast<short>(i + 1);
      VARIANT args[4];
      for (auto& v : args) VariantInit(&v);
      // Filled from the back, as the last argument comes first in the array: the receiver sees the
      // buffer, 256, 128 and 16 in that order.
      args[3].vt = VT_I2 | VT_BYREF;
      args[3].byref = buffer;
      args[2].vt = VT_I4;
      args[2].lVal = 256;
      args[1].vt = VT_I4;
      args[1].lVal = 128;
      args[0].vt = VT_I2;
      args[0].iVal = 16;
      DISPPARAMS params{args, nullptr, 4, 0};
      hr = sink->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    sink->Release();
    // May delete this object, so from here on only the local hr is used.
    Release();
    return hr;
  }

  bool m_bNM;
  // Starts at zero: a new object has no owner until the first AddRef, which QueryInterface makes
  // for the pointer it returns.
  std::atomic<ULONG> m_nRefs{0};
  IDispatch* m_sink = nullptr;
};

// The creator functions in the object map take no argument for the kind of tool, so the template
// parameter fixes it, giving one function per class id.
template <bool bNM>
HRESULT CreateTool(REFIID riid, void** ppv) {
  return AtlCreateObject<ToolControl>(riid, ppv, bNM);
}

_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_Qor3DTool, CreateTool<false>, nullptr, 0},
                                 {&CLSID_NMTool, CreateTool<true>, nullptr, 0},
                                 {nullptr, nullptr, nullptr, 0}};

#define TOOL3D_CLSID "{D7CFFB86-F6AF-11D2-919B-00A0C97126C7}"
#define NMTOOL_CLSID "{89128F93-13EC-11D5-84B9-0090278F0453}"
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" TOOL3D_CLSID, "", "Stand-in 3D tool", false},
    {"CLSID\\" TOOL3D_CLSID "\\Control", nullptr, nullptr, false},
    {"CLSID\\" TOOL3D_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" TOOL3D_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {"CLSID\\" NMTOOL_CLSID, "", "Stand-in NM tool", false},
    {"CLSID\\" NMTOOL_CLSID "\\Control", nullptr, nullptr, false},
    {"CLSID\\" NMTOOL_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" NMTOOL_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {nullptr, nullptr, nullptr, false}};

// Runs while the library is being loaded, before an export can be called. Initialisers of one
// source file run in order of definition, so this has to stay below the module and the tables it
// uses.
const bool g_init = [] {
  g_module.Init(g_objects, nullptr, g_registry);
  return true;
}();

}  // namespace

QOR_INPROC_SERVER_EXPORTS(g_module)

extern "C" {
// The tools alive, the calls so far (the list is emptied) and the answers.
__attribute__((visibility("default"))) int ToolsAlive() { return g_live.load(); }
// The log is emptied even when the text was cut to fit, so the buffer must be large enough for all
// calls since the last take.
__attribute__((visibility("default"))) void TakeToolCalls(char* buffer, int size) {
  std::lock_guard guard(g_lock);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", g_calls.c_str());
  g_calls.clear();
}
// The answer holds for every later call of this id, on either tool, until it is set again or
// ResetTools runs.
__attribute__((visibility("default"))) void SetToolAnswer(DISPID dispid, long answer) {
  std::lock_guard guard(g_lock);
  g_results[dispid] = answer;
}
// Restores the defaults between tests but leaves g_live alone, since that counts objects that
// still exist.
__attribute__((visibility("default"))) void ResetTools() {
  std::lock_guard guard(g_lock);
  g_results.clear();
  g_calls.clear();
  g_patient.clear();
  g_patientAnswer = S_OK;
}
// The patient data the NM tool was last handed (the text is emptied), and
// the answer its next hand-over gives.
__attribute__((visibility("default"))) void TakeNMPatient(char* buffer, int size) {
  std::lock_guard guard(g_lock);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", g_patient.c_str());
  g_patient.clear();
}
// Stays in force for later hand-overs as well, until it is changed or ResetTools puts S_OK back.
// The data is recorded even when the answer is a failure.
__attribute__((visibility("default"))) void SetNMPatientAnswer(HRESULT answer) {
  std::lock_guard guard(g_lock);
  g_patientAnswer = answer;
}
}
