// Identifiers, class registrations, activation of in-process servers, error
// info and apartment initialisation.
#include "com/ComPrivate.h"

#include "kernel/Module.h"
#include "kernel/Settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Clients and servers in separate modules compare these values bit for bit, so none may change.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const CLSID CLSID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace qor::com {

std::string GuidText(REFGUID g) {
  // The text takes 39 bytes with its terminator, so the call cannot fall short of room.
  char text[40];
  StringFromGUID2(g, text, sizeof(text));
  return text;
}

// Reads a string value below HKEY_CLASSES_ROOT; an empty name means the key's default value. A
// missing key or value and a type other than a string all give false and leave *out as it was.
bool ReadClassValue(const std::string& key, const char* name, std::string* out) {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  char buf[1024];
  // One byte is held back for the terminator added below, because stored data need not end in one.
  DWORD size = sizeof(buf) - 1, type = 0;
  const LONG r = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buf[size < sizeof(buf) ? size : sizeof(buf) - 1] = 0;
  *out = buf;
  while (!out->empty() && out->back() == 0) out->pop_back();
  return true;
}

bool WriteClassValue(const std::string& key, const char* name, const std::string& value) {
  HKEY h = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The stored size includes the terminator, hence the + 1.
  const LONG r =
      RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(h);
  return r == ERROR_SUCCESS;
}

bool ClassKeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

namespace {

typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT (*CanUnloadNowFn)();

// One entry for each successful InprocClassObject call, so a module used twice appears twice. Each
// entry owns one load of the module. canUnload is null when the module has no such export.
struct LoadedServer {
  HMODULE module;
  CanUnloadNowFn canUnload;
};

// Guards the list that Servers returns. It is not recursive, so code called while it is held must
// not come back for it.
std::mutex g_serversLock;
std::vector<LoadedServer>& Servers() {
  // Allocated once and never deleted, so the list stays usable while static objects are destroyed
  // at exit.
  static auto* v = new std::vector<LoadedServer>;
  return *v;
}

// The module that InprocServer32 names; only the program folder is searched.
HRESULT LoadInprocServer(REFCLSID clsid, HMODULE* out) {
  std::string path;
  // The path is the default value of the class's InprocServer32 key. An empty one counts as not
  // registered.
  if (!ReadClassValue("CLSID\\" + GuidText(clsid) + "\\InprocServer32", "", &path) || path.empty())
    return REGDB_E_CLASSNOTREG;
  const size_t slash = path.find_last_of("/\\");
  // A path with a folder must name the program folder letter for letter; a subfolder or another
  // spelling of the same folder is refused. A bare file name has no folder to compare and passes.
  if (slash != std::string::npos && path.substr(0, slash) != qor::kernel::ProgramFolder()) {
    fprintf(stderr, "qor com: %s is outside the program folder; not loaded\n", path.c_str());
    return CO_E_DLLNOTFOUND;
  }
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // LoadLibrary gets the bare name: "<program folder>/Foo.so" becomes "Foo". The size test keeps a
  // name of just ".so" from becoming empty.
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  HMODULE module = LoadLibrary(name.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  *out = module;
  return S_OK;
}

}  // namespace

HRESULT InprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // Holds the load that LoadInprocServer took. Each failure below must give it back; on success it
  // passes to the server list.
  HMODULE module = nullptr;
  HRESULT hr = LoadInprocServer(clsid, &module);
  if (FAILED(hr)) return hr;
  auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!get) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  hr = get(clsid, riid, ppv);
  if (FAILED(hr)) {
    FreeLibrary(module);
    return hr;
  }
  // COM keeps this load until DllCanUnloadNow agrees: the client's own
  // FreeLibrary cannot unload a module whose objects live.
  std::lock_guard<std::mutex> guard(g_serversLock);
  Servers().push_back(
      {module, reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")))});
  return S_OK;
}

bool InprocServersIdle() {
  std::lock_guard<std::mutex> guard(g_serversLock);
  // Asks each server while the lock is held, so a server's DllCanUnloadNow must not request a
  // class object. One without that export does not count as busy here, although
  // CoFreeUnusedLibraries keeps it loaded.
  for (const auto& s : Servers())
    if (s.canUnload && s.canUnload() != S_OK) return false;
  return true;
}

}  // namespace qor::com

using namespace qor::com;

int StringFromGUID2(REFGUID g, LPOLESTR out, int cchMax) {
  // 38 characters and the terminator. The return value counts both, and 0 means the buffer is too
  // small and was not written.
  if (!out || cchMax < 39) return 0;
  snprintf(out, size_t(cchMax), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out) {
  if (!text || !out) return E_INVALIDARG;
  std::string s = text;
  // Braces are optional. Both forms come down to 36 characters, with dashes at 8, 13, 18 and 23.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return CO_E_CLASSSTRING;
  for (size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Every digit is checked here because std::stoul throws on text it cannot read. The cast is
    // needed because isxdigit is undefined for negative char values.
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return CO_E_CLASSSTRING;
  }
  auto hex = [&](size_t pos, size_t n) { return std::stoul(s.substr(pos, n), nullptr, 16); };
  // Filled apart from *out, which is written only once the whole text has been accepted.
  GUID g{};
  g.Data1 = DWORD(hex(0, 8));
  g.Data2 = WORD(hex(9, 4));
  g.Data3 = WORD(hex(14, 4));
  g.Data4[0] = BYTE(hex(19, 2));
  g.Data4[1] = BYTE(hex(21, 2));
  // The last six bytes start after the dash at 23: i = 0 reads position 24 and i = 5 reads
  // position 34.
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = BYTE(hex(24 + 2 * size_t(i), 2));
  *out = g;
  return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID out) {
  if (!progId || !out) return E_INVALIDARG;
  // Text starting with a brace is taken as a class id, without a registry lookup.
  if (progId[0] == '{') return CLSIDFromString(progId, out);
  std::string text;
  if (!*progId || !ReadClassValue(std::string(progId) + "\\CLSID", "", &text)) return CO_E_CLASSSTRING;
  // The two failures differ: an unknown name gives CO_E_CLASSSTRING, while a known name with an
  // unreadable id gives REGDB_E_CLASSNOTREG.
  return SUCCEEDED(CLSIDFromString(text.c_str(), out)) ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = REGDB_E_CLASSNOTREG;
  // In-process servers come first. Their failure is final unless the caller also allows a local or
  // remote server.
  if (ctx & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) {
    hr = InprocClassObject(clsid, riid, ppv);
    if (SUCCEEDED(hr) || !(ctx & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER))) return hr;
  }
  if (ctx & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) {
    HRESULT local = LocalClassObject(clsid, riid, ppv);
    // A local failure replaces the earlier result only if that was "not registered". An error such
    // as CO_E_DLLNOTFOUND says more about the cause and is kept.
    if (SUCCEEDED(local) || hr == REGDB_E_CLASSNOTREG) hr = local;
  }
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD ctx, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, ctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, riid, ppv);
  // The factory was needed for this one call. The new object lives on through the reference in
  // *ppv.
  factory->Release();
  return hr;
}

HRESULT OleRun(LPUNKNOWN unknown) { return unknown ? S_OK : E_INVALIDARG; }

void CoFreeUnusedLibraries() {
  // Idle servers are taken off the list under the lock and unloaded after it is released, because
  // unloading runs the module's own cleanup code, which could call back in here. Entries without
  // canUnload stay.
  std::vector<LoadedServer> unload;
  {
    std::lock_guard<std::mutex> guard(g_serversLock);
    auto& servers = Servers();
    for (auto it = servers.begin(); it != servers.end();) {
      if (it->canUnload && it->canUnload() == S_OK) {
        unload.push_back(*it);
        it = servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : unload) FreeLibrary(s.module);
}

// --- Apartments -------------------------------------------------------------

namespace {
// Nesting depth of the initialisations on this thread.
thread_local int t_initCount = 0;
}

// S_FALSE is a success code too: a nested call counts and needs its own CoUninitialize. The flags
// have no effect, so each apartment model behaves the same.
HRESULT CoInitializeEx(LPVOID, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }
HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
void CoUninitialize() {
  // A surplus call is ignored, so the count cannot go below zero.
  if (t_initCount > 0) --t_initCount;
}
HRESULT OleInitialize(LPVOID reserved) { return CoInitialize(reserved); }
void OleUninitialize() { CoUninitialize(); }

// --- Error info ---------------------------------------------------------------

namespace {

// One object with one reference count behind two interfaces: the creator fills it through
// ICreateErrorInfo and the receiver reads it through IErrorInfo. It starts with the creator's
// reference, and the private destructor leaves Release as the way to end it.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases contain an IUnknown. The answer must come from the same one each time, since COM
    // compares these pointers to tell objects apart.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) *ppv = static_cast<IErrorInfo*>(this);
    else if (riid == IID_ICreateErrorInfo) *ppv = static_cast<ICreateErrorInfo*>(this);
    else return (*ppv = nullptr), E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone after the delete.
    const ULONG n = --m_refs;
    if (!n) delete this;
    return n;
  }
  HRESULT GetGUID(GUID* g) override { return g ? (*g = m_guid, S_OK) : E_INVALIDARG; }
  HRESULT GetSource(BSTR* out) override { return Give(m_source, out); }
  HRESULT GetDescription(BSTR* out) override { return Give(m_description, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Give(m_helpFile, out); }
  HRESULT GetHelpContext(DWORD* out) override { return out ? (*out = m_helpContext, S_OK) : E_INVALIDARG; }
  HRESULT SetGUID(REFGUID g) override { return m_guid = g, S_OK; }
  // The text is copied, so the caller may free its own. Null is stored as empty text.
  HRESULT SetSource(LPOLESTR s) override { return m_source = s ? s : "", S_OK; }
  HRESULT SetDescription(LPOLESTR s) override { return m_description = s ? s : "", S_OK; }
  HRESULT SetHelpFile(LPOLESTR s) override { return m_helpFile = s ? s : "", S_OK; }
  HRESULT SetHelpContext(DWORD c) override { return m_helpContext = c, S_OK; }

 private:
  ~ErrorInfo() = default;
  // Returns a fresh string that the caller has to free.
  static HRESULT Give(const std::string& s, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringByteLen(s.data(), UINT(s.size()));
    return S_OK;
  }
  std::atomic<ULONG> m_refs{1};
  GUID m_guid{};
  std::string m_source, m_description, m_helpFile;
  DWORD m_helpContext = 0;
};

// The thread's current error. The slot owns one reference.
thread_local IErrorInfo* t_errorInfo = nullptr;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = new ErrorInfo;
  return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // Adding the new reference first matters when info is the object already held: releasing first
  // could destroy it. Null just clears the slot.
  if (info) info->AddRef();
  if (t_errorInfo) t_errorInfo->Release();
  t_errorInfo = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = t_errorInfo;
  // The slot's reference moves to the caller, who must release it. A second call therefore finds
  // nothing and returns S_FALSE.
  t_errorInfo = nullptr;
  return *out ? S_OK : S_FALSE;
}
