// Local servers: class objects published on the desktop bus, the calls that
// other processes make on their objects, the proxies that make those calls,
// and the start of a server program on demand.
#include "com/ComPrivate.h"

#include "desktop/Desktop.h"
#include "desktop/Wire.h"
#include "kernel/Handle.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace qor::com {
namespace {

using qor::desktop::WireReader;
using qor::desktop::WireWriter;

// Carries IDispatch calls between processes. On the client side LocalClassObject finds or starts a
// server and returns a RemoteFactory, whose RemoteObject proxies pack each call into bytes for the
// desktop bus. On the server side HandleCall unpacks them and uses RunOn to run the call on the
// thread that registered the class, through that thread's hidden window. Registrations, objects
// and client references live in the one Server behind Srv(); its lock is not held while such a
// call runs. A class must be registered with CoRegisterClassObject before it can be found.
constexpr BYTE kComService = 0x10;
// The first byte of a request. A CLSID follows kQuery and kCreate; an object id follows the
// others.
enum : BYTE { kQuery = 'Q', kCreate = 'C', kInvoke = 'I', kNames = 'N', kRelease = 'R' };
constexpr UINT kRunMessage = 0x8000 + 0x3C1;      // WM_APP range, our hidden window only
constexpr UINT kReleaseMessage = 0x8000 + 0x3C2;  // posted: lParam is an object to release
std::atomic<DWORD> g_startTimeoutMs{10000};

// --- Variants on the wire ---------------------------------------------------------

bool EncodeVariant(WireWriter& w, const VARIANT& v) {
  w.Put<VARTYPE>(v.vt);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I2: w.Put<SHORT>(v.iVal); return true;
    case VT_BOOL: w.Put<SHORT>(v.boolVal); return true;
    case VT_I4:
    case VT_ERROR: w.Put<LONG>(v.lVal); return true;
    case VT_R4: w.Put<FLOAT>(v.fltVal); return true;
    case VT_R8:
    case VT_DATE: w.Put<DOUBLE>(v.dblVal); return true;
    case VT_UI1: w.Put<BYTE>(v.bVal); return true;
    case VT_BSTR:
      // The flag byte keeps a null BSTR apart from an empty one.
      w.Put<BYTE>(v.bstrVal != nullptr);
      if (v.bstrVal) w.Bytes(v.bstrVal, SysStringByteLen(v.bstrVal));
      return true;
    default: return false;  // by reference, arrays and interfaces stay in their process
  }
}

// Reads what EncodeVariant wrote. On false, v is left EMPTY and owns nothing.
bool DecodeVariant(WireReader& r, VARIANT* v) {
  VariantInit(v);
  const VARTYPE vt = r.Get<VARTYPE>();
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2: v->iVal = r.Get<SHORT>(); break;
    case VT_BOOL: v->boolVal = r.Get<SHORT>(); break;
    case VT_I4:
    case VT_ERROR: v->lVal = r.Get<LONG>(); break;
    case VT_R4: v->fltVal = r.Get<FLOAT>(); break;
    case VT_R8:
    case VT_DATE: v->dblVal = r.Get<DOUBLE>(); break;
    case VT_UI1: v->bVal = r.Get<BYTE>(); break;
    case VT_BSTR:
      if (r.Get<BYTE>()) {
        const std::string s = r.Text();
        if (!r.Ok()) return false;
        v->bstrVal = SysAllocStringByteLen(s.data(), UINT(s.size()));
      }
      break;
    default: return false;
  }
  if (!r.Ok()) {
    VariantClear(v);
    return false;
  }
  // Set last, so that a value whose data ran short never carries a type that VariantClear would
  // act on.
  v->vt = vt;
  return true;
}

// Null and empty strings cross alike, and DecodeExcepInfo makes both null. The deferred fill-in
// pointer is not sent, as it means nothing in another process.
void EncodeExcepInfo(WireWriter& w, const EXCEPINFO& e) {
  auto text = [&](BSTR s) { w.Bytes(s ? s : "", s ? SysStringByteLen(s) : 0); };
  w.Put<WORD>(e.wCode).Put<SCODE>(e.scode).Put<DWORD>(e.dwHelpContext);
  text(e.bstrSource);
  text(e.bstrDescription);
  text(e.bstrHelpFile);
}

// Reads the whole record even when e is null, because the caller may have more to read after it;
// the strings are then freed here.
void DecodeExcepInfo(WireReader& r, EXCEPINFO* e) {
  EXCEPINFO x{};
  x.wCode = r.Get<WORD>();
  x.scode = r.Get<SCODE>();
  x.dwHelpContext = r.Get<DWORD>();
  auto text = [&] {
    const std::string s = r.Text();
    return s.empty() ? nullptr : SysAllocStringByteLen(s.data(), UINT(s.size()));
  };
  x.bstrSource = text();
  x.bstrDescription = text();
  x.bstrHelpFile = text();
  if (e) *e = x;
  else {
    SysFreeString(x.bstrSource);
    SysFreeString(x.bstrDescription);
    SysFreeString(x.bstrHelpFile);
  }
}

HRESULT HresultOf(qor::desktop::CallStatus status) {
  return status == qor::desktop::CallStatus::Timeout ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
}

// --- Server side ----------------------------------------------------------------

struct Registration {
  DWORD cookie;
  CLSID clsid;
  // Holds the reference that CoRegisterClassObject added, until CoRevokeClassObject releases it.
  IUnknown* factory;
  HWND window;  // hidden window of the registering thread
};

// State of this process as a server, shared by the threads that serve calls and those that
// register classes. The lock guards all the fields.
struct Server {
  std::mutex lock;
  std::vector<Registration> registrations;
  DWORD nextCookie = 1;
  uint64_t nextObject = 1;  // one more than the objects given out
  // Object id to the object and the window of its thread. An entry lasts as long as some client
  // has the id in refs.
  std::map<uint64_t, std::pair<IDispatch*, HWND>> objects;
  // Each count stands for that many COM references held on the client's behalf. An id whose count
  // reaches zero is removed, so its mere presence means held.
  std::map<DWORD, std::map<uint64_t, int>> refs;  // per client process
  std::map<DWORD, HWND> threadWindows;
};

// Never deleted, so the lock and the maps stay usable for calls that arrive while the process
// shuts down.
Server& Srv() {
  static auto* s = new Server;
  return *s;
}

HWND ThreadWindow();

// A call window destroyed while calls may still come: a new one takes its
// place for the registrations and objects of its thread.
void ReplaceThreadWindow(HWND old) {
  bool used = false;
  {
    std::lock_guard<std::mutex> guard(Srv().lock);
    for (auto& g : Srv().registrations) used = used || g.window == old;
    for (auto& [id, o] : Srv().objects) used = used || o.second == old;
    // Forgotten first, or ThreadWindow could hand back the window that is being destroyed.
    Srv().threadWindows.erase(GetCurrentThreadId());
  }
  if (!used) return;
  // Called without the lock, since ThreadWindow takes it and a std::mutex cannot be taken twice by
  // one thread.
  HWND now = ThreadWindow();
  std::lock_guard<std::mutex> guard(Srv().lock);
  for (auto& g : Srv().registrations)
    if (g.window == old) g.window = now;
  for (auto& [id, o] : Srv().objects)
    if (o.second == old) o.second = now;
}

LRESULT CALLBACK RunProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) return 0;  // it lives as long as its thread serves calls
  if (msg == WM_NCDESTROY) {
    ReplaceThreadWindow(hwnd);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  // lParam points to a function on the stack of the waiting sender. The 1 returned after it ran
  // tells RunOn that the call was really made, where DefWindowProc would give 0.
  if (msg == kRunMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  if (msg == kReleaseMessage) {
    reinterpret_cast<IDispatch*>(lParam)->Release();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The hidden window through which calls reach this thread; other processes
// neither see it nor reach it.
HWND ThreadWindow() {
  const DWORD tid = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(Srv().lock);
    auto it = Srv().threadWindows.find(tid);
    // A stored handle may be null after a failed creation, or belong to a window since destroyed;
    // either way a new window is made.
    if (it != Srv().threadWindows.end() && IsWindow(it->second)) return it->second;
  }
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = RunProc;
    wc.lpszClassName = "QorComServerWindow";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  HWND hwnd = CreateWindowEx(0, "QorComServerWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd) qor::desktop::KeepFromOtherProcesses(hwnd);
  // The lock was free during the creation. No other thread fills this entry in between, because
  // the key is the calling thread's own id.
  std::lock_guard<std::mutex> guard(Srv().lock);
  Srv().threadWindows[tid] = hwnd;
  return hwnd;
}

// Runs fn on the thread of window (between its messages); false when it is
// gone, or when the calling process gave up before fn started.
bool RunOn(HWND window, const std::function<void()>& fn) {
  DWORD pid = 0;
  // On the window's own thread fn runs directly, with no message.
  if (GetWindowThreadProcessId(window, &pid) == GetCurrentThreadId()) {
    fn();
    return true;
  }
  std::function<void()> call = fn;
  LRESULT ran = 0;
  // The send goes on only while the caller of the current request still waits. Both tests are
  // needed: the message was answered, and the answer was RunProc's 1.
  return qor::ui::SendWhileWanted(
             window, kRunMessage, 0, reinterpret_cast<LPARAM>(&call), [] { return !qor::desktop::CallerGone(); },
             50, &ran) &&
         ran == 1;
}

// Gives back n of a client's references to one object.
void ReleaseRefs(uint64_t id, int n) {
  // The caller has already taken the n references out of refs. The pointer copied here stays valid
  // after the entry is erased, because the COM references are released only by the messages posted
  // below.
  IDispatch* object = nullptr;
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(Srv().lock);
    auto it = Srv().objects.find(id);
    if (it == Srv().objects.end()) return;
    object = it->second.first;
    window = it->second.second;
    bool held = false;
    for (auto& [peer, map] : Srv().refs) held = held || map.count(id);
    if (!held) Srv().objects.erase(it);
  }
  // Posted, never waited for: a release must happen even when its client
  // has gone, and a busy object thread must not hold the connection.
  for (int i = 0; i < n; ++i) PostMessage(window, kReleaseMessage, 0, reinterpret_cast<LPARAM>(object));
}

// The reference a call holds on its object; given back on the object's
// thread, without waiting for it.
class CallHold {
 public:
  // Takes over a reference that was already added; it adds none itself.
  CallHold(IDispatch* object, HWND window) : m_object(object), m_window(window) {}
  ~CallHold() { PostMessage(m_window, kReleaseMessage, 0, reinterpret_cast<LPARAM>(m_object)); }
  // A copy would post a second release for the same reference.
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  IDispatch* m_object;
  HWND m_window;
};

std::string Reply(HRESULT hr) {
  WireWriter w;
  w.Put<HRESULT>(hr);
  return w.Take();
}

// Serves one request from the process peer and returns the reply bytes, which start with an
// HRESULT. Object ids are looked up among the peer's own references, so a client cannot use an id
// that was given to another.
std::string HandleCall(DWORD peer, const std::string& request) {
  WireReader r(request);
  const BYTE op = r.Get<BYTE>();
  if (op == kQuery || op == kCreate) {
    const CLSID clsid = r.Get<CLSID>();
    if (!r.Ok()) return Reply(E_INVALIDARG);
    // Copied out so that the lock is free while the factory runs. The loop does not stop at a
    // match: of two registrations of one class, the later is used.
    Registration reg{};
    bool found = false;
    {
      std::lock_guard<std::mutex> guard(Srv().lock);
      for (auto& g : Srv().registrations)
        if (g.clsid == clsid) reg = g, found = true;
    }
    if (!found) return Reply(CLASS_E_CLASSNOTAVAILABLE);
    // Answered from the table alone, without waiting for the registering thread.
    if (op == kQuery) return Reply(S_OK);
    HRESULT hr = E_FAIL;
    IDispatch* object = nullptr;
    const bool ran = RunOn(reg.window, [&] {
      IClassFactory* factory = nullptr;
      hr = reg.factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
      if (FAILED(hr)) return;
      // Asks for IDispatch because that is the interface the later requests call; a class without
      // it cannot be created from here.
      hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
      factory->Release();
    });
    if (!ran) return Reply(RPC_E_DISCONNECTED);
    // Success without an object is reported as E_NOINTERFACE, so the client never gets an id for
    // nothing.
    if (FAILED(hr) || !object) return Reply(FAILED(hr) ? hr : E_NOINTERFACE);
    uint64_t id;
    {
      // The reference from CreateInstance now belongs to the peer, with a count of 1. The first
      // object gets id 1, the next id 2.
      std::lock_guard<std::mutex> guard(Srv().lock);
      id = Srv().nextObject++;
      Srv().objects[id] = {object, reg.window};
      ++Srv().refs[peer][id];
    }
    WireWriter w;
    w.Put<HRESULT>(S_OK).Put<uint64_t>(id);
    return w.Take();
  }
  const uint64_t id = r.Get<uint64_t>();
  if (!r.Ok()) return Reply(E_INVALIDARG);
  IDispatch* object = nullptr;
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(Srv().lock);
    auto& mine = Srv().refs[peer];
    if (!mine.count(id) || !Srv().objects.count(id)) return Reply(CO_E_OBJNOTCONNECTED);
    object = Srv().objects[id].first;
    window = Srv().objects[id].second;
    // Counted down under the lock and before ReleaseRefs, which takes an id still present in refs
    // as held.
    if (op == kRelease && --mine[id] == 0) mine.erase(id);
    // A call keeps the object alive until it returns, whatever releases
    // other connections carry out meanwhile.
    if (op != kRelease) object->AddRef();
  }
  if (op == kRelease) {
    ReleaseRefs(id, 1);
    return Reply(S_OK);
  }
  // Takes over the reference added under the lock and gives it back on each return below. It must
  // stay after the kRelease branch, which added none.
  CallHold hold(object, window);
  if (op == kNames) {
    const DWORD count = r.Get<DWORD>();
    // The count comes from the request and sizes the vectors below, so it is limited first: 64
    // names pass, 65 are refused.
    if (!r.Ok() || count > 64) return Reply(E_INVALIDARG);
    std::vector<std::string> names(count);
    for (auto& n : names) n = r.Text();
    if (!r.Ok()) return Reply(E_INVALIDARG);
    std::vector<LPOLESTR> ptrs;
    for (auto& n : names) ptrs.push_back(n.data());
    // Names the object leaves unanswered go back as DISPID_UNKNOWN.
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    HRESULT hr = E_FAIL;
    if (!RunOn(window, [&] { hr = object->GetIDsOfNames(IID_NULL, ptrs.data(), count, 0, ids.data()); }))
      return Reply(RPC_E_DISCONNECTED);
    WireWriter w;
    w.Put<HRESULT>(hr);
    // The ids follow even when hr is a failure, because RemoteObject reads count of them in either
    // case.
    for (DISPID d : ids) w.Put<DISPID>(d);
    return w.Take();
  }
  if (op != kInvoke) return Reply(E_INVALIDARG);
  const DISPID dispid = r.Get<DISPID>();
  const WORD flags = r.Get<WORD>();
  const DWORD argc = r.Get<DWORD>();
  if (!r.Ok() || argc > 256) return Reply(E_INVALIDARG);
  std::vector<VARIANT> args(argc);
  // Done for all of them first, since decoding may stop midway and the clean-up clears each one.
  for (auto& a : args) VariantInit(&a);
  bool ok = true;
  for (DWORD i = 0; i < argc && ok; ++i) ok = DecodeVariant(r, &args[i]);
  const DWORD named = ok ? r.Get<DWORD>() : 0;
  std::vector<DISPID> namedIds;
  // Reads at most argc + 1 ids, however large named is. With argc 2 and named 5 it stops at 3, the
  // sizes differ, and the object is not called.
  for (DWORD i = 0; ok && r.Ok() && i < named && i <= argc; ++i) namedIds.push_back(r.Get<DISPID>());
  // The answer when the request could not be decoded, as the object is then never called.
  HRESULT hr = DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  UINT argErr = 0;
  if (ok && r.Ok() && namedIds.size() == named) {
    DISPPARAMS params{args.data(), namedIds.data(), argc, named};
    if (!RunOn(window, [&] { hr = object->Invoke(dispid, IID_NULL, 0, flags, &params, &result, &excep, &argErr); }))
      hr = RPC_E_DISCONNECTED;
  }
  // The decoded strings were allocated in this process and are freed here, whether or not the call
  // ran.
  for (auto& a : args) VariantClear(&a);
  // Must run before the encoding: the function lives in this process, and the client gets only the
  // filled-in texts.
  if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
  WireWriter w;
  w.Put<HRESULT>(hr);
  if (!EncodeVariant(w, result)) {
    // A result that cannot cross becomes EMPTY.
    w = WireWriter();
    // A failed call keeps its own code; a successful one that returned, say, an interface reports
    // DISP_E_BADVARTYPE. The writer was made anew because EncodeVariant had already written the
    // type.
    w.Put<HRESULT>(FAILED(hr) ? hr : DISP_E_BADVARTYPE).Put<VARTYPE>(VT_EMPTY);
  }
  EncodeExcepInfo(w, excep);
  w.Put<UINT>(argErr);
  VariantClear(&result);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return w.Take();
}

// A client process closed its connections: its references go.
void ClientGone(DWORD peer) {
  // Taken out as a whole under the lock: ReleaseRefs locks for itself, and must no longer find
  // this client among the holders.
  std::map<uint64_t, int> held;
  {
    std::lock_guard<std::mutex> guard(Srv().lock);
    auto it = Srv().refs.find(peer);
    if (it == Srv().refs.end()) return;
    held.swap(it->second);
    Srv().refs.erase(it);
  }
  for (auto& [id, n] : held) ReleaseRefs(id, n);
}

// Each registration calls this; the static initialiser installs the handler once, even when
// several threads come at the same time.
void InstallService() {
  static const bool installed = [] {
    qor::desktop::SetServiceHandler(kComService, HandleCall, ClientGone);
    return true;
  }();
  (void)installed;
}

// --- Client side ---------------------------------------------------------------

class RemoteObject final : public RefCounted<IDispatch> {
 public:
  // Takes over the one reference that the server counted for id. AddRef and Release then count
  // locally and send nothing until the last one.
  RemoteObject(DWORD pid, uint64_t id) : m_pid(pid), m_id(id) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOwn(riid, IID_IDispatch, ppv); }
  HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    WireWriter w;
    // HandleCall reads the fields back in this same order and with these same types.
    w.Put<BYTE>(kNames).Put<uint64_t>(m_id).Put<DWORD>(count);
    for (UINT i = 0; i < count; ++i) w.Text(names[i] ? names[i] : "");
    std::string reply;
    auto status = qor::desktop::CallService(m_pid, kComService, w.Data(), &reply);
    if (status != qor::desktop::CallStatus::Ok) return HresultOf(status);
    WireReader r(reply);
    const HRESULT hr = r.Get<HRESULT>();
    for (UINT i = 0; i < count; ++i) ids[i] = r.Get<DISPID>();
    return r.Ok() ? hr : RPC_E_INVALID_DATA;
  }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override {
    WireWriter w;
    const UINT argc = params ? params->cArgs : 0;
    w.Put<BYTE>(kInvoke).Put<uint64_t>(m_id).Put<DISPID>(dispid).Put<WORD>(flags).Put<DWORD>(argc);
    for (UINT i = 0; i < argc; ++i) {
      if (!EncodeVariant(w, params->rgvarg[i])) {
        // The index counts in rgvarg order. Nothing has been sent yet, so the server's object is
        // untouched.
        if (argErr) *argErr = i;
        return DISP_E_BADVARTYPE;
      }
    }
    const UINT named = params ? params->cNamedArgs : 0;
    w.Put<DWORD>(named);
    for (UINT i = 0; i < named; ++i) w.Put<DISPID>(params->rgdispidNamedArgs[i]);
    std::string reply;
    auto status = qor::desktop::CallService(m_pid, kComService, w.Data(), &reply);
    if (status != qor::desktop::CallStatus::Ok) return HresultOf(status);
    WireReader r(reply);
    const HRESULT hr = r.Get<HRESULT>();
    VARIANT value;
    if (!DecodeVariant(r, &value)) return RPC_E_INVALID_DATA;
    if (result) {
      // The caller's variant must be initialised, since its old value is cleared here. The new one
      // is then moved in with its string, not copied.
      VariantClear(result);
      *result = value;
    } else {
      VariantClear(&value);
    }
    // The details reach the caller only for DISP_E_EXCEPTION. For other results they are still
    // read, and freed, to get to the argument index behind them.
    DecodeExcepInfo(r, hr == DISP_E_EXCEPTION ? excep : nullptr);
    const UINT err = r.Get<UINT>();
    if (argErr && r.Ok()) *argErr = err;
    return hr;
  }

 private:
  // The last reference gives back the server's.
  ~RemoteObject() override {
    WireWriter w;
    w.Put<BYTE>(kRelease).Put<uint64_t>(m_id);
    // No reply is asked for and a failure is ignored; a server that has ended holds no reference
    // to give back.
    qor::desktop::CallService(m_pid, kComService, w.Data(), nullptr);
  }
  DWORD m_pid;
  uint64_t m_id;
};

class RemoteFactory final : public RefCounted<IClassFactory> {
 public:
  // Holds only the process and the class, no reference in the server, so the class may be revoked
  // before CreateInstance is called.
  RemoteFactory(DWORD pid, REFCLSID clsid) : m_pid(pid), m_clsid(clsid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOwn(riid, IID_IClassFactory, ppv); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    WireWriter w;
    w.Put<BYTE>(kCreate).Put<CLSID>(m_clsid);
    std::string reply;
    auto status = qor::desktop::CallService(m_pid, kComService, w.Data(), &reply);
    if (status != qor::desktop::CallStatus::Ok) return HresultOf(status);
    WireReader r(reply);
    const HRESULT hr = r.Get<HRESULT>();
    if (FAILED(hr)) return hr;
    const uint64_t id = r.Get<uint64_t>();
    if (!r.Ok()) return RPC_E_INVALID_DATA;
    auto* object = new RemoteObject(m_pid, id);
    const HRESULT qi = object->QueryInterface(riid, ppv);
    // Drops the reference from new. If riid was supported, the caller's is left; if not, this
    // deletes the proxy, whose destructor gives the new object back to the server.
    object->Release();
    return qi;
  }
  // Tells the server nothing, so a lock does not keep its program running.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  DWORD m_pid;
  CLSID m_clsid;
};

// True only for a complete S_OK reply; a process that cannot be reached or answers too late counts
// as not publishing.
bool Publishes(DWORD pid, REFCLSID clsid, DWORD timeoutMs = 0) {
  WireWriter w;
  w.Put<BYTE>(kQuery).Put<CLSID>(clsid);
  std::string reply;
  if (qor::desktop::CallService(pid, kComService, w.Data(), &reply, timeoutMs) != qor::desktop::CallStatus::Ok)
    return false;
  WireReader r(reply);
  return r.Get<HRESULT>() == S_OK && r.Ok();
}

// Sends nothing: that the process publishes the class must be known beforehand.
HRESULT FactoryOf(DWORD pid, REFCLSID clsid, REFIID riid, void** ppv) {
  auto* factory = new RemoteFactory(pid, clsid);
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

// Starts a server program and waits until it publishes the class.
HRESULT StartServer(std::vector<std::string> argv, REFCLSID clsid, REFIID riid, void** ppv) {
  DWORD pid = 0;
  HANDLE process = qor::kernel::StartProcess(argv, nullptr, &pid);
  if (!process) return CO_E_SERVER_EXEC_FAILURE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_startTimeoutMs.load());
  // Remains the result when the program ends or the time runs out before the class is published.
  HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
  // Waits 5, 10, 20, 40, 80 and then 100 ms between tries, so a quick server is found early and a
  // slow one is not asked too often.
  for (DWORD pause = 5;; pause = std::min<DWORD>(pause * 2, 100)) {
    if (Publishes(pid, clsid, 1000)) {
      hr = FactoryOf(pid, clsid, riid, ppv);
      break;
    }
    // The server registers its class object after it starts: look again
    // after a short pause unless it ended or the time is up.
    if (WaitForSingleObject(process, pause) != WAIT_TIMEOUT) break;
    // Looked at only between tries, so the last one can run past the deadline by its pause and its
    // own one-second timeout.
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // Also reached when the class was published but riid is not supported; the program just started
  // is ended then too.
  if (FAILED(hr) && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    // Given up: the program must not run on with nobody to serve.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
  }
  CloseHandle(process);
  return hr;
}

}  // namespace

// Tries a running server first, then the program under LocalServer32, then the surrogate for an
// in-process class. A registered command that fails to start ends the search; the surrogate is not
// tried after it.
HRESULT LocalClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // Every process is asked at once; one that does not answer in time is passed over.
  WireWriter query;
  query.Put<BYTE>(kQuery).Put<CLSID>(clsid);
  for (const auto& answer : qor::desktop::CallServiceAll(qor::desktop::Peers(), kComService, query.Data())) {
    WireReader r(answer.reply);
    if (answer.status == qor::desktop::CallStatus::Ok && r.Get<HRESULT>() == S_OK && r.Ok())
      return FactoryOf(answer.pid, clsid, riid, ppv);
  }
  const std::string key = "CLSID\\" + GuidText(clsid);
  std::string command;
  if (ReadClassValue(key + "\\LocalServer32", "", &command) && !command.empty()) {
    auto argv = qor::kernel::SplitCommandLine(command.c_str());
    if (argv.empty()) return CO_E_SERVER_EXEC_FAILURE;
    // The customary argument that tells a server it was started for COM and not by a user.
    argv.push_back("/Embedding");
    return StartServer(argv, clsid, riid, ppv);
  }
  std::string appId, surrogate;
  // A DllSurrogate value must exist, though it may be empty, and the class must have an in-process
  // server to host.
  if (ReadClassValue(key, "AppID", &appId) && ReadClassValue("AppID\\" + appId, "DllSurrogate", &surrogate) &&
      ClassKeyExists(key + "\\InprocServer32")) {
    // Only our own surrogate: a named surrogate program is not started.
    if (!surrogate.empty()) return CO_E_SERVER_EXEC_FAILURE;
    return StartServer({qor::kernel::ProgramFolder() + "/QorSurrogate", GuidText(clsid), "/Embedding"}, clsid, riid,
                       ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

// Unset, "abc", "0" and "-5" all give 10000, because atol yields 0 for text that is no number;
// "2500" gives 2500.
DWORD ServerIdleMs() {
  const char* text = getenv("QOR_COM_IDLE_MS");
  const long ms = text ? atol(text) : 0;
  return ms > 0 ? DWORD(ms) : 10000;
}

// Affects later starts only; StartServer reads the value once, when it sets its deadline.
void SetServerStartTimeout(DWORD ms) { g_startTimeoutMs = ms; }

// Counts the objects ever given out, released ones included: after three creations nextObject is 4
// and the result is 3.
size_t RemoteObjectsServed() {
  std::lock_guard<std::mutex> guard(Srv().lock);
  return size_t(Srv().nextObject - 1);
}

// Adds up the references clients hold now. It can fall before the objects themselves are released,
// since those releases are only posted.
size_t RemoteReferenceCount() {
  std::lock_guard<std::mutex> guard(Srv().lock);
  size_t n = 0;
  for (auto& [peer, map] : Srv().refs)
    for (auto& [id, count] : map) n += size_t(count);
  return n;
}

}  // namespace qor::com

using namespace qor::com;

// Must be called on the thread that is to serve the class, and that thread must then process
// messages: creations and calls from other processes run between them.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN unknown, DWORD ctx, DWORD, LPDWORD cookie) {
  if (!unknown || !cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!(ctx & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER))) return E_INVALIDARG;
  InstallService();
  HWND window = ThreadWindow();
  if (!window || !qor::desktop::Start()) return CO_E_SERVER_EXEC_FAILURE;
  // Added only after the steps that can fail, so the returns above have nothing to undo.
  unknown->AddRef();
  std::lock_guard<std::mutex> guard(Srv().lock);
  *cookie = Srv().nextCookie++;
  Srv().registrations.push_back({*cookie, clsid, unknown, window});
  return S_OK;
}

// Ends only the finding and creating of objects; those already given out keep serving their
// clients.
HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* factory = nullptr;
  {
    std::lock_guard<std::mutex> guard(Srv().lock);
    auto& regs = Srv().registrations;
    for (auto it = regs.begin(); it != regs.end(); ++it) {
      if (it->cookie != cookie) continue;
      factory = it->factory;
      regs.erase(it);
      break;
    }
  }
  if (!factory) return E_INVALIDARG;
  // Outside the lock, because the last release runs the factory's own code, which might call back
  // into this layer.
  factory->Release();
  return S_OK;
}
