// Class factories of automation objects, their registration, and the
// application's start for its clients.
#include "framework/OleObjectFactory.h"

#include "framework/WinApp.h"
#include "kernel/Module.h"
#include "kernel/Settings.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

// Creates automation objects for COM clients and publishes, registers and finds their factories.
// Each factory enters a process-wide list when constructed and leaves it when destroyed, and the
// static functions work on a copy of that list. A client's request reaches the factory's class
// object, which passes it to CreateInstance; that makes the object through its runtime class and
// hands over the one remaining reference. The class object's LockServer feeds the application
// lock, which also answers whether a library can be unloaded. At start, RunEmbedded and
// RunAutomated look for the command line options that mean a client started the program.
IMPLEMENT_DYNAMIC(COleObjectFactory, CCmdTarget)

namespace {

std::mutex g_factoriesLock;
// The list is made on first use, so factories constructed in other source files during static
// initialization can join in any order. It is never deleted, so their destructors can still leave
// it at exit.
std::vector<COleObjectFactory*>& Factories() {
  static auto* all = new std::vector<COleObjectFactory*>;  // factories are static objects
  return *all;
}

// The class object that clients see; its references are the factory's.
class FactoryClassObject final : public IClassFactory {
 public:
  explicit FactoryClassObject(COleObjectFactory* owner) : m_owner(owner) {}
  virtual ~FactoryClassObject() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return (*ppv = nullptr), E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  // Reaching zero deletes nothing; the factory's destructor deletes the class object.
  ULONG Release() override { return --m_refs; }  // the factory is static: it outlives its clients
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return m_owner->CreateInstance(riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) AfxOleLockApp();
    else AfxOleUnlockApp();
    return S_OK;
  }

 private:
  COleObjectFactory* m_owner;
  std::atomic<ULONG> m_refs{0};
};

using qor::com::GuidText;

// Results are ignored, so removing a class that was not registered is no error.
void RemoveTree(const std::string& key) {
  RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
  RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
}

// The file of the module that holds address, and whether it is the program itself.
std::string ModuleOf(const void* address, bool* isProgram) {
  Dl_info info{};
  char real[PATH_MAX], self[PATH_MAX];
  std::string path;
  if (dladdr(address, &info) && info.dli_fname && realpath(info.dli_fname, real)) path = real;
  // readlink does not terminate the text, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  const std::string program = n > 0 ? std::string(self, size_t(n)) : std::string();
  if (path.empty()) path = program;
  *isProgram = path == program;
  return path;
}

}  // namespace

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                                     LPCSTR lpszProgID)
    : m_clsid(clsid),
      m_pRuntimeClass(pRuntimeClass),
      m_bMultiInstance(bMultiInstance),
      m_lpszProgID(lpszProgID),
      m_pClassFactory(new FactoryClassObject(this)) {
  std::lock_guard<std::mutex> guard(g_factoriesLock);
  Factories().push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
  // The class object is withdrawn from COM before it is deleted below.
  Revoke();
  {
    std::lock_guard<std::mutex> guard(g_factoriesLock);
    auto& all = Factories();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  delete static_cast<FactoryClassObject*>(m_pClassFactory);
}

BOOL COleObjectFactory::Register() {
  // The cookie doubles as the registered mark, so a second call is harmless and a failure must
  // leave it 0.
  if (m_dwRegister) return TRUE;
  const HRESULT hr = CoRegisterClassObject(m_clsid, m_pClassFactory, CLSCTX_LOCAL_SERVER,
                                           m_bMultiInstance ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE, &m_dwRegister);
  if (FAILED(hr)) m_dwRegister = 0;
  return SUCCEEDED(hr);
}

void COleObjectFactory::Revoke() {
  if (!m_dwRegister) return;
  CoRevokeClassObject(m_dwRegister);
  m_dwRegister = 0;
}

BOOL COleObjectFactory::UpdateRegistry(BOOL bRegister) {
  // A class without a ProgID is not written, and UpdateRegistryAll then returns FALSE although the
  // other factories were handled.
  if (!m_lpszProgID || !*m_lpszProgID) return FALSE;
  const std::string clsid = GuidText(m_clsid);
  const std::string classKey = "CLSID\\" + clsid;
  if (!bRegister) {
    RemoveTree(m_lpszProgID);
    RemoveTree(classKey);
    return TRUE;
  }
  bool isProgram = true;
  // The factory is a static object of the module that implements the class, so its own address
  // finds that module, even when this code lives in another library.
  const std::string module = ModuleOf(this, &isProgram);
  // LocalServer32 holds a command line, so a path with a blank needs quotes: /opt/my app/srv
  // becomes "/opt/my app/srv". InprocServer32 takes the plain path.
  const std::string server = module.find(' ') != std::string::npos ? "\"" + module + "\"" : module;
  bool ok = qor::com::WriteClassValue(m_lpszProgID, "", m_lpszProgID) &&
            qor::com::WriteClassValue(std::string(m_lpszProgID) + "\\CLSID", "", clsid) &&
            qor::com::WriteClassValue(classKey, "", m_lpszProgID) &&
            qor::com::WriteClassValue(classKey + "\\ProgID", "", m_lpszProgID);
  if (isProgram) {
    ok = ok && qor::com::WriteClassValue(classKey + "\\LocalServer32", "", server);
  } else {
    ok = ok && qor::com::WriteClassValue(classKey + "\\InprocServer32", "", module) &&
         qor::com::WriteClassValue(classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
  }
  return ok;
}

template <class F>
static BOOL ForEachFactory(F f) {
  // The callbacks run on a copy, outside the lock: the mutex is not recursive, and a callback that
  // made or destroyed a factory would otherwise block itself. One failure does not stop the rest;
  // it just turns the result to FALSE.
  std::vector<COleObjectFactory*> all;
  {
    std::lock_guard<std::mutex> guard(g_factoriesLock);
    all = Factories();
  }
  BOOL ok = TRUE;
  for (COleObjectFactory* p : all)
    if (!f(p)) ok = FALSE;
  return ok;
}

BOOL COleObjectFactory::RegisterAll() {
  return ForEachFactory([](COleObjectFactory* f) { return f->Register(); });
}

void COleObjectFactory::RevokeAll() {
  ForEachFactory([](COleObjectFactory* f) { return f->Revoke(), TRUE; });
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
  return ForEachFactory([&](COleObjectFactory* f) { return f->UpdateRegistry(bRegister); });
}

CCmdTarget* COleObjectFactory::OnCreateObject() {
  if (!m_pRuntimeClass) return nullptr;
  CObject* object = m_pRuntimeClass->CreateObject();
  auto* target = dynamic_cast<CCmdTarget*>(object);
  // An object that is not a CCmdTarget cannot serve clients, so it is deleted and the caller gets
  // null.
  if (!target) delete object;
  return target;
}

HRESULT COleObjectFactory::CreateInstance(REFIID riid, LPVOID* ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  CCmdTarget* target = nullptr;
  // C++ exceptions must not cross the COM call, so they become a result code, read before the
  // exception is deleted.
  try {
    target = OnCreateObject();
  } catch (CException* e) {
    const SCODE sc = COleException::Process(e);
    e->Delete();
    return sc;
  }
  if (!target) return E_OUTOFMEMORY;
  const HRESULT hr = HRESULT(target->ExternalQueryInterface(&riid, ppvObject));
  // On success the client's reference keeps the object alive. When the interface is missing, this
  // release drops the last reference and the object goes.
  target->InternalRelease();  // the creator's reference: the client's is the only one left
  // Just a successful creation uses up a multiple-instance factory; after a failure it stays
  // available.
  if (SUCCEEDED(hr) && m_bMultiInstance) Revoke();
  return hr;
}

HRESULT COleObjectFactory::GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  COleObjectFactory* found = nullptr;
  ForEachFactory([&](COleObjectFactory* f) {
    // The callback returns TRUE throughout, so the walk visits the whole list, but the first
    // factory with this class id wins.
    if (!found && f->GetClassID() == rclsid) found = f;
    return TRUE;
  });
  return found ? found->m_pClassFactory->QueryInterface(riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return COleObjectFactory::GetClassObject(rclsid, riid, ppv);
}

// Only the application lock counts here: an object that should keep the library loaded has to hold
// that lock.
HRESULT AfxDllCanUnloadNow() { return AfxOleGetLockCount() == 0 ? S_OK : S_FALSE; }

// --- The application started for its clients ---------------------------------------

namespace {

// Removes "-option" or "/option" (exact case, a whole word) from the command
// line in place; true when it was there.
bool TakeOption(LPSTR line, const char* option) {
  if (!line) return false;
  const size_t n = std::strlen(option);
  for (char* p = line; *p; ++p) {
    // An option starts the line or follows a blank, so the dash in "my-Embedding" is passed over.
    // The test after the name rejects longer words such as "-Embeddings".
    if ((*p != '-' && *p != '/') || (p != line && p[-1] != ' ' && p[-1] != '\t')) continue;
    if (std::strncmp(p + 1, option, n) != 0) continue;
    char* end = p + 1 + n;
    if (*end && *end != ' ' && *end != '\t') continue;
    while (*end == ' ' || *end == '\t') ++end;
    char* start = p;
    if (!*end) {
      while (start != line && (start[-1] == ' ' || start[-1] == '\t')) --start;  // no blank left at the end
    }
    // The rest moves down over the option with its terminator: "/Embedding a.txt" becomes "a.txt",
    // and "a.txt /Embedding" becomes "a.txt". The ranges overlap, hence memmove.
    std::memmove(start, end, std::strlen(end) + 1);
    return true;
  }
  return false;
}

}  // namespace

BOOL CWinApp::RunEmbedded() {
  if (!TakeOption(m_lpCmdLine, "Embedding")) return FALSE;
  // With the user not in control, the release of the last application lock ends the program.
  AfxOleSetUserCtrl(FALSE);
  return TRUE;
}

BOOL CWinApp::RunAutomated() {
  if (!TakeOption(m_lpCmdLine, "Automation")) return FALSE;
  AfxOleSetUserCtrl(FALSE);
  return TRUE;
}
