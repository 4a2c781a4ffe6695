// What a COM server needs to be one: the module with its object map, lock
// count and registration from the server's own table, a class factory, and
// dispatch objects driven by a dispatch-id table with error info.
#pragma once

#include "com/Com.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// One key or value of a server's registration, under HKEY_CLASSES_ROOT.
// "%MODULE%" in the value stands for the full path of the server's module.
// A key marked keep is never removed by UnregisterServer (its values are);
// every other key is removed whole with what lies under it. A key marked
// replace is removed whole by RegisterServer before its first entry is
// written, so that nothing of an earlier registration survives under it.
struct _ATL_REGMAP_ENTRY {
  const char* key;
  const char* valueName;  // null: the key alone; "": its default value
  const char* value;
  bool keep;
  bool replace = false;
};

// A server's type library as the registry knows it: its id, version and
// name, and the dispatch interfaces it describes. Registered, it gets the
// keys TypeLib\{libid}\<major>.<minor> (the name; 0\win32 the server's
// module, FLAGS, HELPDIR) and, for each interface, Interface\{iid} (the name;
// ProxyStubClsid32 the automation marshaller; TypeLib the library and its
// version): its objects are driven by dispatch id.
struct _ATL_TYPELIB_INTERFACE {
  const IID* piid;  // null ends the list
  const char* name;
};

struct _ATL_TYPELIB {
  const GUID* plibid;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  const char* description;
  const _ATL_TYPELIB_INTERFACE* interfaces;
};

typedef HRESULT (*_ATL_CREATORFUNC)(REFIID riid, LPVOID* ppv);

struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  _ATL_CREATORFUNC pfnCreateInstance;
  IUnknown* pCF;     // the class object, once made
  DWORD dwRegister;  // its cookie while registered with CoRegisterClassObject
};

class CComModule {
 public:
  CComModule() = default;
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;
  virtual ~CComModule() { Term(); }

  // The table ends with an entry whose CLSID is null. The registration table
  // ends with an entry whose key is null.
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const _ATL_REGMAP_ENTRY* registry = nullptr,
               const _ATL_TYPELIB* typeLib = nullptr);
  void Term();

  // The registration table's keys, and with bRegTypeLib the type library's
  // when the module has one.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
  HRESULT RegisterTypeLib();
  HRESULT UnRegisterTypeLib();
  HRESULT RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags);
  HRESULT RevokeClassObjects();
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

  // Objects and server locks hold the module; the count never drops below 0.
  // Both are virtual, so that a program's module can hold its application as
  // well (the framework's AfxOleLockApp) while its objects live.
  virtual LONG Lock();
  virtual LONG Unlock();
  LONG GetLockCount() const { return m_nLockCnt.load(); }
  // A server started for its clients (/Embedding) ends its message loop when
  // the last lock goes: a quit message is posted to the thread that called Init.
  // It also ends when nothing holds it for the server idle time (a client that
  // started it and never made an object); called on that thread, whose
  // message loop runs the check.
  void SetQuitOnLastUnlock(bool quit);
  // S_OK when nothing holds the module (for DllCanUnloadNow).
  HRESULT CanUnloadNow() const { return m_nLockCnt.load() == 0 ? S_OK : S_FALSE; }
  // Milliseconds since nothing holds the module (0 while something does).
  DWORD IdleFor() const;
  const std::string& ModulePath() const { return m_modulePath; }

  DWORD m_dwThreadID = 0;
  HINSTANCE m_hInst = nullptr;
  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;

 private:
  HRESULT RegisterScript(const CLSID* only);

  const _ATL_REGMAP_ENTRY* m_pRegistry = nullptr;
  const _ATL_TYPELIB* m_pTypeLib = nullptr;
  std::atomic<LONG> m_nLockCnt{0};
  bool m_bQuitOnLastUnlock = false;
  std::atomic<DWORD> m_lastUnlocked{0};  // tick of the last change to the count
  std::string m_modulePath;
};

// A class factory over a creator function; LockServer holds the module.
class CComClassFactory final : public IClassFactory {
 public:
  CComClassFactory(CComModule* module, _ATL_CREATORFUNC creator) : m_module(module), m_creator(creator) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL fLock) override;

 private:
  ~CComClassFactory() = default;
  std::atomic<ULONG> m_refs{1};
  CComModule* m_module;
  _ATL_CREATORFUNC m_creator;
};

// The methods and properties of a dispatch interface by dispatch id, each
// with the types its arguments are converted to (in order): the name look-up
// and the call by id that every dispatch object of a server shares.
class CComDispatchTable {
 public:
  using Handler = std::function<HRESULT(const std::vector<VARIANT>& args, VARIANT* result)>;
  struct Member {
    DISPID dispid;
    const char* name;
    WORD flags;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, ...
    std::vector<VARTYPE> params;
    Handler handler;
  };

  void Add(Member member) { m_members.push_back(std::move(member)); }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
  // Converts the arguments, calls the member and turns the error info the
  // member recorded into the exception record when the call failed.
  HRESULT Invoke(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) const;

 private:
  std::vector<Member> m_members;
};

// Records error info (description, interface) for the calling thread and
// returns hr.
HRESULT AtlReportError(REFIID iid, const char* description, HRESULT hr);

// A dispatch object: its methods and properties by dispatch id, and
// ISupportErrorInfo for its interface. It holds the module from construction
// to destruction.
class IDispatchImpl : public IDispatch, public ISupportErrorInfo {
 public:
  using Handler = CComDispatchTable::Handler;
  using Member = CComDispatchTable::Member;

  IDispatchImpl(CComModule* module, REFIID iid);
  IDispatchImpl(const IDispatchImpl&) = delete;
  IDispatchImpl& operator=(const IDispatchImpl&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

 protected:
  virtual ~IDispatchImpl();
  // Called once before the object goes, on the last Release.
  virtual void FinalRelease() {}
  void AddMember(Member member) { m_table.Add(std::move(member)); }
  // Records the error info of this object's interface and returns hr.
  HRESULT Error(const char* description, HRESULT hr = E_FAIL) { return AtlReportError(m_iid, description, hr); }

 private:
  std::atomic<ULONG> m_refs{0};
  CComModule* m_module;
  IID m_iid;
  CComDispatchTable m_table;
};

// A dual interface's object: TInterface derives from IDispatch and declares
// its methods after IDispatch's seven, so callers in the same process call
// them by slot; the dispatch table (AddMember, usually handlers that call
// the same methods) serves callers that come by dispatch id, as every caller
// in another process does. The interface's id answers TInterface's table.
template <class TInterface>
class IDispatchDualImpl : public TInterface, public ISupportErrorInfo {
 public:
  using Handler = CComDispatchTable::Handler;
  using Member = CComDispatchTable::Member;

  IDispatchDualImpl(CComModule* module, REFIID iid) : m_module(module), m_iid(iid) {
    if (m_module) m_module->Lock();
  }
  IDispatchDualImpl(const IDispatchDualImpl&) = delete;
  IDispatchDualImpl& operator=(const IDispatchDualImpl&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == m_iid) *ppv = static_cast<TInterface*>(this);
    else if (riid == IID_ISupportErrorInfo) *ppv = static_cast<ISupportErrorInfo*>(this);
    else return (*ppv = nullptr), E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG n = --m_refs;
    if (!n) {
      FinalRelease();
      delete this;
    }
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return m_table.GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override {
    return m_table.Invoke(dispid, flags, params, result, excep, argErr);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == m_iid ? S_OK : S_FALSE; }

 protected:
  virtual ~IDispatchDualImpl() {
    if (m_module) m_module->Unlock();
  }
  virtual void FinalRelease() {}
  void AddMember(Member member) { m_table.Add(std::move(member)); }
  HRESULT Error(const char* description, HRESULT hr = E_FAIL) { return AtlReportError(m_iid, description, hr); }

 private:
  std::atomic<ULONG> m_refs{0};
  CComModule* m_module;
  IID m_iid;
  CComDispatchTable m_table;
};

// Makes an object and hands out its interface riid; the object goes again
// when that fails (it then has no holder). For creator functions of the
// object map.
template <class T, class... Args>
HRESULT AtlCreateObject(REFIID riid, void** ppv, Args&&... args) {
  auto* object = new T(std::forward<Args>(args)...);
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// The four entry points an in-process server exports, each answered by its
// module: class objects, unloading and (un)registration with the type library.
#define QOR_INPROC_SERVER_EXPORTS(module)                                                                          \
  extern "C" {                                                                                                     \
  __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {     \
    return (module).GetClassObject(clsid, riid, ppv);                                                              \
  }                                                                                                                \
  __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return (module).CanUnloadNow(); }             \
  __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return (module).RegisterServer(TRUE); }     \
  __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return (module).UnregisterServer(TRUE); } \
  }
