// A stand-in control for the containment tests: an in-process server whose
// object is driven by dispatch id and raises events through a connection
// point, as the hosted 3D tool does.
//
//   dispid 1 Fire(long which): raises event 1 (no arguments), or event 2
//            (a by-reference short buffer, two longs and a short)
//   dispid 2 Sum(long, long) -> long
#include "com/Atl.h"

#include <atomic>
#include <utility>

namespace {

// {7A4F2C10-93B1-4D6E-8C2F-1E5B7D9A3C41}
const CLSID CLSID_TestControl = {0x7A4F2C10, 0x93B1, 0x4D6E, {0x8C, 0x2F, 0x1E, 0x5B, 0x7D, 0x9A, 0x3C, 0x41}};
const IID IID_ITestControl = {0x7A4F2C11, 0x93B1, 0x4D6E, {0x8C, 0x2F, 0x1E, 0x5B, 0x7D, 0x9A, 0x3C, 0x41}};
const IID DIID_ITestControlEvents = {0x7A4F2C12, 0x93B1, 0x4D6E, {0x8C, 0x2F, 0x1E, 0x5B, 0x7D, 0x9A, 0x3C, 0x41}};

CComModule g_module;
std::atomic<int> g_live{0};
// Event 2 passes this array by reference, so it has static storage and a handler works on these
// very values.
short g_buffer[4] = {1, 2, 3, 4};

// One object serves as dispatch object, connection point container and connection point, with a
// single reference count for all of them. It holds at most one event sink.
class TestControl final : public IDispatchImpl,
                          public IConnectionPointContainer,
                          public IConnectionPoint,
                          public IProvideClassInfo2 {
 public:
  TestControl() : IDispatchImpl(&g_module, IID_ITestControl) {
    ++g_live;
    AddMember({1, "Fire", DISPATCH_METHOD, {VT_I4}, [this](const std::vector<VARIANT>& a, VARIANT*) {
                 return Fire(a[0].lVal);
               }});
    AddMember({2, "Sum", DISPATCH_METHOD, {VT_I4, VT_I4}, [](const std::vector<VARIANT>& a, VARIANT* result) {
                 // The type tag is set together with the value, since a reader picks the union
                 // member by it: Sum(2, 3) gives VT_I4 and 5.
                 result->vt = VT_I4;
                 result->lVal = a[0].lVal + a[1].lVal;
                 return S_OK;
               }});
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Each cast selects the base whose table the caller expects; a bare `this` stored through
    // void** would not. Other ids go to IDispatchImpl, which counts its own reference, so only the
    // branches here reach AddRef.
    if (riid == IID_IConnectionPointContainer) *ppv = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
      *ppv = static_cast<IProvideClassInfo2*>(this);
    else return IDispatchImpl::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
  }
  // Several bases declare AddRef and Release; these overrides send them all to the one count in
  // IDispatchImpl.
  ULONG AddRef() override { return IDispatchImpl::AddRef(); }
  ULONG Release() override { return IDispatchImpl::Release(); }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    // The out pointer is already null here, so a refused caller is not left with a stale one.
    if (riid != DIID_ITestControlEvents) return CONNECT_E_NOCONNECTION;
    *pp = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override { return iid ? (*iid = DIID_ITestControlEvents, S_OK) : E_POINTER; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override {
    if (!pp) return E_POINTER;
    *pp = this;
    AddRef();
    return S_OK;
  }
  // Takes a single sink: a second Advise is refused until Unadvise. QueryInterface already adds
  // the reference kept in m_sink, so no AddRef follows, and the cookie can be the constant 1.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    if (m_sink) return CONNECT_E_CANNOTCONNECT;
    if (FAILED(sink->QueryInterface(DIID_ITestControlEvents, reinterpret_cast<void**>(&m_sink))))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (cookie != 1 || !m_sink) return CONNECT_E_NOCONNECTION;
    // m_sink is cleared before the release, because releasing may run client code that calls back
    // into this object.
    std::exchange(m_sink, nullptr)->Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  // Names the event interface for a container that asks for the default source; other kinds are
  // refused.
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = DIID_ITestControlEvents;
    return S_OK;
  }

 private:
  // Private, so the object ends through Release and not by a plain delete outside. A sink that was
  // never unadvised is let go here.
  ~TestControl() override {
    if (m_sink) m_sink->Release();
    --g_live;
  }

  // Without a sink no event is raised and the call still succeeds, with S_FALSE.
  HRESULT Fire(LONG which) {
    if (!m_sink) return S_FALSE;
    // A handler may let go of this control: it stays until the event is done.
    AddRef();
    // A local pointer with its own reference: the handler may call Unadvise, which clears m_sink
    // and drops that reference while Invoke is still running.
    IDispatch* sink = m_sink;
    sink->AddRef();
    HRESULT hr;
    if (which == 1) {
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      hr = sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    } else {
      // The handler's parameters read (g_buffer, 640, 480, 16), from args[3] down to args[0]. None
      // of them owns memory, so nothing is cleared afterwards.
      VARIANT args[4];  // last first
      for (auto& v : args) VariantInit(&v);
      args[3].vt = VT_I2 | VT_BYREF;
      args[3].byref = g_buffer;
      args[2].vt = VT_I4;
      args[2].lVal = 640;
      args[1].vt = VT_I4;
      args[1].lVal = 480;
      args[0].vt = VT_I2;
      args[0].iVal = 16;
      DISPPARAMS params{args, nullptr, 4, 0};
      hr = sink->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    sink->Release();
    // May destroy this object, so only the local result is used after it.
    Release();
    return hr;
  }

  IDispatch* m_sink = nullptr;
};

HRESULT CreateTestControl(REFIID riid, void** ppv) { return AtlCreateObject<TestControl>(riid, ppv); }

// The entry of nulls ends the table.
_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_TestControl, CreateTestControl, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

#define TEST_CLSID "{7A4F2C10-93B1-4D6E-8C2F-1E5B7D9A3C41}"
const _ATL_REGMAP_ENTRY g_registry[] = {{"QorTest.Control", "", "QorTest Control", false},
                                        {"QorTest.Control\\CLSID", "", TEST_CLSID, false},
                                        {"CLSID", nullptr, nullptr, true},
                                        {"CLSID\\" TEST_CLSID, "", "QorTest Control", false},
                                        {"CLSID\\" TEST_CLSID "\\ProgID", "", "QorTest.Control", false},
                                        {"CLSID\\" TEST_CLSID "\\Control", nullptr, nullptr, false},
                                        {"CLSID\\" TEST_CLSID "\\InprocServer32", "", "%MODULE%", false},
                                        {"CLSID\\" TEST_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
                                        {nullptr, nullptr, nullptr, false}};

// Initialises the module while the library loads, before an exported function can be called. It
// has to stay below g_module and the two tables, because statics in one file are initialised in
// order.
const bool g_init = [] {
  g_module.Init(g_objects, nullptr, g_registry);
  return true;
}();

}  // namespace

QOR_INPROC_SERVER_EXPORTS(g_module)

extern "C" {
// The controls alive, for the tests.
__attribute__((visibility("default"))) int TestControlsAlive() { return g_live.load(); }
}
