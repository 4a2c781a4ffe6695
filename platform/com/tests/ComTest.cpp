// Variants and safe arrays, registration from a server's table, in-process
// activation and the surrogate.
#include "com/Atl.h"
#include "com/Com.h"
#include "com/ComSupport.h"

#include "../../desktop/tests/BusFixture.h"
#include "ComTestSupport.h"
#include "kernel/Module.h"
#include "kernel/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using qor::test::ClassValue;

// Exercises variants, safe arrays, module lock counts, dual interfaces, registration and
// activation through the public COM calls. Call wraps IDispatch::Invoke for the tests that go by
// dispatch id. The activation tests load ComTestServer and run its registration export before
// asking for the class, then follow the object through in-process use or a surrogate process.
// Releases and clears are part of what is tested, since lock counts, module unloading and the
// surrogate's end depend on them.
const char* kClsidText = "{0B7C3E10-5F2A-4C1D-8E3B-6A9D2F4C7E21}";

// Arguments are in DISPPARAMS order, last one first, with none named. No EXCEPINFO is passed, so a
// test that needs error details must call Invoke itself.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, VARIANT* args, UINT argc, VARIANT* result) {
  DISPPARAMS params{args, nullptr, argc, 0};
  return d->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

// Builds the nested value, copies it, destroys the source and only then reads the copy, so any
// string or inner array still shared with the source would show up.
TEST(ComVariant, NestedSafeArraysCopyAndFreeWhole) {
  // The nuclear-medicine call's shape: a variant holding five variants, one
  // of them an array itself.
  SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 5);
  ASSERT_NE(outer, nullptr);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString("D:\\disc\\\xe9.dcm");
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(outer, &i, &v), S_OK);
  // The array holds its own copy of the string, so this frees just the local one.
  VariantClear(&v);
  SAFEARRAY* inner = SafeArrayCreateVector(VT_I4, 1, 3);
  // The lower bound is 1, so indices 1 to 3 are valid and land at byte offsets 0, 4 and 8 with the
  // values 10, 20 and 30.
  for (LONG k = 1; k <= 3; ++k) {
    LONG value = k * 10;
    ASSERT_EQ(SafeArrayPutElement(inner, &k, &value), S_OK);
  }
  v.vt = VT_ARRAY | VT_I4;
  // From here v owns inner, and clearing v destroys it; a separate SafeArrayDestroy would free it
  // twice.
  v.parray = inner;
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(outer, &i, &v), S_OK);  // copied
  VariantClear(&v);
  // Five elements from 0 end at index 4, so 5 is the first index out of range.
  i = 5;
  EXPECT_EQ(SafeArrayPutElement(outer, &i, &v), DISP_E_BADINDEX);
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = outer;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  // Also destroys outer, which holder owns, together with its string and nested array.
  VariantClear(&holder);
  VARIANT got;
  VariantInit(&got);
  i = 1;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &i, &got), S_OK);
  ASSERT_EQ(got.vt, VT_ARRAY | VT_I4);
  LONG lo = 0, hi = 0, third = 0;
  SafeArrayGetLBound(got.parray, 1, &lo);
  SafeArrayGetUBound(got.parray, 1, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  // Index 3 less the lower bound 1 is element 2, which was stored as 30.
  LONG k = 3;
  SafeArrayGetElement(got.parray, &k, &third);
  EXPECT_EQ(third, 30);
  i = 0;
  VARIANT text;
  VariantInit(&text);
  SafeArrayGetElement(copy.parray, &i, &text);
  EXPECT_STREQ(text.bstrVal, "D:\\disc\\\xe9.dcm");  // 8-bit text unchanged
  // Three characters for the drive and backslash, four for disc, one backslash, one 8-bit letter
  // and four for the extension make 13.
  EXPECT_EQ(SysStringLen(text.bstrVal), 13u);
  VariantClear(&text);
  VariantClear(&got);
  VariantClear(&copy);
}

// Covers one conversion that works and two that fail for different reasons: text that is no
// number, and a number outside the target's range.
TEST(ComVariant, ConversionsAndTheirFailures) {
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocString("42");
  EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 42);
  // The variant owns its string, so it is cleared before a new one is assigned over it.
  VariantClear(&in);
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocString("forty");
  EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&in);
  in.vt = VT_R8;
  // Above 32767, the largest VT_I2 value. A double owns nothing, so in needs no clearing at the
  // end.
  in.dblVal = 70000;
  EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_I2), DISP_E_OVERFLOW);
  VariantClear(&out);
}

TEST(ComModule, UnlockStopsAtZero) {
  CComModule module;
  module.Init(nullptr, nullptr);
  EXPECT_EQ(module.Lock(), 1);
  EXPECT_EQ(module.Unlock(), 0);
  EXPECT_EQ(module.Unlock(), 0);  // a second unlock of one lock
  EXPECT_EQ(module.GetLockCount(), 0);
  // Returns 1 only if the surplus unlock left the count at 0 rather than -1.
  EXPECT_EQ(module.Lock(), 1);
}

// Replaces the module's Lock and Unlock with counting overrides to show that class factories and
// objects call the virtual methods, so an application's own module sees each change.
TEST(ComModule, ObjectsAndServerLocksGoThroughTheModulesLock) {
  struct AppModule : CComModule {
    // The comma adjusts the test's counter first and then returns the base class's count.
    LONG Lock() override { return ++app, CComModule::Lock(); }
    LONG Unlock() override { return --app, CComModule::Unlock(); }
    int app = 0;
  } module;
  module.Init(nullptr, nullptr);
  struct Object : IDispatchImpl {
    explicit Object(CComModule* m) : IDispatchImpl(m, IID_IDispatch) {}
  };
  IClassFactory* factory = new CComClassFactory(&module, nullptr);
  factory->LockServer(TRUE);
  auto* object = new Object(&module);
  object->AddRef();
  // One for LockServer(TRUE) and one for the living object; creating the factory added nothing.
  EXPECT_EQ(module.app, 2);
  object->Release();
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(module.app, 0);
  EXPECT_EQ(module.GetLockCount(), 0);
}

// A dual interface: its own methods after IDispatch's seven.
const IID IID_IScaler = {0x5d1e2a40, 0x6b7c, 0x4e21, {0x9a, 0x3f, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66}};
// Declaration order fixes the slots a direct caller uses, so moving or inserting a method changes
// what such callers reach.
struct IScaler : IDispatch {
  virtual HRESULT Scale(LONG value, LONG* result) = 0;
  virtual HRESULT Fail(LONG* result) = 0;
};

// Calls one object both through its interface table and through Invoke, and checks that results,
// the call counter and error details agree whichever way the call came.
TEST(ComDual, SameMethodsBySlotAndByDispatchId) {
  CComModule module;
  module.Init(nullptr, nullptr);
  struct Scaler final : IDispatchDualImpl<IScaler> {
    explicit Scaler(CComModule* m) : IDispatchDualImpl(m, IID_IScaler) {
      // The handler reads lVal without checking the tag, so it relies on the declared VT_I4 having
      // been applied to the argument before it runs.
      AddMember({1, "Scale", DISPATCH_METHOD, {VT_I4}, [this](const std::vector<VARIANT>& a, VARIANT* r) {
                   r->vt = VT_I4;
                   return Scale(a[0].lVal, &r->lVal);
                 }});
      AddMember({2, "Fail", DISPATCH_METHOD, {}, [this](const std::vector<VARIANT>&, VARIANT* r) {
                   r->vt = VT_I4;
                   return Fail(&r->lVal);
                 }});
    }
    HRESULT Scale(LONG value, LONG* result) override {
      // Checked before the counter is raised, so a call with a null result does not count.
      if (!result) return E_POINTER;
      *result = value * 3;
      ++calls;
      return S_OK;
    }
    HRESULT Fail(LONG* result) override {
      if (!result) return E_POINTER;
      // A direct caller gets E_INVALIDARG itself; a caller through Invoke gets DISP_E_EXCEPTION,
      // with this code and text in the EXCEPINFO.
      return Error("cannot scale", E_INVALIDARG);
    }
    int calls = 0;
  };
  auto* object = new Scaler(&module);
  object->AddRef();
  EXPECT_EQ(module.GetLockCount(), 1);

  // In the process: the interface's id gives its table, called by slot.
  IScaler* scaler = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IScaler, reinterpret_cast<void**>(&scaler)), S_OK);
  LONG out = 0;
  EXPECT_EQ(scaler->Scale(14, &out), S_OK);
  EXPECT_EQ(out, 42);
  EXPECT_EQ(scaler->Scale(1, nullptr), E_POINTER);

  // By dispatch id through IDispatch (as a caller in another process comes).
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  VARIANT arg, result;
  VariantInit(&arg);
  VariantInit(&result);
  // Passed as VT_I2 although the member declares VT_I4, so the result 15 shows that the argument
  // was converted on the way.
  arg.vt = VT_I2;
  arg.iVal = 5;
  EXPECT_EQ(Call(dispatch, 1, DISPATCH_METHOD, &arg, 1, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 15);
  // Scale(14) and the dispatch call count; the call with a null result returned early.
  EXPECT_EQ(object->calls, 2);
  // Lower case on purpose: the member is registered as Scale, and name look-up must ignore case.
  LPOLESTR name = const_cast<LPOLESTR>("scale");
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);

  // A failing method's error info reaches the dispatch caller.
  EXCEPINFO excep{};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &excep, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_INVALIDARG);
  ASSERT_NE(excep.bstrDescription, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(excep.bstrDescription), "cannot scale");
  // The strings in a filled EXCEPINFO belong to the caller; SysFreeString accepts null for those
  // left unset.
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);

  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  // Rich error details are promised for the object's own interface, not for plain IDispatch.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IScaler), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  support->Release();
  // Each successful QueryInterface added a reference, so these releases and the one for the first
  // AddRef must all happen before the module count returns to 0.
  dispatch->Release();
  scaler->Release();
  object->Release();
  EXPECT_EQ(module.GetLockCount(), 0);
}

// Follows a class through its whole life: register, inspect the keys, create, unregister, call the
// surviving object, release it and see the module unloaded. The order matters, since the calls
// must work after the keys are gone and the unload must wait for the last release.
TEST(ComInproc, RegisterCreateUnregisterFreeAndCall) {
  qor::test::BusTempFolder();
  HMODULE lib = LoadLibrary("ComTestServer.dll");
  ASSERT_NE(lib, nullptr);
  using Fn = HRESULT (*)();
  auto reg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
  auto unreg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllUnregisterServer")));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  const std::string clsKey = std::string("CLSID\\") + kClsidText;
  // Loaded by its .dll name, yet registered under the full path of the .so file in the program
  // folder.
  EXPECT_EQ(ClassValue(clsKey + "\\InprocServer32", ""), qor::kernel::ProgramFolder() + "/ComTestServer.so");
  EXPECT_EQ(ClassValue(clsKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ClassValue(clsKey, "AppID"), kClsidText);
  EXPECT_EQ(ClassValue(std::string("AppID\\") + kClsidText, "DllSurrogate"), "");
  EXPECT_EQ(ClassValue("QorTest.Header\\CurVer", ""), "QorTest.Header.1");
  // The type library and its interface, as the registry lays them out.
  const std::string typeLib = "TypeLib\\{0B7C3E12-5F2A-4C1D-8E3B-6A9D2F4C7E21}";
  const std::string itf = "Interface\\{0B7C3E11-5F2A-4C1D-8E3B-6A9D2F4C7E21}";
  EXPECT_EQ(ClassValue(clsKey + "\\TypeLib", ""), "{0B7C3E12-5F2A-4C1D-8E3B-6A9D2F4C7E21}");
  EXPECT_EQ(ClassValue(typeLib + "\\1.0", ""), "QorTest Header 1.0 Type Library");
  EXPECT_EQ(ClassValue(typeLib + "\\1.0\\0\\win32", ""), qor::kernel::ProgramFolder() + "/ComTestServer.so");
  EXPECT_EQ(ClassValue(typeLib + "\\1.0\\FLAGS", ""), "0");
  EXPECT_EQ(ClassValue(typeLib + "\\1.0\\HELPDIR", ""), qor::kernel::ProgramFolder());
  EXPECT_EQ(ClassValue(itf, ""), "ITestHeader");
  EXPECT_EQ(ClassValue(itf + "\\ProxyStubClsid32", ""), "{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(ClassValue(itf + "\\TypeLib", ""), "{0B7C3E12-5F2A-4C1D-8E3B-6A9D2F4C7E21}");
  EXPECT_EQ(ClassValue(itf + "\\TypeLib", "Version"), "1.0");
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("QorTest.Header", &clsid), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_EQ(OleRun(unknown), S_OK);
  IDispatch* header = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&header)), S_OK);
  // The IDispatch reference keeps the object alive from here on.
  unknown->Release();
  // Unregistering removes keys only; the object already created must go on answering below.
  EXPECT_EQ(unreg(), S_OK);
  FreeLibrary(lib);  // COM's own load keeps the module
  EXPECT_EQ(ClassValue(clsKey, ""), "<no key>");
  EXPECT_EQ(ClassValue("CLSID", nullptr), "<no value>");  // the CLSID root stays
  EXPECT_EQ(ClassValue(typeLib, ""), "<no key>");
  EXPECT_EQ(ClassValue(itf, ""), "<no key>");
  EXPECT_EQ(CLSIDFromProgID("QorTest.Header", &clsid), CO_E_CLASSSTRING);
  VARIANT arg, result;
  VariantInit(&arg);
  VariantInit(&result);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString("/disc/a.dcm");
  EXPECT_EQ(Call(header, 1, DISPATCH_METHOD, &arg, 1, &result), S_OK);
  EXPECT_STREQ(result.bstrVal, "shown /disc/a.dcm");
  VariantClear(&result);
  // Member 1 takes one argument and gets none here; the next call asks for an id the object does
  // not have.
  EXPECT_EQ(Call(header, 1, DISPATCH_METHOD, nullptr, 0, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(header, 9, DISPATCH_METHOD, nullptr, 0, &result), DISP_E_MEMBERNOTFOUND);
  VariantClear(&arg);
  // The header object still holds the module. Once it is released the module reports idle, which
  // is what lets CoFreeUnusedLibraries unload it.
  EXPECT_FALSE(qor::com::InprocServersIdle());
  header->Release();
  EXPECT_TRUE(qor::com::InprocServersIdle());
  CoFreeUnusedLibraries();
  // A null handle shows that no load of the module remains, neither the test's nor COM's.
  EXPECT_EQ(GetModuleHandle("ComTestServer"), nullptr);
}

// Keeps apart the ways activation can fail: unknown program id, malformed id text, a valid id
// nobody registered, and a registered module whose file does not exist.
TEST(ComInproc, MissingAndUnknownClassesGiveTheirResults) {
  qor::test::BusTempFolder();
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("QorTest.Nothing", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString("{not-a-guid}", &clsid), CO_E_CLASSSTRING);
  ASSERT_EQ(CLSIDFromString("{11111111-2222-3333-4444-555555555555}", &clsid), S_OK);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
            REGDB_E_CLASSNOTREG);
  // A registration naming a module that is not there.
  const std::string key = "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32";
  HKEY h = nullptr;
  RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  const std::string missing = qor::kernel::ProgramFolder() + "/NoSuchServer.so";
  RegSetValueEx(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()), DWORD(missing.size() + 1));
  RegCloseKey(h);
  // Asking for the in-process server alone makes the missing module the reported cause, not an
  // unregistered class.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
            CO_E_DLLNOTFOUND);
  // Takes the made-up registration away again so that it does not outlast the test.
  RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}");
  RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}");
}

// Checks both sources of _com_error: using an empty smart pointer, and turning a failed call's
// HRESULT and error details into an exception.
TEST(ComSupport, NullPointersAndServerErrorsRaiseComErrors) {
  qor::test::BusTempFolder();
  IDispatchPtr none;
  try {
    none->AddRef();
    // Reached only if the empty pointer let the call through.
    ADD_FAILURE() << "no error raised";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
    EXPECT_STREQ(e.ErrorMessage(), "Invalid pointer");
  }
  HMODULE lib = LoadLibrary("ComTestServer");
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")))(), S_OK);
  IDispatchPtr header;
  ASSERT_EQ(header.CreateInstance("QorTest.Header", nullptr, CLSCTX_INPROC_SERVER), S_OK);
  const IID iid = {0x0B7C3E11, 0x5F2A, 0x4C1D, {0x8E, 0x3B, 0x6A, 0x9D, 0x2F, 0x4C, 0x7E, 0x21}};
  DISPPARAMS none0{nullptr, nullptr, 0, 0};
  // With no EXCEPINFO to fill, the method's own E_FAIL is expected back, unlike the
  // DISP_E_EXCEPTION in the dual interface test.
  const HRESULT hr = header->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none0, nullptr, nullptr, nullptr);
  ASSERT_EQ(hr, E_FAIL);
  try {
    // Comes straight after the failing call, because the description is picked up from the error
    // info that call left behind.
    _com_issue_errorex(hr, header, iid);
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
    EXPECT_STREQ(static_cast<const char*>(e.Description()), "Header file unreadable");
    EXPECT_EQ(e.GUID(), iid);
  }
  // Released while the module is still loaded, because the object's Release runs code inside it.
  header = nullptr;
  FreeLibrary(lib);
}

// Registers an in-process class but asks for a local server, so the object has to live in a
// surrogate process, which must then end by itself after the last release.
TEST(ComSurrogate, HostsTheInprocClassForALocalClientAndEnds) {
  qor::test::BusTempFolder();
  HMODULE lib = LoadLibrary("ComTestServer");
  ASSERT_NE(lib, nullptr);
  auto reg = reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
  ASSERT_EQ(reg(), S_OK);
  FreeLibrary(lib);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("QorTest.Header", &clsid), S_OK);
  IDispatch* header = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&header)),
            S_OK);
  VARIANT result;
  VariantInit(&result);
  // Member 2 reports the id of the process the object runs in; it must differ from the test's own.
  ASSERT_EQ(Call(header, 2, DISPATCH_PROPERTYGET, nullptr, 0, &result), S_OK);
  const DWORD pid = DWORD(result.lVal);
  EXPECT_NE(pid, DWORD(getpid()));
  // Opened while the object is still held, so the surrogate is sure to be running and the handle
  // refers to that very process.
  HANDLE surrogate = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(surrogate, nullptr);
  header->Release();
  // The surrogate has served an object, so its timer check ends it without waiting for the idle
  // time once references are gone; 20 seconds is only the upper limit.
  EXPECT_EQ(WaitForSingleObject(surrogate, 20000), WAIT_OBJECT_0);
  CloseHandle(surrogate);
}

}  // namespace
