// The server module, its class factory and dispatch objects.
#include "com/Atl.h"
#include "com/ComPrivate.h"

#include "kernel/Clock.h"
#include "kernel/Settings.h"
#include "kernel/Thread.h"
#include "ui/Message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <strings.h>

namespace {

std::string Expand(const std::string& text, const std::string& module) {
  std::string out = text;
  // 8 is the length of the marker %MODULE%.
  for (size_t pos; (pos = out.find("%MODULE%")) != std::string::npos;) out.replace(pos, 8, module);
  return out;
}

bool Selected(const _ATL_REGMAP_ENTRY& e, const CLSID* only) {
  // With a class given, an entry belongs to it only if its key contains the id as GuidText writes
  // it, in upper case with braces. Keys that hold only a readable name are then left out.
  return !only || std::string(e.key).find(qor::com::GuidText(*only)) != std::string::npos;
}

}  // namespace

namespace {

constexpr UINT kIdleCheckMs = 250;
// A timer callback gets no context of its own, so the module to watch is kept here. Null means
// there is none.
std::atomic<CComModule*> g_quittingModule{nullptr};

void CALLBACK CheckModuleIdle(HWND, UINT, UINT_PTR, DWORD) {
  CComModule* module = g_quittingModule.load();
  // WM_QUIT goes to the thread that called Init, whose message loop ends the server.
  if (module && module->IdleFor() >= qor::com::ServerIdleMs()) PostThreadMessage(module->m_dwThreadID, WM_QUIT, 0, 0);
}

}  // namespace

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const _ATL_REGMAP_ENTRY* registry,
                         const _ATL_TYPELIB* typeLib) {
  // The tables are kept as pointers, and the object map is also written to later, so they must
  // outlive the module object.
  m_pObjMap = p;
  m_hInst = h;
  m_pRegistry = registry;
  m_pTypeLib = typeLib;
  m_dwThreadID = GetCurrentThreadId();
  // The module's file: the library or program that holds the object map.
  Dl_info info{};
  // Looking up the map's address, not that of a function here, finds the file that owns the map
  // even when this code sits in another library. If realpath fails, the name found by dladdr
  // stays.
  if (p && dladdr(reinterpret_cast<void*>(p), &info) && info.dli_fname) m_modulePath = info.dli_fname;
  char real[4096];
  if (!m_modulePath.empty() && realpath(m_modulePath.c_str(), real)) m_modulePath = real;
  return S_OK;
}

void CComModule::Term() {
  // compare_exchange overwrites its first argument on failure, so it gets a local copy. The
  // pointer is cleared only if it still names this module.
  CComModule* self = this;
  g_quittingModule.compare_exchange_strong(self, nullptr);
  // Registrations go before the factories they hand out.
  RevokeClassObjects();
  for (auto* e = m_pObjMap; e && e->pclsid; ++e) {
    if (e->pCF) e->pCF->Release();
    e->pCF = nullptr;
  }
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* only) {
  const HRESULT hr = RegisterScript(only);
  // The type library is written only after the script succeeded, and only when it was asked for
  // and exists.
  return FAILED(hr) || !bRegTypeLib || !m_pTypeLib ? hr : RegisterTypeLib();
}

HRESULT CComModule::RegisterScript(const CLSID* only) {
  // Several entries may share a key, one per value. The set makes sure a key is wiped only once;
  // otherwise a second entry marked replace would delete what the first had just written.
  std::set<std::string> replaced;
  for (auto* e = m_pRegistry; e && e->key; ++e) {
    if (!Selected(*e, only)) continue;
    if (e->replace && replaced.insert(e->key).second) {
      RegDeleteTree(HKEY_CLASSES_ROOT, e->key);
      RegDeleteKey(HKEY_CLASSES_ROOT, e->key);
    }
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, e->key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return REGDB_E_WRITEREGDB;
    LONG r = ERROR_SUCCESS;
    if (e->valueName) {
      const std::string value = Expand(e->value ? e->value : "", m_modulePath);
      r = RegSetValueEx(key, e->valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD(value.size() + 1));
    }
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
  }
  return S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* only) {
  if (bUnRegTypeLib && m_pTypeLib) UnRegisterTypeLib();
  // Deepest keys first, so that a kept key's removed sub-keys go before it.
  std::vector<const _ATL_REGMAP_ENTRY*> entries;
  for (auto* e = m_pRegistry; e && e->key; ++e)
    if (Selected(*e, only)) entries.push_back(e);
  // A sub-key's path is longer than its parent's, so sorting by length puts children first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](auto* a, auto* b) { return std::strlen(a->key) > std::strlen(b->key); });
  for (auto* e : entries) {
    // An entry marked keep loses only its own value, since the key may hold data of others.
    // Anything else goes with its whole tree. Failed deletions are ignored, so missing keys do no
    // harm.
    if (!e->keep) {
      RegDeleteTree(HKEY_CLASSES_ROOT, e->key);
      RegDeleteKey(HKEY_CLASSES_ROOT, e->key);
    } else if (e->valueName) {
      HKEY key = nullptr;
      if (RegOpenKeyEx(HKEY_CLASSES_ROOT, e->key, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValue(key, e->valueName);
        RegCloseKey(key);
      }
    }
  }
  return S_OK;
}

namespace {

// The automation marshaller: objects of these interfaces cross by dispatch id.
constexpr const char* kDispatchMarshaller = "{00020424-0000-0000-C000-000000000046}";

std::string VersionText(const _ATL_TYPELIB& lib) {
  char text[16];
  // The numbers are written in hexadecimal: version 1.10 becomes "1.a".
  snprintf(text, sizeof(text), "%x.%x", lib.wMajorVerNum, lib.wMinorVerNum);
  return text;
}

}  // namespace

HRESULT CComModule::RegisterTypeLib() {
  if (!m_pTypeLib || !m_pTypeLib->plibid) return TYPE_E_LIBNOTREGISTERED;
  const _ATL_TYPELIB& lib = *m_pTypeLib;
  const std::string libid = qor::com::GuidText(*lib.plibid);
  const std::string version = VersionText(lib);
  const std::string key = "TypeLib\\" + libid + "\\" + version;
  const size_t slash = m_modulePath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : m_modulePath.substr(0, slash);
  // The && chain stops at the first failed write, and ok also ends the interface loop. Keys
  // written up to then stay.
  bool ok = qor::com::WriteClassValue(key, "", lib.description ? lib.description : "") &&
            qor::com::WriteClassValue(key + "\\0\\win32", "", m_modulePath) &&
            qor::com::WriteClassValue(key + "\\FLAGS", "", "0") &&
            qor::com::WriteClassValue(key + "\\HELPDIR", "", folder);
  for (const _ATL_TYPELIB_INTERFACE* i = lib.interfaces; ok && i && i->piid; ++i) {
    const std::string itf = "Interface\\" + qor::com::GuidText(*i->piid);
    ok = qor::com::WriteClassValue(itf, "", i->name ? i->name : "") &&
         qor::com::WriteClassValue(itf + "\\ProxyStubClsid32", "", kDispatchMarshaller) &&
         qor::com::WriteClassValue(itf + "\\TypeLib", "", libid) &&
         qor::com::WriteClassValue(itf + "\\TypeLib", "Version", version);
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT CComModule::UnRegisterTypeLib() {
  if (!m_pTypeLib || !m_pTypeLib->plibid) return TYPE_E_LIBNOTREGISTERED;
  const _ATL_TYPELIB& lib = *m_pTypeLib;
  const std::string libid = "TypeLib\\" + qor::com::GuidText(*lib.plibid);
  // The interface list ends at the entry with a null piid.
  for (const _ATL_TYPELIB_INTERFACE* i = lib.interfaces; i && i->piid; ++i)
    RegDeleteTree(HKEY_CLASSES_ROOT, ("Interface\\" + qor::com::GuidText(*i->piid)).c_str());
  RegDeleteTree(HKEY_CLASSES_ROOT, (libid + "\\" + VersionText(lib)).c_str());
  RegDeleteKey(HKEY_CLASSES_ROOT, libid.c_str());  // only when no other version is left
  return S_OK;
}

HRESULT CComModule::GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The map ends at the entry with a null pclsid.
  for (auto* e = m_pObjMap; e && e->pclsid; ++e) {
    if (*e->pclsid != clsid) continue;
    // Made on the first request and then kept in the map. That reference belongs to the module
    // until Term, while QueryInterface adds the caller's.
    if (!e->pCF) e->pCF = new CComClassFactory(this, e->pfnCreateInstance);
    return e->pCF->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterClassObjects(DWORD ctx, DWORD flags) {
  for (auto* e = m_pObjMap; e && e->pclsid; ++e) {
    IUnknown* factory = nullptr;
    HRESULT hr = GetClassObject(*e->pclsid, IID_IUnknown, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // The cookie is kept in the map entry for RevokeClassObjects.
    hr = CoRegisterClassObject(*e->pclsid, factory, ctx, flags, &e->dwRegister);
    factory->Release();
    // Classes registered before the failure stay registered until RevokeClassObjects runs, at the
    // latest in Term.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CComModule::RevokeClassObjects() {
  for (auto* e = m_pObjMap; e && e->pclsid; ++e) {
    if (e->dwRegister) CoRevokeClassObject(e->dwRegister);
    // With the cookie zeroed, a second call skips this entry.
    e->dwRegister = 0;
  }
  return S_OK;
}


void CComModule::SetQuitOnLastUnlock(bool quit) {
  m_bQuitOnLastUnlock = quit;
  // The idle period starts now, so a server that has just started gets the full wait before a
  // client arrives.
  m_lastUnlocked = GetTickCount();
  if (!quit) return;
  g_quittingModule = this;
  // A timer without a window is delivered through the calling thread's message loop, so that
  // thread must run one.
  SetTimer(nullptr, 0, kIdleCheckMs, CheckModuleIdle);
}

DWORD CComModule::IdleFor() const {
  // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
  return m_nLockCnt.load() > 0 ? 0 : GetTickCount() - m_lastUnlocked.load();
}

LONG CComModule::Lock() {
  m_lastUnlocked = GetTickCount();
  return ++m_nLockCnt;
}

LONG CComModule::Unlock() {
  // A failed exchange reloads now, so the test for zero is repeated with the fresh count. Two
  // threads can't both take the last lock.
  LONG now = m_nLockCnt.load();
  do {
    if (now <= 0) return 0;  // an unlock without a lock changes nothing
  } while (!m_nLockCnt.compare_exchange_weak(now, now - 1));
  m_lastUnlocked = GetTickCount();
  // Uses the value this call reached, not the counter, which may have moved on. The idle timer
  // covers a server that no client ever locked.
  if (now - 1 == 0 && m_bQuitOnLastUnlock) PostThreadMessage(m_dwThreadID, WM_QUIT, 0, 0);
  return now - 1;
}

// --- Class factory ------------------------------------------------------------

HRESULT CComClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return (*ppv = nullptr), E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CComClassFactory::Release() {
  // The count is kept in a local, since the member can't be read after the delete.
  const ULONG n = --m_refs;
  if (!n) delete this;
  return n;
}

HRESULT CComClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The creator makes the object and also looks up riid on it. An entry without one gives E_FAIL.
  return m_creator ? m_creator(riid, ppv) : E_FAIL;
}

HRESULT CComClassFactory::LockServer(BOOL lock) {
  // Counts in the same total as live objects, so a client can keep the server running without
  // holding one.
  if (lock) m_module->Lock();
  else m_module->Unlock();
  return S_OK;
}

// --- Dispatch objects -----------------------------------------------------------

IDispatchImpl::IDispatchImpl(CComModule* module, REFIID iid) : m_module(module), m_iid(iid) {
  // Each live object holds one module lock, given back in the destructor, so the count reaches
  // zero only when all are gone.
  if (m_module) m_module->Lock();
}

IDispatchImpl::~IDispatchImpl() {
  if (m_module) m_module->Unlock();
}

HRESULT IDispatchImpl::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The object's own interface id yields the IDispatch pointer, so its members are reached through
  // Invoke.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == m_iid) *ppv = static_cast<IDispatch*>(this);
  else if (riid == IID_ISupportErrorInfo) *ppv = static_cast<ISupportErrorInfo*>(this);
  else return (*ppv = nullptr), E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG IDispatchImpl::Release() {
  const ULONG n = --m_refs;
  if (!n) {
    // Runs while the whole object still exists, before any destructor. The count is already 0
    // here.
    FinalRelease();
    delete this;
  }
  return n;
}

HRESULT IDispatchImpl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CComDispatchTable::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // Names match without regard to case. An unknown name does not stop the loop: the others still
    // get their ids, and the call as a whole returns DISP_E_UNKNOWNNAME.
    for (const Member& m : m_members)
      if (names[i] && strcasecmp(m.name, names[i]) == 0) ids[i] = m.dispid;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CComDispatchTable::Invoke(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                  UINT* argErr) const {
  const Member* member = nullptr;
  // Members may share a dispid, such as the get and put of one property, so the flags must match
  // too. If several fit, the last one wins.
  for (const Member& m : m_members)
    if (m.dispid == dispid && (m.flags & flags)) member = &m;
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const UINT argc = params ? params->cArgs : 0;
  // The count must match exactly: there are no optional arguments.
  if (argc != member->params.size()) return DISP_E_BADPARAMCOUNT;
  std::vector<VARIANT> args(argc);
  // All are initialised before the first conversion, so the clearing at the end is valid even for
  // those a failure left unreached.
  for (auto& a : args) VariantInit(&a);
  HRESULT hr = S_OK;
  for (UINT i = 0; i < argc && SUCCEEDED(hr); ++i) {
    // rgvarg holds the arguments last first.
    const VARIANT& given = params->rgvarg[argc - 1 - i];
    hr = member->params[i] == VT_VARIANT ? VariantCopy(&args[i], &given)
                                         : VariantChangeType(&args[i], &given, 0, member->params[i]);
    // Reported as an index into rgvarg: with three arguments, a failure in the first gives 2.
    if (FAILED(hr) && argErr) *argErr = argc - 1 - i;
  }
  if (SUCCEEDED(hr)) {
    VARIANT out;
    VariantInit(&out);
    // Drops any older error on this thread, so that what is found after the handler was set during
    // this call.
    SetErrorInfo(0, nullptr);
    hr = member->handler(args, &out);
    if (result) {
      // The old content is freed first, so the caller must pass an initialised variant. The plain
      // copy then moves ownership of out, which is why it is not cleared on this path.
      VariantClear(result);
      *result = out;
    } else {
      VariantClear(&out);
    }
    IErrorInfo* info = nullptr;
    // A failure with error details becomes DISP_E_EXCEPTION, with the handler's code in scode and
    // the strings owned by the caller. Without details or without excep, the handler's code is
    // returned as it is.
    if (FAILED(hr) && excep && GetErrorInfo(0, &info) == S_OK) {
      *excep = EXCEPINFO{};
      info->GetSource(&excep->bstrSource);
      info->GetDescription(&excep->bstrDescription);
      info->GetHelpFile(&excep->bstrHelpFile);
      info->GetHelpContext(&excep->dwHelpContext);
      excep->scode = hr;
      info->Release();
      hr = DISP_E_EXCEPTION;
    } else if (info) {
      info->Release();
    }
  }
  for (auto& a : args) VariantClear(&a);
  return hr;
}

HRESULT IDispatchImpl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return m_table.GetIDsOfNames(names, count, ids);
}

HRESULT IDispatchImpl::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr) {
  return m_table.Invoke(dispid, flags, params, result, excep, argErr);
}

HRESULT IDispatchImpl::InterfaceSupportsErrorInfo(REFIID riid) { return riid == m_iid ? S_OK : S_FALSE; }

HRESULT AtlReportError(REFIID iid, const char* description, HRESULT hr) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(iid);
    // The cast is only for the parameter type: the setter copies the text.
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      // SetErrorInfo took a reference of its own, so both local ones are released.
      info->Release();
    }
    create->Release();
  }
  // Returned whatever happened above, so a method can report and fail in a single return
  // statement.
  return hr;
}
